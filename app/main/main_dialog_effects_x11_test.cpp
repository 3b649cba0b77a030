// The effect panel of the main window on the test X server with its window
// manager, used with the mouse and the keyboard: a colour filter, a caption
// and a watermark set through the panel and the watermark dialog reach the
// recorded frames; the green screen's eyedropper picks colours off the
// screen and a built-in background fetched from a local HTTPS server shows
// behind the keyed camera; the webcam page lists the camera's formats; full
// screen closes and reopens the open section; no hot key acts while the
// watermark dialog runs; "-text" reaches the caption.
// test-labels: x11 pulse ffmpeg net
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPalette>
#include <QTimer>
#include <QWidget>
#include <sys/stat.h>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/effects/webcam_test_support.h"
#include "app/effects_ui/effect_panel.h"
#include "app/effects_ui/watermark_dialog.h"
#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"
#include "media/video/camera_device.h"
#include "net/net_test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

// A file server on 127.0.0.1 over TLS with the test authority's
// certificate: it serves the files of its folder and writes each request's
// path as a line of requests.log there.
const char kFileServer[] = R"(import http.server, ssl, sys, os
folder, cert, key = sys.argv[1:4]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=folder, **k)
    def do_GET(self):
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        super().do_GET()
    def log_message(self, *a):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("port", server.server_address[1], flush=True)
server.serve_forever()
)";

// The camera of the tests with a second size.
class TwoSizeCamera : public webcam_test::FakeCameraBackend {
 public:
  std::vector<LCameraDeviceInfo> ListDevices() override {
    std::vector<LCameraDeviceInfo> devices = FakeCameraBackend::ListDevices();
    for (LCameraDeviceInfo& d : devices) d.sizes.push_back(LCameraFrameSize{d.sizes[0].fourcc, 1280, 720, 5.0, 30.0});
    return devices;
  }
};

