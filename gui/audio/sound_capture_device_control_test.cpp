// test-labels: pulse
// The sound chooser over the test sound server's input devices: what it
// lists, what it selects from a stored moniker and the moniker each state
// of the two boxes gives.
#include "gui/audio/sound_capture_device_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gui/window/window_test_app.h"
#include "media/sound/sound_device.h"

namespace {

constexpr int32_t kDevices = 10, kMicrophone = 11, kSystem = 12, kSystemList = 13;
constexpr const char kSine[] = "movra_test_sine";  // the server's input, see scripts/services

class SoundCaptureDeviceControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test sound server (scripts/services)";
    LTestApp();
    ASSERT_TRUE(window.CreateDialogWindow(400, 200));
    window.CreatePullDownListAt(kDevices, 10, 10, 300, 22);
    window.CreateCheckBoxAt(kMicrophone, "Microphone", 10, 40, 150, 22);
    window.CreateCheckBoxAt(kSystem, "System sound", 10, 70, 150, 22);
    window.CreatePullDownListAt(kSystemList, 10, 100, 300, 22);
  }
  void TearDown() override { window.Destroy(); }
  std::string SelectedUID() const { return chooser.GetItemUID(window.GetPullDownListSelection(kDevices)); }
  LTestCommandRecorder<LWindow> window;
  LSoundCaptureDeviceControl chooser{kDevices, kMicrophone, kSystem, kSystemList};
};

TEST_F(SoundCaptureDeviceControlTest, ListsTheInputDevicesAndFindsTheOneInAMixerMoniker) {
  const std::string mixer = std::string("LAudioMixer 2 20 Movra Virtual Device 15 ") + kSine + " ";
  chooser.Attach(&window, mixer.c_str());
  LSoundInputDeviceRecord* list = nullptr;
  const int count = LSoundInputDevice::Enumerate(&list);
  int withUID = 0;
  for (const LSoundInputDeviceRecord* r = list; r; r = r->next) withUID += r->uid[0] ? 1 : 0;
  LSoundInputDeviceListDeleteAll(list);
  ASSERT_GT(count, 0);
  EXPECT_EQ(window.GetPullDownListCount(kDevices), withUID);
  EXPECT_EQ(SelectedUID(), kSine);
  char name[260] = {};
  window.GetPullDownListSelectedText(kDevices, name);
  EXPECT_STREQ(name, "MovraTestSine");
  EXPECT_TRUE(LIsViewEnabled(window.GetControlView(kDevices)));
  // The virtual device is not installed for this test: its list stays empty.
  EXPECT_EQ(window.GetPullDownListCount(kSystemList), 0);

  // A moniker naming no device selects the first; a disabled chooser keeps
  // the list off.
  chooser.SetEnabled(false);
  chooser.Attach(&window, "no such device");
  EXPECT_EQ(window.GetPullDownListSelection(kDevices), 0);
  EXPECT_FALSE(LIsViewEnabled(window.GetControlView(kDevices)));
}

TEST_F(SoundCaptureDeviceControlTest, TheBoxesGiveTheMoniker) {
  chooser.Attach(&window, kSine);
  ASSERT_EQ(SelectedUID(), kSine);
  const std::string both = "LAudioMixer 2 20 Movra Virtual Device 15 movra_test_sine ";
  const struct {
    bool microphone, system;
    std::string moniker;
  } cases[] = {{false, false, ""}, {true, false, kSine}, {false, true, "Movra Virtual Device"}, {true, true, both}};
  for (const auto& c : cases) {
    window.SetCheck(kMicrophone, c.microphone);
    window.SetCheck(kSystem, c.system);
    LSoundCaptureDevice device("something else");
    EXPECT_TRUE(chooser.GetSelectedDevice(device)) << c.moniker;
    EXPECT_EQ(std::string(device.GetMoniker()), c.moniker);
    // Read again without touching the controls: no change.
    EXPECT_FALSE(chooser.GetSelectedDevice(device)) << c.moniker;
    EXPECT_EQ(std::string(device.GetMoniker()), c.moniker);
  }

  chooser.Detach();
  LSoundCaptureDevice untouched("kept");
  EXPECT_FALSE(chooser.GetSelectedDevice(untouched));
  EXPECT_STREQ(untouched.GetMoniker(), "kept");
}

TEST_F(SoundCaptureDeviceControlTest, WithoutASystemBoxTheSelectedDeviceIsTheMoniker) {
  LSoundCaptureDeviceControl plain(kDevices, kMicrophone);
  plain.Attach(&window, kSine);
  window.SetCheck(kMicrophone, false);  // the box does not count without a system box
  LSoundCaptureDevice device;
  EXPECT_TRUE(plain.GetSelectedDevice(device));
  EXPECT_STREQ(device.GetMoniker(), kSine);
  plain.Detach();
}

}  // namespace
