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

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/effects/countdown_window.h"
#include "app/effects/live_effects.h"
#include "app/main/capture_sound_check.h"
#include "app/main/recorder_sessions.h"
#include "app/handoff/remote_command.h"
#include "app/main/webcam_overlay_panel.h"
#include "app/main/webcam_recorder.h"
#include "app/options/options_dialog.h"
#include "app/options/schedule_runner.h"
#include "app/share/upload_pipeline.h"
#include "core/base/rectangle.h"
#include "core/os/command_line_api.h"
#include "core/os/device_notify.h"
#include "core/os/hot_key.h"
#include "core/os/key.h"
#include "core/os/key_handler.h"
#include "core/os/power.h"
#include "core/threads/queued_notify.h"
#include "gui/paint/info_bar.h"
#include "gui/paint/small_controls.h"
#include "gui/paint/tabbed_toolbar.h"
#include "gui/window/window.h"
#include "gui/window/window_timers.h"
#include "media/sound/noise_gate.h"
#include "media/sound/sound_player.h"
#include "media/sound/sound_player_llca.h"
#include "media/sound/sound_sink.h"
#include "media/video/cursor_overlay.h"
#include "media/video/follow_mouse.h"
#include "media/video/video_recorder.h"

class LInterWinMessageHandler;
class MovraRecordingsPanel;
class QKeyEvent;
class QLabel;
class QMenu;
class QMenuBar;
class QRect;
class LMenu;
class MovraTutorialNowInviteDialog;
class MovraLivePreviewControl;
class VideoOutputSettings;
class OutputOptionPanel;
class RecordingAreaSelectPanel;
class LPaintControlSelectionMap;
struct MainDialogPanels;
struct MainDialogPanelsDeleter {
  void operator()(MainDialogPanels* panels) const;
};
class CaptureMonitorPanel;
class PreviewMessagesPanel;
class MovraRecordingControlsSmallWindow;
class LMovraFullScreenWindow;
class EffectPanel;
struct EffectPanelDeleter {
  void operator()(EffectPanel* panel) const;
};
struct MainDialogBars;
struct MainDialogBarsDeleter {
  void operator()(MainDialogBars* bars) const;
};

// Control and command ids of the recording controls.
enum : int {
  kCmdRecordButton = 102,
  kCmdPauseButton = 103,
  kCmdStopButton = 104,
  kCmdSnapshotButton = 105,
  kCmdWebcamOverlayButton = 106,
  kCtlLivePreview = 5003,
  kCmdRecord = 1001,
  kCmdPause = 1002,
  kCmdStop = 1003,
  kCmdShowRecordings = 1004,
  kCmdShowRecordings2 = 1006,
  kCmdRestoreMainWindow = 1007,
  kCmdQuit = 1008,
  // The Help menu's first item, and its links (9021 + the link's index).
  kCmdHelpIndex = 9020,
  kCmdFirstHelpLink = 9021,
  kCmdSnapshot = 2010,
  kCmdFullScreen = 2020,
  kCmdLeaveFullScreen = 2021,
  kCmdCompactControls = 2032,
  kCmdRecordingsTab = 2340,
  kCmdSystemSleep = 2100,
  kCmdSystemWake = 2101,
  kCmdSystemShutdown = 2102,
  kCmdDevicesChanged = 2103,
  kTimerRestoredCheck = 90,
  kTimerThanksForTheWeek = 91,
  kTimerReadyLevels = 93,
  kTimerHeldCommandLines = 94,
  kTimerRepairLeft = 95,
  kTimerPendingRepairs = 96,
  kCmdRunOwnCommandLine = 3332,
  kCtlToolBar = 2000,
  kCtlInfoBar = 9599,
  kCtlDividerBelow = 2505,
  kCtlDividerAbove = 2506,
  kCtlSelectionMap = 5004,
  kCtlPreviewImage = 5005,
  kCtlPreviewBorder = 5006,
  kCtlCollapse = 5007,
  kCtlShareStrip = 5030,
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
                   public LCommandLineApiInterface,
                   public LHotKeyEventHandler,
                   public ScheduleRunnerHost,
                   public MovraOptionsHost,
                   public WebcamRecorderHost,
                   public LScreenCaptureHost {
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
  // A later start's command line (or the command socket's). One that comes
  // while a start or a stop is under way is carried out after it, in turn.
  void OnRemoteCommandLine(const LPipeArgumentBlock& block);
  // Starts the screen capture of the recording the arguments (argv[0] the
  // sender) ask for at once, when the window waits ready and stands clear
  // of the recorded area; true when one was started (the caller ends it if
  // its start did not take it).
  bool StartCaptureAheadIfReady(int argc, const char* const* argv);
  void RunOwnCommandLine();
  int OnCommandLine(int argc, const char* const* argv, char* reply) override;
  void RunPendingCommand();

  // --- window operations ---
  void OnCreate() override;
  void OnWindowReady() override;
  void OnDestroy() override;
  bool OnCancel() override;
  void Close() override;
  void OnWindowMinimized() override;
  void OnWindowRestored() override;
  // Hidden (to the tray's icon, "-hide") the window shows no preview: its
  // capture stops as while minimised (state 4) and starts again on showing.
  void OnWindowHidden() override;
  void OnWindowShown() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  // The window's help (the toolbar's help icon, the Help command): the
  // program's help page, or the info bar says why there is none.
  void OnHelp(uint32_t command, uint32_t detail) override;
  void OnTimer(int32_t id) override;
  void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) override;
  void OnQueuedNotify(unsigned int code, const void* data, unsigned long value);

  // --- recording states ---
  bool IsRecording() const override { return m_state == 2 || m_state == 3; }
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
  // frame: where the window is being placed, when the window system has not
  // moved it there yet (the window's own rectangle otherwise).
  void MinimizeIfCoveringCaptureArea(const LRectangle* frame = nullptr);
  void PauseRecording();
  void ResumeRecording();
  void OnStopCommand();
  void StopRecordingOrPrompt();
  void StopRecording();
  bool EndRecording(bool notify);
  // The mark of a running recording, settled at its end: it stays for the
  // next start's repair when the writer left the file for it (true).
  // Its record for the repair (pending_repairs.h) is removed, or kept with
  // what stopped it.
  bool SettleRecordingStarted();
  // After a stop that left the file for the next start (its finish failed,
  // the window's box says nothing else): what was kept, whether it plays
  // as it is, and what happens next.
  void ShowRecordingLeftForRepair();
  // While it records: once per recording, a notice in the info bar when
  // the writer keeps no recovery journal (a crash would lose the file).
  void ShowJournalNotice();
  void StopCapture();
  void StartNewRecording();
  // The recorded time a recording may reach (ms): the maximum recording
  // time, or what is left of a scheduled recording when that is less.
  int64_t GetRecordingTimeLimit() const;
  void CheckMaxRecordingTime(int64_t ms);
  void SetSoundCaptureEnabled(int on);
  void RestoreMainWindow();
  // A request to end the process from outside (a termination signal, the
  // system going down): a recording stops as "-stop" stops it, with no
  // question, then the program quits.
  void OnTerminationRequest();
  // True once a termination request ends the program: the settings written
  // from then on are synced together when the program ends, and the window
  // is left to the end of the process rather than taken down (Shutdown).
  bool IsEndingByTermination() const { return m_terminating; }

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

