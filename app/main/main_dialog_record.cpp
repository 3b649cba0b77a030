// The recording road of the main window: start, countdown, recorder start,
// pause, resume, stop, the maximum recording time, the preview and the
// capture source, the naming of the output file and the start checks.
#include <sys/time.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "app/main/capture_ahead.h"
#include "app/main/countdown_queue.h"
#include "app/main/main_dialog.h"
#include "app/main/pending_repairs.h"
#include "app/main/message_box.h"
#include "app/main/program_runner.h"
#include "app/main/progress_tasks.h"
#include "app/main/stop_progress.h"
#include "app/main/webcam_recorder.h"
#include "app/options/app_settings.h"
#include "app/panels/recording_controls.h"
#include "app/options/output_naming.h"
#include "app/options/options_video_page.h"
#include "app/services/feature_variants.h"
#include "core/files/file.h"
#include "core/files/output_file.h"
#include "core/os/display.h"
#include "core/os/power.h"
#include "core/settings/settings.h"
#include "gui/window/modal.h"
#include "gui/window/window_manager.h"
#include "media/encode/durable_output.h"
#include "media/encode/encoder_tables.h"
#include "media/encode/fragmented_movie.h"
#include "media/encode/output_format.h"
#include "media/encode/recording_repair.h"
#include "media/sound/sound_device.h"
#include "media/video/capture_moniker.h"

namespace {

const char kSettings[] = "Settings";
const char kTitle[] = "Movra Video Capture Software";

// A key of "Settings" is "0".
bool IsZero(const char* key) {
  char text[260];
  _LUserSettingGetString(kSettings, key, "", text);
  return strcmp(text, "0") == 0;
}

// A key of "Settings" is set: not empty and not "0".
bool IsSet(const char* key) { return SettingsReadFlagDefaultOff(kSettings, key); }

// "StoppedTone": on unless it is "0" (empty counts as on).
bool IsStoppedToneOn() {
  char text[260];
  _LUserSettingGetString(kSettings, "StoppedTone", "", text);
  return strcmp(text, "0") != 0;
}

uint32_t NowMs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return uint32_t(uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u);
}

bool Overlap(const LRectangle& a, const LRectangle& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// Whether FFmpeg serves the output's encoders (the component check).
// Only a missing AMR-NB encoder is installed, which takes a while: that
// check runs in "Installing components..." over the window. Every other
// check only looks at the loaded libraries and runs at once, without a
// window coming and going before the recording starts.
bool NeedsCodecComponents(LWindowHandle owner, const VideoOutputSettings& settings, int flags) {
  if (settings.formatId == kLOutputFormatNone) return true;
  if (settings.formatId == kLOutputFormatAVI && !(flags & 2)) return false;
  EncoderComponentRequest request;
  request.settings = &settings;
  request.flags = uint32_t(flags);
  VideoEncoderParams params;
  const bool mayInstall = (request.flags & kEncoderComponentSound) && settings.formatId != kLOutputFormatAVI &&
                          settings.GetEncoderParams(params) && params.audioCodec == kLCodecAMRNB;
  if (!mayInstall) {
    LProcessInterfaceVoid job;
    return CheckEncoderComponents(&job, request) != 0;
  }
  return LRunInstallComponentsProgress(owner, request) != 0;
}

}  // namespace

// ---------------------------------------------------------------- start --

void MainDialog::OnRecordCommand() {
  KillTimer(26);
  m_pauseCaption = false;
  if (m_startInProgress) return;
  // Rec in the ready window: the capture starts with the click.
  const char* const record[] = {"movra", "-record"};
  const bool startedAhead = StartCaptureAheadIfReady(2, record);
  m_startInProgress = true;
  StartRecording();
  m_startInProgress = false;
  if (startedAhead) MovraEndCaptureAhead();
}

