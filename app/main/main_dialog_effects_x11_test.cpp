// The effect panel of the main window on the test X server with its window
// manager, used with the mouse and the keyboard: a colour filter, a caption
// and a watermark set through the panel and the watermark dialog reach the
// recorded frames.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPalette>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/effects_ui/effect_panel.h"
#include "app/effects_ui/watermark_dialog.h"
#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

class MainDialogEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    home = PrepareTestHome("movra-main-effects");
    StoreRecordingPresets({{"WarnShortMovie", "0"},
                           {"MinimizeOnScreenCapture", "0"},
                           {"ShowFloatingControl", "0"},
                           {"ScreenCaptureLeft", "1300"},
                           {"ScreenCaptureTop", "200"},
                           {"ScreenCaptureRight", "1620"},
                           {"ScreenCaptureBottom", "440"},
                           {"ScreenCaptureFPS", "15"},
                           {"CaptureSound", "0"}});
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "DdcxMOVRAHacdoffMOVRAHotbuttoneffectsoffKEocJvnc"));
    LSetMessageBoxHook([this](LMessageBoxRequest& request) {
      boxes.push_back(request.title + ": " + request.text);
      return 1;
    });
    // A red window fills the capture area.
    red = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(255, 0, 0));
    red->setPalette(palette);
    red->setAutoFillBackground(true);
    red->setGeometry(1300, 200, 320, 240);
    red->show();
  }
  void TearDown() override {
    if (window) window->Shutdown();
    window.reset();
    red.reset();
    LSetMessageBoxHook(nullptr);
  }
  static void ClickCentre(QWidget* widget) {
    const QPoint p = widget->mapToGlobal(widget->rect().center());
    LTestXdotool("mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
  }
  // Saves a picture of the main window when MOVRA_TEST_SCREENSHOTS names a
  // folder.
  void Shot(const char* name) {
    if (const char* folder = getenv("MOVRA_TEST_SCREENSHOTS")) {
      LRunLoopPumpEvents();
      EXPECT_TRUE(window->GetNativeWindow()->grab().save(QString(folder) + "/" + name + ".png"));
    }
  }
  // The RGB bytes of a w x h crop at (x, y) of the frame at 1 s.
  std::string Crop(const std::string& file, int x, int y, int w, int h) {
    const std::string out = MakeTempFolder("movra-effects-crop") + "/crop.rgb";
    const std::string command = "ffmpeg -v error -y -ss 1 -i '" + file + "' -frames:v 1 -vf crop=" + std::to_string(w) +
                                ":" + std::to_string(h) + ":" + std::to_string(x) + ":" + std::to_string(y) +
                                " -f rawvideo -pix_fmt rgb24 '" + out + "' 2>&1";
    EXPECT_EQ(ReadCommand(command), "");
    return ReadFile(out);
  }

  std::string home;
  std::vector<std::string> boxes;
  std::unique_ptr<QWidget> red;
  std::unique_ptr<MainDialog> window;
};

