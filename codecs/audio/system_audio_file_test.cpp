// Files written through the FFmpeg libraries, checked with ffprobe and
// decoded back with ffmpeg: AAC in ADTS and MPEG-4, Apple Lossless in MPEG-4
// and Core Audio files, IMA ADPCM in AIFC and the sound of QuickTime movies.
// test-labels: ffmpeg
#include "codecs/audio/system_audio_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/audio/audio_test_support.h"

using movra_testing::ReadCommand;

namespace {

using SystemAudioFileTest = AudioFileTest;

// Writes in blocks of 1000 frames, as the sound engine does in its own sizes.
void WriteAll(LSoundSink& sink, const std::vector<float>& frames, int channels) {
  const int64_t total = int64_t(frames.size()) / channels;
  // 44100 frames go out as 44 blocks of 1000 and one of 100. These do not line up with encoder
  // blocks of 1024, so the sink has to carry samples over between writes.
  for (int64_t at = 0; at < total; at += 1000)
    sink->Write(frames.data() + at * channels, std::min<int64_t>(1000, total - at));
}

std::string Probe(const std::string& path) {
  // nw=1 leaves out the section wrappers, so the output is plain key=value lines that the test
  // compares as a whole.
  return ReadCommand(
      "ffprobe -v error -show_entries stream=codec_name,profile,sample_rate,channels "
      "-show_entries format=format_name -of default=nw=1 " +
      path);
}

std::vector<float> Decode(const std::string& path) {
  // No rate or channel option is given, so the samples come back interleaved as the file has them,
  // and a lost or added frame shows in the size.
  const std::string raw = ReadCommand("ffmpeg -nostdin -v error -i " + path + " -f f32le -");
  std::vector<float> out(raw.size() / 4);
  memcpy(out.data(), raw.data(), out.size() * 4);
  return out;
}

struct Case {
  const char* file;
  // True sends the case through CreateAssetWriterSoundSink, which does not look at the file type;
  // hence the 0 in those rows.
  bool movie;
  uint32_t fileType, dataFormat;
  int bits;
  const char* probe;  // what ffprobe tells
  bool lossless;
};

TEST_F(SystemAudioFileTest, FilesHoldWhatWasWritten) {
  const Case cases[] = {
      {"a.aac", false, kLAudioFileADTS, kLAudioFormatAAC, 16,
       "codec_name=aac\nprofile=LC\nsample_rate=44100\nchannels=2\nformat_name=aac\n", false},
      {"a.m4a", false, kLAudioFileM4A, kLAudioFormatAAC, 16,
       "codec_name=aac\nprofile=LC\nsample_rate=44100\nchannels=2\nformat_name=mov,mp4,m4a,3gp,3g2,mj2\n", false},
      {"l.m4a", false, kLAudioFileM4A, kLAudioFormatALAC, 16,
       "codec_name=alac\nprofile=unknown\nsample_rate=44100\nchannels=2\nformat_name=mov,mp4,m4a,3gp,3g2,mj2\n", true},
      {"l.caf", false, kLAudioFileCAF, kLAudioFormatALAC, 24,
       "codec_name=alac\nprofile=unknown\nsample_rate=44100\nchannels=2\nformat_name=caf\n", true},
      {"i.aifc", false, kLAudioFileAIFC, kLAudioFormatIMA4, 16,
       "codec_name=adpcm_ima_qt\nprofile=unknown\nsample_rate=44100\nchannels=2\nformat_name=aiff\n", false},
      {"p.mov", true, 0, kLAudioFormatLinearPCM, 16,
       "codec_name=pcm_s16le\nprofile=unknown\nsample_rate=44100\nchannels=2\nformat_name=mov,mp4,m4a,3gp,3g2,mj2\n",
       true},
      {"c.mov", true, 0, kLAudioFormatAAC, 16,
       "codec_name=aac\nprofile=LC\nsample_rate=44100\nchannels=2\nformat_name=mov,mp4,m4a,3gp,3g2,mj2\n", false},
      {"l.mov", true, 0, kLAudioFormatALAC, 16,
       "codec_name=alac\nprofile=unknown\nsample_rate=44100\nchannels=2\nformat_name=mov,mp4,m4a,3gp,3g2,mj2\n", true},
  };
  // One second is not a whole number of AAC blocks: 43 of 1024 frames make 44032, and the last 68
  // frames reach the file when the sink closes.
  const int frames = 44100;
  const std::vector<float> input = MakeTones(frames, 2, 44100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Path(c.file);
    SystemAudioFileFormat format;
    format.fileType = c.fileType;
    format.dataFormat = c.dataFormat;
    format.bitsPerSample = uint8_t(c.bits);
    {
      // The inner scope ends the sink before ffprobe runs, because its destructor writes the last
      // block and the trailer.
      LSoundSink sink;
      if (c.movie)
        CreateAssetWriterSoundSink(sink, path.c_str(), format);
      else
        CreateSystemAudioFileSink(sink, path.c_str(), format);
      ASSERT_FALSE(sink->IsRefusing());
      WriteAll(sink, input, 2);
      EXPECT_FALSE(sink->IsRefusing());
      EXPECT_EQ(sink->GetFramesWritten(), frames);
    }
    EXPECT_EQ(Probe(path), c.probe);
    const std::vector<float> decoded = Decode(path);
    if (c.lossless) {
      ASSERT_EQ(decoded.size(), input.size());
      // 1/32768 is one 16-bit step, room for the rounding in ToS16 and for its scale of 32767
      // against the decoder's 32768.
      for (size_t i = 0; i < input.size(); i++) ASSERT_NEAR(decoded[i], input[i], 1.0 / 32768) << i;
    } else {
      // Lossy: every frame is there (the encoder's priming trimmed or not,
      // within one packet) and the tones come through.
      const int64_t got = int64_t(decoded.size()) / 2;
      // With 44100 frames written, 42052 to 46148 pass.
      EXPECT_LE(std::abs(got - frames), 2048) << got;
      double energy = 0;
      for (size_t i = 0; i < decoded.size(); i++) energy += double(decoded[i]) * decoded[i];
      // Encoder delay can shift the samples, so the mean square is compared, which does not depend
      // on their position. 0.08 is that of a sine with a peak of 0.4: 0.4 * 0.4 / 2.
      EXPECT_NEAR(energy / double(decoded.size()), 0.08, 0.01);
    }
  }
}

// The ADTS file's duration is that of the input within one AAC frame.
TEST_F(SystemAudioFileTest, AdtsDurationMatchesTheInput) {
  const std::string path = Path("d.aac");
  SystemAudioFileFormat format;
  format.fileType = kLAudioFileADTS;
  format.dataFormat = kLAudioFormatAAC;
  {
    LSoundSink sink;
    CreateSystemAudioFileSink(sink, path.c_str(), format);
    WriteAll(sink, MakeTones(3 * 44100, 2, 44100), 2);
  }
  // Counted from the decoded packets: ADTS carries no duration of its own.
  const std::string packets =
      ReadCommand("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " + path);
  // 132300 frames fill 129.2 packets of 1024, so 130 are expected, or 3.019 seconds. One more for
  // the encoder's delay makes 3.042, still inside the tolerance of 0.046; two more would not be.
  const double seconds = std::stod(packets) * 1024 / 44100;
  EXPECT_NEAR(seconds, 3.0, 2 * 1024.0 / 44100);
}

TEST_F(SystemAudioFileTest, RequestsAreAdjustedOrRefused) {
  SystemAudioFileFormat slow;
  slow.fileType = kLAudioFileADTS;
  slow.dataFormat = kLAudioFormatAAC;
  slow.sampleRate = 7000;
  LSoundSink sink;
  CreateSystemAudioFileSink(sink, Path("slow.aac").c_str(), slow);
  EXPECT_EQ(slow.sampleRate, 8000);
  EXPECT_EQ(sink->GetSampleRate(), 8000);

  SystemAudioFileFormat he;
  he.fileType = kLAudioFileM4A;
  he.dataFormat = kLAudioFormatAACHEv2;
  he.channels = 6;
  CreateSystemAudioFileSink(sink, Path("he.m4a").c_str(), he);
  EXPECT_EQ(he.channels, 2);
  EXPECT_EQ(sink->GetChannels(), 2);

  SystemAudioFileFormat nine;
  nine.dataFormat = kLAudioFormatLinearPCM;
  // The rate stays at its default of 44100, so the channel count alone causes the refusal.
  nine.channels = 9;
  CreateAssetWriterSoundSink(sink, Path("nine.mov").c_str(), nine);
  EXPECT_TRUE(sink->IsRefusing());

  SystemAudioFileFormat wrongPair;
  wrongPair.fileType = kLAudioFileADTS;
  wrongPair.dataFormat = kLAudioFormatALAC;
  CreateSystemAudioFileSink(sink, Path("alac.aac").c_str(), wrongPair);
  EXPECT_TRUE(sink->IsRefusing());

  // The format is one that was adjusted and accepted above, so the missing folder is what makes
  // this sink refuse.
  CreateSystemAudioFileSink(sink, (Path("missing") + "/x.m4a").c_str(), he);
  EXPECT_TRUE(sink->IsRefusing());
}

// A disk that fills up: the write that does not reach the file turns the
// sink refusing instead of being lost quietly.
TEST_F(SystemAudioFileTest, FailedWritesAreReported) {
  const std::string path = Path("full.mov");
  // 4 seconds of 16-bit stereo take 44100 * 4 * 4 = 705600 bytes, about seven times the limit, so
  // the failure comes while samples are written and not at the header.
  const std::vector<float> input = MakeTones(44100 * 4, 2, 44100);
  const int status = RunWithFileSizeLimit(100000, [&] {
    SystemAudioFileFormat format;
    format.dataFormat = kLAudioFormatLinearPCM;
    LSoundSink sink;
    CreateAssetWriterSoundSink(sink, path.c_str(), format);
    if (sink->IsRefusing()) return false;
    WriteAll(sink, input, 2);
    // A failing Write adds nothing to the count, so it must stay below the 176400 frames offered.
    return sink->IsRefusing() && sink->GetFramesWritten() < int64_t(input.size() / 2);
  });
  EXPECT_EQ(status, 0);
}

}  // namespace

