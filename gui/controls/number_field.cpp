// Number fields with steppers: a text input with a number formatter and a
// stepper keeping the minimum, maximum and step; the range check when the
// editing ends; and LDecimalInputControl.
#include <QKeyEvent>
#include <QResizeEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <cmath>
#include <cstdio>

#include "gui/controls/controls.h"

// --- stepper ---

LCocoaStepperImpl::LCocoaStepperImpl(QWidget* parent) : QWidget(parent) {}

// Clamps the value without running action, so the text field can sync the stepper without a
// callback coming back. The upper bound is applied last, so if the minimum exceeds the maximum,
// the maximum wins.
void LCocoaStepperImpl::setDoubleValue(double value) { m_value = std::min(std::max(value, m_min), m_max); }

// Runs action only when the clamped value really moved. With a maximum of 10 and a step of 1, a
// step from 9.5 lands on 10 and reports it; the next one stays at 10 and is silent.
void LCocoaStepperImpl::stepBy(int steps) {
  const double before = m_value;
  setDoubleValue(m_value + steps * m_step);
  if (m_value != before && action) action();
}

QSize LCocoaStepperImpl::sizeHint() const { return QSize(13, 22); }

void LCocoaStepperImpl::paintEvent(QPaintEvent* event) {
  (void)event;
  // The arrows of the style's spin box, without its text field.
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  // For an odd height the lower arrow gets the spare pixel: 23 splits into 11 and 12.
  const int half = height() / 2;
  option.rect = QRect(0, 0, width(), half);
  if (m_pressed == 1) option.state |= QStyle::State_Sunken;
  style()->drawPrimitive(QStyle::PE_IndicatorSpinUp, &option, &painter, this);
  // The same option draws both arrows, so the pressed look of the upper one must be cleared before
  // the lower one is drawn.
  option.state &= ~QStyle::State_Sunken;
  option.rect = QRect(0, half, width(), height() - half);
  if (m_pressed == -1) option.state |= QStyle::State_Sunken;
  style()->drawPrimitive(QStyle::PE_IndicatorSpinDown, &option, &painter, this);
}

void LCocoaStepperImpl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) return;
  // m_pressed is both the arrow to paint as sunken and the direction passed to stepBy: 1 for up,
  // -1 for down, 0 for none.
  m_pressed = event->position().y() < height() / 2.0 ? 1 : -1;
  update();
  stepBy(m_pressed);
}

void LCocoaStepperImpl::mouseReleaseEvent(QMouseEvent* event) {
  (void)event;
  m_pressed = 0;
  update();
}

// --- number field ---

LCocoaInputUpDownImpl::LCocoaInputUpDownImpl(const LPointRect& frame, LWindow* window, QWidget* parent)
    : QWidget(parent), m_window(window) {
  LSetViewControlGroup(this, true);
  m_textField = new LCocoaTextInputImpl({0, 0, frame.width, frame.height}, window, this, false);
  m_stepper = new LCocoaStepperImpl(this);
  m_stepper->action = [this]() { stepperAction(); };
  // Each reported text change is copied to the stepper, so the next click steps from the typed
  // number, clamped to the range.
  m_textField->onChanged = [this]() { m_stepper->setDoubleValue(m_textField->numericValue()); };
  m_textField->onEndEditing = [this]() { handleEndEditing(); };
  m_textField->installEventFilter(this);
  // The formatter and both callbacks are in place before the first text is set, and the stepper
  // must already exist because onChanged uses it.
  setFormatInteger();
  m_textField->settingValue = true;
  m_textField->setText(QStringLiteral("0"));
  m_textField->settingValue = false;
  LSetViewFramePoints(this, frame);
  // Qt holds back the resize event of a hidden widget until it is shown, so the children are
  // placed explicitly here.
  Layout();
}

// The inner text field takes the following tag: a control with id 40 also occupies 41, and that is
// the tag LViewSendCommand passes on.
void LCocoaInputUpDownImpl::setID(int32_t id) {
  LSetViewTag(this, id);
  LSetViewTag(m_textField, id + 1);
}

// Gives null when the field's formatter is not a number formatter.
LNumberValueFormatter* LCocoaInputUpDownImpl::Formatter() const {
  return dynamic_cast<LNumberValueFormatter*>(m_textField->formatter());
}

void LCocoaInputUpDownImpl::setFormatInteger() { m_textField->setFormatDecimal(false); }

// Decimal mode has to be switched on first, since the next line uses the resulting number
// formatter without a null check.
void LCocoaInputUpDownImpl::setFormatDouble(unsigned places) {
  m_textField->setFormatDecimal(true);
  Formatter()->setMaximumFractionDigits(static_cast<int>(places));
}

void LCocoaInputUpDownImpl::setDecimalPlaces(unsigned places) {
  LNumberValueFormatter* formatter = Formatter();
  if (!formatter) return;
  formatter->setDecimalFormat(places != 0);
  formatter->setMaximumFractionDigits(static_cast<int>(places));
}

