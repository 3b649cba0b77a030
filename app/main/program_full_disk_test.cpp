// The program records into a small file system of its own
// (small_disk_test_support.h) that fills: another program's file takes its
// last bytes. The recording stops with a box that says so, and its file is
// complete, or left to the next start, which repairs it once there is room:
// every recording left to a start stays pending until its file reads
// (pending_repairs.h), through further recordings and starts while the disk
// is still full. A stop whose finish fails for want of room says what was
// kept and what happens next.
//
// The cases run in shards (app/main/CMakeLists.txt), so that none runs long
// on a loaded machine.
// test-labels: x11 pulse ffmpeg
// test-shards: 4
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/main/main_window_test_support.h"
#include "app/main/small_disk_test_support.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "media/encode/recording_test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

std::string Trim(std::string s) {
  s.erase(s.find_last_not_of("\n ") + 1);
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
    lines.push_back(text.substr(from, at - from));
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

class ProgramFullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-full-disk");
    // A message box nobody answers ends the program with its text.
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    StoreRecordingPresets();
  }
  void TearDown() override { KillProgram(first); }

  // Starts the first instance with args (its standard error into errorLog
  // when one is given).
  void StartFirst(const std::vector<std::string>& args, const std::string& errorLog = "") {
    first = StartProgram(args, errorLog);
  }
  // A later start: its status.
  int Later(const char* option) { return RunLaterStart(option); }
  // The first instance's exit status once it ended (-1 when it did not
  // end within the limit).
  int WaitFirst(double limit) { return WaitProgramExit(first, limit); }
  bool WaitForSetting(const char* key, const char* value, double limit) {
    return WaitFor(limit, [&] { return Setting(key) == value; });
  }
  std::string Probe(const char* stream, const char* entries, const std::string& path) {
    return Trim(ReadCommand(std::string("ffprobe -v error -count_frames -select_streams ") + stream +
                            " -show_entries " + entries + " -of default=noprint_wrappers=1:nokey=1 '" + path + "'"));
  }
  // What ffmpeg says decoding the whole file ("" when it decodes cleanly).
  static std::string DecodeErrors(const std::string& path) {
    return ReadCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1");
  }
  // Records into disk (a small file system of its own) in format with
  // -record until it is full: once the recording has run a while, another
  // program's file ("other-program.bin") takes what is left of it. What
  // the program printed; recording gets the recording's file (the one file
  // of the format on the disk: the names count on from recording to
  // recording), dataAt and filledAt when its data began and the disk was
  // full (filledAt 0: the recording never wrote its data).
  std::string RecordUntilTheDiskIsFull(const std::string& disk, const std::string& format, std::string* recording,
                                       double* dataAt, double* filledAt, double seconds = 2.0) {
    if (!LUserSettingSetString("ScreenVideoSettings", "Format", format.c_str())) return "the format cannot be set";
    const std::string filler = disk + "/other-program.bin";
    const auto findRecording = [&] {
      if (DIR* d = opendir(disk.c_str())) {
        while (const dirent* e = readdir(d)) {
          const std::string name = e->d_name;
          if (name[0] != '.' && name.size() > format.size() &&
              name.compare(name.size() - format.size(), std::string::npos, format) == 0)
            *recording = disk + "/" + name;
        }
        closedir(d);
      }
      return !recording->empty();
    };
    recording->clear();
    *dataAt = *filledAt = 0;
    std::thread fill([&] {
      struct stat st;
      if (!WaitFor(120, [&] { return findRecording() && stat(recording->c_str(), &st) == 0 && st.st_size > 4096; }))
        return;
      *dataAt = Now();
      RecordFor(seconds);
      const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd == -1) return;
      static const char block[4096] = {};
      while (write(fd, block, sizeof block) > 0) {
      }
      close(fd);
      *filledAt = Now();
    });
    int status = -1;
    const std::string said = RunToEnd("-videodir '" + disk + "' -record", &status);
    fill.join();
    // The recording stops with a box that says so, which ends the program.
    EXPECT_EQ(status, 70) << said;
    EXPECT_NE(said.find("The recording stopped"), std::string::npos) << said;
    return said;
  }
  // Runs the program to its end: what it printed, and its exit status.
  std::string RunToEnd(const std::string& args, int* status) {
    return ReadCommand("timeout 120 '" + ProgramPath() + "' " + args + " 2>&1", status);
  }
  unsigned long WaitForWindow(double limit, int* x, int* y) { return WaitForProgramWindow(first, limit, x, y); }
  std::string home;
  pid_t first = -1;
};

