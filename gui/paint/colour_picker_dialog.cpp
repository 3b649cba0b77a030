/*
 * Runs a modal colour editor in which sliders, number fields, a hex field, a picker box, swatches
 * and a screen eyedropper edit one colour held in model. OnCreate builds the controls and links
 * them to OnCommand, which updates the model from the control that changed; OnPickerMessage does
 * so for the picker box. WriteHSVControls and WriteRGBControls then copy the model to the
 * controls, with busy flags raised so that these writes are not taken for user input. FinalSteps
 * comes last, since it reads the HSV sliders to repaint the picker box.
 */
#include "gui/paint/colour_picker_dialog.h"

#include "gui/window/message_box.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <cmath>

#include "gui/paint/eyedropper.h"
#include "gui/window/control_commands.h"
#include "gui/window/geometry.h"
#include "gui/window/message_box.h"
#include "media/image/image_buffer.h"
#include "media/video/screen_capture.h"

namespace {

const char* const kNames[6] = {"Hue", "Saturation", "Value", "Red", "Green", "Blue"};
const int kMaxima[6] = {360, 100, 100, 255, 255, 255};
// Ids come in blocks of six per row, so row 3 (Red) has radio 2020, slider 2021, slider command
// 2022, field 2023 and field command 2025. A seventh row would start at 2038, which is
// kLColorNewCurrentId.
int RadioId(int i) { return 2002 + 6 * i; }
int SliderId(int i) { return 2003 + 6 * i; }
int SliderCommand(int i) { return 2004 + 6 * i; }
int FieldId(int i) { return 2005 + 6 * i; }
int FieldCommand(int i) { return 2007 + 6 * i; }

struct ToolTipEntry {
  int id;
  const char* text;
};
// Keyed by the plain numbers the id functions give, so a change to their numbering has to be
// repeated here.
const ToolTipEntry kToolTips[] = {
    {2002, "Select this to adjust the Hue independently of Saturation and Value"},
    {2003, "The specific shade of color"},
    {2005, "The specific shade of color"},
    {2008, "Select this to adjust the Saturation independently of the Hue and Value"},
    {2009, "How vivid or intense the color appears"},
    {2011, "How vivid or intense the color appears"},
    {2014, "Select this to adjust the Value independently of the Hue and Saturation"},
    {2015, "How light or dark the color appears"},
    {2017, "How light or dark the color appears"},
    {2020, "Select this to adjust the Red channel independently of Blue and Green"},
    {2021, "The amount of Red in the color"},
    {2023, "The amount of Red in the color"},
    {2026, "Select this to adjust the Green channel independently of Red and Blue"},
    {2027, "The amount of Green in the color"},
    {2029, "The amount of Green in the color"},
    {2032, "Select this to adjust the Blue channel independently of Red and Green"},
    {2033, "The amount of Blue in the color"},
    {2035, "The amount of Blue in the color"},
    {2038,
     "This shows the newly selected color in this dialog, along with the current color that it will be "
     "replacing"},
    {2039, "This will allow you to use the eyedropper to sample a color from anywhere on the screen"},
    {2043, "The hexadecimal value of the newly selected color"},
    {2044, "The hexadecimal value of the newly selected color"},
    {2061, "Store the currently selected color in the highlighted swatch"},
};

LGuiColorAlpha Rgb(int r, int g, int b) { return LGuiColorAlpha::FromBytes(r, g, b); }

}  // namespace

// newColour is a reference into model, so it follows the edited colour without being updated.
// secondColour is set here to the colour being replaced, while FinalSteps keeps renewing the first
// half of newCurrent.
LColorPickerDialogAdvanced::LColorPickerDialogAdvanced(const LGuiColor& initial)
    : model(initial), pickerBox(kLColorModeHue, initial), newColour(model.newColour) {
  model.targetSwatch = 0;
  model.LoadPalette();
  newCurrent.state.split = true;
  newCurrent.state.colour = LGuiColorAlpha(initial, 255);
  newCurrent.state.secondColour = LGuiColorAlpha(initial, 255);
  for (LColorTrackBar& slider : sliders) slider.SetRange(0, 100);
}