// Writes only the text field, for the case where the stepper already holds the value. settingValue
// is raised just around the write, to mark it as made by code. The partial string is dropped first
// so that unfinished typing does not outlive the new number.
void LCocoaInputUpDownImpl::setTextFieldValue(double value) {
  if (LNumberValueFormatter* formatter = Formatter()) formatter->clearPartialString();
  m_textField->settingValue = true;
  m_textField->setNumericValue(value);
  m_textField->settingValue = false;
  LViewSendCommand(m_textField, static_cast<int32_t>(LGetViewTag(m_textField)), 0, m_window);
  if (m_notify) m_notify->OnValueChanged();
}

void LCocoaInputUpDownImpl::setStepperValue(double value) {
  m_stepper->setDoubleValue(value);
  if (m_notify) m_notify->OnValueChanged();
}

// Updates both halves. The number goes to the text field unclamped, while the stepper clamps its
// own copy: with a range of 0 to 100, setting 120 leaves the stepper at 100.
void LCocoaInputUpDownImpl::setValue(double value) {
  if (LNumberValueFormatter* formatter = Formatter()) formatter->clearPartialString();
  m_textField->settingValue = true;
  m_textField->setNumericValue(value);
  m_textField->settingValue = false;
  LViewSendCommand(m_textField, static_cast<int32_t>(LGetViewTag(m_textField)), 0, m_window);
  m_stepper->setDoubleValue(value);
  if (m_notify) m_notify->OnValueChanged();
}

void LCocoaInputUpDownImpl::setReadOnly(bool readOnly) { m_textField->setReadOnlyFlag(readOnly); }

// Reached from stepBy after the stepper has clamped and stored its value, so the text field just
// follows. The text is then flagged as changed and the Change command sent, as for an edit by the
// user.
void LCocoaInputUpDownImpl::stepperAction() {
  if (!m_textField->hasFocus()) m_textField->setFocus(Qt::OtherFocusReason);
  setTextFieldValue(m_stepper->doubleValue());
  m_textField->setTextChanged(true);
  LViewSendCommandKey(m_textField, LControlCommandKey::Change, m_window);
}

void LCocoaInputUpDownImpl::handleEndEditing() {
  LNumberValueFormatter* formatter = Formatter();
  if (formatter) formatter->clearPartialString();
  const double v = value();
  const double low = min();
  const double high = max();
  auto near = [](double a, double b) {
    return std::fabs(static_cast<double>(static_cast<float>(a)) - static_cast<double>(static_cast<float>(b))) <=
           1.1920929e-7;
  };
  // Both sides are rounded to float before comparing, so a tiny excess from decimal conversion
  // passes: with a maximum of 0.3, an entry of 0.30000001 becomes the same float and is then set
  // to exactly 0.3. A number further out only brings up the tip; neither the text nor the stepper
  // is altered.
  if (!(low <= v && v <= high) && !near(v, low) && !near(v, high)) {
    const int digits = formatter ? formatter->maximumFractionDigits() : 0;
    char text[260];
    std::snprintf(text, sizeof text, "Please input a number between %0.*f and %0.*f", digits, low, digits, high);
    m_window->ShowBubbleTip(m_window->GetBubbleTip(), static_cast<int32_t>(LGetViewTag(m_textField)), text);
    return;
  }
  const double clamped = v <= low ? low : (v >= high ? high : v);
  setValue(clamped);
  if (value() != clamped) LViewSendCommandKey(m_textField, LControlCommandKey::Change, m_window);
}

bool LCocoaInputUpDownImpl::eventFilter(QObject* watched, QEvent* event) {
  // Returning false lets the key continue to the text field; returning true consumes it. Return is
  // consumed only when a notify object is there to receive it.
  if (watched != m_textField || event->type() != QEvent::KeyPress || !m_textField->hasFocus()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
    // No range limit while editing: the check comes when the editing ends.
    setValue(value() + (key->key() == Qt::Key_Up ? step() : -step()));
    return true;
  }
  if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_notify) {
    m_notify->OnReturnKey();
    return true;
  }
  return false;
}

void LCocoaInputUpDownImpl::Layout() {
  const int w = width();
  const int h = height();
  const int stepperWidth = 13;
  // The 3 is the gap between the parts. At 80 by 30 the field is 64 wide and the stepper sits at x
  // 67, y 4, ending exactly at 80. Below a width of 16 the field shrinks to nothing.
  const int fieldWidth = std::max(0, w - (stepperWidth + 3));
  const int stepperHeight = std::min(h, 22);
  m_textField->setGeometry(0, 0, fieldWidth, h);
  m_stepper->setGeometry(fieldWidth + 3, (h - stepperHeight) / 2, stepperWidth, stepperHeight);
}

void LCocoaInputUpDownImpl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

// --- LWindow members ---

LViewRef LWindow::CreateInputUpDownAt(int32_t id, const LTextInputFlags& flags, float x, float y, float width) {
  if (!m_contentView) return nullptr;
  const double s = GetBackingScale();
  // The cell height is in pixels and the frame in points, hence the division by the backing scale.
  const double height = CharCellPixels(m_charHeightPixels, 1.29f) / s;
  auto* field = new LCocoaInputUpDownImpl(LAlignFrameToPixels(*this, {x, y, width, height}), this, m_contentView);
  if (flags.flags[5]) field->setReadOnly(true);
  field->setID(id);
  // The command is set on the inner text field, because that is the view from which Change is
  // sent.
  LViewSetCommand(field->textField(), LControlCommandKey::Change, id);
  LViewSetDarkLook(field, UsesDarkTheme());
  field->show();
  return field;
}

