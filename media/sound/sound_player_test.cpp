// test-labels: pulse
#include "media/sound/sound_player.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/test_support.h"
#include "core/threads/main_queue_poll.h"
#include "media/sound/sound_pipe.h"
#include "platform/sys/pulse/pulse_test_util.h"

namespace {

using movra_testing::CountThreads;

// Two sines (one per channel) of a given length; kLSoundUnknownLength plays
// for ever.
class ToneSource : public LSoundSourceBase {
 public:
  ToneSource(int rate, double left, double right, int64_t length, float amplitude = 0.5f, float peak = 0.5f)
      : LSoundSourceBase(rate, 2, peak), m_length(length), m_amplitude(amplitude) {
    m_step[0] = 2 * M_PI * left / rate;
    m_step[1] = 2 * M_PI * right / rate;
  }
  void Read(float* buffer, int64_t frames) override {
    for (int64_t f = 0; f < frames; f++, m_position++)
      for (int c = 0; c < 2; c++)
        buffer[f * 2 + c] = m_amplitude * static_cast<float>(std::sin(m_step[c] * m_position));
  }
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return m_length; }
  void SetPosition(int64_t frame) override { m_position = frame; }

 private:
  int64_t m_length;
  float m_amplitude;
  double m_step[2];
  int64_t m_position = 0;
};

// Samples 0, 1, 2, ... in every channel.
class CountingSource : public LSoundSourceBase {
 public:
  CountingSource(uchar channels, int64_t length) : LSoundSourceBase(48000, channels), m_length(length) {}
  void Read(float* buffer, int64_t frames) override {
    for (int64_t f = 0; f < frames; f++, m_position++)
      for (int c = 0; c < GetChannels(); c++) buffer[f * GetChannels() + c] = static_cast<float>(m_position);
  }
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return m_length; }

 private:
  int64_t m_length;
  int64_t m_position = 0;
};

// Records every notification in order.
class RecordingNotify : public LSoundPlayerNotify {
 public:
  void EvSoundPlayerStarted(int64_t userData) override { Add("started", userData); }
  void EvSoundPlayerStopped(int64_t userData) override { Add("stopped", userData); }
  void EvSoundPlayerPosition(int64_t ms, int64_t userData) override {
    positions.push_back(ms);
    lastUserData = userData;
  }
  void EvSoundPlayerLevels(const LSoundPlayerLevels& levels, int64_t) override { this->levels.push_back(levels); }
  void Add(const char* what, int64_t userData) {
    events.push_back(what);
    lastUserData = userData;
  }
  int Count(const std::string& what) const {
    int n = 0;
    for (const std::string& e : events) n += e == what;
    return n;
  }
  std::vector<std::string> events;
  std::vector<int64_t> positions;
  std::vector<LSoundPlayerLevels> levels;
  int64_t lastUserData = 0;
};

TEST(SoundPlayer, ChannelMap) {
  struct Case {
    int channels, left, right;
    int map0, map1, rightKept;
  } cases[] = {
      {2, 0, 0, 0, 1, 1},  // both 0: the right channel plays on output 1
      {2, 0, 1, 0, 1, 1}, {2, 1, 0, 1, 0, 0},  {2, 3, 3, 3, 2, 2},
      {2, 1, 1, 1, 0, 0}, {1, 1, 0, 1, -1, 1},  // one channel: right follows left
  };
  for (const Case& c : cases) {
    LSoundPlayDevice device(1, c.left, c.right);
    int map[2] = {-1, -1};
    LSoundPlayerLLCA::ChannelMapFor(device, c.channels, map);
    EXPECT_EQ(c.map0, map[0]);
    EXPECT_EQ(c.map1, map[1]);
    EXPECT_EQ(c.rightKept, device.rightChannel);
  }
}

TEST(SoundPlayer, GainTable) {
  LSignalObject data, quit;
  LSoundPlayerLLCA player(&data, &quit);
  EXPECT_FLOAT_EQ(1.0f, player.GetGain());
  player.SetGain(-48);
  EXPECT_EQ(0.0f, player.GetGain());
  player.SetGain(-47);
  EXPECT_FLOAT_EQ(static_cast<float>(std::pow(10.0, -47 / 20.0)), player.GetGain());
  player.SetGain(6);
  EXPECT_FLOAT_EQ(static_cast<float>(std::pow(10.0, 6 / 20.0)), player.GetGain());
  EXPECT_DOUBLE_EQ(std::pow(10.0, -12 / 10.0), LSoundPlayerPowerOfDB(-12));
  EXPECT_DOUBLE_EQ(std::pow(10.0, 127 / 20.0), LSoundPlayerAmplitudeOfDB(127));
}

