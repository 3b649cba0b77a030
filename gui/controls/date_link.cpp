// Date and time pickers, hyperlinks and the volume slider.
#include <QDateTime>
#include <QMouseEvent>
#include <QPixmap>
#include <QResizeEvent>
#include <QTimeZone>
#include <QUrl>

#include "core/os/os_utils.h"
#include "gui/controls/controls.h"
#include "gui/paint/colour.h"
#include "gui/paint/gui_image.h"

// --- date and time picker ---

LCocoaDateTimeImpl::LCocoaDateTimeImpl(const LPointRect& frame, LWindow* window, QWidget* parent)
    : QDateTimeEdit(QDateTime::currentDateTime(), parent), m_window(window) {
  LSetViewFramePoints(this, frame);
  setTimeSpec(Qt::LocalTime);
  // The signal also fires for changes made by the program, so the flag raised in setDateTime
  // decides whether a command goes out.
  QObject::connect(this, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime&) {
    if (!m_disableChangedCommand) LViewSendCommandKey(this, LControlCommandKey::DateChange, m_window);
  });
}

// QDateTimeEdit's setter is not virtual, so this one takes effect only when called through this
// class. The signal is emitted before the base call returns, which is why raising the flag just
// around that call is enough to keep program changes silent.
void LCocoaDateTimeImpl::setDateTime(const QDateTime& value) {
  m_disableChangedCommand = true;
  QDateTimeEdit::setDateTime(value);
  m_disableChangedCommand = false;
}

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("HH:mm:ss");

// Gives null both when no control has the id and when it belongs to another kind of control, so
// callers need just one test.
LCocoaDateTimeImpl* PickerOf(const LWindow& window, int32_t id) {
  return dynamic_cast<LCocoaDateTimeImpl*>(LGetDlgItem(window.GetHandle(), id));
}

}  // namespace

LViewRef LWindow::CreateDateTimeAt(int32_t id, const int* flags, const LPointRect& frame) {
  if (!m_contentView) return nullptr;
  auto* picker = new LCocoaDateTimeImpl(frame, this, m_contentView);
  LSetViewTag(picker, id);
  // Null flags count as 0, which gives a picker with the date alone.
  const int f = flags ? *flags : 0;
  // Year-month-day unless the flags ask for the time alone; the time is
  // added for bit 8.
  QString format = (f & 14) == 8 ? picker->displayFormat() : kDateFormat;
  // With bit 8 set the result is the date, a space and the time: 8 builds that format afresh,
  // while 10 extends the date format chosen above. A value of 2 leaves the date alone.
  if (f & 8) format = (f & 14) == 8 ? kDateFormat + QLatin1Char(' ') + kTimeFormat : format + QLatin1Char(' ') + kTimeFormat;
  picker->setDisplayFormat(format);
  LViewSetDarkLook(picker, UsesDarkTheme());
  picker->show();
  return picker;
}

LViewRef LWindow::CreateDateTime(int32_t id, const int* flags) {
  // The negative y keeps the picker out of sight until the caller moves it.
  return CreateDateTimeAt(id, flags, {0, -300, 500, 24});
}

// Used together with SetDateTimeTimeOnly on a second picker; GetDateTime then joins the two
// halves.
void LWindow::SetDateTimeDateOnly(int32_t id) {
  if (LCocoaDateTimeImpl* picker = PickerOf(*this, id)) picker->setDisplayFormat(kDateFormat);
}

void LWindow::SetDateTimeTimeOnly(int32_t id) {
  if (LCocoaDateTimeImpl* picker = PickerOf(*this, id)) picker->setDisplayFormat(kTimeFormat);
}

// Both pickers receive the whole instant in local time, and each shows the part its format names.
// Either may be missing; a null pointer changes neither. No DateChange is sent, as the quiet
// setter is used.
void LWindow::SetDateTime(int32_t dateId, int32_t timeId, const int64_t* seconds) {
  if (!seconds) return;
  const QDateTime value = QDateTime::fromSecsSinceEpoch(*seconds, Qt::LocalTime);
  if (LCocoaDateTimeImpl* picker = PickerOf(*this, timeId)) picker->setDateTime(value);
  if (LCocoaDateTimeImpl* picker = PickerOf(*this, dateId)) picker->setDateTime(value);
}

