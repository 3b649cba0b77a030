// The camera chooser over a stand-in device layer with two cameras: what it
// lists, what it selects from a stored record and what it reads back.
#include "gui/video/video_capture_device_control.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/window/window_test_app.h"
#include "media/video/camera_device.h"

namespace {

constexpr int32_t kDevices = 10, kFormats = 11, kWide = 12, kFirst = 20, kLast = 21;

// Answers the device queries with fixed data, so the tests need no camera. The desk camera names
// its smaller size first, which lets the tests show that the chooser's order does not simply
// follow the backend's.
class TwoCameras : public LCameraBackend {
 public:
  std::vector<LCameraDeviceInfo> ListDevices() override {
    LCameraDeviceInfo desk{"Desk Camera", "fake0", {}};
    desk.sizes = {{kLV4L2FormatYUYV, 640, 480, 5, 30}, {kLV4L2FormatYUYV, 1280, 720, 5, 30}};
    LCameraDeviceInfo room{"Room Camera", "fake1", {}};
    room.sizes = {{kLV4L2FormatYUYV, 320, 240, 15, 15}};
    return {desk, room};
  }
  std::unique_ptr<LCameraStream> Open(const LCameraDeviceInfo&, const LCameraFrameSize&, std::string* error) override {
    // The chooser only lists devices and formats, so opening a stream just fails with a text.
    if (error) *error = "not used";
    return nullptr;
  }
};

class VideoCaptureDeviceControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    // The backend must be in place before Attach, which asks it for the devices.
    LSetCameraBackend(&backend);
    ASSERT_TRUE(window.CreateDialogWindow(400, 200));
    window.CreatePullDownListAt(kDevices, 10, 10, 300, 22);
    window.CreatePullDownListAt(kFormats, 10, 40, 300, 22);
    window.CreateCheckBoxAt(kWide, "16:9", 10, 70, 100, 22);
    window.CreateCheckBoxAt(kFirst, "first", 10, 100, 100, 22);
    window.CreateCheckBoxAt(kLast, "last", 10, 130, 100, 22);
  }
  void TearDown() override {
    // The chooser lets go of the window before the window is destroyed, and the global backend
    // pointer is cleared before the fixture's member dies.
    chooser.Detach();
    window.Destroy();
    LSetCameraBackend(nullptr);
  }
  std::string Item(int32_t id, int index) const {
    char text[260] = {};
    window.GetPullDownListItemText(id, index, text);
    return text;
  }
  TwoCameras backend;
  LTestCommandRecorder<LWindow> window;
  // All five ids are given, so the optional format list, check box and control range are covered
  // as well.
  LVideoCaptureDeviceControl chooser{kDevices, kFormats, kWide, kFirst, kLast};
};

TEST_F(VideoCaptureDeviceControlTest, ListsTheDevicesAndTheChosenOnesFormatsLargestFirst) {
  // The second device is stored, so a selection of 1 cannot come from the fallback to the first
  // item.
  chooser.Attach(&window, LVideoCaptureDevice("Room Camera", 0, {}), 1);
  ASSERT_EQ(window.GetPullDownListCount(kDevices), 2);
  EXPECT_EQ(Item(kDevices, 0), "Desk Camera");
  EXPECT_EQ(Item(kDevices, 1), "Room Camera");
  EXPECT_EQ(window.GetPullDownListSelection(kDevices), 1);
  ASSERT_EQ(window.GetPullDownListCount(kFormats), 1);
  // The ratio in the text is in lowest terms: 320 x 240 gives 4:3.
  EXPECT_EQ(Item(kFormats, 0), "320 x 240 [4:3], 30.00 fps, RGB");

  // Choosing the other camera and refreshing lists its formats, 720p first.
  window.SelectPullDownListItem(kDevices, 0);
  // The chooser does not watch the device list; the formats change only when it is told to read
  // the selection again.
  chooser.Refresh();
  ASSERT_EQ(window.GetPullDownListCount(kFormats), 2);
  EXPECT_EQ(Item(kFormats, 0), "1280 x 720 [16:9], 30.00 fps, RGB");
  EXPECT_EQ(Item(kFormats, 1), "640 x 480 [4:3], 30.00 fps, RGB");
}

