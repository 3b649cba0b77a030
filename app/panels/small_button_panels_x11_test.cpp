// test-labels: x11 pulse
// The play-controls row and the volume popup on the test X server, used with
// the mouse. The popup's host applies what it is told to the second test
// output of the sound server, read back with pactl.
#include "app/panels/small_button_panels.h"

#include <gtest/gtest.h>

#include <QPixmap>
#include <QSlider>
#include <QString>
#include <QWidget>
#include <string>

#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"
#include "media/sound/sound_device.h"

namespace {

constexpr const char kSink[] = "movra_test_sink2";  // see scripts/services

// A left click at a screen point; the pointer comes from beside it (a
// synchronous move to where it already is would wait for good).
void Click(QPoint p) {
  LTestXdotool("mousemove --sync " + std::to_string(p.x() + 1) + " " + std::to_string(p.y() + 1) +
               " mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
}

void ClickCentre(QWidget* widget) { Click(widget->mapToGlobal(widget->rect().center())); }

std::string Pactl(const std::string& arguments) {
  std::string out = movra_testing::ReadCommand("pactl " + arguments + " 2>&1");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The first channel's volume in percent as pactl prints it ("...  42% ...").
int SinkPercent() {
  const std::string out = Pactl(std::string("get-sink-volume ") + kSink);
  const size_t percent = out.find('%');
  if (percent == std::string::npos) return -1;
  size_t start = percent;
  while (start > 0 && isdigit(static_cast<unsigned char>(out[start - 1]))) --start;
  return atoi(out.substr(start, percent - start).c_str());
}

// Applies the popup's changes to the sink, as a player does to its output.
class VolumeHost : public LTestCommandRecorder<LDialog> {
 public:
  void OnCommand(uint32_t command, uint32_t detail) override {
    if (command == uint32_t(kVolumeCmdMute) || command == uint32_t(kVolumeCmdChanged)) {
      const LSoundPlayDevice output(LSoundPlayDevice::FindDevice("MovraTestSink2"), 0, 1);
      output.SetVolumeScalar(popup.GetVolume() / 100.0);
      output.SetMute(popup.IsMuted());
    }
    LTestCommandRecorder<LDialog>::OnCommand(command, detail);
  }
  PlayerVolumePopup popup;
};

class SmallButtonPanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    ASSERT_TRUE(host.CreateResizableWindow(800, 200));
    host.Show(true);
    ASSERT_TRUE(LTestWaitUntilPlaced(host));
  }
  void TearDown() override { host.Destroy(); }
  VolumeHost host;
};

TEST_F(SmallButtonPanelsTest, PlayControlsAreCentredAndForwardTheirCommands) {
  MovraPlayControls controls;
  controls.CreateInParent(&host);
  controls.SetPanelRect(0, 50, 800, 100);
  ASSERT_TRUE(LTestRunUntil([&] { return controls.GetControlView(kPlayCmdFirst)->isVisible(); }));
  int left = 0, top = 0, width = 0, height = 0, lastLeft = 0, lastWidth = 0;
  controls.GetControlRect(kPlayCmdFirst, &left, &top, &width, &height);
  controls.GetControlRect(kPlayCmdLast, &lastLeft, &top, &lastWidth, &height);
  EXPECT_GT(width, 0);
  EXPECT_LE(std::abs(left - (800 - (lastLeft + lastWidth))), 1) << "the row is centred";
  EXPECT_LE(std::abs(top - (100 - height) / 2), 1);
  for (int id = kPlayCmdFirst; id <= kPlayCmdLast; ++id) ClickCentre(controls.GetControlView(id));
  ASSERT_TRUE(LTestRunUntil([&] { return host.Count(kPlayCmdLast) == 1; }));
  std::vector<uint32_t> forwarded;
  for (uint32_t c : host.commands)
    if (c >= uint32_t(kPlayCmdFirst) && c <= uint32_t(kPlayCmdLast)) forwarded.push_back(c);
  EXPECT_EQ(forwarded, (std::vector<uint32_t>{5008, 5009, 5010, 5011, 5012}));
  if (const char* folder = getenv("MOVRA_SCREENSHOT_DIR"))
    controls.GetHandle()->grab().save(QString(folder) + "/play-controls.png");
  controls.DestroyPanel();
}

TEST_F(SmallButtonPanelsTest, VolumePopupSetsTheOutputsVolumeAndMute) {
  if (!getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test sound server (scripts/services)";
  ASSERT_EQ(Pactl(std::string("set-sink-volume ") + kSink + " 100%"), "");
  ASSERT_EQ(Pactl(std::string("set-sink-mute ") + kSink + " 0"), "");
  PlayerVolumePopup& popup = host.popup;
  int sx = 0, sy = 0;
  host.GetScreenPosition(&sx, &sy);
  ASSERT_TRUE(popup.Open(&host, sx + 20, sy + 20));
  ASSERT_TRUE(LTestWaitUntilPlaced(popup));
  auto* slider = qobject_cast<QSlider*>(popup.GetControlView(kVolumeCtlSlider));
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(popup.GetVolume(), 100);
  EXPECT_FALSE(popup.IsMuted());

  // The track bar dragged to its left end: volume 0 mutes.
  const QPoint handle = slider->mapToGlobal(QPoint(slider->width() - 4, slider->height() / 2));
  const QPoint leftEnd = slider->mapToGlobal(QPoint(-20, slider->height() / 2));
  LTestXdotool("mousemove --sync " + std::to_string(handle.x()) + " " + std::to_string(handle.y()) +
               " mousedown 1 mousemove --sync " + std::to_string(leftEnd.x()) + " " + std::to_string(leftEnd.y()) +
               " mouseup 1");
  ASSERT_TRUE(LTestRunUntil([&] { return popup.GetVolume() == 0; }));
  EXPECT_TRUE(popup.IsMuted());
  EXPECT_TRUE(LTestRunUntil([&] { return Pactl(std::string("get-sink-mute ") + kSink) == "Mute: yes"; }));
  EXPECT_EQ(SinkPercent(), 0);

  // The handle dragged back to the middle: the sound is back.
  const QPoint start = slider->mapToGlobal(QPoint(4, slider->height() / 2));
  const QPoint middle = slider->mapToGlobal(QPoint(slider->width() / 2, slider->height() / 2));
  LTestXdotool("mousemove --sync " + std::to_string(start.x()) + " " + std::to_string(start.y()) +
               " mousedown 1 mousemove --sync " + std::to_string(middle.x()) + " " + std::to_string(middle.y()) +
               " mouseup 1");
  ASSERT_TRUE(LTestRunUntil([&] { return popup.GetVolume() > 0; }));
  const int volume = popup.GetVolume();
  EXPECT_FALSE(popup.IsMuted());
  EXPECT_TRUE(LTestRunUntil([&] { return Pactl(std::string("get-sink-mute ") + kSink) == "Mute: no"; }));
  EXPECT_LE(std::abs(SinkPercent() - volume), 1) << volume;

  // The mute button mutes and keeps the volume.
  ClickCentre(popup.GetControlView(kVolumeCmdMute));
  ASSERT_TRUE(LTestRunUntil([&] { return popup.IsMuted(); }));
  EXPECT_EQ(popup.GetVolume(), volume);
  EXPECT_TRUE(LTestRunUntil([&] { return Pactl(std::string("get-sink-mute ") + kSink) == "Mute: yes"; }));
  if (const char* folder = getenv("MOVRA_SCREENSHOT_DIR"))
    popup.GetNativeWindow()->grab().save(QString(folder) + "/volume-popup.png");
  EXPECT_GE(host.Count(kVolumeCmdMute), 1);
  EXPECT_GE(host.Count(kVolumeCmdChanged), 2);

  popup.EndDialog(0);
  ASSERT_EQ(Pactl(std::string("set-sink-volume ") + kSink + " 100%"), "");
  ASSERT_EQ(Pactl(std::string("set-sink-mute ") + kSink + " 0"), "");
}

}  // namespace
