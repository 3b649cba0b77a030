/*
 * Turns each job report into a self-contained block of bytes for the notification sender, once the
 * parent context has received the original arguments.
 */
#include "core/threads/process_interface_notifying.h"

#include <string.h>

void LProcessInterfaceNotifying::SetError(const char* text) {
  m_parent->SetError(text);
  // The parent gets the null pointer unchanged, while the notification carries a single zero byte.
  if (!text) text = "";
  m_sender.NotifyData(LProcessNotifyError, text, strlen(text) + 1);
}

void LProcessInterfaceNotifying::SetStatus(const char* text, int line) {
  m_parent->SetStatus(text, line);
  LProcessNotifyStatus status;
  // Clearing the whole struct terminates the text, leaves it empty for a null pointer and keeps
  // stray stack bytes out of the payload.
  memset(&status, 0, sizeof status);
  if (text) {
    // Cut at 259 bytes without splitting a UTF-8 character.
    size_t length = strnlen(text, sizeof status.text);
    // A length of 260 means no terminator within the field. If a three-byte character starts at
    // byte 258, the cut at 259 lands inside it and moves back to 258, dropping the whole
    // character.
    if (length > sizeof status.text - 1) {
      length = sizeof status.text - 1;
      while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) length--;
    }
    memcpy(status.text, text, length);
  }
  status.line = line;
  m_sender.NotifyData(LProcessNotifyStatusLine, &status, sizeof status);
}

void LProcessInterfaceNotifying::SetProgress(double fraction) {
  m_parent->SetProgress(fraction);
  m_sender.NotifyData(LProcessNotifyProgress, &fraction, sizeof fraction);
}

void LProcessInterfaceNotifying::SetProgressIndeterminateOn() {
  m_parent->SetProgressIndeterminateOn();
  m_sender.NotifyData(LProcessNotifyIndeterminateOn);
}

void LProcessInterfaceNotifying::SetProgressIndeterminateOff() {
  m_parent->SetProgressIndeterminateOff();
  m_sender.NotifyData(LProcessNotifyIndeterminateOff);
}
