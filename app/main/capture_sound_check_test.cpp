// test-labels: pulse
// The capture sound check against PulseAudio: the test server has a sound
// input (its default source), a private server started here has none (only
// the monitor of a null sink, which is no input).
#include "app/main/capture_sound_check.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/testing/test_support.h"

using namespace movra_testing;

namespace {

const char kCamera[] = "/dev/video7";

bool RunCheck(const char* video, const char* sound) {
  LCaptureSoundCheckThread thread(nullptr, video, sound);
  EXPECT_TRUE(thread.Start());
  thread.Join();
  return thread.HasPosted();
}

// A PulseAudio server of its own with no source but a sink's monitor.
class SilentServer {
 public:
  SilentServer() {
    m_folder = MakeTempFolder("movra-silent-pulse");
    const std::string config = m_folder + "/default.pa";
    WriteFile(config,
              "load-module module-native-protocol-unix\n"
              "load-module module-null-sink sink_name=movra_silent sink_properties=device.description=Silent\n");
    // The daemon must not take the test server for its own running copy,
    // nor claim the session bus name of the test server.
    m_env = "env -u PULSE_SERVER -u DBUS_SESSION_BUS_ADDRESS HOME=" + m_folder + " PULSE_RUNTIME_PATH=" + m_folder +
            "/run ";
    int status = -1;
    ReadCommand(m_env + "pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit --use-pid-file=yes -n -F " +
                    config + " --log-target=file:" + m_folder + "/pulse.log >/dev/null 2>&1",
                &status);
    m_server = "unix:" + m_folder + "/run/native";
    for (int i = 0; i < 300 && !Ready(); ++i) usleep(100000);  // up to 30 s on a busy machine
  }
  ~SilentServer() {
    ReadCommand(m_env + "pulseaudio --kill >/dev/null 2>&1");
    RemoveTree(m_folder);
  }
  bool Ready() {
    int status = -1;
    ReadCommand("PULSE_SERVER=" + m_server + " pactl info >/dev/null 2>&1", &status);
    return status == 0;
  }
  const std::string& GetServer() const { return m_server; }

 private:
  std::string m_folder, m_env, m_server;
};

TEST(CaptureSoundCheck, WhatIsCheckedFollowsTheMonikers) {
  const struct {
    const char* video;
    const char* sound;
    bool checkVideo, checkSound;
  } cases[] = {
      {"KOVScreenCapture:0,0,1920,1080", "movra_test_sine", false, true},
      {"KOVIPCamrCapture:http://127.0.0.1/", "movra_test_sine", true, true},
      {kCamera, "movra_test_sine", true, true},
      {kCamera, "", true, true},
  };
  for (const auto& c : cases) {
    LCaptureSoundCheckThread thread(nullptr, c.video, c.sound);
    EXPECT_EQ(thread.WillCheckVideo(), c.checkVideo) << c.video;
    EXPECT_EQ(thread.WillCheckSound(), c.checkSound) << c.video;
  }
}

TEST(CaptureSoundCheck, APresentInputEndsSilently) {
  if (!getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the sound server of the test services";
  EXPECT_EQ(LGetDefaultSoundInputDeviceName(), "movra_test_sine");
  EXPECT_FALSE(RunCheck(kCamera, "movra_test_sine"));
  // A chosen input that is gone: the default input answers for it.
  EXPECT_FALSE(RunCheck(kCamera, "movra_no_such_input"));
}

TEST(CaptureSoundCheck, WithoutAnyInputTheWindowIsTold) {
  if (!getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the sound server of the test services";
  const std::string shared = getenv("PULSE_SERVER");
  {
    SilentServer silent;
    ASSERT_TRUE(silent.Ready());
    setenv("PULSE_SERVER", silent.GetServer().c_str(), 1);
    EXPECT_EQ(LGetDefaultSoundInputDeviceName(), "movra_silent.monitor");
    EXPECT_TRUE(RunCheck(kCamera, "movra_test_sine"));
    EXPECT_TRUE(RunCheck(kCamera, ""));
    // A screen never asks.
    EXPECT_FALSE(RunCheck("KOVScreenCapture:0,0,1920,1080", "movra_test_sine"));
    // Nor does a check without a video moniker.
    EXPECT_FALSE(RunCheck("", ""));
  }
  setenv("PULSE_SERVER", shared.c_str(), 1);
}

}  // namespace