void MainDialog::StartRecording() {
  if (IsRecording()) {
    EndRecording(true);
    return;
  }
  SettingsStoreText(kSettings, "PromptUpdateDisabled", "1");
  const int mode = CaptureModeNow();
  LRectangle stored;
  SettingsGetScreenCaptureRect(&stored);
  const LRectangle global = LGetGlobalCaptureRect();
  if (mode == 0 && (global.left != stored.left || global.top != stored.top || global.right != stored.right ||
                    global.bottom != stored.bottom))
    SettingsSetScreenCaptureRect(&global);
  if (IsPaused()) {
    ResumeRecording();
    return;
  }
  const bool automatic = m_scheduledRecording || m_automaticStop;
  if (!automatic && mode == 0 && SettingsGetMinimizeOnScreenCapture() && IsMainWindowOverCaptureArea() &&
      IsStoredCaptureRectOverMainWindow() && !IsZero("WarnMinimizingMovra")) {
    bool ticked = false;
    // Without a status item the window stays reachable: it is minimised,
    // never hidden, and the text says how to stop.
    const char* text = HasStatusItem()
                           ? "Movra will now be hidden. You can click the status icon to stop the recording."
                       : IsZero("QuickStopTray")
                           ? "Movra will now be minimized. Restore its window and click Stop to stop the recording."
                           : "Movra will now be minimized. Restore its window to stop the recording.";
    if (!LMessageBoxWithCheckBox(this, text, kTitle, "Do not show this message again.", &ticked, "Start Recording",
                                 "Cancel")) {
      m_state = 0;
      UpdateControlTooltips();
      return;
    }
    if (ticked) SettingsStoreText(kSettings, "WarnMinimizingMovra", "0");
    // The closed box gives the activation back to the window (the window
    // manager would restore it from its icon): that happens before the
    // recording minimises it.
    if (QWidget* native = GetNativeWindow())
      LRunLoopWaitUntilTimeout([native] { return native->isActiveWindow(); }, 1000);
  }

  // The output extension and a local copy of the output settings.
  char format[260], extension[260], section[260];
  SettingsGetOutputFormat(format);
  const int id = SettingsGetFormatId(format);
  if (id == 49) {
    snprintf(extension, sizeof(extension), "%s", ".avi");  // no system movie recorder here
    SettingsSetUseAVCaptureScreen(false);
    snprintf(section, sizeof(section), "FastCaptureSettings");
  } else {
    snprintf(extension, sizeof(extension), "%s", id == -1 ? format : ".mp4");
    SettingsSetUseAVCaptureScreen(false);
    SettingsGetCaptureModeSection(section);
  }
  // The extension stays whole (".m2ts" is a format of its own); a
  // description after a blank is no part of it.
  if (char* blank = strchr(extension, ' ')) *blank = 0;
  VideoOutputSettings settings;
  settings.SetFormat(GetVideoFormatFromExtension(extension), section);
  if (id == 49) settings.aviFFmpegType = 0;

  // The sound encoder too when the recording will have sound: a missing
  // encoder component is installed now, over the window, not found missing
  // by the capture thread once the recording runs.
  const bool withSound = (!m_scheduledRecording || !IsZero("CaptureSound")) && IsSoundCaptureAvailable();
  if (!m_automaticStop && NeedsCodecComponents(GetHandle(), settings, withSound ? 7 : 5)) {
    char text[600];
    if (settings.formatId == kLOutputFormatNone) {
      snprintf(text, sizeof(text),
               "\"%s\" is not an output format Movra knows. Please choose another format in the output options.",
               extension);
    } else {
      snprintf(text, sizeof(text), "The encoders for %s files are not available. Please check the FFmpeg libraries.",
               extension);
    }
    if (m_showDeviceErrors) LMessageBoxOK(this, text, kTitle, 2);
    return;
  }

  // Output size warnings.
  if (!automatic) {
    int width = 0, height = 0;
    LScreenCaptureMonikerFields fields;
    if (IsScreenCapture() && LParseScreenCaptureMoniker(m_recorder.GetVideoDevice().moniker.GetText(), &fields)) {
      LRectangle r = fields.rect;
      if (r.GetWidth() <= 0 || r.GetHeight() <= 0) LGetDisplayRect(fields.screen, r);
      width = r.GetWidth();
      height = r.GetHeight();
    }
    for (;;) {
      const int f = settings.formatId;
      const bool highRes = (mode == 2 || mode == 4) && (f == 0 || f == 4 || f == 5 || f == 6);
      const bool mpg = f == 2;
      if (!highRes && !mpg) break;
      if (mpg && IsZero("WarnHighResolution1") && (!highRes || IsZero("WarnHighResolution2"))) break;
      if (!mpg && IsZero("WarnHighResolution2")) break;
      EditOutputSettings options;
      SettingsGetVideoOutputOptions(&options, mode);
      const int64_t area =
          options.resize ? std::llabs(int64_t(options.width) * options.height) : std::llabs(int64_t(width) * height);
      if (area <= (mpg ? 414720 : 921600)) break;
      bool ticked = false;
      const int answer = LMessageBoxThreeButtonsWithCheckBox(
          this,
          mpg ? "MPG and SWF formats are not recommended for high resolution video. You may opt to resize the output "
                "to a smaller resolution (press Open Video Options). Do you want to continue recording?"
              : "Recording at resolutions larger than 720p (1280x720) in AVI, MOV, MP4 or FLV formats may result in "
                "very low frame rate video. You may opt to resize the output to a smaller resolution (press Open "
                "Video Options). Do you want to continue recording?",
          kTitle, "Do not show this message again", &ticked, "Continue", "Cancel", "Open Video Options");
      if (ticked) SettingsStoreText(kSettings, mpg ? "WarnHighResolution1" : "WarnHighResolution2", "0");
      if (answer == 2) {
        m_state = 0;
        return;
      }
      // The video output options dialog is not part of this window yet:
      // "Open Video Options" continues as "Continue" does.
      break;
    }
    AdjustSoundChannelsForDevice(settings);
    if (!WarnAmrWithoutMicrophone(settings) || !Warn3gpResolution(settings) || !WarnOgvResolution(settings) ||
        !WarnPresetResolution(format))
      return;
  }

  static const char* const kTags[5] = {"srcscreen", "srcipcam", "srcwebcam", "", "srccapture"};
  const char* tag = mode >= 0 && mode <= 4 ? kTags[mode] : "";
  SettingsStoreInt("UsageStatsChoice", "format", id);
  if (BeginCapture()) {
    if (tag[0]) SettingsStoreInt("UsageStats", tag, LUserSettingGetInt("UsageStats", tag, 0) + 1);
    if (!m_recordingsShown) {
      if (IsPreviewHiddenWhileRecording())
        HidePreviewMessage();
      else
        ShowPreviewMessage("Connecting to display(s)", 3);
    }
  } else {
    SettingsStoreText("UsageStats", "LastFailed", tag);
    SettingsStoreText("UsageStats", "LastFailedReason", "");
    EndRecording(true);
    StartPreview();
  }
  snprintf(m_usageTag, sizeof(m_usageTag), "%s", tag);
  UpdateControls();
}

bool MainDialog::BeginCapture() {
  // From the preview's stop on the recorder holds the recording's devices
  // until the recording starts: a question asked on the way (the webcam
  // file's notice) starts no preview in between.
  m_beginningCapture = true;
  struct LEndBeginning {
    bool& flag;
    ~LEndBeginning() { flag = false; }
  } const endBeginning{m_beginningCapture};
  const int mode = CaptureModeNow();
  if (mode == 0) LPreventDisplaySleep(m_displaySleepHolder);
  EndRecording(true);
  StopPreview();
  m_floatingControls = false;  // the floating controls are not part of this window yet
  SetCaptureDevice();
  m_outputPath[0] = 0;
  if (!PrepareOutputFile(m_outputPath, "")) return false;
  if (SettingsGetUseAVCaptureScreen()) m_recorder.SetOutputFile(m_outputPath);
  PrepareWebcamOutput();
  const bool countdown = !IsZero("DisplayCountdownTimer");
  if (!m_scheduledRecording) {
    if (countdown) {
      StartCountdown();
    } else if (SplitTestIHUk()) {
      m_blinkPhase = false;
      SetTimer(33, 1000);
    }
  }
  const int modeNow = CaptureModeNow();
  if (modeNow == 2 || modeNow == 4) {
    const LVideoCaptureDevice& device = m_recorder.GetVideoDevice();
    if (!device.moniker.GetText()[0] || !device.CanOpen()) {
      if (m_showDeviceErrors) LMessageBoxOK(this, "No valid capture device could be found.", kTitle);
      SettingsStoreText("UsageStats", "LastFailed", "vidcapdev");
      SettingsStoreText("UsageStats", "LastFailedReason", "");
      if (countdown) KillTimer(23);
      // The countdown ends with the failed start: no recorder will start
      // and nothing queued during it stays behind.
      m_countdown.Close();
      m_countdownBusy = false;
      m_queuedCommands.clear();
      KillTimer(24);
      KillTimer(kTimerReplayQueue);
      EnablePauseCommand(false);
      EnableStopCommand(false);
      return false;
    }
  }
  UpdateRecordingButtons(2);
  m_state = 2;
  SetEffectsRecording(true);
  m_minimizedAtStart = GetNativeWindow() && GetNativeWindow()->isMinimized();
  m_journalNoticeShown = false;
  m_stopErrorText.clear();
  m_repairLeftAtStop = false;
  if (!countdown || m_scheduledRecording) StartRecorder();
  SettingsStoreText(kSettings, "RecordingStarted", "1");
  SettingsStoreText(kSettings, "LatestRecording", m_outputPath);
  // Its own record for a later start's repair, settled at its stop (a
  // record left by an earlier recording stays as it is).
  m_repairRecord = LAddPendingRepair(m_outputPath);
  // With its file's identity once the file is there (now, or at a tick of
  // the recording's clock).
  m_repairIdentityKept = LKeepPendingRepairIdentity(m_repairRecord, m_outputPath);
  // The file being written leaves the list until it is finished.
  RefreshRecordingsList();
  UpdateStatusText();
  return true;
}

void MainDialog::StartCountdown() {
  if (!GetHandle()) return;
  m_countdownBusy = true;
  PlaceCountdownWindow();
  m_countdown.Show(true);
  m_countdown.Start();
  // Pause and Stop stay as the recording's start leaves them: a click, a
  // key or a menu item during the count is queued and carried out when the
  // count ends.
  UpdateStatusText();
}

