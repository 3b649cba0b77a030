// The conversion loop from files made by FFmpeg's command-line tool into
// the program's Matroska output, checked with ffprobe: a cut range starts
// at 0 and lasts its length, an output limit stops the conversion, refused
// inputs never reach a reader, a lossless copy keeps every packet, a trim
// starts with the source's picture at its start on a busy machine too.
// test-labels: ffmpeg
#include "codecs/convert/video_conversion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codecs/audio/audio_test_support.h"
#include "codecs/audio/ffmpeg_reader.h"
#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"
#include "media/encode/encoding_chain.h"
#include "media/encode/ffmpeg_encoder.h"
#include "media/encode/output_format.h"
#include "media/encode/output_settings.h"

using namespace movra_testing;

namespace {

class ConversionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new std::string(MakeTempFolder("movra-conversion"));
    Make(
        "-f lavfi -i testsrc=s=96x64:r=25:d=24 -f lavfi -i sine=f=440:d=24 -c:v libx264 -g 50 -pix_fmt yuv420p -c:a "
        "aac",
        "in.mp4");
  }
  // Makes a file in the folder with ffmpeg (its arguments before the output).
  static void Make(const std::string& arguments, const std::string& name) {
    int status = 0;
    const std::string out =
        ReadCommand("ffmpeg -nostdin -v error -y " + arguments + " '" + *folder + "/" + name + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
  }
  static void TearDownTestSuite() {
    RemoveTree(*folder);
    delete folder;
  }
  // Opens the input and builds the Matroska chain into job.
  bool Prepare(ConversionJob& job, const std::string& out, const std::string& in = "in.mp4") {
    OpenVideoFileSources(&process, (*folder + "/" + in).c_str(), job.videoSource, job.soundSource, true);
    if (!job.videoSource.IsOK() || job.videoSource.IsNull()) return false;
    VideoOutputSettings settings;
    settings.formatId = kLOutputFormatMKV;
    return BuildEncoderChain(&process, job.videoSource, job.soundSource, out.c_str(), job.videoSink, job.soundSink,
                             settings, nullptr, true, -1);
  }
  // The first and the last picture time of the file's video, in seconds.
  static std::pair<double, double> Span(const std::string& path) {
    const std::string times = ReadCommand(
        "ffprobe -v error -select_streams v -show_entries frame=pts_time -of "
        "csv=p=0 '" +
        path + "'");
    const size_t last = times.rfind('\n', times.size() - 2);
    return {std::stod(times), std::stod(times.substr(last == std::string::npos ? 0 : last + 1))};
  }
  static std::string* folder;
  LProcessInterfaceVoid process;
};

std::string* ConversionTest::folder = nullptr;

class ErrorText : public LProcessInterfaceVoid {
 public:
  void SetError(const char* message) override { text = message ? message : ""; }
  std::string text;
};

TEST_F(ConversionTest, RangeStartsAtZeroAndLastsItsLength) {
  ConversionJob job;
  const std::string out = *folder + "/range.mkv";
  ASSERT_TRUE(Prepare(job, out));
  job.start = 10000;
  job.end = 20000;
  EXPECT_EQ(GetConversionLength(job), 10000);
  ASSERT_EQ(ConvertVideoFile(&process, job, nullptr, false), 0);
  EXPECT_FALSE(job.hadBackwardFrame);
  EXPECT_FALSE(job.videoWriteFailed);
  EXPECT_TRUE(job.videoSource.IsNull());
  // The muxer may start the file a little after 0 (its sound priming);
  // the pictures span the range: 10 s less one frame at 25 per second.
  const auto span = Span(out);
  EXPECT_LT(span.first, 0.05);
  EXPECT_NEAR(span.second - span.first + 0.04, 10.0, 0.041);
}

// Every processor kept busy while it lives.
class BusyMachine {
 public:
  BusyMachine() {
    const unsigned n = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; i++)
      m_threads.emplace_back([this] {
        volatile uint64_t x = 0;
        while (!m_stop.load(std::memory_order_relaxed)) x = x + 1;
      });
  }
  ~BusyMachine() {
    m_stop = true;
    for (std::thread& t : m_threads) t.join();
  }
  BusyMachine(const BusyMachine&) = delete;
  BusyMachine& operator=(const BusyMachine&) = delete;

 private:
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

// The grey planes of a file's pictures ("-ss" before the input: from that
// time on, FFmpeg decoding its way from the key frame before).
std::string GreyPictures(const std::string& path, const char* from, const char* length) {
  return ReadCommand("ffmpeg -nostdin -v error -ss " + std::string(from) + " -i '" + path + "' -t " + length +
                     " -f rawvideo -pix_fmt gray -");
}

