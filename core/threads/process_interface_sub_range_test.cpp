/*
 * Runs one step context over a parent that only records, and compares what the parent receives
 * with the range and line shift the step should apply.
 */
#include "core/threads/process_interface_sub_range.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct RecordingJob : LProcessInterfaceVoid {
  std::vector<std::pair<std::string, int>> status;
  std::vector<double> progress;
  int indeterminate = 0;
  void SetStatus(const char* text, int line) override { status.emplace_back(text, line); }
  void SetProgress(double f) override { progress.push_back(f); }
  void SetProgressIndeterminateOn() override { ++indeterminate; }
  // Both switches count into the same field, so a final zero shows that neither call reached the
  // parent.
  void SetProgressIndeterminateOff() override { ++indeterminate; }
};

TEST(SubRange, MapsProgressIntoItsRangeAndStatusToTheNextLine) {
  RecordingJob parent;
  // The step's 0.5 becomes 0.1 + 0.5 * 0.9 = 0.55, and its 1.0 lands on the parent's 1.0.
  LProcessInterfaceSubRange step(&parent, 0.1, 0.9);
  step.SetProgress(0.5);
  step.SetProgress(1.0);
  step.SetStatus("frame 3", 0);
  step.SetStatus("detail", 1);
  step.SetProgressIndeterminateOn();
  step.SetProgressIndeterminateOff();
  ASSERT_EQ(parent.progress.size(), 2u);
  EXPECT_DOUBLE_EQ(parent.progress[0], 0.55);
  EXPECT_DOUBLE_EQ(parent.progress[1], 1.0);
  EXPECT_EQ(parent.status, (std::vector<std::pair<std::string, int>>{{"frame 3", 1}, {"detail", 2}}));
  EXPECT_EQ(parent.indeterminate, 0);
}

}  // namespace