// Both pickers must exist, though the same id may be passed twice to read a single picker. A
// result of 0 stands for a missing picker or an invalid combination, and is also the value of the
// epoch itself.
int64_t LWindow::GetDateTime(int32_t dateId, int32_t timeId) const {
  LCocoaDateTimeImpl* date = PickerOf(*this, dateId);
  LCocoaDateTimeImpl* time = PickerOf(*this, timeId);
  if (!date || !time) return 0;
  // The date of one picker and the time of the other, in local time.
  const QDateTime combined(date->dateTime().date(), time->dateTime().time(), Qt::LocalTime);
  return combined.isValid() ? combined.toSecsSinceEpoch() : 0;
}

void LWindow::SetTimeOfDay(int32_t id, const int* seconds) {
  LCocoaDateTimeImpl* picker = PickerOf(*this, id);
  if (!picker || !seconds) return;
  const int s = *seconds;
  // The value counts seconds from midnight: 3725 gives 3725 / 3600 = 1, then 125 / 60 = 2, then 5,
  // so 01:02:05. It has to lie between 0 and 86399, as QTime takes no hour above 23.
  const QTime time(s / 3600, s % 3600 / 60, s % 60);
  // The picker holds a full date and time, so today's date is filled in.
  picker->setDateTime(QDateTime(QDate::currentDate(), time, Qt::LocalTime));
}

// --- hyperlink ---

LCocoaHyperLinkImpl::LCocoaHyperLinkImpl(const LPointRect& frame, LWindow* window, QWidget* parent)
    : QLabel(parent), m_window(window) {
  LSetViewFramePoints(this, frame);
  setCursor(Qt::PointingHandCursor);
  // Without a window the link takes the light theme's colour.
  const bool dark = window && window->UsesDarkTheme();
  m_colour = dark ? QColor(141, 178, 229) : QColor(0, 0, 238);
  updateText();
}

// A null or empty URL turns the link into a plain command sender: mousePressEvent then reports the
// view's tag instead of opening anything.
void LCocoaHyperLinkImpl::setURL(const char* url) {
  const QString text = QString::fromUtf8(url ? url : "");
  if (text.isEmpty()) {
    m_url.clear();
    return;
  }
  // A text that is not a valid URL as it stands is percent-escaped.
  const QUrl strict(text, QUrl::StrictMode);
  m_url = strict.isValid() ? text.toStdString() : QUrl::toPercentEncoding(text, ":/?#[]@!$&'()*+,;=%").toStdString();
}

void LCocoaHyperLinkImpl::setLinkText(const char* text) {
  m_text = QString::fromUtf8(text ? text : "");
  updateText();
}

// The colour lasts until setLinkEnabled changes the state, which puts a colour for the new state
// in its place.
void LCocoaHyperLinkImpl::setColor(const QColor& colour) {
  m_colour = colour;
  updateText();
}

// Text, colour and font are applied together, so a setter stores its field first and then calls
// this.
void LCocoaHyperLinkImpl::updateText() {
  setText(m_text);
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, m_colour);
  setPalette(palette);
  QFont font = this->font();
  if (m_underline) font.setUnderline(true);
  setFont(font);
  update();
}

void LCocoaHyperLinkImpl::setLinkEnabled(bool enabled) {
  // Leaving early also preserves a colour given through setColor when the state stays the same.
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  const bool dark = m_window && m_window->UsesDarkTheme();
  if (enabled) {
    setColor(dark ? QColor(141, 178, 229) : QColor(0, 0, 238));
  } else {
    setColor(dark ? QColor(160, 160, 160) : palette().color(QPalette::Disabled, QPalette::WindowText));
  }
}

