// Commands, timers and notifications of the main window, and the command
// line that reaches it at launch and from later starts.
#include <strings.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "app/effects_ui/effect_panel.h"
#include "app/main/app_entry.h"
#include "app/main/app_shell.h"
#include "app/main/capture_ahead.h"
#include "app/main/countdown_queue.h"
#include "app/main/main_dialog.h"
#include "app/main/recordings_log.h"
#include "app/options/output_naming.h"
#include "app/player/recording_player_window.h"
#include "app/main/message_box.h"
#include "app/main/pending_repairs.h"
#include "media/encode/recording_repair.h"
#include "app/main/recording_recovery.h"
#include "app/options/app_settings.h"
#include "app/services/service_hosts.h"
#include "app/services/web_links.h"
#include "core/files/file.h"
#include "core/os/display.h"
#include "core/os/os_utils.h"
#include "core/os/startup.h"
#include "core/settings/settings.h"
#include "gui/window/modal_loops.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_types.h"
#include "gui/audio/vad_install_dialog.h"
#include "media/sound/vad_server.h"
#include "media/video/capture_moniker.h"

namespace {

const char kTitle[] = "Movra Video Capture Software";

// The formats "-format" accepts, any case: extensions get their dot;
// preset-like names are used as given.
const char* const kFormatExtensions[] = {"avi", "wmv", "asf", "mpg",  "3gp", "mp4",
                                         "mov", "mkv", "ogv", "webm", "dv",  "flv"};
const char* const kFormatNames[] = {"iPod", "PSP", "iPhone", "Xbox 360", "PlayStation 3", "Fast Capture"};

// The base name of a path (what follows its last '/'), cleaned of control
// characters, ':' and '\\' and leading dots.
void CommandLineFileName(const char* value, char* out) {
  const char* slash = strrchr(value, '/');
  if (!LFile::PreprocessName(slash ? slash + 1 : value, out)) out[0] = 0;
}

// The player's snapshots are announced by the main window.
class PlayerHost : public RecordingPlayerHost {
 public:
  explicit PlayerHost(MainDialog* window) : m_window(window) {}
  void OnSnapshotTaken(const char* path, bool saved) override { m_window->OnSnapshotTaken(path, saved); }

 private:
  MainDialog* m_window;
};

// The file "-play" plays: the one it names; else "-file"'s name in the
// recording folder (as given, or with the recording format's extension);
// else the newest recording of the recordings log that still exists.
std::string PlayTarget(const std::string& named, const char* fileName) {
  if (!named.empty()) return named;
  if (fileName && fileName[0]) {
    char format[260] = {}, extension[260] = {}, folder[260] = {}, path[1024] = {};
    SettingsGetOutputFormat(format);
    SettingsGetFormatExtension(extension, format);
    if (SettingsGetFolderForExtension(folder, extension)) {
      snprintf(path, sizeof(path), "%s/%s", folder, fileName);
      if (LFileExists(path)) return path;
      snprintf(path, sizeof(path), "%s/%s%s", folder, fileName, extension);
      if (LFileExists(path)) return path;
    }
    return "";
  }
  char log[260] = {};
  LRecordingsLogGetPath(log);
  std::vector<LRecordingsLogEntry> entries;
  if (!LRecordingsLogRead(log, entries)) return "";
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (LFileExists(it->fileName.c_str())) return it->fileName;
  return "";
}

// While the countdown runs (busy): appends command to its queue and answers
// true (the recordings list's commands are dropped). Every other command
// keeps its place, a repeated one too: the queue is carried out in the order
// given, each command with the meaning it has when its turn comes (a Record
// while recording ends the recording, a Pause while paused does nothing), so
// "stop, record, stop" records again and ends that recording as well.
bool QueueDuringCountdown(bool busy, std::vector<int>& queue, uint32_t command) {
  if (!busy) return false;
  if (command == kCmdShowRecordings || command == kCmdShowRecordings2 || command == kCmdRecordingsTab) return true;
  queue.push_back(int(command));
  return true;
}

}  // namespace

