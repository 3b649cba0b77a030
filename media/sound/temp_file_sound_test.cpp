/*
 * Checks the peak bytes, the vector rows against the plain ones, and the sink and source on real
 * files in a temporary cache folder. Most sink tests let the sink go out of scope or reset it
 * before looking at the results, because the last peak record, the frame count and the information
 * file appear only on destruction. The source tests first record a known ramp through the sink and
 * then compare what is read with the same ramp computed again.
 */
#include "media/sound/temp_file_sound.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <random>

#include "media/sound/sound_rows.h"
#include "media/sound/testdata/sound_cache_test_util.h"

namespace {

// Interleaved samples starting at frame first, so the expected content of any stretch of a
// recording can be computed without the recording.
std::vector<float> Ramp(int64_t first, int64_t frames, int channels) {
  std::vector<float> v(static_cast<size_t>(frames * channels));
  for (int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) v[f * channels + c] = LTestRampValue(first + f, c);
  return v;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(TempFileSoundPeak, BytesOfBlockExtremes) {
  struct Case {
    float value;
    uint8_t maxByte;
    uint8_t minByte;
  } cases[] = {
      {0.0f, 0, 0},        {0.5f, 127, 127},  {1.0f, 255, 255},   {1.5f, 255, 255},
      {0.002f, 1, 1},      {0.001f, 1, 1},    {0.999f, 254, 254}, {-0.0f, 0, 0},
      {1e-30f, 1, 1},      {0.9999f, 254, 254},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LSoundPeakMaxByte(c.value), c.maxByte) << c.value;
    EXPECT_EQ(LSoundPeakMinByte(-c.value), c.minByte) << c.value;
  }
}

TEST(TempFileSoundRows, VectorRowsMatchReference) {
  if (!LSoundCPUHasAVX2()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
  for (int channels : {1, 2, 4, 8}) {
    // The counts cover empty input, inputs shorter than one vector of 8 samples, whole vectors,
    // and a tail: 1001 mono frames are 125 vectors and one sample left over.
    for (int64_t count : {0, 1, 3, 7, 256, 1001}) {
      std::vector<float> frames(static_cast<size_t>(count * channels));
      for (float& s : frames) s = dist(rng);
      // Puts a NaN into channel 0 of frame 5. Both rows must pass over it; a NaN that reached an
      // extreme would fail the comparison, since NaN equals nothing.
      if (count > 5) frames[5 * channels] = std::nanf("");
      std::vector<float> maxC(channels, 0.1f), minC(channels, -0.1f), maxV = maxC, minV = minC;
      LSoundMinMaxRow_C(frames.data(), count, channels, maxC.data(), minC.data());
      LSoundMinMaxRow_AVX2(frames.data(), count, channels, maxV.data(), minV.data());
      EXPECT_EQ(maxC, maxV) << channels << " " << count;
      EXPECT_EQ(minC, minV) << channels << " " << count;
    }
  }
  // 1003 is 125 vectors of 8 plus 3, so the plain tail of the vector form runs too.
  std::vector<int32_t> in(1003);
  // The remainder is 0 to 1048574, which shifts to the symmetric range -524287 to 524287.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int32_t>(rng() % 1048575) - 524287;
  in[0] = 524287;
  in[1] = -524287;
  std::vector<float> outC(in.size()), outV(in.size());
  LSoundIntToFloat20_C(outC.data(), in.data(), static_cast<int64_t>(in.size()));
  LSoundIntToFloat20_AVX2(outV.data(), in.data(), static_cast<int64_t>(in.size()));
  EXPECT_EQ(outC, outV);
  EXPECT_EQ(outC[0], 1.0f);
  EXPECT_EQ(outC[1], -1.0f);
}

// The folder belongs to the base fixture, so it exists before the slots of tests and derived
// fixtures and outlives them.
class TempFileSoundTest : public ::testing::Test {
protected:
  LTestCacheFolder m_folder{"tempsound"};
};

TEST_F(TempFileSoundTest, ConstantHalfWritesThreePeakRecordsAndInfo) {
  int64_t frames = -1;
  uint16_t number;
  {
    LSoundCacheSlot slot;
    number = slot.Get();
    ASSERT_EQ(number, 0);
    LSoundSink sink;
    LSoundCacheFileSink::Create(sink, 48000, 2, slot, &frames);
    ASSERT_FALSE(sink->IsRefusing());
    std::vector<float> half(600 * 2, 0.5f);
    // Neither write ends on a block border: the 600 frames make two full blocks of 256 and a rest
    // of 88, hence three records.
    sink->Write(half.data(), 100);
    sink->Write(half.data(), 500);
    // 600 frames of 2 channels at 4 bytes each; the sound is in the file before the sink is
    // destroyed.
    EXPECT_EQ(LTestFileSize(LTestSlotPath(number, ".aud")), 4800);
    EXPECT_FALSE(LTestFileExists(LTestSlotPath(number, ".audinfo")));
    // Destroying the sink flushes the third record, sets frames and writes the information file
    // that was still absent above.
    sink.Reset();
    EXPECT_EQ(frames, 600);
    // Three records of two channels, each a maximum of 0x7f (127) and a minimum of 0. The length
    // 12 is given because the zero bytes would otherwise end the string at once.
    EXPECT_EQ(ReadBytes(LTestSlotPath(number, ".grf")), std::string("\x7f\x00\x7f\x00\x7f\x00\x7f\x00\x7f\x00\x7f\x00", 12));
    EXPECT_EQ(LTestCheckSlot(number, 2), "ok 600 3");
    const std::string walk = LTestWalkInfo(number);
    EXPECT_NE(walk.find("kind 43 content 1 "), std::string::npos) << walk;
    EXPECT_NE(walk.find("marker lsdf"), std::string::npos) << walk;
    EXPECT_NE(walk.find("\n0 16 2 4 48000\n0 17 2 4 2\n0 18 3 8 600\n"), std::string::npos) << walk;
    int rate = 0;
    uchar channels = 0;
    EXPECT_TRUE(LSoundCache::Get().ReadFormat(number, &rate, &channels));
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 2);
  }
  // The last use went and no source file was recorded: the files go.
  EXPECT_TRUE(LTestListFolder(m_folder.Get()).empty());
}

TEST_F(TempFileSoundTest, RampDataAndPeaksReadBackWithNumpy) {
  LSoundCacheSlot slot;
  // Both rounds use one slot, so the second also shows that reopening empties the old files. Three
  // channels do not divide 8, so that round takes the plain peak row on every processor.
  for (int channels : {1, 3}) {
    {
      LSoundSink sink;
      LSoundCacheFileSink::Create(sink, 44100, static_cast<uchar>(channels), slot, nullptr);
      const std::vector<float> ramp = Ramp(0, 5000, channels);
      // Odd pieces, so blocks of 256 straddle writes.
      int64_t done = 0;
      // The first two pieces fill a block exactly, 300 runs over the next border, and 4000 spans
      // many blocks in one call.
      for (int64_t piece : {1, 255, 300, 17, 4000, 427}) {
        sink->Write(ramp.data() + done * channels, piece);
        done += piece;
      }
      ASSERT_EQ(done, 5000);
    }
    // 5000 frames are 19 blocks of 256 and 136 more, so 20 records.
    EXPECT_EQ(LTestCheckSlot(slot.Get(), channels, 0, 5000), "ok 5000 20") << channels;
  }
}

// An empty recording is complete, not failed: no peak record is due, yet the information file is
// written with a count of 0.
TEST_F(TempFileSoundTest, ZeroFramesLeaveEmptyFiles) {
  LSoundCacheSlot slot;
  int64_t frames = -1;
  {
    LSoundSink sink;
    LSoundCacheFileSink::Create(sink, 44100, 2, slot, &frames);
    sink->Write(nullptr, 0);
  }
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(LTestFileSize(LTestSlotPath(slot.Get(), ".aud")), 0);
  EXPECT_EQ(LTestFileSize(LTestSlotPath(slot.Get(), ".grf")), 0);
  EXPECT_NE(LTestWalkInfo(slot.Get()).find("0 18 3 8 0"), std::string::npos);
}

TEST_F(TempFileSoundTest, SinkWithoutSlotOrFolderRefuses) {
  int64_t frames = -1;
  LSoundSink sink;
  LSoundCacheFileSink::Create(sink, 44100, 2, LSoundCacheSlot::None(), &frames);
  EXPECT_TRUE(sink->IsRefusing());

  // A folder that cannot take files.
  LSoundCacheSlot slot;
  // The slot is taken while the folder still works, so the refusal comes from creating the file
  // and not from a missing slot.
  LSoundCache::Get().SetFolder("/proc/movra-no-such-folder");
  LSoundCacheFileSink::Create(sink, 44100, 2, slot, &frames);
  EXPECT_TRUE(sink->IsRefusing());
  EXPECT_NE(std::string(static_cast<LSoundCacheFileSink*>(sink.Get())->GetErrorText()).find("Cannot create"),
            std::string::npos);
  sink.Reset();
  EXPECT_EQ(frames, 0);
  // Puts the fixture's folder back before the slot and the fixture are torn down.
  LSoundCache::Get().SetFolder(m_folder.Get().c_str());
}

// A write the volume cannot take (here the file-size limit) stops the sink
// with a reason, keeps every whole frame written before it and leaves no
// information file, so the slot is never trusted.
TEST_F(TempFileSoundTest, FullDiskStopsCleanlyAndKeepsWrittenFrames) {
  LSoundCacheSlot slot;
  int64_t frames = -1;
  const std::vector<float> ramp = Ramp(0, 2000, 2);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process; ignored, it lets write fail with an error the sink can
  // report.
  signal(SIGXFSZ, SIG_IGN);
  std::string error;
  {
    LSoundSink sink;
    LSoundCacheFileSink::Create(sink, 44100, 2, slot, &frames);
    struct rlimit small = old;
    // 388 bytes hold 48 whole frames of 8 bytes and 4 bytes of another, so 1500 + 48 = 1548 frames
    // must remain.
    small.rlim_cur = 12388;  // three writes of 4000 bytes and 388 bytes more
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    for (int i = 0; i < 4; ++i) sink->Write(ramp.data() + i * 500 * 2, 500);
    // Lifted while the sink still lives, so its destructor flushes the last peak record without
    // the limit.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_TRUE(sink->IsRefusing());
    // Copied into a string, because the text lives inside the sink.
    error = static_cast<LSoundCacheFileSink*>(sink.Get())->GetErrorText();
    EXPECT_EQ(sink->GetFramesWritten(), 1548);
  }
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_NE(error.find("Cannot write the sound cache file"), std::string::npos) << error;
  EXPECT_NE(error.find(".aud"), std::string::npos) << error;
  EXPECT_EQ(frames, 1548);
  // 1548 frames are 6 blocks and 12 frames, so the seventh record is the partial one written on
  // destruction.
  EXPECT_EQ(LTestCheckSlot(slot.Get(), 2, 0, 1548), "ok 1548 7");
  EXPECT_FALSE(LTestFileExists(LTestSlotPath(slot.Get(), ".audinfo")));
}

class TempFileSourceTest : public TempFileSoundTest {
protected:
  // The sink is local, so it is destroyed when this returns and the files are finished before the
  // test body opens them.
  void SetUp() override {
    LSoundSink sink;
    LSoundCacheFileSink::Create(sink, 22050, 2, m_slot, nullptr);
    const std::vector<float> ramp = Ramp(0, 1000, 2);
    sink->Write(ramp.data(), 1000);
  }
  LSoundCacheSlot m_slot;
};

TEST_F(TempFileSourceTest, ReadsTheFileWithSilenceAroundIt) {
  LSoundSource source(new LSoundCacheFileSource(m_slot.Get(), 22050, 2));
  EXPECT_EQ(source->GetError(), LSoundErrorNone);
  EXPECT_EQ(source->GetLength(), 1000);
  // From -100, a read of 300 frames gives 100 frames of silence and the first 200 of the ramp,
  // ending at position 200.
  source->SetPosition(-100);
  EXPECT_EQ(source->GetPosition(), -100);
  std::vector<float> got = LTestReadAll(source, 300, 64);
  std::vector<float> want(100 * 2, 0.0f);
  const std::vector<float> head = Ramp(0, 200, 2);
  want.insert(want.end(), head.begin(), head.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(source->GetPosition(), 200);

  // Past the end: the position is reported and zeros are read.
  source->SetPosition(1050);
  EXPECT_EQ(source->GetPosition(), 1050);
  got = LTestReadAll(source, 10);
  EXPECT_EQ(got, std::vector<float>(20, 0.0f));
  EXPECT_EQ(source->GetPosition(), 1060);

  // A read running over the end: the frames that exist, then zeros.
  source->SetPosition(990);
  got = LTestReadAll(source, 30);
  want = Ramp(990, 10, 2);
  want.resize(60, 0.0f);
  EXPECT_EQ(got, want);
  EXPECT_EQ(source->GetPosition(), 1020);
}

TEST_F(TempFileSourceTest, GainScalesAndMissingFileReadsZerosWithError) {
  LSoundSource source(new LSoundCacheFileSource(m_slot.Get(), 22050, 2, 0.5f));
  source->SetPosition(10);
  std::vector<float> got = LTestReadAll(source, 20);
  std::vector<float> want = Ramp(10, 20, 2);
  // Halving these floats is exact, so the comparison needs no tolerance.
  for (float& s : want) s *= 0.5f;
  EXPECT_EQ(got, want);

  LSoundSource missing(new LSoundCacheFileSource("/tmp/movra-no-such-file.aud", 22050, 2));
  EXPECT_EQ(missing->GetError(), LSoundErrorOpen);
  EXPECT_EQ(missing->GetLength(), 0);
  // Filled with ones so that the zeros must come from Read.
  std::vector<float> buffer(40, 1.0f);
  missing->Read(buffer.data(), 20);
  EXPECT_EQ(buffer, std::vector<float>(40, 0.0f));
}