// Repeats the cleanup in OnDestroy. The overlay must be cancelled before the object is gone,
// because the callbacks given to it capture this.
LColorPickerDialogAdvanced::~LColorPickerDialogAdvanced() {
  CloseOverlay();
  LSetArrowCursor();
  LMouseHandler::Detach(this);
  Unregister();
}

bool LColorPickerDialogAdvanced::DoModal(LWindow* parent) {
  return DoModalSizedChars(parent ? parent->GetHandle() : nullptr, 65.5f, 37.0f);
}

QSpinBox* LColorPickerDialogAdvanced::Field(int index) const {
  return qobject_cast<QSpinBox*>(GetControlView(FieldId(index)));
}

// Creates the controls, fills them from the model, then sets tool tips and lays everything out.
// The order matters: the later steps look controls up by id and skip those they cannot find, so
// one created too late would stay empty.
void LColorPickerDialogAdvanced::OnCreate() {
  LMouseHandler::BindToView(this, this, GetHandle());
  Register(this, 1);
  CreateOKCancelHelpButtons();
  SetTitle("Edit Colors");
  QWidget* content = GetHandle();
  LCreatePaintControlView(this, kLColorPickerBoxId, 0, 0, 1, 1);
  pickerBox.Create(this, kLColorPickerBoxId);
  for (int i = 0; i < kLColorSwatchCount; ++i) {
    LCreatePaintControlView(this, kLColorFirstSwatchId + i, 0, 0, 1, 1);
    swatches[i].state.colour = model.swatches[i].colour;
    swatches[i].state.filled = model.swatches[i].filled;
    swatches[i].Create(this, kLColorFirstSwatchId + i);
  }
  CreateButton(kLColorSetToSwatchId, "Set to Swatch");
  LCreatePaintControlView(this, kLColorNewCurrentId, 0, 0, 1, 1);
  newCurrent.Create(this, kLColorNewCurrentId);
  newCurrent.state.colour = model.newColour;
  newCurrent.state.filled = true;

  auto* group = new QButtonGroup(content);
  for (int i = 0; i < 6; ++i) {
    auto* radio = new QRadioButton(kNames[i], content);
    LSetViewTag(radio, RadioId(i));
    group->addButton(radio);
    // Hue is checked before the signal is connected, so this first check sends no command. The
    // constructor gives pickerBox the same mode.
    if (i == 0) radio->setChecked(true);
    QObject::connect(radio, &QRadioButton::toggled, radio, [this, radio, i](bool on) {
      if (on) LViewSendCommand(radio, RadioId(i), 0, this);
    });
    radio->show();
    LCreatePaintControlView(this, SliderId(i), 0, 0, 1, 1);
    sliders[i].Create(this, SliderId(i));
    sliders[i].SetRange(0, float(kMaxima[i]));
    sliders[i].state.changeCommand = SliderCommand(i);
    auto* field = new QSpinBox(content);
    LSetViewTag(field, FieldId(i));
    // The step arrows are drawn in the window text colour, which the
    // dialog's dark background makes light: on the light step buttons they
    // take the buttons' own text colour.
    QPalette arrows = field->palette();
    arrows.setColor(QPalette::WindowText, arrows.color(QPalette::ButtonText));
    field->setPalette(arrows);
    field->setRange(0, kMaxima[i]);
    QObject::connect(field, &QSpinBox::valueChanged, field,
                     [this, field, i](int) { LViewSendCommand(field, FieldCommand(i), 0, this); });
    field->show();
  }
  for (const LGuiColorAlpha& c : {Rgb(255, 0, 0), Rgb(255, 255, 0), Rgb(0, 255, 0), Rgb(0, 255, 255), Rgb(0, 0, 255),
                                  Rgb(255, 0, 255), Rgb(255, 0, 0)}) {
    static const float kStops[7] = {0, 1 / 6.0f, 1 / 3.0f, 0.5f, 2 / 3.0f, 5 / 6.0f, 1};
    // The number of stops added so far picks the position: the first red gets 0, yellow 1/6 and
    // the closing red 1. The slider must therefore have no stops before the loop.
    sliders[0].AddColorStop(c, kStops[sliders[0].state.stopColours.size()]);
  }
  sliders[1].AddColorStop(Rgb(128, 128, 128), 0);
  sliders[1].AddColorStop(LGuiColorAlpha(LHSVToRGB(pickerBox.state.HueByte() / 255.0f, 1, 1), 255), 1);
  sliders[2].AddColorStop(Rgb(0, 0, 0), 0);
  sliders[2].AddColorStop(Rgb(255, 255, 255), 1);
  sliders[3].AddColorStop(Rgb(0, 0, 0), 0), sliders[3].AddColorStop(Rgb(255, 0, 0), 1);
  sliders[4].AddColorStop(Rgb(0, 0, 0), 0), sliders[4].AddColorStop(Rgb(0, 255, 0), 1);
  sliders[5].AddColorStop(Rgb(0, 0, 0), 0), sliders[5].AddColorStop(Rgb(0, 0, 255), 1);

  WriteRGBControls();
  model.UpdateHSVFromColor();
  model.UpdateRGBFromHSV();  // the colour starts as the round trip through whole degrees and percent
  WriteHSVControls();
  WriteRGBControls();

  auto* eyedropper = new QToolButton(content);
  LSetViewTag(eyedropper, kLColorEyedropperId);
  LGuiCocoaImage icon;
  if (icon.LoadResourceAnyType("339")) eyedropper->setIcon(QIcon(QPixmap::fromImage(icon.GetImage())));
  eyedropper->setIconSize(QSize(24, 24));
  QObject::connect(eyedropper, &QToolButton::clicked, eyedropper,
                   [this, eyedropper] { LViewSendCommand(eyedropper, kLColorEyedropperId, 0, this); });
  eyedropper->show();

  CreateStaticText(kLColorHexLabelId, "Hex Value:");
  auto* hex = new QLineEdit(content);
  LSetViewTag(hex, kLColorHexFieldId);
  hex->setMaxLength(6);
  // textEdited fires for the user's typing and not for setText, so the rewrite in FinalSteps does
  // not come back as a command.
  QObject::connect(hex, &QLineEdit::textEdited, hex,
                   [this, hex](const QString&) { LViewSendCommand(hex, kLColorHexFieldId, 0, this); });
  hex->show();
  FinalSteps(true);
  for (const ToolTipEntry& tip : kToolTips)
    if (QWidget* view = GetControlView(tip.id)) view->setToolTip(tip.text);
  for (int i = 0; i < kLColorSwatchCount; ++i)
    if (QWidget* view = GetControlView(kLColorFirstSwatchId + i))
      view->setToolTip("Swatches can be used to store and retrieve commonly used colors");
  int w = 0, h = 0;
  GetSize(&w, &h);
  Layout(0, 0, w, h);
}

