// test-labels: pulse
// The link between the three processes: the helper and the audio host run
// as the real programs, the application's side in this process.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ipc/vad_link.h"
#include "core/settings/settings.h"
#include "core/testing/child_process.h"
#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"
#include "media/sound/fft.h"
#include "media/sound/vad_server.h"
#include "platform/sys/xpc/xpc.h"
#include "platform/sys/pulse/pulse.h"

using movra_testing::ChildProcess;
using movra_testing::Eventually;

namespace {

constexpr int kRate = 44100;

// A stereo 32-bit float WAVE file of the interleaved samples.
void WriteFloatWave(FILE* f, const std::vector<float>& samples) {
  auto put32 = [f](uint32_t v) { fwrite(&v, 4, 1, f); };
  auto put16 = [f](uint16_t v) { fwrite(&v, 2, 1, f); };
  const uint32_t bytes = uint32_t(samples.size() * sizeof(float));
  fwrite("RIFF", 1, 4, f);
  put32(36 + bytes);
  fwrite("WAVEfmt ", 1, 8, f);
  put32(16);
  put16(3);  // IEEE float
  put16(2);
  put32(kRate);
  put32(kRate * 2 * 4);
  put16(2 * 4);
  put16(32);
  fwrite("data", 1, 4, f);
  put32(bytes);
  fwrite(samples.data(), sizeof(float), samples.size(), f);
}

std::string Binary(const char* relative) {
  const char* build = getenv("MOVRA_BINARY_DIR");
  return std::string(build ? build : ".") + "/" + relative;
}

class VADLink : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { movra_testing::MakeFreshHome("vad-link-home"); }

