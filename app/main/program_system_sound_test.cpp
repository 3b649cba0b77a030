// The program records the computer's own sound through the virtual audio
// device: the helper, the audio host and the driver run as the real programs
// from the build tree, the program as a child, and a tone played into the
// system's default output must reach the recording's file.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/services/installed_test_support.h"
#include "core/ipc/vad_link.h"
#include "core/settings/settings.h"
#include "core/testing/child_process.h"
#include "core/testing/test_support.h"
#include "media/sound/fft.h"
#include "media/sound/vad_server.h"
#include "platform/sys/pulse/pulse.h"

using namespace movra_testing;

namespace {

std::string Binary(const char* relative) { return std::string(getenv("MOVRA_BINARY_DIR")) + "/" + relative; }

std::string DefaultSink() {
  char name[260] = {};
  return LPulseGetDefaultSink(name, sizeof(name)) ? name : "";
}

std::string Setting(const char* section, const char* key) {
  char text[1024] = {};
  if (!_LUserSettingGetString(section, key, "", text)) return "";
  return text;
}

// The spectra (magnitudes of 2^14 bins at 44100 Hz) of the windows of mono
// float samples that lie inside the 1 kHz tone (its bin within 0.9 of its
// strongest), the strongest first; empty when the samples are too short.
std::vector<std::vector<double>> ToneSpectra(const std::string& pcm) {
  const float* s = reinterpret_cast<const float*>(pcm.data());
  const size_t count = pcm.size() / sizeof(float);
  const size_t n = size_t(1) << 14;
  LFFTPlan plan;
  if (count < n || !plan.Init(14)) return {};
  const size_t toneBin = size_t(std::lround(1000.0 * double(n) / 44100));
  std::vector<std::vector<double>> all;
  for (size_t from = 0; from + n <= count; from += n / 4) {
    std::vector<double> re(s + from, s + from + n), im(n, 0.0), magnitude(n / 2);
    plan.Forward(re.data(), im.data());
    for (size_t k = 0; k < n / 2; k++) magnitude[k] = std::hypot(re[k], im[k]);
    all.push_back(std::move(magnitude));
  }
  std::sort(all.begin(), all.end(), [&](const auto& a, const auto& b) { return a[toneBin] > b[toneBin]; });
  const double strongest = all.front()[toneBin];
  while (all.back()[toneBin] < 0.9 * strongest) all.pop_back();
  return all;
}

double Frequency(size_t bin) { return double(bin) * 44100 / double(1 << 14); }

double BandPeak(const std::vector<double>& spectrum, double hz) {
  const size_t centre = size_t(std::lround(hz * double(1 << 14) / 44100));
  double peak = 0;
  for (size_t k = centre - 2; k <= centre + 2; k++) peak = std::max(peak, spectrum[k]);
  return peak;
}

class ProgramSystemSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test sound server (scripts/services)";
    home = MakeFreshHome("movra-system-sound");
    root = MakeTempFolder("movra-system-sound-root");
    ASSERT_FALSE(root.empty());
    // The helper's socket folder must be reachable by every user.
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    const std::string system = root + "/system", runtime = root + "/run";
    ASSERT_EQ(mkdir(system.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    setenv("MOVRA_SYSTEM_SERVICE_DIR", system.c_str(), 1);
    setenv("MOVRA_AUDIO_PLUGIN_DIR", (root + "/plugins").c_str(), 1);
    setenv("MOVRA_PLUGINS_DIR", Binary("PlugIns").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    // The helper runs from the build tree; its installed copy and service
    // unit stand here.
    WriteFile(root + "/movra-vad-helper.service", "[Service]\n");
    setenv("MOVRA_HELPER_UNIT_PATH", (root + "/movra-vad-helper.service").c_str(), 1);
    WriteFile(root + "/MovraVadHelper", "");
    setenv("MOVRA_HELPER_TOOL_PATH", (root + "/MovraVadHelper").c_str(), 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    const struct {
      const char* key;
      const char* value;
    } presets[] = {{"WarnGameCapture", "0"},       {"WarnMinimizingMovra", "0"},   {"WarnShortMovie", "1"},
                   {"CaptureMode", "0"},           {"DisplayCountdownTimer", "0"}, {"ScreenCaptureFPS", "30"},
                   {"ScreenCaptureLeft", "200"},   {"ScreenCaptureTop", "200"},    {"ScreenCaptureRight", "360"},
                   {"ScreenCaptureBottom", "320"}, {"CaptureSound", "1"},          {"CaptureSoundFromSpeakers", "1"},
                   {"CaptureSoundFromMic", "1"}};
    for (const auto& p : presets) ASSERT_TRUE(LUserSettingSetString("Settings", p.key, p.value));
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Ddcx"));
    ASSERT_TRUE(movra_services_testing::MarkHomeInstalled());
    // The computer's sound mixed with the microphone (the 440 Hz source).
    ASSERT_TRUE(
        LUserSettingSetString("Settings", "SoundMoniker", "LAudioMixer 2 20 Movra Virtual Device 15 movra_test_sine "));
    previous = DefaultSink();
    ASSERT_FALSE(previous.empty());
    sink = "movra_vad_program_" + std::to_string(getpid());

    // The driver is installed once through the helper, then the audio host
    // loads it and the virtual device appears.
    ASSERT_TRUE(helper.Start({Binary("helper/MovraVadHelper")}));
    ASSERT_TRUE(helper.WaitReady());
    {
      LVADServer installer;
      ASSERT_TRUE(installer.Connect(kLVADDriverBundleName));
    }
    ASSERT_TRUE(host.Start({Binary("host/movra-audio-host"), "--sink-name", sink, "--storage", root + "/storage"}));
    ASSERT_TRUE(host.WaitReady());
    ASSERT_TRUE(Eventually([] { return IsVirtualAudioDeviceInstalled(); }));
  }
  void TearDown() override {
    program.Stop();
    host.Stop();
    helper.Stop();
    if (!previous.empty()) (void)LPulseSetDefaultSink(previous.c_str());
    RemoveTree(root);
  }

  void StartProgram(const std::vector<std::string>& args) {
    std::vector<std::string> all = {Binary("app/main/movra")};
    all.insert(all.end(), args.begin(), args.end());
    ASSERT_TRUE(program.Start(all));
  }
  static int Later(const char* option) { return RunProgram({Binary("app/main/movra"), option}); }

  // Three seconds of a 1 kHz tone at 0.9 of full scale (about twice the
  // microphone's sine), played into the default output.
  void PlayTone() {
    std::vector<float> tone(44100 * 3 * 2);
    for (size_t i = 0; i < tone.size() / 2; i++)
      tone[2 * i] = tone[2 * i + 1] = 0.9f * float(std::sin(2 * M_PI * 1000.0 * double(i) / 44100));
    const std::string path = root + "/tone.raw";
    WriteFile(path, std::string(reinterpret_cast<const char*>(tone.data()), tone.size() * sizeof(float)));
    EXPECT_EQ(RunProgram({"paplay", "--raw", "--format=float32le", "--rate=44100", "--channels=2", path}), 0);
  }

  // Records with -record while the tone plays into the default output,
  // stops, and answers the spectra of the file's sound while the tone
  // plays.
  std::vector<std::vector<double>> RecordWithTone() {
    const std::string file = home + "/Videos/Movra/Untitled 1.mp4";
    StartProgram({"-record"});
    struct stat st;
    EXPECT_TRUE(Eventually([&] { return stat(file.c_str(), &st) == 0; })) << "the recording did not start";
    // While recording, everything plays into the virtual device; the output
    // the user had is written down.
    EXPECT_TRUE(Eventually([&] { return DefaultSink() == sink; }));
    EXPECT_EQ(Setting("Audio", "OutputDefault"), previous);
    PlayTone();
    EXPECT_EQ(Later("-stop"), 0);
    EXPECT_EQ(Later("-exit"), 0);
    EXPECT_EQ(program.Wait(60), 0);
    return ToneSpectra(ReadCommand("ffmpeg -v error -i '" + file + "' -vn -ac 1 -ar 44100 -f f32le -"));
  }

  std::string home, root, sink, previous;
  ChildProcess helper, host, program;
};

TEST_F(ProgramSystemSoundTest, RecordsTheComputersSoundAndGivesTheOutputBack) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "SoundMoniker", "Movra Virtual Device"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "CaptureSoundFromMic", "0"));
  // Playing the recording through to the output the user had must not
  // disturb the recording or the hand-back of the output.
  ASSERT_TRUE(LUserSettingSetString("Settings", "Playthrough", "1"));
  const std::vector<std::vector<double>> spectra = RecordWithTone();
  ASSERT_FALSE(spectra.empty()) << "no sound track";
  // The output is given back and nothing is left to restore.
  EXPECT_EQ(DefaultSink(), previous);
  EXPECT_EQ(Setting("Audio", "OutputDefault"), "");
  // The tone is the loudest sound of the file; the microphone, which would
  // sound all through it, is not in it. Whatever else plays into the default
  // output is the computer's sound and is recorded too: the tests beside this
  // one play their programs' short stop tone (441 and 657 Hz), so the window
  // of the tone with the least of 440 Hz is the one judged.
  const std::vector<double> spectrum =
      *std::min_element(spectra.begin(), spectra.end(),
                        [](const auto& a, const auto& b) { return BandPeak(a, 440.0) < BandPeak(b, 440.0); });
  size_t peak = 1;
  for (size_t k = 1; k < spectrum.size(); k++)
    if (spectrum[k] > spectrum[peak]) peak = k;
  EXPECT_NEAR(Frequency(peak), 1000.0, 44100.0 / (1 << 14));
  EXPECT_LT(BandPeak(spectrum, 440.0) * 30, spectrum[peak]);
}

