// Buttons and check boxes, radio groups, group boxes, separators and image
// controls.
#include <QChildEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegion>
#include <cmath>

#include "gui/controls/controls.h"
#include "gui/paint/gui_image.h"
#include "gui/window/control_commands.h"
#include "gui/window/views.h"
#include "gui/window/window_manager.h"

namespace {

// Null for an unknown id and also for a control that is not a button, so callers need only one
// check.
LCocoaButtonImpl* ButtonOf(const LWindow& window, int32_t id) {
  return dynamic_cast<LCocoaButtonImpl*>(LGetDlgItem(window.GetHandle(), id));
}

// Qt keeps a child hidden when it is added to a parent already on screen, hence the show(). The
// look is set first so that the view does not appear in the wrong theme.
void AddToHandle(LWindow& window, QWidget* view) {
  LViewSetDarkLook(view, window.UsesDarkTheme());
  view->show();
}

// The window's current radio group (the handle keeps it).
LCocoaRadioButtonGroupImpl* CurrentRadioGroup(LWindow& window) {
  // The value must be read as QObject*, the type BeginRadioGroup stored. Before the first group
  // the property is empty and the cast gives null.
  return dynamic_cast<LCocoaRadioButtonGroupImpl*>(window.GetHandle()->property("movraRadioGroup").value<QObject*>());
}

}  // namespace

LEditFlags LEditFlags::Default() {
  LEditFlags flags;
  flags.flags[0] = flags.flags[5] = flags.flags[7] = flags.flags[10] = true;
  return flags;
}

// --- buttons ---

void LApplyButtonStyle(LCocoaButtonImpl* button, LButtonStyle style) {
  // The Help id is tested before the style, so a toggle style cannot turn a Help button into a
  // check button.
  if (LGetViewTag(button) == static_cast<int64_t>(kLCommandHelp)) {
    button->setTypeHelpButton();
  } else if (style.toggle) {
    button->setTypeCheckButton();
  } else {
    button->setTypeCoolButton();
  }
  // For kinds 1 and 2 an empty text wins over the placement. With placement 0, a button reading
  // "Open" gets left-aligned text and image position 2, while one without text gets position 1.
  if (style.kind == 1 || style.kind == 2) {
    if (button->text().isEmpty()) {
      button->setImagePosition(1);
    } else if (style.textPlacement == 0) {
      button->setTextAlignmentLeft();
      button->setImagePosition(2);
    } else if (style.textPlacement == 2) {
      button->setImagePosition(5);
    } else {
      button->setImagePosition(2);
    }
  } else if (style.textPlacement == 0) {
    button->setTextAlignmentLeft();
  } else {
    button->setImagePosition(0);
  }
}

LViewRef LWindow::CreateButtonStyled(int32_t id, const char* text, LButtonStyle style) {
  if (!m_contentView) return nullptr;
  auto* button = new LCocoaButtonImpl(kLPlaceholderFrame, this, m_contentView);
  button->setID(id);
  button->setText(text);
  // Comes after setID and setText, because the outcome depends on the tag and on whether the text
  // is empty.
  LApplyButtonStyle(button, style);
  AddToHandle(*this, button);
  return button;
}

LViewRef LWindow::CreateButtonNoText(int32_t id) { return CreateButtonStyled(id, "", LButtonStyle()); }

LViewRef LWindow::CreateImageButton(int32_t id, LButtonStyle style) { return CreateButtonStyled(id, "", style); }

