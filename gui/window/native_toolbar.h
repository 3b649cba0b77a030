// The toolbar a window's native window carries (a QToolBar child of it).
// The toolkit attaches none itself, so these do nothing without one.
#pragma once

#include "gui/window/window_types.h"

class QToolBar;

QToolBar* LWindowGetNativeToolbar(LWindowHandle contentView);
void LWindowShowNativeToolbar(LWindowHandle contentView, bool show);
bool LWindowIsNativeToolbarVisible(LWindowHandle contentView);
// Brings the visible items' enabled states up to date (each item's
// "movraValidate" hook, when the program set one, answers its state).
void LWindowValidateNativeToolbar(LWindowHandle contentView);
