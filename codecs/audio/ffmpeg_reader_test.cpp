// The media file reader against FFmpeg's own tools: files made with
// "ffmpeg -f lavfi", frame times compared with ffprobe's, pictures after a
// seek with ffmpeg's decoding from the same point, sound with ffmpeg's
// float output.
// test-labels: ffmpeg
#include "codecs/audio/ffmpeg_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "core/testing/test_support.h"
#include "media/video/deinterlace.h"

using namespace movra_testing;

namespace {

std::string* g_folder = nullptr;

std::string Path(const std::string& name) { return *g_folder + "/" + name; }

// Runs an ffmpeg command line (arguments after "ffmpeg -v error -y").
void Make(const std::string& arguments) {
  int status = 0;
  const std::string out = ReadCommand("ffmpeg -nostdin -v error -y " + arguments + " 2>&1", &status);
  ASSERT_EQ(status, 0) << arguments << "\n" << out;
}

std::vector<float> Floats(const std::string& bytes) {
  std::vector<float> v(bytes.size() / 4);
  memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

// A reader opened the way the conversion opens one: video, best sound,
// the decoder delay, the output format.
struct Opened {
  LCountedPtr<LFFMPEGReader> reader;
  LVideoSourcePtr video;
  LSoundSource sound;
};

Opened Open(const std::string& path) {
  Opened o;
  o.reader = LCountedPtr<LFFMPEGReader>(new LFFMPEGReader);
  EXPECT_TRUE(o.reader->Open(path.c_str())) << path;
  o.video = LFFMPEGInput::OpenVideoStream(LFFMPEGInputHandle(o.reader.Get()));
  o.sound = LFFMPEGReader::OpenAudioDecoder(o.reader, -1, true);
  o.reader->SetAudioDrop(o.reader->GetAudioDecoderDelay());
  EXPECT_TRUE(o.reader->InitVideoOutputFormat());
  return o;
}

// The planes of a 4:2:0 frame without their row padding.
std::string Planes(const LVideoFrame& frame) {
  const LImageBuffer& image = frame.GetImage();
  std::string out;
  const int w = image.GetWidth(), h = image.GetHeight();
  const uint8_t* planes[3] = {image.GetData(), image.GetPlaneUData(), image.GetPlaneVData()};
  for (int p = 0; p < 3; p++) {
    const int pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h;
    for (int y = 0; y < ph; y++)
      out.append(reinterpret_cast<const char*>(planes[p]) + size_t(y) * image.GetPlaneStride(p), size_t(pw));
  }
  return out;
}

double Rms(const std::vector<float>& a, const std::vector<float>& b, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; i++) sum += double(a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum / double(count));
}

class FFmpegReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_folder = new std::string(MakeTempFolder("movra-ffmpeg-reader"));
    Make("-f lavfi -i testsrc=s=160x120:r=30:d=12 -c:v libx264 -g 90 -bf 2 -pix_fmt yuv420p '" + Path("v.mp4") + "'");
  }
  static void TearDownTestSuite() {
    RemoveTree(*g_folder);
    delete g_folder;
  }
};

TEST_F(FFmpegReaderTest, FrameTimesAreThoseOfTheFile) {
  Opened o = Open(Path("v.mp4"));
  ASSERT_TRUE(o.video.IsOK());
  EXPECT_EQ(o.video.GetFormat().GetPixelFormat(), kLPixelFormatI420);
  EXPECT_EQ(o.video.GetFormat().GetWidth(), 160);
  EXPECT_NEAR(o.video.GetFormat().GetFrameRate(), 30.0, 0.01);
  EXPECT_NEAR(double(o.video.GetDuration()), 12000.0, 40.0);
  EXPECT_TRUE(o.sound.IsNull() || o.sound->GetError() != 0);
  std::istringstream probe(ReadCommand("ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 '" +
                                       Path("v.mp4") + "'"));
  std::vector<double> expected;
  for (std::string line; std::getline(probe, line);)
    if (!line.empty()) expected.push_back(std::stod(line) * 1000.0);
  ASSERT_EQ(expected.size(), 360u);
  LVideoFrame frame;
  size_t n = 0;
  while (o.video.ReadFrame(nullptr, frame, kVideoWaitForever)) {
    ASSERT_LT(n, expected.size());
    EXPECT_NEAR(double(frame.GetTime()), expected[n], 1.0) << n;
    EXPECT_EQ(frame.GetImage().GetWidth(), 160);
    n++;
  }
  EXPECT_EQ(n, expected.size());
  EXPECT_TRUE(o.reader->IsVideoEnded());
}

