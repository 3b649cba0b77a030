/*
 * Updates the current key before calling the handler's virtual methods, so an override that reads
 * it sees this event; only a declined key-down can go on to OnCharacter.
 */
#include "core/os/key_handler.h"

bool LKeyHandler::HandleKeyDown(LKey key, bool repeat) {
  LKeyGetCurrentKey() = key;
  if (repeat ? OnKeyRepeat(key) : OnKeyDown(key)) {
    return true;
  }
  if (key.code & kLKeyCommand) {
    return false;
  }
  const uint16_t character = key.GetCharacter();
  return character != 0 && OnCharacter(character);
}

bool LKeyHandler::HandleKeyUp(LKey key, bool repeat) {
  LKey& current = LKeyGetCurrentKey();
  current.code &= kLKeyModifierMask;
  key.code &= ~uint32_t(kLKeyModifierMask);
  return repeat ? OnKeyRepeat(key) : OnKeyUp(key);
}