void MainDialog::OnCountdownFinished() {
  BringToFront();
  m_countdown.Show(false);
  if (CaptureModeNow() == 0 && m_countdown.IsVisible() && m_countdownRetries < 3) {
    ++m_countdownRetries;
    SetTimer(24, 100);
    return;
  }
  m_countdownRetries = 0;
  StartRecorder();
  EnablePauseCommand(true);
  EnableStopCommand(true);
  EnableControl(kCmdRecordButton, true);
  if (QWidget* view = GetControlView(kCmdRecordButton)) view->setToolTip("Stop");
  if (m_countdownBusy) {
    // Queued commands wait for the recording's first picture: a pause or a
    // stop replayed before it would leave a file without one, which is
    // removed. They keep their place in the queue, and later ones join
    // them; without a picture within 15 s they run all the same.
    if (m_queuedCommands.empty() || !m_recorder.IsRunning())
      EndCountdown();
    else
      SetTimer(kTimerReplayQueue, 15000);
  }
  m_countdown.Close();
  if (SplitTestIHUk()) {
    m_blinkPhase = false;
    SetTimer(33, 1000);
  }
}

void MainDialog::EndCountdown() {
  m_countdownBusy = false;
  KillTimer(kTimerReplayQueue);
  const size_t count = m_queuedCommands.size();
  for (size_t i = 0; i < count && !m_queuedCommands.empty(); ++i) {
    const int command = m_queuedCommands.front();
    m_queuedCommands.erase(m_queuedCommands.begin());
    OnCommand(uint32_t(command), uint32_t(command));
  }
}

void MainDialog::StartRecorder() {
  m_elapsedMs = 0;
  m_compactSentToIcon = false;
  // A screen recording with floating controls shrinks the window into them
  // (their place keeps them off the recorded area, or where the area leaves
  // no room they go to the icon; a minimised window comes back for them
  // without that being the user's quick stop). Without them a window over
  // the recorded area goes to its icon.
  if (CaptureModeNow() == 0 && IsScreenCapture() && SettingsGetShowFloatingControl()) {
    if (!IsCompactControlsShown()) ToggleCompactControls();
  } else if (IsStoredCaptureRectOverMainWindow()) {
    MinimizeIfCoveringCaptureArea();
  }
  m_startTimeMs = NowMs();
  m_sessionId = uint32_t(m_sessions.AddSession(m_recorder.GetVideoDevice().moniker.GetText()));
  m_clockSessionOpened = false;
  SelectVirtualOutput();
  // The capture a start that records at once began before the window: the
  // recorder's capture thread takes it over with the pictures since.
  m_recorder.SetStartedCapture(MovraTakeCaptureAhead());
  m_recorder.StartRecording(!IsPreviewHiddenWhileRecording(), int(m_sessionId),
                            IsSoundCaptureAvailable() ? m_soundCapture : 0);
  // The capture ends its pictures at the maximum time from the start: the
  // window hears of the capture's time late on a busy machine, and a file
  // would run on until it did.
  if (m_maxTimeArmed) m_recorder.SetTimeLimit(GetRecordingTimeLimit());
  if (SettingsGetRecordWebcamSeparately() && m_webcamRecorder->GetOutputPath()[0]) {
    m_webcamRecorder->SetMainIsLive(IsScreenCapture() || IsIPCameraCapture());
    m_webcamRecorder->StartRecording();
  }
}

void MainDialog::UpdateRecordingButtons(int state) {
  switch (state) {
    case 2:
    case 3:
      // Also while the countdown runs: what they ask for is queued.
      UpdateRecordButton(false);
      EnablePauseCommand(true);
      EnableStopCommand(true);
      break;
    case 1:
      UpdateRecordButton(true);
      EnablePauseCommand(false);
      EnableStopCommand(true);
      break;
    case 0:
      UpdateRecordButton(true);
      EnablePauseCommand(false);
      EnableStopCommand(false);
      break;
    default:
      break;
  }
}

void MainDialog::UpdateRecordButton(bool idle) {
  EnableMenuItem(kCmdRecord, idle);
  if (IsZero("DisplayCountdownTimer")) {
    EnableControl(kCmdRecordButton, idle || IsRecording());
  } else {
    EnableControl(kCmdRecordButton, idle || (IsRecording() && !m_countdown.IsVisible()));
  }
  if (IsRecording()) {
    if (QWidget* view = GetControlView(kCmdRecordButton)) view->setToolTip("Stop");
  } else {
    UpdateControlTooltips();
  }
}

void MainDialog::EnablePauseCommand(bool on) {
  EnableMenuItem(kCmdPause, on);
  EnableControl(kCmdPauseButton, on);
}

void MainDialog::EnableStopCommand(bool on) {
  EnableMenuItem(kCmdStop, on);
  EnableControl(kCmdStopButton, on);
}

bool MainDialog::IsMainWindowOverCaptureArea() {
  LPixelRect frame;
  if (!GetNativeWindow()) return false;
  GetWindowScreenRect(&frame);
  return Overlap(LRectangle(frame.left, frame.top, frame.right, frame.bottom), LGetGlobalCaptureRect());
}

bool MainDialog::IsStoredCaptureRectOverMainWindow() {
  if (CaptureModeNow() != 0 || !GetNativeWindow()) return false;
  LRectangle stored;
  SettingsGetScreenCaptureRect(&stored);
  LPixelRect frame;
  GetWindowScreenRect(&frame);
  return Overlap(LRectangle(frame.left, frame.top, frame.right, frame.bottom), stored);
}

void MainDialog::MinimizeIfCoveringCaptureArea(const LRectangle* frame) {
  if (CaptureModeNow() != 0 || !SettingsGetMinimizeOnScreenCapture() || m_automaticStop ||
      !(frame ? Overlap(*frame, LGetGlobalCaptureRect()) : IsMainWindowOverCaptureArea()))
    return;
  m_minimizedByProgram = true;
  // The floating controls would be in the picture: they go too, and the
  // stop's tip says so.
  if (IsCompactControlsShown()) m_compactSentToIcon = true;
  QWidget* native = GetNativeWindow();
  if (!native || native->isMinimized()) return;
  // A window not shown yet (held back while the start's recording began)
  // is mapped first: the window manager makes only a window it manages an
  // icon.
  if (!native->isVisible()) Show(true);
  native->showMinimized();
}

// ---------------------------------------------------- pause, resume, stop --

void MainDialog::PauseRecording() {
  if (!LIsViewEnabled(GetControlView(kCmdPauseButton)) || IsPaused()) return;
  m_recorder.Pause();
  if (SettingsGetRecordWebcamSeparately()) m_webcamRecorder->PauseRecording();
  // The recording's sound inputs stay open through the pause, as while the
  // window waits ready: the resume goes on with what they hear from then on,
  // without waiting for a new stream's first block.
  MovraKeepRecordingSoundReady();
  m_stopped = false;
  m_state = 1;
  KillTimer(10);
  SetDockIconState(1);
  if (IsSet("IntervalTone")) KillTimer(5);
  if (IsStoppedToneOn()) PlayTone(756);
  EnableControl(kCmdPauseButton, false);
  EnableControl(kCmdRecordButton, true);
  UpdateControls();
  UpdateControlTooltips();
  SetTimer(26, 250);
}

