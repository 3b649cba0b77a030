/*
 * Runs two panels: the capture monitor, with its sound buttons, level meter, recording time and
 * frame rate, and the time-lapse notice with its interval. Clicks and menu picks enter the monitor
 * through OnCommand; those that change the sound update the stored settings or m_soundState and
 * tell the owner through the sendMessage callback. Times, frame counts and levels flow the other
 * way, through setters that hand them to the painted controls and the label. UpdateControls
 * combines m_soundState, the stored sources and the recording state into the button picture and
 * the meter's state. In both panels UpdateControls and Layout do nothing until OnCreate has set
 * m_created.
 */
#include "app/panels/capture_monitor_panel.h"

#include <QAbstractButton>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/options/app_settings.h"
#include "app/services/feature_variants.h"
#include "core/settings/settings.h"
#include "core/text/playback_time.h"
#include "gui/paint/gui_image.h"
#include "gui/window/menu.h"
#include "media/encode/output_settings.h"
#include "media/sound/sound_selection.h"

namespace {

int Round(double value) { return int(std::lround(value)); }

// The default is empty, so a key that was never stored reads the same as one stored empty. The two
// helpers below treat that case differently: the microphone is then on, the speakers off.
std::string ReadSetting(const char* key) {
  char text[260];
  _LUserSettingGetString("Settings", key, "", text);
  return text;
}

// "CaptureSoundFromMic" counts as chosen unless it is the digit 0.
bool MicrophoneStoredOn() { return ReadSetting("CaptureSoundFromMic") != "0"; }
// "CaptureSoundFromSpeakers" counts only when set and not 0.
bool SpeakersStoredOn() {
  const std::string speakers = ReadSetting("CaptureSoundFromSpeakers");
  return !speakers.empty() && speakers != "0";
}

}  // namespace

// Negative times are shown as zero. 3723456 gives "1:02:03.456", or "1:02:03.4" without
// milliseconds: the tenths are cut, not rounded.
std::string LFormatRecordingTime(int64_t ms, bool milliseconds) {
  return FormatPlaybackTime(ms < 0 ? 0 : ms, milliseconds);
}

std::string LFormatFrameRateText(unsigned fps, unsigned dropped) {
  char frames[40], text[96];
  snprintf(frames, sizeof(frames), "%d fps", int(fps));
  if (dropped == 0) return frames;
  char drops[40];
  snprintf(drops, sizeof(drops), "%d drop", int(dropped));
  snprintf(text, sizeof(text), "%s/%s", frames, drops);
  return text;
}

// The division drops the remainder: 150 seconds with scale 1 read as 2 minutes, and 30 seconds as
// 0 minutes.
std::string LFormatTimelapseInterval(int exposureSeconds, int scaleMode) {
  int value = exposureSeconds;
  const char* unit = "second(s)";
  if (scaleMode == 2) {
    value = exposureSeconds / 3600;
    unit = "hour(s)";
  } else if (scaleMode == 1) {
    value = exposureSeconds / 60;
    unit = "minute(s)";
  }
  char text[120];
  snprintf(text, sizeof(text), "Capturing one frame every %d %s", value, unit);
  return text;
}

// A null defaultInput counts as empty, so the microphone alone may also give an empty moniker.
std::string LComposeMonitorSoundMoniker(bool microphone, bool speakers, const char* defaultInput) {
  const std::string input = defaultInput ? defaultInput : "";
  if (microphone && speakers) {
    const std::string virtualDevice = kLSoundVirtualDeviceName;
    char text[kLSoundMonikerSize * 2];
    // The mixer text is the keyword, the number of parts (2), then each device name with its
    // length in bytes before it. The order matters: the virtual device comes first, the input
    // second.
    snprintf(text, sizeof(text), "%s %d %d %s %d %s ", kLSoundMixerKeyword, 2, int(virtualDevice.size()),
             virtualDevice.c_str(), int(input.size()), input.c_str());
    return text;
  }
  if (microphone) return input;
  if (speakers) return kLSoundVirtualDeviceName;
  return "";
}

// ------------------------------------------------------ time display --

void RecordingTimeControl::SetColours(const QColor& background, const QColor& text) {
  m_background = background;
  m_text = text;
  Invalidate();
}

// The largest time only grows here; ResetLargest is what lowers it. After 3723456 and then 5000,
// the display shows 5 seconds, but kRecordingTimeNone brings back 1:02:03.456.
void RecordingTimeControl::SetTime(int64_t ms) {
  if (ms != kRecordingTimeNone && ms > m_largest) m_largest = ms;
  m_current = ms;
  Invalidate();
}

