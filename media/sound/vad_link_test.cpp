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
    movra_testing::RemoveTree(root);
  }
  void StartHost() {
    ASSERT_TRUE(host.Start({Binary("host/movra-audio-host"), "--sink-name", sink, "--storage", root + "/storage"}));
    ASSERT_TRUE(host.WaitReady());
  }
  // Plays one second of a 1 kHz sine into the virtual device and collects
  // what reaches the server until the sound has passed.
  std::vector<float> PlaySineThrough(LVADServer& server) {
    // Half a second of silence around it: the sound server's playback
    // client loses a few milliseconds where its stream starts and drains.
    const int pad = kRate / 2;
    std::vector<float> sine((pad + kRate + pad) * 2, 0.0f);
    for (int i = 0; i < kRate; i++)
      sine[2 * (pad + i)] = sine[2 * (pad + i) + 1] = 0.5f * std::sin(2 * M_PI * 1000.0 * i / kRate);
    const std::string file = root + "/sine.raw";
    FILE* f = fopen(file.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    fwrite(sine.data(), sizeof(float), sine.size(), f);
    fclose(f);
    // What came before is not part of the sound.
    std::vector<float> chunk(8192 * 2);
    LVADAudioBlock block;
    block.framesWanted = 8192;
    while (server.ReadAudio(block, chunk.data()) > 0) {
    }
    EXPECT_EQ(movra_testing::RunProgram({"paplay", "-d", sink, "--raw", "--format=float32le", "--rate=44100",
                                         "--channels=2", file}),
              0);
    std::vector<float> heard;
    int64_t silentAfter = -1;
    Eventually([&] {
      int64_t n;
      while ((n = server.ReadAudio(block, chunk.data())) > 0) {
        for (int64_t i = 0; i < n; i++) {
          bool loud = std::fabs(chunk[2 * i]) > 0.01f;
          if (loud) silentAfter = 0;
          else if (silentAfter >= 0) silentAfter++;
        }
        heard.insert(heard.end(), chunk.begin(), chunk.begin() + n * 2);
      }
      return silentAfter > kRate / 2;
    });
    return heard;
  }
  void ExpectSine(const std::vector<float>& heard, LVADServer& server) {
    const int64_t frames = static_cast<int64_t>(heard.size() / 2);
    int64_t first = -1, last = -1;
    for (int64_t i = 0; i < frames; i++)
      if (std::fabs(heard[2 * i]) > 0.01f) {
        if (first < 0) first = i;
        last = i;
      }
    ASSERT_GE(first, 0) << "no sound arrived";
    // Under 1 % of the frames lost, and no gap inside the sound.
    const int64_t span = last - first + 1;
    EXPECT_GT(span, kRate * 99 / 100);
    EXPECT_LT(span, kRate * 101 / 100);
    EXPECT_EQ(server.GetDroppedFrames(), 0);
    int64_t run = 0, longest = 0;
    for (int64_t i = first; i <= last; i++) {
      run = std::fabs(heard[2 * i]) < 1e-4f ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 2);
    // The spectrum's peak is at 1 kHz.
    LFFTPlan plan;
    ASSERT_TRUE(plan.Init(14));
    const int64_t n = 1 << 14;
    ASSERT_GE(span, n);
    std::vector<double> re(n), im(n, 0.0);
    for (int64_t i = 0; i < n; i++) re[i] = heard[2 * (first + (span - n) / 2 + i)];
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
  ExpectSine(PlaySineThrough(*server), *server);

  // The application restarts: its new endpoint is pushed to the driver,
  // which connects to it.
  server.reset();
  auto restarted = std::make_unique<LVADServer>();
  ASSERT_TRUE(restarted->Connect(kLVADDriverBundleName));
  ASSERT_TRUE(Eventually([&] { return restarted->GetAvailableFrames() > 0; })) << "the driver did not reconnect";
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
  ExpectSine(PlaySineThrough(*restarted), *restarted);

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
