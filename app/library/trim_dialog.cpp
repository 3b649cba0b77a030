#include "app/library/trim_dialog.h"

#include <QWidget>
#include <algorithm>
#include <cstdio>

#include "codecs/convert/video_conversion.h"
#include "core/os/key.h"
#include "core/os/key_table.h"
#include "core/text/playback_time.h"
#include "core/threads/process_interface.h"
#include "gui/window/message_box.h"

namespace {

constexpr const char* kPlacement = "LVideoPreview";
constexpr int kPlayImage = 385, kPauseImage = 386;
enum : uint16_t { kKeyLeft = 123, kKeyRight = 124 };

uint16_t VirtualKey(const LKey& key) {
  if (!key.IsVirtualKey() && (key.code & kLKeyCharacterMask) == ' ') return kLVirtualKeySpace;
  return uint16_t((key.code >> 24) & 0xFF);
}
bool IsCommandHeld(const LKey& key) { return (key.code & kLKeyCommand) != 0; }

std::string TimeText(int64_t ms) { return FormatPlaybackTime(std::max<int64_t>(0, ms), true); }

}  // namespace

TrimDialog::TrimDialog(const char* path) : m_path(path ? path : ""), m_player(&m_display) {
  LProcessInterfaceVoid job;
  OpenVideoFileSources(&job, m_path.c_str(), m_video, m_sound, true);
  const int64_t duration = m_video.IsOK() ? std::max<int64_t>(0, m_video.GetDuration()) : 0;
  m_timeline.start = 0;
  m_timeline.position = 0;
  m_timeline.end = duration;
  m_timeline.SetVideo(m_video.Get(), m_video.GetFormat(), duration);
  if (m_video.IsOK()) {
    m_frameView.SetFile(m_path.c_str());
    OpenVideoFileSources(&job, m_path.c_str(), m_playVideo, m_playSound, true);
    m_player.SetVideoSource(m_playVideo);
    m_player.SetSoundSource(m_playSound);
  }
  m_player.SetNotify(this);
}

TrimDialog::~TrimDialog() {
  m_player.Detach();
  m_timeline.videoSource = nullptr;
}

bool TrimDialog::Run(LWindow* parent) {
  if (m_video.IsNull() || !m_video.IsOK()) {
    LMessageBoxError(parent ? parent->GetHandle() : nullptr, "Could not open the video file.", "Unsupported video",
                     "OK");
    return false;
  }
  const int cw = int(GetCharWidthPixels() + 0.5f), ch = int(GetCharHeightPixels() + 0.5f);
  if (!IsWindow() && !CreateResizableWindow(132 * cw, 45 * ch, parent ? parent->GetHandle() : nullptr)) return false;
  return LDialog::Run(parent, 2);
}

std::string TrimDialog::FormatMarkerText(int64_t t, int64_t end) {
  char text[260];
  snprintf(text, sizeof text, "Position: %s\nDuration: %s", TimeText(t).c_str(), TimeText(end - t).c_str());
  return text;
}

int TrimDialog::TimelineWidth() const { return m_timeline.GetWidth(); }

int TrimDialog::PixelOf(int64_t t) const {
  const int w = TimelineWidth();
  if (m_timeline.duration <= 0 || w <= 0) return 0;
  return int(int64_t(w) * t / m_timeline.duration);
}

int64_t TrimDialog::GetCursorTime() const {
  const int w = TimelineWidth();
  if (w <= 0) return 0;
  return int64_t(m_timeline.position) * m_timeline.duration / w;
}

