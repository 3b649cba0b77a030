// The main window's message boxes: a text, a title, one to three buttons and
// optionally a "do not show again" check box, shown by the toolkit's alert.
//
// A hook answers boxes instead of the user (tests). Without a hook, when
// MOVRA_MESSAGE_BOXES is "fail", a box writes its title and text to
// standard error and ends the process with status 70, so an unexpected
// prompt fails a test with its text instead of waiting for a click.
#pragma once

#include <functional>
#include <string>
#include <vector>

class LWindow;

struct LMessageBoxRequest {
  std::string text;
  std::string title;
  std::string checkText;  // empty: no check box
  std::vector<std::string> buttons;
  int style = 0;        // 2 critical
  bool ticked = false;  // in: the box's first state; out: the user's
};

// The answer: the 1-based button chosen (the last for a closed box).
using LMessageBoxHook = std::function<int(LMessageBoxRequest& request)>;
void LSetMessageBoxHook(LMessageBoxHook hook);

// Called before every box, shown or answered by the hook.
void LSetBeforeMessageBoxCallback(std::function<void()> callback);

int LShowMessageBox(LWindow* owner, LMessageBoxRequest& request);

// The named forms. True when the first button was chosen.
bool LMessageBoxWithCheckBox(LWindow* owner, const char* text, const char* title, const char* checkText, bool* ticked,
                             const char* button1, const char* button2);
int LMessageBoxThreeButtonsWithCheckBox(LWindow* owner, const char* text, const char* title, const char* checkText,
                                        bool* ticked, const char* button1, const char* button2, const char* button3);
void LMessageBoxDontShowAgain(LWindow* owner, const char* text, const char* title, const char* checkText, bool* ticked,
                              const char* button);
void LMessageBoxOK(LWindow* owner, const char* text, const char* title, int style = 0);
// Two caller-given buttons; true when the first was chosen.
bool LMessageBoxAsk(LWindow* owner, const char* text, const char* title, const char* button1, const char* button2);