void LColorPickerDialogAdvanced::OnDestroy() {
  CloseOverlay();
  LMouseHandler::Detach(this);
  Unregister();
}

// A spin box emits valueChanged when setValue changes its number. The flags make OnCommand drop
// the slider and field commands that arrive during these writes; otherwise a group with only some
// of its controls updated could be read back into the model.
void LColorPickerDialogAdvanced::WriteHSVControls() {
  m_hsvFieldsBusy = m_hsvSlidersBusy = true;
  const int values[3] = {model.hue, model.saturation, model.value};
  for (int i = 0; i < 3; ++i) {
    sliders[i].SetValue(float(values[i]));
    if (QSpinBox* field = Field(i)) field->setValue(values[i]);
  }
  m_hsvFieldsBusy = m_hsvSlidersBusy = false;
}

void LColorPickerDialogAdvanced::WriteRGBControls() {
  m_rgbFieldsBusy = m_rgbSlidersBusy = true;
  const int values[3] = {model.newColour.GetRed8(), model.newColour.GetGreen8(), model.newColour.GetBlue8()};
  for (int i = 0; i < 3; ++i) {
    sliders[3 + i].SetValue(float(values[i]));
    if (QSpinBox* field = Field(3 + i)) field->setValue(values[i]);
  }
  m_rgbFieldsBusy = m_rgbSlidersBusy = false;
}

