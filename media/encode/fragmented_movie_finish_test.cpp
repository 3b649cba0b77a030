// The finished file's copy beside a fragmented recording (fragmented_movie.h)
// in a folder that others write into: a recording moved away or removed
// while it records leaves no copy behind and nothing at its old name, and a
// file another user puts at the copy's name while the stop writes it is
// never renamed over the recording, which stays as it was written. The
// copy's name is taken over at the stop's sync of the copy: this program
// replaces fdatasync, which then renames the copy away and puts another
// file at its name, before the copy is synced.
// test-labels: ffmpeg
#include <gtest/gtest.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/diagnostics/fault_record.h"
#include "core/files/output_file.h"
#include "media/encode/encoding_chain.h"
#include "media/encode/fragmented_movie.h"
#include "media/encode/recording_test_support.h"

using namespace movra_testing;

namespace {

constexpr const char* kOtherText = "another member's file\n";

// Set while a test takes the copy's name over at its sync; then where the
// copy went.
std::atomic<bool> gTakeCopyName{false};
std::string gTakenCopy;
std::string gCopyName;

// The name the descriptor is open on ("" when it has none).
std::string NameOf(int fd) {
  char name[PATH_MAX];
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name - 1);
  return n > 0 ? std::string(name, size_t(n)) : std::string();
}

}  // namespace

// The program's fdatasync: the finished file's copy loses its name to
// another file first when a test asks.
extern "C" int fdatasync(int fd) {
  if (gTakeCopyName) {
    const std::string name = NameOf(fd);
    if (name.find(".finishing.") != std::string::npos && name.find(" (deleted)") == std::string::npos) {
      gTakeCopyName = false;
      gCopyName = name;
      if (::rename(name.c_str(), gTakenCopy.c_str()) == 0) WriteFile(name, kOtherText);
    }
  }
  return int(syscall(SYS_fdatasync, fd));
}

namespace {

bool WaitUntil(double seconds, const std::function<bool()>& condition) {
  const double end = SteadySeconds() + seconds;
  while (!condition()) {
    if (SteadySeconds() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

double Duration(const std::string& path) {
  return atof(ReadCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'").c_str());
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsFragmented(const std::string& path) {
  const int fd = LOpenOwnFileForReading(path.c_str());
  const bool fragmented = fd != -1 && LIsFragmentedMovie(fd);
  if (fd != -1) ::close(fd);
  return fragmented;
}

class FragmentedMovieFinishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LRDFaultSetStore([](const char*, const char*, const char*) {});
    m_dir = MakeTempFolder("movra-fragmented-finish");
    ASSERT_FALSE(m_dir.empty());
    // A group folder without the sticky bit.
    ASSERT_EQ(chmod(m_dir.c_str(), 0775), 0);
    m_aside = MakeTempFolder("movra-fragmented-finish-aside");
    ASSERT_FALSE(m_aside.empty());
  }
  void TearDown() override {
    gTakeCopyName = false;
    RemoveTree(m_dir);
    RemoveTree(m_aside);
  }
  // The folder's entries whose names begin with a dot (. and .. included).
  int Hidden() const { return CountEntriesStartingWith(m_dir, "."); }

  std::string m_dir;
  std::string m_aside;
};

// A recording moved to another folder, or removed, while it records: the
// stop completes it, leaves no copy in the folder and puts nothing at its
// old name; the moved one reads where it went.
TEST_F(FragmentedMovieFinishTest, ARecordingMovedOrRemovedWhileItRecordsLeavesNoCopy) {
  const struct {
    const char* name;
    int format;
    SettingsChange adjust;
    bool removed;
  } cases[] = {
      {"moved-mp4-h264-ac3", kLOutputFormatMP4, Codecs(kLCodecH264, kLCodecAC3), false},
      {"removed-mp4-h264-ac3", kLOutputFormatMP4, Codecs(kLCodecH264, kLCodecAC3), true},
      {"moved-mov-mpeg4-ac3", kLOutputFormatMOV, Codecs(kLCodecMPEG4, kLCodecAC3), false},
      {"removed-mov-mpeg4-ac3", kLOutputFormatMOV, Codecs(kLCodecMPEG4, kLCodecAC3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VideoOutputSettings settings = RealTimeSettings(c.format, c.adjust);
    const std::string path = m_dir + "/" + c.name + settings.GetExtension();
    const std::string moved = m_aside + "/" + c.name + settings.GetExtension();
    LVideoFormat format(LImageFormat(kLPixelFormatBGRA32, 320, 240), 30.0);
    LVideoSinkPtr video;
    LSoundSink sound;
    ASSERT_TRUE(CreateEncoderSink(nullptr, format, 48000, 2, path.c_str(), video, sound, settings, nullptr));
    ASSERT_TRUE(video.IsOK());
    FeedCardAndTone(video, sound, 2.0, [&] { return std::string(video->GetErrorText()); });
    ASSERT_TRUE(WaitUntil(30, [&] { return Duration(path) >= 1.0; })) << "nothing durable";
    if (c.removed) {
      ASSERT_EQ(::unlink(path.c_str()), 0);
    } else {
      ASSERT_EQ(::rename(path.c_str(), moved.c_str()), 0);
    }
    FeedCardAndTone(video, sound, 1.0, [&] { return std::string(video->GetErrorText()); });
    EXPECT_TRUE(video->Close()) << video->GetErrorText();
    video = LVideoSinkPtr();
    sound.Reset();

    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(Hidden(), 2) << ReadCommand("ls -a '" + m_dir + "'");
    if (c.removed) continue;
    EXPECT_GE(Duration(moved), 2.5);
    EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + moved + "' -f null - 2>&1"), "");
  }
}

// Another member of the folder's group renames the finished file's copy
// away and puts a file of theirs at its name before the copy replaces the
// recording: their file stays where they put it, the recording stays as it
// was written (in fragments, readable), and the finish says why it failed.
TEST_F(FragmentedMovieFinishTest, AFilePutAtTheCopysNameIsNeverRenamedOverTheRecording) {
  const std::string path = m_dir + "/recording.mp4";
  ASSERT_EQ(ReadCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=s=320x240:r=30:d=2 -f lavfi "
                        "-i sine=f=440:d=2 -c:v mpeg4 -c:a aac -movflags frag_keyframe+empty_moov "
                        "-frag_duration 1000000 '" +
                        path + "' 2>&1"),
            "");
  const std::string written = ReadFile(path);
  ASSERT_TRUE(IsFragmented(path));
  gTakenCopy = m_aside + "/taken-copy.mp4";
  gCopyName.clear();
  gTakeCopyName = true;
  const int fd = LOpenOwnFileForReading(path.c_str());
  ASSERT_NE(fd, -1);
  std::string error;
  LMovieRewrite how;
  how.fastStart = true;
  EXPECT_FALSE(LFinishFragmentedMovie(path, fd, how, error));
  ::close(fd);
  ASSERT_FALSE(gTakeCopyName) << "the stop never synced its copy";
  EXPECT_NE(error, "");
  // Their file is where they put it, the recording as it was.
  EXPECT_EQ(ReadFile(gCopyName), kOtherText);
  EXPECT_TRUE(ReadFile(path) == written) << "the recording changed";
  EXPECT_TRUE(IsFragmented(path));
  EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "");
  EXPECT_NEAR(Duration(path), 2.0, 0.1);
}

}  // namespace