void MainDialog::ResumeRecording() {
  m_recorder.Resume();
  if (SettingsGetRecordWebcamSeparately()) m_webcamRecorder->ResumeRecording();
  m_state = 2;
  m_pauseCaption = false;
  KillTimer(26);
  // As at the start: a window over the recorded area goes to its icon
  // (floating controls placed beside the area stay).
  MinimizeIfCoveringCaptureArea();
  SetTimer(10, 1000);
  SetDockIconState(2);
  SetTimer(33, 1000);
  UpdateControls();
}

void MainDialog::OnStopCommand() {
  if (!IsRecording() && !IsPaused()) return;
  StopRecordingOrPrompt();
}

void MainDialog::StopRecordingOrPrompt() {
  if (m_scheduledRecording && !m_automaticStop) {
    // A scheduled recording stopped by hand: the task is over for now.
    KillTimer(8);
    StopScheduledTask();
    SetTimer(8, 1000);
    return;
  }
  StopRecording();
  if (IsSet("SpeakerNotifyError"))
    LMessageBoxOK(this,
                  "There was an error in reading one of the speaker sound sources. You may need to restart Movra or "
                  "toggle the speaker source",
                  "Speaker sound source error");
  SettingsStoreText(kSettings, "PromptUpdateDisabled", "0");
}

void MainDialog::StopRecording() {
  KillTimer(26);
  m_pauseCaption = false;
  if (m_stopInProgress) return;
  m_stopInProgress = true;
  const bool ran = IsRecording() || IsPaused();
  m_stopInProgress = false;
  const bool play = EndRecording(true);
  m_stopInProgress = true;
  StopPreview();
  if (!m_automaticStop) StartPreview();
  if (play) PostCommand(kCmdShowRecordings);
  // The window is back as it was before the recording: shown, unless the
  // user had it minimised then.
  if (!m_automaticStop && GetNativeWindow() && !m_minimizedAtStart &&
      (!IsVisible() || GetNativeWindow()->isMinimized() || !GetNativeWindow()->windowHandle() ||
       !GetNativeWindow()->windowHandle()->isExposed()))
    RestoreMainWindow();
  // A stop of the program's own (a termination signal's, the next file's at
  // the time limit) asks nothing: nobody may be there to answer.
  if (ran && m_elapsedMs <= 999 && !m_automaticStop) {
    char text[260];
    _LUserSettingGetString(kSettings, "WarnShortMovie", "", text);
    const bool off = text[0] && strcmp(text, "0") != 0;
    bool ticked = false;
    if (!off)
      LMessageBoxDontShowAgain(this, "Recording very short videos in some codecs can produce invalid movies.",
                               "Warning", "Do not show this message again.", &ticked, "OK");
    SettingsStoreText(kSettings, "WarnShortMovie", ticked || off ? "1" : "0");
  }
  m_minimizedAtStart = false;
  m_stopInProgress = false;
  if (LUserSettingGetInt(kSettings, "FirstRun", 0) == 1) {
    SettingsStoreText(kSettings, "FirstRun", "2");
    SetTimer(12, 1000);
  }
  m_floatingControls = false;
  UpdateControls();
}

bool MainDialog::EndRecording(bool notify) {
  if (m_stopInProgress) return false;
  m_stopInProgress = true;
  if (CaptureModeNow() == 0 && m_recorder.IsRecording()) LAllowDisplaySleep(m_displaySleepHolder);
  const bool wasRunning = IsRecording() || IsPaused();
  m_displaySink = nullptr;
  StopCapture();
  // The capture's last reports of its time may not have come through yet
  // (a stop soon after the start, pictures written from the queue at the
  // stop): the length of the file as finished counts.
  m_elapsedMs = std::max(m_elapsedMs, m_recorder.GetRecordedLength());
  m_minimizedByProgram = false;
  bool play = false;
  bool repairNext = false;
  if (wasRunning) {
    UpdateRecordingButtons(0);
    if (IsStoppedToneOn()) PlayTone(756);
    if (IsSet("IntervalTone")) KillTimer(5);
    repairNext = SettleRecordingStarted();
    // Stopped before its first picture (during the countdown, or at once
    // after it) the recording left no file: nothing names one.
    if (m_outputPath[0] && !LFileExists(m_outputPath)) {
      fprintf(stderr, "movra: the recording has no file; it is not named: %s\n", m_outputPath);
      m_outputPath[0] = 0;
      SettingsStoreText(kSettings, "LatestRecording", "");
    }
    if (m_outputPath[0]) {
      if (IsSet("SendFolder")) (void)CopyToMirrorFolder(m_outputPath);  // a failure has asked the user
      if (IsSet("SendRun")) {
        char command[260];
        SettingsGetSendRunExe(command);
        if (!RunProgramAfterRecording(command, m_outputPath))
          fprintf(stderr, "movra: the program after the recording cannot be started: %s\n", command);
      }
      play = m_playAfterStopAllowed && IsSet("LaunchPlayWhenStop");
    }
    const bool logged = AppendRecordingsLog(m_outputPath, m_elapsedMs, m_captureSourceText);
    RefreshRecordingsList();
    KillTimer(10);
    SendToRelatedEditor(m_outputPath);
    SetDockIconState(0);
    if (logged && notify && SettingsGetPlayVideoNotification()) ShowRecordingNotification();
    if (strncmp(m_recorder.GetVideoDevice().moniker.GetText(), "KOVIPCamrCapture", 16) == 0 &&
        IsSet("IPCamLowFramerateWarn")) {
      bool ticked = false;
      LMessageBoxDontShowAgain(this, "Some video frames might get pixelated due to a maximum of 30fps", "Warning",
                               "Do not show this message again.", &ticked, "OK");
      SettingsStoreText(kSettings, "IPCamLowFramerateWarn", ticked ? "0" : "1");
    }
  }
  m_stopInProgress = false;
  UpdateControlTooltips();
  UpdateStatusText();
  if (wasRunning && m_journalNoticeShown) {
    if (MovraRecordingControlsSmallWindow* controls = GetFloatingControls()) controls->SetNotice("", "");
    SetTimer(kTimerRepairLeft, 0);
  }
  // The writer left out sound that began too late for the file: said on
  // the terminal and in the info bar, after what the stop showed there.
  if (wasRunning && m_outputPath[0] && LIsRecordingSoundLeftOut(m_outputPath)) {
    char text[260];
    snprintf(text, sizeof text,
             "The last recording has no sound: its sound began more than %d seconds after its pictures, too late "
             "for its file, and was left out.",
             int(kLMovieStartWaitSeconds));
    fprintf(stderr, "movra: %s\n", text);
    if (!m_shutDown && IsWindow()) ShowInfoMessage(text, LInfoBar::kNotice);
  }
  // Said once the stop is over (a capture error's box says it itself).
  if (wasRunning && repairNext) {
    fprintf(stderr, "movra: the recording's file could not be completed; it is kept for the next start: %s\n",
            m_outputPath);
    SetTimer(kTimerRepairLeft, 0);
  }
  return play;
}