void TrimDialog::OnCreate() {
  m_created = true;
  LCreatePaintControlView(this, kTrimTimeline, 0, 0, 1, 1);
  (void)m_timeline.Create(this, kTrimTimeline);
  LCreatePaintControlView(this, kTrimFrameView, 0, 0, 1, 1);
  (void)m_frameView.Create(this, kTrimFrameView);
  // The display only receives the player's pictures; it is never placed.
  LCreatePaintControlView(this, kTrimDisplay, 0, 0, 0, 0);
  (void)m_display.Create(this, kTrimDisplay);
  m_display.Enable();
  ShowControl(kTrimDisplay, false);
  // The first frame, so the view is not empty until the first request.
  LVideoFrame frame;
  if (m_video.ReadFrame(nullptr, frame, 250)) (void)m_frameView.SetFrame(frame.GetImage());
  (void)m_video.Seek(0);
  SetTitle(m_path.c_str());
  CreateStaticText(kTrimCursorLabel, "Cursor:");
  CreateStaticText(kTrimCursorText, "0:00:00.000");
  const int images[5][2] = {
      {kTrimGoStart, 381}, {kTrimBack, 384}, {kTrimForward, 383}, {kTrimGoEnd, 382}, {kTrimPlay, kPlayImage}};
  for (const auto& image : images) {
    CreateCoolButton(image[0]);
    SetButtonImageResource(image[0], image[1]);
  }
  CreateStaticText(kTrimStartText, "");
  CreateStaticText(kTrimEndText, "");
  CreateStaticText(kTrimLengthText, "");
  CreateCoolButtonWithText(kTrimStartButton, "Trim Start");
  SetButtonImageResource(kTrimStartButton, 631);
  CreateCoolButtonWithText(kTrimEndButton, "Trim End");
  SetButtonImageResource(kTrimEndButton, 633);
  CreateButton(int32_t(kLCommandOK), "Save");
  CreateButton(int32_t(kLCommandCancel), "Cancel");
  // The keys belong to the window: the buttons are used with the mouse.
  for (int id : {int(kTrimGoStart), int(kTrimBack), int(kTrimForward), int(kTrimGoEnd), int(kTrimPlay),
                 int(kTrimStartButton), int(kTrimEndButton), int(kLCommandOK), int(kLCommandCancel)})
    if (QWidget* view = GetControlView(id)) view->setFocusPolicy(Qt::NoFocus);
  SetViewToolTip(GetControlView(kTrimGoStart), "Go to start", nullptr, 0);
  SetViewToolTip(GetControlView(kTrimBack), "Previous frame", nullptr, 0);
  SetViewToolTip(GetControlView(kTrimGoEnd), "Go to end", nullptr, 0);
  SetViewToolTip(GetControlView(kTrimForward), "Next frame", nullptr, 0);
  SetViewToolTip(GetControlView(kTrimPlay), "Play", nullptr, 0);
  SetViewToolTip(GetControlView(kTrimStartButton), "Start trim at cursor", nullptr, 0);
  SetViewToolTip(GetControlView(kTrimEndButton), "End trim at cursor", nullptr, 0);
  Register(this, 0);
  AttachKeyHandler(this);
  if (QWidget* content = GetHandle()) content->setFocus(Qt::OtherFocusReason);
  SetResizableHandler(this);
  const int cw = int(GetCharWidthPixels() + 0.5f), ch = int(GetCharHeightPixels() + 0.5f);
  LResizable::SetMinSize(132 * cw, 35 * ch);
  RestorePlacement(kPlacement, 132 * cw, 45 * ch, 132 * cw, 35 * ch, false);
  UpdateTimeTexts();
}

void TrimDialog::OnDestroy() {
  DetachKeyHandler(this);
  SavePlacement(kPlacement);
  m_player.Stop();
  m_display.Prepare();
  m_display.Disable();
  KillAllTimers();
  SetResizableHandler(nullptr);
  Unregister();
  m_created = false;
}

bool TrimDialog::OnSize(int32_t width, int32_t height) {
  LayoutControls(width, height);
  return true;
}

