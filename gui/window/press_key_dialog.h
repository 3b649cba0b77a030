// The "Press Key" dialog: captures one key or key combination for a hot key.
#pragma once

#include "core/os/key_handler.h"
#include "gui/window/window.h"

class LPressKeyDialog : public LDialog, public LKeyHandler {
 public:
  LPressKeyDialog() { DisableDarkTheme(); }
  void OnCreate() override;
  void OnDestroy() override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  // Modifiers alone: shift, option or control alone are not handled; other
  // combinations of modifiers only are swallowed. Escape is left to the
  // dialog (it cancels), Return is swallowed; any other key is captured and
  // ends the dialog.
  bool OnKeyDown(LKey key) override;
  LKey captured;
};

// Runs the dialog; true when a key was captured (key then holds it; it is
// cleared to code 0 first).
bool LRunPressKeyDialog(LWindowHandle parent, LKey& key);