TEST_F(ProgramFullDiskTest, AFullDiskEndsTheRecordingWithAMessageAndSettlesTheKeys) {
  const std::string disk = home + "/small-disk";
  const SmallDisk mounted(disk, "300k");
  if (!mounted.IsMounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  int status = -1;
  ASSERT_TRUE(LUserSettingSetString("FindPlay", "DefaultRecordFolder", disk.c_str()));
  // The recording fills the disk and stops; the box that says why ends the
  // program here, unanswered, after the keys were reset.
  const std::string said = RunToEnd("-record", &status);
  EXPECT_EQ(status, 70) << said;
  EXPECT_NE(said.find("The recording stopped"), std::string::npos) << said;
  EXPECT_EQ(Setting("RecordingStarted"), "0");
  // The window is told, not only the terminal: the file is there (what it
  // holds is the writer's matter).
  struct stat st;
  EXPECT_EQ(stat((disk + "/Untitled 1.mp4").c_str(), &st), 0);
}

// A disk that fills during an MP4 or MOV recording, its last bytes taken
// by another program's file: the recording stops with a box that says so,
// and its file is complete, index and all (it reads and decodes with the
// time recorded); the next start, once the space is freed, finds nothing
// to repair and leaves it as it is.
TEST_F(ProgramFullDiskTest, ADiskThatFillsLeavesACompleteRecordingForEveryIndexedFormat) {
  for (const char* format : {".mp4", ".mov"}) {
    SCOPED_TRACE(format);
    const std::string disk = home + "/filling-disk" + format;
    const SmallDisk mounted(disk, "6m");
    if (!mounted.IsMounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    std::string recording;
    double filledAt = 0, dataAt = 0;
    const std::string said = RecordUntilTheDiskIsFull(disk, format, &recording, &dataAt, &filledAt);
    ASSERT_GT(filledAt, 0) << "the recording never wrote its data: " << said;
    const std::string filler = disk + "/other-program.bin";
    // The file is complete: it reads, decodes without an error and holds
    // the time recorded before the disk was full.
    const std::string probed = Probe("v:0", "stream=codec_name", recording);
    EXPECT_EQ(probed, "h264");
    EXPECT_EQ(ReadCommand("ffmpeg -v error -i '" + recording + "' -f null - 2>&1"), "");
    EXPECT_GE(atof(Probe("v:0", "stream=duration", recording).c_str()), filledAt - dataAt - 1.0) << said;
    EXPECT_NE(access((disk + "/." + recording.substr(disk.size() + 1) + ".recovering").c_str(), F_OK), 0)
        << "a complete file needs no journal";
    EXPECT_EQ(Setting("RecordingStarted"), "0");
    // The space freed, the next start has nothing to repair.
    const std::string before = ReadFile(recording);
    ASSERT_EQ(unlink(filler.c_str()), 0);
    StartFirst({"-videodir", disk});
    int x = 0, y = 0;
    ASSERT_NE(WaitForWindow(60, &x, &y), 0u) << "no window";
    EXPECT_EQ(Later("-exit"), 0);
    ASSERT_EQ(WaitFirst(60), 0);
    EXPECT_TRUE(ReadFile(recording) == before) << "the next start changed the recording";
  }
}

// The same on a file system that cannot set blocks aside without writing
// them (ext2): the index finds no room once the disk is full. The box says
// the file is rebuilt at the next start, and the file's journal and the
// mark for the next start stay; once the space is freed, the next start
// rebuilds it, and it decodes with the time recorded.
TEST_F(ProgramFullDiskTest, ADiskThatFillsBeforeTheIndexLeavesTheRecordingToTheNextStart) {
  for (const char* format : {".mp4", ".mov"}) {
    SCOPED_TRACE(format);
    const std::string disk = home + "/ext2-disk" + format;
    const SmallDisk mounted(disk, "6m", "ext2");
    if (!mounted.IsMounted())
      GTEST_SKIP() << "no ext2 image can be mounted here (mounting needs root and loop devices)";
    std::string recording;
    double filledAt = 0, dataAt = 0;
    const std::string said = RecordUntilTheDiskIsFull(disk, format, &recording, &dataAt, &filledAt);
    ASSERT_GT(filledAt, 0) << "the recording never wrote its data: " << said;
    const std::string filler = disk + "/other-program.bin";
    EXPECT_NE(said.find("it is rebuilt at the next start"), std::string::npos) << said;
    const std::string journal = disk + "/." + recording.substr(disk.size() + 1) + ".recovering";
    EXPECT_EQ(access(journal.c_str(), F_OK), 0) << "the journal went with the index unwritten";
    EXPECT_EQ(Setting("RecordingStarted"), "1");
    EXPECT_EQ(Setting("LatestRecording"), recording);
    // The space freed, the next start rebuilds the file and says so in a
    // box (which ends it here).
    ASSERT_EQ(unlink(filler.c_str()), 0);
    int status = -1;
    const std::string next = RunToEnd("-videodir '" + disk + "'", &status);
    EXPECT_EQ(status, 70) << next;
    EXPECT_NE(next.find("recovered up to"), std::string::npos) << next;
    EXPECT_EQ(Probe("v:0", "stream=codec_name", recording), "h264");
    EXPECT_EQ(ReadCommand("ffmpeg -v error -i '" + recording + "' -f null - 2>&1"), "");
    EXPECT_GE(atof(Probe("v:0", "stream=duration", recording).c_str()), filledAt - dataAt - 1.5) << next;
    EXPECT_NE(access(journal.c_str(), F_OK), 0) << "the journal outlived the repair";
    EXPECT_EQ(Setting("RecordingStarted"), "0");
  }
}

// A disk that fills during a recording whose file ends with what a full
// disk cannot take: an AVI file's indexes, a movie muxer's rewrite of its
// fragments (MP4 with H.264 and AC-3 sound), a transport stream's last
// packet cut partway (M2TS with its journal). The box says the file is
// rebuilt at the next start and the mark for it stays; once the space is
// freed, the next start rebuilds it: it decodes with the time recorded, an
// AVI file with its index, a movie without fragments, a transport stream
// of whole packets.
TEST_F(ProgramFullDiskTest, ADiskThatFillsBeforeTheFileEndsLeavesItToTheNextStart) {
  struct Case {
    const char* format;
    const char* key;  // a ScreenVideoSettings key and its value ("" for none)
    const char* value;
    bool repaired;  // left to the next start
  };
  for (const Case& c :
       {Case{".avi", "", "", true}, Case{".mp4", "AUDIO_CODEC_MP4", "86019", true}, Case{".m2ts", "", "", true}}) {
    SCOPED_TRACE(c.format);
    if (c.key[0]) {
      ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", c.key, c.value));
    }
    const std::string disk = home + "/filled-disk" + c.format;
    // Room enough that, with the other program's file removed, the rebuild
    // has room beside a recording that grew longer on a busy machine.
    const SmallDisk mounted(disk, "16m");
    if (!mounted.IsMounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    std::string recording;
    double filledAt = 0, dataAt = 0;
    const std::string said = RecordUntilTheDiskIsFull(disk, c.format, &recording, &dataAt, &filledAt);
    ASSERT_GT(filledAt, 0) << "the recording never wrote its data: " << said;
    const std::string filler = disk + "/other-program.bin";
    EXPECT_EQ(said.find("it is rebuilt at the next start") != std::string::npos, c.repaired) << said;
    EXPECT_EQ(Setting("RecordingStarted"), c.repaired ? "1" : "0");
    ASSERT_EQ(unlink(filler.c_str()), 0);
    if (c.repaired) {
      EXPECT_EQ(Setting("LatestRecording"), recording);
      // The space freed, the next start rebuilds the file and says so in a
      // box (which ends it here).
      int status = -1;
      const std::string next = RunToEnd("-videodir '" + disk + "'", &status);
      EXPECT_EQ(status, 70) << next;
      EXPECT_NE(next.find("recovered up to"), std::string::npos) << next;
      EXPECT_EQ(Setting("RecordingStarted"), "0");
    }
    // (A transport stream names its streams twice: in its program too.)
    const auto first = [](const std::string& lines) { return lines.substr(0, lines.find('\n')); };
    EXPECT_EQ(first(Probe("v:0", "stream=codec_name", recording)), "h264");
    EXPECT_EQ(ReadCommand("ffmpeg -v error -i '" + recording + "' -f null - 2>&1"), "");
    EXPECT_GE(atof(Probe("v:0", "stream=duration", recording).c_str()), filledAt - dataAt - 1.5);
    if (strcmp(c.format, ".avi") == 0) {
      EXPECT_NE(ReadFile(recording).find("idx1"), std::string::npos) << "the file has no index";
    }
    if (strcmp(c.format, ".mp4") == 0) {
      EXPECT_EQ(Probe("a:0", "stream=codec_name", recording), "ac3");
      EXPECT_EQ(TopLevelMovieBoxes(recording), "moov mdat");
    }
    if (strcmp(c.format, ".m2ts") == 0) {
      EXPECT_EQ(first(Probe("a:0", "stream=codec_name", recording)), "pcm_bluray");
      EXPECT_EQ(ReadFile(recording).size() % (192 * 32), 0u) << "the stream ends partway through an aligned unit";
    }
  }
}

// An MP4 recording on a disk that sets nothing aside (ext2) fills it and is
// left to the next start; the space freed, a second recording in the same
// run completes its own file. The first stays pending through it: the next
// start rebuilds it (it reads and decodes cleanly), and the second is left
// as it was.
TEST_F(ProgramFullDiskTest, ARecordingLeftByAFullDiskStaysPendingThroughTheNextRecording) {
  const std::string disk = home + "/ext2-two";
  const SmallDisk mounted(disk, "6m", "ext2");
  if (!mounted.IsMounted()) GTEST_SKIP() << "no ext2 image can be mounted here (mounting needs root and loop devices)";
  ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "Format", ".mp4"));
  // The boxes are answered as a user answers them: the run goes on.
  unsetenv("MOVRA_MESSAGE_BOXES");
  const std::string filler = disk + "/other-program.bin";
  StartFirst({"-videodir", disk, "-record"});
  std::string recording;
  struct stat st;
  ASSERT_TRUE(WaitFor(120, [&] {
    recording = FindRecordingIn(disk, ".mp4");
    return !recording.empty() && stat(recording.c_str(), &st) == 0 && st.st_size > 4096;
  })) << "the recording did not start";
  RecordFor(2.0);
  FillWith(filler);
  // "The recording stopped: ..." in a box, answered.
  ASSERT_TRUE(AnswerActiveWindow(first, "Movra", "Return", 120)) << "no box said the recording stopped";
  const std::string journal = disk + "/." + recording.substr(disk.size() + 1) + ".recovering";
  ASSERT_EQ(access(journal.c_str(), F_OK), 0) << "the recording was completed: nothing is left to the next start";
  // The space freed, a second recording in the same run.
  ASSERT_EQ(unlink(filler.c_str()), 0);
  ASSERT_EQ(RunProgram({ProgramPath(), "-videodir", disk, "-record"}), 0);
  std::string second;
  const auto secondStarted = [&] {
    for (const std::string& name : Lines(ReadCommand("ls '" + disk + "'"))) {
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mp4") == 0 && disk + "/" + name != recording)
        second = disk + "/" + name;
    }
    return !second.empty() && stat(second.c_str(), &st) == 0 && st.st_size > 4096;
  };
  ASSERT_TRUE(WaitFor(120, secondStarted))
      << "the second recording did not start: " << ReadCommand("ls -la '" + disk + "' '" + home + "/Videos/Movra'");
  RecordFor(2.0);
  ASSERT_EQ(Later("-stop"), 0);
  ASSERT_TRUE(WaitFor(60, [&] { return IsRecordingLogged(home, second); })) << "the second recording did not end";
  ASSERT_EQ(Later("-exit"), 0);
  ASSERT_EQ(WaitFirst(60), 0);
  const std::string secondBytes = ReadFile(second);
  EXPECT_EQ(DecodeErrors(second), "");

  // The next start rebuilds the first and says so (the box ends it here).
  setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
  int status = -1;
  const std::string next = RunToEnd("-videodir '" + disk + "'", &status);
  EXPECT_EQ(status, 70) << next;
  EXPECT_NE(next.find("A recording stopped because the disk was full. The recording was recovered up to"),
            std::string::npos)
      << next;
  EXPECT_NE(next.find(recording), std::string::npos) << next;
  EXPECT_EQ(Probe("v:0", "stream=codec_name", recording), "h264");
  EXPECT_EQ(DecodeErrors(recording), "");
  EXPECT_NE(access(journal.c_str(), F_OK), 0) << "the journal outlived the repair";
  EXPECT_TRUE(ReadFile(second) == secondBytes) << "the complete second recording was changed";
}

// A start while the disk is still full: the repair cannot run, and the box
// says the disk was full and how much room the repair needs; it offers no
// Trash and the file stays as it was. Once there is room, the next start
// rebuilds it.
TEST_F(ProgramFullDiskTest, AStartWhileTheDiskIsStillFullWaitsForRoom) {
  const std::string disk = home + "/ext2-full";
  const SmallDisk mounted(disk, "16m", "ext2");
  if (!mounted.IsMounted()) GTEST_SKIP() << "no ext2 image can be mounted here (mounting needs root and loop devices)";
  std::string recording;
  double filledAt = 0, dataAt = 0;
  // Long enough for an index that what is left of the file's end cannot
  // hold (the repair completes the file where it stands).
  const std::string said = RecordUntilTheDiskIsFull(disk, ".mp4", &recording, &dataAt, &filledAt, 30.0);
  ASSERT_GT(filledAt, 0) << "the recording never wrote its data: " << said;
  ASSERT_NE(said.find("it is rebuilt at the next start"), std::string::npos) << said;
  const std::string before = ReadFile(recording);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    int status = -1;
    const std::string next = RunToEnd("", &status);
    EXPECT_EQ(status, 70) << next;
    EXPECT_NE(next.find("A recording stopped because the disk was full."), std::string::npos) << next;
    EXPECT_TRUE(std::regex_search(next, std::regex("it needs [0-9.]+ [KM]B more free space on its disk"))) << next;
    EXPECT_NE(next.find("tries again at its next start"), std::string::npos) << next;
    EXPECT_EQ(next.find("Trash"), std::string::npos) << next;
    EXPECT_TRUE(ReadFile(recording) == before) << "the file was changed";
  }
  ASSERT_EQ(unlink((disk + "/other-program.bin").c_str()), 0);
  int status = -1;
  const std::string next = RunToEnd("", &status);
  EXPECT_EQ(status, 70) << next;
  EXPECT_NE(next.find("recovered up to"), std::string::npos) << next;
  EXPECT_EQ(Probe("v:0", "stream=codec_name", recording), "h264");
  EXPECT_EQ(DecodeErrors(recording), "");
  EXPECT_GE(atof(Probe("v:0", "stream=duration", recording).c_str()), filledAt - dataAt - 1.5) << next;
  EXPECT_EQ(HiddenNamesIn(disk), "") << "a journal or a repair's copy outlived the repair";
  // Nothing is left to a later start.
  status = -1;
  StartFirst({});
  int x = 0, y = 0;
  EXPECT_NE(WaitForWindow(60, &x, &y), 0u) << "no window (a box?)";
  EXPECT_EQ(Later("-exit"), 0);
  EXPECT_EQ(WaitFirst(60), 0);
}

