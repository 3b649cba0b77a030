// test-labels: ffmpeg
// The encoder check of an output against Debian's FFmpeg, and against a
// folder without the libraries (in a new process: the library table is made
// once per process).
#include "media/encode/encoder_tables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"

namespace {

using movra_testing::RemoveTree;

// The folder setting is read from a private settings store (the child
// uses its parent's), removed at the program's end.
struct PrivateSettings {
  PrivateSettings() {
    char pattern[] = "/tmp/movra-components-settings-XXXXXX";
    if (!getenv("MOVRA_TEST_COMPONENTS_EMPTY") && mkdtemp(pattern)) {
      folder = pattern;
      setenv("XDG_CONFIG_HOME", pattern, 1);
    }
  }
  ~PrivateSettings() { RemoveTree(folder); }
  std::string folder;
} g_privateSettings;

struct Stopped : LProcessInterfaceVoid {
  bool IsToStop() override { return true; }
};

int Check(int format, uint32_t flags, LProcessInterface *process = nullptr, int aviFFmpegType = 2, int audio = 0) {
  VideoOutputSettings s;
  s.formatId = format;
  s.aviFFmpegType = aviFFmpegType;
  if (audio) s.audioCodec = s.gp3SoundCodec = audio;
  EncoderComponentRequest request;
  request.settings = &s;
  request.flags = flags;
  return CheckEncoderComponents(process, request);
}

// Child: no FFmpeg. Exit status 0 when every answer is as expected.
struct ChildMode {
  ChildMode() {
    const char *folder = getenv("MOVRA_TEST_COMPONENTS_EMPTY");
    if (!folder) return;
    LFFMPEGSetLibraryFolder(folder);
    // One bit per wrong answer.
    int failures = 0;
    failures |= (LFFMPEGLibrary::Get()->avcodec != nullptr) << 0;
    failures |= (Check(4, 7) != 2) << 1;                           // FFmpeg asked for
    failures |= (Check(4, 1) != 0) << 2;                           // video only, nothing asked of FFmpeg
    failures |= (Check(4, 3) != 0) << 3;                           // AAC needs no component
    failures |= (Check(10, 3, nullptr, 2, kLCodecAC3) != 2) << 4;  // no AC-3 encoder
    failures |= (Check(0, 3) != 2) << 5;                           // AVI sound is MP3
    failures |= (Check(0, 1) != 0) << 6;
    failures |= (Check(-1, 7) != 0) << 7;
    _exit(failures);
  }
} g_childMode;

}  // namespace

TEST(EncoderComponents, WithTheSystemFFmpeg) {
  ASSERT_NE(LFFMPEGLibrary::Get()->avcodec, nullptr) << LFFMPEGLibrary::Get()->error;
  Stopped stopped;
  EXPECT_EQ(Check(4, 7, &stopped), 1);
  EXPECT_EQ(Check(-1, 7, &stopped), 1);
  EXPECT_EQ(Check(-1, 7), 0);
  EncoderComponentRequest none;
  EXPECT_EQ(CheckEncoderComponents(nullptr, none), 2);
  // Formats without encoder parameters.
  EXPECT_EQ(Check(7, 7), 2);
  EXPECT_EQ(Check(22, 1), 2);
  // Video only, or sound that needs nothing more.
  EXPECT_EQ(Check(4, 1), 0);
  EXPECT_EQ(Check(4, 7), 0);
  EXPECT_EQ(Check(16, 7, nullptr, 2, kLCodecVorbis), 0);
  // AC-3 has FFmpeg's own encoder.
  ASSERT_TRUE(LFFMPEGIsEncoderAvailable(kLCodecAC3));
  EXPECT_EQ(Check(10, 7, nullptr, 2, kLCodecAC3), 0);
  EXPECT_EQ(Check(19, 7), 0);  // DivX: AC-3
  // MP3 and AMR depend on what this FFmpeg was built with.
  const int mp3 = LFFMPEGIsEncoderAvailable(kLCodecMP3) ? 0 : 2;
  const int amr = LFFMPEGIsEncoderAvailable(kLCodecAMRNB) ? 0 : 2;
  EXPECT_EQ(Check(9, 7, nullptr, 2, kLCodecMP3), mp3);
  EXPECT_EQ(Check(4, 7, nullptr, 2, kLCodecMP3), mp3);
  // Without libavcodec's encoder AMR-NB goes to the encoder component,
  // which only the codec library (not linked here) knows: the reason says so.
  EXPECT_EQ(Check(4, 7, nullptr, 2, kLCodecAMRNB), amr);
  struct Job : LProcessInterfaceVoid {
    void SetError(const char* text) override { error = text; }
    std::string error;
  } job;
  EXPECT_EQ(Check(3, 7, &job), amr);  // 3GP: AMR narrow-band
  if (amr == 2) {
    EXPECT_NE(job.error.find("AMR-NB"), std::string::npos) << job.error;
  }
  EXPECT_EQ(Check(3, 5), 0);    // without sound
  // AVI: MP3 sound whatever the video; another AVI type needs nothing.
  EXPECT_EQ(Check(0, 3), mp3);
  EXPECT_EQ(Check(0, 3, nullptr, 0), mp3);
  EXPECT_EQ(Check(0, 1), 0);
  VideoOutputSettings other;
  other.formatId = 0;
  other.aviType = 1;
  EXPECT_EQ(CheckEncoderComponents(nullptr, EncoderComponentRequest{&other, 7}), 0);
}

TEST(EncoderComponents, WithoutFFmpeg) {
  char folder[] = "/tmp/movra-components-empty-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const int status = movra_testing::RunSelf([&] {
    setenv("MOVRA_TEST_COMPONENTS_EMPTY", folder, 1);
    unsetenv("MOVRA_FFMPEG_DIR");
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  rmdir(folder);
}
