/*
 * Checks how inserts lay out segments, that playback across borders gives the exact samples, and
 * how long slot files live. Clips are rendered into real cache slots from a test ramp whose value
 * can be computed for any frame and channel, so expected sound is built without reading the cache.
 * Playback goes through CreateSource, as it would for other callers.
 */
#include "media/sound/sound_segment.h"

#include <gtest/gtest.h>

#include "media/sound/testdata/sound_cache_test_util.h"

namespace {

// A clip's layout as (slot, length, offset) triples.
std::vector<std::array<int64_t, 3>> Layout(const LSoundClip& clip) {
  // Gain is left out, so two clips with equal layouts may still differ in gain.
  std::vector<std::array<int64_t, 3>> out;
  for (const LSoundClipSegment& s : clip.GetSegments()) out.push_back({s.slot.Get(), s.length, s.offset});
  return out;
}

LSoundClip GapClip(int64_t frames) {
  LSoundClip clip;
  clip.Assign(LSoundClipSegment(LSoundCacheSlot::None(), frames, 1.0f, 0), 44100, 2);
  return clip;
}

// gtest builds a new fixture for each test, so every test has its own cache folder object and job,
// and a stop flag set on the job does not reach the next test.
class SoundSegmentTest : public ::testing::Test {
protected:
  // A clip over a fresh slot holding frames of the ramp from frame first.
  LSoundClip Cached(int64_t first, int64_t frames, uchar channels = 2) {
    LSoundClip clip;
    // ASSERT macros need a void function, so a failed render is only recorded here and the clip is
    // returned anyway.
    EXPECT_EQ(LSoundClip::CacheSource(m_job, clip, LTestRamp(44100, channels, frames, first)), 0) << m_job.m_error;
    return clip;
  }
  LTestCacheFolder m_folder{"soundclip"};
  LTestJob m_job;
};

constexpr int64_t kNone = kLSoundSlotNone;

}  // namespace

TEST_F(SoundSegmentTest, InsertLaysSegmentsOut) {
  LSoundClip a = Cached(0, 1000);
  LSoundClip b = Cached(5000, 300);
  const int64_t sa = a.GetSegments()[0].slot.Get();
  const int64_t sb = b.GetSegments()[0].slot.Get();
  EXPECT_NE(sa, sb);

  // Into an empty clip at 0: the same clip.
  LSoundClip empty;
  empty.Insert(0, b);
  EXPECT_EQ(Layout(empty), Layout(b));
  // A new clip has 1 channel, so the 2 shows that the format was taken from b.
  EXPECT_EQ(empty.GetChannels(), 2);

  struct Case {
    const char* name;
    int64_t position;
    std::vector<std::array<int64_t, 3>> layout;
  } cases[] = {
      {"at the start", 0, {{sb, 300, 0}, {sa, 1000, 0}}},
      {"inside: split with offsets kept", 400, {{sa, 400, 0}, {sb, 300, 0}, {sa, 600, 400}}},
      {"at the end", 1000, {{sa, 1000, 0}, {sb, 300, 0}}},
      {"beyond the end: a gap first", 1250, {{sa, 1000, 0}, {kNone, 250, 0}, {sb, 300, 0}}},
      {"negative: a gap after the insert", -40, {{sb, 300, 0}, {kNone, 40, 0}, {sa, 1000, 0}}},
  };
  for (const Case& c : cases) {
    // Insert changes the clip, so each case starts from a new copy of a.
    LSoundClip clip = a;
    clip.Insert(c.position, b);
    EXPECT_EQ(Layout(clip), c.layout) << c.name;
  }
  // Each copy of a segment holds a use of its slot.
  EXPECT_EQ(LSoundCache::Get().GetUseCount(static_cast<uint16_t>(sa)), 1);
  // The copies made in the loop are gone by now; b and the once empty clip are the two users left.
  EXPECT_EQ(LSoundCache::Get().GetUseCount(static_cast<uint16_t>(sb)), 2);
  LSoundClip self = a;
  self.Insert(500, self);
  EXPECT_EQ(Layout(self), (std::vector<std::array<int64_t, 3>>{{sa, 500, 0}, {sa, 1000, 0}, {sa, 500, 500}}));
}

TEST_F(SoundSegmentTest, BlocksAtTheirStartFramesLieEndToEnd) {
  LSoundClip project;
  LSoundClip first = Cached(0, 100);
  LSoundClip second = Cached(100, 100);
  project.Insert(0, first);
  // The project is 100 frames long, so position 150 is reached with a gap of 50.
  project.Insert(150, second);
  EXPECT_EQ(Layout(project), (std::vector<std::array<int64_t, 3>>{{first.GetSegments()[0].slot.Get(), 100, 0},
                                                                    {kNone, 50, 0},
                                                                    {second.GetSegments()[0].slot.Get(), 100, 0}}));
  EXPECT_EQ(project.GetLength(), 250);
}

