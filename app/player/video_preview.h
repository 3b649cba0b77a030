// The video preview window: one video file played at its own size or fitted
// to the window or the screen. A video display on top, the timeline under
// it, and a bottom row with the preview-mode list, five transport buttons,
// a status text and the time display. The embedded playback controller
// plays the pictures and the sound; the window steps by 400 ms, seeks from
// the timeline, toggles full screen and answers the keys of its table.
// Files of the indexed kinds (and files whose length the reader cannot
// tell) are indexed first and played through the indexed reader, their
// sound cached in a private temporary file that is removed afterwards.
// Main thread only; the open and the index run on workers behind modal
// progress dialogs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/panels/capture_monitor_panel.h"
#include "codecs/audio/playback_controller.h"
#include "codecs/audio/video_index.h"
#include "core/os/key_handler.h"
#include "gui/paint/video_position_control.h"
#include "gui/video/video_display_control.h"
#include "gui/window/full_screen_state.h"
#include "gui/window/geometry.h"
#include "gui/window/window.h"
#include "gui/window/window_timers.h"

class LMenu;
class LProcessInterface;

// Control ids, commands, timers and window messages of the preview.
enum : int {
  kPreviewDisplay = 3000,
  kPreviewTimeline = 3001,
  kPreviewStart = 3002,
  kPreviewBack = 3003,
  kPreviewPlayPause = 3004,
  kPreviewForward = 3005,
  kPreviewEnd = 3006,
  kPreviewTime = 3007,
  kPreviewFullScreen = 3008,
  kPreviewContextMenu = 3009,
  kPreviewLeaveFullScreen = 3011,
  kPreviewStatus = 3012,
  kPreviewModeList = 3013,
  kPreviewModeLabel = 3014,
  kPreviewModeChanged = 3015,
  kPreviewBackReleased = 2000,
  kPreviewBackPressed = 2001,
  kPreviewForwardReleased = 2002,
  kPreviewForwardPressed = 2003,
  kPreviewTimerBackRepeat = 1000,
  kPreviewTimerForwardRepeat = 1001,
  kPreviewTimerResume = 1002,
  kPreviewTimerStepReady = 1003,
  kPreviewTimerApplyMode = 1004,
  kPreviewMessageRightClick = 10,
};

// The step of the navigation commands, ms.
constexpr int64_t kPreviewStepMs = 400;

// Extensions played through the index (case-insensitive): ".mpg", ".mpeg",
// ".m1v", ".m2v", ".vob", ".gif", ".mts", ".m2ts".
bool IsIndexedPlaybackExtension(const char* extension);

// Sound files the video reader cannot open, played under a black picture
// of their length: MIDI files (".mid", ".midi", ".smf", any case), rendered
// by the synthesiser.
bool IsSoundOnlyPlaybackExtension(const char* extension);

// Renders sound into a new private file (0600, created exclusively in the
// private caches folder, named from "0XXXXXX") as raw float frames, and
// gives a source that plays it back. path receives the file's name (empty
// when none could be made); a failure removes the file. 0 done, 1 stopped,
// 2 failed.
int CacheSoundToPrivateFile(LProcessInterface* job, LSoundSource& sound, std::string& path, double progressFrom,
                            double progressTo);

// The display: a right-button release sends the owner's window message.
class LPreviewDisplayControl : public LVideoDisplayControlBase {
 public:
  void OnRButtonUp(int x, int y) override;
  LWindow* owner = nullptr;
  int rightClickMessage = -1;
};