void TrimDialog::LayoutControls(int width, int height) {
  if (!m_created) return;
  const int cw = std::max(1, int(GetCharWidthPixels() + 0.5f)), ch = std::max(1, int(GetCharHeightPixels() + 0.5f));
  const int margin = cw, button = int(cw * 2.96 + 0.5) + 6, rowHeight = std::max(button, ch + 4);
  const int textWidth = 14 * cw;
  // Two control rows and the dialog buttons below the views.
  const int rowsTop = height - margin - 2 * rowHeight - (ch + 12) - margin;
  const int area = std::max(20, rowsTop - margin);
  const int frameHeight = area * 33 / 40, timelineHeight = area - frameHeight;
  const int innerWidth = std::max(10, width - 2 * margin);
  SetControlRect(kTrimFrameView, margin, margin, innerWidth, frameHeight);
  SetControlRect(kTrimTimeline, margin, margin + frameHeight, innerWidth, timelineHeight);
  m_timeline.BuildThumbnails(innerWidth, timelineHeight);
  int y = rowsTop + margin / 2;
  SetControlRect(kTrimCursorLabel, margin, y, 7 * cw, rowHeight);
  SetControlRect(kTrimCursorText, margin + 7 * cw, y, textWidth, rowHeight);
  const int trimLeft = margin + 5 * button + 3 * cw;
  SetControlRect(kTrimStartText, trimLeft, y, textWidth, rowHeight);
  SetControlRect(kTrimEndText, trimLeft + 2 * textWidth + 2 * cw, y, textWidth, rowHeight);
  y += rowHeight;
  int x = margin;
  for (int id : {int(kTrimPlay), int(kTrimGoStart), int(kTrimBack), int(kTrimForward), int(kTrimGoEnd)}) {
    SetControlRect(id, x, y, button, button);
    x += button;
  }
  SetControlRect(kTrimStartButton, trimLeft, y, textWidth, rowHeight);
  SetControlRect(kTrimLengthText, trimLeft + textWidth + cw, y, textWidth, rowHeight);
  SetControlRect(kTrimEndButton, trimLeft + 2 * textWidth + 2 * cw, y, textWidth, rowHeight);
  const int buttonWidth = 10 * cw, buttonTop = height - margin - (ch + 12);
  SetControlRect(int32_t(kLCommandCancel), width - margin - buttonWidth, buttonTop, buttonWidth, ch + 12);
  SetControlRect(int32_t(kLCommandOK), width - 2 * (margin + buttonWidth), buttonTop, buttonWidth, ch + 12);
  m_timeline.Invalidate();
}

void TrimDialog::UpdateTimeTexts() {
  SetControlText(kTrimStartText, TimeText(m_timeline.start).c_str());
  SetControlText(kTrimEndText, TimeText(m_timeline.end).c_str());
  SetControlText(kTrimLengthText, TimeText(m_timeline.end - m_timeline.start).c_str());
  SetControlText(kTrimCursorText, TimeText(GetCursorTime()).c_str());
}

void TrimDialog::ShowMarkerBubble(const char* text, int64_t t, int ms) {
  m_bubbleText = text;
  int x = 0, y = 0, w = 0, h = 0;
  GetControlRect(kTrimTimeline, &x, &y, &w, &h);
  SetBubbleTipText(GetBubbleTip(), text);
  ShowBubbleTipAtPixel(GetBubbleTip(), x + PixelOf(t), y + h);
  SetTimer(kTrimTimerBubble, ms);
}

void TrimDialog::ShowFrameAtCursor() { m_frameView.ShowFrameAt(GetCursorTime()); }

void TrimDialog::SetPlaying(bool playing) {
  m_playing = playing;
  m_timeline.handlesLocked = playing;
  SetButtonImageResource(kTrimPlay, playing ? kPauseImage : kPlayImage);
}

void TrimDialog::PlayFrom(int64_t t) {
  // The first start plays from the beginning; the seek then moves it.
  if (!m_started) {
    if (!m_player.Play()) return;
    m_started = true;
    m_player.Seek(t);
  } else {
    m_player.Seek(t);
    m_player.Resume();
  }
  SetPlaying(true);
}

void TrimDialog::TogglePlay() {
  const int w = TimelineWidth();
  if (w <= 0 || m_timeline.duration <= 0) return;
  if (m_timeline.position < PixelOf(m_timeline.start) || m_timeline.position >= PixelOf(m_timeline.end)) {
    m_timeline.position = PixelOf(m_timeline.start);
    LImageBuffer newest;
    if (m_display.CopyNewest(newest)) (void)m_frameView.SetFrame(newest);
  }
  if (m_playing) {
    m_player.Pause();
    m_player.Seek(GetCursorTime());
    SetPlaying(false);
    EnableControl(kTrimStartButton, GetCursorTime() <= m_timeline.end);
    EnableControl(kTrimEndButton, GetCursorTime() >= m_timeline.start);
  } else {
    PlayFrom(GetCursorTime());
  }
  m_timeline.Invalidate();
  UpdateTimeTexts();
}