  void SetUp() override {
    if (!getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test sound server (scripts/services)";
    root = movra_testing::MakeTempFolder("vad-link");
    ASSERT_FALSE(root.empty());
    // The helper's socket folder must be reachable by every user.
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    const std::string system = root + "/system", plugins = root + "/plugins", runtime = root + "/run";
    ASSERT_EQ(mkdir(system.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    setenv("MOVRA_SYSTEM_SERVICE_DIR", system.c_str(), 1);
    setenv("MOVRA_AUDIO_PLUGIN_DIR", plugins.c_str(), 1);
    setenv("MOVRA_PLUGINS_DIR", Binary("PlugIns").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    sink = "movra_vad_test_" + std::to_string(getpid());
    ASSERT_TRUE(helper.Start({Binary("helper/MovraVadHelper")}));
    ASSERT_TRUE(helper.WaitReady());
  }
  void TearDown() override {
    host.Stop();
    helper.Stop();
    if (!previousDefault.empty()) (void)LPulseSetDefaultSink(previousDefault.c_str());
    if (!sample.empty()) (void)movra_testing::RunProgram({"pactl", "remove-sample", sample});
    movra_testing::RemoveTree(root);
  }
  void StartHost() {
    ASSERT_TRUE(host.Start({Binary("host/movra-audio-host"), "--sink-name", sink, "--storage", root + "/storage"}));
    ASSERT_TRUE(host.WaitReady());
  }
  // One second of a 1 kHz sine on the left, the number of each frame (from
  // 1, in 1/65536 steps, exact in a float) on the right, with half a second
  // of silence around it.
  static std::vector<float> MakeSound() {
    const int pad = kRate / 2;
    std::vector<float> sound((pad + kRate + pad) * 2, 0.0f);
    for (int i = 0; i < kRate; i++) {
      sound[2 * (pad + i)] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * i / kRate));
      sound[2 * (pad + i) + 1] = static_cast<float>(i + 1) / 65536.0f;
    }
    return sound;
  }
  // What the sound server played into the virtual sink, as a second reader
  // of the sink's monitor beside the audio host sees it.
  struct MonitorCopy {
    std::mutex mutex;
    std::vector<float> samples;
    static void Take(void* user, const float* frames, size_t count) {
      auto* self = static_cast<MonitorCopy*>(user);
      std::lock_guard<std::mutex> lock(self->mutex);
      self->samples.insert(self->samples.end(), frames, frames + count * 2);
    }
  };
  struct Heard {
    std::vector<float> reader;   // what the application's side read from the link
    std::vector<float> monitor;  // what the sink played (the link's input)
  };
  // Plays the sound into the virtual device and collects what reaches the
  // server until it has passed.
  Heard PlaySoundThrough(LVADServer& server) {
    // The sound goes into the sound server's sample cache and plays from
    // there: a player program starved on a busy machine would leave holes of
    // silence in what the device receives that are none of the link's doing.
    const std::string file = root + "/sound.wav";
    FILE* f = fopen(file.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    WriteFloatWave(f, MakeSound());
    fclose(f);
    MonitorCopy copy;
    LPulseRecord monitor;
    EXPECT_TRUE(monitor.Open((sink + ".monitor").c_str(), kRate, 2, MonitorCopy::Take, &copy));
    // What came before is not part of the sound.
    std::vector<float> chunk(8192 * 2);
    LVADAudioBlock block;
    block.framesWanted = 8192;
    while (server.ReadAudio(block, chunk.data()) > 0) {
    }
    sample = sink + "_sound";
    EXPECT_EQ(movra_testing::RunProgram({"pactl", "upload-sample", file, sample}), 0);
    EXPECT_EQ(movra_testing::RunProgram({"pactl", "play-sample", sample, sink}), 0);
    Heard heard;
    int64_t quietAfter = -1;
    Eventually([&] {
      int64_t n;
      while ((n = server.ReadAudio(block, chunk.data())) > 0) {
        for (int64_t i = 0; i < n; i++) {
          if (chunk[2 * i + 1] != 0.0f)
            quietAfter = 0;
          else if (quietAfter >= 0)
            quietAfter++;
        }
        heard.reader.insert(heard.reader.end(), chunk.begin(), chunk.begin() + n * 2);
      }
      return quietAfter > kRate / 2;
    });
    // The copy read the same monitor directly: it has the whole sound once
    // half a second of silence follows there too.
    Eventually([&] {
      std::lock_guard<std::mutex> lock(copy.mutex);
      int64_t quiet = 0;
      for (size_t i = copy.samples.size(); i >= 2 && copy.samples[i - 1] == 0.0f; i -= 2) quiet++;
      return quiet > kRate / 2 && quiet < static_cast<int64_t>(copy.samples.size() / 2);
    });
    monitor.Close();
    heard.monitor = std::move(copy.samples);
    return heard;
  }
  // The frames from the first numbered one to the last (both channels), or
  // nothing when none is numbered.
  static std::vector<float> NumberedSpan(const std::vector<float>& samples) {
    const int64_t frames = static_cast<int64_t>(samples.size() / 2);
    int64_t first = 0, last = frames - 1;
    while (first < frames && samples[2 * first + 1] == 0.0f) first++;
    while (last >= first && samples[2 * last + 1] == 0.0f) last--;
    if (first > last) return {};
    return std::vector<float>(samples.begin() + 2 * first, samples.begin() + 2 * (last + 1));
  }
  // Where the numbering of a span first differs from 1, 2, 3...: -1 when it
  // counts through the whole sound.
  static int64_t FirstMisnumbered(const std::vector<float>& span) {
    const std::vector<float> played = MakeSound();
    const int64_t pad = kRate / 2;
    for (int64_t i = 0; i < kRate; i++)
      if (2 * i + 1 >= static_cast<int64_t>(span.size()) || span[2 * i + 1] != played[2 * (pad + i) + 1] ||
          span[2 * i] != played[2 * (pad + i)])
        return i;
    return static_cast<int64_t>(span.size() / 2) == kRate ? -1 : kRate;
  }
  static std::string DescribeFrame(const std::vector<float>& span, int64_t i) {
    if (2 * i + 1 >= static_cast<int64_t>(span.size()))
      return "past the end (" + std::to_string(span.size() / 2) + " frames)";
    return "numbered " + std::to_string(std::lround(double(span[2 * i + 1]) * 65536.0)) +
           " (0: silence put in; lower: frames repeated; higher: frames lost)";
  }
  // The link's promise: the sound played into the device reaches the reader
  // whole, once, in order and unchanged, with nothing put in between: the
  // numbered channel counts 1, 2, 3... without a hole, a repeat or a jump,
  // and the sine beside it is the one played, sample for sample. When it
  // does not, the copy of the sink's monitor tells at which stage the sound
  // went wrong, so that a fault of the playback is never taken for one of
  // the link (the copy is only that: a second reader of the monitor that
  // missed a frame proves nothing against a link that delivered them all).
  void ExpectSound(const Heard& heard, LVADServer& server) {
    const std::vector<float> played = NumberedSpan(heard.monitor);
    const std::vector<float> read = NumberedSpan(heard.reader);
    ASSERT_FALSE(read.empty()) << "no sound arrived through the link"
                               << (played.empty() ? " (the sink's monitor carried none: the sound server did not play it)"
                                                  : "");
    const int64_t readWrong = FirstMisnumbered(read);
    if (readWrong != -1) {
      const int64_t playedWrong = FirstMisnumbered(played);
      ASSERT_EQ(playedWrong, -1) << "the sound server's playback (before the link): frame " << playedWrong + 1
                                 << " of the sound is " << DescribeFrame(played, playedWrong);
      FAIL() << "the link: frame " << readWrong + 1 << " of the sound as played arrived "
             << DescribeFrame(read, readWrong) << "; " << read.size() / 2 << " numbered frames read, "
             << played.size() / 2 << " played";
    }
    EXPECT_EQ(server.GetDroppedFrames(), 0);
    // The spectrum's peak is at 1 kHz.
    LFFTPlan plan;
    ASSERT_TRUE(plan.Init(14));
    const int64_t n = 1 << 14;
    std::vector<double> re(n), im(n, 0.0);
    for (int64_t i = 0; i < n; i++) re[i] = read[2 * ((kRate - n) / 2 + i)];
    plan.Forward(re.data(), im.data());
    int64_t peak = 1;
    for (int64_t k = 1; k < n / 2; k++)
      if (std::hypot(re[k], im[k]) > std::hypot(re[peak], im[peak])) peak = k;
    EXPECT_NEAR(peak * static_cast<double>(kRate) / n, 1000.0, static_cast<double>(kRate) / n);
  }

  // The server's index of the virtual sink, 0 when there is none.
  uint32_t SinkIndex() {
    std::vector<LPulseDeviceInfo> sinks;
    (void)LPulseListSinks(sinks);
    for (const LPulseDeviceInfo& info : sinks)
      if (sink == info.name) return info.index;
    return 0;
  }

  std::string root;
  std::string sink;
  std::string previousDefault;
  std::string sample;  // in the sound server's sample cache
  ChildProcess helper;
  ChildProcess host;
};

TEST_F(VADLink, TheWholeExchangeCarriesSoundAndSurvivesAnApplicationRestart) {
  // The application registers and has the driver installed; then the audio
  // host loads it, and the driver finds the application through the helper.
  auto server = std::make_unique<LVADServer>();
  ASSERT_TRUE(server->Connect(kLVADDriverBundleName));
  EXPECT_NE(movra_testing::ReadFile(LVADGetInstalledDriverPath() + "/Contents/Info.plist").find("<string>13.03<"),
            std::string::npos);
  StartHost();
  ASSERT_TRUE(Eventually([&] { return server->GetAvailableFrames() > 0; })) << "the driver did not connect";
  ExpectSound(PlaySoundThrough(*server), *server);

  // The application restarts: its new endpoint is pushed to the driver,
  // which connects to it. The driver it offers is the one installed, so the
  // audio host goes on as it is: a restart would replace the sink under
  // the sound.
  const uint32_t sinkBeforeRestart = SinkIndex();
  ASSERT_NE(sinkBeforeRestart, 0u);
  server.reset();
  auto restarted = std::make_unique<LVADServer>();
  ASSERT_TRUE(restarted->Connect(kLVADDriverBundleName));
  ASSERT_TRUE(Eventually([&] { return restarted->GetAvailableFrames() > 0; })) << "the driver did not reconnect";
  // The sound goes through the new connection while the virtual device is
  // not yet the default output: once it is, whatever other programs play
  // to the default output mixes into the device beside the sound.
  ExpectSound(PlaySoundThrough(*restarted), *restarted);
  // The default output moves to the virtual device and back.
  char current[260] = {};
  ASSERT_TRUE(LPulseGetDefaultSink(current, sizeof(current)));
  previousDefault = current;
  ASSERT_TRUE(LUserSettingSetString("Player", "Device", "movra_test_sink2"));
  ASSERT_TRUE(restarted->StartWithoutProgress(kLVADDriverBundleName));
  ASSERT_TRUE(LPulseGetDefaultSink(current, sizeof(current)));
  EXPECT_EQ(std::string(current), sink);
  char stored[1024] = {};
  ASSERT_TRUE(_LUserSettingGetString("Audio", "OutputDefault", "", stored));
  EXPECT_EQ(std::string(stored), previousDefault);
  EXPECT_EQ(SinkIndex(), sinkBeforeRestart) << "the audio host was restarted by the application's restart";

  // A volume change of the device reaches the settings and the player's
  // device.
  ASSERT_EQ(movra_testing::RunProgram({"pactl", "set-sink-volume", sink, "55%"}), 0);
  EXPECT_TRUE(Eventually([] { return LUserSettingGetInt("Player", "Volume", -1) == 5; }));
  std::vector<double> volume;
  ASSERT_TRUE(LPulseGetSinkVolume("movra_test_sink2", volume));
  EXPECT_NEAR(volume[0], 0.55, 0.01);

  EXPECT_TRUE(LVADRestoreDefaultOutput());
  ASSERT_TRUE(LPulseGetDefaultSink(current, sizeof(current)));
  EXPECT_EQ(std::string(current), previousDefault);

  // Restarting the audio host reloads the driver (the sink is made anew),
  // which finds the application again.
  const uint32_t before = SinkIndex();
  LProcessInterfaceVoid job;
  ASSERT_TRUE(RestartCoreAudio(job));
  ASSERT_TRUE(Eventually([&] { return SinkIndex() != before && SinkIndex() != 0; }));
  LVADAudioBlock block;
  block.framesWanted = 8192;
  std::vector<float> chunk(8192 * 2);
  while (restarted->ReadAudio(block, chunk.data()) > 0) {
  }
  EXPECT_TRUE(Eventually([&] { return restarted->GetAvailableFrames() > 0; })) << "no sound after the restart";
}

}  // namespace