TEST(SoundPlayer, RingKeepsOrderAcrossTheWrap) {
  for (uchar channels : {1, 2, 3}) {
    LCARingBuffer ring;
    ring.Resize(channels);
    LSoundSource source(new CountingSource(channels, 1000000));
    int64_t expected = 0, capacity = static_cast<int64_t>(ring.GetCapacityFrames());
    EXPECT_EQ(capacity - 1, ring.GetFreeFrames());
    for (int round = 0; round < 20; round++) {
      int64_t room = ring.GetFreeFrames();
      ring.Fill(source, room < 20000 ? room : 20000);
      while (ring.GetBufferedFrames() > 0) {
        int64_t n = ring.TakeBlock(5000);
        ASSERT_GT(n, 0);
        const float* block = ring.GetRenderBuffer();
        for (int64_t f = 0; f < n; f++, expected++)
          for (int c = 0; c < channels; c++) ASSERT_EQ(static_cast<float>(expected), block[f * channels + c]);
      }
    }
    EXPECT_EQ(source->GetPosition(), expected);
    // Fill stops at the source's end.
    LSoundSource shortSource(new CountingSource(channels, 100));
    ring.Fill(shortSource, 8192 * 3);
    EXPECT_EQ(100, ring.GetBufferedFrames());
  }
}

TEST(SoundPlayer, RingBetweenTwoThreads) {
  // One thread fills while another takes: every frame arrives once, in order.
  LCARingBuffer ring;
  ring.Resize(2);
  const int64_t total = 3000000;
  LSoundSource source(new CountingSource(2, total));
  std::thread writer([&] {
    while (source->GetPosition() < total) {
      int64_t room = ring.GetFreeFrames();
      if (room > 0) ring.Fill(source, room < 3000 ? room : 3000);
    }
  });
  int64_t expected = 0;
  bool inOrder = true;
  while (expected < total) {
    int64_t n = ring.TakeBlock(1000);
    const float* block = ring.GetRenderBuffer();
    for (int64_t f = 0; f < n; f++, expected++)
      if (block[2 * f] != static_cast<float>(expected) || block[2 * f + 1] != static_cast<float>(expected))
        inOrder = false;
  }
  writer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(ring.GetBufferedFrames(), 0);
}

TEST(SoundPlayer, RenderNeverWaitsForControlCalls) {
  LSignalObject data, quit;
  LSoundPlayerLLCA player(&data, &quit);
  LSoundSource source(new CountingSource(2, 100000));
  player.SetSource(source);
  player.Fill(1000);
  ASSERT_GT(player.GetRing().GetBufferedFrames(), 0);
  int64_t buffered = player.GetRing().GetBufferedFrames();
  std::vector<int32_t> out(2 * 256, 7);
  // A control call in progress on another thread: this period is silence
  // and the ring is left alone.
  std::mutex held;
  std::unique_lock<std::mutex> gate(held);
  std::thread holder([&] {
    LLockObjectScope scope(player.GetControlLock());
    std::lock_guard<std::mutex> wait(held);  // until the render below has run
  });
  while (player.GetControlLock().TryLock()) {
    // Not yet taken by the holder.
    player.GetControlLock().Unlock();
    std::this_thread::yield();
  }
  EXPECT_EQ(player.Render(out.data(), out.size() * 4), out.size() * 4);
  for (int32_t sample : out) ASSERT_EQ(sample, 0);
  EXPECT_EQ(player.GetRing().GetBufferedFrames(), buffered);
  gate.unlock();
  holder.join();
  // Free again: the ring's frames are rendered.
  player.Render(out.data(), out.size() * 4);
  EXPECT_EQ(out[2], 2147483647);  // frame 1 is 1.0: held at full scale
  EXPECT_EQ(player.GetRing().GetBufferedFrames(), buffered - 256);
}

