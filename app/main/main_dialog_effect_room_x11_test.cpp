// The effect panel at the main window's first size, opened from the Effects
// menu with the mouse: every section gets the room its rows need (the
// window grows within the screen), the menu checks only the section shown,
// and the camera overlay without a camera says so beside its box.
// test-labels: x11 pulse
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/effects/webcam_test_support.h"
#include "app/effects_ui/effect_panel.h"
#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "core/testing/test_support.h"
#include "gui/controls/controls.h"
#include "gui/window/tooltip.h"
#include "gui/window/window_test_app.h"
#include "media/video/camera_device.h"

using namespace movra_main_testing;

namespace {

// Keeps the text of every bubble tip the program shows. A tip hides itself
// after ten seconds and at any press, and on a busy machine the test may
// look later than that: what it checks is that the tip was shown.
class ShownTips : public QObject {
 public:
  ShownTips() { qApp->installEventFilter(this); }
  ~ShownTips() override { qApp->removeEventFilter(this); }
  ShownTips(const ShownTips&) = delete;
  ShownTips& operator=(const ShownTips&) = delete;
  bool Has(const std::string& text) const {
    for (const std::string& t : texts)
      if (t == text) return true;
    return false;
  }
  std::vector<std::string> texts;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (auto* tip = dynamic_cast<LCocoaTooltipImpl*>(watched)) texts.push_back(tip->view->text.toStdString());
    return false;
  }
};

