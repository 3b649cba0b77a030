/*
 * Lets the user mark the part of a video to keep, with a large frame view, a timeline with start,
 * end and cursor, and playback. The constructor opens the file, Run refuses it or shows the
 * window, OnCreate builds the controls and OnDestroy stops playback and the timers. The timeline,
 * the frame view and the player each get their own opening, so showing a still does not move
 * playback. Buttons and keys meet in OnCommand, while marker drags come through OnMessage and
 * player reports through OnPlaybackPosition. The shared state is m_timeline, whose start, end and
 * duration are milliseconds but whose position is a pixel, so PixelOf and GetCursorTime must
 * convert between them.
 */
#include "app/library/trim_dialog.h"

#include <unistd.h>

#include <QWidget>
#include <algorithm>
#include <cstdio>

#include "app/library/recording_tools.h"
#include "app/player/video_preview.h"
#include "codecs/audio/ffmpeg_indexed_reader.h"
#include "codecs/convert/video_conversion.h"
#include "core/files/file.h"
#include "core/files/output_file.h"
#include "core/os/key.h"
#include "core/os/key_table.h"
#include "core/text/playback_time.h"
#include "core/threads/process_interface.h"
#include "gui/window/button_view.h"
#include "gui/window/message_box.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/sound/temp_file_sound.h"

namespace {

constexpr const char* kPlacement = "LVideoPreview";
constexpr int kPlayImage = 385, kPauseImage = 386;
// These are compared with the result of VirtualKey, that is with the top byte of a key's code and
// not with its character.
enum : uint16_t { kKeyLeft = 123, kKeyRight = 124 };

// A space that arrives as a character is turned into its virtual key, so callers test one value
// for both forms. Other keys give bits 24 to 31 of the code: 0x7B000000 yields 0x7B, which is 123
// or kKeyLeft.
uint16_t VirtualKey(const LKey& key) {
  if (!key.IsVirtualKey() && (key.code & kLKeyCharacterMask) == ' ') return kLVirtualKeySpace;
  return uint16_t((key.code >> 24) & 0xFF);
}
bool IsCommandHeld(const LKey& key) { return (key.code & kLKeyCommand) != 0; }

std::string TimeText(int64_t ms) { return FormatPlaybackTime(std::max<int64_t>(0, ms), true); }

}  // namespace

// The sources are opened here, before there is a window. A failed opening is not reported at this
// point: m_video stays unusable, the duration becomes 0, and Run tells the user. A null path is
// kept as an empty string.
TrimDialog::TrimDialog(const char* path) : m_path(path ? path : ""), m_player(&m_display) {
  LProcessInterfaceVoid job;
  char extension[260] = {};
  LFile::_GetFileExtensionFromPath(extension, m_path.c_str());
  // The extension alone picks the route. IndexFile fills m_index, m_video, m_sound and m_tempSound
  // together; the other route fills just the video and the sound.
  if (IsIndexedPlaybackExtension(extension))
    IndexFile();
  else
    OpenVideoFileSources(&job, m_path.c_str(), m_video, m_sound, true);
  // A negative duration is cut to 0, the value for which PixelOf, Step and TogglePlay do nothing
  // instead of dividing by it.
  const int64_t duration = m_video.IsOK() ? std::max<int64_t>(0, m_video.GetDuration()) : 0;
  m_timeline.start = 0;
  m_timeline.position = 0;
  // The kept part begins as the whole clip, so saving without touching a marker keeps everything.
  m_timeline.end = duration;
  m_timeline.SetVideo(m_video.Get(), m_video.GetFormat(), duration);
  if (m_video.IsOK()) {
    // The frame view reads its own opening of the file, through the index
    // when there is one (a plain reader of these kinds lands on another
    // picture than the one at the marker, or on none).
    m_frameView.SetFile(m_path.c_str(), WasIndexed() ? &m_index : nullptr);
    if (WasIndexed()) {
      // Playback reads its own indexed source and its own reader of the
      // cached sound: a plain opening cannot seek these files exactly.
      CreateIndexedVideoSource(m_playVideo, m_path.c_str(), m_index);
      // Both conditions are needed: the cache file is opened with the sample rate and channel
      // count taken from m_sound. If either is missing, the sound is opened from the video file
      // itself.
      if (!m_tempSound.empty() && !m_sound.IsNull())
        m_playSound = LSoundSource(
            new LSoundCacheFileSource(m_tempSound.c_str(), m_sound->GetSampleRate(), uchar(m_sound->GetChannels())));
      else
        m_playSound = OpenSoundOnly(&job, m_path.c_str(), -1);
    } else {
      OpenVideoFileSources(&job, m_path.c_str(), m_playVideo, m_playSound, true);
    }
    m_player.SetVideoSource(m_playVideo);
    m_player.SetSoundSource(m_playSound);
  }
  m_player.SetNotify(this);
}