LViewRef LWindow::CreateInputUpDown(int32_t id, const LTextInputFlags& flags) {
  // The position is provisional and is replaced by the placeholder's; the width and height stay.
  LViewRef field = CreateInputUpDownAt(id, flags, 0, 0, 13);
  if (field) {
    LPointRect frame = LGetViewFramePoints(field);
    frame.x = kLPlaceholderFrame.x;
    frame.y = kLPlaceholderFrame.y;
    LSetViewFramePoints(field, frame);
  }
  return field;
}

LViewRef LWindow::GetInputUpDownView(int32_t id) const {
  // The checked cast gives null for an id that belongs to another kind of view, which is what
  // makes the static casts in FieldOf and Attach valid.
  return dynamic_cast<LCocoaInputUpDownImpl*>(LGetDlgItem(m_contentView, id));
}

namespace {
LCocoaInputUpDownImpl* FieldOf(const LWindow& window, int32_t id) {
  return static_cast<LCocoaInputUpDownImpl*>(window.GetInputUpDownView(id));
}
}  // namespace

void LWindow::SetInputUpDownCommand(int32_t id, int32_t command) {
  if (LCocoaInputUpDownImpl* field = FieldOf(*this, id)) {
    LViewSetCommand(field->textField(), LControlCommandKey::Change, command);
  }
}

void LWindow::SetInputUpDownRange(int32_t id, int minimum, int maximum, int step) {
  LCocoaInputUpDownImpl* field = FieldOf(*this, id);
  if (!field) return;
  field->setMin(minimum);
  field->setMax(maximum);
  field->setStep(step);
}

void LWindow::SetInputUpDownValue(int32_t id, int value) {
  if (LCocoaInputUpDownImpl* field = FieldOf(*this, id)) field->setValue(value);
}

// Limits the result to the range, since the text may hold an out-of-range number during editing,
// then drops the fraction: 7.9 gives 7. An unknown id gives 0, just like a real zero.
int LWindow::GetInputUpDownValue(int32_t id) const {
  LCocoaInputUpDownImpl* field = FieldOf(*this, id);
  if (!field) return 0;
  const double v = field->value();
  return static_cast<int>(v <= field->min() ? field->min() : (v >= field->max() ? field->max() : v));
}

// Unlike GetInputUpDownValue, applies no range limit.
int LWindow::GetInputUpDownRawValue(int32_t id) const {
  LCocoaInputUpDownImpl* field = FieldOf(*this, id);
  return field ? static_cast<int>(field->value()) : 0;
}

void LWindow::GetInputUpDownRange(int32_t id, int* minimum, int* maximum) const {
  *minimum = *maximum = 0;
  if (LCocoaInputUpDownImpl* field = FieldOf(*this, id)) {
    *minimum = static_cast<int>(field->min());
    *maximum = static_cast<int>(field->max());
  }
}

// --- LDecimalInputControl ---

void LDecimalInputControl::Attach(LWindow* window, int32_t id) {
  m_window = window;
  // The id is kept even if no control is found. The setters below ignore calls while it is 0, but
  // otherwise store their settings, and a later Attach applies them to the control.
  m_controlId = id;
  m_control = window ? static_cast<LCocoaInputUpDownImpl*>(window->GetInputUpDownView(id)) : nullptr;
  if (!m_control) return;
  m_control->setFormatDouble(m_decimalPlaces);
  m_control->setMin(m_min);
  m_control->setMax(m_max);
  m_control->setStep(m_step);
}

void LDecimalInputControl::SetDecimalPlaces(LWindow* window, unsigned places) {
  (void)window;
  if (m_controlId == 0) return;
  // Zero selects three places here, not an integer format.
  m_decimalPlaces = static_cast<uint8_t>(places == 0 ? 3 : places);
  if (m_control) m_control->setDecimalPlaces(m_decimalPlaces);
}

void LDecimalInputControl::SetMin(double value) {
  if (m_controlId == 0) return;
  m_min = value;
  if (m_control) m_control->setMin(value);
}

void LDecimalInputControl::SetMax(double value) {
  if (m_controlId == 0) return;
  m_max = value;
  if (m_control) m_control->setMax(value);
}

void LDecimalInputControl::SetStep(double value) {
  if (m_controlId == 0) return;
  m_step = value;
  if (m_control) m_control->setStep(value);
}

void LDecimalInputControl::SetValue(LWindow* window, double value) {
  // A value is not stored for later as the range and step are: without a control it is dropped.
  if (m_controlId == 0 || !m_control) return;
  m_control->setValue(value);
  m_control->updateGeometry();
  // A negative m_command means that no command is sent.
  if (m_command >= 0 && window) window->SendCommand(static_cast<uint32_t>(m_command));
}