TEST_F(MainDialogEffectsTest, FilterCaptionAndWatermarkSetInThePanelsAreRecorded) {
  // The watermark: a blue square in the top-left corner, at first fully
  // transparent.
  const std::string logo = MakeTempFolder("movra-effects-logo") + "/logo.png";
  QImage square(64, 64, QImage::Format_ARGB32);
  square.fill(QColor(0, 0, 255));
  ASSERT_TRUE(square.save(QString::fromStdString(logo)));
  const struct {
    const char *key, *value;
  } watermark[] = {{"Enabled", "1"},         {"SourcePath", logo.c_str()}, {"SettingsType", "Percent"},
                   {"HorizontalAlign", "0"}, {"VerticalAlign", "0"},       {"MarginXPercent", "0"},
                   {"MarginYPercent", "0"},  {"ResizeValue", "25"},        {"AlphaChannel", "0"}};
  for (const auto& w : watermark) ASSERT_TRUE(LUserSettingSetString("OverlayEffect", w.key, w.value));
  OpenMainWindow(window);
  // Room for the pages beside the preview.
  window->GetNativeWindow()->resize(1100, 980);
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetNativeWindow()->height() >= 900; }, 30000));
  EffectPanel* panel = window->GetEffectPanel();
  ASSERT_NE(panel, nullptr);

  // "Color and Video Effects" from the menu; "Negative" chosen in the
  // filter list with the mouse and the keys.
  window->OnCommand(2012, 0);
  ASSERT_EQ(panel->GetOpenSection(), 1);
  QWidget* outer = panel->GetOuterView();
  ASSERT_TRUE(outer && outer->isVisible());
  auto* filter = qobject_cast<QComboBox*>(panel->GetColorPage().GetControlView(MovraColorEffectPage::kFilter));
  ASSERT_NE(filter, nullptr);
  ASSERT_TRUE(LTestRunUntil([&] { return filter->isVisible() && filter->width() > 20; }, 30000));
  Shot("effects-colour");
  // The window takes the click once it is the active one and its layout
  // has settled; a click the loaded server lost is given again.
  ActivateForKeys(*window);
  bool opened = false;
  for (int attempt = 0; attempt < 4 && !opened; ++attempt) {
    QPoint before = filter->mapToGlobal(QPoint());
    ASSERT_TRUE(LTestRunUntil(
        [&] {
          LRunLoopPumpEvents();
          const QPoint now = filter->mapToGlobal(QPoint());
          const bool settled = now == before;
          before = now;
          return settled;
        },
        30000));
    ClickCentre(filter);
    opened = LTestRunUntil([&] { return filter->view()->isVisible(); }, 15000);
  }
  ASSERT_TRUE(opened);
  LTestXdotool("key Down Down Return");
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetLiveEffects().GetVideoEffects().color.colorEffect == 2; }, 30000));

  // "Text Caption": the text typed into the editor.
  window->OnCommand(2011, 0);
  ASSERT_EQ(panel->GetOpenSection(), 2);
  QWidget* editor = panel->GetCaptionPage().GetControlView(LCaptionEffectSettingPanel2::kText);
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(LTestRunUntil([&] { return editor->isVisible(); }, 30000));
  ClickCentre(editor);
  ASSERT_TRUE(LTestRunUntil([&] { return editor->hasFocus(); }, 30000));
  LTestXdotool("type --delay 30 'WWWWWW'");
  ASSERT_TRUE(
      LTestRunUntil([&] { return window->GetLiveEffects().GetCaption()->GetSettings()->text == "WWWWWW"; }, 30000));
  Shot("effects-caption");

  // The green screen and webcam pages, for their pictures.
  window->OnCommand(2024, 0);
  ASSERT_EQ(panel->GetOpenSection(), 4);
  Shot("effects-green-screen");
  window->OnMessage(135, 0, 0, nullptr);
  ASSERT_EQ(panel->GetOpenSection(), 3);
  Shot("effects-webcam");
  window->OnMessage(135, 0, 0, nullptr);
  EXPECT_EQ(panel->GetOpenSection(), 0);

  // "Watermark...": the opacity slider at 100 % is stored and shown at
  // once; OK keeps it.
  bool shown = false;
  std::function<void()> poll = [&] {
    LiveWatermarkDialog* dialog = nullptr;
    QWidget* modal = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible() || top->windowTitle() != "Watermark") continue;
      for (QWidget* view : top->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<LiveWatermarkDialog*>(LWindowFromHandle(view))) dialog = found, modal = top;
    }
    if (!dialog) {
      QTimer::singleShot(50, poll);
      return;
    }
    shown = true;
    if (const char* folder = getenv("MOVRA_TEST_SCREENSHOTS"))
      modal->grab().save(QString(folder) + "/effects-watermark.png");
    dialog->SetTrackBarPos(WatermarkSettingsDialog::kOpacity, 100);
    dialog->OnCommand(WatermarkSettingsDialog::kOpacity, 0);
    dialog->OnCommand(kLCommandOK, 0);
  };
  QTimer::singleShot(50, poll);
  window->OnCommand(2013, 0);
  ASSERT_TRUE(shown);
  EXPECT_EQ(Setting("AlphaChannel", "OverlayEffect"), "255");

  TypeKeys(*window, "F5");
  ASSERT_TRUE(WaitRecording(*window, true)) << "no recording";
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 2000; }, 60000));
  TypeKeys(*window, "F7");
  const std::string file = WaitRecordingFinished(*window, home);
  ASSERT_FALSE(file.empty());
  if (const char* folder = getenv("MOVRA_TEST_SCREENSHOTS"))
    (void)ReadCommand("ffmpeg -v error -y -ss 1 -i '" + file + "' -frames:v 1 '" + folder + "/effects-frame.png'");
  // Negative red is cyan in the middle; the watermark is blue at the top
  // left; the caption sits in the bottom part.
  const std::string centre = Crop(file, 158, 100, 4, 4);
  ASSERT_EQ(centre.size(), 48u);
  EXPECT_LT(uint8_t(centre[0]), 40);
  EXPECT_GT(uint8_t(centre[1]), 215);
  EXPECT_GT(uint8_t(centre[2]), 215);
  const std::string corner = Crop(file, 20, 20, 4, 4);
  ASSERT_EQ(corner.size(), 48u);
  EXPECT_LT(uint8_t(corner[0]), 40);
  EXPECT_LT(uint8_t(corner[1]), 40);
  EXPECT_GT(uint8_t(corner[2]), 215);
  const std::string bottom = Crop(file, 0, 160, 320, 80);
  ASSERT_EQ(bottom.size(), 320u * 80u * 3u);
  // The caption's colour follows a feature variant: any pixel far from
  // cyan is the caption's.
  const auto notCyan = [](const std::string& rgb) {
    int count = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) count += uint8_t(rgb[i]) > 120 || uint8_t(rgb[i + 1]) < 130;
    return count;
  };
  EXPECT_GT(notCyan(bottom), 100) << "no caption";
  EXPECT_EQ(notCyan(Crop(file, 100, 10, 120, 60)), 0);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace
