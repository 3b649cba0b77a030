/*
 * Covers the preview area with a message, an error or a picture, chosen by one state number. The
 * Show calls put the text or picture in place and then hand over to SetState, which shows and
 * hides the controls, drops a picture no longer needed and lays the panel out again. SetState has
 * no effect before the panel has a main window and its controls. A state-0 message blocks all but
 * errors until Arm is called. The capture mode is asked of the main window at each use, and Retry
 * goes back to it as a message.
 */
#include "app/panels/preview_messages_panel.h"

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/services/web_links.h"
#include "gui/paint/colour.h"
#include "gui/paint/gui_image.h"
#include "gui/paint/paint_context.h"

namespace {

// Rounds to the nearest whole pixel, halves away from zero.
int Round(double value) { return int(std::lround(value)); }

// A picture that cannot be loaded comes back as a null image, which OnPaint replaces with a black
// area.
QImage LoadPicture(int id) {
  LGuiCocoaImage image;
  return image.LoadResourceAnyType(std::to_string(id).c_str()) ? image.GetImage() : QImage();
}

}  // namespace

// ---------------------------------------------------------- picture ---

void MovraBitmapControl::SetTexts(const char* title, const char* subtitle) {
  // A std::string must not be built from a null pointer, so null becomes empty. With an empty
  // title OnPaint draws neither line, whatever the subtitle.
  m_title = title ? title : "";
  m_subtitle = subtitle ? subtitle : "";
  Invalidate();
}

void MovraBitmapControl::OnPaint(LPaintContext& context) {
  QPainter* p = context.GetPainter();
  const int w = GetWidth(), h = GetHeight();
  if (!p || w < 1 || h < 1) return;
  p->save();
  if (m_picture.isNull())
    p->fillRect(0, 0, w, h, QColor(0, 0, 0));
  else
    p->drawImage(QRect(0, 0, w, h), m_picture);
  if (!m_title.empty()) {
    // The text keeps one character width free at each side.
    const int c = Round(GetParent() ? GetParent()->GetCharWidthPixels() : 7);
    p->setPen(Qt::white);
    QFont font = p->font();
    font.setWeight(QFont::Normal);
    // Sizes follow the control's height: at 360 the title is 30 pixels from y 180 and the subtitle
    // 20 pixels from y 216. The minimum of 1 is there because Qt rejects a pixel size of 0.
    font.setPixelSize(std::max(1, h / 12));
    p->setFont(font);
    p->drawText(QRect(c, h / 2, w - 2 * c, h), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                QString::fromUtf8(m_title.c_str()));
    font.setPixelSize(std::max(1, h / 18));
    p->setFont(font);
    p->drawText(QRect(c, 3 * h / 5, w - 2 * c, h), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                QString::fromUtf8(m_subtitle.c_str()));
  }
  p->restore();
}

// ------------------------------------------------------------ panel ---

PreviewMessagesPanel::~PreviewMessagesPanel() = default;

void PreviewMessagesPanel::CreateInParent(LWindow* mainWindow, const PreviewMessagesPanelActions& actions) {
  // The actions and main window are stored before the base class creates the panel, so they are in
  // place for anything that runs during creation.
  m_actions = actions;
  m_main = mainWindow;
  LEmbeddedWindow::CreateInParent(mainWindow);
  m_background.Attach(this);
  m_background.SetColor(QColor(75, 75, 75));
}

void PreviewMessagesPanel::OnCreate() {
  CreateStaticText(kPreviewMsgCtlText, "");
  CreateStaticText(kPreviewMsgCtlHelpText, "For help connecting to your device, visit: ");
  SetStaticTextColor(kPreviewMsgCtlHelpText, LGuiColor::FromBytes(255, 255, 255));
  CreateHyperLink(kPreviewMsgCmdHelpLink, "Movra Support");
  CreatePushButton(kPreviewMsgCmdRetry, "Retry");
  if (QWidget* text = GetControlView(kPreviewMsgCtlText)) {
    QFont font = text->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    text->setFont(font);
    if (auto* label = qobject_cast<QLabel*>(text)) {
      label->setAlignment(Qt::AlignCenter);
      label->setWordWrap(true);
    }
  }
  // The 1 by 1 size is a placeholder; Layout gives the picture its real place.
  if (LCreatePaintControlView(this, kPreviewMsgCtlPicture, 0, 0, 1, 1))
    (void)m_picture.Create(this, kPreviewMsgCtlPicture);
  for (int id :
       {int(kPreviewMsgCtlHelpText), int(kPreviewMsgCmdHelpLink), int(kPreviewMsgCmdRetry), int(kPreviewMsgCtlPicture)})
    ShowControl(id, false);
  // Set last: until then SetState and Layout return at once and touch no half-made controls.
  m_created = true;
}

void PreviewMessagesPanel::OnDestroy() {
  m_picture.SetPicture(QImage());
  m_picture.Destroy();
  m_background.Detach();
  // From here on SetState and Layout do nothing until the panel is created again.
  m_created = false;
}

void PreviewMessagesPanel::OnCommand(uint32_t command, uint32_t detail) {
  if (command == uint32_t(kPreviewMsgCmdRetry)) {
    if (m_actions.sendMessage) m_actions.sendMessage(1);
    return;
  }
  if (command == uint32_t(kPreviewMsgCmdHelpLink)) {
    // The help link is handled in the panel itself, while Retry is passed to the main window.
    OpenKbArticle(1873);
    return;
  }
  LEmbeddedWindow::OnCommand(command, detail);
}