  // --- menus, toolbar, keys, info bar (main_menu.cpp, main_layout.cpp) ---
  void BuildApplicationMenu();
  void BuildMenus();
  void BuildPreviousSelectionsMenu();
  void BuildToolBar();
  void SetZoom(int percent);
  void SetScreenButtonImage(int mode);
  // Rebuilds the menu bar unless "MenuRedrawCrash" says a rebuild crashed.
  void RebuildMenusGuarded();
  // The recording area panel's entry: only after the menus were built.
  void RebuildMenusFromAreaPanel();
  void ShowScreenMenu();
  void ShowEffectsMenu();
  void ShowFiltersMenu();
  void ShowShareMenu();
  void ShowPreviewContextMenu();
  void ShowMonitorMenu();
  // The menu shown last by one of the Show...Menu operations.
  const std::vector<LStatusMenuItem>& GetLastPopupMenu() const { return m_lastPopup; }
  static std::vector<LStatusMenuItem> ReadMenu(QMenu* menu);
  // The quit confirmation while recording; false keeps the window.
  bool CanClose();
  // The keyboard table's command for a key (first matching row), 0 for none.
  int32_t FindKeyCommand(LKey key) const;
  // Ctrl+Q and Ctrl+H of the program's menu; 0 for any other key.
  int32_t FindApplicationKeyCommand(LKey key) const;
  bool OnKeyDown(LKey key);
  // The application's key filter: true swallows the event.
  bool HandleLocalKeyEvent(QKeyEvent* event);
  // Commands of the menus, the toolbar and the drop-downs; true when done.
  bool OnMenuCommand(uint32_t command);
  void ShowRecordingsView(bool on);
  // While the recordings view shows, the controls it lies over leave the
  // keyboard's Tab chain (and a focus among them goes to the list); they
  // come back when it goes.
  void KeepCoveredControlsFromKeyboard(bool covered);
  bool IsRecordingsViewShown() const { return m_recordingsShown; }
  // The measures of showing the preview at actual size: the window's least
  // content size, its screen's rectangle, its position, and what the window
  // has besides the preview.
  void GetActualSizeMetrics(int* minWidth, int* minHeight, LRectangle* screen, int* x, int* y, int* extraWidth,
                            int* extraHeight);
  // The info bar: "Recording successful." and the like. Style 0 notice,
  // 1 success, 2 problem; the long form adds up to three buttons (null text:
  // none) whose commands reach this window when clicked.
  void ShowInfoMessage(const char* text, int style);
  // Opens one of the maker's pages, or says in the info bar that none can
  // be opened (url empty: no host is set).
  void OpenMakerWebPage(const std::string& url);
  void ShowInfoMessage(const char* text, const char* text1, int32_t command1, const char* text2, int32_t command2,
                       const char* text3, int32_t command3, int style);
  LInfoBar* GetInfoBar() const { return m_infoBar.get(); }
  // The banner inviting to the video tutorials, under the toolbar's right end.
  void ShowTutorialInvite();
  MovraTutorialNowInviteDialog* GetTutorialInvite() const { return m_tutorial.get(); }
  LTabbedToolBar& GetToolBar() { return m_toolbar; }
  QMenuBar* GetMenuBar() const { return m_menuBar; }
  // Calls the hot-key and panel parts make during the quit confirmation.
  struct CanCloseHooks {
    std::function<void()> unregisterHotKeys;
    std::function<void()> registerHotKeys;
    std::function<void()> closeOverlayPreview;
  };
  void SetCanCloseHooks(CanCloseHooks hooks) { m_canCloseHooks = std::move(hooks); }
  // The main-menu operations of the window.
  void EnableMenuItem(uint32_t command, bool enable) override;
  void EnableMenuItems(const uint32_t* commands, bool enable) override;
  void EnableMenuItemRange(uint32_t first, uint32_t last, bool enable) override;
  void CheckMenuItem(uint32_t command, bool check) override;
  void CheckMenuRadioItem(uint32_t first, uint32_t last, uint32_t checked) override;
  void SetMenuItemTitle(uint32_t command, const char* title) override;
  void SetMenuItemTitleAndShortcut(uint32_t command, const char* title);
  void RemoveMenuItem(uint32_t command) override;
  void InsertMenuItem(uint32_t before, uint32_t command, const char* title) override;
  void InsertMenuSeparator(uint32_t before) override;
  void InsertMenuSeparatorWithId(uint32_t before, uint32_t separator) override;
  bool IsMenuItemEnabled(uint32_t command);
  void SetMenuItemToolTip(uint32_t command, const char* text);
  void InsertMenuItemAfter(uint32_t after, uint32_t command, const char* title);

  // --- preview and capture source ---
  void StartPreview();
  void StopPreview();
  bool SetCaptureDevice();
  int FindCaptureDevice(LVideoCaptureDevice& device, int mode);
  // The fast capture's "LAVQuality" from its output settings (screen
  // capture with "UseAVCaptureScreen" on).
  static void StoreFastCaptureQuality();
  // The pixel rectangle of the program's own top-level window with that
  // id, when it is shown and not minimised.
  static bool FindOwnWindowRect(uint64_t id, LRectangle& out);
  void SelectCurrentCaptureSource(LVideoCaptureDevice& device);
  // The screen device a recording opens with the stored settings, from its
  // capture rectangle (the stored one, with a chosen window's place): zoomed
  // and cut to even sizes; own: the program's window (0 before it exists);
  // no billboard when the floating controls show.
  static void FormatScreenCaptureDevice(LVideoCaptureDevice& device, LRectangle rect, uint64_t own,
                                        bool floatingControls);
  // The sound a recording started now records, into sound (empty: none):
  // the chosen input, else the default one. True when it is the chosen one.
  static bool GetRecordingSoundMoniker(char sound[260], bool scheduled);
  void SetCaptureSource(int mode);
  bool IsSoundCaptureAvailable();
  static bool IsSoundCaptureAvailable(bool scheduled);
  bool IsPreviewHiddenWhileRecording();