LViewRef LWindow::CreateButtonAt(int32_t id, const char* text, LButtonStyle style, float x, float y, float width,
                                 float height, bool dropDown) {
  if (!m_contentView) return nullptr;
  // Room for the focus ring around light buttons.
  const double m = UsesDarkTheme() ? 0 : 4;
  // In the light theme m is 4: a request for x 10, y 10, width 80 and height 20 becomes x 8, y 10,
  // width 84 and height 24 before the alignment. The extra width is split between both sides, the
  // extra height all goes below.
  const LPointRect frame = LAlignFrameToPixels(*this, {x - m / 2, y, width + m, height + m});
  LCocoaButtonImpl* button = nullptr;
  if (dropDown) {
    auto* dropDownButton = new LCocoaButtonDropDownImpl(frame, this, m_contentView);
    dropDownButton->setID(id);
    dropDownButton->setTypeCoolButton();
    button = dropDownButton;
  } else {
    button = new LCocoaButtonImpl(frame, this, m_contentView);
    button->setID(id);
  }
  button->setText(text);
  // A drop-down button keeps the type set above; the style argument has no effect on it.
  if (!dropDown) LApplyButtonStyle(button, style);
  AddToHandle(*this, button);
  return button;
}

LViewRef LWindow::CreatePushButtonAt(int32_t id, const char* text, float x, float y, float width, float height) {
  auto* button = static_cast<LCocoaButtonImpl*>(CreateButtonAt(id, text, LButtonStyle(), x, y, width, height, false));
  // Replaces the type that the default style has just set, so it must follow the creation.
  if (button) button->setTypePushButton();
  return button;
}

LViewRef LWindow::CreatePushButton(int32_t id, const char* text) {
  // The cast drops fractions of the width: a scale of 1.1 gives 105, not 105.6.
  return CreatePushButtonAt(id, text, 0, 0, static_cast<float>(static_cast<int>(96 * GetBackingScale())),
                            static_cast<float>(CharCellPixels(m_charHeightPixels, 1.23f)));
}

LViewRef LWindow::CreateOKButtonAtNamed(float x, float y, float width, const char* text) {
  LViewRef button = CreatePushButtonAt(static_cast<int32_t>(kLCommandOK), text, x, y, width, 21);
  SetDefaultButton(static_cast<int32_t>(kLCommandOK));
  return button;
}

LViewRef LWindow::CreateOKButtonAt(float x, float y, float width) { return CreateOKButtonAtNamed(x, y, width, "OK"); }

LViewRef LWindow::CreateCancelButtonAt(float x, float y, float width) {
  LViewRef button = CreatePushButtonAt(static_cast<int32_t>(kLCommandCancel), "Cancel", x, y, width, 21);
  SetCancelButton(static_cast<int32_t>(kLCommandCancel));
  return button;
}

LViewRef LWindow::CreateHelpButtonAt(float x, float y) {
  // The id alone makes this a Help button, through the test at the top of LApplyButtonStyle.
  return CreateButtonAt(static_cast<int32_t>(kLCommandHelp), "", LButtonStyle(), x, y, 21, 21, false);
}

void LWindow::CreateOKCancelButtonsNamed(const char* okText) {
  CreateButtonStyled(static_cast<int32_t>(kLCommandOK), okText, LButtonStyle());
  SetDefaultButton(static_cast<int32_t>(kLCommandOK));
  CreateButtonStyled(static_cast<int32_t>(kLCommandCancel), "Cancel", LButtonStyle());
  SetCancelButton(static_cast<int32_t>(kLCommandCancel));
}

void LWindow::CreateOKCancelHelpButtonsNamed(const char* okText) {
  CreateOKCancelButtonsNamed(okText);
  CreateButtonStyled(static_cast<int32_t>(kLCommandHelp), "", LButtonStyle());
}

LViewRef LWindow::CreateCoolButton(int32_t id) {
  auto* button = static_cast<LCocoaButtonImpl*>(CreateButtonStyled(id, "", LButtonStyle()));
  if (button) button->setImagePosition(1);
  return button;
}

LViewRef LWindow::CreateCoolButtonWithText(int32_t id, const char* text) {
  auto* button = static_cast<LCocoaButtonImpl*>(CreateButtonStyled(id, text, LButtonStyle()));
  if (!button) return nullptr;
  button->setTextAlignmentLeft();
  button->setImagePosition(2);
  return button;
}

