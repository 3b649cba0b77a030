/*
 * Draws and runs a compact recording bar: a painted row of buttons beside a level meter, a time
 * label and a frame-rate label. A click changes the buttons' own state at once and goes as a
 * message to the panel, whose OnMessage turns it into a command number for the owner. The owner
 * reports back through setters for state, sound, time, rates and notices, which send no messages,
 * so the two directions do not loop. The move, press, release and paint handlers all recompute the
 * button boxes first, so hits and drawing agree after a resize. Two free functions draw the button
 * pictures and choose the bar's place on a screen.
 */
#include "app/panels/recording_controls.h"

#include <QCursor>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/panels/capture_monitor_panel.h"
#include "app/services/feature_variants.h"

namespace {

int Round(double value) { return int(std::lround(value)); }

}  // namespace

// Sizes and insets are fractions of the width, so r has to be square for the picture to sit in the
// middle. The caller's opacity stays in force, and save and restore keep the pen, brush and
// antialiasing used here from reaching the caller. An unknown button draws nothing.
void LDrawRecordingGlyph(QPainter& p, int button, bool on, int state, bool blinkPhase, const QRectF& r) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  const QColor light(235, 235, 235);
  const double s = r.width();
  switch (button) {
    case kSmallRecord:
      if (state == kSmallRecording) {
        // The recording indicator; it blinks with its phase.
        p.setBrush(blinkPhase ? QColor(120, 30, 30) : QColor(230, 40, 40));
        p.drawEllipse(r.adjusted(s * 0.2, s * 0.2, -s * 0.2, -s * 0.2));
      } else {
        p.setBrush(QColor(230, 40, 40));
        p.drawEllipse(r.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12));
      }
      break;
    case kSmallPause:
      p.setBrush(light);
      // The two bars mirror each other: the first covers 0.28 to 0.43 of the width, the second
      // 0.57 to 0.72, leaving 0.28 free on both sides.
      p.drawRect(QRectF(r.left() + s * 0.28, r.top() + s * 0.25, s * 0.15, s * 0.5));
      p.drawRect(QRectF(r.left() + s * 0.57, r.top() + s * 0.25, s * 0.15, s * 0.5));
      break;
    case kSmallStop:
      p.setBrush(light);
      p.drawRect(QRectF(r.left() + s * 0.28, r.top() + s * 0.28, s * 0.44, s * 0.44));
      break;
    case kSmallSnapshot: {
      p.setBrush(light);
      p.drawRoundedRect(QRectF(r.left() + s * 0.12, r.top() + s * 0.3, s * 0.76, s * 0.5), s * 0.06, s * 0.06);
      p.setBrush(QColor(75, 75, 75));
      // The lens is centred at 0.55, the middle of the body, which reaches from 0.3 to 0.8.
      p.drawEllipse(QPointF(r.center().x(), r.top() + s * 0.55), s * 0.14, s * 0.14);
      break;
    }
    case kSmallMute: {
      QPainterPath speaker;
      speaker.moveTo(r.left() + s * 0.15, r.top() + s * 0.38);
      speaker.lineTo(r.left() + s * 0.32, r.top() + s * 0.38);
      speaker.lineTo(r.left() + s * 0.52, r.top() + s * 0.2);
      speaker.lineTo(r.left() + s * 0.52, r.top() + s * 0.8);
      speaker.lineTo(r.left() + s * 0.32, r.top() + s * 0.62);
      speaker.lineTo(r.left() + s * 0.15, r.top() + s * 0.62);
      speaker.closeSubpath();
      p.setBrush(light);
      p.drawPath(speaker);
      p.setBrush(Qt::NoBrush);
      if (on) {
        p.setPen(QPen(light, std::max(1.0, s * 0.06)));
        // Qt counts arc angles in sixteenths of a degree, with 0 at three o'clock. Starting at -60
        // and spanning 120 gives a wave that opens evenly to the right of the speaker.
        p.drawArc(QRectF(r.left() + s * 0.4, r.top() + s * 0.3, s * 0.3, s * 0.4), -60 * 16, 120 * 16);
        p.drawArc(QRectF(r.left() + s * 0.35, r.top() + s * 0.18, s * 0.5, s * 0.64), -60 * 16, 120 * 16);
      } else {
        p.setPen(QPen(QColor(230, 70, 70), std::max(1.0, s * 0.07)));
        p.drawLine(QPointF(r.left() + s * 0.62, r.top() + s * 0.36), QPointF(r.left() + s * 0.86, r.top() + s * 0.64));
        p.drawLine(QPointF(r.left() + s * 0.86, r.top() + s * 0.36), QPointF(r.left() + s * 0.62, r.top() + s * 0.64));
      }
      break;
    }
    case kSmallExit: {
      // Four corners pointing inwards.
      p.setPen(QPen(light, std::max(1.0, s * 0.07), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      const double a = s * 0.2, b = s * 0.4;
      for (int corner = 0; corner < 4; ++corner) {
        // The low bit of corner picks left or right, the high bit top or bottom, and sx and sy
        // point from that corner to the centre. For a square of 100 at the origin, corner 0 has c
        // (20,20) and tip (40,40), and the line runs (20,40), (40,40), (40,20), an angle with its
        // point towards the middle.
        const double sx = corner % 2 ? -1 : 1, sy = corner / 2 ? -1 : 1;
        const QPointF c(corner % 2 ? r.right() - a : r.left() + a, corner / 2 ? r.bottom() - a : r.top() + a);
        const QPointF tip(c.x() + sx * (b - a), c.y() + sy * (b - a));
        const QPointF points[3] = {QPointF(tip.x() - sx * (b - a), tip.y()), tip,
                                   QPointF(tip.x(), tip.y() - sy * (b - a))};
        p.drawPolyline(points, 3);
      }
      break;
    }
    default:
      break;
  }
  p.restore();
}