  // --- output file and start checks ---
  bool PrepareOutputFile(char* path, const char* extension);
  bool WarnAmrWithoutMicrophone(const VideoOutputSettings& settings);
  bool Warn3gpResolution(const VideoOutputSettings& settings);
  bool WarnOgvResolution(const VideoOutputSettings& settings);
  bool WarnPresetResolution(const char* format);

  // --- chains (the recorder's helper, on the capture thread) ---
  LVideoSourcePtr BuildVideoChain(const LVideoSourcePtr& source) override;
  // The screen sources' highlight settings ("Highlight...Opacity" and
  // "Highlight...Smoothness" of "Settings"), on their grabbing threads.
  void GetHighlightParameters(LScreenHighlightParameters& parameters) override;
  LSoundSource FilterRecordingSound(const LSoundSource& sound) override;
  bool CreateRecordingSink(LProcessInterface* owner, const LVideoFormat& sourceFormat, int sampleRate, uint8_t channels,
                           LVideoSinkPtr* videoSink, LSoundSink* soundSink) override;
  LVideoSinkPtr CreateDisplaySink(const LVideoSinkPtr& sink) override;
  LVideoSinkPtr CreatePreviewSink(const LVideoFormat& format) override;
  bool CreateEncoderChain(LProcessInterface* owner, const LVideoFormat& format, int sampleRate, uint8_t channels,
                          LVideoSinkPtr* videoOut, LSoundSink* soundOut, const char* path) override;
  // The webcam of a recording whose webcam goes into a file of its own
  // (main_dialog_webcam.cpp): its chain, its notifications, its snapshots.
  LVideoSourcePtr BuildWebcamOverlayChain(const LVideoSourcePtr& chain, const char* path, bool mainIsLive) override;
  void OnWebcamCaptureNotify(unsigned code, const void* data, unsigned long length) override;
  bool AskOverwriteSnapshot(const char* fileName) override;
  void ReportSavedFile(const char* path) override;
  // The "-webcam" file beside the recording's path, when the webcam is
  // recorded apart; the webcam recorder is told it.
  void PrepareWebcamOutput();
  MainWebcamOverlayPanel& GetWebcamPanel() { return *m_webcamPanel; }
  WebcamOverlayRecorder& GetWebcamRecorder() { return *m_webcamRecorder; }
  bool IsScreenCapture() const;
  bool IsIPCameraCapture() const;
  // The first part of the video chain: B,G,R,A, the fixed rate, the edit
  // steps and the pause caption.
  LVideoSourcePtr PrepareRecordingSource(const LVideoSourcePtr& source, const char* path, bool live,
                                         LPauseCaptionFlag& pause);
  // Places the "OverlayEffect" watermark on the current chain's node.
  void UpdateWatermarkOverlay();
  // The effect panel (main_dialog_effects.cpp): its sections open and
  // close from the effect buttons, menus and message 135; the watermark
  // button runs the live watermark dialog.
  EffectPanel* GetEffectPanel() const { return m_effectPanel.get(); }
  void ShowEffectSection(int panelCommand, bool repeated);
  // Makes the window tall enough for the open effect section.
  void GrowForEffectPanel();
  // Back to the size from before GrowForEffectPanel once the panel closed
  // (unless the user sized the window since).
  void ShrinkAfterEffectPanel();
  struct EffectGrowth {
    int heightBefore = 0;  // 0: the window did not grow for the panel
    int topBefore = 0;
    int grownHeight = 0;
  } m_effectGrowth;
  void OpenWatermarkDialog();
  void CreateEffectPanel();
  void DestroyEffectPanel();
  void LayoutEffectPanel(int x, int y, int width, int height);
  // The caption counts the recording time while a recording runs.
  void SetEffectsRecording(bool recording);
  // Full screen closes the open effect section and leaving it opens the
  // same one again.
  void SetFullScreenEffects(bool entering);
  MovraLiveEffects& GetLiveEffects() { return *m_effects; }
  void SelectVirtualOutput();
  void RestoreDefaultOutput();
  void StopPlaythrough();
  // Gives back the output stored under "Audio"/"OutputDefault" when the last
  // run left the virtual device as the default output.
  void RestoreOutputAfterCrash();
  // Checks the virtual audio device when the computer's sound is chosen.
  void CheckVirtualAudioDevice();

  // --- after a recording, start-up notices, clean-up (after_stop.cpp) ---
  bool CopyToMirrorFolder(const char* path);
  bool AppendRecordingsLog(const char* path, int64_t durationMs, const char* device);
  void SendToRelatedEditor(const char* path);
  void ShowRecordingNotification();
  // Moves the recordings "recordings.log" lists in the default recording
  // folder to the Trash when they are older than "AutoDeleteDuration" days,
  // and the oldest one when the volume runs short of space.
  void CleanUpRecordingFolder();
  void ShowFirstRunTip();
  void ShowRelatedProgramOffer();
  void ShowDefaultNameHint();
  void OnMicrophoneAccessGranted(bool granted);
  // Scheduled recordings (main_dialog_schedule.cpp): the task list, its
  // check of every second (timer 8), the start message (timer 14), and the
  // Options sheet's calls.
  void LoadScheduledTasks();
  void CheckScheduledRecordings();
  bool StartScheduledRecording(const ScheduledTaskHelper& task, int64_t durationMs) override;
  void StopScheduledTask() override;
  void SetAutomaticStop() override { m_automaticStop = true; }
  void ShowScheduleNotice(const char* text, const char* title) override;
  bool SelectScheduledCaptureSource(int mode);
  void OnScheduledTasksChanged() override { LoadScheduledTasks(); }
  bool HasScheduledTaskLongerThan(int64_t ms) override { return m_schedule.HasScheduledTaskLongerThan(ms); }
  void AutoDeleteRecordings() override { CleanUpRecordingFolder(); }
  void SetSoundEnabled(bool enabled) override;
  bool IsFullScreenRecordingShown() override;
  void OnRecordingFormatChosen(int index, const char* text) override;
  ScheduleRunner m_schedule;
  bool m_scheduledMessage = false;
  // The file a click on the last system notification opens ("" for none).
  const char* GetNotificationTargetPath() const { return m_notifyTargetFlag ? m_notifyTarget : ""; }
  // The stop and interval tones and the other sounds of the window.
  void PlayTone(int soundId);
  // Timer 12: the hint at the recordings button after the first recording.
  void ShowRecordingsHint();
  // Timer 21: leaves the actual-size preview once the output outgrows the
  // preview area (asks once, unless told not to).
  void CheckActualSizePreview();
  // Notification 527: the captured window has gone.
  void OnCapturedWindowGone();
  // After a camera recording: asks to use the system clock for a camera
  // whose recording length strays more than a fifth from the wall clock.
  void CheckRecordingClock();
  // Commands 2100 and 2101: the system goes to sleep and wakes.
  void OnSystemSleep();
  void OnSystemWake();
  // Command 2103: a camera or capture device came or went; an enabled
  // webcam overlay takes its camera again. Waits while the capture source
  // changes or the overlay is being enabled.
  void OnDevicesChanged();
  // Command 106: turns the webcam overlay on when it is off (the idle
  // preview's chain is built again to hold it) and shows its settings.
  void ToggleWebcamOverlayButton();