TEST_F(ProgramSystemSoundTest, MixesTheComputersSoundWithTheMicrophone) {
  // Both sources chosen: the mixer of the virtual device and the 440 Hz
  // microphone; no playthrough.
  const std::vector<std::vector<double>> spectra = RecordWithTone();
  ASSERT_FALSE(spectra.empty()) << "no sound track: "
                                << ReadCommand("ffprobe -v error -show_streams '" + home +
                                               "/Videos/Movra/Untitled 1.mp4' 2>&1 | grep -E 'codec_name|duration='");
  const std::vector<double>& spectrum = spectra.front();
  const double quiet = BandPeak(spectrum, 3000.0);
  EXPECT_GT(BandPeak(spectrum, 1000.0), 30 * quiet);
  EXPECT_GT(BandPeak(spectrum, 440.0), 30 * quiet);
  EXPECT_EQ(DefaultSink(), previous);
}

TEST_F(ProgramSystemSoundTest, AStartAfterACrashGivesTheRecordedOutputBack) {
  // The last run ended while the virtual device was the default output.
  ASSERT_TRUE(LPulseSetDefaultSink(sink.c_str()));
  ASSERT_TRUE(LUserSettingSetString("Audio", "OutputDefault", previous.c_str()));
  StartProgram({});
  EXPECT_TRUE(Eventually([&] { return DefaultSink() == previous; }));
  EXPECT_EQ(Later("-exit"), 0);
  ASSERT_EQ(program.Wait(60), 0);
  EXPECT_EQ(Setting("Audio", "OutputDefault"), "");
}

TEST_F(ProgramSystemSoundTest, WithoutTheDeviceTheInstallationFailureIsReported) {
  // The host is gone and nothing can install the device (no administrator
  // rights here): the start-up check reports it in its box.
  host.Stop();
  ASSERT_TRUE(Eventually([] { return !IsVirtualAudioDeviceInstalled(); }));
  const std::string text = ReadCommand("'" + Binary("app/main/movra") + "' 2>&1");
  EXPECT_NE(text.find("Virtual Audio Device Installation Failed"), std::string::npos) << text;
  EXPECT_NE(text.find("failed to install properly"), std::string::npos) << text;
}

}  // namespace