bool MainDialog::SettleRecordingStarted() {
  // (The capture has ended: its writer completed the file, or left it.)
  const bool repair = m_outputPath[0] && LIsRecordingLeftForRepair(m_outputPath);
  SettingsStoreText(kSettings, "RecordingStarted", repair ? "1" : "0");
  const std::string record = std::exchange(m_repairRecord, std::string());
  if (record.empty()) return repair;
  if (!repair) {
    (void)LRemovePendingRepair(record);
    return false;
  }
  // Kept for a later start, with what stopped it: a full disk (a capture
  // error with no room left beside the file), or a finish that failed
  // otherwise (for want of room for what completes it, as the stop found
  // it).
  const bool full = LIsDiskFullFor(m_outputPath);
  LPendingRepair entry;
  entry.id = record;
  entry.path = m_outputPath;
  if (!m_stopErrorText.empty() && (full || m_stopErrorText.find("No space left") != std::string::npos)) {
    entry.cause = kLPendingDiskFull;
    entry.reason = m_stopErrorText;
  } else {
    entry.cause = kLPendingUnfinished;
    entry.reason = !m_stopErrorText.empty() ? m_stopErrorText : full ? "the disk had no room to complete it" : "";
  }
  (void)LUpdatePendingRepair(entry);
  // The identity of the file as the stop left it.
  (void)LKeepPendingRepairIdentity(record, m_outputPath);
  m_repairLeftAtStop = true;
  return true;
}

void MainDialog::ShowRecordingLeftForRepair() {
  if (m_shutDown || !IsWindow()) return;
  // The no-journal notice stays in the info bar after the stop, after what
  // the stop itself said.
  if (std::exchange(m_journalNoticeShown, false))
    ShowInfoMessage(
        "The last recording had no recovery journal: something that is not your own file holds its names beside "
        "it, so a crash would have lost it.",
        LInfoBar::kNotice);
  if (!std::exchange(m_repairLeftAtStop, false)) return;
  // What the stop kept, as it reads now, and what happens to it next.
  const std::string path = m_outputPath;
  const int64_t readable = LReadableDurationMs(path);
  std::string text = "The recording's file could not be completed when it stopped";
  if (LIsDiskFullFor(path)) text += ": the disk is full";
  text += ".\n\n";
  if (readable >= 0)
    text += "It was kept as it was written and plays up to " + LFormatRecoveredTime(readable) + ". ";
  else
    text += "It was kept as it was written, which does not play yet. ";
  text += "Movra completes it at its next start (free some space on the disk first when it is full).\n\n" + path;
  LMessageBoxOK(this, text.c_str(), kTitle, 2);
}

void MainDialog::ShowJournalNotice() {
  if (m_journalNoticeShown || !m_outputPath[0] || !LIsRecordingWithoutJournal(m_outputPath)) return;
  m_journalNoticeShown = true;
  // A notice where the user looks while recording: the info bar, and the
  // floating controls, which the main window shrinks into (no box: the
  // recording goes on). It stays on the controls until the stop.
  const char* text =
      "This recording has no recovery journal: something that is not your own file holds its names beside it, "
      "so a crash would lose it.";
  ShowInfoMessage(text, LInfoBar::kNotice);
  if (MovraRecordingControlsSmallWindow* controls = GetFloatingControls())
    controls->SetNotice("No crash recovery", text);
  fprintf(stderr, "movra: %s\n", text);
}

void MainDialog::StopCapture() {
  if (m_state == 1 || m_state == 2 || m_state == 3) {
    m_stopped = true;
    snprintf(m_captureSourceText, sizeof(m_captureSourceText), "%s",
             IsScreenCapture() ? "Screen" : m_recorder.GetVideoDevice().moniker.GetText());
  }
  if (m_sessionId == kLNoRecorderSession) return;
  // A progress box shows for the window the user works in; not for one
  // going to its icon (a box of an iconic window brings it back).
  const bool key =
      GetNativeWindow() && GetNativeWindow()->isActiveWindow() && !GetNativeWindow()->isMinimized();
  if (m_recorder.IsRunning()) {
    if (!m_automaticStop && key) {
      const bool recording = m_recorder.IsRecording() || m_recorder.IsPaused();
      // The capture ends at the stop, not once the dialog is up: the window
      // shows while the capture thread finishes the files.
      m_recorder.RequestStop();
      StopRecorderProgressDialog dialog(recording ? "Stopping recording" : "Stopping playback");
      dialog.recorder = &m_recorder;
      dialog.recording = recording;
      dialog.result = 2;
      // Without a window (none could be made) the task runs all the same.
      if (dialog.Run(GetHandle()) == 0) dialog.StopAndWait();
    } else {
      m_recorder.StopCapture();
    }
  }
  // The webcam's own file ends with the recording, while a dialog of its own
  // shows when the user stopped it.
  if (m_webcamRecorder->IsRunning() && !m_automaticStop && key) {
    const bool recording = m_webcamRecorder->IsRecording();
    m_webcamRecorder->RequestStop();
    StopWebcamRecorderProgressDialog dialog(recording ? "Stopping recording" : "Stopping playback");
    dialog.webcam = m_webcamRecorder.get();
    dialog.recording = recording;
    dialog.result = 2;
    if (dialog.Run(GetHandle()) == 0) dialog.StopAndWait();
  }
  if (m_webcamRecorder->IsRunning() || m_webcamRecorder->GetSessionId() != 0) m_webcamRecorder->StopRecording();
  if (m_countdownBusy) EndCountdown();
  m_state = 0;
  SetEffectsRecording(false);
  m_sessions.RemoveSession(int(m_sessionId));
  m_sessionId = kLNoRecorderSession;
}

void MainDialog::StartNewRecording() {
  m_stopReason = 0;
  SendCommand(kCmdStopButton);
  LRunLoopPumpEvents();
  SendCommand(kCmdRecordButton);
  LRunLoopPumpEvents();
}

int64_t MainDialog::GetRecordingTimeLimit() const {
  const int64_t max = LUserSettingGetInt(kSettings, "MaxTimeMilliSeconds", 36000000);
  return m_scheduledRecording ? std::min<int64_t>(max, m_scheduledTimeLeft) : max;
}

void MainDialog::CheckMaxRecordingTime(int64_t ms) {
  // The preview reports its time as well: only a recording's time is the
  // clock's.
  if (m_state != 1 && m_state != 2 && m_state != 3) return;
  m_elapsedMs = ms;
  UpdateStatusText();
  if (m_stopInProgress || !m_recorder.IsRecording()) return;
  if (m_playthroughSource.Get() && !m_playthroughSource.IsNull() && !m_playthroughPlayer.IsStarted())
    m_playthroughPlayer.Play(m_playthroughSource, 0);
  if (!m_maxTimeArmed) {
    EditOutputSettings options;
    SettingsGetVideoOutputOptions(&options, CaptureModeNow());
    if (options.timeLapse && !m_scheduledRecording) return;
  }
  if (CaptureModeNow() != 0 && m_state == 1) {
    m_state = 2;
    UpdateRecordingButtons(2);
    PauseRecording();
  }
  const int64_t limit = GetRecordingTimeLimit();
  m_automaticStop = false;
  // The capture itself ends the pictures at the limit: this check runs when
  // the capture's time reaches the window, late on a busy machine.
  if (m_maxTimeArmed) m_recorder.SetTimeLimit(limit);
  if (m_elapsedMs > limit && m_maxTimeArmed) {
    m_elapsedMs = m_elapsedMs / 1000 * 1000;
    char text[260];
    _LUserSettingGetString(kSettings, "StopReachMaxTime", "", text);
    m_playAfterStopAllowed = strcmp(text, "0") != 0;
    m_maxTimeArmed = false;
    SetTimer(11, 2000);
    if (strcmp(text, "0") == 0) {
      // Start a new recording at once, without preview or prompts.
      m_automaticStop = true;
      SendCommand(kCmdStopButton);
      SendCommand(kCmdRecordButton);
      m_automaticStop = false;
      if (m_scheduledRecording) m_scheduledTimeLeft -= limit;
    } else {
      m_stopReason = 2;
      if (m_scheduledRecording && limit == m_scheduledTimeLeft)
        StopScheduledTask();
      else
        OnStopCommand();
      m_playAfterStopAllowed = true;
    }
  }
}

