/*
 * Holds one process-wide dark flag and answers the themed colours from it at the moment of each
 * call. A switch stores the flag, runs the registered hooks, then asks the widgets to repaint, so
 * paint code that fetches its colours anew follows by itself. A colour kept from an earlier call
 * stays as it was, and a hook is the place to refresh it.
 */
#include "gui/theme/theme_colours.h"

#include <QApplication>
#include <QWidget>
#include <atomic>
#include <vector>

namespace {

std::atomic<bool> g_darkTheme{true};

struct Hook {
  int id;
  LDarkThemeChangeHook hook;
  void* data;
};
// Built on first use, so a hook can be registered even while other units' statics are still being
// initialised.
std::vector<Hook>& Hooks() {
  static std::vector<Hook> hooks;
  return hooks;
}

// The light triple comes first, then the dark one.
LGuiColor Pick(int lr, int lg, int lb, int dr, int dg, int db) {
  return LIsDarkThemeEnabled() ? LGuiColor::FromBytes(dr, dg, db) : LGuiColor::FromBytes(lr, lg, lb);
}

}  // namespace

bool LIsDarkThemeEnabled() { return g_darkTheme.load(std::memory_order_relaxed); }

bool LSetDarkThemeEnabled(bool on) {
  // The exchange stores the value and yields the old one in a single step; setting the same value
  // again runs no hooks and repaints nothing.
  if (g_darkTheme.exchange(on) == on) return false;
  // A hook may remove itself; walk a copy.
  const std::vector<Hook> hooks = Hooks();
  // The flag is already switched, so colours asked for inside a hook are the new theme's. A hook
  // added during this walk first runs at the next change.
  for (const Hook& h : hooks) h.hook(on, h.data);
  // qApp is null until the application object exists; the flag can be set that early, with no
  // widgets to repaint.
  if (qApp) {
    for (QWidget* widget : QApplication::allWidgets()) widget->update();
  }
  return true;
}

// Ids count up from 1, and registering the same function twice gives two separate entries.
int LAddDarkThemeChangeHook(LDarkThemeChangeHook hook, void* data) {
  static int next = 0;
  Hooks().push_back({++next, hook, data});
  return next;
}

// An unknown id changes nothing. The erase invalidates the iterator, so the loop must end there.
void LRemoveDarkThemeChangeHook(int id) {
  auto& hooks = Hooks();
  for (auto it = hooks.begin(); it != hooks.end(); ++it) {
    if (it->id == id) {
      hooks.erase(it);
      return;
    }
  }
}

LGuiColor LGetDarkThemeBackgroundColor() {
  static const LGuiColor colour = LGuiColor::FromBytes(75, 75, 75);
  return colour;
}

LGuiColor LGetDarkThemeFrameColor() {
  static const LGuiColor colour = LGuiColor::FromBytes(32, 32, 32);
  return colour;
}

LGuiColor LGetThemeDialogBackgroundColor() { return Pick(255, 255, 255, 75, 75, 75); }
LGuiColor LGetThemeEditBackgroundColor() { return Pick(255, 255, 255, 48, 48, 48); }
LGuiColor LGetThemeEditDisabledBackgroundColor() { return Pick(200, 200, 200, 64, 64, 64); }
LGuiColor LGetThemeEditBorderColor() { return Pick(173, 173, 173, 32, 32, 32); }
LGuiColor LGetThemeDisabledBorderColor() { return Pick(212, 208, 200, 48, 48, 48); }
LGuiColor LGetThemeEditForegroundColor() { return Pick(16, 16, 16, 235, 235, 235); }
LGuiColor LGetThemeEditShadowColor() { return Pick(128, 128, 128, 135, 135, 135); }
LGuiColor LGetThemeTextColor() { return Pick(0, 0, 0, 255, 255, 255); }
LGuiColor LGetThemeDisabledTextColor() { return Pick(128, 128, 128, 160, 160, 160); }
LGuiColor LGetThemePlaceholderTextColor() { return Pick(130, 130, 130, 205, 205, 205); }
LGuiColor LGetThemeButtonBackgroundColor() { return Pick(255, 255, 255, 100, 100, 100); }
LGuiColor LGetThemeButtonHoverColor() { return Pick(225, 239, 251, 125, 125, 125); }
LGuiColor LGetThemeButtonPressedColor() { return Pick(201, 229, 252, 64, 64, 64); }
LGuiColor LGetThemeButtonDisabledColor() { return Pick(225, 225, 225, 64, 64, 64); }
// The accent fills ignore the setting; only their border below depends on it, and in light it
// equals this fill.
LGuiColor LGetAccentButtonColor() { return LGuiColor::FromBytes(67, 112, 203); }
LGuiColor LGetAccentButtonHoverColor() { return LGuiColor::FromBytes(86, 138, 238); }
LGuiColor LGetAccentButtonPressedColor() { return LGuiColor::FromBytes(52, 99, 194); }
LGuiColor LGetThemeAccentButtonBorderColor() { return Pick(67, 112, 203, 32, 32, 32); }
LGuiColor LGetThemeListCurrentRowColor() { return Pick(200, 200, 200, 100, 100, 100); }
LGuiColor LGetThemeListSeparatorColor() { return Pick(200, 200, 200, 75, 75, 75); }
LGuiColor LGetThemeScrollTrackColor() { return Pick(225, 225, 225, 64, 64, 64); }
LGuiColor LGetThemeScrollArrowPressedColor() { return Pick(150, 150, 150, 92, 92, 92); }
LGuiColor LGetThemeScrollArrowHoverColor() { return Pick(120, 120, 120, 75, 75, 75); }
LGuiColor LGetThemeScrollArrowGlyphColor() { return Pick(80, 80, 80, 200, 200, 200); }
LGuiColor LGetThemeScrollArrowGlyphHoverColor() { return Pick(48, 48, 48, 235, 235, 235); }
LGuiColor LGetThemeScrollArrowGlyphDisabledColor() { return Pick(164, 164, 164, 92, 92, 92); }
LGuiColor LGetThemeScrollThumbColor() { return Pick(150, 150, 150, 125, 125, 125); }
LGuiColor LGetThemeScrollThumbHoverColor() { return Pick(120, 120, 120, 100, 100, 100); }
LGuiColor LGetThemeScrollThumbPressedColor() { return Pick(170, 170, 170, 100, 100, 100); }

LGuiColor LGetEditSelectionColor() { return LGuiColor::FromBytes(30, 144, 255); }

LGuiColor LGreyOfColor(const LGuiColor& colour) {
  // Integer division drops the remainder: the selection colour (30, 144, 255) sums to 429 and
  // gives 143.
  const int mean = (colour.GetRed8() + colour.GetGreen8() + colour.GetBlue8()) / 3;
  return LGuiColor::FromBytes(mean, mean, mean);
}
