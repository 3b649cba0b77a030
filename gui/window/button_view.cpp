/*
 * Turns presses and clicks on one QPushButton subclass into window commands, and paints the button
 * kinds that a plain push button does not cover. A left press passes handlePress, sends the
 * ButtonDown command, then reaches Qt. On release Qt emits clicked, whose handler first changes
 * m_state and then lets the ButtonUp command go out. m_state holds the three-way state, and Qt's
 * checked flag is only a copy of it. Type and bezel together decide look and insets. The drop-down
 * subclass claims presses in its arrow zone and sends a separate command from there.
 */
#include "gui/window/button_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <cstring>

#include "gui/window/command.h"
#include "gui/window/control_commands.h"
#include "gui/window/views.h"
#include "gui/window/window.h"

LCocoaButtonImpl::LCocoaButtonImpl(const LPointRect& frame, LWindow* window, QWidget* parent)
    : QPushButton(parent), m_window(window) {
  setAutoDefault(false);
  setCheckable(false);
  LSetViewFramePoints(this, frame);
  UpdateInsetKind();
  QObject::connect(this, &QPushButton::clicked, this, [this]() {
    // The platform's own state change comes before the action.
    if (isTypeCheckBox() || isTypeCheckButton() || isTypeDisclosureTriangle()) {
      // nextCheckState is overridden to do nothing, so Qt does not toggle the button itself and
      // the flip happens here. Mixed counts as not on: -1 goes to 1, and the next click takes 1 to
      // 0.
      setState(m_state == 1 ? 0 : 1);
    } else if (isTypeRadioButton()) {
      // Only direct children of the group view are switched, so radio buttons nested deeper keep
      // their state. Without a group the button can turn itself on but turns no other off.
      if (m_radioGroup) {
        for (QObject* child : m_radioGroup->children()) {
          auto* other = dynamic_cast<LCocoaButtonImpl*>(child);
          if (other && other->isTypeRadioButton()) other->setState(other == this ? 1 : 0);
        }
      } else {
        setState(1);
      }
    }
    handleClick();
  });
}

void LCocoaButtonImpl::setID(int32_t id) {
  // Tag and ButtonUp command start out equal, which makes sendCommandUp send the id once and not
  // twice.
  LSetViewTag(this, id);
  LViewSetCommand(this, LControlCommandKey::ButtonUp, id);
}

void LCocoaButtonImpl::setCommandUp(int32_t command) {
  // Without a ButtonDown command, -1 is ignored and the old ButtonUp command stays. Once a
  // ButtonDown command is set, -1 is stored.
  if (command == -1 && LViewGetCommand(this, LControlCommandKey::ButtonDown) == -1) return;
  LViewSetCommand(this, LControlCommandKey::ButtonUp, command);
}

void LCocoaButtonImpl::setCommandDown(int32_t command) { LViewSetCommand(this, LControlCommandKey::ButtonDown, command); }

void LCocoaButtonImpl::setText(const char* text) { QPushButton::setText(QString::fromUtf8(text ? text : "")); }

// out must have room for 260 bytes. A 300-byte label is cut to bytes 0 to 258, with the terminator
// in out[259].
void LCocoaButtonImpl::getText(char* out) const {
  const QByteArray utf8 = text().toUtf8();
  const size_t length = std::min<size_t>(static_cast<size_t>(utf8.size()), 259);
  std::memcpy(out, utf8.constData(), length);
  out[length] = 0;
}

void LCocoaButtonImpl::UpdateInsetKind() {
  LControlInsetKind kind = LControlInsetKind::kPushButton;
  // The order of the tests matters: the shadowless square bezel wins over the type, so a cool
  // button with that bezel gets kSquareButton and not kCoolButton.
  if (isTypeRadioButton() || m_bezel == kLBezelShadowlessSquare) {
    kind = LControlInsetKind::kSquareButton;
  } else if (isTypeCoolButton()) {
    kind = LControlInsetKind::kCoolButton;
  } else if (isTypeCheckButton()) {
    kind = LControlInsetKind::kCheckButton;
  } else if (isTypeCheckBox()) {
    kind = LControlInsetKind::kCheckBox;
  }
  LViewSetInsetKind(this, kind);
}

void LCocoaButtonImpl::setButtonTypeInt(uint64_t type) {
  m_buttonType = type;
  // setCheckable clears Qt's checked flag, so the flag is set again from m_state afterwards. A
  // state set before the type therefore survives; on types that are not checkable Qt ignores
  // setChecked.
  setCheckable(type == kLButtonTypePushOnPushOff || type == kLButtonTypeCheckBox || type == kLButtonTypeRadio ||
               type == kLButtonTypeOnOff);
  setChecked(m_state == 1);
  UpdateInsetKind();
  updateGeometry();
  update();
}

void LCocoaButtonImpl::setBezelStyle(int bezel) {
  m_bezel = bezel;
  UpdateInsetKind();
  update();
}

