// WAV reading and writing, checked against sox and ffprobe/ffmpeg, with
// fixtures made by sox at test time.
#include "codecs/audio/wav_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "codecs/audio/sample_encoding.h"
#include "codecs/audio/audio_test_support.h"

using movra_testing::ReadCommand;
using movra_testing::ReadFile;
using movra_testing::WriteFile;

namespace {

using WavFileTest = AudioFileTest;

// Interleaved sine samples: channel c swings c + 1 times as fast as channel 0, so swapped or
// merged channels differ from the expected data. The peak of 0.8 stays below full scale, which
// keeps clamping out of the comparisons.
std::vector<float> Tone(int64_t frames, int channels) {
  std::vector<float> s(size_t(frames * channels));
  for (int64_t i = 0; i < frames; i++)
    for (int c = 0; c < channels; c++) s[size_t(i * channels + c)] = 0.8f * std::sin(0.01f * float(i) * float(c + 1));
  return s;
}

// Reads on from the current position of the source and moves it, so two calls in a row give
// consecutive parts. The buffer starts at 99, far outside the sample range, so a sample that Read
// leaves unwritten fails the comparisons instead of passing as silence.
std::vector<float> ReadAll(LSoundSource& source, int64_t frames) {
  std::vector<float> out(size_t(frames * source->GetChannels()), 99.0f);
  source->Read(out.data(), frames);
  return out;
}

// Samples as sox decodes them, signed 16-bit.
std::vector<int16_t> SoxSamples(const std::string& path) {
  // The raw output is little-endian, which the memcpy below takes over as it is, so this needs a
  // little-endian host. Messages of sox are dropped; a failed run shows only as an empty result,
  // which the caller has to check.
  const std::string raw = ReadCommand("sox '" + path + "' -t raw -e signed -b 16 -L - 2>/dev/null");
  std::vector<int16_t> s(raw.size() / 2);
  memcpy(s.data(), raw.data(), s.size() * 2);
  return s;
}

struct WriteCase {
  uint16_t tag, bits;
  int channels;
  float tolerance;  // of a sample read back
  const char* soxEncoding;
};

TEST_F(WavFileTest, WrittenFilesAreReadByToolsAndByUs) {
  const WriteCase cases[] = {
      {1, 8, 1, 1.0f / 120, "Unsigned"}, {1, 16, 2, 1.0f / 30000, "Signed"}, {6, 8, 1, 0.02f, "A-law"},
      {7, 8, 2, 0.02f, "u-law"},         {1, 12, 1, 1.0f / 30000, "Signed"},
  };
  const int64_t frames = 3001;  // odd: an 8-bit mono file gets a pad byte
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.tag) + "/" + std::to_string(c.bits) + "/" + std::to_string(c.channels));
    const std::string path = Path("out.wav");
    const std::vector<float> tone = Tone(frames, c.channels);
    {
      // The sink lives in this inner block only: its end finishes the file, which has to happen
      // before the tools below read the header.
      WavCodecFormat format;
      format.wfx.wFormatTag = c.tag;
      format.wfx.nChannels = uint16_t(c.channels);
      format.wfx.nSamplesPerSec = 8000;
      format.wfx.wBitsPerSample = c.bits;
      LSoundSink sink;
      CreateWavSoundSink(sink, path.c_str(), format);
      ASSERT_FALSE(sink->IsRefusing());
      // Two writes of different size check that the sink goes on where it stopped. Counts are in
      // frames but the pointer moves in samples, hence the factor of the channel count: for stereo
      // the second write starts at sample 2000.
      sink->Write(tone.data(), 1000);
      sink->Write(tone.data() + 1000 * c.channels, frames - 1000);
      EXPECT_EQ(sink->GetFramesWritten(), frames);
    }
    EXPECT_EQ(ReadCommand("sox --i -s " + path), std::to_string(frames) + "\n");
    EXPECT_NE(ReadCommand("sox --i -e " + path).find(c.soxEncoding), std::string::npos);
    const std::string probe = ReadCommand("ffprobe -v error -show_entries stream=channels,sample_rate -of csv=p=0 " + path);
    // ffprobe prints the sample rate before the channels, whatever order the entries were asked
    // for in.
    EXPECT_EQ(probe, std::to_string(c.channels) == "1" ? "8000,1\n" : "8000,2\n");
    const std::string decoded = ReadCommand("ffmpeg -v error -i " + path + " -f s16le -");
    // Two bytes for each decoded sample: 6002 for 3001 mono frames. A pad byte counted as sound in
    // the 8-bit mono file would make it 6004.
    EXPECT_EQ(int64_t(decoded.size()), frames * c.channels * 2);

    LSoundSource source;
    OpenWavSoundSource(source, path.c_str());
    ASSERT_EQ(source->GetError(), 0);
    EXPECT_EQ(source->GetLength(), frames);
    EXPECT_EQ(source->GetChannels(), c.channels);
    EXPECT_FALSE(source->IsLive());
    const std::vector<float> back = ReadAll(source, frames);
    float worst = 0;
    for (size_t i = 0; i < back.size(); i++) worst = std::max(worst, std::fabs(back[i] - tone[i]));
    // The 8-bit PCM tolerance, 1/120, is just over one step of 1/127, and 1/30000 is just over one
    // 16-bit step. The 12-bit case has the 16-bit tolerance, so it fails if the writer keeps only
    // 12 bits of precision.
    EXPECT_LT(worst, c.tolerance);
  }
}

