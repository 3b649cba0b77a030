// Sound cache files read back by path and by slot.
#include "codecs/audio/cache_file_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/audio/audio_test_support.h"
#include "core/threads/process_interface.h"

namespace {

// The value 2f + c is the sample's index in the interleaved stream, so no two samples are equal
// and a read that lands one sample off is caught. V(599, 1) is 1199 / 8192.
float V(int64_t f, int c) { return float(2 * f + c) / 8192.0f; }

// Frame f, channel c holds (2f + c) / 8192: exact, and quiet enough to
// pass the cache's limiter unchanged.
class Ramp : public LSoundSourceBase {
 public:
  Ramp(int64_t length) : LSoundSourceBase(8000, 2), m_length(length) {}
  void Read(float* out, int64_t frames) override {
    // The position runs on past the end, where the samples are silence.
    for (int64_t i = 0; i < frames; i++, m_position++)
      for (int c = 0; c < 2; c++) out[i * 2 + c] = m_position < m_length ? V(m_position, c) : 0.0f;
  }
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return m_length; }
  void SetPosition(int64_t p) override { m_position = p; }

 private:
  int64_t m_length, m_position = 0;
};

class CacheFileSourceTest : public AudioFileTest {
 protected:
  void SetUp() override {
    AudioFileTest::SetUp();
    LSoundCache::Get().SetFolder(Path("cache").c_str());
    m_slot = LSoundCache::Get().AllocateSlot();
    ASSERT_NE(m_slot, kLSoundSlotUnavailable);
    LProcessInterfaceVoid job;
    int64_t frames = 0;
    // Every test starts from a slot holding 1000 rendered stereo frames at 8000 Hz.
    ASSERT_EQ(LSoundCache::Get().RenderToSlot(job, LSoundSource(new Ramp(1000)), m_slot, &frames), 0);
    ASSERT_EQ(frames, 1000);
  }
  void TearDown() override { LSoundCache::Get().ReleaseSlot(m_slot); }
  std::string SlotPath(const char* ext) {
    char path[260];
    LSoundCache::Get().GetSlotPath(m_slot, ext, path);
    return path;
  }
  uint16_t m_slot = kLSoundSlotUnavailable;
};

TEST_F(CacheFileSourceTest, ReadsByPathAndSlot) {
  LSoundSource byPath, bySlot;
  OpenSoundCacheFileSource(byPath, SlotPath(".aud").c_str());
  OpenSoundCacheSlotSource(bySlot, m_slot);
  // One use is the fixture's own and one is held by bySlot; opening by path adds none.
  EXPECT_EQ(LSoundCache::Get().GetUseCount(m_slot), 2);
  for (LSoundSource* s : {&byPath, &bySlot}) {
    LSoundSource& source = *s;
    ASSERT_EQ(source->GetError(), 0);
    EXPECT_EQ(source->GetSampleRate(), 8000);
    EXPECT_EQ(source->GetChannels(), 2);
    EXPECT_EQ(source->GetLength(), 1000);
    // Room for 600 stereo frames, filled with 99 so that a sample Read leaves untouched cannot
    // pass for silence.
    std::vector<float> block(1200, 99.0f);
    source->Read(block.data(), 600);
    EXPECT_EQ(block[1199], V(599, 1));
    source->Read(block.data(), 600);
    EXPECT_EQ(block[0], V(600, 0));
    EXPECT_EQ(block[799], V(999, 1));
    // The second read starts at frame 600 with 400 frames left: samples 0 to 799 come from the
    // file and the rest is silence. The position still advances by the full 600.
    EXPECT_EQ(block[800], 0.0f);
    EXPECT_EQ(block[1199], 0.0f);
    EXPECT_EQ(source->GetPosition(), 1200);
    // From -100, the first 100 of 150 frames are silence (samples 0 to 199). File frame 0 then
    // lands at sample 200, where V(0, 0) is 0 as well, and frame 49 ends at sample 299.
    source->SetPosition(-100);
    source->Read(block.data(), 150);
    EXPECT_EQ(block[199], 0.0f);
    EXPECT_EQ(block[200], 0.0f);
    EXPECT_EQ(block[299], V(49, 1));
    source->SetPosition(1200);
    EXPECT_EQ(source->GetPosition(), 1200);
    source->Read(block.data(), 10);
    EXPECT_EQ(block[0], 0.0f);
  }
  bySlot.Reset();
  EXPECT_EQ(LSoundCache::Get().GetUseCount(m_slot), 1);
}

TEST_F(CacheFileSourceTest, MissingFiles) {
  const std::string copy = Path("copy.aud");
  movra_testing::WriteFile(copy, movra_testing::ReadFile(SlotPath(".aud")));
  LSoundSource source;
  OpenSoundCacheFileSource(source, copy.c_str());
  EXPECT_EQ(source->GetError(), LSoundErrorInfoFile);
  // A record without its sample file: silence with error 4.
  movra_testing::WriteFile(copy + "info", movra_testing::ReadFile(SlotPath(".audinfo")));
  OpenSoundCacheFileSource(source, Path("nothing.aud").c_str());
  EXPECT_EQ(source->GetError(), LSoundErrorInfoFile);
  movra_testing::WriteFile(Path("gone.audinfo"), movra_testing::ReadFile(SlotPath(".audinfo")));
  OpenSoundCacheFileSource(source, Path("gone.aud").c_str());
  EXPECT_EQ(source->GetError(), LSoundErrorOpen);
  // The slot after the fixture's has no format, so the earlier source is replaced by the empty
  // handle, not by one with an error.
  OpenSoundCacheSlotSource(source, uint16_t(m_slot + 1));
  EXPECT_TRUE(source.IsNull());
}

}  // namespace
