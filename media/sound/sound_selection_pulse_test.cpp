// The recording sound of a microphone moniker against the test sound
// server's sine source: alone and inside a mixer, the 440 Hz tone comes
// through. A mixer of two inputs of the server, one of which starts late,
// keeps what both heard at the same moment together.
// test-labels: pulse
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "media/sound/sound_input_source.h"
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

// An input of the server held back from the reader for holdMs from its
// first block on: what it took meanwhile is then dropped (the input starts
// late) or handed over at once (its first block comes late).
class HeldInput : public LSoundSourceFilter {
 public:
  HeldInput(const LSoundSource& inner, int holdMs, bool drop)
      : LSoundSourceFilter(inner), m_hold(holdMs), m_drop(drop) {}
  int64_t GetLength() override { return Released() ? m_inner->GetLength() : m_inner->GetPosition(); }
  void Read(float* buffer, int64_t frames) override { m_inner->Read(buffer, frames); }
  void SetPosition(int64_t frame) override {
    if (Released()) m_inner->SetPosition(frame);
  }

 private:
  bool Released() {
    if (m_released) return true;
    const auto now = std::chrono::steady_clock::now();
    if (!m_heard) {
      if (m_inner->GetLength() <= m_inner->GetPosition()) return false;
      m_heard = true;
      m_release = now + m_hold;
    }
    if (now < m_release) return false;
    if (m_drop) m_inner->SetPosition(m_inner->GetLength());
    m_released = true;
    return true;
  }
  const std::chrono::milliseconds m_hold;
  const bool m_drop;
  bool m_heard = false;
  std::chrono::steady_clock::time_point m_release;
  bool m_released = false;
};

// A stereo null sink of the test server whose left and right channels are
// two input devices.
class TwoInputs {
 public:
  TwoInputs() : m_sink("movra_mix_" + std::to_string(getpid())) {
    Load("module-null-sink sink_name=" + m_sink + " rate=44100 channels=2 sink_properties=device.description=" +
         m_sink);
    for (const char* side : {"left", "right"})
      Load("module-remap-source source_name=" + m_sink + "_" + side + " master=" + m_sink +
           ".monitor rate=44100 channels=1 channel_map=mono master_channel_map=front-" + side +
           " source_properties=device.description=" + m_sink + "_" + side);
  }
  ~TwoInputs() {
    for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it)
      movra_testing::ReadCommand("pactl unload-module " + *it + " 2>&1");
  }
  bool IsReady() const { return m_modules.size() == 3; }
  std::string Sink() const { return m_sink; }
  std::string Input(const char* side) const { return m_sink + "_" + side; }

 private:
  void Load(const std::string& arguments) {
    std::string id = movra_testing::ReadCommand("pactl load-module " + arguments + " 2>/dev/null");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) m_modules.push_back(id);
  }
  std::string m_sink;
  std::vector<std::string> m_modules;
};

// A reader of the sink's monitor that asks for 20 ms: without one, a null
// sink renders seconds at once and its inputs hear nothing in between.
// Stopped at its end.
class Pacer {
 public:
  explicit Pacer(const std::string& sink) : m_child(Start(sink)) {}
  ~Pacer() {
    if (m_child <= 0) return;
    kill(m_child, SIGTERM);
    waitpid(m_child, nullptr, 0);
  }
  bool IsRunning() const { return m_child > 0; }

 private:
  static pid_t Start(const std::string& sink);
  const pid_t m_child;
};