  // --- the tools of the toolbar and the menus (main_dialog_tools.cpp) ---
  // The commands of the convert menu, the maker's pages, the suite's
  // programs and the webcam overlay item; false when the command is none
  // of them.
  bool OnToolCommand(uint32_t command);
  // Command 2712: the "Save As" menu of the selected recording, under the
  // toolbar button that asked for it (Save As, or Convert).
  void ShowConvertMenu(int32_t button = 2712);
  // The video targets other than the recording's own extension (compared
  // exactly, lower case).
  static void AddConvertTargets(LMenu& menu, const char* path);
  // Command 2023 (and 106's menu sibling): the webcam overlay on and its
  // section toggled.
  void ShowWebcamOverlayFromMenu();
  // The effect panel's part of the output panel's commands 139 to 146.
  void ApplyOutputEffectCommand(int command);
  // The address of the maker's page a command opens (2355, 2362, 2604,
  // 2607); empty when its host is not set.
  static std::string GetWebPageAddress(uint32_t command);
  // The Help tab's page buttons: disabled, with the reason as their
  // tooltip, while their address is not set.
  void UpdateWebPageButtons();
  // The related program of a suite command ("" for none).
  static const char* GetSuiteProgramName(uint32_t command);
  void RunSuiteProgram(uint32_t command);
  // Command 1029: the running audio editor gets "-restore" over its
  // command socket, else it is started.
  bool RunRelatedAudioEditorRestore();
  // The menu bar's items that follow the capture mode, the recording, the
  // displays and the floating controls.
  void UpdateMenuCommands();
  // The hints of the preview's start (bubble counts in "Settings").
  void ShowWebcamHint();
  void ShowWebcamOverlayHint(int count);
  void ShowGreenScreenHint();
  // The tutorial banner: once, from the second start on, when its page has
  // an address.
  void ShowTutorialInviteOnce();
  // The commands that reached no handler (tests walk the menus with it).
  const std::vector<uint32_t>& GetUnhandledCommands() const { return m_unhandledCommands; }
  // Info bar buttons shown that the list of the window's offers
  // (LMainWindowInfoBarOffers) does not hold, as "title (command)".
  const std::vector<std::string>& GetUnlistedInfoBarOffers() const { return m_unlistedOffers; }

  // The recordings view, after the question a paused recording asks
  // (commands 1004, 1006 and 2373).
  void ShowRecordingsList();
  // The last recording in the player (the info bar's "Play Recording");
  // without its file, the recordings list.
  void PlayLastRecording();
  // The desktop's sound settings, or what to install for them.
  void OpenSoundSettings();
  // A help topic's page, or why there is none.
  void OpenHelpTopic(const char* topic);

  void SetDockIconState(int index);
  // Warns (a system notification) when the recording folder's volume has
  // less free space than "WarnSpaceBelow" MiB (default 300); true when it
  // warned.
  bool WarnSpaceBelow();
  // Shows a system notification for seconds (nothing without a tray).
  void ShowNotification(const char* text, const char* title, int seconds);
  int GetStatusImageId() const { return m_statusImageId; }

  // --- shell services, hot keys and window messages ---
  // The title: "Movra by KOV Software", then " - " and the file name of the
  // path when there is one.
  void SetTitle(const char* path);
  // The standard commands of the main window (window, application and help
  // commands); false when the command is none of them.
  bool OnStandardCommand(uint32_t command, uint32_t detail);
  // A command line of two arguments whose second is a "kov.movra:" URL goes
  // to the redirect waiters; true when it was one.
  bool DispatchUrlScheme(int argc, const char* const* argv);
  void OpenSuggestionPage(const char* text);
  void OpenRelatedProgramsWindow();
  // The dock has no badges here: these do nothing.
  void SetDockBadge(const char* imageName);
  void SetDockBadgeId(int id);
  void ClearDockBadge();
  void SetStatusItemImage(int id);
  // System notifications (the desktop's notification service); a click on
  // one opens the stored target file, when the target flag is set.
  void Notify(const char* text, const char* title, int seconds);
  void NotifyText(const char* text);
  void RemoveNotification();
  // The notification of a finished recording: a click opens the file.
  void NotifyRecordingFile(const char* path, const char* text, const char* title = "Recording Stopped",
                           int seconds = 7);
  void OpenNotifiedRecording();
  void OnNotificationDismissed() {}
  const char* GetNotificationTarget() const { return m_notifyTargetFlag ? m_notifyTarget : ""; }
  // The application hides (all its windows minimised) and comes back.
  void ApplicationWillHide();
  void ApplicationWillUnhide();
  // Each time the main window becomes the active window.
  void OnBecameKey();
  void OnThanksForTheWeekTimer();
  // A second start with "-surveysched" alone.
  void OnSurveyStartWhileRunning();
  void OnWindowActivated() override { OnBecameKey(); }
  // Before the window's contents go: the capture stops.
  void ReleaseCaptureForDestroy();

