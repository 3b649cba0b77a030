// The colour panel: a modal QColorDialog attached to the owner window,
// started on a colour (and optional preset swatches), that hands back the
// colour showing when the user closed it, whichever way it was closed.
//
// Tests act as the user through LColorPanelSetTestHook (the hook sets the
// colour on the configured dialog; returning ends the panel). Under
// MOVRA_TEST_ANSWERS without a hook a panel fails the process.
#pragma once

#include <cstdint>
#include <functional>

#include "gui/paint/colour.h"
#include "gui/window/window_types.h"

class LWindow;
class QColorDialog;

struct LColorPanelRequest {
  LWindowHandle owner = nullptr;
  int64_t presetCount = 0;  // 1 to 16 presets are shown as custom colours
  LGuiColor presets[16];
  // The panel's top-left corner on the screen (pixels) when placed.
  bool placed = false;
  int x = 0;
  int y = 0;
};

// Always true; colour changes only when the shown colour reads as RGB. The
// channels take the full 16-bit range (1.0 is 65535).
bool LChooseColorWithPanel(const LColorPanelRequest& request, LWindowHandle owner, LGuiColor& colour);

// The toolkit's colour chooser: the panel attached to the window, started on
// the colour (its corner at the screen point in the second form). The panel
// confirms however it is closed, so the answer is true with the colour it
// showed (unchanged when that colour does not read as RGB).
bool LChooseColor(LGuiColor& colour, LWindow* window);
bool LChooseColor(LGuiColor& colour, LWindow* window, int x, int y);

using LColorPanelTestHook = std::function<void(QColorDialog& panel)>;
LColorPanelTestHook LColorPanelSetTestHook(LColorPanelTestHook hook);