void MainDialog::OnCommand(uint32_t command, uint32_t detail) {
  if (QueueDuringCountdown(m_countdownBusy, m_queuedCommands, command)) return;
  if (command > kCmdQueuedCommandLine && command <= kCmdQueuedCommandLine + 7) {
    // A command line's command, replayed from the countdown's queue.
    m_pendingCommand = int(command - kCmdQueuedCommandLine);
    RunPendingCommand();
    return;
  }
  if (RouteRecordingsListCommand(command)) return;
  if (RouteShareCommand(command)) return;
  if (RoutePanelCommand(command)) return;
  if (OnToolCommand(command) || OnMenuCommand(command)) {
    if (IsWindow() && !m_shutDown) UpdateControls();
    return;
  }
  switch (command) {
    case kCmdRecordButton:
    case kCmdRecord:
      OnRecordCommand();
      break;
    case kCmdPauseButton:
    case kCmdPause:
      PauseRecording();
      break;
    case kCmdStopButton:
    case kCmdStop:
      m_stopReason = 1;
      OnStopCommand();
      break;
    case kCmdSnapshotButton:
    case kCmdSnapshot:
      TakeSnapshot();
      break;
    case kCmdWebcamOverlayButton:
      ToggleWebcamOverlayButton();
      break;
    case 2614:
      OnNoCaptureSound();
      break;
    case 2374:
      OpenSoundSettings();
      break;
    case 2375:
      OpenHelpTopic("cameradevicesettings");
      break;
    case 2600:
      // "No Thanks": the info bar closed as it sent this.
      break;
    case 2606:
      PlayLastRecording();
      break;
    case kCmdFullScreen:
      ToggleFullScreen();
      break;
    case kCmdLeaveFullScreen:
    case kLCommandCancel:
      // Escape leaves full screen and does nothing else.
      if (IsFullScreen()) ToggleFullScreen();
      break;
    case kCmdRestoreMainWindow:
      RestoreMainWindow();
      break;
    case kCmdQuit:
      QuitRequest();
      return;
    case kCmdRunOwnCommandLine:
      RunOwnCommandLine();
      break;
    case kCmdSystemSleep:
      OnSystemSleep();
      break;
    case kCmdSystemWake:
      OnSystemWake();
      break;
    case kCmdDevicesChanged:
      OnDevicesChanged();
      break;
    default:
      if (OnCaptureCommand(command)) break;
      if (OnStandardCommand(command, detail)) return;
      m_unhandledCommands.push_back(command);
      LDialog::OnCommand(command, detail);
      return;
  }
  if (IsWindow() && !m_shutDown) UpdateControls();
}

void MainDialog::ShowRecordingsList() {
  if (!SuspendForSettings(false)) return;
  if (IsPaused()) {
    LMessageBoxRequest request{
        "You have a paused recording in progress. If you don't like to be prompted by this, please finish the "
        "recording by pressing the 'Stop' button. Do you wish to proceed viewing the recordings list?",
        "Warning Recording Paused",
        "",
        {"Proceed", "Cancel"},
        0,
        false};
    const int answer = LShowMessageBox(this, request);
    if (answer != 1 || m_shutDown) {
      ResumeAfterSettings(false);
      return;
    }
  }
  ResumeAfterSettings(false);
  // A paused screen recording may have shrunk the window into its floating
  // controls (on screen or on the icon): the view needs the whole window,
  // which comes back as at the stop. The recording stays paused.
  if (IsCompactControlsShown()) {
    ShowNormalForControls();
    ToggleCompactControls();
  }
  ShowRecordingsView(true);
}

void MainDialog::PlayLastRecording() {
  const std::string path = m_outputPath;
  if (path.empty() || !LFileExists(path.c_str())) {
    ShowRecordingsList();
    return;
  }
  // The preview gives way to the player while it plays (a recording that
  // began since keeps its capture).
  const bool idle = !IsRecording() && !IsPaused();
  if (idle) StopPreview();
  {
    PlayerHost host(this);
    RecordingPlayerWindow player(&host, path.c_str(), 0);
    (void)player.Run(this);
  }
  if (idle && !m_shutDown && IsWindow() && !IsRecording() && !IsPaused()) StartPreview();
}

void MainDialog::OpenSoundSettings() {
  if (!LOpenSoundPreferences()) ShowInfoMessage(LSoundPreferencesMissingText(), 0);
}