void MainDialog::SetSoundCaptureEnabled(int on) {
  m_soundCapture = on;
  if (!IsRecording() && !m_startInProgress) MovraKeepRecordingSoundReady();
  if (!m_recorder.IsRunning()) return;
  const bool webcam = SettingsGetRecordWebcamSeparately() && m_webcamRecorder->IsRunning();
  if (on && IsSoundCaptureAvailable()) {
    m_recorder.SoundOn();
    if (webcam) m_webcamRecorder->SoundOn();
  } else {
    m_recorder.SoundOff();
    if (webcam) m_webcamRecorder->SoundOff();
  }
}

void MainDialog::OnWindowMinimized() {
  m_restoredByProgram = false;
  if (m_state == 0 && !m_scheduledRecording && !m_startInProgress && !m_stopInProgress) {
    StopPreview();
    m_state = 4;
  }
}

void MainDialog::OnWindowHidden() {
  // Nothing shows the preview and nothing records: no frame is grabbed, put
  // through the effects (a caption's drawing) or compared until it shows.
  if (m_hiddenForSelection || m_shutDown) return;
  if (m_state == 0 && !m_scheduledRecording && !m_startInProgress && !m_stopInProgress) {
    StopPreview();
    m_state = 4;
  }
}

void MainDialog::OnWindowShown() {
  QWidget* native = GetNativeWindow();
  if (m_state != 4 || m_scheduledRecording || !native || native->isMinimized()) return;
  m_state = 0;
  StartPreview();
  UpdateControls();
}

void MainDialog::OnWindowRestored() {
  if (m_state == 4 && !m_scheduledRecording) {
    m_state = 0;
    StartPreview();
    UpdateControls();
    return;
  }
  // The program brought the window back itself (for the floating controls
  // or the full-screen bar): the recording goes on.
  if (m_restoredByProgram) {
    m_restoredByProgram = false;
    return;
  }
  // A recording stopped while the floating controls were on their icon
  // (by a hot key or the command line) left them there: the window comes
  // back whole.
  if (m_compactLeftOnIcon) {
    m_compactLeftOnIcon = false;
    if (!IsRecording() && !IsPaused() && IsCompactControlsShown()) {
      ToggleCompactControls();
      return;
    }
  }
  // The user brought the window back during a screen recording that hid
  // it: that is the quick way to stop. The window manager may report a
  // state between iconic and normal while it iconifies: only a window that
  // is still back a moment later counts.
  if (IsQuickStopArmed()) SetTimer(kTimerRestoredCheck, 300);
}

bool MainDialog::IsQuickStopArmed() const {
  return CaptureModeNow() == 0 && !m_stopInProgress && SettingsGetMinimizeOnScreenCapture() && !IsZero("QuickStopTray") &&
         m_recorder.IsRecording() && (IsRecording() || IsPaused());
}

void MainDialog::OnRestoredCheck() {
  QWidget* native = GetNativeWindow();
  if (!native || native->isMinimized() || !native->isVisible() || m_stopInProgress) return;
  if (CaptureModeNow() == 0 && m_recorder.IsRecording() && (IsRecording() || IsPaused())) SendCommand(kCmdStopButton);
}

void MainDialog::ShowNormalForControls() {
  QWidget* native = GetNativeWindow();
  if (!native || !native->isMinimized()) return;
  // Marked first: the toolkit may tell of the change before showNormal
  // returns, or the window manager later.
  m_restoredByProgram = true;
  native->showNormal();
}

void MainDialog::RestoreMainWindow() {
  if (m_state == 4) {
    m_state = 0;
    StartPreview();
  }
  QWidget* native = GetNativeWindow();
  if (!native) return;
  if (native->isMinimized()) {
    native->showNormal();
    Show(true);
  } else if (native->isVisible() && native->windowHandle() && !native->windowHandle()->isExposed()) {
    // Shown to the toolkit but not mapped on screen (the window manager
    // let it go while it was iconic): mapped afresh where its frame was.
    const QPoint frame = native->frameGeometry().topLeft();
    native->hide();
    native->setWindowState(native->windowState() & ~Qt::WindowMinimized);
    Show(true);
    native->move(frame);
  } else {
    Show(true);
  }
  BringToFront();
}

// ------------------------------------------------ preview and source --

void MainDialog::StartPreview() {
  m_displaySink = nullptr;
  StopCapture();
  SetCaptureDevice();
  UpdateControls();
  UpdateRecordingButtons(m_state);
  m_sessionId = uint32_t(m_sessions.AddSession(m_recorder.GetVideoDevice().moniker.GetText()));
  m_clockSessionOpened = false;
  m_recorder.StartPreview(int(m_sessionId), IsSoundCaptureAvailable() ? m_soundCapture : 0);
  if (!m_recordingsShown) {
    if (!m_recorder.IsRunning())
      ShowPreviewConnectionError(nullptr);
    else if (IsPreviewHiddenWhileRecording())
      ShowPreviewDisabledMessage();
    else
      ShowPreviewMessage("Connecting to display(s)", 3);
  }
  if (m_actualSize && !IsFullScreen()) FitPreviewToActualSize(true);
  if (CaptureModeNow() == 0 && !m_sourceChange)
    ShowWebcamHint();
  else if (CaptureModeNow() != 0 && m_sourceChange && !SplitTestCgci())
    ShowGreenScreenHint();
}

void MainDialog::StopPreview() {
  m_displaySink = nullptr;
  StopCapture();
  UpdateRecordingButtons(0);
  if (!m_recordingsShown) ShowPreviewMessage("Please Wait", 3);
}

bool MainDialog::SetCaptureDevice() {
  LVideoCaptureDevice device;
  SelectCurrentCaptureSource(device);
  char sound[260] = {};
  if (m_startInProgress && GetRecordingSoundMoniker(sound, m_scheduledRecording) &&
      SettingsGetRecordWebcamSeparately()) {
    // The chosen input device goes into the webcam's own file.
    WebcamSplitMainSound(sound);
  }
  m_recorder.SetDevices(device, sound);
  // While it waits ready, the next recording's sound inputs stay open.
  if (!m_startInProgress) MovraKeepRecordingSoundReady();
  if (SettingsGetRecordWebcamSeparately()) m_webcamRecorder->LoadDevices();
  char key[64];
  SettingsStoreText("background", "device", device.moniker.GetText());
  snprintf(key, sizeof(key), "%d", device.formatIndex);
  SettingsStoreText("background", "deviceFormat", key);
  snprintf(key, sizeof(key), "%d", device.aspect.x);
  SettingsStoreText("background", "deviceAspectRatioNum", key);
  snprintf(key, sizeof(key), "%d", device.aspect.y);
  SettingsStoreText("background", "deviceAspectRatioDen", key);
  return true;
}