// An edit field gives up its focus even when the link is disabled, and the event is accepted so
// that it does not travel on to the parent. Only then does the link's own enabled flag decide
// whether the press does anything.
void LCocoaHyperLinkImpl::mousePressEvent(QMouseEvent* event) {
  LLoseEditControlFocus(m_window);
  event->accept();
  if (!m_enabled) return;
  if (!m_url.empty()) {
    // The desktop's URL handler, started with an argument vector.
    LOpenURL(m_url.c_str());
    return;
  }
  LViewSendCommand(this, static_cast<int32_t>(LGetViewTag(this)), 0, m_window);
}

namespace {
LCocoaHyperLinkImpl* LinkOf(const LWindow& window, int32_t id) {
  return dynamic_cast<LCocoaHyperLinkImpl*>(LGetDlgItem(window.GetHandle(), id));
}
}  // namespace

LViewRef LWindow::CreateHyperLink(int32_t id, const char* text) {
  return CreateHyperLinkUnderlined(id, text, nullptr);
}

// No URL is set here, so a click sends the id until SetHyperLinkURL supplies one. The frame is a
// placeholder outside the view, with a height taken from the character height in points.
LViewRef LWindow::CreateHyperLinkUnderlined(int32_t id, const char* text, const LStaticTextFlags* flags) {
  if (!m_contentView) return nullptr;
  const LPointRect frame{0, -300, 8, static_cast<double>(CharCellPixels(m_charHeightPoints, 1.23f))};
  auto* link = new LCocoaHyperLinkImpl(frame, this, m_contentView);
  link->setLinkText(text);
  if (flags) link->setUnderLine(flags->underline != 0);
  LSetViewTag(link, id);
  link->show();
  return link;
}

LViewRef LWindow::CreateHyperLinkAtImpl(int32_t id, const char* text, const char* url, int x, int y, int width,
                                        int height) {
  if (!m_contentView) return nullptr;
  // The arguments are pixels and the frame is in points: at a scale of 2, an x of 20 becomes 10.
  const double s = GetBackingScale();
  auto* link = new LCocoaHyperLinkImpl({x / s, y / s, width / s, height / s}, this, m_contentView);
  link->setLinkText(text);
  LSetViewTag(link, id);
  link->setURL(url);
  link->show();
  return link;
}

LViewRef LWindow::CreateHyperLinkAt(int32_t id, const char* text, const char* url, int x, int y, int width) {
  return CreateHyperLinkAtImpl(id, text, url, x, y, width, CharCellPixels(m_charHeightPixels, 1.23f));
}

// Unlike CreateHyperLinkAtImpl, this does not divide by the backing scale; the frame goes to
// LAlignFrameToPixels as given. Alignment 2 is right, 1 is centred and any other value is left.
LViewRef LWindow::CreateHyperLinkAlignedImpl(int32_t id, const char* text, const char* url, int alignment, float x,
                                             float y, float width, float height) {
  if (!m_contentView) return nullptr;
  auto* link = new LCocoaHyperLinkImpl(LAlignFrameToPixels(*this, {x, y, width, height}), this, m_contentView);
  link->setLinkText(text);
  LSetViewTag(link, id);
  link->setURL(url);
  link->setAlignment((alignment == 2 ? Qt::AlignRight : alignment == 1 ? Qt::AlignHCenter : Qt::AlignLeft) |
                     Qt::AlignVCenter);
  link->show();
  return link;
}

LViewRef LWindow::CreateHyperLinkAligned(int32_t id, const char* text, const char* url, int alignment, float x,
                                         float y, float width) {
  return CreateHyperLinkAlignedImpl(id, text, url, alignment, x, y, width,
                                    static_cast<float>(CharCellPixels(m_charHeightPixels, 1.23f)));
}

void LWindow::SetHyperLinkURL(int32_t id, const char* url) {
  if (LCocoaHyperLinkImpl* link = LinkOf(*this, id)) link->setURL(url);
}

void LWindow::SetHyperLinkColor(int32_t id, const LGuiColor& colour) {
  if (LCocoaHyperLinkImpl* link = LinkOf(*this, id)) {
    // Each channel is reduced to the 8 bits QColor expects by dropping the low byte, so 65535
    // becomes 255.
    link->setColor(QColor(colour.red >> 8, colour.green >> 8, colour.blue >> 8));
  }
}

