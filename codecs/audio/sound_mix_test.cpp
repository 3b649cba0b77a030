// The mix of a track set: routing, gains, lengths, positions, and a track
// replaced while the mix reads.
#include "codecs/audio/sound_mix.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>
#include <vector>

namespace {

// Channel c of every frame holds value + c; the length is fixed.
class Constant : public LSoundSourceBase {
 public:
  Constant(uchar channels, float value, int64_t length, int rate = 44100)
      : LSoundSourceBase(rate, channels), m_value(value), m_length(length) {}
  void Read(float* out, int64_t frames) override {
    for (int64_t i = 0; i < frames * GetChannels(); i++) out[i] = m_value + float(i % GetChannels());
    m_position += frames;
  }
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return m_length; }
  void SetPosition(int64_t p) override { m_position = p; }

 private:
  float m_value;
  int64_t m_length, m_position = 0;
};

std::vector<float> Mix(LSoundMixTrackList& list, int64_t frames, int channels = 2) {
  LSoundSource mix;
  list.CreateMixSource(mix);
  std::vector<float> out(size_t(frames * channels), 99.0f);
  mix->Read(out.data(), frames);
  return out;
}

TEST(SoundMixTest, RoutesAndGains) {
  LSoundMixTrackList list(true);
  list.SetSource(LSoundSource(new Constant(2, 0.25f, 1000)), 0);
  list.SetSource(LSoundSource(new Constant(2, 0.5f, 1000)), 1);
  for (int key : {0, 1})
    for (int c : {0, 1}) list.Route(key, c, c);
  EXPECT_EQ(Mix(list, 2), (std::vector<float>{0.75f, 2.75f, 0.75f, 2.75f}));

  // A mono track to both outputs; a route beyond the outputs is skipped;
  // negative input channels and unknown keys change nothing.
  LSoundMixTrackList mono(true);
  mono.SetSource(LSoundSource(new Constant(1, 0.5f, 1000)), 7);
  mono.Route(7, 0, 0);
  mono.Route(7, 0, 1);
  mono.Route(7, 0, 1);
  mono.Route(7, 0, 5);
  mono.Route(7, -1, 0);
  mono.Route(8, 0, 0);
  EXPECT_EQ(Mix(mono, 1), (std::vector<float>{0.5f, 0.5f}));

  for (int gain : {-128, -127, -126, -6, 6}) {
    mono.SetGain(7, 0, 1, gain);
    const std::vector<float> out = Mix(mono, 1);
    EXPECT_EQ(out[0], 0.5f);
    const float expected = gain <= -127 ? 0.0f : 0.5f * float(std::pow(10.0, gain / 20.0));
    EXPECT_FLOAT_EQ(out[1], expected) << gain;
  }
}

TEST(SoundMixTest, LengthsAndPositions) {
  for (bool shortest : {true, false}) {
    LSoundMixTrackList list(shortest);
    list.SetSource(LSoundSource(new Constant(2, 0.1f, 1000)), 0);
    list.SetSource(LSoundSource(new Constant(2, 0.1f, 1500)), 1);
    // A source with an error is silent and has no say in the length.
    list.SetSource(LSoundSourceNull::Create(LSoundErrorOpen), 2);
    list.Route(2, 0, 0);
    LSoundSource mix;
    list.CreateMixSource(mix);
    EXPECT_EQ(mix->GetLength(), shortest ? 1000 : 1500);
    float block[4];
    mix->Read(block, 2);
    EXPECT_EQ(mix->GetPosition(), 2);
  }
  // Tracks at 100 and 40 moved to 0 keep their offset.
  LSoundMixTrackList list(false);
  auto* a = new Constant(1, 0.0f, 1000);
  auto* b = new Constant(1, 0.0f, 1000);
  list.SetSource(LSoundSource(a), 0);
  list.SetSource(LSoundSource(b), 1);
  a->SetPosition(100);
  b->SetPosition(40);
  LSoundSource mix;
  list.CreateMixSource(mix);
  EXPECT_EQ(mix->GetPosition(), 100);
  mix->SetPosition(0);
  EXPECT_EQ(a->GetPosition(), 0);
  EXPECT_EQ(b->GetPosition(), -60);
  // Past the end each track stops at its length.
  mix->SetPosition(5000);
  EXPECT_EQ(a->GetPosition(), 1000);
}

TEST(SoundMixTest, RatesAreConverted) {
  LSoundMixTrackList list(true);
  list.SetRate(48000);
  list.SetChannels(1);
  list.SetSource(LSoundSource(new Constant(1, 0.5f, 44100, 44100)), 0);
  list.Route(0, 0, 0);
  LSoundSource mix;
  list.CreateMixSource(mix);
  EXPECT_EQ(mix->GetSampleRate(), 48000);
  EXPECT_NEAR(double(mix->GetLength()), 48000.0, 48.0);
}

// A source that holds its read open until told, and notes whether it was
// destroyed inside one.
class Blocking : public Constant {
 public:
  Blocking(std::atomic<int>& state, std::atomic<bool>& destroyedInRead)
      : Constant(1, 0.5f, 1000), m_state(state), m_destroyedInRead(destroyedInRead) {}
  ~Blocking() override {
    if (m_state == 1) m_destroyedInRead = true;
  }
  void Read(float* out, int64_t frames) override {
    m_state = 1;
    // Give the other thread time to try its replacement.
    while (m_state.load() == 1 && m_spins++ < 200) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Constant::Read(out, frames);
    m_state = 2;
  }

 private:
  std::atomic<int>& m_state;
  std::atomic<bool>& m_destroyedInRead;
  int m_spins = 0;
};

TEST(SoundMixTest, ReplacingASourceWaitsForTheRead) {
  std::atomic<int> state{0};
  std::atomic<bool> destroyedInRead{false};
  LSoundMixTrackList list(true);
  list.SetSource(LSoundSource(new Blocking(state, destroyedInRead)), 0);
  list.Route(0, 0, 0);
  LSoundSource mix;
  list.CreateMixSource(mix);
  std::thread reader([&] {
    float block[4];
    mix->Read(block, 2);
  });
  while (state.load() == 0) std::this_thread::yield();
  // The only handle of the blocking source goes with this replacement.
  list.SetSource(LSoundSource(new Constant(1, 0.25f, 1000)), 0);
  reader.join();
  EXPECT_FALSE(destroyedInRead.load());
  EXPECT_EQ(state.load(), 2);
}

}  // namespace