  // Hot keys: registered with the process's list over the X server.
  void OnHotKeyPressed(int id) override { OnHotKey(id); }
  void OnHotKey(int entryId);
  void RegisterHotKeys();
  void UnregisterHotKeys();
  bool AreHotKeysRegistered() const { return m_hotKeysRegistered; }
  int GetHotKeyCommandNumber(int command) const;
  bool GetHotKeyTextForCommand(char* text, int number);
  static LKey ReadHotKeyEntryKey(const char* entryPath);
  static void SetHotKeyForCommand(int number, LKey key);
  static int AllocateHotKeyId(const char* hotkeySection);
  static void AddDefaultHotKeys();
  void ApplyZoom(int percent, bool force);
  int GetZoom() const { return m_zoomPercent; }
  void ToggleFollowCursor();
  void ApplyFollowCursor();

  // Window messages of panels, the preview and child windows.
  void OnMessage(uint32_t code, intptr_t x, intptr_t y, void* record);
  bool OpenOptions(int page, int arg);
  bool SuspendForSettings(bool stopRecording);
  void ResumeAfterSettings(bool restartPreview);
  bool IsSuspendedForSettings() const { return m_settingsSuspended; }
  void ApplySettingsChanges(bool keysChanged);
  void ApplyNewSoundSettings();
  void CenterCaptureRectOn(int x, int y);
  // Display n (1 the primary, 0 the whole desktop) becomes the capture
  // area, unless a recording runs; false then.
  bool SelectDisplay(int display);
  // Stores rect as the capture area and starts the preview on it (nothing
  // when it is the area applied last).
  void ApplyCaptureRectangle(const LRectangle& rect);
  void RememberCaptureSource();
  // The sound server's word that sound inputs went away (their names).
  void OnAudioDeviceRemoved(const std::vector<std::string>& names);
  void StartAudioDeviceWatch();
  // The last preview point of messages 37 to 39 in frame pixels.
  LPixelPoint GetLastCaptionPoint() const { return m_captionPoint; }

  // Capture mode and source (the rest of the preview and start steps).
  bool ConfirmCaptureModeChange(int mode);
  void RestartCapture();
  void TogglePreview(bool forceOn);
  // The preview messages panel over the preview area: a message in a state
  // (0 stays until an error or arming, 3 plain), the capture mode's error
  // with Retry (an empty text gives the mode's own), hiding it, and the
  // notice that the preview is disabled while the screen is recorded.
  void ShowPreviewMessage(const char* text, int state);
  void ShowPreviewConnectionError(const char* text);
  void HidePreviewMessage();
  void ArmPreviewMessages();
  void ShowPreviewDisabledMessage();
  // Shows the live preview (5003) and its border (5006, not in full screen).
  void ShowPreviewControl(bool show);
  void FitPreviewToActualSize(bool on);
  // Command 2018: shows the preview at the recording's pixel size (1:1) or
  // fitted to the window again; the choice is kept as "ActualSizePreview".
  void ToggleActualSizePreview();
  bool IsActualSizePreview() const { return m_actualSize; }
  // The preview's size while it is shown at actual size, else empty.
  LRectangle GetActualSizeRect() const { return m_actualSize ? m_actualSizeRect : LRectangle(); }
  static int GetCaptureModeOfMoniker(const char* moniker);
  // The first device of the kind (2 webcam, 4 capture device) when it
  // opens, stored under key for the next time.
  static bool TakeFirstCaptureDevice(LVideoCaptureDevice& device, int mode, const char* key);
  // With a capture window stored ("ScreenCaptureWindowID" above 0) its
  // bounds; a window that is gone is forgotten and rect stays.
  static void ReadCaptureWindowRect(LRectangle& rect);
  // The stored "Zoom" applied to a screen rectangle.
  static LRectangle ZoomedCaptureRect(const LRectangle& rect);
  // The commands of the capture source, options pages, zoom and preview;
  // false when the command is none of them.
  bool OnCaptureCommand(uint32_t command);
  // Raises the sound channels to two for a device that needs them.
  static void AdjustSoundChannelsForDevice(VideoOutputSettings& settings);
  // The save panel "Enter File Name" for the next recording or snapshot in
  // the folder; false when cancelled or the name is not valid.
  bool PromptForRecordingName(char* path, const char* folder, const char* extension, bool image);
  // A scheduled recording's file: the task's name, then " 2", " 3", ...
  // while that file exists.
  static void MakeScheduledRecordingPath(char* path, const char* folder, const char* taskName, const char* extension);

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
  // The selection map (null before the panels exist).
  LPaintControlSelectionMap* GetSelectionMap() const;
  // The capture monitor strip (null before creation).
  CaptureMonitorPanel* GetCaptureMonitorPanel() const;
  // The preview messages panel (null before creation).
  PreviewMessagesPanel* GetPreviewMessagesPanel() const;
  // The floating recording controls (null before creation) and whether the
  // window has shrunk into them.
  MovraRecordingControlsSmallWindow* GetFloatingControls() const;
  bool IsCompactControlsShown() const;
  // Command 2032: the window shrinks into the floating controls while the
  // screen is recorded, and back.
  void ToggleCompactControls();
  // Command 2020: the window goes full screen with only the preview and the
  // control bar along the bottom, and back (2021, Escape).
  void ToggleFullScreenBar();
  LMovraFullScreenWindow* GetFullScreenBar() const;

  // Snapshots (main_dialog_snapshot.cpp): the Snapshot command, the picture
  // of the live capture (the next frame at the display sink) or of the
  // screen, its move from the private temporary file to its final name,
  // and the notification that tells the user.
  void TakeSnapshot();
  void CaptureSnapshot();
  bool ConfirmSnapshotOverwrite(const char* temporary, char* finalPath);
  virtual void OnSnapshotTaken(const char* path, bool saved);
  // Notifications 540 and 541 of the display sink.
  void OnSnapshotNotify(unsigned code, const void* data, unsigned long length);
  // Timers 7 (end of the flash) and 22 (the delayed snapshot).
  void OnSnapshotTimer(int32_t id);
  bool IsSnapshotFlashOn() const { return m_snapshotFlash; }

  // The check that a camera or capture device has some sound input
  // (main_dialog_sound_check.cpp): started for such devices when the user
  // picks them, its answer is command 2614; timer 28 ends the thread.
  void StartCaptureSoundCheck(const char* videoMoniker);
  void OnCaptureSoundCheckTimer();
  void OnNoCaptureSound();

 private:
  // The display sink wrapped in the snapshot sink (capture thread).
  LVideoSinkPtr WrapDisplaySinkForSnapshots(const LVideoSinkPtr& sink);
  // The snapshot sink of the running capture, when it still runs there.
  class LVideoSnapshotSinkToFile* GetLiveSnapshotSink();
  bool GrabSnapshotFromScreen(LImageBuffer& image);