// Places are numbered row by row, so index / 3 is the row and index % 3 the column. On a 1920 x
// 1080 screen at the origin, a 400 x 60 bar at position 7 is in the bottom row, middle column,
// with its corner at 760,1020.
LRectangle LPlaceFloatingControls(const LRectangle& screen, int width, int height, int position, bool avoidRect,
                                  const LRectangle& avoid) {
  if (position < 0 || position > 8) position = 8;
  auto place = [&](int index) {
    const int column = index % 3, row = index / 3;
    const int x = column == 0   ? screen.left
                  : column == 1 ? screen.left + (screen.GetWidth() - width) / 2
                                : screen.right - width;
    const int y = row == 0   ? screen.top
                  : row == 1 ? screen.top + (screen.GetHeight() - height) / 2
                             : screen.bottom - height;
    return LRectangle(x, y, x + width, y + height);
  };
  const LRectangle chosen = place(position);
  if (!avoidRect || avoid.IsEmpty()) return chosen;
  for (int i = 0; i < 9; ++i) {
    // The search begins with the chosen place and counts down, wrapping from 0 to 8: position 2
    // tries 2, 1, 0, 8, 7 and so on. Adding 9 keeps the left side of % from going negative.
    LRectangle candidate = place((position + 9 - i) % 9);
    // The test runs on a copy, so the candidate is returned with its full size whatever Intersect
    // writes.
    LRectangle overlap = candidate;
    if (!overlap.Intersect(avoid)) return candidate;
  }
  // With avoid covering all nine places, for example the whole screen, the bar stays where it was
  // asked to go and overlaps it.
  return chosen;
}

// ----------------------------------------------------------- buttons --

LMovraRecordingControlsPaintControl::LMovraRecordingControlsPaintControl() = default;

LMovraRecordingControlsPaintControl::~LMovraRecordingControlsPaintControl() {
  // The timer's handler holds a pointer to this control, so the timer must not outlive it.
  if (m_timer) m_timer->stop();
  m_timer.reset();
}

// The variants are read once here and then kept, so a later change of a switch does not alter a
// live control. Layout of the panel reads the snapshot switch again for the width, and the two
// answers have to match for the buttons to fit.
bool LMovraRecordingControlsPaintControl::Create(LWindow* parent, int id) {
  m_round = LSplitTestIsOn("MOVRACirclefloatingbtnsv2on", "MOVRACirclefloatingbtnsv2off");
  m_snapshot = LSplitTestIsCodeOn("Vq8a");
  m_blink = LSplitTestIsCodeOn("IHUk");
  return LPaintControl::Create(parent, id);
}