TEST_F(FFmpegReaderTest, SeekGivesThePictureFFmpegDecodesThere) {
  Opened o = Open(Path("v.mp4"));
  const std::string reference = ReadCommand("ffmpeg -nostdin -v error -ss 10 -i '" + Path("v.mp4") +
                                            "' -frames:v 1 -f rawvideo -pix_fmt yuv420p -");
  ASSERT_EQ(reference.size(), 160u * 120u * 3u / 2u);
  // Forward, backward, and again after reading on.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(o.video.Seek(10000));
    LVideoFrame frame;
    ASSERT_TRUE(o.video.ReadFrame(nullptr, frame, kVideoWaitForever));
    EXPECT_EQ(frame.GetTime(), 10000);
    EXPECT_TRUE(Planes(frame) == reference);
    ASSERT_TRUE(o.video.ReadFrame(nullptr, frame, kVideoWaitForever));
    EXPECT_EQ(frame.GetTime(), 10034);
    ASSERT_TRUE(o.video.Seek(2000));
    ASSERT_TRUE(o.video.ReadFrame(nullptr, frame, kVideoWaitForever));
    EXPECT_EQ(frame.GetTime(), 2000);
  }
  // Past the end: the last picture.
  ASSERT_TRUE(o.video.Seek(60000));
  LVideoFrame last;
  EXPECT_TRUE(o.video.ReadFrame(nullptr, last, kVideoWaitForever));
  EXPECT_NEAR(double(last.GetTime()), 11967.0, 1.0);
}

// A seek whose target lies far after its key frame, read with a time limit
// far shorter than the decoding to the target: the reader answers no frame
// until it has decoded its way there, and then the picture at the target;
// never a picture from before it stamped with the target's time.
TEST_F(FFmpegReaderTest, ShortWaitsAfterASeekGiveThePictureAtTheTarget) {
  Make("-f lavfi -i testsrc2=s=1280x720:r=30:d=10 -c:v libx264 -preset ultrafast -g 600 -bf 0 -pix_fmt yuv420p '" +
       Path("long.mp4") + "'");
  const std::string reference = ReadCommand("ffmpeg -nostdin -v error -ss 9 -i '" + Path("long.mp4") +
                                            "' -frames:v 1 -f rawvideo -pix_fmt yuv420p -");
  ASSERT_EQ(reference.size(), 1280u * 720u * 3u / 2u);
  Opened o = Open(Path("long.mp4"));
  ASSERT_TRUE(o.video.Seek(9000));
  LVideoFrame frame;
  // Each read decodes at least one packet: 270 pictures to the target.
  int reads = 1;
  while (!o.video.ReadFrame(nullptr, frame, 1)) ASSERT_LT(++reads, 5000);
  EXPECT_EQ(frame.GetTime(), 9000);
  EXPECT_TRUE(Planes(frame) == reference) << "after " << reads << " reads";
  ASSERT_TRUE(o.video.ReadFrame(nullptr, frame, kVideoWaitForever));
  EXPECT_EQ(frame.GetTime(), 9034);
}

