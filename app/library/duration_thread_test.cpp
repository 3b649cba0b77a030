// The recordings-duration reader over a folder of files made by FFmpeg's
// command-line tool: the crash marker of an interrupted scan, the files it
// never probes, and the text the list shows; its end (the recordings list
// closing with the program) never waits for a slow medium.
// test-labels: ffmpeg
#include "app/library/duration_thread.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "core/settings/settings.h"
#include "core/testing/slow_medium_mount.h"
#include "core/testing/test_support.h"

using namespace movra_testing;

namespace {

// The recordings list's rows as the thread sees them.
class Table : public MovraDurationTable {
 public:
  bool IsAlive() override { return true; }
  int GetRowCount() override { return int(rows.size()); }
  std::string GetCellText(int row, int column) override { return rows[size_t(row)][column]; }
  void SetCellText(int row, int column, const std::string& text) override { rows[size_t(row)][column] = text; }
  void Redraw() override { redraws++; }
  std::vector<std::map<int, std::string>> rows;
  int redraws = 0;
};

std::string Setting(const char* key) {
  char value[1040] = {};
  _LUserSettingGetString("Settings", key, "", value);
  return value;
}

TEST(DurationText, HoursMinutesSecondsMilliseconds) {
  EXPECT_EQ(MovraFormatDuration(3723456), "01:02:03.456");
  EXPECT_EQ(MovraFormatDuration(0x7fffffff), "596:31:23.647");
  EXPECT_EQ(MovraFormatDuration(0), "00:00:00.000");
}

TEST(DurationThread, SkipsTheFileOfAnInterruptedScan) {
  MakeFreshHome("movra-durations");
  setenv("MOVRA_SECRET_SERVICE", "0", 1);
  LSettingSetDomain(kLSettingApplicationDomain);
  const std::string folder = MakeTempFolder("movra-durations-folder");
  for (const char* name : {"a.mp4", "b.mkv", ".hidden.mp4", "rec.mp4"}) {
    int status = 0;
    const std::string out = ReadCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=32x24:r=10:d=1.5 '" + folder + "/" + name + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
  }
  WriteFile(folder + "/empty.mp4", "");
  WriteFile(folder + "/notes.txt", "not a video");
  ReadCommand("mkdir -p '" + folder + "/__MACOSX'");
  // The last scan died while probing a.mp4.
  ASSERT_TRUE(LUserSettingSetString("Settings", "DurationRead", "0"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "VideoFileDuration", (folder + "/a.mp4").c_str()));
  Table table;
  table.rows = {{{0, "a"}, {1, ".mp4"}}, {{0, "b"}, {1, ".avi"}}, {{0, "b"}, {1, ".mkv"}}, {{0, "rec"}, {1, ".mp4"}}};
  MovraRecordingsVideoDurationThread thread(&table);
  thread.SetFolder(folder);
  thread.SetRecordingPath(folder + "/rec.mp4");
  ASSERT_TRUE(thread.Scan());
  EXPECT_EQ(Setting("DurationRead"), "1");
  const std::vector<MovraVideoDuration> results = thread.GetResults();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].path, folder + "/b.mkv");
  EXPECT_NEAR(double(results[0].durationMs), 1500.0, 1.0);
  // Scan posts the results to the main queue; this thread is that queue's
  // (no other loop runs), so they are applied at once.
  EXPECT_EQ(table.redraws, 1);
  EXPECT_EQ(table.rows[0][5], "");
  EXPECT_EQ(table.rows[1][5], "");
  EXPECT_EQ(table.rows[2][5], "00:00:01.500");
  // The next scan probes a.mp4 again.
  ASSERT_TRUE(thread.Scan());
  EXPECT_EQ(thread.GetResults().size(), 2u);
  RemoveTree(folder);
}

// A recordings folder on a slow medium (a FUSE mount at 2 KB/s) holding a
// movie whose index, at its end, takes minutes to read: the thread's end,
// as the recordings list ends it when the program quits, leaves the
// opening under way and comes within seconds.
TEST(DurationThread, ItsEndLeavesAnOpeningOnASlowMedium) {
  const std::string home = MakeFreshHome("movra-durations-slow");
  setenv("MOVRA_SECRET_SERVICE", "0", 1);
  LSettingSetDomain(kLSettingApplicationDomain);
  const std::string movie = home + "/movie.mp4";
  std::string made;
  ASSERT_TRUE(MakeSlowToOpenMovie(movie, &made)) << made;
  LSlowMediumMount medium;
  std::string why;
  ASSERT_TRUE(medium.Mount(movie, home + "/stick", 2000, &why)) << why;
  Table table;
  auto thread = std::make_unique<MovraRecordingsVideoDurationThread>(&table);
  thread->SetFolder(home + "/stick");
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(medium.WaitForRead(60)) << "the scan did not read the medium";
  const double start = SteadySeconds();
  thread.reset();
  EXPECT_LT(SteadySeconds() - start, 5.0);
}

}  // namespace
