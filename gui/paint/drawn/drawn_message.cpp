/*
 * Reads and writes the payload of property messages and the pointer position of events. The data
 * field is a pointer or the value itself, depending on the message's kind, so each accessor passes
 * the kind it expects to Check before it uses data. On a mismatch, readers return a default and
 * writers leave the target alone.
 */
#include "gui/paint/drawn/drawn_message.h"

#include <cstring>

#include "core/text/utf.h"

namespace {

void CopyTruncated(char* out, const char* text) {
  size_t n = text ? strlen(text) : 0;
  // 259 bytes and the closing zero fill the 260-byte buffers used for text; a null text gives an
  // empty string.
  if (n > 259) n = 259;
  if (n) memcpy(out, text, n);
  out[n] = 0;
}

}  // namespace

const char* LControlPropertyMessage::GetText() {
  if (!Check(kLMsgTextIn) || !data) return "";
  return reinterpret_cast<const char*>(data);
}

void LControlPropertyMessage::CopyText(char out[260]) { CopyTruncated(out, GetText()); }

void LControlPropertyMessage::PutText(const char* text) {
  if (!Check(kLMsgTextOut) || !data) return;
  CopyTruncated(reinterpret_cast<char*>(data), text);
}

void LControlPropertyMessage::PutText(const LStringLongTemplate<char16_t>& text) {
  LStringLongTemplate<char> utf8;
  LCopyFromUnicode(utf8, text.GetText());
  PutText(utf8.GetText());
}

void LControlPropertyMessage::PutLongText(const LStringLongTemplate<char>& text) {
  if (!Check(kLMsgLongTextOut) || !data) return;
  *reinterpret_cast<LStringLongTemplate<char>*>(data) = text;
}

void LControlPropertyMessage::PutLongText(const LStringLongTemplate<char16_t>& text) {
  LStringLongTemplate<char> utf8;
  LCopyFromUnicode(utf8, text.GetText());
  PutLongText(utf8);
}

void LControlPropertyMessage::GetLongText(LStringLongTemplate<char>& out) {
  // A failed read empties out, so no earlier text is left in it.
  if (!Check(kLMsgLongTextIn) || !data) {
    out.Free();
    return;
  }
  out = *reinterpret_cast<const LStringLongTemplate<char>*>(data);
}

void LControlPropertyMessage::GetLongText(LStringLongTemplate<char16_t>& out) {
  LStringLongTemplate<char> utf8;
  GetLongText(utf8);
  LCopyUnicodeFromUTF8(out, utf8);
}

void LControlPropertyMessage::PutInt(int32_t value) {
  if (Check(kLMsgIntOut) && data) *reinterpret_cast<int32_t*>(data) = value;
}

// The number travels in data itself, so 0 is a valid value and there is no null test.
int32_t LControlPropertyMessage::GetInt() { return Check(kLMsgIntIn) ? static_cast<int32_t>(data) : 0; }

float LControlPropertyMessage::GetFloatFromPointer() {
  if (!Check(kLMsgFloatPtrIn) || !data) return 0;
  return *reinterpret_cast<const float*>(data);
}

float LControlPropertyMessage::GetFloat() {
  if (!Check(kLMsgFloatIn)) return 0;
  // The low 32 bits of data are the float's bit pattern, not a number to convert: 0x3F800000 reads
  // as 1.0.
  const uint32_t bits = static_cast<uint32_t>(data);
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

bool LControlPropertyMessage::GetBool() { return Check(kLMsgBoolIn) && data != 0; }

void LControlPropertyMessage::PutBool(bool value) {
  if (Check(kLMsgBoolOut) && data) *reinterpret_cast<bool*>(data) = value;
}

LGuiColor LControlPropertyMessage::GetColor() {
  if (!Check(kLMsgColourIn) || !data) return LGuiColor(0xff00, 0xff00, 0xff00);
  return *reinterpret_cast<const LGuiColor*>(data);
}

void* LControlPropertyMessage::GetBlock(uint32_t kind, uint64_t bytes) {
  if (!Check(kind)) return nullptr;
  // The size must match exactly, larger blocks fail too. The result points into the sender's
  // memory and is valid only as long as that is.
  if (size != bytes || !data) {
    status = kLMsgStatusWrongSize;
    return nullptr;
  }
  return reinterpret_cast<void*>(data);
}

bool LDrawnGetEventPoint(const LDrawnEvent& event, int& x, int& y) {
  // Zeroed first, so callers that ignore the result get 0, 0 for an event without a point.
  x = y = 0;
  switch (event.id & kLEvFormMask) {
    case kLEvFormInline:
      x = static_cast<int32_t>(event.data), y = static_cast<int32_t>(event.size);
      return true;
    case kLEvFormPointer:
      // Two 4-byte ints are read, so fewer than 8 bytes give no point.
      if (!event.data || event.size < 8) return false;
      x = reinterpret_cast<const int*>(event.data)[0], y = reinterpret_cast<const int*>(event.data)[1];
      return true;
    default:
      return false;
  }
}

// Shifts the event's point and leaves the sender's memory unchanged. For the pointer form the
// result points at scratch, which must live as long as the returned event is used.
LDrawnEvent LDrawnOffsetEvent(const LDrawnEvent& event, int dx, int dy, int scratch[3]) {
  LDrawnEvent out = event;
  int x, y;
  if (!LDrawnGetEventPoint(event, x, y)) return out;
  if ((event.id & kLEvFormMask) == kLEvFormInline) return LDrawnPointEvent(event.id, x + dx, y + dy);
  const int* in = reinterpret_cast<const int*>(event.data);
  // A third int is carried over only if the event has at least 12 bytes; with 8 it becomes 0.
  scratch[0] = x + dx, scratch[1] = y + dy, scratch[2] = event.size >= 12 ? in[2] : 0;
  out.data = reinterpret_cast<uint64_t>(scratch);
  return out;
}