void MainDialog::OpenHelpTopic(const char* topic) {
  if (GetHelpPageUrl(topic).empty()) {
    // No help page here and no host for the online ones: nothing opens.
    char text[300];
    snprintf(text, sizeof(text), "This page is not available: no address is set (\"Services\"/\"%s\").",
             LServiceHostKey(LServiceHost::Help));
    ShowInfoMessage(text, 0);
    return;
  }
  OpenOnlineHelp(this, topic);
}

void MainDialog::OnTimer(int32_t id) {
  switch (id) {
    case 7:
    case 22:
      OnSnapshotTimer(id);
      break;
    case 28:
      OnCaptureSoundCheckTimer();
      break;
    case 1:
      RunStartupTimer();
      break;
    case 5:
      PlayTone(755);
      SetTimer(5, uint32_t(LUserSettingGetInt("Settings", "IntervalSecs", 30)) * 1000u);
      break;
    case 6:
      if (m_slowComputer) {
        ShowNotification(
            "Movra has identified that your PC is slow and has defaulted screen capture framerate to 1 "
            "frame per second.\nYou can always change it in the\nOptions->Record->Screen Capture->Limit "
            "framerate to 1fps",
            "Movra", 15);
        m_slowComputer = false;
      }
      WarnSpaceBelow();
      SetTimer(6, 15000);
      break;
    case 8:
      CheckScheduledRecordings();
      SetTimer(8, 1000);
      break;
    case 9:
      ShowFirstRunTip();
      ShowTutorialInviteOnce();
      break;
    case 12:
      ShowRecordingsHint();
      break;
    case kTimerReadyLevels:
      ShowReadyLevels();
      break;
    case kTimerThanksForTheWeek:
      OnThanksForTheWeekTimer();
      break;
    case 14:
      if (!m_scheduledMessage) break;
      // The scheduled-start message has been shown long enough.
      m_scheduledMessage = false;
      ArmPreviewMessages();
      if (!m_recordingsShown) HidePreviewMessage();
      break;
    case 20:
      if (!m_recordingsShown) HidePreviewMessage();
      break;
    case 17:
      ShowRelatedProgramOffer();
      break;
    case 21:
      CheckActualSizePreview();
      break;
    case 10:
      ShowJournalNotice();
      // The file's identity, once it is there, for a later start to find
      // it under another name.
      if (!m_repairIdentityKept && !m_repairRecord.empty())
        m_repairIdentityKept = LKeepPendingRepairIdentity(m_repairRecord, m_outputPath);
      if (m_state == 2) {
        m_state = 3;
        SetDockIconState(2);
      } else if (m_state == 3) {
        m_state = 2;
        SetDockIconState(3);
      }
      SetTimer(10, 1000);
      break;
    case 11:
      m_maxTimeArmed = true;
      break;
    case 13:
      m_delayCommand = false;
      RunPendingCommand();
      break;
    case 15:
      SetTimer(16, 0);
      SetTimer(8, 0);
      break;
    case 16:
      if (SettingsReadFlagDefaultOff("Settings", "RecordWhenRun")) SendCommand(kCmdRecordButton);
      break;
    case 24:
      OnCountdownFinished();
      break;
    case kTimerReplayQueue:
      if (m_countdownBusy) EndCountdown();
      break;
    case kTimerHeldCommandLines:
      RunHeldCommandLine();
      break;
    case kTimerRepairLeft:
      KillTimer(kTimerRepairLeft);
      ShowRecordingLeftForRepair();
      break;
    case kTimerPendingRepairs:
      KillTimer(kTimerPendingRepairs);
      RecoverPendingRecordingsWhenIdle();
      break;
    case kTimerRestoredCheck:
      KillTimer(kTimerRestoredCheck);
      OnRestoredCheck();
      break;
    case 26:
      if (IsPaused()) m_pauseCaption = true;
      break;
    case 33:
      if (IsRecording()) {
        m_blinkPhase = !m_blinkPhase;
        SetTimer(33, 1000);
      }
      break;
    default:
      break;
  }
}

