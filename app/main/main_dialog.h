// MainDialog: the program's one main window and the conductor of every
// recording. It owns the recorder, the recorder sessions, the countdown, the
// playthrough player and the noise gate; it answers the recorder's requests
// for its chains (LVideoRecorderHelper), hears the capture thread's
// notifications and runs the commands that reach it from its buttons, the
// command line at launch and later starts of the program.
//
// Recording state: 0 idle, 1 paused, 2 and 3 recording (alternating every
// second), 4 idle with the preview stopped while minimised.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/effects/countdown_window.h"
#include "app/effects/live_effects.h"
#include "app/main/recorder_sessions.h"
#include "app/main/remote_command.h"
#include "core/base/rectangle.h"
#include "core/os/command_line_api.h"
#include "core/os/key.h"
#include "core/os/power.h"
#include "core/threads/queued_notify.h"
#include "gui/paint/small_controls.h"
#include "gui/window/window.h"
#include "gui/window/window_timers.h"
#include "media/sound/noise_gate.h"
#include "media/sound/sound_player.h"
#include "media/sound/sound_player_llca.h"
#include "media/sound/sound_sink.h"
#include "media/video/follow_mouse.h"
#include "media/video/video_recorder.h"

class QLabel;
class QRect;
class LNewestFrameSink;
class MovraLivePreviewControl;
class VideoOutputSettings;
class OutputOptionPanel;
class RecordingAreaSelectPanel;
struct MainDialogPanels;
struct MainDialogPanelsDeleter {
  void operator()(MainDialogPanels* panels) const;
};

// Control and command ids of the recording controls.
enum : int {
  kCmdRecordButton = 102,
  kCmdPauseButton = 103,
  kCmdStopButton = 104,
  kCmdSnapshotButton = 105,
  kCtlLivePreview = 5003,
  kCmdRecord = 1001,
  kCmdPause = 1002,
  kCmdStop = 1003,
  kCmdShowRecordings = 1004,
  kCmdShowRecordings2 = 1006,
  kCmdRestoreMainWindow = 1007,
  kCmdQuit = 1008,
  kCmdSnapshot = 2010,
  kCmdFullScreen = 2020,
  kCmdLeaveFullScreen = 2021,
  kCmdRecordingsTab = 2340,
  kCmdSystemShutdown = 2102,
  kTimerRestoredCheck = 90,
  kCmdRunOwnCommandLine = 3332,
};

// The status-bar menu as it stands: its items top to bottom (a separator
// has command 0 and no title).
struct LStatusMenuItem {
  int command = 0;
  std::string title;
  bool enabled = true;
  bool checked = false;
};

// The process-wide last capture rectangle (screen pixels).
LRectangle LGetGlobalCaptureRect();
void LSetGlobalCaptureRect(const LRectangle& rect);

// The quit signal: written once when the main window accepts a quit.
void SignalQuit();
bool IsQuitSignalled();

