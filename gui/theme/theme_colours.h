// The dark-theme setting and the colours of the theme.
//
// The setting is on from the start. Windows and views keep their own dark
// flags (dark_view.h); the colour functions below follow the global setting
// alone: the dark value while it is on, else the light one.
#pragma once

#include "gui/paint/colour.h"

bool LIsDarkThemeEnabled();
// Switches the global setting; every open window is brought up to date and
// repainted. Returns false when nothing changed.
bool LSetDarkThemeEnabled(bool on);

LGuiColor LGetDarkThemeBackgroundColor();  // (75,75,75)
LGuiColor LGetDarkThemeFrameColor();       // (32,32,32)

LGuiColor LGetThemeDialogBackgroundColor();
LGuiColor LGetThemeEditBackgroundColor();
LGuiColor LGetThemeEditDisabledBackgroundColor();
LGuiColor LGetThemeEditBorderColor();
LGuiColor LGetThemeDisabledBorderColor();
LGuiColor LGetThemeEditForegroundColor();
LGuiColor LGetThemeEditShadowColor();
LGuiColor LGetThemeTextColor();
LGuiColor LGetThemeDisabledTextColor();
LGuiColor LGetThemePlaceholderTextColor();
LGuiColor LGetThemeButtonBackgroundColor();
LGuiColor LGetThemeButtonHoverColor();
LGuiColor LGetThemeButtonPressedColor();
LGuiColor LGetThemeButtonDisabledColor();
LGuiColor LGetAccentButtonColor();
LGuiColor LGetAccentButtonHoverColor();
LGuiColor LGetAccentButtonPressedColor();
LGuiColor LGetThemeAccentButtonBorderColor();
LGuiColor LGetThemeListCurrentRowColor();
LGuiColor LGetThemeListSeparatorColor();
LGuiColor LGetThemeScrollTrackColor();
LGuiColor LGetThemeScrollArrowPressedColor();
LGuiColor LGetThemeScrollArrowHoverColor();
LGuiColor LGetThemeScrollArrowGlyphColor();
LGuiColor LGetThemeScrollArrowGlyphHoverColor();
LGuiColor LGetThemeScrollArrowGlyphDisabledColor();
LGuiColor LGetThemeScrollThumbColor();
LGuiColor LGetThemeScrollThumbHoverColor();
LGuiColor LGetThemeScrollThumbPressedColor();

// The colour of the editor's selection while it has the focus, and the grey it
// turns to without the focus (each channel the mean of the three).
LGuiColor LGetEditSelectionColor();
LGuiColor LGreyOfColor(const LGuiColor& colour);

// Hooks run after the global setting changed, before the repaint (the style
// brings its palettes up to date through one). Returns an id for removal.
using LDarkThemeChangeHook = void (*)(bool on, void* data);
int LAddDarkThemeChangeHook(LDarkThemeChangeHook hook, void* data);
void LRemoveDarkThemeChangeHook(int id);