LViewRef LWindow::CreateCoolDropDownButtonWithText(int32_t id, const char* text) {
  // Goes through CreateButtonAt, since CreateButtonStyled makes plain buttons only. The
  // placeholder frame stands until the control is moved.
  auto* button = static_cast<LCocoaButtonImpl*>(
      CreateButtonAt(id, text, LButtonStyle(), kLPlaceholderFrame.x, kLPlaceholderFrame.y, kLPlaceholderFrame.width,
                     kLPlaceholderFrame.height, true));
  if (button) button->setImagePosition(0);
  return button;
}

LViewRef LWindow::CreateCoolDropDownButton(int32_t id) {
  auto* button = static_cast<LCocoaButtonImpl*>(CreateCoolDropDownButtonWithText(id, ""));
  // Overrides the image position 0 that the version with text has set.
  if (button) button->setImagePosition(1);
  return button;
}

LViewRef LWindow::CreateCheckBox(int32_t id, const char* text) {
  return CreateCheckBoxAt(id, text, kLPlaceholderFrame.x, kLPlaceholderFrame.y, kLPlaceholderFrame.width,
                          kLPlaceholderFrame.height);
}

LViewRef LWindow::CreateCheckBoxAt(int32_t id, const char* text, float x, float y, float width, float height) {
  if (!m_contentView) return nullptr;
  // The frame is taken as given, without the pixel alignment and the focus ring margin that
  // CreateButtonAt adds.
  auto* button = new LCocoaButtonImpl({x, y, width, height}, this, m_contentView);
  button->setID(id);
  button->setText(text);
  button->setTypeCheckBox();
  button->setTextAlignmentLeft();
  AddToHandle(*this, button);
  return button;
}

void LWindow::GetButtonText(int32_t id, char* out) const {
  // Cleared before the lookup, so an unknown id gives an empty string and not whatever the buffer
  // held.
  out[0] = 0;
  if (LCocoaButtonImpl* button = ButtonOf(*this, id)) button->getText(out);
}

void LWindow::SetButtonImageResource(int32_t id, int resourceId) {
  LCocoaButtonImpl* button = ButtonOf(*this, id);
  if (!button) return;
  LGuiCocoaImage image;
  // When the load fails the button keeps the icon it had.
  if (image.LoadFromResourceID(resourceId)) {
    button->setIcon(QIcon(QPixmap::fromImage(image.GetImage())));
    button->setIconSize(image.GetImage().size());
  }
}

void LWindow::SetButtonImage(int32_t id, const LGuiImage& image) {
  LCocoaButtonImpl* button = ButtonOf(*this, id);
  if (!button) return;
  button->setIcon(QIcon(QPixmap::fromImage(image.GetImage())));
  // Qt treats the icon size as an upper limit: left at its default, a larger image would be
  // shrunk.
  button->setIconSize(image.GetImage().size());
}

void LWindow::SetCheck(int32_t id, bool check) {
  LCocoaButtonImpl* button = ButtonOf(*this, id);
  if (!button) return;
  button->setState(check ? 1 : 0);
  // The title colour follows the state, so it is refreshed after setState.
  if (button->isTypeCheckButton()) button->updateCheckTypeTextColor();
}

void LWindow::SetButtonState(int32_t id, bool on) {
  if (LCocoaButtonImpl* button = ButtonOf(*this, id)) button->setState(on ? 1 : 0);
}

bool LWindow::GetCheck(int32_t id) const {
  LCocoaButtonImpl* button = ButtonOf(*this, id);
  // Only state 1 counts as checked. The mixed state -1 is false here but true in GetButtonState.
  return button && button->state() == 1;
}

bool LWindow::GetButtonState(int32_t id) const {
  LCocoaButtonImpl* button = ButtonOf(*this, id);
  return button && button->state() != 0;
}

