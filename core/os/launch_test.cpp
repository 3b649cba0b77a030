/*
 * Exercises LLaunchApplicationAndWait by launching a small shell script that records the arguments
 * it received. The fixture writes that script into a temporary folder, a test launches it, and
 * WaitForRecord polls for the record and splits it back into arguments. Polling is needed because
 * the launch returns while the script may still be running. A recording job supplies the stop flag
 * and collects the status text, so the answers 0, 1 and 2 can each be provoked.
 */
#include "core/os/launch.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/os/os_utils.h"
#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"

namespace {

class RecordingJob : public LProcessInterfaceVoid {
 public:
  bool stop = false;
  std::vector<std::string> status;
  bool IsToStop() override { return stop; }
  void SetStatus(const char* text, int line) override {
    if (line == 0) status.emplace_back(text);
  }
};

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = movra_testing::MakeTempFolder("movra-launch");
    ASSERT_FALSE(folder.empty());
    // The blanks and double quotes show that the path reaches the program as one argument, without
    // being split.
    program = folder + "/My \"Tool\" v2.sh";
    std::ofstream out(program);
    // The script writes to a temporary name and then renames it, so a reader that sees the record
    // sees it complete. Each argument ends in a zero byte, which keeps blanks inside arguments
    // intact.
    out << "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" << folder << "/argv.tmp'\nmv '" << folder << "/argv.tmp' '"
        << folder << "/argv'\n";
    // Closed before any launch: Linux refuses to execute a file that is still open for writing.
    out.close();
    chmod(program.c_str(), 0755);
  }
  void TearDown() override { movra_testing::RemoveTree(folder); }

  std::vector<std::string> WaitForRecord() {
    const std::string record = folder + "/argv";
    // Waits at most 2000 times 10 ms, about 20 seconds; after that the missing file reads as empty
    // and the result has no arguments.
    for (int i = 0; i < 2000 && access(record.c_str(), F_OK) != 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(record, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::vector<std::string> args;
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\0', start);
      args.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    // Removed so that a second launch in the same test cannot be answered by the first record.
    unlink(record.c_str());
    return args;
  }

  std::string folder, program;
};

}  // namespace

TEST_F(Launch, StartsTheProgramWithSplitArguments) {
  RecordingJob job;
  EXPECT_EQ(LLaunchApplicationAndWait(job, program.c_str(), "-open \"/tmp/a file.mp4\" $HOME", false), 0);
  // "$HOME" arrives literally, since no shell expands the argument text.
  EXPECT_EQ(WaitForRecord(), (std::vector<std::string>{program, "-open", "/tmp/a file.mp4", "$HOME"}));
  ASSERT_EQ(job.status.size(), 1u);
  EXPECT_EQ(job.status[0], "Launching My \"Tool\" v2");

  EXPECT_EQ(LLaunchApplicationAndWait(job, program.c_str(), "", true), 0);
  EXPECT_EQ(WaitForRecord(), (std::vector<std::string>{program}));
}

TEST_F(Launch, MissingProgramFails) {
  RecordingJob job;
  EXPECT_EQ(LLaunchApplicationAndWait(job, (folder + "/missing").c_str(), nullptr, false), 2);
  // This file exists but has no execute permission, so the start fails just as for a missing file.
  std::ofstream(folder + "/not-executable") << "x";
  EXPECT_EQ(LLaunchApplicationAndWait(job, (folder + "/not-executable").c_str(), nullptr, false), 2);
  EXPECT_EQ(LLaunchApplicationAndWait(job, "", nullptr, false), 2);
}

TEST_F(Launch, StoppedJobAnswersOneButTheProgramRuns) {
  RecordingJob job;
  job.stop = true;
  EXPECT_EQ(LLaunchApplicationAndWait(job, program.c_str(), "x", false), 1);
  EXPECT_EQ(WaitForRecord(), (std::vector<std::string>{program, "x"}));
}

TEST_F(Launch, OwnExecutableAnswersAtOnce) {
  char self[4096];
  LGetAppBundlePath(self, sizeof self);
  RecordingJob job;
  // With any other program a stopped job gives 1; the comparison with the own path comes first and
  // gives 0.
  job.stop = true;
  // The copy runs no test and ends.
  EXPECT_EQ(LLaunchApplicationAndWait(job, self, "--gtest_filter=None.None", false), 0);
}