// Plays sources into movra_test_sink2 with a main queue on this thread.
class SoundPlayerPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    m_queue = std::make_unique<LPollMainQueue>();
    m_queue->MakeCurrent();
    m_threads = CountThreads();
  }
  void TearDown() override {
    m_queue.reset();
    EXPECT_EQ(m_threads, CountThreads());
  }
  std::unique_ptr<LPollMainQueue> m_queue;
  int m_threads = 0;
};

TEST_F(SoundPlayerPlay, ToneIsHeardAndTheEndIsNotified) {
  RecordingNotify notify;
  {
    LSoundPlayer player;
    player.SetNotify(&notify, 77);
    // Both output channels 0: the right channel plays on output channel 1.
    player.GetPlayer().SetDevice(LSoundPlayDevice(2, 0, 0));
    LTestParec parec("movra_test_sink2.monitor", 2.0);
    LSoundSource source(new ToneSource(48000, 1000, 1500, 48000 * 3));
    ASSERT_TRUE(player.Play(source, 0));
    EXPECT_EQ(source.Get(), player.GetPlayer().GetSource().Get());  // no limiter for a bound below 1
    EXPECT_EQ(1, notify.Count("started"));
    std::vector<float> recorded = LTestTrimToSound(parec.Wait(), 2);
    ASSERT_GE(recorded.size(), 2u * 24000);
    EXPECT_NEAR(1000.0, LTestToneFrequency(recorded, 2, 0, 48000), 2.0);
    EXPECT_NEAR(1500.0, LTestToneFrequency(recorded, 2, 1, 48000), 2.0);
    EXPECT_NEAR(0.5 / std::sqrt(2.0), LTestRms(recorded, 2, 0), 0.03);
    EXPECT_NEAR(0.5 / std::sqrt(2.0), LTestRms(recorded, 2, 1), 0.03);

    // Finishing: the last position is the length, then "stopped".
    ASSERT_TRUE(m_queue->RunUntil([&] { return notify.Count("stopped") == 1; }, 30000));
    EXPECT_FALSE(player.IsStarted());
    EXPECT_FALSE(player.IsRunning());
  }
  ASSERT_FALSE(notify.positions.empty());
  EXPECT_EQ(3000, notify.positions.back());
  for (size_t i = 1; i + 1 < notify.positions.size(); i++) EXPECT_LE(notify.positions[i - 1], notify.positions[i]);
  EXPECT_EQ(77, notify.lastUserData);
  // Amplitude 0.5: 10 x log10(2 x 0.125) is about -6 dB in both channels.
  bool sawTone = false;
  for (const LSoundPlayerLevels& l : notify.levels) {
    EXPECT_EQ(2, l.channels);
    if (l.levels[0] >= -7 && l.levels[0] <= -5 && l.levels[1] >= -7 && l.levels[1] <= -5) sawTone = true;
  }
  EXPECT_TRUE(sawTone);
  EXPECT_EQ((std::vector<std::string>{"started", "stopped"}), notify.events);
}

TEST_F(SoundPlayerPlay, GainScalesTheOutput) {
  LSoundPlayer player;
  player.GetPlayer().SetDevice(LSoundPlayDevice(2, 0, 1));
  player.GetPlayer().SetGain(-6);
  LTestParec parec("movra_test_sink2.monitor", 1.5);
  ASSERT_TRUE(player.Play(LSoundSource(new ToneSource(48000, 1000, 1000, kLSoundUnknownLength)), 0));
  std::vector<float> recorded = LTestTrimToSound(parec.Wait(), 2, 0.005f);
  player.StopPlay();
  ASSERT_GE(recorded.size(), 2u * 24000);
  EXPECT_NEAR(0.5 * std::pow(10.0, -6 / 20.0) / std::sqrt(2.0), LTestRms(recorded, 2, 0), 0.02);
}

TEST_F(SoundPlayerPlay, EndlessSourceKeepsPlayingUntilStopped) {
  RecordingNotify notify;
  LSoundPlayer player;
  player.SetNotify(&notify, 1);
  player.GetPlayer().SetDevice(LSoundPlayDevice(2, 0, 1));
  ASSERT_TRUE(player.Play(LSoundSource(new ToneSource(48000, 440, 440, kLSoundUnknownLength)), 0));
  // Positions pass two seconds: an endless source never finishes.
  ASSERT_TRUE(m_queue->RunUntil([&] { return !notify.positions.empty() && notify.positions.back() > 2000; }, 60000));
  EXPECT_EQ(0, notify.Count("stopped"));
  EXPECT_TRUE(player.GetPlayer().GetState() & LSoundPlayerStatePlaying);
  player.StopPlay();
  EXPECT_EQ(1, notify.Count("stopped"));
  EXPECT_FALSE(player.IsRunning());
}