std::string RecordingTimeControl::GetShownText() const {
  return LFormatRecordingTime(m_current == kRecordingTimeNone ? m_largest : m_current, milliseconds);
}

void RecordingTimeControl::OnPaint(LPaintContext& context) {
  QPainter* painter = context.GetPainter();
  if (!painter || m_width < 1 || m_height < 1) return;
  painter->fillRect(QRect(0, 0, m_width, m_height), m_background);
  // The text starts where the zero time's text would start centred, so it
  // does not move as digits change; the font is made smaller when the zero
  // time would not fit the width (a centred text wider than the control
  // lost its first digit at the left).
  QFont font = painter->font();
  // The text takes 70% of the height, so a control 20 pixels high starts at 14, and 6 pixels is
  // the floor.
  font.setPixelSize(std::max(6, int(m_height * 0.7)));
  font.setUnderline(m_hovered);
  const QString zero = QString::fromUtf8(LFormatRecordingTime(0, milliseconds).c_str());
  const int room = std::max(1, m_width - 4);
  // Shrinks one pixel at a time until the zero time fits or the size is 6, at which point the text
  // is drawn even if it is still too wide.
  for (int size = font.pixelSize(); size > 6 && QFontMetrics(font).horizontalAdvance(zero) > room;)
    font.setPixelSize(--size);
  const int zeroWidth = QFontMetrics(font).horizontalAdvance(zero);
  painter->setFont(font);
  painter->setPen(m_text);
  // With a width of 120 and a zero time 80 wide, the text starts at 20. A longer time, such as one
  // with two hour digits, grows to the right only.
  painter->drawText(QRect((m_width - zeroWidth) / 2, 0, m_width, m_height), Qt::AlignLeft | Qt::AlignVCenter,
                    QString::fromUtf8(GetShownText().c_str()));
}

void RecordingTimeControl::OnMouseEnter() {
  if (!m_notify) return;
  m_hovered = true;
  Invalidate();
}

// Undoes both effects of hovering: the underline set in OnMouseEnter and the hand cursor set in
// OnMouseMove.
void RecordingTimeControl::OnMouseLeave() {
  if (!m_notify) return;
  m_hovered = false;
  LSetArrowCursor();
  Invalidate();
}

void RecordingTimeControl::OnMouseMove(int x, int y) {
  (void)x, (void)y;
  if (!m_notify) return;
  if (LIsPointerHidden()) LShowPointer();
  LSetHandCursor();
}

void RecordingTimeControl::OnLButtonUp(int x, int y) {
  (void)x, (void)y;
  if (m_notify) m_notify->OnPositionControlChanged(m_id);
}

// ------------------------------------------------- capture monitor ---

CaptureMonitorPanel::CaptureMonitorPanel() : LEmbeddedWindow(false, false) {
  // Only a stored "0" starts with the sound off; with nothing stored it is on. This runs at
  // construction, so the state is known before any control exists.
  m_soundState = ReadSetting("CaptureSound") == "0" ? 0 : 1;
}

CaptureMonitorPanel::~CaptureMonitorPanel() = default;

// The actions are stored before the base call, so that the UpdateControls at the end of OnCreate
// can already ask isRecording.
void CaptureMonitorPanel::CreateInParent(LWindow* parentWindow, const CaptureMonitorPanelActions& actions) {
  m_actions = actions;
  LEmbeddedWindow::CreateInParent(parentWindow);
  m_background.Attach(this);
  m_background.SetColor(QColor(75, 75, 75));
}