// Takes its figures from the number fields, so a slider change must be copied to the fields first.
// If a field is missing, the model stays as it was.
void LColorPickerDialogAdvanced::ReadHSVFields() {
  QSpinBox* h = Field(0);
  QSpinBox* s = Field(1);
  QSpinBox* v = Field(2);
  if (h && s && v) model.SetHSV(h->value(), s->value(), v->value());
}

// Fits the saturation slider to the other two components: its left end is the grey of the current
// value, its right end the pure hue. A value of 50 gives grey 50 * 255 / 100 = 127. FinalSteps
// must set pickerBox.state.hue before this runs.
void LColorPickerDialogAdvanced::UpdateSaturationGradient() {
  if (sliders[1].state.stopColours.size() < 2) return;
  const int grey = int(sliders[2].GetValue()) * 255 / 100;
  sliders[1].state.stopColours[0] = Rgb(grey, grey, grey);
  sliders[1].state.stopColours[1] = LGuiColorAlpha(LHSVToRGB(pickerBox.state.HueByte() / 255.0f, 1, 1), 255);
  sliders[1].Invalidate();
}

void LColorPickerDialogAdvanced::FinalSteps(bool rewriteHex) {
  pickerBox.state.colour = model.newColour;
  // These come from the sliders and not from the colour, because a grey has no hue of its own.
  // With Saturation dragged to 0 the box keeps the user's hue. Callers must have the sliders up to
  // date by now.
  pickerBox.state.hue = int(sliders[0].GetValue());
  pickerBox.state.saturation = int(sliders[1].GetValue());
  pickerBox.state.value = int(sliders[2].GetValue());
  pickerBox.Invalidate();
  newCurrent.state.colour = model.newColour;
  newCurrent.state.filled = true;
  newCurrent.Invalidate();
  // False after a valid edit in the hex field, so that the text and cursor are left alone while
  // the user types.
  if (rewriteHex) {
    m_hexBusy = true;
    if (auto* hex = qobject_cast<QLineEdit*>(GetControlView(kLColorHexFieldId)))
      hex->setText(QString::fromStdString(model.GetHexText()));
    m_hexBusy = false;
  }
  UpdateSaturationGradient();
}

void LColorPickerDialogAdvanced::UpdateSwatchControls() {
  for (int i = 0; i < kLColorSwatchCount; ++i) {
    swatches[i].state.colour = model.swatches[i].colour;
    swatches[i].state.filled = model.swatches[i].filled;
    swatches[i].state.selected = model.swatches[i].selected;
    swatches[i].Invalidate();
  }
}

// The radio id returned here doubles as the picker mode. Hue is the answer when no button is found
// checked.
int LColorPickerDialogAdvanced::CheckedMode() const {
  for (int i = 0; i < 6; ++i)
    if (auto* radio = qobject_cast<QRadioButton*>(GetControlView(RadioId(i))); radio && radio->isChecked())
      return RadioId(i);
  return kLColorModeHue;
}

void LColorPickerDialogAdvanced::ShowTip(int id, const char* title, const char* text) {
  QWidget* view = GetControlView(id);
  if (!view) return;
  const QString shown = title ? QString("<b>%1</b><br>%2").arg(title, text) : QString(text);
  QToolTip::showText(view->mapToGlobal(QPoint(view->width() / 2, view->height())), shown, view);
}