int LWindow::GetCheckState(int32_t id) const {
  LCocoaButtonImpl* button = ButtonOf(*this, id);
  if (!button) return -1;
  // Maps the button's states to another scale: 1 becomes 2, a negative (mixed) state becomes 1 and
  // 0 stays 0. That leaves -1 free to mean that there is no such button.
  return button->state() == 1 ? 2 : (button->state() < 0 ? 1 : 0);
}

int LWindow::GetCancelButtonWidth() const {
  // The scaled 96 is a lower bound: at scale 2 the answer is at least 192, however short the
  // button's text.
  return std::max(GetButtonWidth(static_cast<int32_t>(kLCommandCancel)), static_cast<int>(96 * GetBackingScale()));
}

// --- radio groups ---

LCocoaRadioButtonGroupImpl::LCocoaRadioButtonGroupImpl(QWidget* handle) : QWidget(handle) {
  LSetViewControlGroup(this, true);
  setProperty("movraRadioGroup", true);
  // The group starts at the handle's origin, so a button's position inside the group is also its
  // position in the window's content.
  setGeometry(handle->rect());
  // With no buttons yet this masks out the whole group, so a new one does not block clicks on the
  // views below it.
  UpdateMask();
  // The group also watches its parent, as that is how eventFilter learns of a new window size.
  handle->installEventFilter(this);
}

// Disabling notes which children were off already, and enabling leaves those off. With buttons 10
// and 12 on and 11 off, disabling and enabling the group turns on 10 and 12 only.
void LCocoaRadioButtonGroupImpl::setGroupEnabled(bool enabled) {
  // Needed for more than speed: a second disabling would find every child off, note them all as
  // disabled before, and the next enabling would turn none of them on.
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  if (!enabled) {
    m_disabledChildren.clear();
    for (QObject* child : children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (!widget) continue;
      if (widget->isEnabled()) {
        widget->setEnabled(false);
      } else {
        m_disabledChildren.emplace_back(widget);
      }
    }
  } else {
    for (QObject* child : children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (!widget) continue;
      bool wasDisabled = false;
      // A QPointer becomes null when its widget is deleted, so the entry of a button that is gone
      // matches no child.
      for (const QPointer<QWidget>& d : m_disabledChildren) wasDisabled = wasDisabled || d == widget;
      if (!wasDisabled) widget->setEnabled(true);
    }
  }
  update();
}

bool LCocoaRadioButtonGroupImpl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    // The group covers its window's content.
    setGeometry(parentWidget()->rect());
  } else if (watched != parentWidget() &&
             (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show ||
              event->type() == QEvent::Hide)) {
    // The mask is made from the buttons' geometry and visibility. Without a rebuild a moved button
    // would be cut off by the old region, and a hidden one would still take clicks.
    UpdateMask();
  }
  // The filter only observes; false lets the event go on to its receiver.
  return false;
}

void LCocoaRadioButtonGroupImpl::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  // This event can arrive while the child is still being constructed, so nothing beyond its being
  // a widget is relied on here.
  if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
  // Runs for removed children too, so the area of a deleted button stops taking clicks.
  UpdateMask();
}

void LCocoaRadioButtonGroupImpl::UpdateMask() {
  // Only the buttons take clicks; the rest of the group lets them through
  // to the views below.
  QRegion region;
  for (QObject* child : children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    // Asks isHidden and not isVisible: children of a window that is not shown yet are not visible,
    // but they belong in the mask all the same.
    if (widget && !widget->isHidden()) region += widget->geometry();
  }
  // An empty mask would mean the whole view: a pixel outside it instead.
  setMask(region.isEmpty() ? QRegion(-2, -2, 1, 1) : region);
}

LViewRef LWindow::BeginRadioGroup() {
  if (!m_contentView) return nullptr;
  // The content view is the Qt parent and owns the group, so nothing here deletes it.
  auto* group = new LCocoaRadioButtonGroupImpl(m_contentView);
  group->show();
  // From here on new radio buttons join this group; those made earlier stay in theirs.
  m_contentView->setProperty("movraRadioGroup", QVariant::fromValue(static_cast<QObject*>(group)));
  return group;
}