// A trim whose start lies far after the key frame before it (one key frame
// in 20 s, the start at 19 s: the reader decodes 570 pictures to reach it,
// longer than the conversion waits for a frame), on a machine kept busy:
// the trimmed file's first picture is the source's at the start, as FFmpeg
// decodes it, not the key frame's nor any other before it.
TEST_F(ConversionTest, TrimStartsWithThePictureAtItsStart) {
  const std::string in = *folder + "/long.mp4";
  ASSERT_NO_FATAL_FAILURE(
      Make("-f lavfi -i testsrc2=s=1280x720:r=30:d=20 -c:v libx264 -preset ultrafast -g 1000 -bf 0 -pix_fmt yuv420p",
           "long.mp4"));
  const std::string out = *folder + "/trimmed.mkv";
  ConversionJob job;
  ASSERT_TRUE(Prepare(job, out, "long.mp4"));
  job.start = 19000;
  job.end = 19500;
  {
    BusyMachine busy;
    ASSERT_EQ(ConvertVideoFile(&process, job, nullptr, false), 0);
  }
  EXPECT_FALSE(job.videoWriteFailed);
  // No picture from before the start came after the first.
  EXPECT_FALSE(job.hadBackwardFrame);
  constexpr size_t kPicture = 1280 * 720;
  // The source's pictures from 18 s to 19.2 s; the trimmed file's first.
  const std::string source = GreyPictures(in, "18", "1.2");
  ASSERT_EQ(source.size(), 36 * kPicture);
  const std::string first = ReadCommand("ffmpeg -nostdin -v error -i '" + out + "' -frames:v 1 -f rawvideo -pix_fmt gray -");
  ASSERT_EQ(first.size(), kPicture);
  // The nearest source picture (mean absolute difference); re-encoding
  // moves each a little, the pictures of testsrc2 differ from one another.
  size_t best = 0;
  double bestDistance = std::numeric_limits<double>::max();
  for (size_t i = 0; i < 36; i++) {
    double sum = 0;
    for (size_t p = 0; p < kPicture; p++)
      sum += std::abs(int(uint8_t(first[p])) - int(uint8_t(source[i * kPicture + p])));
    if (sum / kPicture < bestDistance) {
      bestDistance = sum / kPicture;
      best = i;
    }
  }
  EXPECT_EQ(best, 30u) << "the first picture is the source's at " << 18.0 + double(best) / 30.0 << " s";
  // And the trimmed file's first picture is at 0.
  EXPECT_LT(Span(out).first, 0.05);
}

TEST_F(ConversionTest, OutputLimitStopsTheConversion) {
  ConversionJob job;
  const std::string out = *folder + "/limit.mkv";
  ASSERT_TRUE(Prepare(job, out));
  job.outputLimit = 5000;
  job.stopSoundAtVideoEnd = true;
  EXPECT_EQ(GetConversionLength(job), 5000);
  ASSERT_EQ(ConvertVideoFile(&process, job, "Converting", true), 0);
  // The last picture is the one that reached 5 s.
  const auto span = Span(out);
  EXPECT_NEAR(span.second - span.first, 5.0, 0.001);
}

TEST_F(ConversionTest, RefusedInputsNeverReachAReader) {
  for (const char* name : {"a.PDF", "b.txt", "c.Exe", "d.zad", "e.voz"}) {
    const std::string path = *folder + "/" + name;
    // A real movie under a refused name.
    ReadCommand("cp '" + *folder + "/in.mp4' '" + path + "'");
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsConvertibleInputPath(path.c_str()));
    LVideoSourcePtr video;
    LSoundSource sound;
    OpenVideoFileSources(&process, path.c_str(), video, sound, true);
    EXPECT_TRUE(video.IsNull());
    EXPECT_TRUE(sound.IsNull());
    InputFileJob input(path.c_str(), true, true);
    EXPECT_EQ(input.Run(&process), 2);
  }
  WriteFile(*folder + "/empty.mp4", "");
  EXPECT_FALSE(IsConvertibleInputPath((*folder + "/empty.mp4").c_str()));
  InputFileJob good((*folder + "/in.mp4").c_str(), true, true);
  EXPECT_EQ(good.Run(&process), 0);
  EXPECT_EQ(good.sound->GetSampleRate(), 44100);
  InputFileJob soundOnly((*folder + "/in.mp4").c_str(), false, true);
  EXPECT_EQ(soundOnly.Run(&process), 0);
}

