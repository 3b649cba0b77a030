// Movie files (MP4, MOV, 3GP, PSP, iPod) through FFmpeg's muxers, recorded
// through the encoding chain as the program records them: what is on disk
// while recording reads, and the repair makes it an ordinary file; a normal
// end gives the ordinary file (no fragments, the movie box where it was);
// a disk that fills keeps what was recorded, and the repair rebuilds it
// once there is room.
// test-labels: ffmpeg
#include "media/encode/fragmented_movie.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/diagnostics/fault_record.h"
#include "core/files/output_file.h"
#include "media/encode/encoding_chain.h"
#include "media/encode/recording_repair.h"
#include "media/encode/recording_test_support.h"

using namespace movra_testing;

namespace {

struct Case {
  const char* name;
  int format;
  SettingsChange adjust;
  const char* order;  // the top-level boxes of the finished file, in order
};

double Duration(const std::string& path) {
  return atof(ReadCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'").c_str());
}

bool WaitUntil(double seconds, const std::function<bool()>& condition) {
  const double end = SteadySeconds() + seconds;
  while (!condition()) {
    if (SteadySeconds() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Frames [from, to) of the test card at 30 a second, and the tone with them.
void Feed(const LVideoSinkPtr& video, const LSoundSink& sound, int from, int to) {
  const LVideoFormat wanted = video.GetFormat();
  const double fps = wanted.GetFrameRate();
  const bool withSound = !sound.IsNull() && !sound->IsRefusing();
  const int rate = withSound ? sound->GetSampleRate() : 0;
  const int channels = withSound ? sound->GetChannels() : 0;
  for (int i = from; i < to; i++) {
    LVideoFrame bgra, frame;
    ASSERT_TRUE(bgra.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, wanted.GetWidth(), wanted.GetHeight())));
    DrawCard(bgra.GetImage(), i);
    ASSERT_TRUE(frame.GetImage().Allocate(wanted.GetImageFormat()));
    ASSERT_TRUE(frame.GetImage().ConvertFrom(bgra.GetImage()));
    frame.SetTime(int64_t(std::llround(i * 1000.0 / fps)));
    ASSERT_TRUE(video.WriteFrame(frame)) << "frame " << i;
    if (!withSound) continue;
    const int64_t first = int64_t(std::llround(i * rate / fps)), until = int64_t(std::llround((i + 1) * rate / fps));
    std::vector<float> block(size_t(until - first) * size_t(channels));
    for (int64_t f = first; f < until; f++)
      for (int ch = 0; ch < channels; ch++)
        block[size_t(f - first) * size_t(channels) + size_t(ch)] =
            float(0.5 * std::sin(2 * M_PI * kToneHz * double(f) / rate));
    sound->Write(block.data(), until - first);
  }
}

class FragmentedMovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LRDFaultSetStore([](const char*, const char*, const char*) {});
    m_dir = MakeTempFolder("movra-fragmented-movie");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override {
    if (m_mounted) ReadCommand("umount '" + m_dir + "/disk' 2>&1");
    RemoveTree(m_dir);
  }
  // The sinks of the program's encoding chain for the settings at path.
  bool Open(const VideoOutputSettings& settings, const std::string& path, LVideoSinkPtr& video, LSoundSink& sound) {
    LVideoFormat format(LImageFormat(kLPixelFormatBGRA32, 320, 240), 30.0);
    return CreateEncoderSink(nullptr, format, 48000, 2, path.c_str(), video, sound, settings, nullptr) && video.IsOK();
  }
  // What a kill leaves: the file's bytes as the system has them now.
  static void CopyAsKilled(const std::string& from, const std::string& to) {
    ASSERT_EQ(ReadCommand("cp '" + from + "' '" + to + "' 2>&1"), "");
  }
  static void ExpectOrdinaryAndClean(const std::string& path) {
    const int fd = LOpenOwnFileForReading(path.c_str());
    ASSERT_NE(fd, -1) << path;
    EXPECT_FALSE(LIsFragmentedMovie(fd)) << path;
    ::close(fd);
    EXPECT_EQ(TopLevelMovieBoxes(path).find("moof"), std::string::npos) << TopLevelMovieBoxes(path);
    EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "") << path;
  }

  std::string m_dir;
  bool m_mounted = false;
};

// A kill leaves a file that reads up to its last second; the repair makes
// it ordinary; a normal end gives the ordinary file with its movie box
// where the muxer always put it.
TEST_F(FragmentedMovieTest, EachMovieMuxerSurvivesAKillAndEndsOrdinary) {
  const Case cases[] = {
      {"mp4-h264-ac3", kLOutputFormatMP4, Codecs(kLCodecH264, kLCodecAC3), "moov mdat"},
      {"mov-h264-ac3", kLOutputFormatMOV, Codecs(kLCodecH264, kLCodecAC3), "mdat moov"},
      {"mp4-mpeg4-aac", kLOutputFormatMP4, Codecs(kLCodecMPEG4, kLCodecAAC), "moov mdat"},
      {"mov-mpeg4-ac3", kLOutputFormatMOV, Codecs(kLCodecMPEG4, kLCodecAC3), "mdat moov"},
      {"3gp-mpeg4-aac", kLOutputFormat3GP,
       [](VideoOutputSettings& s) {
         s.gp3VideoCodec = kLCodecMPEG4;
         s.gp3SoundCodec = kLCodecAAC;
         s.gp3AudioBitrate = 96;
       },
       "mdat moov"},
      {"psp", kLOutputFormatMP4,
       [](VideoOutputSettings& s) {
         s.videoCodec = kLCodecMPEG4;
         s.mp4PspMuxer = true;
       },
       "mdat moov"},
      {"m4v-mpeg4", kLOutputFormatM4V, Codecs(kLCodecMPEG4, kLCodecAAC), "mdat moov"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VideoOutputSettings settings = RealTimeSettings(c.format, c.adjust);
    const std::string path = m_dir + "/" + c.name + settings.GetExtension();
    const std::string killed = m_dir + "/killed-" + c.name + settings.GetExtension();
    LVideoSinkPtr video;
    LSoundSink sound;
    ASSERT_TRUE(Open(settings, path, video, sound));
    Feed(video, sound, 0, 60);
    // The durability steps bring the first two seconds to disk, readable.
    EXPECT_TRUE(WaitUntil(30, [&] { return Duration(path) >= 1.9; }))
        << "what is on disk does not read: " << ReadCommand("ffprobe -v error '" + path + "' 2>&1");
    CopyAsKilled(path, killed);
    Feed(video, sound, 60, 90);
    EXPECT_TRUE(video->Close()) << video->GetErrorText();
    video = LVideoSinkPtr();
    sound.Reset();

    const LRecordingRepairResult r = LRepairRecording(killed.c_str(), nullptr);
    EXPECT_EQ(r.status, kLRepairRecovered) << r.reason;
    // (Sound and pictures end together: the video encoder holds a few
    // pictures of the two seconds.)
    EXPECT_GE(r.durationMs, 1500);
    EXPECT_GE(Duration(killed), 1.5);
    ExpectOrdinaryAndClean(killed);

    EXPECT_NEAR(Duration(path), 3.0, 0.15);
    EXPECT_EQ(TopLevelMovieBoxes(path), c.order);
    ExpectOrdinaryAndClean(path);
  }
  // Nothing is left beside the recordings.
  EXPECT_EQ(CountEntriesStartingWith(m_dir, "."), 2) << ReadCommand("ls -a '" + m_dir + "'");
}

// A disk that fills before the end keeps what was recorded: the end says
// why it failed, the file reads as it was written, and once there is room
// the repair rebuilds it whole.
TEST_F(FragmentedMovieTest, AFullDiskKeepsTheRecordingForTheRepair) {
  const std::string disk = m_dir + "/disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
  int status = -1;
  const std::string said = ReadCommand("mount -t tmpfs -o size=8m tmpfs '" + disk + "' 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "a small file system cannot be mounted here: " << said;
  m_mounted = true;
  struct Room {
    const char* name;
    off_t leftFree;  // bytes left free before the end
  } rooms[] = {{"no-room-at-all", 0}, {"room-for-the-last-fragment-only", 32 * 1024}};
  for (const Room& room : rooms) {
    SCOPED_TRACE(room.name);
    Case c{room.name, kLOutputFormatMP4, Codecs(kLCodecMPEG4, kLCodecAAC), "moov mdat"};
    VideoOutputSettings settings = RealTimeSettings(c.format, c.adjust);
    const std::string path = disk + "/" + room.name + ".mp4";
    const std::string filler = disk + "/filler";
    LVideoSinkPtr video;
    LSoundSink sound;
    ASSERT_TRUE(Open(settings, path, video, sound));
    Feed(video, sound, 0, 90);
    ASSERT_TRUE(WaitUntil(30, [&] { return Duration(path) >= 2.5; })) << "nothing durable";
    struct stat recorded;
    ASSERT_EQ(stat(path.c_str(), &recorded), 0);
    // Another program takes the rest of the disk.
    const int fill = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_NE(fill, -1);
    std::vector<char> block(65536, 'x');
    while (::write(fill, block.data(), block.size()) > 0) {
    }
    struct stat filled;
    ASSERT_EQ(fstat(fill, &filled), 0);
    if (room.leftFree) {
      ASSERT_EQ(ftruncate(fill, std::max<off_t>(0, filled.st_size - room.leftFree)), 0);
    }
    ::close(fill);
    ASSERT_GT(recorded.st_size, room.leftFree) << "the finished copy would fit";

    EXPECT_FALSE(video->Close());
    EXPECT_NE(std::string(video->GetErrorText()).find("No space left on device"), std::string::npos)
        << video->GetErrorText();
    video = LVideoSinkPtr();
    sound.Reset();
    EXPECT_GE(Duration(path), 2.0) << "the recording was lost";

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    const LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
    EXPECT_EQ(r.status, kLRepairRecovered) << r.reason;
    // What was on disk before the fill (2.5 s and more), less what ending
    // the streams together takes: the longer one's last frames.
    EXPECT_GE(Duration(path), 2.4);
    EXPECT_EQ(TopLevelMovieBoxes(path), "moov mdat");
    ExpectOrdinaryAndClean(path);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_EQ(CountEntriesStartingWith(disk, "."), 2) << ReadCommand("ls -a '" + disk + "'");
  }
}

// A movie whose container and pictures disagree on the pixel shape (a
// standard H.263 size says 12:11 in its pictures, the movie square pixels)
// is rewritten, at the end and by the repair, with the container's shape.
TEST_F(FragmentedMovieTest, TheContainersPixelShapeIsKept) {
  const std::string fragmented = m_dir + "/fragmented.3gp";
  ASSERT_EQ(ReadCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=s=176x144:r=10:d=2 -c:v h263 -g 10 "
                        "-movflags frag_keyframe+empty_moov -frag_duration 1000000 '" +
                        fragmented + "' 2>&1"),
            "");
  const std::string shape = "ffprobe -v error -select_streams v -show_entries stream=sample_aspect_ratio -of csv=p=0 '";
  ASSERT_EQ(ReadCommand(shape + fragmented + "'"), "1:1\n");
  const std::string ended = m_dir + "/ended.3gp", repaired = m_dir + "/repaired.3gp";
  CopyAsKilled(fragmented, ended);
  CopyAsKilled(fragmented, repaired);

  const int fd = LOpenOwnFileForReading(ended.c_str());
  ASSERT_NE(fd, -1);
  std::string error;
  EXPECT_TRUE(LFinishFragmentedMovie(ended, fd, LMovieRewrite(), error)) << error;
  ::close(fd);
  const LRecordingRepairResult r = LRepairRecording(repaired.c_str(), nullptr);
  EXPECT_EQ(r.status, kLRepairRecovered) << r.reason;
  for (const std::string& path : {ended, repaired}) {
    SCOPED_TRACE(path);
    EXPECT_NEAR(Duration(path), 2.0, 0.15);
    EXPECT_EQ(ReadCommand(shape + path + "'"), "1:1\n");
    ExpectOrdinaryAndClean(path);
  }
}

// The repair keeps its copy only when the copy reads every stream the
// recording reads, as far: here the pictures end at 1.5 s and the sound
// begins at 2 s and runs to 3.4 s, within the overhang the streams are cut
// to end together at, so the cut would take all of the sound. The
// recording stays as it is (it reads, in fragments), with its sound.
TEST_F(FragmentedMovieTest, TheRepairKeepsTheRecordingWhenItsCopyLosesAStream) {
  const std::string path = m_dir + "/late-sound.mov";
  ASSERT_EQ(ReadCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=s=320x240:r=30:d=1.5 -itsoffset 2 -f lavfi "
                        "-i sine=f=440:d=1.4 -c:v mpeg4 -c:a ac3 -movflags frag_keyframe+empty_moov+delay_moov "
                        "-frag_duration 1000000 '" +
                        path + "' 2>&1"),
            "");
  const std::string sound =
      "ffprobe -v error -select_streams a -show_entries stream=codec_name -of default=nw=1:nk=1 '";
  ASSERT_EQ(ReadCommand(sound + path + "'"), "ac3\n");
  const std::string written = ReadFile(path);

  const LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
  EXPECT_EQ(r.status, kLRepairIntact) << r.reason;
  EXPECT_NEAR(r.durationMs, 3400, 150);
  EXPECT_TRUE(ReadFile(path) == written) << "the recording changed";
  EXPECT_EQ(ReadCommand(sound + path + "'"), "ac3\n");
  EXPECT_EQ(CountEntriesStartingWith(m_dir, "."), 2) << ReadCommand("ls -a '" + m_dir + "'");
}

}  // namespace
