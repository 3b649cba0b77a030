// The one-line text prompt: a modal dialog that asks the user for a line of
// text (a recording's new name, a preset's name). Main thread only.
#pragma once

#include <cstdint>

#include "gui/window/window.h"

class LPromptTextDialog : public LDialog {
 public:
  // text: the caller's 260-byte buffer, shown on entry and replaced on OK.
  // label null: the title and a colon. helpTopic null: no help button.
  // placeholder: grey text in the empty field (may be null). okText null:
  // "OK".
  LPromptTextDialog(char* text, const char* title, const char* label, const char* helpTopic, const char* placeholder,
                    const char* okText);
  void OnCreate() override;
  bool OnOK() override;
  void OnHelp(uint32_t command, uint32_t detail) override;

 private:
  char* m_text;
  const char* m_title;
  const char* m_label;
  const char* m_helpTopic;
  const char* m_placeholder;
  const char* m_okText;
};

// Runs the prompt over parent; true when the user ended it with OK, and text
// (260 bytes) then holds the entered line, cut to 259 bytes on a character
// boundary. Cancel, Escape or closing the window return false and leave text
// as it was.
bool LPromptText(char* text, const char* title, LWindowHandle parent, const char* label = nullptr,
                 const char* helpTopic = nullptr, const char* placeholder = nullptr, const char* okText = nullptr);
