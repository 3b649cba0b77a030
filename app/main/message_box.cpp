#include "app/main/message_box.h"

#include <unistd.h>

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/window/window.h"

namespace {

LMessageBoxHook& Hook() {
  static LMessageBoxHook hook;
  return hook;
}

}  // namespace

void LSetMessageBoxHook(LMessageBoxHook hook) { Hook() = std::move(hook); }

int LShowMessageBox(LWindow* owner, LMessageBoxRequest& request) {
  if (request.buttons.empty()) request.buttons.push_back("OK");
  if (Hook()) return Hook()(request);
  const char* mode = getenv("MOVRA_MESSAGE_BOXES");
  if (mode && strcmp(mode, "fail") == 0) {
    fprintf(stderr, "movra: unanswered message box \"%s\": %s\n", request.title.c_str(), request.text.c_str());
    fflush(stderr);
    _exit(70);
  }
  QWidget* parent = owner && owner->GetHandle() ? owner->GetHandle()->window() : nullptr;
  QMessageBox box(request.style == 2 ? QMessageBox::Critical : QMessageBox::Warning,
                  QString::fromUtf8(request.title.c_str()), QString::fromUtf8(request.text.c_str()),
                  QMessageBox::NoButton, parent);
  std::vector<QPushButton*> buttons;
  for (const std::string& b : request.buttons)
    buttons.push_back(box.addButton(QString::fromUtf8(b.c_str()), QMessageBox::AcceptRole));
  QCheckBox* check = nullptr;
  if (!request.checkText.empty()) {
    check = new QCheckBox(QString::fromUtf8(request.checkText.c_str()));
    check->setChecked(request.ticked);
    box.setCheckBox(check);
  }
  box.setDefaultButton(buttons.front());
  box.exec();
  if (check) request.ticked = check->isChecked();
  for (size_t i = 0; i < buttons.size(); ++i)
    if (box.clickedButton() == buttons[i]) return int(i) + 1;
  return int(buttons.size());
}

bool LMessageBoxWithCheckBox(LWindow* owner, const char* text, const char* title, const char* checkText, bool* ticked,
                             const char* button1, const char* button2) {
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
  LMessageBoxRequest request{text, title, checkText, {button}, 0, false};
  LShowMessageBox(owner, request);
  if (ticked) *ticked = request.ticked;
}

void LMessageBoxOK(LWindow* owner, const char* text, const char* title, int style) {
  LMessageBoxRequest request{text, title, "", {"OK"}, style, false};
  LShowMessageBox(owner, request);
}