TEST_F(FFmpegReaderTest, SeekBeforeTheFirstKeyFrameReportsIt) {
  // The video (without B-pictures: its key frame is decoded and presented
  // at 40 ms) starts 40 ms after the sound.
  Make(
      "-f lavfi -i sine=d=2 -f lavfi -i testsrc=s=64x48:r=25:d=2 -map 1:v -map 0:a -vf setpts=PTS+0.04/TB -c:v "
      "libx264 -bf 0 -pix_fmt yuv420p -c:a aac '" +
      Path("late.mp4") + "'");
  ASSERT_EQ(ReadCommand("ffprobe -v error -select_streams v -show_entries stream=start_time -of csv=p=0 '" +
                        Path("late.mp4") + "'"),
            "0.040000\n");
  Opened o = Open(Path("late.mp4"));
  ASSERT_TRUE(o.video.IsOK());
  ASSERT_TRUE(o.video.Seek(0));
  LVideoFrame frame;
  ASSERT_TRUE(o.video.ReadFrame(nullptr, frame, kVideoWaitForever));
  EXPECT_EQ(frame.GetTime(), 40);
}

TEST_F(FFmpegReaderTest, RotationFromTheDisplayMatrix) {
  // A matrix that turns the picture 90 degrees clockwise (FFmpeg's muxer
  // reads its "rotate" option counter-clockwise; ffprobe shows -90).
  Make("-i '" + Path("v.mp4") + "' -c copy -metadata:s:v rotate=270 '" + Path("r.mp4") + "'");
  ASSERT_NE(ReadCommand("ffprobe -v error -show_entries stream_side_data=rotation -of csv=p=0 '" + Path("r.mp4") + "'")
                .find("-90"),
            std::string::npos);
  Opened plain = Open(Path("v.mp4"));
  EXPECT_EQ(plain.reader->GetRotation(), 0);
  Opened rotated = Open(Path("r.mp4"));
  EXPECT_EQ(rotated.reader->GetRotation(), 90);
}

// Interlaced pictures go out with their odd lines filtered from their
// neighbours (the deinterlacing filter over ffmpeg's own decoding);
// progressive ones as decoded (the seek test above compares them exactly).
TEST_F(FFmpegReaderTest, InterlacedPicturesAreDeinterlaced) {
  Make("-f lavfi -i testsrc=s=64x48:r=25:d=1 -c:v mpeg2video -flags +ildct+ilme -top 1 -pix_fmt yuv420p '" +
       Path("i.mpg") + "'");
  ASSERT_EQ(ReadCommand("ffprobe -v error -select_streams v -read_intervals %+#1 -show_entries frame=interlaced_frame "
                        "-of csv=p=0 '" +
                        Path("i.mpg") + "'")
                .substr(0, 1),
            "1");
  std::string reference =
      ReadCommand("ffmpeg -nostdin -v error -i '" + Path("i.mpg") + "' -frames:v 1 -f rawvideo -pix_fmt yuv420p -");
  ASSERT_EQ(reference.size(), 64u * 48u * 3u / 2u);
  const std::string decoded = reference;
  uint8_t* planes = reinterpret_cast<uint8_t*>(reference.data());
  ASSERT_TRUE(LDeinterlacePlane(planes, 64, 64, 48));
  ASSERT_TRUE(LDeinterlacePlane(planes + 64 * 48, 32, 32, 24));
  ASSERT_TRUE(LDeinterlacePlane(planes + 64 * 48 + 32 * 24, 32, 32, 24));
  ASSERT_NE(reference, decoded);
  Opened o = Open(Path("i.mpg"));
  LVideoFrame frame;
  ASSERT_TRUE(o.video.ReadFrame(nullptr, frame, kVideoWaitForever));
  EXPECT_TRUE(Planes(frame) == reference);
  // Every picture of the file comes out.
  int n = 1;
  while (o.video.ReadFrame(nullptr, frame, kVideoWaitForever)) n++;
  EXPECT_EQ(n, 25);
}

// The sound of a file as the reader hands it out.
std::vector<float> ReadSound(LSoundSource& sound, int64_t frames) {
  std::vector<float> out(size_t(frames) * sound->GetChannels());
  // In uneven blocks, as a sound engine pulls.
  for (int64_t done = 0; done < frames;) {
    const int64_t n = std::min<int64_t>(frames - done, 1000 + done % 777);
    sound->Read(out.data() + done * sound->GetChannels(), n);
    done += n;
  }
  return out;
}

