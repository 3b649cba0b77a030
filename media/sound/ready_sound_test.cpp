// The recording sound kept open while the program waits ready, against the
// test sound server's microphone "movra_test_sine" (a steady 440 Hz tone
// played in real time): it delivers while kept, holds only its latest
// blocks, and a capture that takes it gets what the input heard from the
// capture clock's start on, the tone from its first sample.
// test-labels: pulse
#include "media/sound/ready_sound.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "media/sound/sound_input_source.h"

namespace {

constexpr const char* kMicrophone = "movra_test_sine";

uint32_t Tick() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

// The first channel of what waits in the source.
std::vector<float> ReadWaiting(LSoundSource& sound) {
  const int channels = sound->GetChannels();
  const int64_t ready = sound->GetLength() - sound->GetPosition();
  std::vector<float> frames(size_t(std::max<int64_t>(ready, 0)) * channels);
  if (ready > 0) sound->Read(frames.data(), ready);
  std::vector<float> mono;
  for (int64_t i = 0; i < ready; ++i) mono.push_back(frames[size_t(i) * channels]);
  return mono;
}

struct Case {
  const char* name;
  int startBackMs;  // how long before the take the capture's clock started
  int leastMs;      // what the take holds of the input's sound, at least
  int mostMs;       // and at most
};

// The clock's start a while back: the sound from then on (a block's time
// either side); long before the ring: the ring's whole length at most.
const Case kCases[] = {
    {"NowIsTheLatestBlocksOnly", 0, 0, 80},
    {"ATickBackTakesTheSoundSinceThen", 300, 200, 400},
    {"ATickBeforeTheRingTakesTheRingOnly", 3000, int(kLReadySoundRingMs) - 150, int(kLReadySoundRingMs) + 150},
};

class ReadySoundTest : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { LReadyRecordingSound::End(); }
};

TEST_P(ReadySoundTest, TheTakenSoundBeginsAtTheClocksStart) {
  const Case& c = GetParam();
  LReadyRecordingSound::Keep(kMicrophone);
  ASSERT_TRUE(LReadyRecordingSound::IsKept(kMicrophone));
  EXPECT_FALSE(LReadyRecordingSound::IsKept("another input"));
  // Kept a good while longer than its ring: what is older is gone.
  usleep(1500000);
  LSoundSource sound;
  bool failed = true, delivering = false;
  ASSERT_TRUE(LReadyRecordingSound::Take(kMicrophone, Tick() - uint32_t(c.startBackMs), &sound, &failed, &delivering));
  EXPECT_FALSE(LReadyRecordingSound::IsKept(kMicrophone)) << "taken, yet still kept";
  EXPECT_FALSE(failed);
  ASSERT_EQ(sound->GetError(), LSoundErrorNone);
  // Delivering at the clock's start, unless that lies before the ring
  // (what it heard from then on is no longer there whole).
  EXPECT_EQ(delivering, c.startBackMs < kLReadySoundRingMs);
  const int rate = sound->GetSampleRate();
  const std::vector<float> mono = ReadWaiting(sound);
  const double ms = double(mono.size()) * 1000 / rate;
  EXPECT_GE(ms, c.leastMs);
  EXPECT_LE(ms, c.mostMs);
  // The tone from the first sample on: no zeros stand for what the input
  // heard (a tenth of the tone's peak within its first period).
  if (mono.size() >= size_t(rate / 10)) {
    float peak = 0;
    for (const float v : mono) peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.05f);
    float first = 0;
    for (size_t i = 0; i < size_t(rate / 440) + 1; ++i) first = std::max(first, std::fabs(mono[i]));
    EXPECT_GT(first, 0.1f * peak) << "the taken sound begins with silence";
  }
  // The sound goes on from there without a gap.
  std::vector<float> more;
  for (int tries = 0; tries < 100 && more.size() < size_t(rate / 5); ++tries) {
    sound->WaitForData(20);
    const std::vector<float> next = ReadWaiting(sound);
    more.insert(more.end(), next.begin(), next.end());
  }
  EXPECT_GE(more.size(), size_t(rate / 5));
}

INSTANTIATE_TEST_SUITE_P(Ticks, ReadySoundTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ReadySound, KeepingAnotherInputOrNoneEndsTheKeptOne) {
  LReadyRecordingSound::Keep(kMicrophone);
  EXPECT_TRUE(LReadyRecordingSound::IsKept(kMicrophone));
  LReadyRecordingSound::Keep(kMicrophone);  // the same: kept as it is
  EXPECT_TRUE(LReadyRecordingSound::IsKept(kMicrophone));
  LSoundSource sound;
  bool failed = false, delivering = false;
  EXPECT_FALSE(LReadyRecordingSound::Take("another input", Tick(), &sound, &failed, &delivering));
  EXPECT_TRUE(LReadyRecordingSound::IsKept(kMicrophone)) << "a take of another input ended it";
  LReadyRecordingSound::Keep("");
  EXPECT_FALSE(LReadyRecordingSound::IsKept(kMicrophone));
  EXPECT_FALSE(LReadyRecordingSound::Take(kMicrophone, Tick(), &sound, &failed, &delivering));
}

// An input whose stream opens at the clock's start has delivered nothing by
// then: the capture places its first block by its coming.
TEST(ReadySound, AnInputOpenedAtTheTakeHadNotDelivered) {
  LSoundSource sound(new LSoundInputSource(kMicrophone));
  ASSERT_EQ(sound->GetError(), LSoundErrorNone);
  const uint32_t tick = Tick();
  auto* input = static_cast<LSoundInputSource*>(sound.Get());
  // Nothing came yet, or only blocks after the tick.
  EXPECT_FALSE(input->StartAt(tick - 1000));
}

}  // namespace