// The order matters. The player is detached before its sources go, the timeline drops its raw
// pointer to the source m_video holds, and both sound references are released before the cached
// sound file is deleted.
TrimDialog::~TrimDialog() {
  m_player.Detach();
  m_timeline.videoSource = nullptr;
  m_playSound.Reset();
  m_sound.Reset();
  if (!m_tempSound.empty()) unlink(m_tempSound.c_str());
}

// Works on local variables and hands them to the members only after the whole job succeeded.
// m_index is the exception, being filled in place, so the failure path has to reset it.
void TrimDialog::IndexFile() {
  LVideoSourcePtr indexed;
  LSoundSource sound;
  std::string cached;
  const int result = RunJobInProgressDialog("Indexing the video", nullptr, [&](LProcessInterface& job) {
    job.SetStatus("Indexing the video track", 0);
    job.SetStatus("This will take some time", 1);
    // The index fills 90 % of the bar (and shows the file in line 1).
    JobProgressRange indexPart(job, 0.0, 0.9);
    VideoIndexRequest request;
    request.path = m_path.c_str();
    request.index = &m_index;
    const int built = BuildVideoIndex(&indexPart, &request);
    // A non-zero result ends the job and becomes the result of the dialog, which leads to the
    // clean-up below.
    if (built != 0) return built;
    CreateIndexedVideoSource(indexed, m_path.c_str(), m_index);
    if (indexed.IsNull() || indexed.GetError() != 0) return int(LProcessResultFailed);
    InputFileJob soundJob(m_path.c_str(), false, true);
    // The bar continues where the index left it: opening the sound takes 0.01 from 0.9, and the
    // extraction runs from 0.91 to 1.0.
    JobProgressRange soundPart(job, 0.9, 0.01);
    // Sound is optional. If it can't be opened, the local sound stays null and the job still
    // succeeds with a silent video.
    if (soundJob.Run(&soundPart) == 0 && !soundJob.sound.IsNull() && soundJob.sound->GetError() == 0) {
      sound = soundJob.sound;
      job.SetStatus("Indexing the audio track", 0);
      // A private file of the caches folder; without it the sound of the
      // open step stays.
      LSoundSource extracted = soundJob.sound;
      // The extraction gets its own variable, so sound is replaced only when the caching returned
      // 0.
      if (CacheSoundToPrivateFile(&job, extracted, cached, 0.91, 1.0) == 0) sound = extracted;
    }
    job.SetProgress(1.0);
    // A stop request that comes during the sound steps still counts as a cancel, and the finished
    // index is then thrown away.
    return int(job.IsToStop() ? LProcessResultStopped : LProcessResultDone);
  });
  if (result != LProcessResultDone || indexed.IsNull()) {
    // A failed or cancelled index leaves no video: Run refuses the file.
    if (!cached.empty()) unlink(cached.c_str());
    m_index.Reset();
    m_video.SetNull();
    m_sound.Reset();
    return;
  }
  m_video = indexed;
  m_sound = sound;
  // From here the destructor is responsible for deleting the cached file; until this line the
  // failure branch above does it.
  m_tempSound = cached;
}

// Returns false both when the file was refused and when the window could not be created, so the
// caller can't tell these apart from the result.
bool TrimDialog::Run(LWindow* parent) {
  if (m_video.IsNull() || !m_video.IsOK()) {
    // What has the name, else FFmpeg's reason for refusing the file, under
    // the text.
    std::string why = LNamedFileRefusalText(m_path.c_str());
    if (why.empty()) why = LFFMPEGOpenRefusalText(m_path.c_str());
    const std::string text = "Could not open the video file." + (why.empty() ? std::string() : "\n\n" + why);
    LMessageBoxError(parent ? parent->GetHandle() : nullptr, text.c_str(), "Unsupported video", "OK");
    return false;
  }
  // Adding 0.5 before the cut rounds to the nearest pixel: a character width of 7.6 becomes 8, and
  // the window is then 132 * 8 = 1056 wide.
  const int cw = int(GetCharWidthPixels() + 0.5f), ch = int(GetCharHeightPixels() + 0.5f);
  if (!IsWindow() && !CreateResizableWindow(132 * cw, 45 * ch, parent ? parent->GetHandle() : nullptr)) return false;
  return LDialog::Run(parent, 2);
}