TEST_F(SoundPlayerPlay, LoudSourcesGoThroughTheLimiter) {
  LSoundPlayer player;
  player.GetPlayer().SetDevice(LSoundPlayDevice(2, 0, 1));
  LSoundSource loud(new ToneSource(48000, 440, 440, kLSoundUnknownLength, 0.5f, 16.0f));
  ASSERT_TRUE(player.Play(loud, 0));
  EXPECT_NE(loud.Get(), player.GetPlayer().GetSource().Get());
  LSoundSource quiet(new ToneSource(48000, 440, 440, kLSoundUnknownLength, 0.5f, 0.9999f));
  ASSERT_TRUE(player.Play(quiet, 0));
  EXPECT_EQ(quiet.Get(), player.GetPlayer().GetSource().Get());
}

TEST_F(SoundPlayerPlay, PlayWhilePlayingStopsFirst) {
  RecordingNotify notify;
  LSoundPlayer player;
  player.SetNotify(&notify, 5);
  player.GetPlayer().SetDevice(LSoundPlayDevice(2, 0, 1));
  ASSERT_TRUE(player.Play(LSoundSource(new ToneSource(48000, 440, 440, kLSoundUnknownLength)), 0));
  ASSERT_TRUE(player.Play(LSoundSource(new ToneSource(48000, 880, 880, kLSoundUnknownLength)), 0));
  EXPECT_EQ((std::vector<std::string>{"started", "stopped", "started"}), notify.events);
  // Refused sources: nothing starts, and the play in progress ends.
  EXPECT_FALSE(player.Play(LSoundSource(), 0));
  EXPECT_FALSE(player.Play(LSoundSourceNull::Create(LSoundErrorOpen), 0));
  EXPECT_EQ((std::vector<std::string>{"started", "stopped", "started", "stopped"}), notify.events);
}

TEST_F(SoundPlayerPlay, OpenPausedLeavesTheStreamStopped) {
  LSoundPlayer player;
  player.GetPlayer().SetDevice(LSoundPlayDevice(2, 0, 1));
  LSoundSource source(new ToneSource(48000, 440, 440, 48000 * 10));
  ASSERT_TRUE(player.Play(source, 1));
  EXPECT_EQ(static_cast<unsigned>(LSoundPlayerStatePaused), player.GetPlayer().GetState());
  // The fill thread fills the ring and then waits: nothing is consumed.
  ASSERT_TRUE(m_queue->RunUntil([&] { return !player.GetPlayer().HasRoom(); }, 30000));
  // The ring can lose its room in the middle of a fill, so the fill thread may
  // still add the rest of that fill; a paused stream never takes any away.
  int64_t buffered = player.GetPlayer().GetRing().GetBufferedFrames();
  m_queue->RunUntil([] { return false; }, 300);
  EXPECT_LE(buffered, player.GetPlayer().GetRing().GetBufferedFrames());
  EXPECT_EQ(0, player.GetPlayer().GetPosition());
}

TEST_F(SoundPlayerPlay, LiveSourceWithoutDataWaitsAndStopsCleanly) {
  LSoundPlayer player;
  player.GetPlayer().SetDevice(LSoundPlayDevice(2, 0, 1));
  LSoundSink sink;
  LSoundSource source;
  LSoundPipeCreate(48000, 2, kLSoundPCM16Bound, &sink, &source);
  float frames[2 * 480] = {};
  sink->Write(frames, 480);
  ASSERT_TRUE(player.Play(source, 0));
  EXPECT_TRUE(player.IsRunning());
  m_queue->RunUntil([] { return false; }, 400);
  EXPECT_TRUE(player.IsRunning());  // waiting for more data, not finished
  player.StopPlay();
  EXPECT_FALSE(player.IsRunning());
}

TEST_F(SoundPlayerPlay, UnknownDeviceFails) {
  LSoundPlayer player;
  player.GetPlayer().SetDevice(LSoundPlayDevice(9, 0, 1));
  EXPECT_FALSE(player.Play(LSoundSource(new ToneSource(48000, 440, 440, 48000)), 0));
  EXPECT_FALSE(player.IsRunning());
}

}  // namespace