void PreviewMessagesPanel::ShowMessage(const char* text, int state) {
  if (!m_main) return;
  // Cuts longer text to 259 bytes and always ends it with a zero. Null counts as empty.
  snprintf(m_text, sizeof m_text, "%s", text ? text : "");
  m_picture.SetTexts("", "");
  SetState(state);
}

void PreviewMessagesPanel::ShowConnectionError(const char* text) {
  if (!m_main) return;
  if (m_actions.recordFailure) m_actions.recordFailure("");
  // An empty or null text selects the wording by capture mode; a mode other than 0, 1, 2 and 4
  // gets the last one.
  if (!text || !text[0]) {
    const int mode = CaptureMode();
    text = mode == 0                ? "Error starting screen capture"
           : mode == 1              ? "Error connecting to IP camera"
           : mode == 2 || mode == 4 ? "Failed to connect to the device."
                                    : "No device of this type is present";
  }
  // State 2 is the one state that gets past a state-0 message, so an error is never held back by
  // it.
  ShowMessage(text, 2);
}

void PreviewMessagesPanel::ShowConnecting(bool on) {
  if (!on) {
    SetState(1);
    return;
  }
  // The picture has to be set before SetState(4), which only shows what the control already holds.
  m_picture.SetPicture(LoadPicture(CaptureMode() == 0 ? 593 : 594));
  m_picture.SetTexts("", "");
  SetState(4);
}

void PreviewMessagesPanel::ShowNotice(const char* title, const char* text, bool on) {
  if (!on) {
    SetState(1);
    return;
  }
  m_picture.SetPicture(LoadPicture(776));
  m_picture.SetTexts(title, text);
  SetState(4);
}

void PreviewMessagesPanel::SetState(int state) {
  if (!m_main || !m_created) return;
  // A state-0 message stays up until an error replaces it or the panel is
  // armed.
  if (m_state == 0 && state != 2) return;
  // From 0 up, a state is exactly one of hidden (1), message (0, 2, 3) or picture (4 and above).
  // An error is a message too, with Retry added.
  const bool hidden = state == 1, error = state == 2, message = state == 0 || state == 3 || error, picture = state >= 4;
  const int mode = CaptureMode();
  SetControlText(kPreviewMsgCtlText, m_text);
  SetStaticTextColor(kPreviewMsgCtlText, error ? LGuiColor::FromBytes(255, 0, 0) : LGuiColor::FromBytes(255, 255, 255));
  ShowControl(kPreviewMsgCtlText, !hidden && message);
  ShowControl(kPreviewMsgCmdRetry, error);
  const bool help = error && (mode == 2 || mode == 4);
  ShowControl(kPreviewMsgCtlHelpText, help);
  ShowControl(kPreviewMsgCmdHelpLink, help);
  ShowControl(kPreviewMsgCtlPicture, picture);
  if (!picture) m_picture.SetPicture(QImage());
  // The two part only when Arm changes m_state: m_shown keeps what is on screen, which IsShowing
  // reports.
  m_state = m_shown = state;
  if (QWidget* view = GetOuterView()) view->setVisible(!hidden);
  // Runs at each change to state 1, even if the panel was already hidden.
  if (hidden && m_actions.showPreviewControls) m_actions.showPreviewControls();
  // The new text may need another height, so the rows below it have to move.
  Relayout();
  if (picture) m_picture.Invalidate();
  // Paints at once instead of queuing, so the message is visible even if the caller then keeps the
  // main thread busy.
  if (QWidget* view = GetHandle()) view->repaint();
  m_main->Invalidate();
}

void PreviewMessagesPanel::Layout(int32_t x, int32_t y, int32_t w, int32_t h) {
  (void)x, (void)y;
  if (!m_created || w < 1 || h < 1) return;
  const double uy = GetCharHeightPixels();
  // Measuring "M" for an empty text keeps the row one line high.
  const int t = std::max(1, GetTextHeightInControlFont(kPreviewMsgCtlText, m_text[0] ? m_text : "M", w));
  // The message ends at the panel's middle: with h 360 and t 20 it starts at 160. A text taller
  // than half the panel starts at 0.
  const int d = std::clamp(h / 2 - t, 0, h / 2);
  MoveControl(kPreviewMsgCtlText, 0, d, w, t);
  // The help text and its link centred as one row under the message.
  const int helpWidth = GetControlTextWidth(kPreviewMsgCtlHelpText) + 4;
  const int linkWidth = GetControlTextWidth(kPreviewMsgCmdHelpLink) + 4;
  const int linkHeight = Round(1.23 * uy);
  // With a character height of 16 and d 160, the help row starts at 160 + 20 + 15 = 195, and
  // Retry, with t 20, at 20 + 20 + 195 = 235.
  const int row = d + linkHeight + Round(0.94 * uy);
  const int left = (w - helpWidth - linkWidth) / 2;
  MoveControl(kPreviewMsgCtlHelpText, left, row, helpWidth, linkHeight);
  MoveControl(kPreviewMsgCmdHelpLink, left + helpWidth, row, linkWidth, linkHeight);
  const int retryWidth = Round(8 * 1.23 * uy), retryHeight = Round(1.23 * uy);
  MoveControl(kPreviewMsgCmdRetry, (w - retryWidth) / 2, Round(1.23 * uy) + t + row, retryWidth, retryHeight);
  // The picture: the largest 32:27 rectangle that fits, centred.
  int pw = w, ph = Round(w * 27.0 / 32.0);
  // Full width is tried first. For 640 by 360 that would need a height of 540, so the height
  // becomes 360 and the width 427.
  if (ph > h) {
    ph = h;
    pw = Round(h * 32.0 / 27.0);
  }
  MoveControl(kPreviewMsgCtlPicture, (w - pw) / 2, (h - ph) / 2, pw, ph);
}
