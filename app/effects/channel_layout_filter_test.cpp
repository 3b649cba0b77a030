// test-labels: ffmpeg
// The channel-layout filter: the layout table, stereo to mono against a
// direct conversion by the resampler with its default matrix, a read
// longer than one pass, no allocation per read, and layouts it cannot make.
#include "app/effects/channel_layout_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/testing/allocation_count.h"
#include "media/ffmpeg/ffmpeg_library.h"

namespace {

// Stereo: left a sine, right a slower saw, deterministic.
class TwoTones : public LSoundSourceBase {
 public:
  TwoTones() : LSoundSourceBase(48000, 2, 1.0f) {}
  void Read(float* buffer, int64_t frames) override {
    // The position carries on from one call to the next, so a signal read in pieces equals the
    // same signal read in one go. The comparison across passes rests on this.
    for (int64_t i = 0; i < frames; ++i, ++m_position) {
      buffer[2 * i] = float(0.8 * std::sin(m_position * 0.05));
      buffer[2 * i + 1] = float((m_position % 301) / 301.0 - 0.5);
    }
  }
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return kLSoundUnknownLength; }

 private:
  int64_t m_position = 0;
};

// Converts the first frames of a fresh TwoTones in a single resampler call, without the filter, as
// the reference for its output. Both sides run at 48000 Hz, so as many frames must come out as
// went in.
std::vector<float> Expected(int64_t frames) {
  std::vector<float> in(size_t(frames) * 2);
  std::vector<float> out(static_cast<size_t>(frames));
  TwoTones().Read(in.data(), frames);
  LFFMPEGLibrary* lib = LFFMPEGLibrary::Get();
  SwrContext* context = nullptr;
  AVChannelLayout stereo{}, mono{};
  EXPECT_EQ(lib->av_channel_layout_from_mask(&stereo, AV_CH_LAYOUT_STEREO), 0);
  EXPECT_EQ(lib->av_channel_layout_from_mask(&mono, AV_CH_LAYOUT_MONO), 0);
  EXPECT_GE(lib->swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_FLT, 48000, &stereo, AV_SAMPLE_FMT_FLT, 48000, 0,
                                     nullptr),
            0);
  EXPECT_GE(lib->swr_init(context), 0);
  const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(in.data())};
  uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
  EXPECT_EQ(lib->swr_convert(context, outPlanes, int(frames), inPlanes, int(frames)), int(frames));
  lib->swr_free(&context);
  return out;
}

TEST(ChannelLayouts, TableMapsMasksAndIndexes) {
  EXPECT_EQ(ChannelLayoutToIndex(AV_CH_LAYOUT_5POINT1_BACK), 13);
  EXPECT_EQ(ChannelLayoutToIndex(AV_CH_LAYOUT_STEREO_DOWNMIX), 26);
  EXPECT_EQ(ChannelLayoutToIndex(AV_CH_LAYOUT_MONO), 0);
  EXPECT_EQ(ChannelLayoutToIndex(0x12345), -1);
  EXPECT_EQ(IndexToChannelLayout(27), 0u);
  EXPECT_EQ(IndexToChannelLayout(1), uint64_t(AV_CH_LAYOUT_STEREO));
  // The table follows FFmpeg's own names.
  LFFMPEGLibrary* lib = LFFMPEGLibrary::Get();
  ASSERT_NE(lib->av_channel_layout_from_mask, nullptr);
  using Describe = int (*)(const AVChannelLayout*, char*, size_t);
  // The filter has no use for this function, so the test finds it by name in the library itself
  // and checks the table against what FFmpeg calls each layout.
  auto describe = reinterpret_cast<Describe>(LFFMPEGLibrary::FindSymbol(lib->avutil, "av_channel_layout_describe"));
  ASSERT_NE(describe, nullptr);
  for (int i = 0; i < 27; ++i) {
    AVChannelLayout layout{};
    ASSERT_EQ(lib->av_channel_layout_from_mask(&layout, IndexToChannelLayout(i)), 0);
    char name[64] = {};
    describe(&layout, name, sizeof name);
    EXPECT_STREQ(name, ChannelLayoutName(i)) << i;
  }
}

// The first read splits into 8192 + 8192 + 3616 frames and the second goes on from there, so a
// lost or repeated frame at a seam would shift all that follows. The buffer starts at 7.0, which
// neither tone can reach, so a frame left unwritten shows up too. Only the second read is checked
// for allocations.
TEST(ChannelLayouts, StereoToMonoMatchesTheResamplerAcrossPasses) {
  auto* filter = new LChannelLayoutFilter(LSoundSource(new TwoTones), 1, 0);
  const LSoundSource source(filter);
  ASSERT_TRUE(filter->IsReady());
  EXPECT_EQ(source->GetChannels(), 1);
  const std::vector<float> want = Expected(20000 + 1000);
  std::vector<float> got(21000, 7.0f);
  source->Read(got.data(), 20000);  // three passes
  long allocations = movra_testing::CountAllocations([&] { source->Read(got.data() + 20000, 1000); });
  EXPECT_EQ(allocations, 0);
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "frame " << i;
}

// Index 27 is one past the table and gives mask 0, so the constructor stops before it makes a
// context. Read then returns without writing, and the 3.0 put into the buffer is still there.
TEST(ChannelLayouts, UnknownLayoutNeverBecomesReady) {
  auto* filter = new LChannelLayoutFilter(LSoundSource(new TwoTones), 1, 27);
  const LSoundSource source(filter);
  EXPECT_FALSE(filter->IsReady());
  std::vector<float> out(64, 3.0f);
  source->Read(out.data(), 32);
  EXPECT_EQ(out[0], 3.0f);
  // An upstream whose channels do not fit the "from" layout is refused too.
  auto* mismatch = new LChannelLayoutFilter(LSoundSource(new TwoTones), 13, 1);
  const LSoundSource held(mismatch);
  // Index 13 is 5.1 with six channels, while TwoTones delivers two.
  EXPECT_FALSE(mismatch->IsReady());
}

}  // namespace