// Works out the row and kind of control from the id. Slider, field and hex commands are dropped
// while their busy flag is up, because then the dialog itself is writing. Ids not handled here go
// on to LDialog.
void LColorPickerDialogAdvanced::OnCommand(uint32_t command, uint32_t detail) {
  const int id = int(command);
  for (int i = 0; i < 6; ++i) {
    if (id == RadioId(i)) {
      if (CheckedMode() == id) {
        model.mode = id;
        pickerBox.state.mode = id;
        pickerBox.Invalidate();
      }
      return;
    }
    if (id == SliderCommand(i)) {
      if (i < 3) {
        if (m_hsvSlidersBusy) return;
        // The sliders are copied to the fields, whose whole numbers feed the model. The HSV
        // controls are not rewritten from the model afterwards, so dragging Value to 0 leaves Hue
        // and Saturation where the user had them.
        m_hsvFieldsBusy = true;
        for (int k = 0; k < 3; ++k)
          if (QSpinBox* field = Field(k)) field->setValue(int(sliders[k].GetValue()));
        m_hsvFieldsBusy = false;
        ReadHSVFields();
        WriteRGBControls();
      } else {
        if (m_rgbSlidersBusy) return;
        // Slider values are cut to whole numbers, so 127.6 is passed as 127, and writing the group
        // back puts slider and field on the same number. The HSV controls then follow from the
        // model.
        model.SetRGB(int(sliders[3].GetValue()), int(sliders[4].GetValue()), int(sliders[5].GetValue()));
        WriteRGBControls();
        WriteHSVControls();
      }
      FinalSteps(true);
      return;
    }
    if (id == FieldCommand(i)) {
      if (i < 3) {
        if (m_hsvFieldsBusy) return;
        m_hsvSlidersBusy = true;
        for (int k = 0; k < 3; ++k)
          if (QSpinBox* field = Field(k)) sliders[k].SetValue(float(field->value()));
        m_hsvSlidersBusy = false;
        ReadHSVFields();
        WriteRGBControls();
      } else {
        if (m_rgbFieldsBusy) return;
        QSpinBox* r = Field(3);
        QSpinBox* g = Field(4);
        QSpinBox* b = Field(5);
        if (r && g && b) model.SetRGB(r->value(), g->value(), b->value());
        WriteRGBControls();
        WriteHSVControls();
      }
      FinalSteps(true);
      return;
    }
  }
  if (id == kLColorEyedropperId) {
    CloseOverlay();
    // The release point goes to the dialog in its content view's pixels.
    m_overlay = LScreenEyedropper::Open(
        [this](QPointF global) {
          if (!GetHandle()) return;
          const QPointF local = GetHandle()->mapFromGlobal(global);
          const double scale = GetBackingScale();
          // The scale turns Qt's logical coordinates into pixels, and adding a half rounds them.
          // At scale 2 a local x of 100.3 becomes 201.
          PickScreenColorAt(int(local.x() * scale + 0.5), int(local.y() * scale + 0.5));
        },
        [this] { m_overlay = nullptr; });
    return;
  }
  if (id == kLColorHexFieldId) {
    if (m_hexBusy) return;
    auto* hex = qobject_cast<QLineEdit*>(GetControlView(kLColorHexFieldId));
    if (!hex) return;
    char bad = 0;
    // A rejected digit is reported in a tip, and FinalSteps then puts the model's own text back in
    // the field.
    if (!model.ApplyHexText(hex->text().toUtf8().constData(), &bad)) {
      char text[200];
      snprintf(text, sizeof text,
               "'%c' is not a valid hexadecimal value. Hex digits must be numbers 0-9 or letters A-F.", bad);
      ShowTip(kLColorHexFieldId, nullptr, text);
      FinalSteps(true);
      return;
    }
    WriteRGBControls();
    WriteHSVControls();
    FinalSteps(false);
    return;
  }
  if (id >= kLColorFirstSwatchId && id < kLColorFirstSwatchId + int(kLColorSwatchCount)) {
    model.ClickSwatch(id - kLColorFirstSwatchId);
    UpdateSwatchControls();
    WriteRGBControls();
    WriteHSVControls();
    FinalSteps(true);
    return;
  }
  if (id == kLColorSetToSwatchId) {
    int found = -1;
    switch (model.SetToSwatch(&found)) {
      case LColorEditModel::kSwatchAlreadyThere:
        ShowTip(kLColorFirstSwatchId + found, nullptr, "Selected color already set here.");
        break;
      case LColorEditModel::kSwatchNoneEmpty:
        ShowTip(int(kLColorFirstSwatchId) + int(kLColorSwatchCount) - 1, "No Empty Swatches",
                "Please select which swatch you want to replace.");
        break;
      case LColorEditModel::kSwatchStored:
        UpdateSwatchControls();
        break;
    }
    return;
  }
  LDialog::OnCommand(command, detail);
}