void MainDialog::CheckVirtualAudioDevice() {
  // Only a choice of the computer's sound needs the device (installing asks
  // for administrator rights, which nobody should be asked for otherwise).
  if (!SettingsReadFlagDefaultOff("Settings", "CaptureSoundFromSpeakers")) return;
  if (RunVirtualAudioDeviceInstallation(GetHandle())) return;
  LMessageBoxRequest request{
      "Movra's virtual audio device failed to install properly. This is used for recording system audio.\r\nIf you "
      "recently removed its driver then please restart the computer and relaunch Movra to reinstall it.",
      "Virtual Audio Device Installation Failed",
      "",
      {"Continue"},
      0,
      false};
  LShowMessageBox(this, request);
  SettingsStoreText("Settings", "CaptureSoundFromSpeakers", "0");
  SettingsSetWarnChangeMacSoundOutputDevice(true);
}

void MainDialog::RunStartupChecks() {
  SetTimer(9, 1000);
  RestoreOutputAfterCrash();
  CheckVirtualAudioDevice();
  // The mark of an earlier version becomes a record of its own.
  LAdoptRecordingMark();
  // A scheduled start (a task's recording, or the program launched by a
  // task's timer) repairs nothing, which would hold up the task with a
  // progress window and a box nobody may be there to answer: every
  // recording left to a start stays pending for the next one.
  if (m_scheduledRecording || IsStartedBySchedule()) return;
  // The start's command is carried out first: the repairs and their box
  // come once it is (from the event loop), and wait for a recording it
  // began to end.
  SetTimer(kTimerPendingRepairs, 0);
}

void MainDialog::RecoverPendingRecordingsWhenIdle() {
  if (m_shutDown || IsQuitSignalled() || !IsWindow()) return;
  // Not while a recording or its start, stop or countdown runs (its file is
  // never repaired), a command waits, a task records, a box or dialog is
  // up, or what a stop has to say is still to come.
  if (m_state != 0 || m_startInProgress || m_stopInProgress || m_countdownBusy || m_delayCommand ||
      m_pendingCommand != 0 || m_scheduledRecording || m_repairLeftAtStop || LModalLoopCount() > 0) {
    SetTimer(kTimerPendingRepairs, 1000);
    return;
  }
  LPendingRecoveryHost host;
  host.isLeaving = [this] { return m_shutDown || IsQuitSignalled(); };
  host.isRecording = [this] { return m_state != 0 || m_startInProgress || m_scheduledRecording; };
  RecoverPendingRecordings(this, host);
}

void MainDialog::RunStartupTimer() {
  m_showDeviceErrors = true;
  RunStartupChecks();
  if (CaptureModeNow() == 0) {
    LRectangle rect;
    if (!SettingsGetLoadLastSelection() || !SettingsGetScreenCaptureRect(&rect)) {
      SettingsGetScreenCaptureRect(&rect);  // the whole desktop when nothing valid is stored
      SettingsSetScreenCaptureRect(&rect);
    }
    LSetGlobalCaptureRect(rect);
  }
  // The idle preview runs from the start, in every capture mode; a start
  // that records at once opens the capture for the recording straight away
  // (a preview started and stopped before it would delay its first frame),
  // and shows the preview only when no recording came of it.
  // That is the screen's capture: its size, which the start's warnings
  // compare with the output's, is the rectangle's (a preview's chain would
  // have said the same); a camera's is known only from its open capture.
  const bool recordsNow = !m_delayCommand && m_pendingCommand == 1 && CaptureModeNow() == 0;
  const auto idle = [this] { return m_state == 0 && !(GetNativeWindow() && GetNativeWindow()->isMinimized()); };
  LScreenCaptureMonikerFields fields;
  if (recordsNow && SetCaptureDevice() && IsScreenCapture() &&
      LParseScreenCaptureMoniker(m_recorder.GetVideoDevice().moniker.GetText(), &fields)) {
    LRectangle area = fields.rect;
    if (area.GetWidth() <= 0 || area.GetHeight() <= 0) LGetDisplayRect(fields.screen, area);
    m_sourceFormat.Set(m_sourceFormat.GetPixelFormat(), area.GetWidth(), area.GetHeight());
  }
  if (idle() && !recordsNow) StartPreview();
  if (!m_delayCommand) RunPendingCommand();
  // A capture started ahead that the recording did not take ends here.
  MovraEndCaptureAhead();
  ShowAfterStart();
  if (recordsNow && idle() && !m_recorder.IsRunning()) StartPreview();
  // The start-up is over: the settings it wrote are synced now.
  MovraEndStartupSyncHold();
  SetTimer(15, 0);
}

