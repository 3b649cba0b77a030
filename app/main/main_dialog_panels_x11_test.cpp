// The panels of the main window on the test X server with its window
// manager, used with the mouse and the keyboard as a user uses them.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "app/options/encoder_dialog.h"
#include "app/panels/area_selection_overlay.h"
#include "app/panels/output_option_panel.h"
#include "app/panels/recording_area_panel.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

class MainDialogPanelsTest : public MainWindowTestBase {
 protected:
  void SetUp() override {
    SetUpMainWindowTest("movra-main-panels", {{"WarnShortMovie", "0"}, {"MinimizeOnScreenCapture", "0"}});
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar",
                                      "DdcxMOVRAHacdoffCgcuB4mxMOVRAHotbuttoneffectsoffMOVRANg7coff"));
  }
  void Open() {
    OpenMainWindow(window, false);
    panel = window->GetOutputOptionPanel();
    ASSERT_NE(panel, nullptr);
  }
  // Records from F5 until the clock shows 1.5 s, stops with F7 and waits
  // until the recording is logged: the file to probe.
  std::string RecordWithKeys() {
    TypeKeys(*window, "F5");
    EXPECT_TRUE(WaitRecording(*window, true)) << "no recording";
    EXPECT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 1500; }, 60000));
    TypeKeys(*window, "F7");
    const std::string file = WaitRecordingFinished(*window, home);
    EXPECT_FALSE(file.empty()) << "the recording was not logged";
    return file;
  }
  // A left click at a widget's point, once the widget has stopped moving
  // (a resized window is laid out and placed again meanwhile).
  static void Click(QWidget* widget, QPoint at) {
    LTestWaitUntilSteady(widget);
    const QPoint p = widget->mapToGlobal(at);
    LTestXdotool("mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
  }
  static void ClickCentre(QWidget* widget) { Click(widget, widget->rect().center()); }
  // Opens the drop-down list with a click. The list opens over the box with
  // its current row under the pointer, and the toolkit takes a release that
  // reaches it later than a double-click's time after the opening as the
  // choice of that row: on a loaded machine the click's own release can,
  // and the list closes unchanged. The user then clicks again.
  static void OpenList(QComboBox* list) {
    for (int click = 0; click < 3 && !list->view()->isVisible(); ++click) {
      ClickCentre(list);
      LTestRunUntil([&] { return list->view()->isVisible(); }, 3000);
    }
  }
  static std::string Format() {
    char text[260];
    _LUserSettingGetString("ScreenVideoSettings", "Format", "", text);
    return text;
  }
  // Saves a picture of the widget when MOVRA_TEST_SCREENSHOTS names a folder.
  static void Shot(QWidget* widget, const char* name) {
    if (const char* folder = getenv("MOVRA_TEST_SCREENSHOTS")) {
      EXPECT_TRUE(widget->grab().save(QString(folder) + "/" + name + ".png"));
    }
  }
  QComboBox* FormatList() { return qobject_cast<QComboBox*>(panel->GetControlView(kOutputCtlFormatList)); }

  OutputOptionPanel* panel = nullptr;
};

TEST_F(MainDialogPanelsTest, AFormatChosenWithTheMouseIsStoredAndRecordedIn) {
  Open();
  QWidget* view = panel->GetHandle();
  ASSERT_TRUE(LTestRunUntil([&] { return view->isVisible() && view->width() > 700; }));
  Shot(window->GetNativeWindow(), "main-window");
  Shot(view, "output-options");
  char label[260];
  panel->GetControlTextLong(kOutputCtlLabel, label);
  EXPECT_STREQ(label, "Record Screen as:");
  QComboBox* list = FormatList();
  ASSERT_NE(list, nullptr);
  // Escape closes the opened list without a change.
  ActivateForKeys(*window);
  OpenList(list);
  ASSERT_TRUE(list->view()->isVisible()) << "the list did not open";
  LTestXdotool("key --clearmodifiers Escape");
  ASSERT_TRUE(LTestRunUntil([&] { return !list->view()->isVisible(); }));
  EXPECT_EQ(LUserSettingGetInt("InfoBar", "NumVideoFormatChanges", 0), 0);
  EXPECT_FALSE(window->IsShutDown());
  // A click on ".mkv" in the opened list chooses it.
  ActivateForKeys(*window);
  OpenList(list);
  ASSERT_TRUE(list->view()->isVisible()) << "the list did not open again";
  const int row = list->findText(".mkv");
  ASSERT_GE(row, 0);
  QAbstractItemView* items = list->view();
  Click(items->viewport(), items->visualRect(items->model()->index(row, 0)).center());
  ASSERT_TRUE(LTestRunUntil([&] { return Format() == ".mkv"; })) << Format();
  EXPECT_EQ(LUserSettingGetInt("InfoBar", "NumVideoFormatChanges", 0), 1);
  // The next recording writes Matroska; while it records the format
  // cannot change.
  bool disabledWhileRecording = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (window->IsRecording() && window->GetRecorder().IsRecording() && !list->isEnabled())
      disabledWhileRecording = true;
  });
  watch.start(20);
  const std::string file = RecordWithKeys();
  watch.stop();
  EXPECT_TRUE(disabledWhileRecording);
  ASSERT_NE(file.find(".mkv"), std::string::npos) << file;
  EXPECT_EQ(Probe("-show_entries format=format_name -of default=nw=1:nk=1", file), "matroska,webm");
  EXPECT_EQ(Probe("-select_streams v:0 -show_entries stream=width,height -of csv=p=0", file), "320,240");
  // What the clock showed is in the file.
  EXPECT_GE(atof(Probe("-show_entries format=duration -of default=nw=1:nk=1", file).c_str()), 1.2) << file;
  EXPECT_TRUE(LTestRunUntil([&] { return list->isEnabled(); }, 10000));
}

