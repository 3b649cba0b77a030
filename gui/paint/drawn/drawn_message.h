// The property message of drawn controls: one record {id, data, size,
// status} through which every drawn control is read, changed and told of
// events. The id's top seven bits give the value kind and direction; the
// accessors check them and mark a mismatch with status 3 (a handler marks a
// wrong block size with 4).
#pragma once

#include <cstdint>

#include "core/base/string_long.h"
#include "gui/paint/colour.h"

// Value kinds (the top seven bits of an id).
enum : uint32_t {
  kLMsgNotify = 0x06000000,
  kLMsgTextOut = 0x08000000,
  kLMsgTextIn = 0x0A000000,
  kLMsgIntOut = 0x0C000000,
  kLMsgIntIn = 0x0E000000,
  kLMsgBlockOut = 0x10000000,
  kLMsgBlockIn = 0x12000000,
  kLMsgColourIn = 0x16000000,
  kLMsgBoolOut = 0x18000000,
  kLMsgBoolIn = 0x1A000000,
  kLMsgFloatPtrIn = 0x1E000000,
  kLMsgFloatIn = 0x22000000,
  kLMsgLongTextOut = 0x24000000,
  kLMsgLongTextIn = 0x26000000,
  kLMsgKindMask = 0xFE000000,
  kLMsgInputBit = 0x02000000,
};

// Status values of a record.
enum : int32_t { kLMsgStatusBuilt = 2, kLMsgStatusWrongKind = 3, kLMsgStatusWrongSize = 4 };

// Results of HandleMessage and HandleEvent.
enum : int {
  kLMsgNotHandled = 0,
  kLMsgHandled = 1,
  kLMsgBadChildRequest = 4,
  kLMsgVisibleBounds = 5,
  kLMsgMalformed = 6,
};

struct LControlPropertyMessage {
  uint32_t id = 0;
  uint64_t data = 0;
  uint64_t size = 0;
  int32_t status = kLMsgStatusBuilt;

  LControlPropertyMessage() = default;
  LControlPropertyMessage(uint32_t code, uint64_t value = 0, uint64_t bytes = 0) { Set(code, value, bytes); }
  template <typename T>
  LControlPropertyMessage(uint32_t code, T* pointer, uint64_t bytes = 0)
      : LControlPropertyMessage(code, reinterpret_cast<uint64_t>(pointer), bytes) {}

  void Set(uint32_t code, uint64_t value, uint64_t bytes) {
    id = code, data = value, size = bytes, status = kLMsgStatusBuilt;
  }
  uint32_t GetId() const { return id; }
  // True when the top six bits equal those of type and the direction bit
  // equals direction.
  bool IsType(uint32_t type, uint32_t direction) const {
    return (id & 0xFC000000) == (type & 0xFC000000) && (id & kLMsgInputBit) == (direction & kLMsgInputBit);
  }
  bool HasKind(uint32_t kind) { return Check(kind); }

  // Text in: the text, "" for a null value or a mismatch.
  const char* GetText();
  // Text in copied into 260 bytes (at most 259 and a NUL).
  void CopyText(char out[260]);
  // Text out into the caller's 260-byte buffer.
  void PutText(const char* text);
  void PutText(const LStringLongTemplate<char>& text) { PutText(text.GetText()); }
  void PutText(const LStringLongTemplate<char16_t>& text);
  void PutLongText(const LStringLongTemplate<char>& text);
  void PutLongText(const LStringLongTemplate<char16_t>& text);
  // Long text in: the value points to an LStringLongTemplate<char>.
  void GetLongText(LStringLongTemplate<char>& out);
  void GetLongText(LStringLongTemplate<char16_t>& out);
  void PutInt(int32_t value);
  int32_t GetInt();
  // 0 after a mismatch or for a null pointer.
  float GetFloatFromPointer();
  float GetFloat();
  bool GetBool();
  void PutBool(bool value);
  // White for a null value or a mismatch.
  LGuiColor GetColor();
  // The block of a block-in or block-out message of exactly bytes bytes;
  // null (status 3 or 4) otherwise.
  void* GetBlock(uint32_t kind, uint64_t bytes);
  template <typename T>
  T* GetBlock(uint32_t kind) {
    return static_cast<T*>(GetBlock(kind, sizeof(T)));
  }

 private:
  bool Check(uint32_t kind) {
    if ((id & kLMsgKindMask) == kind) return true;
    status = kLMsgStatusWrongKind;
    return false;
  }
};

// Drawn-control events travel in the same record.
using LDrawnEvent = LControlPropertyMessage;

// Event ids.
enum : uint32_t {
  kLEvMouseDown = 0x4401,
  kLEvMouseUp = 0x4402,
  kLEvDoubleClick = 0x4403,
  kLEvRightDown = 0x4404,
  kLEvRightUp = 0x4405,
  kLEvMouseMove = 0x4406,
  kLEvMouseEnter = 0x4407,
  kLEvWheel = 0x5C09,
  kLEvHWheel = 0x5C20,
  kLEvKeyDown = 0x980C,
  kLEvKeyUp = 0x980D,
  kLEvKeyRepeat = 0x980E,
  kLEvChar = 0x980F,
  kLEvResized = 0x1100A,
  kLEvDropDownClosed = 0x1140B,
  kLEvMouseLeave = 0x11408,
  kLEvFocusLost = 0x11410,
};

// How an event carries its position (bits 10 to 13 of its id).
enum : uint32_t { kLEvFormMask = 0x3C00, kLEvFormInline = 0x0400, kLEvFormPointer = 0x1C00, kLEvFormKey = 0x1800 };

inline bool LDrawnIsMouseEvent(uint32_t id) { return (id & 0xFC000) == 0x4000; }
inline bool LDrawnIsKeyEvent(uint32_t id) { return (id & 0xFC000) == 0x8000; }

// A point event: inline ints in data and size.
inline LDrawnEvent LDrawnPointEvent(uint32_t id, int x, int y) {
  return LDrawnEvent(id, static_cast<uint64_t>(static_cast<uint32_t>(x)),
                     static_cast<uint64_t>(static_cast<uint32_t>(y)));
}
// The point of an event in either point form; false (and 0, 0) for others.
bool LDrawnGetEventPoint(const LDrawnEvent& event, int& x, int& y);
// The event with its point moved by (dx, dy) (inline form only; the pointer
// form is rewritten into a copy kept in scratch).
LDrawnEvent LDrawnOffsetEvent(const LDrawnEvent& event, int dx, int dy, int scratch[3]);