// The mode is read from the radio buttons first, as it decides which components the coordinates
// stand for; side gives the model the size of the field they refer to. When the model turns the
// message down, no control changes.
void LColorPickerDialogAdvanced::OnPickerMessage(uint32_t message, intptr_t a, intptr_t b) {
  model.mode = CheckedMode();
  if (!model.ApplyPickerMessage(int(message), int(a), int(b), pickerBox.state.side)) return;
  WriteHSVControls();
  WriteRGBControls();
  FinalSteps(true);
}

// Returns true whichever button the user picks, so declining to replace the first swatch does not
// hold back the OK. The callback yields true for Replace Swatch, and doNotAsk carries the check
// box state in and out.
bool LColorPickerDialogAdvanced::OnOK() {
  model.StoreOnOK([this](bool& doNotAsk) {
    return LMessageBoxAskWithCheckBox(this, "Do you want to replace the first swatch?", "No Empty Swatches",
                                      "Do not ask me again", doNotAsk, "Replace Swatch", "Do Not Set Swatch");
  });
  return true;
}

void LColorPickerDialogAdvanced::OnHelp(uint32_t command, uint32_t detail) {
  QWidget* box = GetControlView(kLColorPickerBoxId);
  if (box && box->rect().contains(box->mapFromGlobal(QCursor::pos()))) {
    // One entry per mode: the strip's component, then the field's horizontal and vertical ones.
    // The table has to agree with LColorPickerBoxState::GetFieldBytes, where Blue mode, for one,
    // puts green across and red upwards.
    static const char* const kAxes[6][3] = {{"Hue", "Saturation", "Value"}, {"Saturation", "Hue", "Value"},
                                            {"Value", "Hue", "Saturation"}, {"Red", "Green", "Blue"},
                                            {"Green", "Red", "Blue"},       {"Blue", "Green", "Red"}};
    // Mode ids are six apart, so Blue, five rows after Hue, gives 30 / 6 = 5.
    const int mode = (CheckedMode() - kLColorModeHue) / 6;
    char text[400];
    snprintf(text, sizeof text,
             "The color slider on the right allows you to adjust the %s.\nThe box on the left has %s on the "
             "horizontal axis, and %s on the vertical axis.\nThe radio buttons below determine what value is "
             "edited by the slider.",
             kAxes[mode][0], kAxes[mode][1], kAxes[mode][2]);
    ShowTip(kLColorPickerBoxId, nullptr, text);
    return;
  }
  LDialog::OnHelp(command, detail);
}

// Clears the pointer itself, so it ends up null whether or not Cancel runs the closing callback
// given to Open. With no overlay open it has no effect.
void LColorPickerDialogAdvanced::CloseOverlay() {
  if (m_overlay) m_overlay->Cancel();
  m_overlay = nullptr;
}

void LColorPickerDialogAdvanced::PickScreenColorAt(int x, int y) {
  // OnLButtonUp leads here too, so an ordinary mouse release in the dialog must leave the colour
  // alone when no overlay is open.
  if (!m_overlay) return;
  // Closing before sampling ends the eyedropper even when no pixel can be read; the colour then
  // stays as it was.
  CloseOverlay();
  // The pixel under the point in the global pixel space, on whichever
  // display shows it.
  int point[2] = {x, y};
  ViewPointToScreen(GetHandle(), point);
  LGuiColor colour;
  if (!LSampleScreenPixel(point[0], point[1], colour)) return;
  model.SetRGB(colour.GetRed8(), colour.GetGreen8(), colour.GetBlue8());
  WriteRGBControls();
  WriteHSVControls();
  FinalSteps(true);
}

