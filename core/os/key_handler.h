// A window view's key handler: the view hands every key-down and key-up to it.
// Attaching a handler to a view is the window toolkit's part.
#pragma once

#include <cstdint>

#include "core/os/key.h"

class LWindow;

class LKeyHandler {
public:
  virtual ~LKeyHandler() = default;
  // Each answers false (not handled) unless a subclass handles it.
  virtual bool OnCharacter(uint32_t character) { (void)character; return false; }
  virtual bool OnKeyDown(LKey key) { (void)key; return false; }
  virtual bool OnKeyRepeat(LKey key) { (void)key; return false; }
  virtual bool OnKeyUp(LKey key) { (void)key; return false; }
  // Not called by the key dispatch.
  virtual bool OnKeyOther(LKey key) { (void)key; return false; }

  // A key went down in the view: it becomes the current key, then goes to
  // OnKeyRepeat (a held key repeating) or OnKeyDown; when that does not
  // handle it and command is not held, the key's character goes to
  // OnCharacter. True when handled.
  bool HandleKeyDown(LKey key, bool repeat);
  // A key went up: the current key keeps only its modifier bits, and the
  // key goes without its modifiers to OnKeyRepeat (repeat) or OnKeyUp.
  // True when handled.
  bool HandleKeyUp(LKey key, bool repeat);

  LWindow* window = nullptr;
  void* view = nullptr;  // the window's native view
};