// Governs the look, the hand cursor and the pressed state. OnLButtonUp makes its own checks
// instead of asking here. A paused recording has Pause disabled and Record enabled, so it is
// resumed with Record.
bool LMovraRecordingControlsPaintControl::IsDisabled(int button) const {
  switch (button) {
    case kSmallRecord:
      return m_state == kSmallRecording;
    case kSmallPause:
      return m_state != kSmallRecording;
    case kSmallStop:
      return m_state == kSmallStopped;
    case kSmallMute:
      return !m_muteEnabled;
    case kSmallSnapshot:
      return !m_snapshot;
    default:
      return true;
  }
}

// Takes the owner's state without sending a message back. Recording begins with the bright
// indicator, and each later tick flips it, so a full blink lasts two seconds.
void LMovraRecordingControlsPaintControl::SetState(int state) {
  m_state = state;
  if (m_blink) {
    if (state == kSmallRecording) {
      m_blinkPhase = false;
      // Created and connected once; connecting on each start would flip the phase several times
      // per tick. Calling start on a running timer begins its second anew.
      if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { OnBlink(); });
      }
      m_timer->start(1000);
    } else {
      m_blinkPhase = true;
      if (m_timer) m_timer->stop();
    }
  }
  Invalidate();
}

void LMovraRecordingControlsPaintControl::OnBlink() {
  m_blinkPhase = !m_blinkPhase;
  Invalidate();
}

void LMovraRecordingControlsPaintControl::SetSoundFlags(int flags) {
  m_soundFlags = flags;
  // Muted means that neither of the two lowest bits is set: flags 1, 2 and 3 give sound, while 0
  // and 4 give muted.
  m_muted = (flags & 1) ? false : (flags & 2) == 0;
  Invalidate();
}

void LMovraRecordingControlsPaintControl::SetMuteEnabled(bool on) {
  m_muteEnabled = on;
  Invalidate();
}

// Lays the buttons in a row, one character width apart. With a width of 7, m is 7 and side is 31;
// half is 15, so a box is 30 wide and the next one starts 38 further on: 7, 45, 83.
void LMovraRecordingControlsPaintControl::ComputeBoxes() {
  const double ux = GetCharWidth();
  const int m = Round(ux), side = Round(4.44 * ux);
  const int top = (m_height - side) / 2;
  const int half = side / 2;
  int x = m;
  const int order[5] = {kSmallRecord, kSmallPause, kSmallStop, m_snapshot ? kSmallSnapshot : 0, kSmallMute};
  // A button left out of the row must keep an empty box, since HitTest and OnPaint recognise it by
  // that. Boxes are indexed by button number, not by place in the row.
  for (LRectangle& box : m_boxes) box = LRectangle();
  for (int button : order) {
    if (!button) continue;
    m_boxes[button - 1] = LRectangle(x, top, x + 2 * half, top + 2 * half);
    x += side + m;
  }
}

// Uses the boxes as they were last computed, so call ComputeBoxes first when the size may have
// changed. Before the first computation they are empty and no button is found.
int LMovraRecordingControlsPaintControl::HitTest(int x, int y) const {
  for (int button = kSmallRecord; button <= kSmallSnapshot; ++button) {
    const LRectangle& box = m_boxes[button - 1];
    if (!box.IsEmpty() && box.Contains(x, y)) return button;
  }
  return kSmallNone;
}

std::string LMovraRecordingControlsPaintControl::GetTip(int button) const {
  switch (button) {
    case kSmallRecord:
      return m_state == kSmallRecording ? "Stop" : "Record (F5)";
    case kSmallPause:
      return "Pause (F6)";
    case kSmallStop:
      return "Stop (F7)";
    case kSmallMute:
      return m_muted ? "Unmute (F4)" : "Mute (F4)";
    case kSmallSnapshot:
      return "Capture a snapshot (F8)";
    default:
      return "";
  }
}

