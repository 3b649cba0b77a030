/*
 * Runs a modal colour dialog and turns the colour it last showed into 16-bit channels. The
 * LChooseColor forms fill a request and pass through ChooseColor to LChooseColorWithPanel, which
 * either hands the dialog to the test hook or runs its modal loop. Accepting and rejecting lead to
 * the same result, because only the shown colour is read afterwards.
 */
#include "gui/paint/colour_panel.h"

#include <QColorDialog>
#include <cstdlib>

#include "gui/window/menu.h"
#include "gui/window/message_box.h"
#include "gui/window/modal_loops.h"
#include "gui/window/window.h"

namespace {

LColorPanelTestHook& Hook() {
  static LColorPanelTestHook hook;
  return hook;
}

}  // namespace

// Returns the hook it replaces so a caller can put it back; an empty hook restores the real panel.
LColorPanelTestHook LColorPanelSetTestHook(LColorPanelTestHook hook) {
  LColorPanelTestHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

bool LChooseColorWithPanel(const LColorPanelRequest& request, LWindowHandle owner, LGuiColor& colour) {
  QWidget* parent = nullptr;
  if (LWindow* window = owner ? LWindowFromHandle(owner) : nullptr) {
    if (!window->IsEnabled() || !window->IsVisible()) window->Show(true);
    parent = owner->window();
  }
  QColorDialog panel(QColor(colour.GetRed8(), colour.GetGreen8(), colour.GetBlue8()), parent);
  panel.setOption(QColorDialog::DontUseNativeDialog, true);
  panel.setWindowModality(Qt::ApplicationModal);
  // The range check keeps the loop inside the 16 presets. Custom colours belong to QColorDialog as
  // a whole, so they outlast this panel.
  if (request.presetCount >= 1 && request.presetCount <= 16) {
    for (int i = 0; i < request.presetCount; ++i) {
      const LGuiColor& c = request.presets[i];
      QColorDialog::setCustomColor(i, QColor(c.GetRed8(), c.GetGreen8(), c.GetBlue8()));
    }
  }
  if (request.placed) panel.move(request.x, request.y);
  if (Hook()) {
    Hook()(panel);
  } else {
    const char* underTest = getenv("MOVRA_TEST_ANSWERS");
    if (underTest && *underTest) LModalTestFailUnanswered("colour panel", "Colors", "");
    // While the program is leaving the panel is not shown.
    if (!LModalLoopScope::IsToGiveWay()) {
      LMenuDisableMainMenu();
      // The callback refers to panel, so the scope must end first; as the later declaration in an
      // inner block, it does.
      const LModalLoopScope scope([&panel] { panel.reject(); });
      panel.exec();
      LMenuEnableMainMenu();
    }
  }
  // Closing the panel in any way keeps the colour it shows.
  const QColor shown = panel.currentColor().toRgb();
  if (!shown.isValid()) return true;
  // Scaling by 65535 maps 8-bit 255 to 65535 and 128 to about 32896 (128 x 257).
  colour.red = static_cast<uint16_t>(shown.redF() * 65535);
  colour.green = static_cast<uint16_t>(shown.greenF() * 65535);
  colour.blue = static_cast<uint16_t>(shown.blueF() * 65535);
  return true;
}

static bool ChooseColor(LColorPanelRequest& request, LGuiColor& colour, LWindow* window) {
  request.owner = window ? window->GetHandle() : nullptr;
  // Works on a copy, so the caller's colour changes only after success.
  LGuiColor chosen = colour;
  if (!LChooseColorWithPanel(request, request.owner, chosen)) return false;
  colour = chosen;
  return true;
}

bool LChooseColor(LGuiColor& colour, LWindow* window) {
  LColorPanelRequest request;
  return ChooseColor(request, colour, window);
}

bool LChooseColor(LGuiColor& colour, LWindow* window, int x, int y) {
  LColorPanelRequest request;
  request.placed = true;
  request.x = x;
  request.y = y;
  return ChooseColor(request, colour, window);
}