TEST_F(VideoCaptureDeviceControlTest, SelectsTheStoredRecordAndReportsOnlyRealChanges) {
  // 32:18 is 16:9: the box is ticked and reading back changes nothing.
  LVideoCaptureDevice stored("Desk Camera", 1, LAspectRatio{32, 18});
  chooser.Attach(&window, stored, 1);
  EXPECT_EQ(window.GetPullDownListSelection(kDevices), 0);
  // Index 1 is the 640 x 480 entry; FillFormats alone would have left 0 selected.
  EXPECT_EQ(window.GetPullDownListSelection(kFormats), 1);
  EXPECT_TRUE(window.GetCheck(kWide));
  // The comparison uses the old 32:18 and the box's 16:9, which are equal as ratios, and then
  // stores the latter.
  EXPECT_FALSE(chooser.GetSelectedDevice(stored));
  EXPECT_STREQ(stored.moniker.GetText(), "Desk Camera");
  EXPECT_EQ(stored.formatIndex, 1);
  // The cross product accepts any multiple of 16:9, so the check does not depend on which form is
  // stored.
  EXPECT_EQ(stored.aspect.x * 9, stored.aspect.y * 16);

  struct {
    // Each case gives the controls' state after a start from the desk camera, format 1 and a
    // ticked box.
    const char* what;
    int device, format;
    bool wide;
  } cases[] = {{"other format", 0, 0, true}, {"box cleared", 0, 1, false}, {"other device", 1, 0, true}};
  for (const auto& c : cases) {
    LVideoCaptureDevice before("Desk Camera", 1, LAspectRatio{16, 9});
    // The previous case left the controls changed, so each one starts by setting them from the
    // same record.
    chooser.Select(before);
    window.SelectPullDownListItem(kDevices, c.device);
    // The room camera has a single format, so the list must be refilled before index 0 means that
    // format.
    if (c.device != 0) chooser.Refresh();
    window.SelectPullDownListItem(kFormats, c.format);
    window.SetCheck(kWide, c.wide);
    EXPECT_TRUE(chooser.GetSelectedDevice(before)) << c.what;
    EXPECT_EQ(before.formatIndex, c.format) << c.what;
    EXPECT_EQ(before.aspect.IsWide(), c.wide) << c.what;
  }

  // A 4:3 record leaves the box clear; an unknown device selects the first.
  chooser.Select(LVideoCaptureDevice("Gone Camera", -1, LAspectRatio{4, 3}));
  EXPECT_FALSE(window.GetCheck(kWide));
  EXPECT_EQ(window.GetPullDownListSelection(kDevices), 0);
  // The stored index of -1 is not in the list, so the first format stays selected.
  EXPECT_EQ(window.GetPullDownListSelection(kFormats), 0);
}

TEST_F(VideoCaptureDeviceControlTest, EnablingFollowsTheChooserAndTheLists) {
  chooser.SetEnabled(false);
  // The flag was set while detached; Attach applies it through UpdateEnabled, even to the lists
  // that have items.
  chooser.Attach(&window, LVideoCaptureDevice(), 1);
  for (int32_t id : {kDevices, kFormats, kFirst, kLast}) EXPECT_FALSE(LIsViewEnabled(window.GetControlView(id))) << id;
  chooser.SetEnabled(true);
  // SetEnabled only stores the flag, so the controls follow after this call.
  chooser.UpdateEnabled();
  for (int32_t id : {kDevices, kFormats, kFirst, kLast}) EXPECT_TRUE(LIsViewEnabled(window.GetControlView(id))) << id;

  // Without cameras (the muxed kinds list none here) both lists are off
  // and nothing is chosen; a reload for cameras brings them back.
  chooser.Reload(6);
  // Kind 6 has both muxed bits and no camera bit, so FillDevices adds nothing to the emptied list.
  EXPECT_EQ(window.GetPullDownListCount(kDevices), 0);
  EXPECT_FALSE(LIsViewEnabled(window.GetControlView(kDevices)));
  // With no device selected there is no name to ask formats for, so this list is empty and
  // disabled too.
  EXPECT_FALSE(LIsViewEnabled(window.GetControlView(kFormats)));
  LVideoCaptureDevice read("Desk Camera", 0, {});
  // The name went from the desk camera to an empty text, which counts as a change.
  EXPECT_TRUE(chooser.GetSelectedDevice(read));
  EXPECT_STREQ(read.moniker.GetText(), "");
  chooser.Reload(1);
  EXPECT_EQ(window.GetPullDownListCount(kDevices), 2);
  EXPECT_TRUE(LIsViewEnabled(window.GetControlView(kDevices)));

  chooser.Detach();
  LVideoCaptureDevice untouched("Room Camera", 3, {});
  // A detached chooser returns before it writes, so both the name and the index 3 survive.
  EXPECT_FALSE(chooser.GetSelectedDevice(untouched));
  EXPECT_STREQ(untouched.moniker.GetText(), "Room Camera");
  EXPECT_EQ(untouched.formatIndex, 3);
}

}  // namespace