void MainDialog::ShowAfterStart() {
  if (!std::exchange(m_showAfterStart, false)) return;
  // Shown unless the start minimised it already.
  if (GetNativeWindow() && !GetNativeWindow()->isVisible()) Show(true);
}

void MainDialog::OnBeforeQuestion() {
  // The capture started ahead would record the question's time.
  MovraEndCaptureAhead();
  ShowAfterStart();
  // A start that records at once has not started the preview: the screen
  // shows in it while the question is up (a preview asks for no sound).
  // Once the recording's capture is being set up (its preview stopped, its
  // devices set) a preview would take the recorder and the recording would
  // never start: a question then leaves the recorder alone.
  if (m_startInProgress && m_state == 0 && !m_beginningCapture && !m_recorder.IsRunning() &&
      !(GetNativeWindow() && GetNativeWindow()->isMinimized())) {
    m_startInProgress = false;
    StartPreview();
    m_startInProgress = true;
  }
}

void MainDialog::OnQueuedNotify(unsigned int code, const void* data, unsigned long value) {
  const uint32_t session = uint32_t(value);
  NotifyBars(code, data, value);
  switch (code) {
    case 522:
      if (!m_clockSessionOpened) break;
      CheckMaxRecordingTime(int64_t(value));
      // The recording the count started has its first picture: what the
      // countdown queued runs now, from the event loop.
      if (m_countdownBusy && m_sessionId != kLNoRecorderSession) SetTimer(kTimerReplayQueue, 0);
      break;
    case 523:
      // Only the capture that runs now: a preview stopped for the
      // recording reports its end with its own session (0: a device
      // capture, which names none).
      if (session != 0 && session != m_sessionId) {
        m_lastError[0] = 0;
        break;
      }
      OnStartFailure(code);
      break;
    case 528:
      OnStartFailure(code);
      break;
    case 525:
      if (session != m_sessionId) break;
      m_clockSessionOpened = true;
      if (!m_recordingsShown) {
        if (IsPreviewHiddenWhileRecording())
          ShowPreviewDisabledMessage();
        else
          HidePreviewMessage();
      }
      UpdateControls();
      if (IsRecording()) {
        SetDockIconState(m_state);
        SetTimer(10, 1000);
        char recordTone[260];
        _LUserSettingGetString("Settings", "RecordTone", "", recordTone);
        if (strcmp(recordTone, "0") != 0) PlayTone(755);
        if (SettingsReadFlagDefaultOff("Settings", "IntervalTone"))
          SetTimer(5, uint32_t(LUserSettingGetInt("Settings", "IntervalSecs", 30)) * 1000u);
      }
      break;
    case 526:
      if (session == m_sessionId) {
        ShowCaptureError();
      } else {
        m_lastError[0] = 0;
      }
      break;
    case 527:
      OnCapturedWindowGone();
      break;
    case 529:
      if (m_stopped) {
        RestoreDefaultOutput();
        SetDockIconState(0);
        m_stopped = false;
        const int mode = CaptureModeNow();
        if ((mode == 2 || mode == 4) && m_elapsedMs > 0) CheckRecordingClock();
      }
      break;
    case 530:
      if (data) snprintf(m_lastError, sizeof(m_lastError), "%s", static_cast<const char*>(data));
      break;
    case 540:
    case 541:
      OnSnapshotNotify(code, data, value);
      break;
    case 520:
      if (session == m_sessionId && CaptureModeNow() != 1 &&
          (CaptureModeNow() != 0 || SettingsReadFlagDefaultOff("Settings", "StopRecordingWhenAudioUnplugged"))) {
        EndRecording(true);
        if (IsFullScreenRecordingShown()) ToggleFullScreenBar();
        if (!m_recordingsShown) {
          if (m_recorder.IsRunning())
            HidePreviewMessage();
          else
            ShowPreviewConnectionError(m_lastError);
        }
        SetDockIconState(0);
        UpdateControls();
        LMessageBoxOK(this,
                      "Video/Sound source is unplugged. Stopping recording process... If you want to not stop "
                      "recording when source is unplugged, untick it in Settings > Other",
                      "Unplugged source");
      }
      break;
    default:
      break;
  }
}