void LMovraRecordingControlsPaintControl::OnMouseMove(int x, int y) {
  ComputeBoxes();
  const int under = HitTest(x, y);
  // Record counts as hovered only while it can start; the others while
  // they can be pressed.
  const int hover = under != kSmallNone && !IsDisabled(under) ? under : kSmallNone;
  if (m_view) m_view->setCursor(hover ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // The tip follows the button under the pointer even when it is disabled, unlike the cursor and
  // the highlight. Comparing texts keeps the tip from being shown again on each move inside a
  // button, and lets it change when the state does.
  const std::string tip = GetTip(under);
  if (tip != m_shownTip) {
    m_shownTip = tip;
    if (m_view) {
      if (tip.empty()) {
        QToolTip::hideText();
      } else {
        // Mouse positions come in device pixels while Qt places tips in logical ones, hence the
        // division. With a scale of 2 and a character height of 32 the tip appears 19 below the
        // pointer.
        const int below = Round(1.2 * (m_parent ? m_parent->GetCharHeightPixels() : 16) / m_backingScale);
        QToolTip::showText(m_view->mapToGlobal(QPoint(int(x / m_backingScale), int(y / m_backingScale) + below)),
                           QString::fromUtf8(tip.c_str()), m_view);
      }
    }
  }
  if (hover != m_hover) {
    m_hover = hover;
    Invalidate();
  }
}

void LMovraRecordingControlsPaintControl::OnMouseLeave() {
  m_hover = kSmallNone;
  m_pressed = kSmallNone;
  // Forgetting the text lets the same tip appear again when the pointer returns to that button.
  m_shownTip.clear();
  QToolTip::hideText();
  Invalidate();
}

void LMovraRecordingControlsPaintControl::OnLButtonDown(int x, int y) {
  ComputeBoxes();
  const int under = HitTest(x, y);
  m_pressed = under != kSmallNone && !IsDisabled(under) ? under : kSmallNone;
  Invalidate();
}

// Acts on the button under the point of release, whatever was pressed before; m_pressed affects
// the painting alone. Record toggles: it stops a running recording, and starts or resumes from the
// other two states. The blink timer is left to SetState.
void LMovraRecordingControlsPaintControl::OnLButtonUp(int x, int y) {
  ComputeBoxes();
  m_pressed = kSmallNone;
  const int under = HitTest(x, y);
  int state = m_state;
  if (under == kSmallRecord)
    state = m_state == kSmallRecording ? kSmallStopped : kSmallRecording;
  else if (under == kSmallPause && m_state == kSmallRecording)
    state = kSmallPaused;
  else if (under == kSmallStop && m_state != kSmallStopped)
    state = kSmallStopped;
  if (state != m_state) {
    // The new state is stored before the message goes out, so a receiver that asks GetState during
    // the call gets the new value.
    m_state = state;
    m_shownTip.clear();
    QToolTip::hideText();
    Invalidate();
    SendParentMessage(int32_t(kSmallMsgState), state, 0);
    return;
  }
  if (under == kSmallMute && m_muteEnabled) {
    m_muted = !m_muted;
    Invalidate();
    SendParentMessage(int32_t(kSmallMsgMute), m_muted ? 1 : 0, 0);
  } else if (under == kSmallSnapshot && m_snapshot) {
    SendParentMessage(int32_t(kSmallMsgSnapshot), 0, 0);
  }
  Invalidate();
}

void LMovraRecordingControlsPaintControl::OnPaint(LPaintContext& context) {
  QPainter* painter = context.GetPainter();
  if (!painter || m_width < 1 || m_height < 1) return;
  QPainter& p = *painter;
  ComputeBoxes();
  p.fillRect(QRect(0, 0, m_width, m_height), QColor(75, 75, 75));
  const int order[5] = {kSmallRecord, kSmallPause, kSmallStop, kSmallSnapshot, kSmallMute};
  for (int button : order) {
    const LRectangle& box = m_boxes[button - 1];
    if (box.IsEmpty()) continue;
    const QRectF r(box.left, box.top, box.GetWidth(), box.GetHeight());
    const bool disabled = IsDisabled(button);
    p.save();
    if (m_round) {
      // Later lines override earlier ones: a pressed button is dark even while hovered, and
      // Snapshot keeps its one colour in all cases.
      QColor face = disabled ? QColor(48, 48, 48) : m_hover == button ? QColor(100, 100, 100) : QColor(92, 92, 92);
      if (m_pressed == button) face = QColor(48, 48, 48);
      if (button == kSmallSnapshot) face = QColor(100, 100, 100);
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setBrush(face);
      p.setPen(QPen(Qt::black, 1.5));
      p.drawEllipse(r);
    } else {
      QLinearGradient gradient(r.topLeft(), r.bottomLeft());
      if (disabled) {
        gradient.setColorAt(0, QColor(48, 48, 48));
        gradient.setColorAt(1, QColor(48, 48, 48));
      } else if (m_pressed == button && button != kSmallRecord) {
        gradient.setColorAt(0, QColor(64, 64, 64));
        gradient.setColorAt(1, QColor(92, 92, 92));
      } else if (m_hover == button) {
        gradient.setColorAt(0, QColor(75, 75, 75));
        gradient.setColorAt(1, QColor(100, 100, 100));
      } else {
        gradient.setColorAt(0, QColor(100, 100, 100));
        gradient.setColorAt(1, QColor(75, 75, 75));
      }
      if (button == kSmallSnapshot) {
        gradient.setColorAt(0, QColor(100, 100, 100));
        gradient.setColorAt(1, QColor(100, 100, 100));
      }
      p.fillRect(r, gradient);
    }
    p.restore();
    // A disabled Mute is drawn crossed out whatever the sound flags say. That already marks it, so
    // it is spared the half opacity the other disabled buttons get.
    const bool muteOn = !m_muted && m_muteEnabled;
    p.setOpacity(disabled && button != kSmallMute ? 0.5 : 1.0);
    LDrawRecordingGlyph(p, button, muteOn, m_state, m_blinkPhase, r);
    // This lies outside the save and restore above, so without the reset the next button's face
    // would be painted half transparent.
    p.setOpacity(1.0);
  }
}

// ------------------------------------------------------------- panel --

MovraRecordingControlsSmallWindow::~MovraRecordingControlsSmallWindow() = default;

void MovraRecordingControlsSmallWindow::CreateInParent(LWindow* parentWindow, const RecordingControlsActions& actions) {
  // Stored before the window is created, so a message sent during creation already finds its
  // receiver. The view stays hidden until the owner shows it.
  m_actions = actions;
  LEmbeddedWindow::CreateInParent(parentWindow);
  m_background.Attach(this);
  m_background.SetColor(QColor(75, 75, 75));
  if (QWidget* view = GetOuterView()) view->hide();
}

void MovraRecordingControlsSmallWindow::OnCreate() {
  Register(this, 0);
  // The controls start at 1 x 1 and get their real places from Layout.
  if (LCreatePaintControlView(this, kSmallCtlButtons, 0, 0, 1, 1)) (void)m_buttons.Create(this, kSmallCtlButtons);
  if (LCreatePaintControlView(this, kSmallCtlMeter, 0, 0, 1, 1)) (void)m_meter.Create(this, kSmallCtlMeter);
  m_meter.painter.showScale = true;
  CreateStaticText(kSmallCtlTime, LFormatRecordingTime(0, true).c_str());
  CreateStaticText(kSmallCtlFps, "0 fps");
  for (int id : {int(kSmallCtlTime), int(kSmallCtlFps)}) {
    if (auto* label = qobject_cast<QLabel*>(GetControlView(id))) {
      QFont font = label->font();
      font.setBold(true);
      label->setFont(font);
      label->setAlignment((id == kSmallCtlTime ? Qt::AlignHCenter : Qt::AlignRight) | Qt::AlignVCenter);
    }
  }
  if (QWidget* view = GetHandle()) view->setObjectName("movraFloatingControls");
  // Set last, because Layout, SetTime and UpdateFpsText take it as proof that the controls exist.
  m_created = true;
}

// Counted in character sizes, so the bar grows with the font. With characters of 7 x 16 it is 409
// x 59.
void MovraRecordingControlsSmallWindow::GetPreferredSize(int* width, int* height) const {
  *width = Round(58.44 * GetCharWidthPixels());
  *height = Round(3.7 * GetCharHeightPixels());
}

void MovraRecordingControlsSmallWindow::Layout(int32_t x, int32_t y, int32_t w, int32_t h) {
  (void)x, (void)y;
  if (!m_created) return;
  const double ux = GetCharWidthPixels(), uy = GetCharHeightPixels();
  // Room for one more button: its side plus a gap, the same step ComputeBoxes takes. For a
  // character width of 7 that is 38.
  const int e = LSplitTestIsCodeOn("Vq8a") ? Round(4.44 * ux + ux) : 0;
  // Four buttons need a leading gap and four steps of 5.44, or 22.76 characters, which 22.8 just
  // covers.
  const int buttonsWidth = Round(22.8 * ux) + e;
  MoveControl(kSmallCtlButtons, 0, 0, buttonsWidth, std::max(1, std::min(h, Round(3.7 * uy))));
  const int q = Round(3.7 * uy / 2);
  // At a width of 409 with characters of 7 x 16 and no snapshot button, the buttons take 160 and
  // rest is 242. The texts fill the upper 30 pixels and the meter the 27 below. The lower limits
  // of 1 keep sizes positive in a bar that is too small.
  const int rest = std::max(1, w - buttonsWidth - Round(ux));
  MoveControl(kSmallCtlMeter, buttonsWidth, q, rest, std::max(1, std::min(Round(1.68 * uy), h - q)));
  // Measured from a fixed long time and not from the current text, so the frame rate beside it
  // does not shift as the time grows.
  const int g = GetTextWidth("8:00:00.000") + Round(ux);
  MoveControl(kSmallCtlTime, buttonsWidth, 0, g, q);
  MoveControl(kSmallCtlFps, buttonsWidth + g, 0, std::max(1, rest - g), q);
}

void MovraRecordingControlsSmallWindow::OnMessage(uint32_t message, intptr_t data1, intptr_t data2) {
  (void)data2;
  auto command = [this](int id) {
    if (m_actions.sendCommand) m_actions.sendCommand(id);
  };
  switch (message) {
    case kSmallMsgState:
      // A state other than stopped or paused counts as recording. The message carries the state
      // just entered, so resuming after a pause sends 102 too.
      command(data1 == kSmallStopped ? 104 : data1 == kSmallPaused ? 103 : 102);
      break;
    case kSmallMsgMute:
      // The new mute state in data1 is not passed on; the command goes out the same for both
      // directions.
      command(134);
      break;
    case 58:
    case 59:
      // These two go on under their own number through sendMessage instead of becoming commands.
      if (m_actions.sendMessage) m_actions.sendMessage(message);
      break;
    case kSmallMsgSnapshot:
      command(105);
      break;
    default:
      break;
  }
}

// A time given before the controls exist is dropped, while the frame rate, the dropped count and
// the notice are kept in members.
void MovraRecordingControlsSmallWindow::SetTime(int64_t ms) {
  if (m_created) SetControlText(kSmallCtlTime, LFormatRecordingTime(ms, true).c_str());
}

void MovraRecordingControlsSmallWindow::SetFps(unsigned fps) {
  m_fps = fps;
  UpdateFpsText();
}

void MovraRecordingControlsSmallWindow::SetDroppedFrames(unsigned dropped) {
  m_dropped = dropped;
  UpdateFpsText();
}

void MovraRecordingControlsSmallWindow::SetNotice(const std::string& shortText, const std::string& text) {
  m_noticeShort = shortText;
  m_notice = text;
  UpdateFpsText();
}

// Rebuilds the line from all stored values, so the setters may be called in any order. A short
// notice replaces the rate, which stays readable in the tip below the full text. With a full text
// but no short one, the rate remains on the line and the tip still appears.
void MovraRecordingControlsSmallWindow::UpdateFpsText() {
  if (!m_created) return;
  const std::string fps = LFormatFrameRateText(m_fps, m_dropped);
  SetControlText(kSmallCtlFps, m_noticeShort.empty() ? fps.c_str() : m_noticeShort.c_str());
  if (auto* label = qobject_cast<QLabel*>(GetControlView(kSmallCtlFps))) {
    // The empty style sheet is what takes the orange away once the notice is cleared.
    label->setStyleSheet(m_noticeShort.empty() ? QString() : QStringLiteral("color: rgb(255, 170, 40);"));
    label->setToolTip(m_notice.empty() ? QString() : QString::fromStdString(m_notice + "\n\n" + fps));
  }
}