// A small window of one colour at (x, y), placed there without the window
// manager.
std::unique_ptr<QWidget> Patch(int x, int y, QColor colour) {
  auto patch = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                      Qt::X11BypassWindowManagerHint);
  QPalette palette;
  palette.setColor(QPalette::Window, colour);
  patch->setPalette(palette);
  patch->setAutoFillBackground(true);
  patch->setGeometry(x, y, 4, 4);
  patch->show();
  return patch;
}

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
    // The window's captures end before the camera they read goes.
    ShutDownMainWindow(window);
    LSetCameraBackend(nullptr);
    camera.reset();
    red.reset();
    LSetMessageBoxHook(nullptr);
  }
  // Installs the test's camera, which lives until the window is shut down.
  template <class Camera>
  void UseCamera() {
    camera = std::make_unique<Camera>();
    LSetCameraBackend(camera.get());
  }
  static void ClickCentre(QWidget* widget) {
    const QPoint p = widget->mapToGlobal(widget->rect().center());
    LTestXdotool("mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
  }
  // Clicks a widget once its place has settled (a click the loaded server
  // lost is given again until done() holds).
  static bool ClickUntil(QWidget* widget, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      QPoint before = widget->mapToGlobal(QPoint());
      if (!LTestRunUntil(
              [&] {
                LRunLoopPumpEvents();
                const QPoint now = widget->mapToGlobal(QPoint());
                const bool settled = now == before;
                before = now;
                return settled;
              },
              30000))
        return false;
      ClickCentre(widget);
      if (LTestRunUntil(done, 15000)) return true;
    }
    return false;
  }
  // Picks the screen pixel at (x, y) with the green screen's eyedropper.
  bool PickWithEyedropper(LChromaKeyEffectPanel& page, int x, int y) {
    QWidget* button = page.GetControlView(LChromaKeyEffectPanel::kEyedropper);
    if (!button || !ClickUntil(button, [&] { return page.IsEyeDropperOpen() && QWidget::mouseGrabber(); }))
      return false;
    // The pointer is grabbed, so a synchronous move would wait for nothing.
    LTestXdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    return LTestRunUntil([&] { return !page.IsEyeDropperOpen(); }, 30000);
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
  std::unique_ptr<webcam_test::FakeCameraBackend> camera;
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

TEST_F(MainDialogEffectsTest, GreenScreenPicksTheKeyOffTheScreenAndShowsAFetchedBackground) {
  // The stand-in for the backgrounds' server: one blue picture.
  const std::string served = MakeTempFolder("movra-effects-served");
  ASSERT_TRUE(movra_net_testing::MakeCertificates(served));
  movra_net_testing::TrustTestAuthority(served);
  ASSERT_EQ(mkdir((served + "/bg").c_str(), 0700), 0);
  QImage blue(320, 240, QImage::Format_RGB32);
  blue.fill(QColor(0, 0, 255));
  ASSERT_TRUE(blue.save(QString::fromStdString(served + "/bg/bokeh_blue.jpg"), "JPG", 95));
  const std::string script = served + "/serve.py";
  {
    FILE* f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    const bool written = fputs(kFileServer, f) >= 0;
    ASSERT_EQ(fclose(f), 0);
    ASSERT_TRUE(written);
  }
  movra_net_testing::Server server;
  ASSERT_TRUE(server.Start({"/usr/bin/python3", script, served, served + "/localhost.pem", served + "/localhost.key"},
                           "port "));
  ASSERT_TRUE(LUserSettingSetString("Services", "BackgroundsUrl",
                                    ("https://127.0.0.1:" + std::to_string(server.port) + "/bg").c_str()));
  // A red camera recorded on its own: the key makes it transparent.
  UseCamera<webcam_test::FakeCameraBackend>();
  ASSERT_TRUE(LUserSettingSetString("Settings", "CaptureMode", "2"));
  red.reset();
  OpenMainWindow(window);
  window->GetNativeWindow()->resize(1100, 980);
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetNativeWindow()->height() >= 900; }, 30000));
  EffectPanel* panel = window->GetEffectPanel();
  ASSERT_NE(panel, nullptr);
  window->OnCommand(2024, 0);
  ASSERT_EQ(panel->GetOpenSection(), 4);
  LChromaKeyEffectPanel& page = panel->GetGreenScreenPage();
  LChromaKeyHelper& helper = *LChromaKeyEffect::HelperOf(window->GetLiveEffects().GetChromaKey());
  ActivateForKeys(*window);
  QWidget* enable = page.GetControlView(LChromaKeyEffectPanel::kEnable);
  ASSERT_NE(enable, nullptr);
  ASSERT_TRUE(ClickUntil(enable, [&] { return helper.IsEnabled(); }));

  // Patches at the top edge of the screen and near its bottom right: the
  // key is exactly the pixel's colour both times.
  for (const QPoint at : {QPoint(700, 0), QPoint(1900, 1060)}) {
    auto patch = Patch(at.x(), at.y(), QColor(10, 200, 30));
    ASSERT_TRUE(LTestRunUntil(
        [&] {
          LGuiColor c;
          return LSampleScreenPixel(at.x() + 1, at.y() + 1, c) && c == LGuiColor::FromBytes(10, 200, 30);
        },
        30000));
    helper.SetKeyColour(LGuiColor::FromBytes(0, 0, 0));
    ASSERT_TRUE(PickWithEyedropper(page, at.x() + 1, at.y() + 1)) << at.x();
    EXPECT_EQ(helper.GetSettings()->keyColor, LGuiColor::FromBytes(10, 200, 30)) << at.x();
  }
  // The camera's red, picked off the preview.
  QWidget* preview = window->GetControlView(kCtlLivePreview);
  ASSERT_NE(preview, nullptr);
  const QPoint centre = preview->mapToGlobal(preview->rect().center());
  ASSERT_TRUE(PickWithEyedropper(page, centre.x(), centre.y()));
  const LGuiColor key = helper.GetSettings()->keyColor;
  EXPECT_GT(key.GetRed8(), 200);
  EXPECT_LT(key.GetGreen8(), 60);
  EXPECT_LT(key.GetBlue8(), 60);
  Shot("effects-green-screen-keyed");

  // "Blue Bokeh" from the list: fetched once into the private folder.
  page.CheckRadioButton(LChromaKeyEffectPanel::kImage, LChromaKeyEffectPanel::kSolidColor, LChromaKeyEffectPanel::kImage);
  page.OnCommand(LChromaKeyEffectPanel::kImage, 0);
  auto* list = qobject_cast<QComboBox*>(page.GetControlView(LChromaKeyEffectPanel::kBackgroundList));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->isEnabled());
  ASSERT_TRUE(ClickUntil(list, [&] { return list->view()->isVisible(); }));
  LTestXdotool("key Down Return");
  const std::string folder = LBackgroundsFolder();
  ASSERT_TRUE(LTestRunUntil(
      [&] { return folder + "/bokeh_blue.jpg" == helper.GetSettings()->backgroundPath && helper.GetMode() == 0; },
      60000));
  EXPECT_EQ(ReadFile(served + "/requests.log"), "/bg/bokeh_blue.jpg\n");
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(stat((folder + "/bokeh_blue.jpg").c_str(), &st), 0);
  // Chosen again, the kept file is used without a request.
  page.SelectPullDownListItem(LChromaKeyEffectPanel::kBackgroundList, 0);
  page.OnCommand(LChromaKeyEffectPanel::kCmdBackgroundList, 0);
  EXPECT_TRUE(page.UseBuiltInBackground(1));
  EXPECT_EQ(ReadFile(served + "/requests.log"), "/bg/bokeh_blue.jpg\n");

  TypeKeys(*window, "F5");
  ASSERT_TRUE(WaitRecording(*window, true)) << "no recording";
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 2000; }, 60000));
  TypeKeys(*window, "F7");
  const std::string file = WaitRecordingFinished(*window, home);
  ASSERT_FALSE(file.empty());
  if (const char* shots = getenv("MOVRA_TEST_SCREENSHOTS"))
    (void)ReadCommand("ffmpeg -v error -y -ss 1 -i '" + file + "' -frames:v 1 '" + shots + "/effects-background.png'");
  // The camera's red is replaced by the background's blue.
  const std::string middle = Crop(file, 300, 220, 4, 4);
  ASSERT_EQ(middle.size(), 48u);
  EXPECT_LT(uint8_t(middle[0]), 60);
  EXPECT_LT(uint8_t(middle[1]), 60);
  EXPECT_GT(uint8_t(middle[2]), 190);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(MainDialogEffectsTest, FormatsFullScreenHotKeysAndTheCommandLineText) {
  UseCamera<TwoSizeCamera>();
  // Record on Ctrl+Shift+F5 and the other stored hot keys.
  MainDialog::AddDefaultHotKeys();
  OpenMainWindow(window);
  window->GetNativeWindow()->resize(1100, 980);
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetNativeWindow()->height() >= 900; }, 30000));
  EffectPanel* panel = window->GetEffectPanel();
  ASSERT_NE(panel, nullptr);

  // "-text" as a second start passes it on.
  char reply[kLCommandLineApiReplySize];
  const char* args[] = {"-text", "Said on the command line"};
  EXPECT_EQ(window->OnCommandLine(2, args, reply), 0);
  EXPECT_EQ(window->GetLiveEffects().GetCaption()->GetSettings()->text, "Said on the command line");
  EXPECT_EQ(panel->GetCaptionPage().GetPanelText(), "Said on the command line");

  // The webcam page lists both sizes of the camera; the second chosen with
  // the mouse and the keys is stored a moment later.
  window->OnMessage(135, 0, 0, nullptr);
  ASSERT_EQ(panel->GetOpenSection(), 3);
  WebcamOverlaySettingsPanel& webcam = panel->GetWebcamPage();
  auto* formats = qobject_cast<QComboBox*>(webcam.GetControlView(WebcamOverlaySettingsPanel::kFormat));
  ASSERT_NE(formats, nullptr);
  ASSERT_TRUE(LTestRunUntil([&] { return formats->count() == 2 && formats->isEnabled() && formats->isVisible(); },
                            30000));
  // Best first.
  EXPECT_NE(formats->itemText(0).indexOf("1280 x 720"), -1) << formats->itemText(0).toStdString();
  EXPECT_NE(formats->itemText(1).indexOf("640 x 480"), -1) << formats->itemText(1).toStdString();
  Shot("effects-webcam-formats");
  ActivateForKeys(*window);
  ASSERT_TRUE(ClickUntil(formats, [&] { return formats->view()->isVisible(); }));
  LTestXdotool("key Down Return");
  ASSERT_TRUE(LTestRunUntil([&] { return Setting("VideoDeviceFormat", "WebcamOverlay") == "1"; }, 30000));
  EXPECT_EQ(Setting("VideoDevice", "WebcamOverlay"), "Test Camera");
  window->OnMessage(135, 0, 0, nullptr);
  ASSERT_EQ(panel->GetOpenSection(), 0);

  // Full screen closes the caption section; leaving it opens it again.
  window->OnCommand(2011, 0);
  ASSERT_EQ(panel->GetOpenSection(), 2);
  QWidget* outer = panel->GetOuterView();
  ASSERT_TRUE(LTestRunUntil([&] { return outer->isVisible(); }, 30000));
  window->OnCommand(kCmdFullScreen, 0);
  ASSERT_TRUE(window->IsFullScreenRecordingShown());
  EXPECT_EQ(panel->GetOpenSection(), 0);
  ASSERT_TRUE(LTestRunUntil([&] { return !outer->isVisible(); }, 30000));
  Shot("effects-full-screen");
  window->OnCommand(kCmdFullScreen, 0);
  ASSERT_FALSE(window->IsFullScreenRecordingShown());
  EXPECT_EQ(panel->GetOpenSection(), 2);
  ASSERT_TRUE(LTestRunUntil([&] { return outer->isVisible(); }, 30000));
  Shot("effects-after-full-screen");

  // While the watermark dialog runs the hot keys are let go: Record's key
  // does nothing; afterwards it records.
  const auto registered = [&] {
    return window->hotKeyAppLevel && window->hotKeyAppLevel->Find(window.get(), 0) != nullptr;
  };
  ASSERT_TRUE(registered());
  bool shown = false, released = false, recordingInDialog = true;
  std::function<void()> poll = [&] {
    QWidget* modal = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top->windowTitle() == "Watermark") modal = top;
    if (!modal) {
      QTimer::singleShot(50, poll);
      return;
    }
    shown = true;
    released = !registered();
    // Record's key, pressed now, waits for a reader only when it is grabbed:
    // the hot keys' events are read at once.
    LTestXdotool("key --clearmodifiers ctrl+shift+F5");
    if (window->hotKeyAppLevel) window->hotKeyAppLevel->ProcessEvents();
    LRunLoopPumpEvents();
    recordingInDialog = window->IsRecording() || window->GetRecorder().IsRecording();
    for (QWidget* view : modal->findChildren<QWidget*>())
      if (auto* dialog = dynamic_cast<LiveWatermarkDialog*>(LWindowFromHandle(view))) {
        dialog->EndDialog(int32_t(kLCommandCancel));
        break;
      }
  };
  QTimer::singleShot(50, poll);
  window->OnCommand(2013, 0);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(released);
  EXPECT_FALSE(recordingInDialog);
  LRunLoopPumpEvents();
  EXPECT_FALSE(window->IsRecording());
  EXPECT_TRUE(registered());
  LTestXdotool("key --clearmodifiers ctrl+shift+F5");
  ASSERT_TRUE(WaitRecording(*window, true)) << "the hot key did not record";
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 1000; }, 60000));
  window->SendCommand(kCmdStopButton);
  EXPECT_FALSE(WaitRecordingFinished(*window, home).empty());
}

}  // namespace