void MainDialog::SelectCurrentCaptureSource(LVideoCaptureDevice& device) {
  const int mode = CaptureModeNow();
  const int found = FindCaptureDevice(device, mode);
  if (found != mode) SettingsSetCaptureMode(found);
}

int MainDialog::FindCaptureDevice(LVideoCaptureDevice& device, int mode) {
  // The webcam a fresh installation may start with was nobody's choice:
  // without a camera it quietly gives way to the screen.
  const bool chosen = LUserSettingTestExists(kSettings, "CaptureMode");
  for (;;) {
    if (mode == 2 || mode == 4) {
      const char* key = mode == 2 ? "Webcam" : "CaptureDevice";
      SettingsGetFormatAndAspectRatio(&device, kSettings, key);
      if (device.moniker.GetText()[0] && device.CanOpen()) return mode;
      if (TakeFirstCaptureDevice(device, mode, key)) return mode;
      if (m_showDeviceErrors && (chosen || mode != 2))
        LMessageBoxOK(this, mode == 2 ? "No valid webcam was found." : "No valid capture device could be found.",
                      kTitle);
      mode = 0;
      continue;
    }
    if (mode == 1) {
      char url[260], user[260], password[260];
      _LUserSettingGetString(kSettings, "IPcamURL", "", url);
      _LUserSettingGetString(kSettings, "IPcamUser", "", user);
      OptionsGetNetworkCameraPassword(password);
      if (url[0]) {
        LFormatIPCameraMoniker(&device.moniker, url, user, password);
        if (strncmp(device.moniker.GetText(), "KOVIPCamrCapture", 16) == 0) return 1;
      }
      if (m_showDeviceErrors) LMessageBoxOK(this, "Network camera URL is invalid.", kTitle);
      mode = 0;
      continue;
    }
    // The screen.
    LRectangle rect;
    SettingsGetScreenCaptureRect(&rect);
    ReadCaptureWindowRect(rect);
    LSetGlobalCaptureRect(rect);
    StoreFastCaptureQuality();
    FormatScreenCaptureDevice(device, rect, GetNativeWindow() ? uint64_t(GetNativeWindow()->winId()) : 0,
                              m_floatingControls);
    return 0;
  }
}

void MainDialog::FormatScreenCaptureDevice(LVideoCaptureDevice& device, LRectangle rect, uint64_t own,
                                           bool floatingControls) {
  EditOutputSettings options;
  SettingsGetVideoOutputOptions(&options, 0);
  rect = ZoomedCaptureRect(rect);
  // One of this program's own windows, shown, is recorded where it is now.
  LRectangle ownWindow;
  if (FindOwnWindowRect(SettingsGetScreenCaptureWindow(), ownWindow)) {
    LRectangle monitor;
    LGetDisplayRect(SettingsGetCaptureMonitor(), monitor);
    rect = LClipOwnWindowCaptureRect(ownWindow, monitor);
  }
  // Even sizes are all the encoders need: an odd edge loses its last
  // pixel (padding would record what lies beside the area).
  rect = LEvenCaptureRect(rect);
  int outWidth = options.resize && options.width >= 1 ? options.width : rect.GetWidth();
  int outHeight = options.resize && options.height >= 1 ? options.height : rect.GetHeight();
  const bool cursor = !IsZero("ShowCursor");
  const bool highlight = cursor && !IsZero("HighlightCursor");
  const bool billboard = !IsZero("ShowBillboard") && !floatingControls;
  const int window = LUserSettingGetInt(kSettings, "ScreenCaptureWindowID", 0);
  LFormatScreenCaptureMoniker(&device.moniker, rect, SettingsGetCaptureMonitor(), own, outWidth, outHeight,
                              SettingsGetUseAVCaptureScreen(), options.frameRate, IsSet("ScreenCapture16bit"), cursor,
                              highlight, billboard, window > 0 ? window : 0);
  device.formatIndex = -1;
}

void MainDialog::StoreFastCaptureQuality() {
  if (!SettingsGetUseAVCaptureScreen()) return;
  // The fast capture's encoder quality: its quality scale, or its average
  // bit rate when a custom bit rate is set.
  VideoOutputSettings fast;
  fast.SetFormat(kLOutputFormatAVI, "FastCaptureSettings");
  const int quality = fast.aviMpeg4Rate.useQualityScale ? fast.aviMpeg4Rate.qualityScale : fast.aviMpeg4Rate.bitrate;
  SettingsStoreInt("LAVCaptureScreen", "LAVQuality", quality);
}

bool MainDialog::FindOwnWindowRect(uint64_t id, LRectangle& out) {
  // (Before the toolkit starts the program has no window.)
  if (id == 0 || !QApplication::instance()) return false;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->testAttribute(Qt::WA_WState_Created) || uint64_t(top->winId()) != id) continue;
    if (!top->isVisible() || top->isMinimized()) return false;
    const double scale = top->devicePixelRatioF();
    const QRect r = top->geometry();
    out.left = int(r.left() * scale + 0.5);
    out.top = int(r.top() * scale + 0.5);
    out.right = int((r.left() + r.width()) * scale + 0.5);
    out.bottom = int((r.top() + r.height()) * scale + 0.5);
    return true;
  }
  return false;
}

LRectangle LEvenCaptureRect(const LRectangle& rect) {
  LRectangle r = rect;
  r.right = r.left + std::max(r.GetWidth(), 0) / 2 * 2;
  r.bottom = r.top + std::max(r.GetHeight(), 0) / 2 * 2;
  return r;
}

LRectangle LClipOwnWindowCaptureRect(const LRectangle& window, const LRectangle& monitor) {
  LRectangle r;
  r.left = std::max(window.left, monitor.left);
  r.top = std::max(window.top, monitor.top);
  r.right = std::max(r.left, std::min(window.right, monitor.right));
  r.bottom = std::max(r.top, std::min(window.bottom, monitor.bottom));
  // Whole groups of 4 pixels across and of 2 down.
  r.right = r.left + r.GetWidth() / 4 * 4;
  r.bottom = r.top + r.GetHeight() / 2 * 2;
  return r;
}

void MainDialog::SetCaptureSource(int mode) {
  if (mode == CaptureModeNow() || m_sourceChange) return;
  m_sourceChange = true;
  if ((IsRecording() || IsPaused()) && !ConfirmCaptureModeChange(mode)) {
    m_sourceChange = false;
    return;
  }
  LVideoCaptureDevice device;
  const int found = FindCaptureDevice(device, mode);
  SettingsSetCaptureMode(found);
  StartCaptureSoundCheck(device.moniker.GetText());
  m_sourceChange = false;
  UnregisterHotKeys();
  EndRecording(true);
  StartPreview();
  SetTimer(6, 800);
  RegisterHotKeys();
  UpdateControls();
}