pid_t Pacer::Start(const std::string& sink) {
  const pid_t child = fork();
  if (child == 0) {
    const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (out == -1 || dup2(out, 1) == -1 || dup2(out, 2) == -1) _exit(127);
    const std::string device = "--device=" + sink + ".monitor";
    execlp("parec", "parec", device.c_str(), "--rate=44100", "--channels=2", "--format=s16le", "--latency-msec=20",
           "--client-name=movra-mix-test-pace", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// Plays raw 16-bit stereo at 44.1 kHz from path into the sink in real time.
pid_t Play(const std::string& sink, const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in == -1 || dup2(in, 0) == -1) _exit(127);
    const std::string device = "--device=" + sink;
    execlp("pacat", "pacat", "--playback", device.c_str(), "--rate=44100", "--channels=2", "--format=s16le",
           "--latency-msec=20", "--client-name=movra-mix-test", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// The first 2 ms step of the mono sound from which the frequency is loud
// (a quarter of its loudest step); -1 when it never is.
int64_t Onset(const std::vector<float>& mono, int rate, double frequency) {
  const size_t step = size_t(rate / 500);
  std::vector<double> power;
  for (size_t at = 0; at + step <= mono.size(); at += step)
    power.push_back(Power(std::vector<float>(mono.begin() + long(at), mono.begin() + long(at + step)), rate, frequency));
  double loudest = 0;
  for (double p : power) loudest = std::max(loudest, p);
  for (size_t i = 0; i < power.size(); i++)
    if (loudest > 0 && power[i] >= loudest / 4) return int64_t(i * step);
  return -1;
}

TEST(SoundSelectionPulseTest, AnInputThatStartsLateIsMixedAtTheTimeItWasHeard) {
  TwoInputs inputs;
  ASSERT_TRUE(inputs.IsReady());
  constexpr int kRate = 44100;
  const Pacer pacer(inputs.Sink());
  ASSERT_TRUE(pacer.IsRunning());
  // Both channels together: silence, then 100 ms of 1 kHz on the left and
  // of 3 kHz on the right from 2.0 s on, then silence to 3.4 s.
  char folder[] = "/tmp/movra-mix-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/burst.raw";
  {
    std::vector<int16_t> frames(size_t(kRate) * 34 / 10 * 2, 0);
    for (int i = 2 * kRate; i < 2 * kRate + kRate / 10; i++) {
      const double t = double(i) / kRate;
      frames[size_t(i) * 2] = int16_t(16000 * std::sin(2 * M_PI * 1000 * t));
      frames[size_t(i) * 2 + 1] = int16_t(16000 * std::sin(2 * M_PI * 3000 * t));
    }
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(frames.data(), sizeof(int16_t), frames.size(), f);
    fclose(f);
  }
  struct Case {
    const char* name;
    int holdMs;  // the late input's
    bool drop;
    bool lateFirst;  // the late input is the mixer's first
  };
  const Case cases[] = {{"both on time", 0, false, false},
                        {"the second starts 1 s late", 1000, true, false},
                        {"the first starts 1 s late", 1000, true, true},
                        {"the second's first block comes 1 s late", 1000, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LSoundSource left = LCreateSoundInputSource(inputs.Input("left").c_str());
    LSoundSource right = LCreateSoundInputSource(inputs.Input("right").c_str());
    ASSERT_EQ(left->GetError(), LSoundErrorNone);
    ASSERT_EQ(right->GetError(), LSoundErrorNone);
    LSoundSource late = c.holdMs > 0 ? LSoundSource(new HeldInput(right, c.holdMs, c.drop)) : right;
    LSoundSource mixer(new LSoundSourceMixer(kRate, 2, c.lateFirst ? std::vector<LSoundSource>{late, left}
                                                                  : std::vector<LSoundSource>{left, late}));
    ASSERT_EQ(mixer->GetError(), LSoundErrorNone);
    // Read as a recording does: from its start on, what every input gave.
    const pid_t player = Play(inputs.Sink(), path);
    ASSERT_GT(player, 0);
    mixer->SetPosition(mixer->GetLength());
    // Until half a second after the player ended.
    std::vector<float> mono, block;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t enough = SIZE_MAX;
    int status = -1;
    while (mono.size() < enough && std::chrono::steady_clock::now() < deadline) {
      if (enough == SIZE_MAX && waitpid(player, &status, WNOHANG) == player) enough = mono.size() + kRate / 2;
      const int64_t ready = mixer->GetLength() - mixer->GetPosition();
      if (ready < 1) {
        mixer->WaitForData(20);
        continue;
      }
      block.resize(size_t(ready) * 2);
      mixer->Read(block.data(), ready);
      for (int64_t i = 0; i < ready; ++i) mono.push_back(block[size_t(i) * 2]);
    }
    if (enough == SIZE_MAX) {
      ASSERT_EQ(waitpid(player, &status, 0), player);
    }
    EXPECT_EQ(status, 0);
    ASSERT_GE(mono.size(), enough) << "the mix stopped";
    const int64_t heardLeft = Onset(mono, kRate, 1000), heardRight = Onset(mono, kRate, 3000);
    ASSERT_GE(heardLeft, 0);
    ASSERT_GE(heardRight, 0);
    // Played together, so mixed together. Each input's first block is
    // placed by when it came, which the server's rounds blur: a sink renders
    // a round (20 ms asked, more on a busy machine: 130 ms apart seen at
    // load 20 on two cores) ahead of its time, so the test allows a few of
    // them; misplaced, the inputs lie the second of lateness apart.
    const double apartMs = double(heardRight - heardLeft) * 1000.0 / kRate;
    printf("%s: left at %.1f ms, right at %.1f ms: %+.1f ms apart\n", c.name, double(heardLeft) * 1000.0 / kRate,
           double(heardRight) * 1000.0 / kRate, apartMs);
    EXPECT_LE(std::fabs(apartMs), 400.0);
  }
  movra_testing::ReadCommand("rm -rf '" + std::string(folder) + "'");
}

}  // namespace
