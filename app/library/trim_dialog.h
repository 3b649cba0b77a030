// The trim dialog: the user chooses the part of a recording to keep by
// dragging the start and end handles of a thumbnail timeline, or by placing
// the cursor and pressing "Trim Start" or "Trim End", checks it in the frame
// view and by playing it (playback runs from the start marker when the
// cursor lies outside the kept part and pauses at the end marker). The
// dialog never writes a file: the caller reads the chosen times after Save.
// Main thread only; the frame view decodes on its own thread and the player
// plays a second opening of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "codecs/audio/playback_controller.h"
#include "codecs/audio/video_index.h"
#include "core/os/key_handler.h"
#include "gui/paint/trim_controls.h"
#include "gui/video/video_display_control.h"
#include "gui/window/command.h"
#include "gui/window/geometry.h"
#include "gui/window/window.h"
#include "gui/window/window_timers.h"

// Control ids, commands and timers of the dialog.
enum : int32_t {
  kTrimTimeline = 1001,
  kTrimCursorLabel = 1002,
  kTrimCursorText = 1003,
  kTrimStartButton = 1004,
  kTrimStartText = 1005,
  kTrimEndButton = 1006,
  kTrimEndText = 1007,
  kTrimLengthText = 1008,
  kTrimGoStart = 1009,
  kTrimBack = 1010,
  kTrimBackPressed = 1011,
  kTrimBackReleased = 1012,
  kTrimTimerBack = 1013,
  kTrimGoEnd = 1014,
  kTrimForward = 1015,
  kTrimForwardPressed = 1016,
  kTrimForwardReleased = 1017,
  kTrimTimerForward = 1018,
  kTrimPlay = 1019,
  kTrimDisplay = 1020,
  kTrimTimerResume = 1021,
  kTrimFrameView = 1022,
  kTrimTimerFrame = 1023,
  kTrimTimerPlayState = 1024,
  kTrimTimerBubble = 1025,
};

class TrimDialog : public LDialog,
                   public LResizable,
                   public LWindowTimers,
                   public LKeyHandler,
                   public LInterWinMessageHandler,
                   public LVideoPlaybackNotify {
 public:
  // Opens the file twice: for the timeline and the frame view, and for
  // playback.
  explicit TrimDialog(const char* path);
  ~TrimDialog() override;

  // Refuses a file that cannot be opened ("Could not open the video
  // file."); otherwise runs the dialog modally over parent. True when it
  // ended with Save.
  bool Run(LWindow* parent);
  int64_t GetTrimStart() const { return m_timeline.start; }
  int64_t GetTrimEnd() const { return m_timeline.end; }
  int64_t GetDuration() const { return m_timeline.duration; }

  // "Position: %s\nDuration: %s" of t and end - t (at most 259 bytes).
  static std::string FormatMarkerText(int64_t t, int64_t end);

  void OnCreate() override;
  void OnDestroy() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  bool OnSize(int32_t width, int32_t height) override;
  void OnTimer(int32_t id) override;
  bool OnKeyDown(LKey key) override;
  bool OnKeyRepeat(LKey key) override;
  bool OnKeyUp(LKey key) override;
  void OnWindowDeactivated() override;
  void OnMessage(uint32_t message, intptr_t data1, intptr_t data2) override;
  void OnPlaybackPosition(int64_t ms, int reserved) override;
  void OnPlaybackEnded(int reserved) override;

  TrimTimelineControl& GetTimeline() { return m_timeline; }
  TrimFramePreviewControl& GetFrameView() { return m_frameView; }
  LVideoPlaybackController& GetPlayer() { return m_player; }
  bool IsPlaying() { return m_playing; }
  // The text of the bubble shown last (empty when none was shown).
  const std::string& GetBubbleText() const { return m_bubbleText; }
  int64_t GetCursorTime() const;
  // Files of the indexed kinds are indexed first, their sound cached in a
  // private temporary file that goes with the dialog.
  bool WasIndexed() const { return m_index.entries.GetCount() > 0; }
  const std::string& GetTemporarySoundPath() const { return m_tempSound; }

 private:
  int TimelineWidth() const;
  int PixelOf(int64_t t) const;
  void UpdateTimeTexts();
  void ShowMarkerBubble(const char* text, int64_t t, int ms);
  void ShowFrameAtCursor();
  void SetPlaying(bool playing);
  void TogglePlay();
  void PlayFrom(int64_t t);
  void Step(bool back);
  void StepReleased(bool back);
  // Ends a step key's hold as its release would.
  void ReleaseHeldKey();
  void SetTrimAtCursor(bool start);
  void LayoutControls(int width, int height);
  // Indexes the file under a progress dialog into m_video and m_sound; the
  // null video when that failed or was cancelled.
  void IndexFile();

  std::string m_path;
  int m_dragged = -1;
  LVideoIndex m_index;
  std::string m_tempSound;
  LVideoSourcePtr m_video;
  LSoundSource m_sound;
  TrimTimelineControl m_timeline;
  TrimFramePreviewControl m_frameView;
  LVideoDisplayControlBase m_display;
  LVideoPlaybackController m_player;
  LVideoSourcePtr m_playVideo;
  LSoundSource m_playSound;
  bool m_wasPlaying = false;
  uint32_t m_releasedButton = 0;
  // The step key held down (its virtual key), 0 when none; its release or
  // the window's deactivation ends the step.
  uint16_t m_heldKey = 0;
  bool m_playing = false;
  bool m_started = false;
  bool m_created = false;
  std::string m_bubbleText;
};