namespace {

// Our lossless files read back through the FFmpeg source: the samples
// written, reads of 800 frames over a 1000-frame file, seeks.
TEST_F(SystemAudioFileTest, SourceReadsWhatWasWritten) {
  // 1000 frames are less than one 1024-frame PCM block, so the whole sound of the movie file is
  // written as the sink closes.
  const std::vector<float> input = MakeTones(1000, 2, 44100);
  for (const char* name : {"s.m4a", "s.mov"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    SystemAudioFileFormat format;
    format.fileType = kLAudioFileM4A;
    // Both names have 'm' at index 2; index 3 tells m4a from mov.
    format.dataFormat = name[2] == 'm' && name[3] == '4' ? kLAudioFormatALAC : kLAudioFormatLinearPCM;
    {
      LSoundSink sink;
      if (format.dataFormat == kLAudioFormatALAC)
        CreateSystemAudioFileSink(sink, path.c_str(), format);
      else
        CreateAssetWriterSoundSink(sink, path.c_str(), format);
      sink->Write(input.data(), 1000);
    }
    LSoundSource source;
    OpenSystemAudioFileSource(source, path.c_str());
    ASSERT_EQ(source->GetError(), 0);
    EXPECT_EQ(source->GetSampleRate(), 44100);
    ASSERT_EQ(source->GetChannels(), 2);
    ASSERT_EQ(source->GetLength(), 1000);
    std::vector<float> block(1600);
    source->Read(block.data(), 800);
    for (size_t i = 0; i < 1600; i++) ASSERT_NEAR(block[i], input[i], 1.0 / 32768) << i;
    // Starts at frame 800, so 200 frames (400 floats) are left, from input[1600]. The rest of the
    // block must be zeroed and not keep samples of the previous read.
    source->Read(block.data(), 800);
    for (size_t i = 0; i < 400; i++) ASSERT_NEAR(block[i], input[1600 + i], 1.0 / 32768) << i;
    for (size_t i = 400; i < 1600; i++) ASSERT_EQ(block[i], 0.0f) << i;
    // The position moves by the frames asked for, not by those found: 800 + 800, past the length
    // of 1000.
    EXPECT_EQ(source->GetPosition(), 1600);
    source->SetPosition(1200);
    source->Read(block.data(), 800);
    for (float v : block) ASSERT_EQ(v, 0.0f);
    // Frames before 0 read as silence: 300 frames from -100 are 100 silent ones (200 floats) and
    // then the first 200 of the file.
    source->SetPosition(-100);
    source->Read(block.data(), 300);
    for (size_t i = 0; i < 200; i++) ASSERT_EQ(block[i], 0.0f);
    for (size_t i = 200; i < 600; i++) ASSERT_NEAR(block[i], input[i - 200], 1.0 / 32768) << i;
    source->SetPosition(500);
    source->Read(block.data(), 100);
    for (size_t i = 0; i < 200; i++) ASSERT_NEAR(block[i], input[1000 + i], 1.0 / 32768) << i;
  }
  LSoundSource none;
  OpenSystemAudioFileSource(none, Path("missing.caf").c_str());
  EXPECT_EQ(none->GetError(), 1);
  movra_testing::WriteFile(Path("text.m4a"), std::string(3000, 'x'));
  OpenSystemAudioFileSource(none, Path("text.m4a").c_str());
  EXPECT_NE(none->GetError(), 0);
}

}  // namespace