void TrimDialog::Step(bool back) {
  const int w = TimelineWidth();
  if (m_timeline.duration <= 0 || w <= 0) return;
  const bool playingNow = m_playing;
  if (playingNow) {
    m_player.Pause();
    SetPlaying(false);
  }
  const int step = std::max<int>(1, int(int64_t(w) * 100 / m_timeline.duration));
  m_timeline.position = back ? std::max(0, m_timeline.position - step) : std::min(w, m_timeline.position + step);
  m_timeline.Invalidate();
  ShowFrameAtCursor();
  UpdateTimeTexts();
  SetTimer(back ? kTrimTimerBack : kTrimTimerForward, 150);
  const int64_t t = GetCursorTime();
  if (playingNow && t >= m_timeline.start && t <= m_timeline.end) PlayFrom(t);
}

void TrimDialog::StepReleased(bool back) {
  KillTimer(back ? kTrimTimerBack : kTrimTimerForward);
  if (m_wasPlaying && TimelineWidth() > 0) PlayFrom(GetCursorTime());
  m_wasPlaying = false;
}

void TrimDialog::SetTrimAtCursor(bool start) {
  const int64_t t = GetCursorTime();
  int64_t& marker = start ? m_timeline.start : m_timeline.end;
  if (t == marker) {
    ShowMarkerBubble("Position the cursor on the clip you want to trim", marker, 1000);
    return;
  }
  // The kept part never becomes empty or reversed.
  if (start ? t >= m_timeline.end : t <= m_timeline.start) {
    ShowMarkerBubble("Position the cursor on the clip you want to trim", marker, 1000);
    return;
  }
  marker = t;
  UpdateTimeTexts();
  m_timeline.Invalidate();
  ShowFrameAtCursor();
}

void TrimDialog::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    case kTrimStartButton:
      SetTrimAtCursor(true);
      break;
    case kTrimEndButton:
      SetTrimAtCursor(false);
      break;
    case kTrimGoStart: {
      const bool was = m_playing;
      if (was) {
        m_player.Pause();
        SetPlaying(false);
      }
      m_player.Seek(m_timeline.start);
      m_timeline.position = PixelOf(m_timeline.start);
      m_timeline.Invalidate();
      ShowFrameAtCursor();
      UpdateTimeTexts();
      if (was) SetTimer(kTrimTimerResume, 25);
      break;
    }
    case kTrimBack:
    case kTrimBackPressed:
    case kTrimForward:
    case kTrimForwardPressed:
      m_wasPlaying = m_playing;
      Step(command == kTrimBack || command == kTrimBackPressed);
      if (command == kTrimBack || command == kTrimForward) StepReleased(command == kTrimBack);
      break;
    case kTrimBackReleased:
    case kTrimForwardReleased:
      StepReleased(command == kTrimBackReleased);
      break;
    case kTrimGoEnd:
      if (m_playing) {
        m_player.Pause();
        SetPlaying(false);
      }
      m_timeline.position = PixelOf(m_timeline.end);
      m_timeline.Invalidate();
      ShowFrameAtCursor();
      UpdateTimeTexts();
      break;
    case kTrimPlay:
      TogglePlay();
      m_wasPlaying = false;
      break;
    default:
      LDialog::OnCommand(command, detail);
      break;
  }
}

void TrimDialog::OnTimer(int32_t id) {
  switch (id) {
    case kTrimTimerBack:
    case kTrimTimerForward:
      Step(id == kTrimTimerBack);
      break;
    case kTrimTimerResume:
      PlayFrom(m_player.GetPosition());
      break;
    case kTrimTimerFrame:
      if (m_timeline.duration > 0 && m_dragged >= 0) {
        const int64_t t = m_dragged == 1 ? m_timeline.end : m_dragged == 0 ? m_timeline.start : GetCursorTime();
        m_frameView.ShowFrameAt(t);
      }
      break;
    case kTrimTimerPlayState:
      // No report came: the playing state goes once the player stopped.
      if (m_player.IsPlaying())
        SetTimer(kTrimTimerPlayState, 250);
      else
        SetPlaying(false);
      break;
    case kTrimTimerBubble:
      HideBubbleTip(GetBubbleTip());
      break;
    default:
      break;
  }
}

