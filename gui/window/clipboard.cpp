/*
 * Reads and replaces the system clipboard's plain text through Board, which yields null without a
 * GUI application, so that reads then answer false and writes do nothing.
 */
#include "gui/window/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <string>

namespace {

QClipboard* Board() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

}  // namespace

bool LClipboardGetText(LStringLongTemplate<char>& text) {
  text = static_cast<const char*>(nullptr);
  QClipboard* board = Board();
  if (!board) return false;
  const QByteArray utf8 = board->text().toUtf8();
  if (utf8.isEmpty()) return false;
  text = utf8.constData();
  // Text that starts with a zero character is not empty for Qt but counts as no text here.
  return text.data && text.data[0] != 0;
}

bool LClipboardGetText(LStringLongTemplate<char16_t>& text) {
  text = static_cast<const char16_t*>(nullptr);
  QClipboard* board = Board();
  if (!board) return false;
  const QString value = board->text();
  if (value.isEmpty()) return false;
  // The copy supplies a terminated buffer of char16_t units for the assignment from a plain
  // pointer.
  const std::u16string units(reinterpret_cast<const char16_t*>(value.utf16()), static_cast<size_t>(value.size()));
  text = units.c_str();
  return text.data && text.data[0] != 0;
}

void LClipboardSetText(const char* text) {
  if (QClipboard* board = Board()) board->setText(QString::fromUtf8(text ? text : ""));
}

void LClipboardSetText(const char16_t* text) {
  if (QClipboard* board = Board()) board->setText(text ? QString::fromUtf16(text) : QString());
}