// The duration is what remains from t to end, not the length of the clip: t = 2000 and end = 5000
// give a position of 2 seconds and a duration of 3.
std::string TrimDialog::FormatMarkerText(int64_t t, int64_t end) {
  char text[260];
  snprintf(text, sizeof text, "Position: %s\nDuration: %s", TimeText(t).c_str(), TimeText(end - t).c_str());
  return text;
}

int TrimDialog::TimelineWidth() const { return m_timeline.GetWidth(); }

// Multiplies in 64 bits before dividing, so long clips don't overflow and precision isn't lost
// early. With a width of 800 and a duration of 10000, t = 2500 gives pixel 200. The division cuts
// downwards, so 2506 gives 200 as well.
int TrimDialog::PixelOf(int64_t t) const {
  const int w = TimelineWidth();
  if (m_timeline.duration <= 0 || w <= 0) return 0;
  return int(int64_t(w) * t / m_timeline.duration);
}

// The inverse of PixelOf, but only as fine as one pixel: at width 800 and duration 10000 a pixel
// is 12.5 ms, so 2506 comes back from pixel 200 as 2500. Times taken from the cursor therefore
// fall on this grid.
int64_t TrimDialog::GetCursorTime() const {
  const int w = TimelineWidth();
  if (w <= 0) return 0;
  return int64_t(m_timeline.position) * m_timeline.duration / w;
}