TEST_F(MainDialogPanelsTest, ANarrowWindowKeepsBothOptionsInTheDropDownMenu) {
  Open();
  // Narrow enough that the panel is 800 pixels wide.
  window->GetNativeWindow()->showNormal();
  const double scale = window->GetBackingScale();
  window->SetMinSize(100, 100);
  window->GetNativeWindow()->resize(int(800 / scale), window->GetNativeWindow()->height());
  QWidget* view = panel->GetHandle();
  ASSERT_TRUE(LTestRunUntil([&] { return view->width() * scale == 800; })) << view->width();
  EXPECT_FALSE(panel->GetControlView(kOutputCmdEncoderOptions)->isHidden());
  EXPECT_TRUE(panel->GetControlView(kOutputCmdVideoOptions)->isHidden());
  Shot(view, "output-options-800");
  // The drop-down button's menu lists both; Escape closes it. A menu that
  // has only just appeared may not have the keyboard yet (the server grabs
  // it for the menu a moment later), and a click that came while the window
  // was still being laid out again may open nothing: as a user would, the
  // test presses Escape again while the menu stays open, and clicks again
  // when no menu came.
  std::vector<std::string> titles;
  int escapes = 0, clicks = 0, polls = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    ++polls;
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    if (titles.empty())
      for (QAction* action : menu->actions()) titles.push_back(action->text().toStdString());
    if (escapes == 0 || polls % 20 == 0) {
      ++escapes;
      LTestXdotool("key --clearmodifiers Escape");
    }
  });
  poll.start(50);
  for (clicks = 1; clicks <= 3 && titles.empty(); clicks++) {
    ClickCentre(panel->GetControlView(kOutputCmdSettingsMenu));
    LTestRunUntil([&] { return !titles.empty(); }, 3000);
  }
  ASSERT_TRUE(LTestRunUntil([&] { return !titles.empty() && !QApplication::activePopupWidget(); }))
      << "clicks " << clicks - 1 << ", titles " << titles.size() << ", Escapes " << escapes;
  EXPECT_EQ(titles, (std::vector<std::string>{"Encoder Options...", "Video Options..."}));
  EXPECT_FALSE(window->IsShutDown());
}

// "Encoder Options..." opens the dialog of the chosen format: the format's
// own, and for "Fast Capture" the MPEG-4 quality dialog without the
// key-frame row.
std::vector<std::string> g_shownDialogs;
void CancelShownDialog(EncoderSettingsDialog& dialog, void*) {
  EncoderSettingsDialog* shown = &dialog;
  QTimer::singleShot(0, [shown] {
    g_shownDialogs.push_back(shown->GetHandle()->window()->windowTitle().toStdString());
    shown->OnCommand(kLCommandCancel, 0);
  });
}

TEST_F(MainDialogPanelsTest, EncoderOptionsOpenTheDialogOfTheChosenFormat) {
  Open();
  EncoderDialogsSetInitHookForTest(CancelShownDialog, nullptr);
  struct Case {
    const char* format;
    const char* title;
  };
  for (const Case& c : {Case{".mp4", "MP4 Encoding Settings"}, Case{".avi", "AVI Encoding Settings"},
                        Case{"Fast Capture", "MPEG4 Encoding Settings"}}) {
    const int index = panel->FindPullDownListItem(kOutputCtlFormatList, c.format);
    ASSERT_GE(index, 0) << c.format;
    panel->SelectFormatIndex(index);
    g_shownDialogs.clear();
    window->SendCommand(2351);
    ASSERT_EQ(g_shownDialogs, std::vector<std::string>{c.title}) << c.format;
  }
  EncoderDialogsSetInitHookForTest(nullptr, nullptr);
  EXPECT_FALSE(window->IsShutDown());
}

std::function<void()> g_drive;
void Drive(void*) {
  if (g_drive) g_drive();
}