class MainDialog : public LDialog,
                   public LCoolButtonContainer,
                   public LQueuedNotifyDataHandler,
                   public LVideoRecorderHelper,
                   public LVideoPreviewTarget,
                   public LWindowTimers,
                   public LCommandLineApiInterface {
 public:
  MainDialog();
  ~MainDialog() override;

  // --- start-up and end (the application delegate's steps) ---
  // Hand-over already happened in the entry; starts the listener and runs
  // the start-up checks. False: this process ends.
  bool PrepareInstance();
  void CreateAndShow();
  // The quit request: asks first while a recording runs; an accepted quit
  // shuts the window down, writes the quit signal and ends the event loop.
  void QuitRequest();
  void Shutdown();
  bool IsShutDown() const { return m_shutDown; }

  // --- remote command line ---
  void OnRemoteCommandLine(const LPipeArgumentBlock& block);
  void RunOwnCommandLine();
  int OnCommandLine(int argc, const char* const* argv, char* reply) override;
  void RunPendingCommand();

  // --- window operations ---
  void OnCreate() override;
  void OnWindowReady() override;
  void OnDestroy() override;
  bool OnCancel() override;
  void Close() override;
  void SavePlacement(const char* section) override;
  void OnWindowMinimized() override;
  void OnWindowRestored() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnTimer(int32_t id) override;
  void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) override;
  void OnQueuedNotify(unsigned int code, const void* data, unsigned long value);

  // --- recording states ---
  bool IsRecording() const { return m_state == 2 || m_state == 3; }
  bool IsPaused() const { return m_state == 1; }
  int GetRecordingState() const { return m_state; }

  // --- the recording road ---
  void OnRecordCommand();
  void StartRecording();
  bool BeginCapture();
  void StartCountdown();
  void OnCountdownFinished();
  void EndCountdown();
  void StartRecorder();
  void UpdateRecordingButtons(int state);
  void UpdateRecordButton(bool idle);
  void EnablePauseCommand(bool on);
  void EnableStopCommand(bool on);
  bool IsMainWindowOverCaptureArea();
  bool IsStoredCaptureRectOverMainWindow();
  void MinimizeIfCoveringCaptureArea();
  void PauseRecording();
  void ResumeRecording();
  void OnStopCommand();
  void StopRecordingOrPrompt();
  void StopRecording();
  bool EndRecording(bool notify);
  void StopCapture();
  void StartNewRecording();
  void CheckMaxRecordingTime(int64_t ms);
  void SetSoundCaptureEnabled(int on);
  void RestoreMainWindow();
  // A request to end the process from outside (a termination signal, the
  // system going down): a recording stops as "-stop" stops it, with no
  // question, then the program quits.
  void OnTerminationRequest();

  // --- keyboard table, tray ---
  void BuildKeyToCommandMap();
  const std::vector<LKeyToCommandMap>& GetKeyToCommandMap() const { return m_keys; }
  // The status-bar menu's items with their enable states and check marks.
  std::vector<LStatusMenuItem> GetStatusItemMenu() const;
  // A click on the status item: stops the recording when the settings ask
  // for that, otherwise shows the menu at the mouse.
  void ShowStatusItemMenu();
  bool HasStatusItem() const;
  // Where the status item shows on screen (empty without one).
  QRect GetStatusItemGeometry() const;

  // --- preview and capture source ---
  void StartPreview();
  void StopPreview();
  bool SetCaptureDevice();
  int FindCaptureDevice(LVideoCaptureDevice& device, int mode);
  void SelectCurrentCaptureSource(LVideoCaptureDevice& device);
  void SetCaptureSource(int mode);
  bool IsSoundCaptureAvailable();
  bool IsPreviewHiddenWhileRecording();

  // --- output file and start checks ---
  bool PrepareOutputFile(char* path, const char* extension);
  bool WarnAmrWithoutMicrophone(const VideoOutputSettings& settings);
  bool Warn3gpResolution(const VideoOutputSettings& settings);
  bool WarnOgvResolution(const VideoOutputSettings& settings);
  bool WarnPresetResolution(const char* format);

  // --- chains (the recorder's helper, on the capture thread) ---
  LVideoSourcePtr BuildVideoChain(const LVideoSourcePtr& source) override;
  LSoundSource FilterRecordingSound(const LSoundSource& sound) override;
  bool CreateRecordingSink(LProcessInterface* owner, const LVideoFormat& sourceFormat, int sampleRate, uint8_t channels,
                           LVideoSinkPtr* videoSink, LSoundSink* soundSink) override;
  LVideoSinkPtr CreateDisplaySink(const LVideoSinkPtr& sink) override;
  LVideoSinkPtr CreatePreviewSink(const LVideoFormat& format) override;
  bool CreateEncoderChain(LProcessInterface* owner, const LVideoFormat& format, int sampleRate, uint8_t channels,
                          LVideoSinkPtr* videoOut, LSoundSink* soundOut, const char* path);
  bool IsScreenCapture() const;
  bool IsIPCameraCapture() const;
  // The first part of the video chain: B,G,R,A, the fixed rate, the edit
  // steps and the pause caption.
  LVideoSourcePtr PrepareRecordingSource(const LVideoSourcePtr& source, const char* path, bool live,
                                         LPauseCaptionFlag& pause);
  // Places the "OverlayEffect" watermark on the current chain's node.
  void UpdateWatermarkOverlay();
  MovraLiveEffects& GetLiveEffects() { return *m_effects; }
  void SelectVirtualOutput();
  void RestoreDefaultOutput();
  void StopPlaythrough();
  // Gives back the output stored under "Audio"/"OutputDefault" when the last
  // run left the virtual device as the default output.
  void RestoreOutputAfterCrash();
  // Checks the virtual audio device when the computer's sound is chosen.
  void CheckVirtualAudioDevice();

  void SetDockIconState(int index);
  // Warns (a system notification) when the recording folder's volume has
  // less free space than "WarnSpaceBelow" MiB (default 300); true when it
  // warned.
  bool WarnSpaceBelow();
  // Shows a system notification for seconds (nothing without a tray).
  void ShowNotification(const char* text, const char* title, int seconds);
  int GetStatusImageId() const { return m_statusImageId; }

  // --- what tests read ---
  const char* GetOutputPath() const { return m_outputPath; }
  const char* GetCommandLineFileName() const { return m_commandLineFile; }
  int GetPendingCommand() const { return m_pendingCommand; }
  bool IsCountdownBusy() const { return m_countdownBusy; }
  const std::vector<int>& GetQueuedCommands() const { return m_queuedCommands; }
  LCountdownDlg& GetCountdown() { return m_countdown; }
  MovraVideoRecorder& GetRecorder() { return m_recorder; }
  uint32_t GetSessionId() const { return m_sessionId; }
  int64_t GetElapsedMs() const { return m_elapsedMs; }
  int GetStopReason() const { return m_stopReason; }
  bool IsStartupDone() const { return m_showDeviceErrors; }
  // Takes the newest previewed frame (false when none came yet).
  bool CopyNewestFrame(LVideoFrame& out);
  MovraLivePreviewControl* GetPreviewControl() const { return m_preview.get(); }
  // The status line under the preview ("Ready  0:00:00").
  std::string GetStatusText() const;
  // The output options panel (null before creation).
  OutputOptionPanel* GetOutputOptionPanel() const;
  RecordingAreaSelectPanel* GetRecordingAreaPanel() const;

 private:
  void CreateControls();
  // The panels (main_dialog_panels.cpp). LayoutPanels places them above
  // bottom across width and answers their top.
  void CreatePanels();
  void DestroyPanels();
  int LayoutPanels(int width, int bottom);
  void UpdatePanels();
  bool RoutePanelCommand(uint32_t command);
  void LayoutControls();
  void UpdateStatusText();
  void UpdateControlTooltips();
  void PlaceCountdownWindow();
  void RunStartupTimer();
  void RestoreRecordedOutput();
  int FindPlaythroughDevice();
  void OnStartFailure(unsigned code);
  void ShowCaptureError();
  void RunStartupChecks();
  // Stops a recording without a question, shuts the window down and ends
  // the event loop.
  void StopAndQuit();
  void LayoutAfterResize();
  void OnRestoredCheck();
  int CaptureModeNow() const;

  // Flags.
  bool m_stopped = false;
  bool m_playAfterStopAllowed = true;
  bool m_scheduledRecording = false;
  bool m_automaticStop = false;
  bool m_maxTimeArmed = true;
  bool m_minimizedByProgram = false;
  bool m_minimizedAtStart = false;
  bool m_stopInProgress = false;  // the end-in-progress guard
  bool m_startInProgress = false;
  bool m_floatingControls = false;
  bool m_sourceChange = false;
  bool m_showDeviceErrors = false;  // start-up finished
  bool m_delayCommand = false;
  bool m_logon = false;
  bool m_sendToEditor = false;
  bool m_countdownBusy = false;
  bool m_blinkPhase = false;
  bool m_shutDown = false;
  // The effects of the video chain; the pause caption flag is shared with
  // the chain's pause caption node.
  std::unique_ptr<MovraLiveEffects> m_effects = std::make_unique<MovraLiveEffects>();
  LPauseCaptionFlag m_pauseCaption{m_effects->GetPause()};
  bool m_terminating = false;

  int m_state = 0;
  int m_statusImageId = 685;
  int64_t m_elapsedMs = 0;
  uint32_t m_startTimeMs = 0;
  int m_scheduledTimeLeft = 0;
  int m_soundCapture = 1;
  int m_stopReason = 0;
  int m_pendingCommand = 0;
  int m_countdownRetries = 0;
  char m_outputPath[260] = {};
  char m_commandLineFile[260] = {};
  char m_lastError[260] = {};
  char m_usageTag[260] = {};
  char m_captureSourceText[260] = {};
  uint32_t m_displaySleepHolder = 0;

  std::vector<int> m_queuedCommands;
  LCountdownDlg m_countdown;
  MovraVideoRecorder m_recorder;
  LRecorderSessionManager m_sessions;
  uint32_t m_sessionId = kLNoRecorderSession;
  LVideoFormat m_sourceFormat;
  LVideoFormat m_outputFormat;
  double m_outputFrameRate = 30.0;
  LSimpleFollowMouseAndZoom m_followMouse;
  LSPNoiseGateAdvanced m_noiseGate;
  LSoundPlayerTemplate<LSoundPlayerLLCA> m_playthroughPlayer;
  LSoundSource m_playthroughSource;
  LSoundSink m_playthroughSink;

  // The newest frame of the live preview and the control that paints it.
  LNewestFrameSink* m_displaySink = nullptr;
  std::shared_ptr<struct LNewestFrameStore> m_frames;
  std::unique_ptr<MovraLivePreviewControl> m_preview;

  std::vector<LKeyToCommandMap> m_keys;
  // The login manager's word that the system powers off or reboots.
  class PowerReceiver : public LPowerReceiver {
   public:
    explicit PowerReceiver(MainDialog* owner) : m_owner(owner) {}
    void OnPowerCommand(int command, int detail) override;

   private:
    MainDialog* m_owner;
  };
  PowerReceiver m_power{this};
  LMainWindowCommandListener m_listener;
  QLabel* m_statusLabel = nullptr;
  std::unique_ptr<class LMainWindowResizeWatch> m_resizeWatch;
  std::unique_ptr<class LStatusTrayItem> m_tray;
  std::unique_ptr<MainDialogPanels, MainDialogPanelsDeleter> m_panels;
};

// The one main window while it lives (null otherwise).
MainDialog* LGetMainDialog();

// The system's default output is the virtual audio device.
bool IsVirtualDeviceDefaultOutput();