class LVideoPreview : public LDialog,
                      public LResizable,
                      public LWindowTimers,
                      public LKeyHandler,
                      public LVideoPositionControlNotify,
                      public LVideoPlaybackNotify {
 public:
  LVideoPreview(const char* path, int64_t durationMs);
  ~LVideoPreview() override;

  // Opens the file, then shows the window modally over parent and returns
  // when it closes; false when the file could not be opened.
  bool OpenAndRun(LWindow* parent);
  // Opens (and indexes) the file into the window's sources.
  bool OpenVideo(LWindow* parent);

  void OnCreate() override;
  void OnDestroy() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  bool OnSize(int32_t width, int32_t height) override;
  void OnTimer(int32_t id) override;
  bool OnKeyDown(LKey key) override;
  bool OnKeyRepeat(LKey key) override;
  bool OnKeyUp(LKey key) override;
  void OnWindowDeactivated() override;
  void OnPositionChanged(int id) override;
  void OnPlaybackPosition(int64_t ms, int reserved) override;
  void OnPlaybackEnded(int reserved) override;

  // What tests and the player read.
  LVideoPlaybackController& GetController() { return m_controller; }
  LVideoPositionControl& GetTimeline() { return m_timeline; }
  RecordingTimeControl& GetTimeDisplay() { return m_time; }
  LPreviewDisplayControl& GetDisplay() { return m_display; }
  LFullScreenState& GetFullScreenState() { return m_fullScreenState; }
  bool IsFullScreen() const { return m_fullScreen; }
  bool IsNoSeek() const { return m_noSeek; }
  bool IsStillImage() const { return m_stillImage; }
  bool WasIndexed() const { return m_index.entries.GetCount() > 0; }
  const std::string& GetTemporarySoundPath() const { return m_tempSound; }
  int64_t GetDuration() const { return m_duration; }
  const char* GetPath() const { return m_path.c_str(); }
  int GetPreviewMode() const { return m_previewMode; }
  // Called whenever an ended playback was reported (tests count them).
  int GetEndReports() const { return m_endReports; }

 protected:
  virtual void LayoutControls(int width, int height);
  virtual void OnWindowMessage(int id);
  virtual LVideoSourcePtr WrapVideoSource(const LVideoSourcePtr& source) { return source; }
  virtual void BuildContextMenu();
  // The commands only the preview knows; false for others.
  bool HandlePreviewCommand(uint32_t command);
  void SetFullScreen(bool on);
  void SetPosition(int64_t ms);
  void SeekToTimelinePosition();
  void ShowContextMenu();
  int64_t GetPositionNow() const { return m_timeline.GetPosition(); }
  int CharWidth() const { return int(GetCharWidthPixels() + 0.5f); }

  std::unique_ptr<LMenu> m_contextMenu;
  bool m_fullScreen = false;
  bool m_stillImage = false;

 private:
  bool StartPlayback();
  void CloseVideo();
  void PerformStep();
  void ApplyPreviewMode();
  void StartStep(uint32_t command);
  void ShowPlayImage(bool playing);
  bool RestartFromBeginning();
  int RunOpenWithProgress(LWindow* parent, const char* title, bool wantVideo, LVideoSourcePtr& video,
                          LSoundSource& sound, bool* cancelled);
  bool IndexFile(LWindow* parent, LVideoSourcePtr& video, LSoundSource& sound);
  // The file opened as sound alone (ProcessAudioOpen) under a black picture.
  bool OpenSoundFile(LWindow* parent);
  void RemoveTemporarySound();
  // Ends a step key's hold as its release would.
  void ReleaseHeldKey();

  std::string m_path;
  bool m_stepReady = true;
  LPreviewDisplayControl m_display;
  LVideoPlaybackController m_controller;
  LVideoSourcePtr m_video;
  LSoundSource m_sound;
  LVideoPositionControl m_timeline{false};
  RecordingTimeControl m_time;
  bool m_reportZero = false;
  bool m_backFromEnd = false;
  int64_t m_duration;
  bool m_noSeek = false;
  bool m_swfOrWebp = false;
  bool m_wasPlaying = false;
  uint32_t m_pendingStep = 0;
  bool m_suppressReport = false;
  LFullScreenState m_fullScreenState;
  int m_modeRect[4] = {0, 0, 0, 0};
  int m_previewMode = -1;
  bool m_resizing = false;
  LVideoIndex m_index;
  std::string m_tempSound;
  bool m_backHeld = false;
  bool m_forwardHeld = false;
  uint32_t m_releasedButton = 0;
  int m_endReports = 0;
  bool m_created = false;
  // The step key held down (Left or Right), 0 when none; its release or
  // the window's deactivation ends the hold.
  uint16_t m_heldKey = 0;
};