TEST_F(FFmpegReaderTest, MP3PrimingIsRemovedOnce) {
  Make("-f lavfi -i sine=f=440:sample_rate=44100:d=3 -ac 2 -c:a libmp3lame -b:a 128k '" + Path("s.mp3") + "'");
  Make("-f lavfi -i sine=f=440:sample_rate=44100:d=3 -ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 '" +
       Path("raw.mp3") + "'");
  // With its encoder header: FFmpeg removes the priming itself.
  {
    Opened o = Open(Path("s.mp3"));
    ASSERT_EQ(o.sound->GetChannels(), 2);
    const std::vector<float> reference =
        Floats(ReadCommand("ffmpeg -nostdin -v error -i '" + Path("s.mp3") + "' -f f32le -"));
    const std::vector<float> ours = ReadSound(o.sound, 44100 * 2);
    ASSERT_GE(reference.size(), ours.size());
    EXPECT_LT(Rms(ours, reference, ours.size()), 1e-4);
  }
  // Without: the decoder delay of 1105 frames goes.
  {
    Opened o = Open(Path("raw.mp3"));
    const std::vector<float> reference =
        Floats(ReadCommand("ffmpeg -nostdin -v error -i '" + Path("raw.mp3") + "' -f f32le -"));
    const std::vector<float> ours = ReadSound(o.sound, 44100 * 2);
    ASSERT_GE(reference.size(), ours.size() + 2210);
    const std::vector<float> shifted(reference.begin() + 2210, reference.end());
    EXPECT_LT(Rms(ours, shifted, ours.size()), 1e-4);
  }
}

TEST_F(FFmpegReaderTest, LateSoundStartsWithSilence) {
  Make(
      "-f lavfi -i testsrc=s=64x48:r=25:d=3 -itsoffset 0.5 -f lavfi -i sine=f=440:sample_rate=44100:d=2 -c:v "
      "libx264 -pix_fmt yuv420p -c:a pcm_s16le '" +
      Path("gap.mkv") + "'");
  Opened o = Open(Path("gap.mkv"));
  ASSERT_EQ(o.sound->GetSampleRate(), 44100);
  const std::vector<float> ours = ReadSound(o.sound, 44100);
  double before = 0, after = 0;
  for (size_t i = 0; i < 22000; i++) before = std::max(before, double(std::fabs(ours[i])));
  for (size_t i = 22100; i < 44100; i++) after = std::max(after, double(std::fabs(ours[i])));
  EXPECT_EQ(before, 0.0);
  EXPECT_GT(after, 0.1);
  // The first sound sample lands at 0.5 s.
  size_t first = 0;
  while (first < ours.size() && ours[first] == 0.0f) first++;
  EXPECT_NEAR(double(first), 22050.0, 2.0);
}

TEST_F(FFmpegReaderTest, SoundOnlySeekAndEnd) {
  Make("-f lavfi -i sine=f=330:sample_rate=48000:d=40 -c:a aac -b:a 160k '" + Path("a.m4a") + "'");
  Opened o = Open(Path("a.m4a"));
  ASSERT_TRUE(o.video.IsNull() || o.video.HasError());
  ASSERT_EQ(o.sound->GetSampleRate(), 48000);
  o.sound->SetPosition(48000 * 30);
  EXPECT_EQ(o.sound->GetPosition(), 48000 * 30);
  const std::vector<float> ours = ReadSound(o.sound, 24000);
  const std::vector<float> reference =
      Floats(ReadCommand("ffmpeg -nostdin -v error -ss 30 -i '" + Path("a.m4a") + "' -t 0.5 -f f32le -"));
  ASSERT_GE(reference.size(), 24000u);
  // Not 30 s of silence first: the samples at 30 s (after the first 2048,
  // which ffmpeg decodes without the packet before them).
  const std::vector<float> a(ours.begin() + 2048, ours.end()), b(reference.begin() + 2048, reference.end());
  EXPECT_LT(Rms(a, b, 24000 - 2048), 1e-4);
  // Past the end: zeros for every frame asked.
  o.sound->SetPosition(48000 * 45);
  const std::vector<float> end = ReadSound(o.sound, 4800);
  for (float v : end) ASSERT_EQ(v, 0.0f);
  EXPECT_FALSE(o.sound->IsLive());
}