void CaptureMonitorPanel::OnCreate() {
  CreatePushButton(kMonitorCmdSound, "");
  CreatePushButton(kMonitorCmdSoundMenu, "\u25BE");
  SetButtonImageResource(kMonitorCmdSoundMenu, 627);
  CreatePushButton(kMonitorCmdMicrophone, "");
  SetButtonImageResource(kMonitorCmdMicrophone, 607);
  ShowControl(kMonitorCmdMicrophone, false);
  // The meters and the time are painted controls on host views.
  const struct {
    int id;
    LPaintControl* control;
  } painted[] = {{kMonitorCtlMeter, &m_meter},
                 {kMonitorCtlSourceMeter1, &m_sourceMeters[0]},
                 {kMonitorCtlSourceMeter2, &m_sourceMeters[1]},
                 {kMonitorCtlTime, &m_time}};
  // The views start at 1 by 1 pixel, and Layout gives the meter and the time their real places. A
  // control is attached only when its view could be made.
  for (const auto& p : painted)
    if (LCreatePaintControlView(this, p.id, 0, 0, 1, 1)) (void)p.control->Create(this, p.id);
  m_meter.painter.showScale = true;
  ShowControl(kMonitorCtlSourceMeter1, false);
  ShowControl(kMonitorCtlSourceMeter2, false);
  m_time.SetColours(QColor(75, 75, 75), QColor(255, 255, 255));
  if (m_time.GetLargestTime() < 0) m_time.ResetLargest();
  m_time.SetTime(0);
  m_time.milliseconds = true;
  CreateStaticText(kMonitorCtlFps, "0 fps");
  if (QWidget* fps = GetControlView(kMonitorCtlFps)) {
    if (auto* label = qobject_cast<QLabel*>(fps)) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  SetControlToolTip(kMonitorCmdSound, "Mute/Unmute the audio in your recording (F4)", nullptr, 0);
  SetControlToolTip(kMonitorCtlFps, "Current frames per second rate / Total number of dropped packets", nullptr, 0);
  SetControlToolTip(kMonitorCtlTime, "Total recording time", nullptr, 0);
  SetControlToolTip(kMonitorCmdMicrophone, "Mute/Unmute the microphone in your recording", nullptr, 0);
  if (QWidget* view = GetHandle()) view->setObjectName("movraCaptureMonitorPanel");
  // Must be set before UpdateControls, which returns at once while it is false.
  m_created = true;
  UpdateControls();
}

void CaptureMonitorPanel::OnDestroy() {
  m_meter.Detach();
  m_background.Detach();
  // From here on Layout, UpdateControls and the frame-rate setters leave the controls alone; the
  // counters can still be changed.
  m_created = false;
}

// Asks the stored settings, not the menu's working copy. On a first start the answer is true,
// because an unset microphone counts as chosen.
bool CaptureMonitorPanel::IsAnySourceStored() const { return SpeakersStoredOn() || MicrophoneStoredOn(); }

void CaptureMonitorPanel::SetSoundCapture(bool on) {
  const std::string stored = ReadSetting("CaptureSound");
  // With nothing stored, the current state stands in for the setting, so asking for sound that is
  // already on writes nothing and sends nothing.
  const bool storedOn = stored.empty() ? m_soundState == 1 : stored != "0";
  // Both the setting and the state must already match. If the setting was changed elsewhere, the
  // call goes on and brings the two together again.
  if (on == storedOn && on == (m_soundState == 1)) return;
  (void)SettingsStoreText("Settings", "CaptureSound", on ? "1" : "0");
  m_soundState = on ? 1 : 0;
  // Sent after the setting and the state have changed, so a receiver that reads either one finds
  // the new value.
  Send(on ? kMonitorMsgSoundOn : kMonitorMsgSoundOff, 0);
  if (m_created) Relayout();
}

// Unlike ToggleSound, this does not look at the sources, opens no menu and does not send
// kMonitorMsgSoundState.
void CaptureMonitorPanel::ToggleSoundCapture() {
  SetSoundCapture(m_soundState != 1);
  UpdateControls();
}

// With a source stored, a click flips the sound and then reports the new state: turning it off
// sends kMonitorMsgSoundOff, then kMonitorMsgSoundState with 0. With no source there is nothing to
// mute, so the menu is offered and the sound is switched on.
void CaptureMonitorPanel::ToggleSound() {
  if (IsAnySourceStored()) {
    SetSoundCapture(m_soundState != 1);
    Send(kMonitorMsgSoundState, m_soundState);
  } else {
    ShowSoundMenu();
    SetSoundCapture(true);
  }
  UpdateControls();
}

bool CaptureMonitorPanel::SpeakersAvailable() const {
  return !m_actions.speakersAvailable || m_actions.speakersAvailable();
}

void CaptureMonitorPanel::ShowSoundMenu() {
  // The working copy is reloaded at each opening, because the menu's commands flip these flags and
  // ApplySoundSources then writes both back.
  microphoneChosen = MicrophoneStoredOn();
  speakersChosen = SpeakersStoredOn();
  char input[kLSoundMonikerSize];
  LGetDefaultSoundInputDeviceUID(input);
  LMenu menu;
  menu.Create(this, "");
  menu.AddItem(kMonitorCmdMicrophoneSource, "Capture sound from microphone");
  menu.AddItem(kMonitorCmdSpeakersSource, "Capture sound from speakers");
  // The computer's sound comes through the virtual audio device: without it
  // the choice would record nothing, and the menu says what is missing.
  const bool speakers = SpeakersAvailable();
  if (!speakers) menu.AddItem(kMonitorCmdSpeakersNote, "To capture the speakers, install Movra's virtual audio device");
  menu.AddSeparator();
  menu.AddItem(kMonitorCmdAudioOptions, "Open Audio Options...");
  // Without a default input device there is nothing to record from, so the item is greyed; its
  // check mark still shows the stored choice.
  menu.EnableItem(kMonitorCmdMicrophoneSource, input[0] != 0);
  menu.CheckItem(kMonitorCmdMicrophoneSource, microphoneChosen);
  menu.EnableItem(kMonitorCmdSpeakersSource, speakers);
  menu.EnableItem(kMonitorCmdSpeakersNote, false);
  // Only the check mark is dropped when the device is missing. speakersChosen keeps the stored
  // value, so picking the microphone item does not erase the speakers choice.
  menu.CheckItem(kMonitorCmdSpeakersSource, speakersChosen && speakers);
  if (popupHook) {
    // The hook's answer takes the same path through OnCommand as a real pick; 0 means that nothing
    // was chosen.
    if (const int chosen = popupHook(menu)) OnCommand(uint32_t(chosen), 0);
    return;
  }
  int x = 0, y = 0, width = 0, height = 0;
  GetControlRect(kMonitorCmdSound, &x, &y, &width, &height);
  PopupMenuAt(&menu, x, y + height);
}

// Expects both flags to hold the wanted choice, since both are written even if only one changed.
// With neither chosen, an empty moniker is saved.
void CaptureMonitorPanel::ApplySoundSources() {
  (void)SettingsStoreText("Settings", "CaptureSoundFromMic", microphoneChosen ? "1" : "0");
  (void)SettingsStoreText("Settings", "CaptureSoundFromSpeakers", speakersChosen ? "1" : "0");
  char input[kLSoundMonikerSize];
  LGetDefaultSoundInputDeviceUID(input);
  const std::string moniker = LComposeMonitorSoundMoniker(microphoneChosen, speakersChosen, input);
  const LSoundCaptureDevice device(moniker.c_str());
  if (!device.SaveSetting("Settings", "SoundMoniker")) fprintf(stderr, "movra: the sound choice was not stored\n");
  // Comes after the save, so the receiver can read the new moniker. It is sent even when the save
  // failed, which is only reported on stderr.
  Send(kMonitorMsgSourcesChanged, 0);
  UpdateControls();
}

void CaptureMonitorPanel::ToggleMicrophone() {
  Send(kMonitorMsgMicrophone, 0);
  const bool wasOn = (m_soundState & 1) != 0;
  (void)SettingsStoreText("Settings", "CaptureSoundFromMic", wasOn ? "0" : "1");
  const int mode = CaptureMode();
  // Modes 2 and 4 switch the two low bits together, the others only bit 0. In mode 2 the state
  // goes from 0 to 3 and back to 0; in mode 0 it goes from 0 to 1 and back.
  const int bits = (mode == 2 || mode == 4) ? 3 : 1;
  if (wasOn) {
    m_soundState &= ~bits;
    // Clears the meter that SetSourceLevels feeds when first is false, so it does not keep its
    // last level.
    m_sourceMeters[1].ResetLevels();
  } else {
    m_soundState |= bits;
  }
  UpdateControls();
}

void CaptureMonitorPanel::OnCommand(uint32_t command, uint32_t detail) {
  switch (int(command)) {
    case kMonitorCmdToggleSound:
    case kMonitorCmdSound:
      ToggleSound();
      break;
    case kMonitorCmdSoundMenu:
      ShowSoundMenu();
      break;
    case kMonitorCmdMicrophoneSource:
      microphoneChosen = !microphoneChosen;
      ApplySoundSources();
      break;
    case kMonitorCmdSpeakersSource:
      // Checked again here because the command can arrive without the menu, where the greyed item
      // would have stopped it.
      if (!SpeakersAvailable()) break;
      speakersChosen = !speakersChosen;
      ApplySoundSources();
      break;
    case kMonitorCmdAudioOptions:
      Send(kMonitorMsgAudioOptions, 0);
      break;
    case kMonitorCmdMicrophone:
      ToggleMicrophone();
      break;
    default:
      LEmbeddedWindow::OnCommand(command, detail);
      break;
  }
}

void CaptureMonitorPanel::UpdateControls() {
  if (!m_created) return;
  const bool variant = LSplitTestIsCodeOn("I10e");
  // The sound-off picture 609 is the toolbar's converter picture here, so
  // both looks use the pair 783 / 784.
  m_soundImage = m_soundState == 0 ? 784 : (variant ? 783 : 621);
  SetButtonImageResource(kMonitorCmdSound, m_soundImage);
  FitSoundIcon();
  const bool recording = m_actions.isRecording && m_actions.isRecording();
  // The meter needs the sound on, a stored source, and something to measure: a running recording
  // or the kept input. If one is lacking, it is disabled and its levels are cleared, so no old
  // reading stays on screen.
  const bool meterOn = m_soundState != 0 && IsAnySourceStored() && (recording || m_readyLevels);
  EnableControl(kMonitorCtlMeter, meterOn);
  if (!meterOn) m_meter.ResetLevels();
  m_meter.Invalidate();
}

// Sizes follow the character size. With ux 8, uy 16, scale 1 and a panel of 700 by 60, f is 10,
// the button is 38 square at (10, 11), its drop-down part is 13 wide, and the meter starts at (71,
// 21), 619 wide and 30 high. The time and frame rate share a row 18 high above it, at y 3.
void CaptureMonitorPanel::Layout(int32_t x, int32_t y, int32_t w, int32_t h) {
  (void)x, (void)y;
  if (!m_created) return;
  const double ux = GetCharWidthPixels(), uy = GetCharHeightPixels();
  const double f = 1.25 * ux;
  const int buttonHeight = std::min(h, Round(38 * GetBackingScale()));
  // Square, at least 3.69 character widths.
  const int buttonWidth = std::max(buttonHeight, Round(3.69 * ux));
  const int buttonTop = h / 2 - buttonHeight / 2;
  // The sound button with its drop-down part beside it.
  const int dropWidth = Round(1.6 * ux);
  MoveControl(kMonitorCmdSound, Round(f), buttonTop, buttonWidth, buttonHeight);
  // Has to follow the move, since the icon is sized from the button's current width and height.
  FitSoundIcon();
  MoveControl(kMonitorCmdSoundMenu, Round(f) + buttonWidth, buttonTop, dropWidth, buttonHeight);
  const int meterX = Round(f) + buttonWidth + dropWidth + Round(f);
  const int rowHeight = std::max(1, Round(1.33 * uy - f / 3));
  const int meterTop = Round(1.33 * uy);
  // The lower limits of 1 keep the sizes positive when the panel is too narrow or too low for the
  // margins.
  MoveControl(kMonitorCtlMeter, meterX, meterTop, std::max(1, w - Round(f) - meterX),
              std::max(1, h - Round(0.59 * uy) - meterTop));
  // Measured from a sample time plus one character of space, so the column keeps its width while
  // the digits change; the frame rate gets the rest of the row.
  const int timeWidth = GetTextWidth("8:00:00.000") + Round(ux);
  const int rowTop = std::max(0, meterTop - rowHeight);
  MoveControl(kMonitorCtlTime, meterX, rowTop, timeWidth, rowHeight);
  MoveControl(kMonitorCtlFps, meterX + timeWidth, rowTop, std::max(1, w - Round(f) - meterX - timeWidth), rowHeight);
  UpdateControls();
}

void CaptureMonitorPanel::FitSoundIcon() {
  if (auto* button = qobject_cast<QAbstractButton*>(GetControlView(kMonitorCmdSound))) {
    // The icon takes 70% of the button's shorter side, at least 8 pixels: a 38 pixel button gives
    // 26.
    const int side = std::max(8, std::min(button->width(), button->height()) * 7 / 10);
    button->setIconSize(QSize(side, side));
  }
}

// Hiding empties only the label. The counters go on being updated, so showing it again writes the
// current numbers.
void CaptureMonitorPanel::SetFpsVisible(bool on) {
  if (on == m_fpsShown) return;
  m_fpsShown = on;
  if (on)
    UpdateFpsText();
  else if (m_created)
    SetControlText(kMonitorCtlFps, "");
}

void CaptureMonitorPanel::SetFps(unsigned fps) {
  m_fps = fps;
  UpdateFpsText();
}

void CaptureMonitorPanel::SetDroppedFrames(unsigned dropped) {
  m_dropped = dropped;
  UpdateFpsText();
}

std::string CaptureMonitorPanel::GetFpsText() const { return m_fpsShown ? LFormatFrameRateText(m_fps, m_dropped) : ""; }

void CaptureMonitorPanel::UpdateFpsText() {
  if (m_created && m_fpsShown) SetControlText(kMonitorCtlFps, GetFpsText().c_str());
}

void CaptureMonitorPanel::SetRecordingTime(int64_t ms) { m_time.SetTime(ms); }

void CaptureMonitorPanel::SetLevels(const LDBLevels& levels) { m_meter.SetLevels(levels); }

// May be called for each new reading: the controls, whose update reads settings, are refreshed
// only when reading changes. When it turns false with no recording running, that refresh clears
// and disables the meter.
void CaptureMonitorPanel::SetReadyLevels(const LDBLevels& levels, bool reading) {
  if (reading != m_readyLevels) {
    m_readyLevels = reading;
    UpdateControls();
  }
  if (reading) m_meter.SetLevels(levels);
}

void CaptureMonitorPanel::SetSourceLevels(const LDBLevels& levels, bool first) {
  m_sourceMeters[first ? 0 : 1].SetLevels(levels);
}

void CaptureMonitorPanel::ResetMeters() {
  m_meter.ResetLevels();
  for (LDBDisplayVertical& meter : m_sourceMeters) meter.ResetLevels();
}

// Covers only the time, the frame rate and the meter; the sound button and its menu button stay as
// they are.
void CaptureMonitorPanel::ShowMonitorControls(bool on) {
  for (int id : {int(kMonitorCtlTime), int(kMonitorCtlFps), int(kMonitorCtlMeter)}) ShowControl(id, on);
  Invalidate();
}

// ------------------------------------------------------- time-lapse ---

TimelapseMonitorPanel::~TimelapseMonitorPanel() = default;

void TimelapseMonitorPanel::CreateInParent(LWindow* parentWindow, std::function<int()> captureMode) {
  // Stored before the base call, so that OnCreate's first UpdateControls reads the section of the
  // right mode.
  m_captureMode = std::move(captureMode);
  LEmbeddedWindow::CreateInParent(parentWindow);
  m_background.Attach(this);
  m_background.SetColor(QColor(75, 75, 75));
}

void TimelapseMonitorPanel::OnCreate() {
  CreateStaticText(kTimelapseCtlTitle, "Time-lapse mode");
  if (QWidget* title = GetControlView(kTimelapseCtlTitle)) {
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
  }
  CreateStaticText(kTimelapseCtlInterval, "");
  m_created = true;
  UpdateControls();
}

void TimelapseMonitorPanel::OnDestroy() {
  m_background.Detach();
  m_created = false;
}

// Reads the settings anew at each call, so it must be called after the interval or the capture
// mode changes. Without a callback mode 0 is used, and with nothing stored the text says 0
// minutes.
void TimelapseMonitorPanel::UpdateControls() {
  if (!m_created) return;
  char section[260];
  SettingsGetOutputSectionName(m_captureMode ? m_captureMode() : 0, section);
  const int exposure = LUserSettingGetInt(section, "ExposureRate", 0);
  const int scale = LUserSettingGetInt(section, "ScaleMode", 1);
  SetControlText(kTimelapseCtlInterval, LFormatTimelapseInterval(exposure, scale).c_str());
}

// Stacks the two texts, each as high as it needs at the available width. With ux 8 and uy 16, left
// is 10 and gap is 5, so a title 16 high puts the interval at y 26. Heights are measured from the
// texts as they stand, so a longer interval text that needs more lines gets its room at the next
// layout.
void TimelapseMonitorPanel::Layout(int32_t x, int32_t y, int32_t w, int32_t h) {
  (void)x, (void)y, (void)h;
  if (!m_created) return;
  const double ux = GetCharWidthPixels(), uy = GetCharHeightPixels();
  const int left = Round(1.25 * ux), gap = Round(0.59 * uy / 2);
  const int titleHeight = GetControlTextHeight(kTimelapseCtlTitle, std::max(1, w - left));
  MoveControl(kTimelapseCtlTitle, left, gap, std::max(1, w - left), titleHeight);
  const int textHeight = GetControlTextHeight(kTimelapseCtlInterval, std::max(1, w - left));
  MoveControl(kTimelapseCtlInterval, left, gap * 2 + titleHeight, std::max(1, w - left), textHeight);
}
