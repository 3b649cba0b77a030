// Keyboard layouts through xkbcommon: a keymap compiled from rules, model,
// layout, variant and options names (no X server needed), and what its keys
// produce under a modifier mask. Key codes are X key codes (evdev + 8);
// modifier masks use the X core bits (shift 1, lock 2, control 4, mod1 8,
// mod2 16, mod4 64, mod5 128).
#pragma once

#include <cstdint>

struct LXkbKeymap;

// Null or empty names take xkbcommon's defaults (the XKB_DEFAULT_* variables,
// then "evdev", "pc105", "us"). Null when the names do not compile.
LXkbKeymap* LXkbKeymapCreate(const char* rules, const char* model, const char* layout,
                             const char* variant, const char* options);
void LXkbKeymapDestroy(LXkbKeymap* keymap);

// The keysym the key gives in the first layout group with the modifiers
// held; 0 when the key has none.
uint32_t LXkbKeymapGetKeysym(const LXkbKeymap* keymap, uint32_t keyCode, uint32_t modifiers);

// The character (UTF-32) of that keysym without control transformation;
// 0 for keys that give no character, dead keys among them.
uint32_t LXkbKeymapGetCharacter(const LXkbKeymap* keymap, uint32_t keyCode, uint32_t modifiers);

// The keysym's name ("F5", "Return"); empty when unknown. 64 bytes.
void LXkbGetKeysymName(uint32_t keysym, char* out, int size);