void MainDialog::OnStartFailure(unsigned code) {
  (void)code;
  SettingsStoreText("UsageStats", "LastFailed", m_usageTag);
  SettingsStoreText("UsageStats", "LastFailedReason", "");
  if (m_lastError[0]) {
    // A recording that failed on its way (a full disk) ends as a stop
    // ends it, then says why.
    ShowCaptureError();
    return;
  }
  m_state = 0;
  UpdateRecordingButtons(0);
  SetDockIconState(0);
  const bool wasRecording = m_recorder.IsRecording();
  EndRecording(true);
  if (wasRecording) {
    RestoreMainWindow();
    StartPreview();
    LMessageBoxOK(this, "Unable to start recording.\nPlease check your encoder options.", kTitle, 2);
  } else {
    LMessageBoxOK(this, "Failed to start video preview", kTitle, 2);
  }
}

void MainDialog::ShowCaptureError() {
  const std::string text = m_lastError;
  m_lastError[0] = 0;
  const bool recording = IsRecording() || IsPaused();
  // The error with Retry over the preview area (the mode's own text when
  // the capture gave none).
  if (!m_recordingsShown) ShowPreviewConnectionError(text.c_str());
  m_stopErrorText = text;
  EndRecording(true);
  // The recording is over whatever state the window was in (this box says
  // what its stop left).
  const bool repairNext = SettleRecordingStarted() || std::exchange(m_repairLeftAtStop, false);
  m_repairLeftAtStop = false;
  SetDockIconState(0);
  if (!recording || m_shutDown || !IsWindow()) {
    // A preview that failed says so over the preview area (above), and
    // the capture's own words on the terminal.
    if (!text.empty()) fprintf(stderr, "movra: %s\n", text.c_str());
    UpdateControls();
    return;
  }
  RestoreMainWindow();
  // The preview runs again: the window never stays on a frozen picture.
  StartPreview();
  UpdateControls();
  std::string said = "The recording stopped: " + text;
  if (repairNext) {
    // Whether it plays as it was left is read, not assumed.
    const int64_t readable = m_outputPath[0] ? LReadableDurationMs(m_outputPath) : -1;
    said += "\n\nIts file could not be completed; it is rebuilt at the next start.";
    said += readable >= 0 ? " Until then it plays up to " + LFormatRecoveredTime(readable) + " as it is."
                          : " Until then it does not play.";
  }
  LMessageBoxOK(this, said.c_str(), kTitle, 2);
}

// --------------------------------------------------------- command line --

void MainDialog::OnRemoteCommandLine(const LPipeArgumentBlock& block) {
  // A start or a stop under way runs a loop of its own (the progress window
  // while the preview or the recording ends, a box) that brings the next
  // command line here: a "-stop" would find nothing recording yet, or the
  // stop's guard up, and be lost. That command line waits until the start
  // or the stop is over, and so do those after it, to keep their order.
  if (m_startInProgress || m_stopInProgress || !m_heldCommandLines.empty()) {
    m_heldCommandLines.push_back(std::make_unique<LPipeArgumentBlock>(block));
    SetTimer(kTimerHeldCommandLines, 0);
    return;
  }
  RunRemoteCommandLine(block);
}

void MainDialog::RunHeldCommandLine() {
  if (m_heldCommandLines.empty() || m_shutDown || !IsWindow()) return;
  if (m_startInProgress || m_stopInProgress) {
    SetTimer(kTimerHeldCommandLines, 20);
    return;
  }
  const std::unique_ptr<LPipeArgumentBlock> block = std::move(m_heldCommandLines.front());
  m_heldCommandLines.erase(m_heldCommandLines.begin());
  RunRemoteCommandLine(*block);
  if (!m_heldCommandLines.empty()) SetTimer(kTimerHeldCommandLines, 0);
}