void LCocoaButtonImpl::setTypeCheckBox() { setButtonTypeInt(kLButtonTypeCheckBox); }
void LCocoaButtonImpl::setTypeCheckButton() {
  // The type goes first with the old bezel still in place; setBezelStyle then computes the inset
  // kind again from the final pair.
  setButtonTypeInt(kLButtonTypePushOnPushOff);
  setBezelStyle(kLBezelRegularSquare);
}
void LCocoaButtonImpl::setTypeCoolButton() {
  setButtonTypeInt(kLButtonTypeMomentaryPushIn);
  setBezelStyle(kLBezelRegularSquare);
}
void LCocoaButtonImpl::setTypePushButton() {
  setButtonTypeInt(kLButtonTypeMomentaryLight);
  setBezelStyle(kLBezelRounded);
}
void LCocoaButtonImpl::setTypeRadioButton() { setButtonTypeInt(kLButtonTypeRadio); }
void LCocoaButtonImpl::setTypeHelpButton() {
  setButtonTypeInt(kLButtonTypeMomentaryLight);
  setBezelStyle(kLBezelHelp);
}
void LCocoaButtonImpl::setTypeDisclosureTriangle() {
  setButtonTypeInt(kLButtonTypeOnOff);
  setBezelStyle(kLBezelDisclosure);
}

// Type and bezel are not enough: the tag must also be kLCommandHelp, so setTypeHelpButton alone
// does not make this true. paintEvent tests only the bezel and the empty text.
bool LCocoaButtonImpl::isTypeHelpButton() const {
  return m_buttonType == kLButtonTypeMomentaryLight && m_bezel == kLBezelHelp &&
         LGetViewTag(const_cast<LCocoaButtonImpl*>(this)) == static_cast<int64_t>(kLCommandHelp);
}

void LCocoaButtonImpl::setState(int state) {
  // Any int is reduced to -1, 0 or 1, so 5 becomes 1 and -3 becomes -1. Qt's flag is true for 1
  // only, and mixed reads there as unchecked. setChecked does not emit clicked, so setting the
  // state from code sends no command.
  m_state = state < 0 ? -1 : (state > 0 ? 1 : 0);
  if (isCheckable()) setChecked(m_state == 1);
  update();
}

void LCocoaButtonImpl::setTextAlignmentLeft() { setStyleSheet(QStringLiteral("text-align: left")); }

void LCocoaButtonImpl::setTextColor(const QColor& colour) {
  QPalette palette = this->palette();
  // Styles commonly draw push button labels with ButtonText but check box and radio labels with
  // WindowText, so both roles get the colour.
  palette.setColor(QPalette::ButtonText, colour);
  palette.setColor(QPalette::WindowText, colour);
  setPalette(palette);
}

void LCocoaButtonImpl::updateCheckTypeTextColor() {
  if (!isTypeCheckButton()) return;
  // The off colour comes from the application's palette because setTextColor has already
  // overwritten this widget's own.
  setTextColor(m_state == 1 ? QColor(Qt::blue) : QApplication::palette().color(QPalette::ButtonText));
}

void LCocoaButtonImpl::sendCommandDown() {
  if (!isEnabled()) return;
  LViewSendCommandKey(this, LControlCommandKey::ButtonDown, m_window);
}

// With id 7 and setCommandUp(9) this sends 9 and then the tag 7; with the id alone it sends 7
// once. An up command of -1 sends nothing, but LViewSendCommand still refreshes the window's
// controls.
void LCocoaButtonImpl::sendCommandUp() {
  if (!isEnabled()) return;
  const int32_t up = LViewGetCommand(this, LControlCommandKey::ButtonUp);
  const int32_t down = LViewGetCommand(this, LControlCommandKey::ButtonDown);
  LViewSendCommand(this, up, 0, m_window);
  const int64_t tag = LGetViewTag(this);
  if (tag != up && tag != down) LViewSendCommand(this, static_cast<int32_t>(tag), 0, m_window);
}

void LCocoaButtonImpl::handleClick() {
  m_clickHandled = true;
  // With a ButtonDown command set, mouseReleaseEvent sends the ButtonUp command instead; without
  // this test a normal click would send it twice.
  if (LViewGetCommand(this, LControlCommandKey::ButtonDown) == -1) sendCommandUp();
  if (isTypeCheckButton()) updateCheckTypeTextColor();
}

bool LCocoaButtonImpl::handlePress(QMouseEvent* event) {
  (void)event;
  return true;
}

void LCocoaButtonImpl::mousePressEvent(QMouseEvent* event) {
  // Cleared first, so a right-button or disabled press, or one that handlePress consumes, leaves
  // nothing for the release to act on.
  m_pressedHere = false;
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    QPushButton::mousePressEvent(event);
    return;
  }
  LLoseEditControlFocus(m_window);
  m_clickHandled = false;
  // False means the press is used up. Qt never sees it, so the button does not go down and the
  // release emits no clicked.
  if (!handlePress(event)) {
    event->accept();
    return;
  }
  m_pressedHere = true;
  sendCommandDown();
  QPushButton::mousePressEvent(event);
}