// Files made by sox: other chunk layouts and encodings, compared sample by
// sample with sox's own decoding.
TEST_F(WavFileTest, ReadsFilesOfAnotherWriter) {
  struct Case {
    const char* name;
    const char* options;
    int channels;
    float scale;  // our float x scale = the 16-bit sample
    int tolerance;
  };
  const Case cases[] = {
      {"list", "--comment 'a note' -b 16", 1, 32767, 0},
      {"extensible", "-b 16", 3, 32767, 0},
      {"u8", "-b 8 -e unsigned", 2, 127, 0},
      {"alaw", "-e a-law", 1, 32256, 0},
      {"ulaw", "-e u-law", 2, 32256, 0},
      {"ima", "-e ima-adpcm", 1, 524287.0f / 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string(c.name) + ".wav");
    // The sines go to the channels in turn, so the three channels of the "extensible" file carry
    // 300, 500 and 700 Hz and a wrong channel order shows up.
    ReadCommand(std::string("sox -n -r 8000 -c ") + std::to_string(c.channels) + " " + c.options + " " + path +
                " synth 0.3 sine 300 sine 500 sine 700 vol 0.7");
    if (std::string(c.name) == "list") {
      // ffmpeg puts a LIST chunk (with an odd-sized entry) before the data.
      ReadCommand("ffmpeg -v error -y -i " + path + " -metadata title=abc -c:a pcm_s16le " + path + ".wav");
      // ffmpeg cannot write over the file it is reading, so the result gets a second name and then
      // replaces the first.
      rename((path + ".wav").c_str(), path.c_str());
      // Without this check the case would still pass if the tool put the chunk elsewhere, and
      // would no longer cover a chunk that has to be skipped.
      ASSERT_LT(ReadFile(path).find("LIST"), ReadFile(path).find("data"));
    }
    if (std::string(c.name) == "extensible") {
      // Offset 20 is the low byte of the format tag, after the 12-byte RIFF header and the 8-byte
      // chunk header. 0xFE belongs to 0xFFFE, the extensible format, so the case is known to test
      // that layout.
      ASSERT_EQ(uint8_t(ReadFile(path)[20]), 0xFE);
    }
    const std::vector<int16_t> reference = SoxSamples(path);
    ASSERT_FALSE(reference.empty());
    LSoundSource source;
    OpenWavSoundSource(source, path.c_str());
    ASSERT_EQ(source->GetError(), 0);
    const int64_t frames = int64_t(reference.size()) / c.channels;
    ASSERT_EQ(source->GetLength(), frames);
    const std::vector<float> ours = ReadAll(source, frames);
    // For example, sox gives 16384 for a byte 64 steps above the middle; shifted by 8 that is 64
    // again, the value our float gives when scaled by 127.
    const int shift = std::string(c.name) == "u8" ? 8 : 0;  // sox widens bytes to the top of 16 bits
    int worst = 0;
    for (size_t i = 0; i < ours.size(); i++)
      worst = std::max(worst, std::abs(int(std::lround(ours[i] * c.scale)) - (reference[i] >> shift)));
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST_F(WavFileTest, RefusedAndDamagedFiles) {
  const std::string base = Path("base.wav");
  ReadCommand("sox -n -r 8000 -c 1 -b 16 " + base + " synth 0.1 sine 300");
  struct Case {
    const char* name;
    const char* command;
    int error;
  };
  // Two kinds of refusal are told apart: formats that are not read at all, and IMA ADPCM, which is
  // read in mono but refused in stereo.
  const Case cases[] = {
      {"s24", "-b 24", LSoundErrorUnsupported},
      {"float", "-e floating-point -b 32", LSoundErrorUnsupported},
      {"msadpcm", "-e ms-adpcm", LSoundErrorUnsupported},
      {"imastereo", "-c 2 -e ima-adpcm", LSoundErrorEncoding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string(c.name) + ".wav");
    ReadCommand("sox " + base + " " + c.command + " " + path);
    LSoundSource source;
    OpenWavSoundSource(source, path.c_str());
    EXPECT_EQ(source->GetError(), c.error);
  }
  // The name a refusal message gives the format.
  char name[260];
  LWavFormatInfo info;
  // The names are taken from float.wav and msadpcm.wav, which the loop above has left in the
  // folder, so this part has to come after it.
  info.GetFormatName(name, Path("float.wav").c_str());
  EXPECT_STREQ(name, "IEEE Float");
  info.GetFormatName(name, Path("msadpcm.wav").c_str());
  EXPECT_STREQ(name, "Microsoft ADPCM Format");
  info.GetFormatName(name, Path("none.wav").c_str());
  EXPECT_STREQ(name, "Microsoft Unknown Wave Format");
  LSoundSource missing;
  OpenWavSoundSource(missing, Path("none.wav").c_str());
  EXPECT_EQ(missing->GetError(), LSoundErrorOpen);
}

// Every prefix of every fixture: a cut inside the headers is an error, a
// cut inside the data reads what is there and then silence.
TEST_F(WavFileTest, TruncatedFilesNeverCrash) {
  const char* made[] = {"-b 16 --comment note", "-b 8 -e unsigned", "-e a-law", "-e ima-adpcm", "-c 3 -b 16",
                        "-e gsm-full-rate"};
  for (const char* options : made) {
    SCOPED_TRACE(options);
    const std::string full = Path("full.wav");
    ReadCommand("sox -n -r 8000 -c 1 " + std::string(options) + " " + full + " synth 0.02 sine 300");
    const std::string bytes = ReadFile(full);
    // The sound starts 8 bytes after the chunk's name begins: 4 for the name and 4 for the size.
    // If no chunk is found, npos + 8 wraps round to 7, which the assertion below catches.
    const size_t dataStart = bytes.find("data") + 8;
    ASSERT_GT(dataStart, size_t(8));
    const std::string cut = Path("cut.wav");
    for (size_t size = 0; size < bytes.size(); size++) {
      WriteFile(cut, bytes.substr(0, size));
      LSoundSource source;
      OpenWavSoundSource(source, cut.c_str());
      // A cut exactly at dataStart already counts as readable: the headers are complete and the
      // sound is merely empty.
      if (size < dataStart) {
        EXPECT_NE(source->GetError(), 0) << size;
        continue;
      }
      ASSERT_EQ(source->GetError(), 0) << size;
      // Asking for 50 frames more than the length makes Read run past the end. As the buffer
      // starts at 9, the limit of 1 below also proves that the part past the end was filled, and
      // the position must advance by the full request.
      const int64_t frames = source->GetLength() + 50;
      std::vector<float> out(size_t(frames * source->GetChannels()), 9.0f);
      source->Read(out.data(), frames);
      for (float v : out) ASSERT_LE(std::fabs(v), 1.0f) << size;
      EXPECT_EQ(source->GetPosition(), frames);
    }
  }
}

TEST_F(WavFileTest, PositionsBeforeTheStartAndPastTheEndAreSilent) {
  // Both a PCM and a mu-law file are tried, as the silence outside the sound has to hold whether
  // or not samples are expanded from a code.
  for (uint16_t tag : {1, 7}) {
    SCOPED_TRACE(tag);
    const std::string path = Path("pos.wav");
    const std::vector<float> tone = Tone(400, 2);
    {
      LSoundSink sink;
      if (tag == 1)
        CreateWavPcmSink(sink, path.c_str(), 8000, 2, 16);
      else
        CreateWavG711Sink(sink, path.c_str(), 8000, 2, tag);
      sink->Write(tone.data(), 400);
    }
    LSoundSource source;
    OpenWavSoundSource(source, path.c_str());
    const std::vector<float> first = ReadAll(source, 200);
    // The negative position is kept, not raised to 0. Of the 300 frames read next, 100 lie before
    // the start (200 stereo samples of silence) and 200 are the first frames of the file, which
    // leaves the position at 200.
    source->SetPosition(-100);
    const std::vector<float> out = ReadAll(source, 300);
    for (size_t i = 0; i < 200; i++) ASSERT_EQ(out[i], 0.0f) << i;
    for (size_t i = 0; i < 400; i++) ASSERT_EQ(out[200 + i], first[i]) << i;
    EXPECT_EQ(source->GetPosition(), 200);
    // 50 of the 100 frames exist, so samples 0 to 99 are sound and 100 to 199 silence. The
    // position ends at 450, past the length of 400.
    source->SetPosition(350);
    const std::vector<float> tail = ReadAll(source, 100);
    for (size_t i = 100; i < 200; i++) ASSERT_EQ(tail[i], 0.0f) << i;
    EXPECT_NE(tail[0], 0.0f);
    EXPECT_EQ(source->GetPosition(), 450);
  }
}

TEST_F(WavFileTest, GrowingFileAndTruncate) {
  const std::string path = Path("grow.wav");
  const std::vector<float> tone = Tone(1000, 1);
  LSoundSink sink;
  CreateWavPcmSink(sink, path.c_str(), 8000, 1, 16);
  sink->Write(tone.data(), 600);
  {
    // Opened while the sink is still writing: the source has to report itself live and take its
    // length from what has reached the file, not from a finished header.
    LSoundSource live;
    OpenWavSoundSource(live, path.c_str());
    ASSERT_EQ(live->GetError(), 0);
    EXPECT_TRUE(live->IsLive());
    EXPECT_EQ(live->GetLength(), 600);
    sink->Write(tone.data() + 600, 400);
    // The same source sees the new frames without being opened again, so a live length must not be
    // stored by callers.
    EXPECT_EQ(live->GetLength(), 1000);
  }
  // Truncating beyond the end changes nothing; it does not extend the sound with silence.
  sink->Truncate(2000);
  EXPECT_EQ(sink->GetFramesWritten(), 1000);
  // The next write goes on at the cut, so the file ends with 250 + 10 = 260 frames.
  sink->Truncate(250);
  sink->Write(tone.data(), 10);
  // Releasing the sink finishes the file; after that a newly opened source is no longer live.
  sink.Reset();
  EXPECT_EQ(ReadCommand("sox --i -s " + path), "260\n");
  LSoundSource done;
  OpenWavSoundSource(done, path.c_str());
  EXPECT_FALSE(done->IsLive());
  EXPECT_EQ(done->GetLength(), 260);
}

// A full disk: the failure is reported and the finished header counts
// only the frames the file holds.
TEST_F(WavFileTest, FailedWritesAreReported) {
  const std::vector<float> tone = Tone(8192, 2);
  for (uint16_t tag : {1, 6}) {
    SCOPED_TRACE(tag);
    LSoundSink full;
    if (tag == 1)
      CreateWavPcmSink(full, "/dev/full", 8000, 2, 16);
    else
      CreateWavG711Sink(full, "/dev/full", 8000, 2, tag);
    // The device /dev/full opens normally and fails at writing, so the error can only come up
    // here. Even 100 frames must reveal it at once, not first when a buffer fills up.
    full->Write(tone.data(), 100);
    EXPECT_TRUE(full->IsRefusing());

    const std::string path = Path("limited.wav");
    const int status = RunWithFileSizeLimit(10001, [&] {
      LSoundSink sink;
      if (tag == 1)
        CreateWavPcmSink(sink, path.c_str(), 8000, 2, 16);
      else
        CreateWavG711Sink(sink, path.c_str(), 8000, 2, tag);
      const bool before = sink->IsRefusing();
      // 8192 stereo frames take 32768 bytes as PCM and 16384 as A-law, both well over the limit of
      // 10001, so the failure falls in the middle of the sound.
      sink->Write(tone.data(), 8192);
      return !before && sink->IsRefusing();
    });
    EXPECT_EQ(status, 0);
    const int64_t header = tag == 1 ? 46 : 58;
    const int64_t size = int64_t(ReadFile(path).size());
    const int64_t frameBytes = tag == 1 ? 4 : 2;
    // Only whole frames may remain. For PCM (10001 - 46) / 4 gives 2488 frames and a file of 9998
    // bytes; for A-law (10001 - 58) / 2 gives 4971 frames and 10000 bytes. The odd limit forces a
    // partial frame that has to be cut off.
    const int64_t frames = (10001 - header) / frameBytes;
    EXPECT_EQ(size, header + frames * frameBytes);
    EXPECT_EQ(ReadCommand("sox --i -s " + path), std::to_string(frames) + "\n");
    LSoundSource source;
    OpenWavSoundSource(source, path.c_str());
    EXPECT_EQ(source->GetLength(), frames);
  }
}

TEST(SampleEncoding, G711AndRounding) {
  // A-law has no code for zero: its two smallest values are 8 and -8, while mu-law has a true 0.
  EXPECT_EQ(LG711ALawToLinear(0xD5), 8);
  EXPECT_EQ(LG711ALawToLinear(0x55), -8);
  EXPECT_EQ(LG711ULawToLinear(0xFF), 0);
  EXPECT_EQ(LG711ULawToLinear(0x80), 32124);
  // Every code survives expansion and compression.
  for (int code = 0; code < 256; code++) {
    EXPECT_EQ(LLinearToG711ALaw(LG711ALawToLinear(uint8_t(code))), code);
    // 0x7F and 0xFF both stand for 0; 0 compresses to 0xFF.
    if (code != 0x7F) {
      EXPECT_EQ(LLinearToG711ULaw(LG711ULawToLinear(uint8_t(code))), code);
    }
  }
  const float in[] = {1.0f, -1.0f, 0.5f, 3.0f, -3.0f};
  uint8_t out[10];
  ASSERT_TRUE(LEncodeSamples(LSampleEncoding::S16BE, out, in, 5));
  EXPECT_EQ(out[0] << 8 | out[1], 0x7FFF);
  EXPECT_EQ(int16_t(out[2] << 8 | out[3]), -32767);
  // Full scale is 32767, so 0.5 becomes 16383.5 and is rounded up to 16384. By the same scale -1
  // gives -32767; -32768 is reached only by clamping, as the last sample shows.
  EXPECT_EQ(out[4] << 8 | out[5], 16384);
  EXPECT_EQ(out[6] << 8 | out[7], 0x7FFF);  // clamped, not wrapped
  EXPECT_EQ(int16_t(out[8] << 8 | out[9]), -32768);
  // An encoding the function does not handle is reported by its return value, so callers have to
  // check it.
  EXPECT_FALSE(LEncodeSamples(LSampleEncoding::S24LE, out, in, 1));
}

TEST_F(WavFileTest, TempSourceDeletesItsFile) {
  const std::string path = Path("temp.wav");
  ReadCommand("sox -n -r 8000 -c 1 -b 16 " + path + " synth 0.01 sine 300");
  {
    LSoundSource source;
    OpenTempWavSoundSource(source, path.c_str());
    EXPECT_EQ(source->GetError(), 0);
    // 0.01 seconds at 8000 Hz are 80 frames.
    EXPECT_EQ(source->GetLength(), 80);
    // The file has to keep its name while the source lives; it goes only when the block ends and
    // releases the source.
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