void MainDialog::RunRemoteCommandLine(const LPipeArgumentBlock& block) {
  const int count = std::min<int>(block.count, kLPipeArgumentCount);
  if (count <= 0) return;
  if (count == 1) {
    // Opened again: with the quick stop on, a screen recording ends here,
    // whether its window was minimised, shrunk into the floating controls
    // or never shown (a recording begun by the first start's command line);
    // only a minimised window would tell of its return itself.
    if (IsQuickStopArmed()) SendCommand(kCmdStopButton);
    RestoreMainWindow();
    return;
  }
  if (count == 2 && strcmp(block.arguments[1], "-surveysched") == 0) {
    OnSurveyStartWhileRunning();
    return;
  }
  // The program's URL scheme (a browser's redirect) is no command.
  const char* const pair[2] = {block.arguments[0], block.arguments[1]};
  if (count == 2 && DispatchUrlScheme(2, pair)) return;
  std::vector<const char*> argv;
  for (int i = 0; i < count; ++i) argv.push_back(block.arguments[i]);
  const bool startedAhead = StartCaptureAheadIfReady(count, argv.data());
  std::vector<char> reply(kLCommandLineApiReplySize);
  LCommandLineApi(this, count - 1, argv.data() + 1, reply.data());
  // A capture this command started that its start did not take (a question
  // came first, or it turned out not to record) ends here.
  if (startedAhead) MovraEndCaptureAhead();
}

bool MainDialog::StartCaptureAheadIfReady(int argc, const char* const* argv) {
  // A command that records the screen at once, reaching the window while it
  // waits ready, starts its capture now, as a first start's does: the
  // window's start (its controls, its layout, the encoders) takes the
  // pictures over from the command's moment on. Not while anything else is
  // under way, nor while the window itself stands in the recorded area: it
  // leaves the area only during the start.
  const bool ready = IsStartupDone() && m_state == 0 && !m_startInProgress && !m_countdownBusy && !m_shutDown &&
                     LModalLoopCount() == 0 && !QApplication::activeModalWidget() && !MovraIsCaptureAhead();
  if (!ready) return false;
  QWidget* native = GetNativeWindow();
  if (native && native->isVisible() && !native->isMinimized() && IsStoredCaptureRectOverMainWindow()) return false;
  MovraStartCaptureAheadOfCommand(argc, argv);
  return MovraIsCaptureAhead();
}

void MainDialog::RunOwnCommandLine() {
  auto block = std::make_unique<LPipeArgumentBlock>();
  const int argc = LUnixAppGetArgumentCount();
  char** argv = LUnixAppGetArguments();
  LPipeFillBlock(*block, argc, argv);
  // Without arguments there is nothing to do: the window was just shown
  // (and may not be mapped yet, which the restore of a later start would
  // take for a window the window manager let go).
  if (argc > 1) OnRemoteCommandLine(*block);
  SendCommand(kLCommandReady);
}