 public:
  // What the preview and panel messages (43, 49-52, 61, 62) handed on:
  // the preview's displayed rectangle and frame size, and what goes to the
  // floating controls and the effect panel's webcam overlay editor, kept
  // here until those exist in this window (main_dialog_messages.cpp).
  struct PreviewMessageState {
    LRectangle shown;
    int frameWidth = 0, frameHeight = 0;
    int displayScalePercent = -1;  // -1: none given
    bool overlayRectCleared = false;
    int floatingControlFlags = -1;  // -1: none given
    int webcamButtonImage = -1;     // -1: the button is not shown
    // The webcam overlay editor's calls in order: "enable 0", "move dx dy",
    // "resize delta anchor", "placed".
    std::vector<std::string> overlayCalls;
  };
  const PreviewMessageState& GetPreviewMessageState() const { return m_previewMessages; }
  // The recording options under the collapse button are hidden ("ControlCollapsed",
  // hidden by default); ToggleOptions flips and stores it (message 41).
  bool AreOptionsHidden() const { return m_optionsHidden; }
  void ToggleOptions();
  void UpdateWebcamOverlayButtonImage();

  // The Help menu's links: a table of {title, page} ended by a null title;
  // link i is command 9021 + i and opens its page of the product's site.
  struct LHelpLinksData {
    const char* title;
    const char* page;
  };
  struct LHelpLinks {
    const LHelpLinksData* entries = nullptr;
    uint64_t count = 0;
  };
  static constexpr uint64_t kHelpLinkLimit = 19;  // commands 9021 to 9039
  void AddHelpLinks();
  const LHelpLinks& GetHelpLinks() const { return m_helpLinks; }
  // True when the command was one of the links (its page is opened).
  bool OnHelpLinkCommand(uint32_t command);

 private:
  // The Window and Help menus after each build of the menu bar, and the
  // close item of File (main_menu.cpp).
  void AddWindowAndHelpMenus();
  void AddHelpLinksToMenu();
  LHelpLinks m_helpLinks;
  // Preview and panel messages (main_dialog_messages.cpp).
  void OnPreviewFrameGeometry(LRectangle* shown, int* frameSize);
  PreviewMessageState m_previewMessages;
  bool m_optionsHidden = false;

  void CreateControls();
  void CreatePreviewParts();
  // The panels (main_dialog_panels.cpp). LayoutPanels places them above
  // bottom across width and answers their top.
  void CreatePanels();
  void CreatePreviewMessages();
  void CreateSelectionMap();
  // The display pictures under the selection map (once, when its variant
  // or "ShowBackScreen" is on).
  void CaptureSelectionMapBackgrounds();
  // The selection map follows the stored capture rectangle and window.
  void SyncSelectionMap();
  void DestroyPanels();
  int LayoutPanels(int width, int bottom);
  // The preview messages panel takes the preview area; shown only while it
  // has something to show and the window shows its preview area.
  void LayoutPreviewMessages(int x, int y, int width, int height);
  void SyncPreviewMessagesView();
  void UpdatePanels();
  bool RoutePanelCommand(uint32_t command);
  // The recordings list of the recordings view (main_dialog_recordings.cpp).
  class RecordingsList;
  bool RouteRecordingsListCommand(uint32_t command);
  // The list's key table, asked first while the recordings view is shown.
  bool HandleRecordingsListKey(LKey key);
  void CreateRecordingsList();
  void LayoutRecordingsList(int x, int y, int width, int height);
  void DestroyRecordingsList();
  // Tells the recordings list which file is being written and has it reload
  // (command 1011); nothing while the list was never made.
  void RefreshRecordingsList();
  // The e-mail of a recent recording (2368 to 2372) and the share strip's
  // commands; true when taken.
  bool RouteShareCommand(uint32_t command);
  void CreateShareStrip();
  // The strip over the right end of the toolbar's tab row, while there is
  // room for it.
  void PlaceShareStrip();

 public:
  // The recordings list, once the recordings view made it (else null).
  MovraRecordingsPanel* GetRecordingsListPanel();
  // The upload destination chooser of the sharing tools; without one they
  // say that uploading is not available.
  void SetUploadDestinationChooser(ChooseUploadDestinationFunction chooser) { m_uploadChooser = std::move(chooser); }
  const ChooseUploadDestinationFunction& GetUploadDestinationChooser() const { return m_uploadChooser; }
  class ShareStripControl* GetShareStrip() const { return m_shareStrip.get(); }

 private:
  // The capture monitor and the recording bars (main_dialog_bars.cpp).
  void CreateBars();
  void DestroyBars();
  void LayoutMonitorPanel(int x, int y, int width, int height);
  void UpdateBars();
  void UpdateMonitorTime();
  // While the program waits ready the meter reads the kept input (timer
  // kTimerReadyLevels, ten times a second).
  void ShowReadyLevels();
  void NotifyBars(unsigned code, const void* data, unsigned long value);
  bool RouteBarCommand(uint32_t command);
  void UpdateFloatingControls();
  // True (after placing the bar) while the window is the floating controls.
  bool LayoutCompactControls();
  void LayoutControls();
  void UpdateStatusText();
  void UpdateControlTooltips();
  void PlaceCountdownWindow();
  void RunStartupTimer();
  // The pending repairs, once the start's command is carried out and the
  // window is idle (timer kTimerPendingRepairs until it is).
  void RecoverPendingRecordingsWhenIdle();
  // Shows the window held back while the start's recording began.
  void ShowAfterStart();
  // Before a message box: a start that asks something does not record the
  // time of the question, shows its window, and shows the screen in it.
  void OnBeforeQuestion();
  void RestoreRecordedOutput();
  int FindPlaythroughDevice();
  void OnStartFailure(unsigned code);
  void ShowCaptureError();
  void RunStartupChecks();
  // A command line (a later start's, the command socket's) as it came.
  void RunRemoteCommandLine(const LPipeArgumentBlock& block);
  // Carries out the oldest held command line once no start or stop is under
  // way (timer kTimerHeldCommandLines), the next ones on later turns.
  void RunHeldCommandLine();
  // Stops a recording without a question, shuts the window down and ends
  // the event loop.
  void StopAndQuit();
  void LayoutAfterResize();
  void OnRestoredCheck();
  // "Stop recording when Movra is opened again" applies now: a screen
  // recording runs, hiding the window for it and the quick stop are on.
  bool IsQuickStopArmed() const;
  // Brings a minimised window back for the recording's own controls; that
  // restore is not the user's quick stop.
  void ShowNormalForControls();
  int CaptureModeNow() const;