// A recording through FFmpeg's movie muxer (MP4 with AC-3 sound, written
// in fragments) stopped when the disk has room for the fragmented file but
// not for its rewrite: the stop says what was kept (it plays as it is) and
// that the next start completes it; the space freed, the next start does.
TEST_F(ProgramFullDiskTest, AFinishWithoutRoomSaysWhatWasKeptAndTheNextStartCompletesIt) {
  const std::string disk = home + "/finish-disk";
  const SmallDisk mounted(disk, "16m");
  if (!mounted.IsMounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "Format", ".mp4"));
  ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "AUDIO_CODEC_MP4", "86019"));
  const std::string log = home + "/program.log";
  StartFirst({"-videodir", disk, "-record"}, log);
  const std::string recording = disk + "/Untitled 1.mp4";
  struct stat st;
  ASSERT_TRUE(WaitFor(120, [&] { return stat(recording.c_str(), &st) == 0 && st.st_size > 4096; }))
      << "the recording did not start";
  RecordFor(6.0);
  // Room for what the recording writes until the stop, not for a second
  // copy of it.
  ASSERT_EQ(stat(recording.c_str(), &st), 0);
  const std::string filler = disk + "/other-program.bin";
  FillWith(filler, FreeBytes(disk) - int64_t(st.st_size) * 8 / 10);
  ASSERT_EQ(Later("-stop"), 0);
  // The box says it, and ends the program here.
  EXPECT_EQ(WaitFirst(90), 70) << ReadFile(log);
  // (The stop's own box, or, when the writer's failure reached the window
  // first as the capture's error, the error's box: both say it.)
  const std::string said = ReadFile(log);
  EXPECT_TRUE(said.find("could not be completed when it stopped: the disk is full") != std::string::npos ||
              said.find("The recording stopped: The finished file could not be written: No space left on device") !=
                  std::string::npos)
      << said;
  EXPECT_NE(said.find("plays up to 0:0"), std::string::npos) << said;
  EXPECT_TRUE(said.find("completes it at its next start") != std::string::npos ||
              said.find("it is rebuilt at the next start") != std::string::npos)
      << said;
  EXPECT_NE(TopLevelMovieBoxes(recording).find("moof"), std::string::npos) << "not the fragmented file";
  EXPECT_EQ(DecodeErrors(recording), "") << "the kept file does not play";
  ASSERT_EQ(unlink(filler.c_str()), 0);
  int status = -1;
  const std::string next = RunToEnd("", &status);
  EXPECT_EQ(status, 70) << next;
  EXPECT_TRUE(next.find("A recording's file could not be completed when it stopped (the disk had no room to "
                        "complete it). The recording was recovered up to") != std::string::npos ||
              next.find("A recording stopped because the disk was full. The recording was recovered up to") !=
                  std::string::npos)
      << next;
  EXPECT_NE(next.find("The recording was recovered up to"), std::string::npos) << next;
  EXPECT_EQ(TopLevelMovieBoxes(recording), "moov mdat");
  EXPECT_EQ(Probe("a:0", "stream=codec_name", recording), "ac3");
  EXPECT_EQ(DecodeErrors(recording), "");
}

}  // namespace