bool TrimDialog::OnKeyDown(LKey key) {
  const uint16_t virtualKey = VirtualKey(key);
  if (virtualKey == kLVirtualKeySpace) {
    OnCommand(kTrimPlay, 0);
    return true;
  }
  if (virtualKey == kKeyLeft || virtualKey == kKeyRight) {
    const bool left = virtualKey == kKeyLeft;
    if (IsCommandHeld(key))
      OnCommand(left ? kTrimGoStart : kTrimGoEnd, 0);
    else
      OnCommand(left ? kTrimBackPressed : kTrimForwardPressed, 0);
    return true;
  }
  return false;
}

bool TrimDialog::OnKeyRepeat(LKey key) {
  // The step timer repeats while the key is held.
  const uint16_t virtualKey = VirtualKey(key);
  return virtualKey == kKeyLeft || virtualKey == kKeyRight || virtualKey == kLVirtualKeySpace;
}

bool TrimDialog::OnKeyUp(LKey key) {
  const uint16_t virtualKey = VirtualKey(key);
  if ((virtualKey == kKeyLeft || virtualKey == kKeyRight) && !IsCommandHeld(key)) {
    OnCommand(virtualKey == kKeyLeft ? kTrimBackReleased : kTrimForwardReleased, 0);
    return true;
  }
  return false;
}

void TrimDialog::OnMessage(uint32_t message, intptr_t data1, intptr_t data2) {
  const int width = int(data2);
  switch (message) {
    case kTrimMessagePosition: {
      const int64_t t = width > 0 ? int64_t(data1) * m_timeline.duration / width : 0;
      SetControlText(kTrimCursorText, TimeText(t).c_str());
      if (m_playing) {
        m_player.Pause();
        m_player.Seek(t);
        SetPlaying(false);
        SetTimer(kTrimTimerResume, 25);
      }
      EnableControl(kTrimStartButton, t <= m_timeline.end);
      EnableControl(kTrimEndButton, t >= m_timeline.start);
      m_dragged = 2;
      break;
    }
    case kTrimMessageStart:
      UpdateTimeTexts();
      m_dragged = 0;
      ShowMarkerBubble(FormatMarkerText(m_timeline.start, m_timeline.end).c_str(), m_timeline.start, 1000);
      break;
    case kTrimMessageEnd:
      UpdateTimeTexts();
      m_dragged = 1;
      ShowMarkerBubble(FormatMarkerText(m_timeline.start, m_timeline.end).c_str(), m_timeline.end, 1000);
      break;
    case kTrimMessageOverStart:
      ShowMarkerBubble("Click and drag to change the Start Time", m_timeline.start, 750);
      break;
    case kTrimMessageOverEnd:
      ShowMarkerBubble("Click and drag to change the End Time", m_timeline.end, 750);
      break;
    default:
      return;
  }
  m_timeline.Invalidate();
  SetTimer(kTrimTimerFrame, 25);
}

void TrimDialog::OnPlaybackPosition(int64_t ms, int reserved) {
  (void)reserved;
  if (m_timeline.duration <= 0) return;
  if (PixelOf(ms) >= PixelOf(m_timeline.end) && (m_playing || m_player.IsPlaying())) {
    m_player.Pause();
    m_timeline.position = PixelOf(m_timeline.end);
    SetPlaying(false);
    KillTimer(kTrimTimerPlayState);
  } else if (!m_player.IsPlaying()) {
    if (m_playing) SetPlaying(false);
    KillTimer(kTrimTimerPlayState);
  } else if (m_playing) {
    m_timeline.position = PixelOf(ms);
    LImageBuffer newest;
    if (m_display.CopyNewest(newest)) (void)m_frameView.SetFrame(newest);
    SetButtonImageResource(kTrimPlay, kPauseImage);
    SetTimer(kTrimTimerPlayState, 250);
  }
  m_timeline.Invalidate();
  SetControlText(kTrimCursorText, TimeText(GetCursorTime()).c_str());
}

void TrimDialog::OnPlaybackEnded(int reserved) {
  (void)reserved;
  SetPlaying(false);
  KillTimer(kTrimTimerPlayState);
}