TEST_F(SoundSegmentTest, ClipSourcePlaysAcrossSegmentBorders) {
  LSoundClip a = Cached(0, 1000);
  LSoundClip b = Cached(20000, 700);
  LSoundClip clip = a;
  // The far insert comes first; inserting at 250 afterwards moves everything behind it by 700
  // frames.
  clip.Insert(1300, b);  // a[0,1000) gap 300 b[0,700)
  clip.Insert(250, b);   // a[0,250) b a[250,1000) gap b
  // Expected frames, built from the ramp.
  std::vector<float> want;
  auto add = [&](int64_t first, int64_t frames, bool silent) {
    for (int64_t f = 0; f < frames; ++f)
      for (int c = 0; c < 2; ++c) want.push_back(silent ? 0.0f : LTestRampValue(first + f, c));
  };
  add(0, 250, false);
  add(20000, 700, false);
  add(250, 750, false);
  add(0, 300, true);
  add(20000, 700, false);
  // 250 + 700 + 750 + 300 + 700 frames.
  ASSERT_EQ(clip.GetLength(), 2700);

  LSoundSource source;
  LSoundClip::CreateSource(source, clip);
  EXPECT_EQ(source->GetError(), LSoundErrorNone);
  EXPECT_EQ(source->GetLength(), 2700);
  // Odd block sizes, so reads straddle every border.
  EXPECT_EQ(LTestReadAll(source, 2700, 97), want);
  EXPECT_EQ(source->GetPosition(), 2700);

  // Seeks forwards and backwards over borders.
  for (int64_t p : {960, 10, 1899, 1950, 2000, 0, 2699}) {
    // Borders lie at 250, 950, 1700 and 2000. Reading 120 frames from 1899 ends at 2019 in the
    // last segment, so the seek to 1950 has to restart and walk forward again, while the seek to
    // 2000 then stays within the open segment.
    source->SetPosition(p);
    EXPECT_EQ(source->GetPosition(), p);
    // Shortens the read near the end: from 2699 only 1 frame is left.
    const int64_t n = std::min<int64_t>(120, 2700 - p);
    const std::vector<float> got = LTestReadAll(source, n, 33);
    EXPECT_EQ(got, std::vector<float>(want.begin() + p * 2, want.begin() + (p + n) * 2)) << p;
  }
}

TEST_F(SoundSegmentTest, ClipSourceEndsInSilenceAndSeeksBack) {
  LSoundClip clip = Cached(0, 100);
  clip.Insert(100, Cached(3000, 50));
  LSoundSource source;
  LSoundClip::CreateSource(source, clip);
  EXPECT_EQ(source->GetLength(), 150);
  const std::vector<float> got = LTestReadAll(source, 200, 64);
  EXPECT_EQ(source->GetPosition(), 200);
  // 150 frames of sound fill 300 floats in stereo; the other 50 frames must be 100 zeros.
  EXPECT_EQ(std::vector<float>(got.begin() + 300, got.end()), std::vector<float>(100, 0.0f));
  EXPECT_EQ(got[299], LTestRampValue(3049, 1));
  source->SetPosition(120);
  EXPECT_EQ(source->GetPosition(), 120);
  const std::vector<float> again = LTestReadAll(source, 5);
  // Frame 120 lies 20 frames into the second segment, whose ramp starts at 3000. Index 9 is
  // channel 1 of the fifth frame, hence 3024.
  EXPECT_EQ(again[0], LTestRampValue(3020, 0));
  EXPECT_EQ(again[9], LTestRampValue(3024, 1));
}

TEST_F(SoundSegmentTest, EmptyClipAndMissingSlotFiles) {
  LSoundClip empty;
  LSoundSource source;
  LSoundClip::CreateSource(source, empty);
  EXPECT_EQ(source->GetError(), LSoundErrorEmpty);
  EXPECT_EQ(source->GetLength(), 0);

  LSoundClip gaps = GapClip(64);
  LSoundClip::CreateSource(source, gaps);
  EXPECT_EQ(source->GetError(), LSoundErrorNone);
  EXPECT_EQ(LTestReadAll(source, 64), std::vector<float>(128, 0.0f));

  // A segment whose sound file is gone plays as silence and says so.
  LSoundClip lost = Cached(0, 100);
  // Only the file goes; the clip still holds its slot, so the error comes from opening the file
  // and not from a missing slot.
  unlink(LTestSlotPath(lost.GetSegments()[0].slot.Get(), ".aud").c_str());
  LSoundClip::CreateSource(source, lost);
  EXPECT_EQ(source->GetError(), LSoundErrorInner);
  EXPECT_EQ(LTestReadAll(source, 100), std::vector<float>(200, 0.0f));
}

TEST_F(SoundSegmentTest, SlotFilesLiveAsLongAsAClipUsesThem) {
  // Declared outside the block because the number is needed after the clip and the source are
  // gone.
  uint16_t slot;
  {
    LSoundClip clip = Cached(0, 400);
    slot = clip.GetSegments()[0].slot.Get();
    LSoundSource source;
    LSoundClip::CreateSource(source, clip);
    // From here only the source's own copy of the clip keeps the slot in use.
    clip.Clear();
    EXPECT_TRUE(LTestFileExists(LTestSlotPath(slot, ".aud")));
    EXPECT_EQ(LTestCheckSlot(slot, 2, 0, 400), "ok 400 2");
    source->SetPosition(399);
    EXPECT_EQ(LTestReadAll(source, 1)[1], LTestRampValue(399, 1));
  }
  // The source went with the block, and with it the last use of the slot, so the file must be gone
  // too.
  EXPECT_FALSE(LTestFileExists(LTestSlotPath(slot, ".aud")));
  EXPECT_TRUE(LTestListFolder(m_folder.Get()).empty());
}

TEST_F(SoundSegmentTest, CacheSourceFailureLeavesTheClip) {
  LSoundClip clip = Cached(0, 10);
  const auto before = Layout(clip);
  // Set only after the first render, which has to succeed. Layouts include the slot number, so a
  // replaced segment would show.
  m_job.m_stop = true;
  EXPECT_EQ(LSoundClip::CacheSource(m_job, clip, LTestRamp(44100, 2, 1000)), 1);
  EXPECT_EQ(Layout(clip), before);
}