// Works from the bottom up: buttons, two swatch rows, six slider rows, and the picker box in what
// is left above. Lengths are character units rounded to pixels, so with characters 16 high a gap
// is 0.59 * 16 + 0.5, cut to 9.
void LColorPickerDialogAdvanced::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  (void)x, (void)y;
  const double cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
  auto W = [&](double k) { return int(k * cw + 0.5); };
  auto H = [&](double k) { return int(k * ch + 0.5); };
  const int margin = W(2), top = H(0.94), gap = H(0.59), lineH = H(1.23), rowH = H(1.29);
  // The button row takes the bottom of the whole dialog.
  LayoutDialogButtons(0, 0, width, height);
  const int buttonsY = height - top - GetButtonHeight();
  // Swatches: two rows above the buttons; "Set to Swatch" under swatches 6 and 7.
  const int swatchH = std::max(lineH, H(1.5));
  const int row2 = buttonsY - gap - swatchH, row1 = row2 - gap - swatchH;
  const int swatchGap = W(1.25);
  const int swatchW = std::max(W(5), (width - 2 * margin - 6 * swatchGap) / 7);
  for (int i = 0; i < kLColorSwatchCount; ++i) {
    const int col = i < 7 ? i : i - 7;
    MoveControl(kLColorFirstSwatchId + i, margin + col * (swatchW + swatchGap), i < 7 ? row1 : row2, swatchW, swatchH);
  }
  MoveControl(kLColorSetToSwatchId, margin + 5 * (swatchW + swatchGap), row2, 2 * swatchW + swatchGap, swatchH);
  // Slider rows.
  const int rowsTop = row1 - gap - (6 * rowH + 6 * gap);
  const int radioW = W(2.63) + W(11), fieldW = W(10), rightW = W(14) + W(1.25) + W(7) + W(2);
  const int sliderW = std::max(W(5), width - 2 * margin - radioW - fieldW - rightW - 3 * W(1.25));
  for (int i = 0; i < 6; ++i) {
    const int ry = rowsTop + i * (rowH + gap) + (i >= 3 ? gap : 0);
    MoveControl(RadioId(i), margin, ry, radioW, rowH);
    MoveControl(SliderId(i), margin + radioW + W(1.25), ry, sliderW, rowH);
    MoveControl(FieldId(i), margin + radioW + sliderW + 2 * W(1.25), ry, fieldW, rowH);
  }
  const int rightX = width - margin - rightW + W(1.25);
  MoveControl(kLColorHexLabelId, rightX, rowsTop, W(9), lineH);
  MoveControl(kLColorHexFieldId, rightX + W(9) + W(1.25), rowsTop, W(10), lineH);
  MoveControl(kLColorNewCurrentId, rightX, rowsTop + lineH + gap, W(14), W(14));
  MoveControl(kLColorEyedropperId, rightX + W(14) + W(1.25), rowsTop + lineH + gap, W(7), W(7));
  // The picker box takes the rest of the height.
  const int boxH = std::max(1, rowsTop - gap - top);
  MoveControl(kLColorPickerBoxId, margin, top, width - 2 * margin, boxH);
  int pointerW = 0, pointerH = 0;
  if (pickerBox.state.pointer.IsValid()) pickerBox.state.pointer.GetSize(pointerW, pointerH);
  // The field is square, so the tighter of height and width decides, after room is kept for the
  // strip and pointer. A box 300 high with characters 16 high allows at most 268.
  const int side =
      std::max(0, std::min(boxH - int(2 * ch + 0.5), width - 2 * margin - int(13.5 * cw + 0.5) - pointerW));
  if (side != pickerBox.state.side) {
    pickerBox.state.side = side;
    pickerBox.Invalidate();
  }
}

// Null strings become empty ones, and snprintf cuts long ones to fit the fixed buffers. The check
// box state is copied back even when the second button was chosen.
bool LMessageBoxAskWithCheckBox(LWindow* owner, const char* text, const char* title, const char* checkText,
                                bool& checked, const char* firstButton, const char* secondButton) {
  LMessageBoxInfo info(owner ? owner->GetHandle() : nullptr, text, title);
  info.showSuppression = true;
  snprintf(info.suppressionText, sizeof info.suppressionText, "%s", checkText ? checkText : "");
  info.suppressionChecked = checked;
  snprintf(info.button1, sizeof info.button1, "%s", firstButton ? firstButton : "");
  snprintf(info.button2, sizeof info.button2, "%s", secondButton ? secondButton : "");
  const bool first = LMessageBox(info) == 1;
  checked = info.suppressionChecked;
  return first;
}
