// The Edit Colors dialog: a picker box with a value strip, hue, saturation,
// value, red, green and blue sliders with number fields, a hexadecimal
// field, an eyedropper that samples any pixel of the main screen, and twelve
// palette swatches kept in the settings store. New beside Current shows the
// colour being edited and the one it replaces.
#pragma once

#include <memory>

#include "gui/paint/colour_edit_model.h"
#include "gui/paint/colour_picker_controls.h"
#include "gui/paint/mouse_handler.h"
#include "gui/window/command.h"
#include "gui/window/window.h"

class LScreenEyedropper;
class QSpinBox;
class QRadioButton;

enum {
  kLColorPickerBoxId = 2001,
  kLColorNewCurrentId = 2038,
  kLColorEyedropperId = 2039,
  kLColorOpacitySliderId = 2040,
  kLColorOpacityLabelId = 2041,
  kLColorOpacityCommand = 2042,
  kLColorHexFieldId = 2043,
  kLColorHexLabelId = 2044,
  kLColorFirstSwatchId = 2045,
  kLColorSetToSwatchId = 2061
};

class LColorPickerDialogAdvanced : public LDialog, public LInterWinMessageHandler, public LMouseHandler {
 public:
  explicit LColorPickerDialogAdvanced(const LGuiColor& initial);
  ~LColorPickerDialogAdvanced() override;

  // Runs the dialog modally over parent; true when it ended with OK.
  bool DoModal(LWindow* parent);

  void OnCreate() override;
  void OnDestroy() override;
  bool OnOK() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;

  // The eyedropper's click at (x, y), pixels of the dialog's content view:
  // the main screen's pixel under that point becomes the new colour.
  virtual void PickScreenColorAt(int x, int y);
  virtual void OnPickerMessage(uint32_t message, intptr_t a, intptr_t b);
  void OnMessage(uint32_t message, intptr_t a, intptr_t b) override { OnPickerMessage(message, a, b); }
  void OnLButtonUp(int x, int y) override { PickScreenColorAt(x, y); }

  // Closes an open eyedropper overlay.
  void CloseOverlay();
  bool IsOverlayOpen() const { return m_overlay != nullptr; }
  void ForgetOverlay() { m_overlay = nullptr; }

  LColorEditModel model;
  LColorPickerBox pickerBox;
  LColorSwatchControl newCurrent;
  LColorSwatchControl swatches[kLColorSwatchCount];
  LColorTrackBar sliders[6];  // hue, saturation, value, red, green, blue
  LGuiColorAlpha& newColour;

 private:
  void WriteHSVControls();
  void WriteRGBControls();
  void ReadHSVFields();
  void FinalSteps(bool rewriteHex);
  void UpdateSaturationGradient();
  void UpdateSwatchControls();
  void ShowTip(int id, const char* title, const char* text);
  int CheckedMode() const;
  QSpinBox* Field(int index) const;

  bool m_hsvFieldsBusy = false;
  bool m_hsvSlidersBusy = false;
  bool m_rgbFieldsBusy = false;
  bool m_rgbSlidersBusy = false;
  bool m_hexBusy = false;
  LScreenEyedropper* m_overlay = nullptr;
};

// A question with a "do not ask again" check box: true for the first button;
// checked gets the box's final state.
bool LMessageBoxAskWithCheckBox(LWindow* owner, const char* text, const char* title, const char* checkText,
                                bool& checked, const char* firstButton, const char* secondButton);