// A lossless stream whose sample rate changes midway (two encodes joined,
// as in the uncommon set of the public test files) is refused by our reader
// at the open, whatever length its stream information states and whatever
// the file is called (the format is known by its first bytes, also after
// an ID3v2 tag). The conversions and the player do not take FFmpeg's
// decoding instead, which plays all of it at one rate, and with a cover
// picture the file opens as no video either. A plain stream under such
// names opens at its own rate and length.
TEST_F(ConversionTest, AStreamWhoseRateChangesIsRefused) {
  const std::string joined = LFlacMakeJoinedRates(*folder);
  const std::string plain = ReadFile(*folder + "/a.flac"), covered = *folder + "/covered.flac";
  Make("-f lavfi -i color=c=red:s=32x32 -frames:v 1", "cover.png");
  ReadCommand("cp '" + *folder + "/a.flac' '" + covered + "' && metaflac --import-picture-from='" + *folder +
              "/cover.png' '" + covered + "'");
  std::string coveredJoined;
  LFlacJoinFrames(coveredJoined, ReadFile(covered));
  LFlacJoinFrames(coveredJoined, ReadFile(*folder + "/b.flac"));
  struct Case {
    std::string name, bytes;
    bool refused, cover;
  };
  std::vector<Case> cases;
  for (const uint64_t length : {uint64_t(0), uint64_t(kLFlacJoinedFirst), uint64_t(kLFlacJoinedTotal)})
    for (const char* name : {"rates.flac", "rates.wav", "rates.bin", "rates"})
      cases.push_back({name, LFlacWithLength(joined, length), true, false});
  cases.push_back({"tagged.mp3", LWithId3Tag(LFlacWithLength(joined, kLFlacJoinedTotal)), true, false});
  cases.push_back({"covered.mp4", LFlacWithLength(coveredJoined, kLFlacJoinedTotal), true, true});
  cases.push_back({"plain.wav", plain, false, false});
  cases.push_back({"plain", LWithId3Tag(plain), false, false});
  cases.push_back({"covered.bin", ReadFile(covered), false, true});
  for (const Case& c : cases) {
    const std::string path = *folder + "/" + c.name;
    SCOPED_TRACE(c.name + ", case " + std::to_string(&c - cases.data()));
    WriteFile(path, c.bytes);
    const std::string refusal = "The sound of \"" + path +
                                "\" changes its sample rate within the stream; Movra cannot play it at one rate.";
    ErrorText errors;
    LSoundSource sound = OpenSoundOnly(&errors, path.c_str(), -1);
    ASSERT_FALSE(sound.IsNull());
    EXPECT_EQ(sound->GetSampleRate(), 44100);
    EXPECT_EQ(sound->GetError(), c.refused ? LSoundErrorRateChanges : LSoundErrorNone);
    EXPECT_EQ(errors.text, c.refused ? refusal : "");
    // The conversions' and the player's opening: the sound alone, and the
    // video with its sound.
    for (const bool video : {false, true}) {
      SCOPED_TRACE(video ? "video and sound" : "sound");
      ErrorText jobErrors;
      InputFileJob input(path.c_str(), video, true);
      const bool opens = !c.refused && (!video || c.cover);
      EXPECT_EQ(input.Run(&jobErrors), opens ? 0 : 2);
      EXPECT_EQ(jobErrors.text, c.refused ? refusal : "");
      if (opens) {
        ASSERT_FALSE(input.sound.IsNull());
        EXPECT_EQ(input.sound->GetSampleRate(), 44100);
        if (!video) {
          EXPECT_NEAR(double(input.sound->GetLength()), double(kLFlacJoinedFirst), 200.0);
        }
      }
    }
    unlink(path.c_str());
  }
}

// The video packets go from an MP4 file into Matroska unchanged: ffprobe
// lists the same sizes, key flags and presentation times in both.
TEST_F(ConversionTest, LosslessCopyKeepsEveryPacket) {
  LCountedPtr<LFFMPEGReader> reader(new LFFMPEGReader);
  ASSERT_TRUE(reader->Open((*folder + "/in.mp4").c_str()));
  ConversionJob job;
  job.videoSource = LFFMPEGInput::OpenVideoStream(LFFMPEGInputHandle(reader.Get()));
  ASSERT_FALSE(job.videoSource.HasError());
  VideoOutputSettings settings;
  settings.formatId = kLOutputFormatMKV;
  LFFMPEGEncoderPtr writer(new LFFMPEGEncoder(settings));
  const std::string out = *folder + "/copy.mkv";
  ASSERT_TRUE(writer->CreateOutput(out.c_str()));
  const AVStream* stream = reader->GetVideoStream();
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(writer->AddCopiedVideoStream(stream->codecpar, stream->time_base.num, stream->time_base.den));
  // One video stream only.
  EXPECT_FALSE(writer->AddCopiedVideoStream(stream->codecpar, stream->time_base.num, stream->time_base.den));
  ASSERT_TRUE(writer->WriteHeader());
  job.losslessReader = reader.Get();
  job.losslessWriter = writer.Get();
  ASSERT_EQ(ConvertVideoFile(&process, job, nullptr, false), 0);
  EXPECT_FALSE(job.videoWriteFailed);
  ASSERT_TRUE(writer->Close()) << writer->GetErrorText();
  const auto packets = [](const std::string& path) {
    return ReadCommand("ffprobe -v error -select_streams v -show_entries packet=size,flags,pts_time -of csv=p=0 '" +
                       path + "'");
  };
  const std::string before = packets(*folder + "/in.mp4");
  ASSERT_EQ(std::count(before.begin(), before.end(), '\n'), 600);
  EXPECT_EQ(packets(out), before);
  // And it decodes: every picture is there.
  EXPECT_EQ(ReadCommand("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of "
                        "csv=p=0 '" +
                        out + "'"),
            "600\n");
}

}  // namespace
