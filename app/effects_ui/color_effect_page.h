// The "Color and Video Effects" page of the effect panel: sliders for
// brightness, contrast and gamma (and, in the matching feature variants,
// hue and saturation), the filter list, the two flip buttons, the mirror
// list and a reset button. Every change goes at once into the shared
// settings record and, through the chain side's counted states, into the
// nodes of the running chain. Main thread only.
#pragma once

#include <functional>

#include "app/effects/color_effect_chain.h"
#include "app/effects_ui/effect_page.h"
#include "gui/window/window_background.h"

class MovraColorEffectPage : public MovraEffectPage {
 public:
  enum : int {
    kBrightnessLabel = 12903,
    kBrightness = 12902,
    kBrightnessValue = 12904,
    kContrastLabel = 12906,
    kContrast = 12905,
    kContrastValue = 12907,
    kGammaLabel = 12909,
    kGamma = 12908,
    kGammaValue = 12910,
    kFilterLabel = 12911,
    kFilter = 12912,
    kReset = 12913,
    kFlipLabel = 12943,
    kFlipHorizontal = 12944,
    kFlipVertical = 12945,
    kMirrorLabel = 2026,
    kMirror = 2025,
    kHueLabel = 2034,
    kHue = 2035,
    kHueValue = 2052,
    kSaturationLabel = 2037,
    kSaturation = 2038,
    kSaturationValue = 2053,
    kCmdBrightness = 13800,
    kCmdContrast = 13801,
    kCmdGamma = 13802,
    kCmdFilter = 13803,
    kCmdMirror = 2027,
    kCmdHue = 2036,
    kCmdSaturation = 2039,
  };

  // shared: the record the chain is built from; chain: the chain side that
  // holds the node states. framed pages draw a grey frame on white.
  MovraColorEffectPage(LVideoEffectsSettings* shared, MovraColorEffectPanel* chain, bool framed);
  ~MovraColorEffectPage() override;

  void OnCreate() override;
  void OnDestroy() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;

  // While false the controls are disabled and changes reach only the record.
  void SetChainLive(bool live);
  void SetCaptureMode(int mode) { m_captureMode = mode; }
  // The flip hint (message 47 of the main window); none by default.
  std::function<void()> showFlipHint;
  // Reloads the chain side's working copy from the shared record.
  void ReloadWorkingCopy();
  void Reset();
  // The filter: 0 none, 1 black and white, 2 negative, 3 sepia; the list
  // shows it and a running chain takes it at once.
  void SelectColorEffect(int effect);
  bool IsHueShown() const { return m_hueShown; }
  bool IsSaturationShown() const { return m_saturationShown; }

 private:
  void ApplyBCG();
  void WriteValueTexts();

  LVideoEffectsSettings* m_shared;
  MovraColorEffectPanel* m_chain;
  bool m_framed;
  bool m_chainLive = true;
  int m_captureMode = 0;
  bool m_hueShown = false, m_saturationShown = false;
  int m_hueValue = 0, m_saturationValue = 0;
  bool m_created = false;
  LWindowBackground m_background;
};
