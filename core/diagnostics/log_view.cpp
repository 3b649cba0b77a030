/*
 * Keeps the tail of the log in a fixed buffer. LLogViewAppend formats a line, makes room for it,
 * copies it in and then notifies the view; GetText and GetColor take the same lock, so they see no
 * half-done append.
 */
#include "core/diagnostics/log_view.h"

#include <cstring>

#include "core/text/format.h"

namespace {

// Drops an incomplete UTF-8 sequence from the end of text.
uint64_t TrimPartialCharacter(const char* text, uint64_t length) {
  uint64_t start = length;
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) start--;
  if (start == 0) return length;
  unsigned char lead = static_cast<unsigned char>(text[start - 1]);
  // The lead byte tells the length needed: "a" and a lone 0xC3 have one byte of two, so 1 is
  // returned.
  uint64_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length - (start - 1) < need ? start - 1 : length;
}

}  // namespace

void LLogView::GetText(char* out) {
  LLockObjectScope scope(lock);
  memcpy(out, text, length);
  out[length] = 0;
}

void LLogView::GetColor(double& red, double& green, double& blue) {
  LLockObjectScope scope(lock);
  red = (lastError ? 246 : 240) / 255.0;
  green = (lastError ? 40 : 240) / 255.0;
  blue = (lastError ? 80 : 240) / 255.0;
}

void LLogViewAppend(LLogView* view, const char* time, const char* text, bool error) {
  if (!view) return;
  view->lock.Lock();
  // Makes room for a whole line buffer beforehand: length 3835 still passes, 3836 is cut.
  if (view->length + 260 >= LLogView::kSize) {
    // Keep the newer half, from the first character that starts at or
    // after byte 2048.
    uint64_t from = 2048;
    while (from < view->length && (static_cast<unsigned char>(view->text[from]) & 0xC0) == 0x80) from++;
    if (from > view->length) from = view->length;
    memmove(view->text, view->text + from, view->length - from);
    view->length -= from;
    view->text[view->length] = 0;
  }
  char line[260];
  uint64_t n = tplsnprintf(line, sizeof(line), "%s\t%s\n", time ? time : "", text ? text : "");
  n = TrimPartialCharacter(line, n);
  memcpy(view->text + view->length, line, n);
  view->length += n;
  view->text[view->length] = 0;
  view->lastError = error;
  view->lock.Unlock();
  // Posted after the unlock, as a handler run at once may call GetText, which takes the lock.
  view->PostQueueNotify();
}