// A packet of 12.5 s of stereo sound decodes to more samples than the ring
// holds: the rest waits for room and every sample comes out.
TEST_F(FFmpegReaderTest, PacketsLargerThanTheRingLoseNothing) {
  Make("-f lavfi -i sine=f=440:sample_rate=48000:samples_per_frame=600000:d=25 -ac 2 -c:a pcm_s16le '" +
       Path("big.mkv") + "'");
  const std::string sizes =
      ReadCommand("ffprobe -v error -show_entries packet=size -of csv=p=0 '" + Path("big.mkv") + "'");
  ASSERT_EQ(std::stoll(sizes), 600000 * 4) << "one packet of 600,000 stereo frames";
  ASSERT_GT(600000 * 2, LFFMPEGReader::kRingSamples);
  const std::vector<float> reference =
      Floats(ReadCommand("ffmpeg -nostdin -v error -i '" + Path("big.mkv") + "' -f f32le -"));
  ASSERT_EQ(reference.size(), 48000u * 25 * 2);
  Opened o = Open(Path("big.mkv"));
  ASSERT_EQ(o.sound->GetError(), 0);
  ASSERT_EQ(o.sound->GetChannels(), 2);
  const std::vector<float> ours = ReadSound(o.sound, 48000 * 25);
  // 16-bit samples: ffmpeg divides by 32768, the reader by 32767.
  double worst = 0;
  for (size_t i = 0; i < reference.size(); i++) worst = std::max(worst, double(std::fabs(ours[i] - reference[i])));
  EXPECT_LT(worst, 1e-4);
}

TEST_F(FFmpegReaderTest, VideoAndSoundFromTwoThreads) {
  Make(
      "-f lavfi -i testsrc=s=96x64:r=30:d=4 -f lavfi -i sine=f=440:sample_rate=44100:d=4 -c:v libx264 -pix_fmt "
      "yuv420p -c:a aac '" +
      Path("both.mp4") + "'");
  Opened o = Open(Path("both.mp4"));
  ASSERT_TRUE(o.video.IsOK());
  ASSERT_EQ(o.sound->GetError(), 0);
  int frames = 0;
  int64_t lastTime = -1;
  bool ordered = true;
  std::thread video([&] {
    LVideoFrame frame;
    // A false read before the end waits for the sound side to take its
    // samples.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!o.reader->IsVideoEnded() && std::chrono::steady_clock::now() < deadline) {
      if (!o.video.ReadFrame(nullptr, frame, kVideoWaitForever)) {
        std::this_thread::yield();
        continue;
      }
      if (frame.GetTime() <= lastTime) ordered = false;
      lastTime = frame.GetTime();
      frames++;
    }
  });
  std::vector<float> sound(size_t(44100) * 4);
  for (int64_t done = 0; done < 44100 * 4; done += 1024)
    o.sound->Read(sound.data() + done, std::min<int64_t>(1024, 44100 * 4 - done));
  video.join();
  EXPECT_EQ(frames, 120);
  EXPECT_TRUE(ordered);
  double peak = 0;
  for (size_t i = 44100; i < sound.size() - 4410; i++) peak = std::max(peak, double(std::fabs(sound[i])));
  EXPECT_GT(peak, 0.1);
}

TEST_F(FFmpegReaderTest, KnownLengthStreamsOfTheSoundTools) {
  LSoundSource source;
  LOpenFFmpegSoundStream(source, Path("missing.wav").c_str(), -1, true);
  EXPECT_EQ(source->GetError(), 1);
  LOpenFFmpegSoundStream(source, Path("v.mp4").c_str(), -1, true);
  EXPECT_EQ(source->GetError(), 18);
}

}  // namespace