bool MainDialog::GetRecordingSoundMoniker(char sound[260], bool scheduled) {
  sound[0] = 0;
  if ((scheduled && IsZero("CaptureSound")) || !IsSoundCaptureAvailable(scheduled)) return false;
  _LUserSettingGetString(kSettings, "SoundMoniker", "", sound);
  if (sound[0]) return true;
  int index = -1;
  if (!LSoundInputDevice::GetDefault(&index, sound)) sound[0] = 0;
  return false;
}

bool MainDialog::IsSoundCaptureAvailable() { return IsSoundCaptureAvailable(m_scheduledRecording); }

bool MainDialog::IsSoundCaptureAvailable(bool scheduled) {
  if (scheduled) {
    char text[260];
    _LUserSettingGetString(kSettings, "SoundMoniker", "", text);
    return text[0] != 0;
  }
  if (IsSet("CaptureSoundFromSpeakers")) return true;
  if (IsZero("CaptureSoundFromMic")) return false;
  int index = -1;
  char uid[260];
  return LSoundInputDevice::GetDefault(&index, uid);
}

bool MainDialog::IsPreviewHiddenWhileRecording() {
  if (!SplitTestShowPreviewV2()) return false;
  const int mode = CaptureModeNow();
  if (mode == 0 && !SettingsGetShowRecordingPreview() && !m_startInProgress && (m_state == 0 || m_state == 4))
    return true;
  if (mode == 0 && IsRecording()) {
    char format[260];
    SettingsGetOutputFormat(format);
    if (strcmp(format, "Fast Capture") == 0) return true;
    return IsSet("DisableMirror");
  }
  return false;
}

// ------------------------------------------------------- output file --

bool MainDialog::PrepareOutputFile(char* path, const char* extension) {
  if (!path) return false;
  path[0] = 0;
  char ext[260];
  if (extension && extension[0]) {
    snprintf(ext, sizeof(ext), "%s", extension);
  } else {
    char format[260];
    SettingsGetOutputFormat(format);
    SettingsGetFormatExtension(ext, format);
  }
  const bool image = strcasecmp(ext, ".png") == 0 || strcasecmp(ext, ".jpg") == 0;
  char folder[260];
  if (!SettingsGetFolderForExtension(folder, ext)) {
    LMessageBoxOK(this,
                  "Unable to write to the destination folder. Please go to the Options dialog and select correct "
                  "destination folder on the Output page.",
                  kTitle);
    return false;
  }
  if (m_commandLineFile[0]) {
    // A name given on the command line stays inside the folder, and an
    // existing file is never overwritten: it gets the next free number.
    LFile::_MakeFilePath(path, folder, m_commandLineFile, ext);
    for (int n = 2; LOutputNameTaken(path) && n < 100000; ++n) {
      char name[300];
      snprintf(name, sizeof(name), "%s %d", m_commandLineFile, n);
      LFile::_MakeFilePath(path, folder, name, ext);
    }
    return true;
  }
  if (m_scheduledRecording && m_scheduledTaskName[0]) {
    MakeScheduledRecordingPath(path, folder, m_scheduledTaskName, ext);
    return true;
  }
  if (image ? IsSet("SnapshotPromptForName") : IsSet("PromptForName"))
    return PromptForRecordingName(path, folder, ext, image);
  SettingsMakeOutputFilePath(path, folder, ext, image);
  return true;
}

bool MainDialog::WarnAmrWithoutMicrophone(const VideoOutputSettings& settings) {
  if (settings.formatId != kLOutputFormat3GP) return true;
  if (settings.gp3SoundCodec != 0x12000 && settings.gp3SoundCodec != 0x12001) return true;
  if (!IsZero("CaptureSoundFromMic") || !SettingsGetWarnAudioAmr3gp()) return true;
  bool ticked = false;
  const bool go = LMessageBoxWithCheckBox(
      this,
      "AMR audio codec is optimized for speech coding and your microphone source is unchecked. There is a possibility "
      "that audio will not be captured. You may either set audio codec to AAC via Encoder options or set Microphone "
      "source enabled in Options>>Audio. Would you like to continue?",
      "Movra", "Do not show this message again", &ticked, "Continue", "Cancel");
  if (ticked) SettingsSetWarnAudioAmr3gp(false);
  return go;
}

bool MainDialog::Warn3gpResolution(const VideoOutputSettings& settings) {
  if (settings.formatId != kLOutputFormat3GP || settings.gp3VideoCodec != 5 || !SettingsGetWarnWrongResolution3gp())
    return true;
  const int w = settings.gp3Width, h = settings.gp3Height;
  const bool fixed = (w == 128 && h == 96) || (w == 176 && h == 144) || (w == 352 && h == 288) ||
                     (w == 704 && h == 576) || (w == 1408 && h == 1152);
  if (!fixed || (w == int(m_sourceFormat.GetWidth()) && h == int(m_sourceFormat.GetHeight()))) return true;
  char text[400];
  snprintf(text, sizeof(text),
           ".3gp files in H263 compression are meant to be used on a fixed set of resolutions. Source rectangle must "
           "match with the encoder resolution, %ix%i. Would you like to continue?",
           w, h);
  bool ticked = false;
  const bool go = LMessageBoxWithCheckBox(this, text, "Movra", "Do not show this message again", &ticked, "Continue",
                                          "Cancel and Draw selection rectangle");
  if (ticked) SettingsSetWarnWrongResolution3gp(false);
  return go;
}

bool MainDialog::WarnOgvResolution(const VideoOutputSettings& settings) {
  const int w = int(m_sourceFormat.GetWidth()), h = int(m_sourceFormat.GetHeight());
  if (settings.formatId != GetVideoFormatFromExtension(".ogv") || (w <= 1024 && h <= 768) ||
      !SettingsGetWarnWrongResolutionOgv())
    return true;
  char text[400];
  snprintf(text, sizeof(text),
           "Ogg encoding works well with low resolution, usually at a maximum of %ix%i. Source rectangle is over the "
           "latter,%ix%i. Would you like to continue?",
           1024, 768, w, h);
  bool ticked = false;
  const bool go = LMessageBoxWithCheckBox(this, text, "Movra", "Do not show this message again", &ticked, "Continue",
                                          "Cancel and Draw selection rectangle");
  if (ticked) SettingsSetWarnWrongResolutionOgv(false);
  return go;
}

bool MainDialog::WarnPresetResolution(const char* format) {
  const int id = SettingsGetFormatId(format);
  if (id < 0 || id > 48) return true;
  const DevicePreset* preset = GetDevicePreset(id);
  if (!preset) return false;
  const unsigned w = m_sourceFormat.GetWidth(), h = m_sourceFormat.GetHeight();
  if ((int(w) == preset->width && int(h) == preset->height) || !SettingsGetWarnWrongResolutionPreset()) return true;
  char text[400];
  snprintf(text, sizeof(text),
           "Source rectangle, %ux%u isn't matched with the preset dimensions, %ix%i. Would you like to continue", w, h,
           preset->width, preset->height);
  bool ticked = false;
  const bool go =
      LMessageBoxWithCheckBox(this, text, "Movra", "Do not show this message again", &ticked, "Continue", "Cancel");
  if (ticked) SettingsSetWarnWrongResolutionPreset(false);
  return go;
}
