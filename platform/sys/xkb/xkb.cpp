// Keymaps compiled by xkbcommon.
#include "platform/sys/xkb/xkb.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdio>

// Compiles a keyboard layout with xkbcommon and answers what a key gives under an X core modifier
// mask. Creation looks up where the keymap puts each of the eight core bits; each lookup
// translates its mask through that table, loads it into the one shared state and reads the keysym,
// from which the character is derived. Because lookups write that state even through a const
// pointer, calls on the same keymap must not overlap.
struct LXkbKeymap {
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;  // reused for every query, reset each time
  xkb_mod_index_t bits[8] = {};  // xkb modifier index of each X core bit
};

namespace {

const char* LXkbName(const char* name) { return name && name[0] ? name : nullptr; }

}  // namespace

LXkbKeymap* LXkbKeymapCreate(const char* rules, const char* model, const char* layout,
                             const char* variant, const char* options) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!context) {
    return nullptr;
  }
  xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);  // failures are answered, not printed
  xkb_rule_names names = {LXkbName(rules), LXkbName(model), LXkbName(layout),
                          LXkbName(variant), LXkbName(options)};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) {
    xkb_context_unref(context);
    return nullptr;
  }
  auto* result = new LXkbKeymap;
  result->context = context;
  result->keymap = keymap;
  result->state = xkb_state_new(keymap);
  static const char* const kCoreNames[8] = {XKB_MOD_NAME_SHIFT, XKB_MOD_NAME_CAPS,
                                            XKB_MOD_NAME_CTRL,  XKB_MOD_NAME_ALT,
                                            XKB_MOD_NAME_NUM,   "Mod3",
                                            XKB_MOD_NAME_LOGO,  "Mod5"};
  for (int bit = 0; bit < 8; ++bit) {
    // A name the keymap lacks yields XKB_MOD_INVALID, which lookups must skip because it is no
    // valid shift count.
    result->bits[bit] = xkb_keymap_mod_get_index(keymap, kCoreNames[bit]);
  }
  return result;
}

void LXkbKeymapDestroy(LXkbKeymap* keymap) {
  if (!keymap) {
    return;
  }
  xkb_state_unref(keymap->state);
  xkb_keymap_unref(keymap->keymap);
  xkb_context_unref(keymap->context);
  delete keymap;
}

uint32_t LXkbKeymapGetKeysym(const LXkbKeymap* keymap, uint32_t keyCode, uint32_t modifiers) {
  if (!keymap || !keymap->state) {
    return 0;
  }
  xkb_mod_mask_t depressed = 0, locked = 0;
  for (int bit = 0; bit < 8; ++bit) {
    // For example, modifiers 17 (bits 0 and 4) puts Shift in depressed and Num Lock in locked.
    if ((modifiers & (1u << bit)) && keymap->bits[bit] != XKB_MOD_INVALID) {
      // Caps Lock and Num Lock are locks; the others are held.
      if (bit == 1 || bit == 4) {
        locked |= 1u << keymap->bits[bit];
      } else {
        depressed |= 1u << keymap->bits[bit];
      }
    }
  }
  // Replaces all the state's masks, so nothing carries over from the previous query; the zero
  // layouts select the first group.
  xkb_state_update_mask(keymap->state, depressed, 0, locked, 0, 0, 0);
  // A key that gives several keysyms at once also yields XKB_KEY_NoSymbol here.
  const xkb_keysym_t keysym = xkb_state_key_get_one_sym(keymap->state, keyCode);
  return keysym == XKB_KEY_NoSymbol ? 0 : keysym;
}

uint32_t LXkbKeymapGetCharacter(const LXkbKeymap* keymap, uint32_t keyCode, uint32_t modifiers) {
  const uint32_t keysym = LXkbKeymapGetKeysym(keymap, keyCode, modifiers);
  // Converting the keysym, not asking the state for the character, keeps Control from turning
  // letters into control codes.
  return keysym ? xkb_keysym_to_utf32(keysym) : 0;
}

void LXkbGetKeysymName(uint32_t keysym, char* out, int size) {
  // A negative size would become a huge size_t in the cast below.
  if (size <= 0) {
    return;
  }
  if (xkb_keysym_get_name(keysym, out, static_cast<size_t>(size)) < 0) {
    out[0] = 0;
  }
}