namespace {

// A recording through FFmpeg's movie muxer (MP4 with H.264 and AC-3 sound,
// and with MPEG-4 Part 2 video, written in fragments) stopped when its disk
// has no room for the finished file beside it: the stop does not fill the
// disk with a copy it cannot complete (on a large recording that took many
// seconds before its box), its box comes within a few seconds and says what
// it kept, and the file it kept plays as it is.
struct MuxerCase {
  const char* name;
  const char* key;  // a ScreenVideoSettings key of the MP4 and its value
  const char* value;
  const char* video;  // ffprobe's codec names
  const char* sound;
};

class MuxerFinishTest : public ProgramFullDiskTest, public ::testing::WithParamInterface<MuxerCase> {};

TEST_P(MuxerFinishTest, AStopWithoutRoomSaysWhatItKeptPromptly) {
  const MuxerCase& c = GetParam();
  const std::string disk = home + "/finish-disk";
  const SmallDisk mounted(disk, "16m");
  if (!mounted.IsMounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "Format", ".mp4"));
  ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", c.key, c.value));
  const std::string log = home + "/program.log";
  StartFirst({"-videodir", disk, "-record"}, log);
  const std::string recording = disk + "/Untitled 1.mp4";
  struct stat st;
  ASSERT_TRUE(WaitFor(120, [&] { return stat(recording.c_str(), &st) == 0 && st.st_size > 4096; }))
      << "the recording did not start";
  const double dataAt = Now();
  RecordFor(6.0);
  // Room for what the recording writes until the stop, not for a second
  // copy of it.
  ASSERT_EQ(stat(recording.c_str(), &st), 0);
  const std::string filler = disk + "/other-program.bin";
  FillWith(filler, FreeBytes(disk) - int64_t(st.st_size) * 8 / 10);
  const int64_t room = FreeBytes(disk);
  ASSERT_EQ(stat(recording.c_str(), &st), 0);
  const int64_t sizeAtFill = st.st_size;
  // The least room the disk had from the stop on.
  int64_t least = room;
  bool watching = true;
  std::thread watch([&] {
    while (watching) {
      least = std::min(least, FreeBytes(disk));
      usleep(2000);
    }
  });
  const double stopAt = Now();
  ASSERT_EQ(Later("-stop"), 0);
  // The box says it, and ends the program here.
  const int status = WaitFirst(90);
  const double boxAt = Now();
  watching = false;
  watch.join();
  const std::string said = ReadFile(log);
  EXPECT_EQ(status, 70) << said;
  printf("%s: the box %.2f s after the stop; %lld of %lld bytes free at the least\n", c.name, boxAt - stopAt,
         static_cast<long long>(least), static_cast<long long>(room));
  EXPECT_LT(boxAt - stopAt, 8.0) << said;
  // The stop wrote the recording's end, and no copy of it (a few pages of
  // the file system aside).
  ASSERT_EQ(stat(recording.c_str(), &st), 0);
  EXPECT_GE(least + 32768, room - (int64_t(st.st_size) - sizeAtFill)) << "the stop filled the disk";
  EXPECT_TRUE(said.find("could not be completed when it stopped: the disk is full") != std::string::npos ||
              said.find("The recording stopped: The finished file could not be written: No space left on device") !=
                  std::string::npos)
      << said;
  EXPECT_NE(said.find("plays up to 0:0"), std::string::npos) << said;
  EXPECT_EQ(HiddenNamesIn(disk), "") << "a copy was left beside the recording";
  // What it kept plays as it is: its fragments, every packet decoding.
  EXPECT_NE(TopLevelMovieBoxes(recording).find("moof"), std::string::npos) << "not the fragmented file";
  EXPECT_EQ(Probe("v:0", "stream=codec_name", recording), c.video);
  EXPECT_EQ(Probe("a:0", "stream=codec_name", recording), c.sound);
  EXPECT_EQ(DecodeErrors(recording), "");
  EXPECT_GE(atof(ReadCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + recording + "'").c_str()),
            stopAt - dataAt - 1.5);
}

INSTANTIATE_TEST_SUITE_P(Codecs, MuxerFinishTest,
                         ::testing::Values(MuxerCase{"h264_ac3", "AUDIO_CODEC_MP4", "86019", "h264", "ac3"},
                                           MuxerCase{"mpeg4", "VIDEO_CODEC_MP4", "13", "mpeg4", "aac"}),
                         [](const ::testing::TestParamInfo<MuxerCase>& info) { return std::string(info.param.name); });

}  // namespace