LViewRef LWindow::CreateRadioButtonAt(int32_t id, const char* text, float x, float y, float width, float height) {
  if (!m_contentView) return nullptr;
  LCocoaRadioButtonGroupImpl* group = CurrentRadioGroup(*this);
  // The first radio button of a window opens a group by itself, so callers need BeginRadioGroup
  // only to start another one.
  if (!group) group = static_cast<LCocoaRadioButtonGroupImpl*>(BeginRadioGroup());
  const LPointRect frame{x, y, width, height};
  auto* button = new LCocoaButtonImpl(frame, this, group);
  button->setID(id);
  button->setTypeRadioButton();
  button->setText(text);
  button->setRadioButtonGroup(group);
  LSetViewFramePoints(button, frame);
  AddToHandle(*this, button);
  return button;
}

LViewRef LWindow::CreateRadioButton(int32_t id, const char* text) {
  return CreateRadioButtonAt(id, text, kLPlaceholderFrame.x, kLPlaceholderFrame.y, kLPlaceholderFrame.width,
                             kLPlaceholderFrame.height);
}

LViewRef LWindow::CreateRadioButtonNewGroup(int32_t id, const char* text) {
  // Must come first: the button is put into whichever group is current when it is created.
  BeginRadioGroup();
  return CreateRadioButton(id, text);
}

void LWindow::CheckRadioButton(int32_t first, int32_t last, int32_t checked) {
  // The 64-bit counter lets the loop end even when last is the largest int32_t, where a 32-bit one
  // would overflow. A checked id outside the range clears them all: 10 to 12 with 99 leaves no
  // button on.
  for (int64_t id = first; id <= last; ++id) SetButtonState(static_cast<int32_t>(id), id == checked);
}

// --- group boxes and separators ---

LCocoaGroupImpl::LCocoaGroupImpl(const LPointRect& frame, const char* title, QWidget* parent) : QGroupBox(parent) {
  LSetViewFramePoints(this, frame);
  LViewSetInsetKind(this, LControlInsetKind::kGroupBox);
  setTitleText(title);
}

void LCocoaGroupImpl::setTitleText(const char* title) { setTitle(QString::fromUtf8(title ? title : "")); }

LViewRef LWindow::CreateGroupBoxAtImpl(int32_t id, const char* title, float x, float y, float width, float height) {
  if (!m_contentView) return nullptr;
  auto* box = new LCocoaGroupImpl(LAlignFrameToPixels(*this, {x, y, width, height}), title, m_contentView);
  LSetViewTag(box, id);
  // A new widget lies above its siblings. Lowered, the box does not cover controls that were
  // created before it.
  box->lower();
  AddToHandle(*this, box);
  // Radio buttons created after a box thus form a group of their own, separate from those before
  // it.
  BeginRadioGroup();
  return box;
}

LViewRef LWindow::CreateGroupBox(int32_t id, const char* title) {
  if (!m_contentView) return nullptr;
  auto* box = new LCocoaGroupImpl({}, title, m_contentView);
  LSetViewTag(box, id);
  box->lower();
  AddToHandle(*this, box);
  BeginRadioGroup();
  return box;
}

LViewRef LWindow::CreateGroupBoxAt(int32_t id, const char* title, int ignored, float x, float y, float width,
                                   float height) {
  (void)ignored;
  return CreateGroupBoxAtImpl(id, title, x, y, width, height);
}

LViewRef LWindow::CreateSeparatorAt(int32_t id, float x, float y, float width) {
  LViewRef line = CreateSeparator(id);
  if (!line) return nullptr;
  // Replaces the frame that CreateSeparator gave the line with one a single point high.
  LSetViewFramePoints(line, LAlignFrameToPixels(*this, {x, y, width, 1}));
  LViewSetDarkLook(line, UsesDarkTheme());
  return line;
}

// --- image controls ---

