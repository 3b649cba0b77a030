// Helpers of the encoder dialog tests: a fresh preferences domain, running
// code once a dialog shows, the text of its bubble tip and the bytes of the
// preferences file.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/options/encoder_dialog.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/controls/controls.h"
#include "gui/window/message_box.h"
#include "gui/window/tooltip.h"
#include "gui/window/window_test_app.h"

namespace encoder_dialog_test {

// Runs f once the window is on the screen.
// Once the dialog has its view, the wait lives with that view: a dialog
// that closes before it showed ends the wait instead of leaving it to call
// a window that is gone.
inline void WhenShown(LWindow& dialog, std::function<void()> f) {
  QObject* context = dialog.GetHandle() ? static_cast<QObject*>(dialog.GetHandle()) : qApp;
  QTimer::singleShot(10, context, [&dialog, f]() {
    QWidget* view = dialog.GetHandle();
    QWindow* handle = view ? view->window()->windowHandle() : nullptr;
    if (handle && handle->isExposed() && view->isVisible())
      f();
    else
      WhenShown(dialog, f);
  });
}

inline std::string BubbleText(LWindow& window) {
  BubbleTip& tip = window.GetBubbleTip();
  return tip.tooltip && tip.tooltip->isShown() ? tip.tooltip->view->text.toStdString() : std::string();
}

inline std::string Title(LWindow& dialog) { return dialog.GetHandle()->window()->windowTitle().toStdString(); }

inline std::string Selected(LWindow& w, int32_t list) {
  char text[260] = {};
  w.GetPullDownListSelectedText(list, text);
  return text;
}

inline std::string ComboText(LWindow& w, int32_t combo) {
  char text[260] = {};
  w.GetComboBoxText(combo, text);
  return text;
}

inline std::string PrefsBytes() {
  char path[4096] = {};
  if (!LPrefsGetDomainPath(path, kLSettingApplicationDomain)) return "<no path>";
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline std::string Setting(const char* section, const char* key) {
  char text[260] = {};
  _LUserSettingGetString(section, key, "", text);
  return text;
}

// What the test does with each encoder dialog that ShowEncoderSettings (or
// any encoder dialog) opens: called once it shows.
inline std::function<void(EncoderSettingsDialog&)>& OnShown() {
  static std::function<void(EncoderSettingsDialog&)> f;
  return f;
}

// With MOVRA_SCREENSHOT_DIR set, the screen is saved while a dialog shows,
// named after its title.
inline void Screenshot(LWindow& dialog) {
  const char* dir = getenv("MOVRA_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  QTest::qWait(300);
  QString name = QString::fromStdString(Title(dialog)).replace(' ', '_').replace(':', '_');
  QProcess::execute("import", {"-window", "root", QString("%1/%2.png").arg(dir, name)});
}

inline void InitHook(EncoderSettingsDialog& dialog, void*) {
  EncoderSettingsDialog* d = &dialog;
  WhenShown(dialog, [d]() {
    Screenshot(*d);
    if (OnShown()) OnShown()(*d);
  });
}

class EncoderDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    ASSERT_FALSE(movra_testing::MakeFreshHome("movra-encdlg").empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
    EncoderDialogsSetInitHookForTest(InitHook, nullptr);
    // Message boxes nobody expects fail the test with their text.
    LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
      boxes.push_back(std::string(info.messageText) + ": " +
                      (info.informativeText.data ? info.informativeText.data : ""));
      return answerBox ? answerBox(info) : (ADD_FAILURE() << "message box " << boxes.back(), 2);
    });
  }
  void TearDown() override {
    EncoderDialogsSetInitHookForTest(nullptr, nullptr);
    EncoderDialogsSetHEVCAvailableForTest(-1);
    OnShown() = nullptr;
    LMessageBoxSetTestHook(nullptr);
    LPrefsFlushCache();
  }
  // Runs the dialog of a record and does f once it shows; the dialog's
  // answer.
  bool Run(VideoOutputSettings& settings, std::function<void(EncoderSettingsDialog&)> f) {
    OnShown() = std::move(f);
    const bool ok = ShowEncoderSettings(nullptr, settings);
    OnShown() = nullptr;
    return ok;
  }

  std::vector<std::string> boxes;
  std::function<int(LMessageBoxInfo&)> answerBox;
};

// Presses OK and expects the dialog to stay with the bubble text.
inline void ExpectRefused(EncoderSettingsDialog& dialog, LWindow& bubbleOwner, const std::string& message) {
  dialog.OnCommand(kLCommandOK, 0);
  EXPECT_FALSE(dialog.IsClosing()) << message;
  EXPECT_EQ(BubbleText(bubbleOwner), message);
}

// Presses OK; a refusal fails the test with the bubble's text and cancels,
// so the dialog never stays open.
inline void PressOK(LWindow& dialog) {
  dialog.OnCommand(kLCommandOK, 0);
  if (dialog.IsClosing()) return;
  ADD_FAILURE() << "OK refused: " << BubbleText(dialog);
  dialog.OnCommand(kLCommandCancel, 0);
}

}  // namespace encoder_dialog_test
