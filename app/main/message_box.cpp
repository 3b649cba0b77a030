/*
 * Every named form packs its arguments into an LMessageBoxRequest and passes it to
 * LShowMessageBox, the one place where a box is answered. There the before-box callback runs
 * first, then an installed hook answers, or else the toolkit's alert does. The request carries the
 * tick both ways, so the forms with a check box copy it back to their caller after the answer. The
 * hook and the callback are shared by the whole process and stay until they are replaced.
 */
#include "app/main/message_box.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/window/message_box.h"
#include "gui/window/window.h"

namespace {

// Built on first use, so a hook can be set even while other files' statics are being initialised.
LMessageBoxHook& Hook() {
  static LMessageBoxHook hook;
  return hook;
}

std::function<void()>& BeforeBox() {
  static std::function<void()> callback;
  return callback;
}

}  // namespace

void LSetMessageBoxHook(LMessageBoxHook hook) { Hook() = std::move(hook); }

void LSetBeforeMessageBoxCallback(std::function<void()> callback) { BeforeBox() = std::move(callback); }

int LShowMessageBox(LWindow* owner, LMessageBoxRequest& request) {
  // Filled in the request itself, so a hook sees the default button too, and so does the caller
  // afterwards.
  if (request.buttons.empty()) request.buttons.push_back("OK");
  if (BeforeBox()) BeforeBox()();
  if (Hook()) return Hook()(request);
  // The toolkit's alert shows it (or, under a test, ends the program: see
  // MOVRA_MESSAGE_BOXES in gui/window/message_box.h).
  LMessageBoxInfo info(owner ? owner->GetHandle() : nullptr, request.text.c_str(), request.title.c_str());
  info.alertStyle = request.style == 2 ? kLAlertCritical : kLAlertWarning;
  char* const buttons[3] = {info.button1, info.button2, info.button3};
  // All three labels are written, unused ones as empty text; a fourth button would be dropped. The
  // size comes from button1 because buttons[i] is only a pointer, so the three arrays must be
  // equally large.
  for (size_t i = 0; i < 3; ++i)
    snprintf(buttons[i], sizeof(info.button1), "%s", i < request.buttons.size() ? request.buttons[i].c_str() : "");
  if (!request.checkText.empty()) {
    info.showSuppression = true;
    snprintf(info.suppressionText, sizeof(info.suppressionText), "%s", request.checkText.c_str());
    info.suppressionChecked = request.ticked;
  }
  const int answer = LMessageBox(info);
  if (!request.checkText.empty()) request.ticked = info.suppressionChecked;
  return answer;
}

bool LMessageBoxWithCheckBox(LWindow* owner, const char* text, const char* title, const char* checkText, bool* ticked,
                             const char* button1, const char* button2) {
  // The texts become std::string, so none may be null; a null ticked starts the box unticked and
  // discards the user's choice.
  LMessageBoxRequest request{text, title, checkText, {button1, button2}, 0, ticked && *ticked};
  const int answer = LShowMessageBox(owner, request);
  if (ticked) *ticked = request.ticked;
  return answer == 1;
}

int LMessageBoxThreeButtonsWithCheckBox(LWindow* owner, const char* text, const char* title, const char* checkText,
                                        bool* ticked, const char* button1, const char* button2, const char* button3) {
  LMessageBoxRequest request{text, title, checkText, {button1, button2, button3}, 0, ticked && *ticked};
  const int answer = LShowMessageBox(owner, request);
  if (ticked) *ticked = request.ticked;
  return answer;
}

void LMessageBoxDontShowAgain(LWindow* owner, const char* text, const char* title, const char* checkText, bool* ticked,
                              const char* button) {
  // The box opens unticked whatever *ticked holds, and the answer then overwrites it.
  LMessageBoxRequest request{text, title, checkText, {button}, 0, false};
  LShowMessageBox(owner, request);
  if (ticked) *ticked = request.ticked;
}

void LMessageBoxOK(LWindow* owner, const char* text, const char* title, int style) {
  LMessageBoxRequest request{text, title, "", {"OK"}, style, false};
  LShowMessageBox(owner, request);
}

bool LMessageBoxAsk(LWindow* owner, const char* text, const char* title, const char* button1, const char* button2) {
  LMessageBoxRequest request{text, title, "", {button1, button2}, 0, false};
  return LShowMessageBox(owner, request) == 1;
}
