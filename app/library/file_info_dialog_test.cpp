// The file information rows of files made with "ffmpeg -f lavfi" (times in
// UTC), and the dialog showing them on an offscreen window.
// test-labels: ffmpeg
#include "app/library/file_info_dialog.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>

#include "core/files/file_times.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;

namespace {

// Lives from SetUpTestSuite to TearDownTestSuite; Path dereferences it and may be called only in
// between.
std::string* g_folder = nullptr;
std::string Path(const std::string& name) { return *g_folder + "/" + name; }

// The tool's error output is merged into its standard output so that a failure prints it. A
// failing ASSERT returns from this helper only, not from its caller.
void Make(const std::string& arguments) {
  int status = 0;
  const std::string out = ReadCommand("ffmpeg -nostdin -v error -y " + arguments + " 2>&1", &status);
  ASSERT_EQ(status, 0) << arguments << "\n" << out;
}

// The fallback text keeps a row that was left out apart from a row whose value is empty.
std::string Value(const std::vector<FileInfoRow>& rows, const char* label) {
  for (const FileInfoRow& row : rows)
    if (row.label == label) return row.value;
  return "(no row)";
}

class FileInfo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // localtime_r need not reread TZ by itself, so tzset has to follow the change for the expected
    // dates to be in UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    g_folder = new std::string(MakeTempFolder("movra-file-info-dialog"));
    Make("-f lavfi -i sine=f=440:sample_rate=22050:d=2 -ac 1 -c:a libmp3lame -b:a 64k '" + Path("tone.mp3") + "'");
    Make("-f lavfi -i testsrc=s=320x240:r=30:d=2 -c:v libx264 -pix_fmt yuv420p '" + Path("clip.mp4") + "'");
  }
  static void TearDownTestSuite() {
    RemoveTree(*g_folder);
    delete g_folder;
  }
};

}  // namespace

TEST_F(FileInfo, ASoundFile) {
  const std::vector<FileInfoRow> rows = FileInfoMakeRows(Path("tone.mp3").c_str());
  EXPECT_EQ(Value(rows, "File:"), "tone.mp3");
  EXPECT_EQ(Value(rows, "Format:"), ".mp3");
  // The file opens, but has no picture, so the size is printed from zeros and is not left blank.
  EXPECT_EQ(Value(rows, "Resolution:"), "0x0");
  EXPECT_EQ(Value(rows, "Video:"), "(no row)");
  EXPECT_EQ(Value(rows, "Audio:"), " 1 channel(MP3), 22 kHz, 64 kbps");
  EXPECT_EQ(Value(rows, "Duration:"), "N/A");
}

TEST_F(FileInfo, AVideoFileAndItsDate) {
  // Where no birth time is kept the date is the modification time.
  struct utimbuf when {};
  when.actime = when.modtime = 1700000000;  // 2023-11-14 22:13:20 UTC
  ASSERT_EQ(utime(Path("clip.mp4").c_str(), &when), 0);
  // The file was born during this run, so its birth time would hide the date set by utime. The
  // switch is put back as soon as the rows are made.
  LFileTimesIgnoreBirthTime(true);
  const std::vector<FileInfoRow> rows = FileInfoMakeRows(Path("clip.mp4").c_str());
  LFileTimesIgnoreBirthTime(false);
  EXPECT_EQ(Value(rows, "Date Created:"), "2023-11-14 22:13:20");
  EXPECT_EQ(Value(rows, "Resolution:"), "320x240");
  EXPECT_EQ(Value(rows, "Video:"), "H264, 30.00 FPS");
  EXPECT_EQ(Value(rows, "Audio:"), " No audio stream");
  EXPECT_EQ(Value(rows, "Duration:"), "00:00:02.000");
  // Six fixed rows plus Video and Audio. The Audio row counts although the clip is silent, because
  // its text says so and is therefore not empty.
  EXPECT_EQ(rows.size(), 8u);
}

TEST_F(FileInfo, TheDialogShowsTheRowsUnderTheFileName) {
  LTestApp();
  FileInfoDialog dialog(Path("tone.mp3").c_str());
  std::string audio;
  // Has to be set up before Run, which is modal and returns only once the dialog closes. The
  // condition holds when OnCreate has made the rows; the steps then read the text while the
  // control exists, and OK ends the dialog.
  LTestScript([&] { return !dialog.GetRows().empty(); }, {
                                                             [&] {
                                                               char text[1024] = {};
                                                               // 1016 is the value control of the Audio row, the
                                                               // last one made, so its text shows that the optional
                                                               // rows reach the window too.
                                                               dialog.GetControlTextLong(1016, text);
                                                               audio = text;
                                                             },
                                                             [&] { dialog.SendCommand(kLCommandOK); },
                                                         });
  EXPECT_TRUE(dialog.Run(nullptr));
  EXPECT_EQ(audio, " 1 channel(MP3), 22 kHz, 64 kbps");
}