  // Flags.
  bool m_stopped = false;
  bool m_playAfterStopAllowed = true;
  bool m_scheduledRecording = false;
  bool m_automaticStop = false;
  bool m_maxTimeArmed = true;
  bool m_minimizedByProgram = false;
  bool m_minimizedAtStart = false;
  bool m_restoredByProgram = false;  // the next restore is the program's own
  bool m_compactLeftOnIcon = false;  // a recording ended with the floating controls on the icon
  bool m_compactSentToIcon = false;  // this recording's floating controls went to the icon
  // The recording area's selection hides the window and shows it again
  // itself; the preview follows the area it stores, not the hiding.
  bool m_hiddenForSelection = false;
  bool m_stopInProgress = false;     // the end-in-progress guard
  bool m_journalNoticeShown = false;  // this recording's no-journal notice
  std::string m_repairRecord;         // the running recording's repair record
  bool m_repairIdentityKept = false;  // its file's identity is in the record
  std::string m_stopErrorText;        // the capture error that stopped it
  bool m_repairLeftAtStop = false;    // its stop left the file for a later start
  bool m_startInProgress = false;
  bool m_beginningCapture = false;  // BeginCapture runs (preview stopped, devices set)
  bool m_floatingControls = false;
  bool m_sourceChange = false;
  bool m_enablingWebcamOverlay = false;  // command 2103 runs
  bool m_showDeviceErrors = false;       // start-up finished
  bool m_showAfterStart = false;         // shown once the start's recording began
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
  // The webcam in the corner of the main recording, and the webcam beside
  // it in a file of its own.
  std::unique_ptr<MainWebcamOverlayPanel> m_webcamPanel =
      std::make_unique<MainWebcamOverlayPanel>(&m_effects->GetVideoEffects().flip, &m_effects->GetChromaKey()->helper);
  std::unique_ptr<WebcamOverlayRecorder> m_webcamRecorder =
      std::make_unique<WebcamOverlayRecorder>(&m_effects->GetVideoEffects().flip, &m_effects->GetChromaKey()->helper);
  bool m_terminating = false;

  int m_state = 0;
  int m_statusImageId = 685;
  int64_t m_elapsedMs = 0;
  uint32_t m_startTimeMs = 0;
  int64_t m_scheduledTimeLeft = 0;
  int m_soundCapture = 1;
  int m_stopReason = 0;
  int m_pendingCommand = 0;
  int m_countdownRetries = 0;
  char m_outputPath[260] = {};
  char m_commandLineFile[260] = {};
  std::string m_playFile;  // the file "-play" names
  char m_lastError[260] = {};
  char m_usageTag[260] = {};
  char m_captureSourceText[260] = {};
  std::string m_fileToShare;
  bool m_slowComputer = false;
  std::unique_ptr<class LPlayResourceSoundThread> m_toneThread;
  uint32_t m_displaySleepHolder = 0;

  std::vector<int> m_queuedCommands;
  // The command lines that came while a start or a stop was under way (from
  // a loop inside it: its progress window, a box), and those after them,
  // oldest first: each is carried out in turn once nothing is under way.
  std::vector<std::unique_ptr<LPipeArgumentBlock>> m_heldCommandLines;
  LCountdownDlg m_countdown;
  MovraVideoRecorder m_recorder;
  LRecorderSessionManager m_sessions;
  uint32_t m_sessionId = kLNoRecorderSession;
  // The current session's capture has said it is opening (525). Times
  // (522) posted before that are an earlier capture's, the idle preview's
  // above all, still in the queue when a recording starts: the clock skips
  // them.
  bool m_clockSessionOpened = false;
  LVideoFormat m_sourceFormat;
  LVideoFormat m_outputFormat;
  double m_outputFrameRate = 30.0;
  LSimpleFollowMouseAndZoom m_followMouse;
  LSPNoiseGateAdvanced m_noiseGate;
  LSoundPlayerTemplate<LSoundPlayerLLCA> m_playthroughPlayer;
  LSoundSource m_playthroughSource;
  LSoundSink m_playthroughSink;

  // The newest frame of the live preview and the control that paints it.
  LVideoSinkBase* m_displaySink = nullptr;
  std::shared_ptr<struct LLivePreviewLink> m_frames;
  std::unique_ptr<MovraLivePreviewControl> m_preview;
  // Takes the preview's messages (placement of the inset, clicks) to OnMessage.
  std::unique_ptr<LInterWinMessageHandler> m_previewMessageRoute;
  // The preview area's painted parts (5005 the image, 5006 the border, 5007
  // the collapse button, 2505-2507 the dividers); the layout places and
  // shows them.
  std::vector<std::unique_ptr<LPaintControl>> m_previewParts;

  // Shell services, hot keys and messages; what a click on the last system
  // notification opens.
  bool m_notifyTargetFlag = false;
  char m_notifyTarget[260] = {};
  // The info bar's line of the last notification it stood in for (a later
  // one replaces it; another message is left alone).
  std::string m_notifiedInInfoBar;
  std::unique_ptr<class LDesktopNotifier> m_notifications;
  std::unique_ptr<LHotKeyEventHandlerAppLevel> m_hotKeys;
  bool m_hotKeysRegistered = false;
  bool m_actionFromHotKey = false;
  bool m_snapshotFromHotKey = false;
  bool m_settingsSuspended = false;
  bool m_thanksTimerArmed = false;
  // The run as the exit prompts count it: its start (seconds since 1970),
  // whether this window is the program's instance (PrepareInstance), and
  // whether it ends by a log-out, shut-down or termination signal.
  int64_t m_runStart = 0;
  bool m_countsRun = false;
  bool m_logOutQuit = false;
  char m_scheduledTaskName[260] = {};
  int m_zoomPercent = 100;
  LRectangle m_lastAppliedRect;
  LPixelPoint m_captionPoint;
  std::unique_ptr<class LPulseSourceWatch> m_soundWatch;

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
  // Cameras and capture devices coming and going (command 2103).
  class DeviceReceiver : public LDeviceNotifyReceiver {
   public:
    explicit DeviceReceiver(MainDialog* owner) : m_owner(owner) {}
    void OnDeviceCommand(int command, int detail) override;