LCocoaImageControlImpl::LCocoaImageControlImpl(const LPointRect& frame, LWindow* window, QWidget* parent)
    : QLabel(parent), m_window(window) {
  LSetViewFramePoints(this, frame);
  setAlignment(Qt::AlignCenter);
}

void LCocoaImageControlImpl::setImageWithResourceImage(const QImage& image) {
  m_image = image;
  LPointRect frame = LGetViewFramePoints(this);
  // A frame lacking a width or a height takes the image's size in points: 200 by 100 pixels at
  // ratio 2 gives 100 by 50, at the same position. Once the frame has a size, later images are
  // scaled into it instead.
  if (frame.width == 0 || frame.height == 0) {
    const double ratio = image.isNull() ? 1 : image.devicePixelRatio();
    frame.width = image.width() / ratio;
    frame.height = image.height() / ratio;
    LSetViewFramePoints(this, frame);
  }
  // Called directly because a frame that keeps its size brings no resize event.
  ShowScaled();
}

void LCocoaImageControlImpl::setImageWithResourceID(int id) {
  LGuiCocoaImage image;
  image.LoadFromResourceID(id);
  setImageWithResourceImage(image.GetImage());
}

void LCocoaImageControlImpl::ShowScaled() {
  // Removes the old picture when the new image is null, and keeps an empty size away from the
  // scaling below.
  if (m_image.isNull() || width() <= 0 || height() <= 0) {
    setPixmap(QPixmap());
    return;
  }
  // Scaled proportionally up or down into the frame, centred.
  setPixmap(QPixmap::fromImage(m_image.scaled(size() * devicePixelRatioF(), Qt::KeepAspectRatio,
                                              Qt::SmoothTransformation)));
}

void LCocoaImageControlImpl::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  // Scales from the stored image and not from the pixmap on show, so repeated resizing does not
  // add up losses.
  ShowScaled();
}

void LCocoaImageControlImpl::mousePressEvent(QMouseEvent* event) {
  // A label takes no focus on a click, so without this an edit control would keep it.
  LLoseEditControlFocus(m_window);
  QLabel::mousePressEvent(event);
}

LViewRef LWindow::CreateImageControlAt(int32_t id, int resourceId, int x, int y, int width, int height) {
  if (!m_contentView) return nullptr;
  const double s = GetBackingScale();
  const int top = y - (m_ownsNativeWindow ? LGetWindowToolbarHeightInPixels(m_contentView) : 0);
  // The arguments are pixels, the frame is in points: at scale 2, with no toolbar height taken
  // off, 100, 60, 40, 20 becomes 50, 30, 20, 10.
  auto* control = new LCocoaImageControlImpl({x / s, top / s, width / s, height / s}, this, m_contentView);
  LSetViewTag(control, id);
  control->show();
  // The creators without an image pass -1, which leaves the control empty.
  if (resourceId > 0) control->setImageWithResourceID(resourceId);
  return control;
}

// At y -300 with a height of 30 the control lies wholly above the content until it is moved.
LViewRef LWindow::CreateImageControl(int32_t id) { return CreateImageControlAt(id, -1, 0, -300, 500, 30); }

LViewRef LWindow::CreateImageControlEmptyAt(int32_t id, int x, int y, int width, int height) {
  return CreateImageControlAt(id, -1, x, y, width, height);
}

LViewRef LWindow::CreateImageControlEmpty(int32_t id) { return CreateImageControlEmptyAt(id, 0, -300, 500, 30); }

void LWindow::SetImageControlImage(int32_t id, const LGuiImage& image) {
  // A control of another class gives null here and is left alone.
  auto* control = dynamic_cast<LCocoaImageControlImpl*>(LGetDlgItem(m_contentView, id));
  if (control) control->setImageWithResourceImage(image.GetImage());
}

void LWindow::SetImageControlResource(int32_t id, int resourceId) {
  auto* control = dynamic_cast<LCocoaImageControlImpl*>(LGetDlgItem(m_contentView, id));
  if (control) control->setImageWithResourceID(resourceId);
}
