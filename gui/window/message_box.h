// The standard alert: a headline, a body text, up to three buttons, a style
// and an optional suppression check box; answers 1, 2 or 3 by button
// position. The command-link dialog: a bold headline, a note and a column of
// command-link buttons; answers the id of the pressed button.
//
// Tests answer boxes through LMessageBoxSetTestHook. When the environment
// variable MOVRA_TEST_ANSWERS is set and no hook is installed, a box that
// would run fails the process with its text instead of waiting for a user;
// with MOVRA_MESSAGE_BOXES "fail" (a program started by a test) it prints
// its title and text and ends the process with status 70.
#pragma once

#include <cstdint>
#include <functional>

#include "core/base/string_long.h"
#include "gui/window/window.h"

struct LMessageBoxInfo {
  LMessageBoxInfo(LWindowHandle owner, const char* text, const char* title);

  LWindowHandle owner = nullptr;
  int64_t alertStyle = 1;  // 0 warning, 1 informational, 2 critical
  bool showSuppression = false;
  char suppressionText[260];
  bool suppressionChecked = false;
  LStringLongTemplate<char> informativeText;
  char messageText[260] = {};
  char button1[260] = "OK";
  char button2[260] = {};
  char button3[260] = {};
};

enum : int64_t { kLAlertWarning = 0, kLAlertInformational = 1, kLAlertCritical = 2 };

// 1 the first button, 3 the third, 2 any other ending; writes
// suppressionChecked (false when the box was not shown).
int LMessageBox(LMessageBoxInfo& info);
bool LMessageBoxTwoButtons(LWindowHandle owner, const char* text, const char* title, const char* first,
                           const char* second);
bool LMessageBoxAsk(LWindowHandle owner, const char* text, const char* title, const char* first, const char* second);
// The negative answer is the first (default) button; true for the positive.
bool LMessageBoxAskNoDefault(LWindowHandle owner, const char* text, const char* title, const char* yes, const char* no);
int LMessageBoxThreeButtons(LWindowHandle owner, const char* text, const char* title, const char* first,
                            const char* second, const char* third);
void LMessageBoxError(LWindowHandle owner, const char* text, const char* title, const char* button);
// An informational notice the user can turn off: the caption as headline,
// the text below it, one button and a check box titled checkText that starts
// as *dontShow; the box's state is written back to *dontShow.
void LMessageBoxDontShowAgain(LWindowHandle owner, const char* text, const char* caption, const char* checkText,
                              bool* dontShow, const char* buttonText);

// The hook answers in place of the user: it returns 1, 2 or 3 and may set
// info.suppressionChecked. An empty function removes it; the previous hook
// is returned.
using LMessageBoxTestHook = std::function<int(LMessageBoxInfo& info)>;
LMessageBoxTestHook LMessageBoxSetTestHook(LMessageBoxTestHook hook);
// Under MOVRA_TEST_ANSWERS without a hook: prints what asked and aborts.
void LModalTestFailUnanswered(const char* kind, const char* title, const char* text);

struct LCommandLinkDialogButton {
  int id;
  const char* title;
  const char* note;
};

class LCommandLinkDialog : public LDialog {
 public:
  LCommandLinkDialog(LWindowHandle owner, const char* title, const char* message, const char* note,
                     const LCommandLinkDialogButton* buttons, int defaultId, int closeMode);
  void DisableCancel() { canCancel = false; }
  // The id of the pressed button, -1 when cancelled or closed.
  int Run();

  void OnCreate() override;
  bool OnOK() override;
  bool OnCancel() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;

  LWindowHandle ownerHandle;
  const char* title;
  const char* message;
  const char* note;
  float widthChars = 0, heightChars = 0;
  int buttonCount = 0;
  const LCommandLinkDialogButton* buttons;
  int chosenId = -1;
  int defaultId;
  bool canCancel = true;
  bool showCancelButton = true;
  bool showCheckBox = false;
  bool checkBoxChecked = true;
  char checkBoxText[260] = "Show this dialog again";
  LGUILayoutCellTemplate<LWindow>* noteCell = nullptr;
  int closeMode;

  // Tests answer the dialog through this hook (the button id or -1).
  static std::function<int(LCommandLinkDialog&)> testHook;

 private:
  bool ReadCheckBox();
};