   private:
    MainDialog* m_owner;
  };
  DeviceReceiver m_deviceReceiver{this};
  LDeviceNotifications m_devices;
  // The recording or preview set aside while the system sleeps (2100, 2101).
  bool m_pausedForModal = false;
  bool m_endedForModal = false;
  LMainWindowCommandListener m_listener;
  QLabel* m_statusLabel = nullptr;
  std::unique_ptr<class LMainWindowResizeWatch> m_resizeWatch;
  // Tells the screen capture where the live preview is (its billboard).
  std::unique_ptr<QObject> m_billboardWatch;
  std::unique_ptr<class LStatusTrayItem> m_tray;

  // Menus, toolbar, keys, info bar and the recordings view.
  void CreateMenuBar();
  void RemoveMenuBar();
  // Writes each item's key after its title.
  void ShowMenuKeys(QMenu* menu);
  int GetMenuBarHeight() const;
  // The window's least size: 130 by 30 character cells for its content,
  // below the menu bar the window holds here (pixels).
  void GetMinimumWindowSize(int* width, int* height) const;
  void ApplyMinimumWindowSize();
  void CreateToolBarAndInfoBar();
  // The window's height follows the info bar: a window at a plain size grows
  // by the bar's height while the bar shows and gives it back after (keep
  // false gives it back whatever the bar does).
  void FitWindowToInfoBar(bool keep = true);
  void InstallKeyFilter();
  void RemoveKeyFilter();
  void PopupUnderButton(LMenu& menu, int32_t command);
  void ApplyHotKeyTooltips();
  void CloseTutorialInvite();
  // Checks the toolbar's button of the capture mode's source.
  void CheckSourceButton();
  void UpdateRecentRecordings();
  // The effect panel's page (0 none: the effect panel is not in this
  // window yet) and the heights of the panels above the buttons row.
  int GetEffectPanelPage() const;
  int GetOutputPanelHeight() const;
  int GetRecordingAreaRowHeight() const;
  LTabbedToolBar m_toolbar;
  std::unique_ptr<LInfoBar> m_infoBar;
  // What the window grew by for the info bar (0 when it did not) and the
  // height it had then.
  int m_infoBarGrowth = 0;
  int m_infoBarGrownHeight = 0;
  std::unique_ptr<MovraTutorialNowInviteDialog> m_tutorial;
  QMenuBar* m_menuBar = nullptr;
  QLabel* m_recordingsView = nullptr;
  std::unique_ptr<RecordingsList, void (*)(RecordingsList*)> m_recordingsList{nullptr, nullptr};
  ChooseUploadDestinationFunction m_uploadChooser;
  std::unique_ptr<class ShareStripControl, void (*)(class ShareStripControl*)> m_shareStrip{nullptr, nullptr};
  std::unique_ptr<QObject> m_keyFilter;
  std::unique_ptr<LKeyHandler> m_keyHandler;
  LKey m_lastKey;
  CanCloseHooks m_canCloseHooks;
  std::vector<LStatusMenuItem> m_lastPopup;
  struct PreviousSelection {
    uint16_t command = 0;
    char text[260] = {};
  } m_previousSelections[10];
  std::vector<std::string> m_recent;
  bool m_recentFull = false;
  bool m_recordingsShown = false;
  bool m_menusNeedRebuild = false;
  bool m_hotKeysSuspended = false;
  bool m_alternateScreenImages = false;
  bool m_effectPanelOpen = false;
  std::vector<uint32_t> m_unhandledCommands;
  std::vector<std::string> m_unlistedOffers;
  // The preview at actual size (command 2018): the view's flag (the capture
  // thread clears it when a new chain starts) and, once the window holds
  // it, the preview's size (empty until then).
  std::atomic<bool> m_actualSize{false};
  LRectangle m_actualSizeRect;
  // The window's place and size (client area) before the view made it as
  // large as its screen for a picture that then did not fit; empty when
  // it did not.
  LRectangle m_frameBeforeActualSize;
  std::unique_ptr<MainDialogPanels, MainDialogPanelsDeleter> m_panels;
  std::unique_ptr<EffectPanel, EffectPanelDeleter> m_effectPanel;

  // Snapshots: the display sink's snapshot sink (kept by a handle; it is
  // live while the capture chain holds it too), the flash and the retry
  // after the window was hidden.
  std::mutex m_snapshotLock;
  LVideoSinkPtr m_snapshotSinkHandle;
  class LVideoSnapshotSinkToFile* m_snapshotSink = nullptr;
  bool m_snapshotFlash = false;
  bool m_snapshotRetry = false;
  std::unique_ptr<LCaptureSoundCheckThread> m_soundCheck;
  std::unique_ptr<MainDialogBars, MainDialogBarsDeleter> m_bars;
};

// -1, 0 or 1 as a's file was created before, with or after b's (0 when
// either is absent; an unreadable file counts as created at 0).
int CompareFilesByCreationTime(const char* a, const char* b);

// The one main window while it lives (null otherwise).
MainDialog* LGetMainDialog();

// The system's default output is the virtual audio device.
bool IsVirtualDeviceDefaultOutput();

// Installation defaults (called once after an installation or update).
void ApplyInstallDefaults();
void MigrateMaxTimeSetting();
// The installation defaults on the first start for this user (no version
// recorded yet): without them the hot-key list starts empty. A later start
// or an update keeps what the user set.
void ApplyFirstStartDefaults();

// The capture rectangle of a zoom: the selection size divided by the zoom
// (100: the selection itself), centred on the stored rectangle, then kept
// inside the bounds.
LRectangle LZoomCaptureRect(const LRectangle& stored, int selectionWidth, int selectionHeight, int percent,
                            const LRectangle& bounds);
// A window of the program recorded as the capture area: clipped to the
// capture monitor, its width cut to a multiple of 4, its height of 2.
LRectangle LClipOwnWindowCaptureRect(const LRectangle& window, const LRectangle& monitor);
// The capture area the screen is recorded at: an odd width or height loses
// its last column or row, nothing is added.
LRectangle LEvenCaptureRect(const LRectangle& rect);
// A rectangle kept inside bounds: a longer side is cut to the bounds'
// length, then it is moved inside.
LRectangle LClampRectToBounds(const LRectangle& rect, const LRectangle& bounds);
// A point on the preview control (width x height) in pixels of the frame
// (frameWidth x frameHeight) shown letterboxed (centred, aspect kept).
LPixelPoint LMapPreviewPointToFrame(int x, int y, int width, int height, int frameWidth, int frameHeight);
// True when the sound moniker names one of the removed devices (the whole
// name, not only its start).
bool LSoundMonikerWasRemoved(const char* moniker, const std::vector<std::string>& removed);