int MainDialog::OnCommandLine(int argc, const char* const* argv, char* reply) {
  m_delayCommand = false;
  m_pendingCommand = 0;
  int result = 0;
  snprintf(reply, kLCommandLineApiReplySize, "OK");
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto takeValue = [&]() {
      if (value) ++i;
      return value;
    };
    if (strcmp(a, "-format") == 0) {
      const char* v = takeValue();
      if (!v) continue;
      char text[260] = {};
      for (const char* e : kFormatExtensions)
        if (strcasecmp(v, e) == 0) snprintf(text, sizeof(text), ".%s", v);
      for (const char* n : kFormatNames)
        if (strcasecmp(v, n) == 0) snprintf(text, sizeof(text), "%s", v);
      if (text[0]) {
        SettingsSetOutputFormat(text);
      } else {
        snprintf(reply, kLCommandLineApiReplySize, "Unknown Format: %s", v);
        result = -2;
      }
    } else if (strcasecmp(a, "-source") == 0) {
      const char* v = takeValue();
      if (!v) continue;
      if (strcasecmp(v, "webcam") == 0) SetCaptureSource(2);
      if (strcasecmp(v, "device") == 0) SetCaptureSource(4);
      if (strcasecmp(v, "screen") == 0) SetCaptureSource(0);
      if (strcasecmp(v, "network") == 0) {
        char url[260];
        _LUserSettingGetString("Settings", "IPcamURL", "", url);
        if (url[0]) SetCaptureSource(1);
        SetTimer(13, 2000);
        m_delayCommand = true;
      }
    } else if (strcasecmp(a, "-file") == 0) {
      const char* v = takeValue();
      if (v) CommandLineFileName(v, m_commandLineFile);
    } else if (strcasecmp(a, "-record") == 0 || strcasecmp(a, "-resume") == 0) {
      m_pendingCommand = 1;
    } else if (strcasecmp(a, "-pause") == 0) {
      m_pendingCommand = 2;
    } else if (strcasecmp(a, "-restart") == 0) {
      m_pendingCommand = 3;
    } else if (strcasecmp(a, "-stop") == 0) {
      m_pendingCommand = 4;
    } else if (strcasecmp(a, "-snapshot") == 0) {
      m_pendingCommand = 5;
    } else if (strcasecmp(a, "-sound") == 0) {
      const char* v = takeValue();
      if (v && (strcasecmp(v, "on") == 0 || strcasecmp(v, "off") == 0)) {
        const bool on = strcasecmp(v, "on") == 0;
        SettingsStoreText("Settings", "CaptureSound", on ? "1" : "0");
        SetSoundCaptureEnabled(on ? 1 : 0);
      }
    } else if (strcasecmp(a, "-play") == 0) {
      m_pendingCommand = 6;
      // "-play <file>": a following argument that is no option names it.
      m_playFile.clear();
      if (i + 1 < argc && argv[i + 1][0] != '-') m_playFile = argv[++i];
    } else if (strcasecmp(a, "-exit") == 0) {
      m_pendingCommand = 7;
    } else if (strcasecmp(a, "-logon") == 0) {
      m_logon = true;
    } else if (strcasecmp(a, "-hide") == 0) {
      Show(false);
    } else if (strcasecmp(a, "-show") == 0) {
      Show(true);
    } else if (strcasecmp(a, "-videodir") == 0) {
      if (const char* v = takeValue()) SettingsStoreText("FindPlay", "DefaultRecordFolder", v);
    } else if (strcasecmp(a, "-snapshotdir") == 0) {
      if (const char* v = takeValue()) SettingsStoreText("Settings", "SnapshotSaveLocation", v);
    } else if (strcasecmp(a, "-text") == 0) {
      const char* v = takeValue();
      // The caption page takes the text as typed; before it exists the
      // text waits in the caption's settings.
      if (m_effectPanel)
        m_effectPanel->SetCaptionText(v ? v : "");
      else
        SettingsStoreText("VideoEffects", "Text", v ? v : "");
    } else if (strcasecmp(a, "-ms") == 0) {
      const char* v = takeValue();
      if (v) SetTimer(13, uint32_t(strtoul(v, nullptr, 10)));
      m_delayCommand = true;
    } else if (strcasecmp(a, "-command") == 0) {
      if (const char* v = takeValue()) OnCommand(uint32_t(strtol(v, nullptr, 10)) & 0xFFFFu, 0);
    } else if (strcasecmp(a, "-schedule") == 0) {
      SettingsStoreText("Settings", "PromptUpdateDisabled", "1");
    } else if (strcasecmp(a, "-editor") == 0) {
      m_sendToEditor = true;
    } else {
      snprintf(reply, kLCommandLineApiReplySize, "Unknown Command: %s", a);
      result = -2;
    }
  }
  if (!m_delayCommand && m_showDeviceErrors) RunPendingCommand();
  return result;
}

void MainDialog::RunPendingCommand() {
  const int command = m_pendingCommand;
  m_pendingCommand = 0;
  // During the countdown a command line's command (a later start's, the
  // command socket's) waits in the window's queue with the others.
  if (command >= 1 && command <= 7 &&
      QueueDuringCountdown(m_countdownBusy, m_queuedCommands, kCmdQueuedCommandLine + uint32_t(command)))
    return;
  switch (command) {
    case 1:
      if (!m_startInProgress) {
        m_startInProgress = true;
        StartRecording();
        m_startInProgress = false;
        m_commandLineFile[0] = 0;
      }
      break;
    case 2:
      PauseRecording();
      break;
    case 3:
      StartNewRecording();
      break;
    case 4:
      StopRecording();
      break;
    case 5:
      TakeSnapshot();
      break;
    case 6: {
      const std::string path = PlayTarget(m_playFile, m_commandLineFile);
      m_playFile.clear();
      if (path.empty()) break;
      // The player runs modally from the event loop, after this command's
      // answer went out.
      QPointer<QWidget> view(GetHandle());
      QTimer::singleShot(0, qApp, [this, view, path] {
        if (!view || m_shutDown) return;
        PlayerHost host(this);
        RecordingPlayerWindow player(&host, path.c_str(), 0);
        (void)player.Run(this);
      });
      break;
    }
    case 7:
      QuitRequest();
      break;
    default:
      break;
  }
  if (IsWindow() && !m_shutDown) UpdateControls();
}
