// Accelerator tables and the standard shortcuts of a window.
#include "core/os/key.h"

namespace {

// Linear search in which the first row with the code wins. Only the code is compared, so a row's
// shifted flag cannot stop a match, and a null table finds nothing.
const LKeyToCommandMap* LKeyFindEntry(uint32_t code, const LKeyToCommandMap* table,
                                      uint64_t count) {
  for (uint64_t i = 0; table && i < count; ++i) {
    if (table[i].key.code == code) {
      return &table[i];
    }
  }
  return nullptr;
}

}  // namespace

// Mirrors the first-match order of LKeyFindEntry. For rows with keys L, U, L, index 2 is shadowed
// by index 0. With a table given, index must be one of its rows.
bool LKeyRowIsShadowed(const LKeyToCommandMap* table, size_t index) {
  for (size_t i = 0; table && i < index; ++i)
    if (table[i].key.code == table[index].key.code) return true;
  return false;
}

bool LMacHandleStandardCommand(LKeyCommandTarget* window, uint32_t code,
                               const LKeyToCommandMap* table, uint64_t count) {
  if (!window) {
    return false;
  }
  // The caller's table is asked before the switch, so a row for 0x10051 replaces "quit".
  if (const LKeyToCommandMap* entry = LKeyFindEntry(code, table, count)) {
    window->SendCommand(entry->command);
    return true;
  }
  // Whole codes are compared, modifier bits included: 0x90048 is 0x10048 plus option (0x80000),
  // and a further modifier falls through to default.
  switch (code) {
    case 0x1002C: window->SendCommand(LFourCharCode("pref")); return true;
    case 0x10048: window->SendCommand(LFourCharCode("hide")); return true;
    case 0x90048: window->SendCommand(LFourCharCode("hido")); return true;
    case 0x1004D: window->SendCommand(LFourCharCode("mini")); return true;
    case 0x9004D: window->SendCommand(LFourCharCode("mina")); return true;
    case 0x10051: window->SendCommand(LFourCharCode("quit")); return true;
    case 0x10057: window->SendCommand(LFourCharCode("not!")); return true;
    case 0x3002F: window->ShowHelp(); return true;
    case 0x190052: window->SendCommand(9400); return true;
    case 0x33000000:
    case 0x33010000: {
      // Delete and command + Delete stand in for each other.
      const LKeyToCommandMap* other =
          LKeyFindEntry(code == 0x33000000 ? 0x33010000 : 0x33000000, table, count);
      if (!other) {
        return false;
      }
      window->SendCommand(other->command);
      return true;
    }
    // 0x35 is 53, Escape. Outside a modal panel it stays unhandled.
    case 0x35000000:
      if (window->IsModalPanel()) {
        window->SendCommand(LFourCharCode("not!"));
        return true;
      }
      return false;
    default:
      return false;
  }
}