class EffectRoomTest : public MainWindowTestBase {
 protected:
  void SetUp() override {
    SetUpMainWindowTest("movra-effect-room", {{"ShowFloatingControl", "0"}, {"CaptureSound", "0"}});
    cameras.state.unplugged = true;
    LSetCameraBackend(&cameras);
  }
  void TearDown() override {
    MainWindowTestBase::TearDown();
    LSetCameraBackend(nullptr);
  }
  // The Effects menu, opened with a click on its title.
  QMenu* OpenEffectsMenu() {
    auto* bar = window->GetNativeWindow()->findChild<QMenuBar*>();
    if (!bar) return nullptr;
    QAction* title = nullptr;
    for (QAction* a : bar->actions())
      if (a->text().remove('&') == "Effects") title = a;
    if (!title || !title->menu()) return nullptr;
    QMenu* menu = title->menu();
    for (int attempt = 0; attempt < 3 && !menu->isVisible(); ++attempt) {
      LTestXdotool("windowactivate --sync " + WindowId(*window));
      const QPoint p = bar->mapToGlobal(bar->actionGeometry(title).center());
      LTestXdotool("mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
      LTestRunUntil([&] { return menu->isVisible(); }, 10000);
    }
    return menu->isVisible() ? menu : nullptr;
  }
  // An item by its text; the camera overlay's item, named by the feature
  // variants, is the menu's first.
  static QAction* Item(QMenu* menu, const char* text) {
    if (!text) return menu->actions().value(0);
    for (QAction* a : menu->actions())
      if (a->text().section('\t', 0, 0).remove('&') == text) return a;
    return nullptr;
  }
  // Chooses an item of the Effects menu with the mouse; its text.
  void Choose(const char* text, std::string* chosen) {
    QMenu* menu = OpenEffectsMenu();
    ASSERT_NE(menu, nullptr) << "the Effects menu did not open";
    QAction* item = Item(menu, text);
    ASSERT_NE(item, nullptr) << text;
    *chosen = item->text().section('\t', 0, 0).remove('&').toStdString();
    const QPoint p = menu->mapToGlobal(menu->actionGeometry(item).center());
    LTestXdotool("mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
    ASSERT_TRUE(LTestRunUntil([&] { return !menu->isVisible(); }, 10000));
  }
  // The texts of the Effects menu's checked items, read with the menu open.
  std::vector<std::string> CheckedItems() {
    std::vector<std::string> checked;
    QMenu* menu = OpenEffectsMenu();
    EXPECT_NE(menu, nullptr);
    if (!menu) return checked;
    for (QAction* a : menu->actions())
      if (a->isChecked()) checked.push_back(a->text().section('\t', 0, 0).remove('&').toStdString());
    LTestXdotool("key --clearmodifiers Escape");
    LTestRunUntil([&] { return !menu->isVisible(); }, 10000);
    return checked;
  }

  webcam_test::FakeCameraBackend cameras;
};

TEST_F(EffectRoomTest, EachSectionGetsTheRoomItsRowsNeedAndTheMenuChecksOnlyIt) {
  OpenMainWindow(window);
  const ShownTips shownTips;
  QWidget* native = window->GetNativeWindow();
  const QRect room = native->screen()->availableGeometry();
  EffectPanel* panel = window->GetEffectPanel();
  ASSERT_NE(panel, nullptr);
  const struct {
    const char* item;
    int section;
  } kSections[] = {{"Text Caption", EffectPanel::kCaption},
                   {"Color and Video", EffectPanel::kColor},
                   {"Green Screen", EffectPanel::kGreenScreen},
                   {nullptr, EffectPanel::kWebcam}};
  for (const auto& s : kSections) {
    SCOPED_TRACE(s.section);
    std::string chosen;
    ASSERT_NO_FATAL_FAILURE(Choose(s.item, &chosen));
    QWidget* view = panel->GetOuterView();
    ASSERT_TRUE(LTestRunUntil([&] { return panel->GetOpenSection() == s.section && view->isVisible(); }, 20000));
    // The window reached its new size (the window manager answers later).
    const auto roomy = [&] {
      LRunLoopPumpEvents();
      const int wanted = panel->GetWantedHeight();
      return wanted > 0 && (view->height() >= wanted || native->frameGeometry().height() >= room.height() - 2);
    };
    EXPECT_TRUE(LTestRunUntil(roomy, 20000))
        << "the panel is " << view->height() << " px high for rows of " << panel->GetWantedHeight()
        << " px; the window's frame is " << native->frameGeometry().height() << " of " << room.height() << " px";
    // Whatever it grew to, the window stays on its screen.
    EXPECT_TRUE(room.contains(native->frameGeometry())) << "the window left its screen";
    EXPECT_GE(view->height(), 300);
    if (s.section == EffectPanel::kWebcam) {
      // Without a camera the overlay's section says so at its box, which
      // it leaves unticked.
      WebcamOverlaySettingsPanel& page = panel->GetWebcamPage();
      ASSERT_TRUE(LTestRunUntil(
          [&] { return page.AreDevicesLoaded() && !page.GetCheck(WebcamOverlaySettingsPanel::kEnable); }, 30000));
      BubbleTip& tip = page.GetBubbleTip();
      ASSERT_TRUE(tip.tooltip);
      EXPECT_EQ(tip.tooltip->view->text.toStdString(), "Please connect a camera to use this feature.");
      EXPECT_TRUE(LTestRunUntil([&] { return shownTips.Has("Please connect a camera to use this feature."); }, 10000))
          << shownTips.texts.size() << " tips shown";
    }
    KeepScreenshot(std::string("effect-room-") + std::to_string(s.section));
    EXPECT_EQ(CheckedItems(), std::vector<std::string>{chosen});
  }
  // Choosing the open section's item again closes it: nothing is checked.
  std::string chosen;
  ASSERT_NO_FATAL_FAILURE(Choose(nullptr, &chosen));
  ASSERT_TRUE(LTestRunUntil([&] { return panel->GetOpenSection() == EffectPanel::kNone; }, 20000));
  EXPECT_EQ(CheckedItems(), std::vector<std::string>{});
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace

// The window that grew for a section goes back to its size when the
// section closes (it stayed at the panel's height before).
TEST_F(EffectRoomTest, ClosingTheSectionGivesTheWindowItsSizeBack) {
  OpenMainWindow(window);
  QWidget* native = window->GetNativeWindow();
  EffectPanel* panel = window->GetEffectPanel();
  ASSERT_NE(panel, nullptr);
  const QSize before = native->size();
  std::string chosen;
  ASSERT_NO_FATAL_FAILURE(Choose("Text Caption", &chosen));
  ASSERT_TRUE(LTestRunUntil([&] { return panel->GetOpenSection() == EffectPanel::kCaption; }, 20000));
  // The window grows for the section's rows (the window manager answers
  // later).
  EXPECT_TRUE(LTestRunUntil([&] { return native->height() > before.height(); }, 20000))
      << native->height() << " px high, " << before.height() << " before";
  ASSERT_NO_FATAL_FAILURE(Choose("Text Caption", &chosen));
  ASSERT_TRUE(LTestRunUntil([&] { return panel->GetOpenSection() == EffectPanel::kNone; }, 20000));
  EXPECT_TRUE(LTestRunUntil([&] { return native->size() == before; }, 20000))
      << native->width() << " x " << native->height() << ", " << before.width() << " x " << before.height()
      << " before";
  KeepScreenshot("effect-room-closed");
}