void TrimDialog::OnCreate() {
  // LayoutControls ignores size changes until this is set, because there are no controls to place
  // before.
  m_created = true;
  // The sizes given here are placeholders; LayoutControls sets the real rectangles.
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
  // Reading a frame moves the source on, hence the seek back to 0 after it.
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
  // Previous and Next frame step while the mouse holds them: a press and a
  // release command each.
  const int held[2][3] = {{kTrimBack, kTrimBackPressed, kTrimBackReleased},
                          {kTrimForward, kTrimForwardPressed, kTrimForwardReleased}};
  // A view that is not an LCocoaButtonImpl is skipped and then sends just its plain id, which
  // OnCommand handles as a single step.
  for (const auto& h : held)
    if (auto* button = dynamic_cast<LCocoaButtonImpl*>(GetControlView(h[0]))) {
      button->setCommandDown(h[1]);
      button->setCommandUp(h[2]);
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
  // As the buttons refuse the focus, the content view takes it, so that the space and arrow keys
  // reach the key handler.
  if (QWidget* content = GetHandle()) content->setFocus(Qt::OtherFocusReason);
  SetResizableHandler(this);
  const int cw = int(GetCharWidthPixels() + 0.5f), ch = int(GetCharHeightPixels() + 0.5f);
  // The smallest height is 35 rows although the window opens with 45; RestorePlacement gets the
  // same two sizes.
  LResizable::SetMinSize(132 * cw, 35 * ch);
  RestorePlacement(kPlacement, 132 * cw, 45 * ch, 132 * cw, 35 * ch, false);
  UpdateTimeTexts();
}

// Undoes OnCreate while the window still exists, which the saving of its placement relies on.
void TrimDialog::OnDestroy() {
  DetachKeyHandler(this);
  // Cleared directly and not through ReleaseHeldKey, whose release command could start playback
  // again while the window closes.
  m_heldKey = 0;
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

// Places everything from the bottom up: the dialog buttons, two control rows, and the views in
// what is left. With cw 8, ch 16 and a height of 720, margin is 8, button and rowHeight are 30,
// rowsTop is 720 - 8 - 60 - 28 - 8 = 616 and area is 608.
void TrimDialog::LayoutControls(int width, int height) {
  if (!m_created) return;
  const int cw = std::max(1, int(GetCharWidthPixels() + 0.5f)), ch = std::max(1, int(GetCharHeightPixels() + 0.5f));
  const int margin = cw, button = int(cw * 2.96 + 0.5) + 6, rowHeight = std::max(button, ch + 4);
  const int textWidth = 14 * cw;
  // Two control rows and the dialog buttons below the views.
  const int rowsTop = height - margin - 2 * rowHeight - (ch + 12) - margin;
  // The lower limit keeps the heights positive when the window is shorter than its control rows.
  const int area = std::max(20, rowsTop - margin);
  // The timeline's ruler writes its times in a font of the dialog's
  // character height above ticks that start two thirds down its band (two
  // sevenths of the timeline): seven character heights keep them apart on
  // a small dialog.
  const int timelineHeight = std::max(area - area * 33 / 40, std::min(area, 7 * ch));
  const int frameHeight = area - timelineHeight;
  const int innerWidth = std::max(10, width - 2 * margin);
  SetControlRect(kTrimFrameView, margin, margin, innerWidth, frameHeight);
  SetControlRect(kTrimTimeline, margin, margin + frameHeight, innerWidth, timelineHeight);
  // The thumbnails take the height the frame view and the timeline share:
  // an eighth of it is the timeline's strip.
  m_timeline.BuildThumbnails(innerWidth, area);
  int y = rowsTop + margin / 2;
  SetControlRect(kTrimCursorLabel, margin, y, 7 * cw, rowHeight);
  SetControlRect(kTrimCursorText, margin + 7 * cw, y, textWidth, rowHeight);
  // Leaves room for the five square buttons and a gap of three characters. The trim texts in the
  // upper row use the same left edge, so they line up with the buttons below.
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
  // Save stands one margin left of Cancel: for a width of 1056, margin 8 and button width 80,
  // Cancel starts at 968 and Save at 880, ending at 960.
  SetControlRect(int32_t(kLCommandOK), width - 2 * (margin + buttonWidth), buttonTop, buttonWidth, ch + 12);
  m_timeline.Invalidate();
}

void TrimDialog::UpdateTimeTexts() {
  SetControlText(kTrimStartText, TimeText(m_timeline.start).c_str());
  SetControlText(kTrimEndText, TimeText(m_timeline.end).c_str());
  SetControlText(kTrimLengthText, TimeText(m_timeline.end - m_timeline.start).c_str());
  SetControlText(kTrimCursorText, TimeText(GetCursorTime()).c_str());
}

// The bubble hangs from the bottom edge of the timeline at the pixel of t, and the timer hides it
// after ms. The control's own x has to be added because PixelOf counts from the timeline's left
// edge.
void TrimDialog::ShowMarkerBubble(const char* text, int64_t t, int ms) {
  m_bubbleText = text;
  int x = 0, y = 0, w = 0, h = 0;
  GetControlRect(kTrimTimeline, &x, &y, &w, &h);
  SetBubbleTipText(GetBubbleTip(), text);
  ShowBubbleTipAtPixel(GetBubbleTip(), x + PixelOf(t), y + h);
  SetTimer(kTrimTimerBubble, ms);
}

void TrimDialog::ShowFrameAtCursor() { m_frameView.ShowFrameAt(GetCursorTime()); }

// Changes only the dialog's own state: the flag, the lock on the trim handles and the button
// image. Callers must start or pause the player themselves.
void TrimDialog::SetPlaying(bool playing) {
  m_playing = playing;
  m_timeline.handlesLocked = playing;
  SetButtonImageResource(kTrimPlay, playing ? kPauseImage : kPlayImage);
}

void TrimDialog::PlayFrom(int64_t t) {
  // The first start plays from the beginning; the seek then moves it.
  if (!m_started) {
    // If the start fails, neither flag changes, so the next attempt is again treated as the first
    // one.
    if (!m_player.Play()) return;
    m_started = true;
    m_player.Seek(t);
  } else {
    // The seek comes before the resume, so playback goes on from t and not from where it was
    // paused.
    m_player.Seek(t);
    m_player.Resume();
  }
  SetPlaying(true);
}

void TrimDialog::TogglePlay() {
  const int w = TimelineWidth();
  if (w <= 0 || m_timeline.duration <= 0) return;
  // The range includes the start pixel but not the end pixel. Playback that ran to the end leaves
  // the cursor exactly on the end pixel, so the next press starts over from the start marker.
  if (m_timeline.position < PixelOf(m_timeline.start) || m_timeline.position >= PixelOf(m_timeline.end)) {
    m_timeline.position = PixelOf(m_timeline.start);
    LImageBuffer newest;
    if (m_display.CopyNewest(newest)) (void)m_frameView.SetFrame(newest);
  }
  if (m_playing) {
    m_player.Pause();
    // Puts the player where the cursor is, as the cursor may have just been moved to the start
    // marker above.
    m_player.Seek(GetCursorTime());
    SetPlaying(false);
    // A marker can be set only from its own side of the other one: the start button needs a cursor
    // at or before the end, the end button one at or after the start.
    EnableControl(kTrimStartButton, GetCursorTime() <= m_timeline.end);
    EnableControl(kTrimEndButton, GetCursorTime() >= m_timeline.start);
  } else {
    PlayFrom(GetCursorTime());
  }
  m_timeline.Invalidate();
  UpdateTimeTexts();
}

// Moves the cursor once and arms the timer that calls this again, so the steps go on until
// StepReleased kills that timer. During playback the player is paused for the move and restarted
// if the cursor is still inside the kept part.
void TrimDialog::Step(bool back) {
  const int w = TimelineWidth();
  if (m_timeline.duration <= 0 || w <= 0) return;
  const bool playingNow = m_playing;
  if (playingNow) {
    m_player.Pause();
    SetPlaying(false);
  }
  // The step is 100 ms in pixels, and at least one pixel. A width of 1000 and a duration of 5000
  // give 20 pixels; an hour-long clip would give 0, so it moves by 1 pixel, or 3.6 seconds.
  const int step = std::max<int>(1, int(int64_t(w) * 100 / m_timeline.duration));
  m_timeline.position = back ? std::max(0, m_timeline.position - step) : std::min(w, m_timeline.position + step);
  m_timeline.Invalidate();
  ShowFrameAtCursor();
  UpdateTimeTexts();
  SetTimer(back ? kTrimTimerBack : kTrimTimerForward, 150);
  const int64_t t = GetCursorTime();
  if (playingNow && t >= m_timeline.start && t <= m_timeline.end) PlayFrom(t);
}

// Ends the repeating and, if the clip was playing at the press, plays on from the cursor. This
// also covers steps that left the kept part, after which Step did not restart the player. Clearing
// the flag keeps a second release from starting playback.
void TrimDialog::StepReleased(bool back) {
  KillTimer(back ? kTrimTimerBack : kTrimTimerForward);
  if (m_wasPlaying && TimelineWidth() > 0) PlayFrom(GetCursorTime());
  m_wasPlaying = false;
}

// The marker is a reference into m_timeline, so one path serves both ends. With a start of 2000
// and an end of 5000, a new start at 3000 is taken, while one at 5000 is refused and a bubble
// shown instead.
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
  // A held button's release comes with the button's own id after it; the
  // press already made the step.
  const uint32_t released = m_releasedButton;
  // The remembered id is good for one command only. After kTrimBackReleased a following kTrimBack
  // is dropped, but a following kTrimPlay runs and the memory is gone.
  m_releasedButton = 0;
  if (released != 0 && command == released) return;
  if (command == kTrimBackReleased || command == kTrimForwardReleased)
    m_releasedButton = command == kTrimBackReleased ? kTrimBack : kTrimForward;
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
      // The player is moved as well as the cursor, because the resume timer below plays on from
      // the player's own position.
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
      // Must be read before Step, which can clear m_playing, for instance when it moves the cursor
      // out of the kept part.
      m_wasPlaying = m_playing;
      Step(command == kTrimBack || command == kTrimBackPressed);
      // The plain ids have no release command, so the release is done at once; it kills the timer
      // Step has just armed and leaves a single step.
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
      // Playback is not resumed here, unlike for the start: OnPlaybackPosition pauses the player
      // as soon as it reports the end marker.
      m_timeline.position = PixelOf(m_timeline.end);
      m_timeline.Invalidate();
      ShowFrameAtCursor();
      UpdateTimeTexts();
      break;
    case kTrimPlay:
      TogglePlay();
      // Forgets playback from before a step, so a later release can't undo the user's choice here.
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
      // Step arms the same timer again, which is what keeps the movement going.
      Step(id == kTrimTimerBack);
      break;
    case kTrimTimerResume:
      // Uses the player's position and not the cursor's, since the seek before this timer was set
      // had the exact time, while the cursor is rounded to a pixel.
      PlayFrom(m_player.GetPosition());
      break;
    case kTrimTimerFrame:
      if (m_timeline.duration > 0 && m_dragged >= 0) {
        // m_dragged says whose picture to show: 1 is the end marker, 0 the start marker, another
        // non-negative value the cursor. A negative value shows nothing.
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

// Returns true for the keys it uses. With Command held, an arrow jumps to a marker and is not
// recorded in m_heldKey, so that press leaves no step to be ended later.
bool TrimDialog::OnKeyDown(LKey key) {
  const uint16_t virtualKey = VirtualKey(key);
  if (virtualKey == kLVirtualKeySpace) {
    OnCommand(kTrimPlay, 0);
    return true;
  }
  if (virtualKey == kKeyLeft || virtualKey == kKeyRight) {
    const bool left = virtualKey == kKeyLeft;
    if (IsCommandHeld(key)) {
      OnCommand(left ? kTrimGoStart : kTrimGoEnd, 0);
    } else {
      m_heldKey = virtualKey;
      OnCommand(left ? kTrimBackPressed : kTrimForwardPressed, 0);
    }
    return true;
  }
  return false;
}

// Reports the repeats as handled without acting on them. Otherwise a held arrow would step on top
// of the timer, and a held space would switch playback on and off.
bool TrimDialog::OnKeyRepeat(LKey key) {
  // The step timer repeats while the key is held.
  const uint16_t virtualKey = VirtualKey(key);
  return virtualKey == kKeyLeft || virtualKey == kKeyRight || virtualKey == kLVirtualKeySpace;
}

bool TrimDialog::OnKeyUp(LKey key) {
  const uint16_t virtualKey = VirtualKey(key);
  // Only the release of the key that started the step ends it.
  if ((virtualKey == kKeyLeft || virtualKey == kKeyRight) && virtualKey == m_heldKey) {
    ReleaseHeldKey();
    return true;
  }
  return false;
}

void TrimDialog::OnWindowDeactivated() {
  // The release of a held key now goes to another window.
  ReleaseHeldKey();
  LDialog::OnWindowDeactivated();
}

void TrimDialog::ReleaseHeldKey() {
  if (m_heldKey == 0) return;
  const uint16_t virtualKey = m_heldKey;
  // Cleared before the command is sent, so a key release followed by a loss of focus ends the step
  // just once.
  m_heldKey = 0;
  OnCommand(virtualKey == kKeyLeft ? kTrimBackReleased : kTrimForwardReleased, 0);
}

// Handles what the timeline reports about the cursor and the markers. An unknown message returns
// early and so causes neither a repaint nor a new frame.
void TrimDialog::OnMessage(uint32_t message, intptr_t data1, intptr_t data2) {
  const int width = int(data2);
  switch (message) {
    case kTrimMessagePosition: {
      // data1 is a pixel and data2 the width it was measured in: pixel 300 of 1200 in a clip of
      // 8000 ms is 2000 ms. A width of 0 gives time 0 instead of a division by zero.
      const int64_t t = width > 0 ? int64_t(data1) * m_timeline.duration / width : 0;
      SetControlText(kTrimCursorText, TimeText(t).c_str());
      // Moving the cursor during playback pauses the player, seeks it, and lets the timer resume
      // it shortly afterwards from the new place.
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
      // The text is the same as for the start marker, the start time and the kept length; only the
      // place of the bubble differs.
      ShowMarkerBubble(FormatMarkerText(m_timeline.start, m_timeline.end).c_str(), m_timeline.end, 1000);
      break;
    case kTrimMessageOverStart:
      // Hovering leaves m_dragged alone, so the frame timer below shows the picture for whatever
      // was moved last.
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

// Follows the player's reports: it stops at the end marker, notices a player that has stopped, or
// moves the cursor. A report that arrives while the dialog counts as paused changes none of these,
// so it can't pull the cursor away.
void TrimDialog::OnPlaybackPosition(int64_t ms, int reserved) {
  (void)reserved;
  if (m_timeline.duration <= 0) return;
  // Compared in pixels, so playback stops on reaching the marker's pixel. With width 800, duration
  // 10000 and the end at 5000, the marker is at pixel 400: a report of 4990 gives 399 and plays
  // on, 5001 gives 400 and stops.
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
    // Each report sets this timer again. If the reports cease, OnTimer asks the player itself, so
    // the pause image can't stay after playback has stopped.
    SetTimer(kTrimTimerPlayState, 250);
  }
  m_timeline.Invalidate();
  SetControlText(kTrimCursorText, TimeText(GetCursorTime()).c_str());
}

// Leaves the cursor where the last report put it and only returns the controls to the paused
// state.
void TrimDialog::OnPlaybackEnded(int reserved) {
  (void)reserved;
  SetPlaying(false);
  KillTimer(kTrimTimerPlayState);
}