// The played-frame clock runs on between the output's blocks (many more
// readings than the played frames have steps), never goes back, stands at
// the played frames while paused and starts from a moved position exactly.
TEST_F(SoundPlayerPlay, PlayClockRunsBetweenBlocksStandsWhenPausedAndFollowsMoves) {
  LSoundPlayer player;
  player.GetPlayer().SetDevice(LSoundPlayDevice(2, 0, 1));
  LSoundSource source(new ToneSource(48000, 440, 440, 48000 * 60));
  ASSERT_TRUE(player.Play(source, 0));
  LSoundPlayerLLCA& output = player.GetPlayer();
  const auto clockMs = [&] {
    return output.GetPlayClockMs(LSoundPlayClockNowUs());
  };
  ASSERT_TRUE(m_queue->RunUntil([&] { return output.GetPosition() > 0; }, 30000));
  // Half a second of play read every millisecond or so.
  std::vector<int64_t> clock, played;
  const int64_t from = LSamplesToMilliseconds(output.GetPosition(), 48000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (clock.empty() || clock.back() < from + 500) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the clock stands at " << clock.back();
    clock.push_back(clockMs());
    played.push_back(output.GetPosition());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int64_t clockSteps = 1, playedSteps = 1;
  for (size_t i = 1; i < clock.size(); ++i) {
    EXPECT_LE(clock[i - 1], clock[i]) << "reading " << i;
    clockSteps += clock[i] != clock[i - 1];
    playedSteps += played[i] != played[i - 1];
  }
  EXPECT_GT(clockSteps, playedSteps + playedSteps / 2) << clockSteps << " clock steps, " << playedSteps << " played";

  // Paused: the clock is the played frames, however long ago the last block.
  output.Pause();
  ASSERT_TRUE(player.IsOutputPaused());
  const int64_t paused = clockMs();
  EXPECT_EQ(LSamplesToMilliseconds(output.GetPosition(), 48000), paused);
  m_queue->RunUntil([] { return false; }, 200);
  EXPECT_EQ(paused, clockMs());

  // Moved while playing: the clock starts at the new position, not from the
  // block taken before the move.
  output.Start();
  ASSERT_TRUE(m_queue->RunUntil([&] { return clockMs() > paused; }, 30000));
  player.Reposition(48000 * 20);
  const int64_t moved = clockMs();
  EXPECT_GE(moved, 20000);
  EXPECT_LT(moved, 21000);
  ASSERT_TRUE(m_queue->RunUntil([&] { return clockMs() > 20100; }, 30000));
  player.StopPlay();
}

// The clock read without pause from a second thread never goes back while
// the output starts again and again: a block the output takes as it starts
// does not count as played before the clock runs.
TEST_F(SoundPlayerPlay, PlayClockNeverGoesBackAsTheOutputStarts) {
  LSoundPlayer player;
  player.GetPlayer().SetDevice(LSoundPlayDevice(2, 0, 1));
  LSoundSource source(new ToneSource(48000, 440, 440, 48000 * 60));
  ASSERT_TRUE(player.Play(source, 1));
  LSoundPlayerLLCA& output = player.GetPlayer();
  const auto clockMs = [&] {
    return output.GetPlayClockMs(LSoundPlayClockNowUs());
  };
  std::atomic<bool> done{false};
  std::mutex backLock;
  std::vector<std::pair<int64_t, int64_t>> back;
  std::thread reader([&] {
    int64_t last = clockMs();
    while (!done.load()) {
      const int64_t now = clockMs();
      if (now < last) {
        std::lock_guard<std::mutex> scope(backLock);
        back.emplace_back(last, now);
      }
      last = now;
    }
  });
  for (int start = 0; start < 12; ++start) {
    const int64_t from = clockMs();
    output.Start();
    ASSERT_TRUE(player.IsOutputPlaying());
    EXPECT_TRUE(m_queue->RunUntil([&] { return clockMs() > from + 30; }, 30000)) << "start " << start;
    output.Pause();
  }
  done.store(true);
  reader.join();
  for (const auto& b : back) ADD_FAILURE() << "the clock went back from " << b.first << " ms to " << b.second << " ms";
  player.StopPlay();
}
