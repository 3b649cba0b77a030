// The recording sound of a microphone moniker against the test sound
// server's sine source: alone and inside a mixer, the 440 Hz tone comes
// through.
// test-labels: pulse
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/sound/sound_selection.h"

namespace {

// The power of one frequency in a block (Goertzel), normalised by length.
double Power(const std::vector<float>& mono, int rate, double frequency) {
  const double w = 2.0 * M_PI * frequency / rate;
  const double coefficient = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (float x : mono) {
    const double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / double(mono.size() * mono.size());
}

// About half a second of the first channel, read as it arrives.
std::vector<float> Record(LSoundSource& sound) {
  const int rate = sound->GetSampleRate();
  const int channels = sound->GetChannels();
  std::vector<float> mono;
  std::vector<float> block;
  sound->SetPosition(sound->GetLength());
  for (int tries = 0; tries < 400 && mono.size() < size_t(rate / 2); ++tries) {
    const int64_t ready = sound->GetLength() - sound->GetPosition();
    if (ready < 1) {
      sound->WaitForData(20);
      continue;
    }
    block.resize(size_t(ready) * channels);
    sound->Read(block.data(), ready);
    for (int64_t i = 0; i < ready; ++i) mono.push_back(block[size_t(i) * channels]);
  }
  return mono;
}

TEST(SoundSelectionPulseTest, MicrophoneMonikerRecordsTheTone) {
  const char* monikers[] = {
      "movra_test_sine",
      "LAudioMixer 2 15 movra_test_sine 20 Movra Virtual Device",
  };
  for (const char* moniker : monikers) {
    SCOPED_TRACE(moniker);
    bool failed = true;
    LSoundSource sound = LOpenRecordingSoundSource(moniker, &failed);
    EXPECT_FALSE(failed);
    ASSERT_EQ(sound->GetError(), LSoundErrorNone);
    const std::vector<float> mono = Record(sound);
    ASSERT_GE(mono.size(), size_t(sound->GetSampleRate() / 4));
    const int rate = sound->GetSampleRate();
    const double tone = Power(mono, rate, 440);
    // The tone stands far above its neighbours and a distant frequency.
    for (double other : {300.0, 600.0, 1000.0, 5000.0}) EXPECT_GT(tone, 100 * Power(mono, rate, other)) << other;
  }
}

TEST(SoundSelectionPulseTest, DefaultInputIsTheServersDefaultSource) {
  char uid[kLSoundMonikerSize];
  LGetDefaultSoundInputDeviceUID(uid);
  EXPECT_STREQ(uid, "movra_test_sine");
  bool found = false;
  for (const auto& choice : LSoundCaptureDeviceChoices()) found = found || choice.second == "movra_test_sine";
  EXPECT_TRUE(found);
}

}  // namespace