// --- volume slider ---

LCocoaVolumeSliderImpl::LCocoaVolumeSliderImpl(const LPointRect& frame, QWidget* parent) : QWidget(parent) {
  LSetViewFramePoints(this, frame);
  LViewSetInsetKind(this, LControlInsetKind::kVolumeSlider);
}

// The slider and the two pictures are created here and not in the constructor. Until this has run,
// the level setters do nothing and the getters return 0.
void LCocoaVolumeSliderImpl::initializeControl(LWindow* window, int iconVolMin, int iconVolMax) {
  m_window = window;
  LGuiCocoaImage quiet;
  LGuiCocoaImage loud;
  quiet.LoadFromResourceID(iconVolMin);
  loud.LoadFromResourceID(iconVolMax);
  m_slider = new LCocoaTrackBarImpl({0, -300, 500, 23}, window, this);
  // The tag is read at this moment, so it must be set on this view before initializeControl is
  // called; moving the slider then sends the tag as its command.
  LViewSetCommand(m_slider, LControlCommandKey::TrackBarChange, static_cast<int32_t>(LGetViewTag(this)));
  m_slider->setTickPosition(QSlider::NoTicks);
  m_slider->setRange(0, 100);
  m_slider->setTracking(true);
  m_slider->setShowToolTip(true);
  m_quiet = new QLabel(this);
  m_loud = new QLabel(this);
  m_quiet->setPixmap(QPixmap::fromImage(quiet.GetImage()));
  m_loud->setPixmap(QPixmap::fromImage(loud.GetImage()));
  m_slider->show();
  m_quiet->show();
  m_loud->show();
  // A resize that came before the children existed left Layout without effect, so they are placed
  // now.
  Layout();
}

// Counts the two pictures only, without the slider or the gap beside it.
int LCocoaVolumeSliderImpl::minimumWidthPoints() const {
  return m_quiet && m_loud ? m_quiet->width() + m_loud->width() : 0;
}

void LCocoaVolumeSliderImpl::Layout() {
  if (!m_slider) return;
  const double w = LGetViewFramePoints(this).width;
  // The 51 points are the 28 in front of the slider plus the 23 of the right picture. At a width
  // of 200 the slider runs from 28 to 177 and the picture from 177 to 200.
  const int sliderWidth = static_cast<int>(w - 51);
  LSetViewFramePoints(m_quiet, {0, 0, 23, 23});
  LSetViewFramePoints(m_slider, {28, 0, static_cast<double>(sliderWidth), 23});
  LSetViewFramePoints(m_loud, {static_cast<double>(sliderWidth + 28), 0, 23, 23});
}

void LCocoaVolumeSliderImpl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

void LCocoaVolumeSliderImpl::mousePressEvent(QMouseEvent* event) {
  LLoseEditControlFocus(m_window);
  QWidget::mousePressEvent(event);
}

void LCocoaVolumeSliderImpl::setLevel(int level) {
  if (m_slider) m_slider->setDoubleValue(level);
}
// A fractional slider position is cut toward zero.
int LCocoaVolumeSliderImpl::level() const { return m_slider ? static_cast<int>(m_slider->doubleValue()) : 0; }
// The other end of the range is passed back unchanged, because the track bar takes both ends at
// once.
void LCocoaVolumeSliderImpl::setMinLevel(int level) {
  if (m_slider) m_slider->setRange(level, m_slider->maxValue());
}
int LCocoaVolumeSliderImpl::minLevel() const { return m_slider ? static_cast<int>(m_slider->minValue()) : 0; }
void LCocoaVolumeSliderImpl::setMaxLevel(int level) {
  if (m_slider) m_slider->setRange(m_slider->minValue(), level);
}
int LCocoaVolumeSliderImpl::maxLevel() const { return m_slider ? static_cast<int>(m_slider->maxValue()) : 0; }