void LCocoaButtonImpl::mouseReleaseEvent(QMouseEvent* event) {
  // Qt's handler runs first because it emits clicked, which updates m_state; the ButtonUp command
  // below then finds the new state. That command does not depend on clicked, so it also goes out
  // when the pointer has left the button.
  QPushButton::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !m_pressedHere) return;
  m_pressedHere = false;
  if (LViewGetCommand(this, LControlCommandKey::ButtonDown) != -1) sendCommandUp();
}

QSize LCocoaButtonImpl::sizeHint() const {
  // These two are measured with the style's check box or radio metrics; the base class would
  // measure a push button. A label 60 wide with an indicator of 13 and a spacing of 6 is passed on
  // as 79 wide.
  if (isTypeCheckBox() || isTypeRadioButton()) {
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = text();
    const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text());
    const bool box = isTypeCheckBox();
    return style()
        ->sizeFromContents(box ? QStyle::CT_CheckBox : QStyle::CT_RadioButton, &option,
                           QSize(textSize.width() +
                                     style()->pixelMetric(box ? QStyle::PM_IndicatorWidth
                                                              : QStyle::PM_ExclusiveIndicatorWidth) +
                                     style()->pixelMetric(box ? QStyle::PM_CheckBoxLabelSpacing
                                                              : QStyle::PM_RadioButtonLabelSpacing),
                                 textSize.height()),
                           this);
  }
  return QPushButton::sizeHint();
}

void LCocoaButtonImpl::paintEvent(QPaintEvent* event) {
  if (visibleRegion().isEmpty()) return;
  if (!isTypeCheckBox() && !isTypeRadioButton() && !isTypeDisclosureTriangle()) {
    if (m_bezel == kLBezelHelp && text().isEmpty()) {
      // The round help button: a push button showing a question mark.
      QStylePainter painter(this);
      QStyleOptionButton option;
      initStyleOption(&option);
      option.text = QStringLiteral("?");
      painter.drawControl(QStyle::CE_PushButton, option);
      return;
    }
    QPushButton::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Qt's checked flag cannot express mixed, so the state bits it produced are dropped and set
  // again from m_state.
  option.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange);
  option.state |= m_state == 1 ? QStyle::State_On : (m_state < 0 ? QStyle::State_NoChange : QStyle::State_Off);
  if (isTypeDisclosureTriangle()) {
    // A 12 by 12 square at the left edge, centred vertically: a height of 20 puts its top at 4.
    option.rect = QRect(0, (height() - 12) / 2, 12, 12);
    painter.drawPrimitive(m_state == 1 ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight, option);
    return;
  }
  painter.drawControl(isTypeCheckBox() ? QStyle::CE_CheckBox : QStyle::CE_RadioButton, option);
}

// --- drop-down cool button ---

LCocoaButtonDropDownImpl::LCocoaButtonDropDownImpl(const LPointRect& frame, LWindow* window, QWidget* parent)
    : LCocoaButtonImpl(frame, window, parent) {}

void LCocoaButtonDropDownImpl::setDropDownCommand(int32_t command) {
  m_dropDownCommand = command;
  // With ButtonDown at -1, a press outside the arrow behaves as a plain click and sends the
  // ButtonUp command through handleClick. setCommandDown is redirected here, so it sets the
  // arrow's command.
  LViewSetCommand(this, LControlCommandKey::ButtonDown, -1);
}

bool LCocoaButtonDropDownImpl::handlePress(QMouseEvent* event) {
  // At a width of 100, x below 80 is a normal press and x from 80 on belongs to the arrow.
  if (event->position().x() < width() - 20) return true;
  m_arrowClicked = true;
  setState(1);
  // The command below runs before the call returns, so the highlight has to be painted now;
  // update() would only schedule it. m_arrowClicked stays true meanwhile, so the command's handler
  // can query isArrowClicked.
  repaint();
  LViewSendCommand(this, m_dropDownCommand, 0, m_window);
  m_arrowClicked = false;
  setState(0);
  update();
  return false;
}

void LCocoaButtonDropDownImpl::paintEvent(QPaintEvent* event) {
  if (visibleRegion().isEmpty()) return;
  // The base class ends its own painter before returning, which matters because a widget takes
  // only one active painter at a time.
  LCocoaButtonImpl::paintEvent(event);
  QPainter painter(this);
  // For a 100 by 30 button a is 86, e is 81 and c is 11.5. The divider stands at x 81, and the
  // triangle runs from (86, 11.5) and (94, 11.5) down to (90, 18.5).
  const double a = width() - 14;
  const int e = static_cast<int>(a - 5);
  const double h = height();
  if (m_arrowClicked) {
    painter.fillRect(QRectF(e + 1, 6, 16, static_cast<int>(h - 12)), palette().color(QPalette::Midlight));
  } else {
    painter.setPen(palette().color(QPalette::Shadow));
    painter.drawLine(QPointF(e, 3), QPointF(e, h - 3));
  }
  const double c = (h - 7) * 0.5;
  const QPointF arrow[3] = {{a, c}, {a + 8, c}, {a + 4, c + 7}};
  painter.setPen(Qt::NoPen);
  painter.setBrush(isEnabled() ? palette().color(QPalette::Dark) : QColor(Qt::gray));
  painter.drawPolygon(arrow, 3);
}
