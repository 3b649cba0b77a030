// The key capture of the "Press Key" dialog, where the user presses the
// combination to assign to a hot key. The dialog itself (title "Press Key",
// its text, separator and buttons, run modally) belongs to the window
// toolkit: it attaches this handler to its view, ends with 'ok  ' when told
// that a key was captured, and lets its own Escape handling cancel it.
#pragma once

#include <functional>

#include "core/os/key_handler.h"

class LPressKeyHandler : public LKeyHandler {
public:
  // What a key-down does in the dialog.
  enum Action : int {
    kNotHandled = 0,  // shift, option or control alone; Escape (the dialog cancels)
    kSwallowed = 1,   // command alone, two or more modifiers alone, Return
    kCaptured = 2,    // any other key: stored, and the dialog ends
  };
  static Action Classify(uint32_t code);

  // The key is stored (code and flags) and onCaptured runs (the dialog posts
  // 'ok  ' to itself); true when the key was swallowed or captured.
  bool OnKeyDown(LKey key) override;

  // Empties the captured key (before the dialog runs).
  void Reset() { captured = LKey(); }
  // True when a key was captured: then GetKey holds it.
  bool HasKey() const { return captured.code != 0; }
  const LKey& GetKey() const { return captured; }

  std::function<void()> onCaptured;

private:
  LKey captured;
};