TEST_F(MainDialogPanelsTest, ARegionDrawnFromTheMainWindowIsStoredEvenAndRecorded) {
  Open();
  RecordingAreaSelectPanel* area = window->GetRecordingAreaPanel();
  ASSERT_NE(area, nullptr);
  QWidget* region = area->GetControlView(kAreaCmdDraw);
  ASSERT_TRUE(LTestRunUntil([&] { return region->isVisible(); }));
  Shot(area->GetHandle(), "recording-area");
  // Not the first drawing: the overlay starts from the stored area.
  ASSERT_TRUE(LUserSettingSetString("Settings", "FirstRunDrawRecordingArea", "0"));
  bool shown = false;
  g_drive = [&] {
    shown = true;
    // Dragged from (421, 311) to (100, 150): 321 x 161 before the even rule.
    LTestXdotool("mousemove --sync 421 311 mousedown 1");
    LTestXdotool("mousemove --sync 250 200 mousemove --sync 100 150 mouseup 1");
  };
  LSetAreaSelectionTestHooks({Drive, nullptr});
  ActivateForKeys(*window);
  ClickCentre(region);
  ASSERT_TRUE(LTestRunUntil([&] { return shown && !area->IsBusy() && window->GetNativeWindow()->isVisible(); }, 20000));
  LSetAreaSelectionTestHooks({});
  g_drive = nullptr;
  const struct {
    const char* key;
    int value;
  } stored[] = {
      {"ScreenCaptureLeft", 100}, {"ScreenCaptureTop", 150}, {"ScreenCaptureRight", 420}, {"ScreenCaptureBottom", 310}};
  for (const auto& k : stored) EXPECT_EQ(LUserSettingGetInt("Settings", k.key, -1), k.value) << k.key;
  char first[260];
  _LUserSettingGetString("Selections", "Item 1", "", first);
  EXPECT_STREQ(first, "Selected Area: 100,150; 320 x 160");
  // The next recording has frames of that size.
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsStartupDone() && !window->IsRecording(); }));
  const std::string file = RecordWithKeys();
  EXPECT_EQ(Probe("-select_streams v:0 -show_entries stream=width,height -of csv=p=0", file), "320,160");
}

// The two cursor options are picture buttons at the right end of the
// recording area row: inside the window at its usual width and at the
// narrowest, and a click turns each option on or off.
TEST_F(MainDialogPanelsTest, TheCursorOptionsArePictureButtonsInsideTheWindow) {
  Open();
  RecordingAreaSelectPanel* area = window->GetRecordingAreaPanel();
  ASSERT_NE(area, nullptr);
  QWidget* native = window->GetNativeWindow();
  QWidget* show = area->GetControlView(kAreaCmdShowCursor);
  QWidget* follow = area->GetControlView(kAreaCmdFollowCursor);
  ASSERT_TRUE(LTestRunUntil([&] { return show->isVisible() && follow->isVisible(); }));
  auto inside = [&](QWidget* button) {
    const QRect r(button->mapTo(native, QPoint(0, 0)), button->size());
    return native->rect().contains(r);
  };
  for (const char* size : {"usual", "narrowest"}) {
    SCOPED_TRACE(size);
    if (std::string(size) == "narrowest") {
      native->showNormal();
      const int before = native->width();
      native->resize(native->minimumWidth(), native->height());
      ASSERT_TRUE(LTestRunUntil([&] { return native->width() < before || native->width() == native->minimumWidth(); }));
      ASSERT_TRUE(LTestRunUntil([&] { return inside(show); }, 10000));
    }
    EXPECT_TRUE(inside(show)) << show->mapTo(native, QPoint(0, 0)).x() << "+" << show->width() << " in "
                              << native->width();
    EXPECT_TRUE(inside(follow));
    EXPECT_LT(follow->mapTo(native, QPoint(0, 0)).x() + follow->width(), show->mapTo(native, QPoint(0, 0)).x() + 1);
    Shot(native, (std::string("cursor-options-") + size).c_str());
  }
  // Show Cursor is on unless stored off; a click turns it off, another on.
  EXPECT_TRUE(area->GetCheck(kAreaCmdShowCursor));
  ActivateForKeys(*window);
  ClickCentre(show);
  ASSERT_TRUE(LTestRunUntil([&] { return Setting("ShowCursor") == "0"; })) << Setting("ShowCursor");
  EXPECT_FALSE(area->GetCheck(kAreaCmdShowCursor));
  ClickCentre(show);
  ASSERT_TRUE(LTestRunUntil([&] { return Setting("ShowCursor") == "1"; })) << Setting("ShowCursor");
  // Follow Cursor asks the window to follow the pointer, and the button
  // shows it pressed.
  ASSERT_TRUE(follow->isEnabled());
  ClickCentre(follow);
  ASSERT_TRUE(LTestRunUntil([&] { return Setting("FollowCursor") == "1"; })) << Setting("FollowCursor");
  EXPECT_TRUE(LTestRunUntil([&] { return area->GetCheck(kAreaCmdFollowCursor); }));
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace
