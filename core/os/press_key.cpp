#include "core/os/press_key.h"

namespace {

constexpr uint32_t kReturnKey = 36u << 24;
constexpr uint32_t kEscapeKey = 53u << 24;

}  // namespace

LPressKeyHandler::Action LPressKeyHandler::Classify(uint32_t code) {
  const uint32_t key = code & ~kLKeyModifierMask;
  if (key == 0) {
    // Modifiers alone: shift, option or control may still become part of a
    // combination and go on; command alone or several are kept from the
    // dialog's own handling.
    if (code == kLKeyShift || code == kLKeyOption || code == kLKeyControl) {
      return kNotHandled;
    }
    return kSwallowed;
  }
  if (key == kEscapeKey) {
    return kNotHandled;
  }
  if (key == kReturnKey) {
    return kSwallowed;
  }
  return kCaptured;
}

bool LPressKeyHandler::OnKeyDown(LKey key) {
  const Action action = Classify(key.code);
  if (action == kCaptured) {
    captured = key;
    if (onCaptured) {
      onCaptured();
    }
  }
  return action != kNotHandled;
}
