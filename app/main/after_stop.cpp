// The steps after a recording (mirror copy, the program run, the log, the
// related editor, the notification), the recording-folder clean-up and the
// start-up notices of the main window.
#include <dirent.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/main/after_stop_shown.h"
#include "app/main/main_dialog.h"
#include "app/main/main_utils.h"
#include "app/main/message_box.h"
#include "app/main/program_runner.h"
#include "app/main/progress_tasks.h"
#include "app/main/recordings_log.h"
#include "app/options/app_settings.h"
#include "app/options/output_naming.h"
#include "app/services/feature_variants.h"
#include "codecs/audio/resource_sound.h"
#include "core/files/file.h"
#include "core/files/file_times.h"
#include "core/os/os_info.h"
#include "core/settings/settings.h"
#include "gui/window/window_manager.h"

namespace {

const char kSettings[] = "Settings";

// A setting that is absent or cannot be read as a flag counts as off, so the features asked about
// through this helper need an explicit "on" in the settings.
bool IsOn(const char* section, const char* key) { return SettingsReadFlagDefaultOff(section, key); }

// Cuts at the last slash: "/rec/a.mp4" gives "/rec", "/a.mp4" gives "/" and a bare "a.mp4" gives
// ".". The result has no trailing slash except for the root itself, which is the form
// WithoutTrailingSlash produces, so the two can be compared as text.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The size test keeps one character, so "/" stays "/" while "/rec//" becomes "/rec".
std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The probe-file test of a folder: a file can be made in it and removed.
bool IsFolderWritable(const char* folder) {
  // An empty setting must stop here: the probe path built below would otherwise start at the root
  // of the file system.
  if (!folder[0] || !LFolderExists(folder)) return false;
  std::string probe = std::string(folder) + "/.movra-probe-XXXXXX";
  // mkstemp writes the real name over the X's in the string itself, so afterwards probe names the
  // file that unlink has to remove.
  const int fd = mkstemp(probe.data());
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

// The recordings of the folder that "recordings.log" lists and that still
// exist there, with their creation times (names starting with a dot and
// "__MACOSX" left out).
struct LoggedRecording {
  std::string path;
  int64_t created = 0;
};

// Returns an empty list when there is no log or it cannot be read, so the clean-up then moves
// nothing. The result keeps the order of the log, not the order of creation.
std::vector<LoggedRecording> LoggedRecordingsIn(const char* folder) {
  std::vector<LoggedRecording> found;
  char log[260];
  LRecordingsLogGetPath(log);
  std::vector<LRecordingsLogEntry> entries;
  if (!log[0] || !LRecordingsLogRead(log, entries)) return found;
  const std::string wanted = WithoutTrailingSlash(folder);
  for (const LRecordingsLogEntry& entry : entries) {
    // The folders are compared as text. A recording in a subfolder does not match, nor does the
    // same folder reached by another spelling or through a link.
    if (FolderOf(entry.fileName) != wanted) continue;
    const std::string name = entry.fileName.substr(entry.fileName.rfind('/') + 1);
    if (name.empty() || name[0] == '.' || name == "__MACOSX") continue;
    LFileTime created;
    // This also drops the entries whose file is gone: with no creation time to read, they never
    // reach the list.
    if (!LGetFileCreationTime(entry.fileName.c_str(), &created)) continue;
    const LoggedRecording recording{entry.fileName, created.seconds};
    // A path logged twice is kept once, so the clean-up does not try to move the same file a
    // second time.
    if (std::none_of(found.begin(), found.end(), [&](const LoggedRecording& r) { return r.path == entry.fileName; }))
      found.push_back(recording);
  }
  return found;
}

}  // namespace

// Gives -1, 0 or 1 for older, equal or newer. A null path on either side gives 0, which says only
// that no order is known, so lists holding null paths should not be sorted with it.
int CompareFilesByCreationTime(const char* a, const char* b) {
  if (!a || !b) return 0;
  LFileTime ta, tb;
  // A file whose time cannot be read takes the default LFileTime instead of ending the comparison,
  // so two unreadable files compare as equal.
  if (!LGetFileCreationTime(a, &ta)) ta = LFileTime();
  if (!LGetFileCreationTime(b, &tb)) tb = LFileTime();
  // The nanoseconds decide only between files made in the same second.
  if (ta.seconds != tb.seconds) return ta.seconds < tb.seconds ? -1 : 1;
  return ta.nanoseconds < tb.nanoseconds ? -1 : ta.nanoseconds > tb.nanoseconds ? 1 : 0;
}

// Returns true only when the copy is finished. A folder that fails the probe and a copy that ends
// with a non-zero result both lead to the same question. The SendFolder switch is not read here,
// only turned off, so the caller decides whether mirroring is on.
bool MainDialog::CopyToMirrorFolder(const char* path) {
  char folder[260];
  _LUserSettingGetString(kSettings, "SendFolderDir", "", folder);
  bool copied = false;
  if (IsFolderWritable(folder)) {
    const char* slash = strrchr(path, '/');
    // With the folder "/mirror/" and the path "/rec/take 1.mp4" the target is "/mirror/take
    // 1.mp4": the file keeps its name, and the setting may end in a slash or not.
    const std::string target = WithoutTrailingSlash(folder) + "/" + (slash ? slash + 1 : path);
    copied = LRunCopyFileProgress(GetHandle(), path, target.c_str()) == 0;
  }
  if (copied) return true;
  std::string text = std::string("Failed to copy the recording to the folder:\r\n\r\n") + folder +
                     "\r\n\r\nWould you like to disable this feature?";
  if (text.size() > 259) text.resize(259);
  LMessageBoxRequest request{text, "Mirror Recording Error", "", {"Disable mirror recording", "No"}, 0, false};
  // Answer 1 is the first button. With any other answer the feature stays on, and the question
  // returns at the next failed copy.
  if (LShowMessageBox(this, request) == 1) SettingsStoreText(kSettings, "SendFolder", "0");
  return false;
}

// Writes one entry for a finished recording. A duration under 1 ms or an empty path is refused
// before the log is touched.
bool MainDialog::AppendRecordingsLog(const char* path, int64_t durationMs, const char* device) {
  if (durationMs < 1 || !path || !path[0]) return false;
  EditOutputSettings options;
  SettingsGetVideoOutputOptions(&options, CaptureModeNow());
  // A time-lapse video plays shorter than it took to record, and the log gets the playing time:
  // 600000 ms at exposure rate 1.0 and 30 frames per second become 600000 / 1.0 / 30 = 20000 ms.
  // Both divisors are tested first, so a zero rate leaves the duration as it was.
  if (options.timeLapse && options.exposureRate > 0 && m_outputFrameRate > 0)
    durationMs = int64_t(double(durationMs) / options.exposureRate / m_outputFrameRate);
  char fileTime[32], duration[32], log[260];
  LRecordingsLogFormatFileTime(path, fileTime);
  LRecordingsLogFormatDuration(durationMs, duration);
  LRecordingsLogGetPath(log);
  // This text is reported when the log path is empty, since the append that could set another
  // error is then not called.
  std::string error = "no data folder";
  // Other instances may be writing: their turn is waited for (10 s at most).
  if (log[0] && LRecordingsLogAppend(log, {path, fileTime, device ? device : "", duration}, 10000, &error)) return true;
  fprintf(stderr, "movra: the recording is not in recordings.log: %s\n", error.c_str());
  return false;
}

// Works only while the editor is already running; otherwise the recording is left alone and
// nothing is shown.
void MainDialog::SendToRelatedEditor(const char* path) {
  if (!m_sendToEditor || !path || !LFileExists(path)) return;
  LRelatedProgramRequest request;
  request.programName = kRelatedVideoEditorName;
  if (!LIsApplicationRunning(LRelatedProgramWebName(request.programName).c_str())) return;
  // The quotes keep a path with spaces together as one argument.
  request.arguments = std::string("\"") + path + "\" -co";
  (void)LRunRelatedProgram(GetHandle(), request);  // failures are shown by the dialog
}

// Chooses one of several ways to tell the user. In capture mode 0 with the floating control on,
// the first three recordings get an info bar message and the notification. With the control off or
// in another mode, the notification alone is used unless the split test is on. What remains goes
// to the choice by stop reason at the end. Full screen or an empty output path shows nothing.
void MainDialog::ShowRecordingNotification() {
  if (IsFullScreen() || !m_outputPath[0]) return;
  std::string text = "\nClick here to play this recording.";
  char key[260];
  if (m_actionFromHotKey && GetHotKeyTextForCommand(key, 3)) {
    // The second lookup writes into the same key buffer, so the first key has to be in the text
    // before it. The line break that opens the text then separates the "[HotKey ...]" part from
    // the rest.
    text = std::string("[HotKey ") + key + "]" + text;
    if (GetHotKeyTextForCommand(key, 0)) text += std::string("\r\nPress [") + key + "] to start again.";
  }
  if (text.size() > 259) text.resize(259);
  // The lambda refers to text instead of copying it, so it is built after the text has its final
  // form.
  const auto notify = [&] { LShowRecordingNotification(this, text.c_str(), "Recording Stopped", 7, m_outputPath); };
  if (SettingsGetShowFloatingControl() && CaptureModeNow() == 0) {
    const int count = LUserSettingGetInt("InfoBar", "FloatingControlInfobarCount", 0);
    // Counts 0, 1 and 2 pass, which makes three showings before the stored count reaches 3.
    if (count <= 2) {
      char info[260];
      if (m_compactSentToIcon) {
        // They did not appear: the whole screen was recorded and they went
        // to the icon with the window. How to stop from there, as the
        // start's box says.
        char quickStop[8];
        _LUserSettingGetString(kSettings, "QuickStopTray", "", quickStop);
        snprintf(info, sizeof(info), "The floating controls went to the icon: the whole screen was recorded. %s",
                 HasStatusItem()               ? "Click the status icon to stop."
                 : strcmp(quickStop, "0") == 0 ? "Restore the window, then click Stop."
                                               : "Restore the window to stop.");
      } else {
        snprintf(info, sizeof(info),
                 "The floating controls will appear during recording. You can disable this from the Movra %s",
                 "Settings");
      }
      LShowInfoBarMessage(this, info, 0, {{"Movra Settings", 2043}});
      SettingsStoreInt("InfoBar", "FloatingControlInfobarCount", count + 1);
      notify();
      return;
    }
  } else if (!LSplitTestIsCodeOn("Yt0a")) {
    notify();
    return;
  }
  char maxTime[260];
  _LUserSettingGetString(kSettings, "StopReachMaxTime", "", maxTime);
  // Only a stored "0" matches; a setting that is missing reads as an empty string and goes on to
  // the next case.
  if (strcmp(maxTime, "0") == 0 && m_automaticStop) {
    notify();
  } else if (m_stopReason != 2) {
    std::vector<LInfoBarOffer> buttons{{"Play Recording", 2606}, {"Open Recordings Folder", kCmdShowRecordings}};
    if (LSplitTestIsCodeOn("Enie")) {
      buttons.push_back({"Share Your Recording", 2368});
      // The path is kept before the message appears, so it is already set when the share button
      // can be clicked.
      m_fileToShare = m_outputPath;
    }
    LShowInfoBarMessage(this, "Recording successful.", 1, buttons);
  } else if (LSplitTestIsCodeOn("RLwe")) {
    LMessageBoxOK(this,
                  "Your recording has been stopped. It has reached max time limit, this can be changed in options.",
                  "Recording Stopped");
  }
}

// Runs two independent passes: one by age, which may move many recordings, and one by free space,
// which moves at most one per call. Each reads the log anew, so the second does not choose a file
// that the first has already moved.
void MainDialog::CleanUpRecordingFolder() {
  char folder[260];
  SettingsGetDefaultRecordFolder(folder);
  // Only recordings this program made (those "recordings.log" lists) are
  // touched, and they go to the Trash, never straight away.
  if (IsOn(kSettings, "AutoDeleteEnabled")) {
    const int64_t days = LUserSettingGetInt(kSettings, "AutoDeleteDuration", 30);
    // The sum is done in 64 bits because the number of days comes from the settings: 30 days are
    // 2592000 seconds, but 2000000000 days are 172800000000000. Such a value puts the limit far
    // before 1970, and no recording is old enough.
    const int64_t limit = int64_t(time(nullptr)) - days * 86400;
    for (const LoggedRecording& recording : LoggedRecordingsIn(folder))
      if (recording.created < limit && !LMoveFileToTrash(recording.path.c_str()))
        fprintf(stderr, "movra: %s cannot be moved to the Trash\n", recording.path.c_str());
  }
  if (IsOn(kSettings, "AutoDelete")) {
    struct statvfs fs;
    // If the recording folder is missing, the root volume is measured instead; the list of
    // recordings is then empty and nothing moves.
    const char* volume = LFolderExists(folder) ? folder : "/";
    // When the free space is unknown, nothing may be moved.
    if (statvfs(volume, &fs) != 0) return;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. For example, 76800
    // blocks of 4096 bytes give 300 MB, which with the default limit of 300 already counts as
    // short of space.
    const int64_t freeMB = int64_t(uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize) / 1024 / 1024);
    if (freeMB > LUserSettingGetInt(kSettings, "WarnSpaceBelow", 300)) return;
    std::vector<LoggedRecording> recordings = LoggedRecordingsIn(folder);
    if (recordings.empty()) return;
    // min_element needs a non-empty list, hence the check before it. Among equal times it takes
    // the one logged first.
    const auto oldest =
        std::min_element(recordings.begin(), recordings.end(),
                         [](const LoggedRecording& a, const LoggedRecording& b) { return a.created < b.created; });
    if (!LMoveFileToTrash(oldest->path.c_str()))
      fprintf(stderr, "movra: %s cannot be moved to the Trash\n", oldest->path.c_str());
  }
}

void MainDialog::ShowFirstRunTip() {
  auto* native = GetNativeWindow();
  // Tested before the flag is stored, so a start with a minimized or empty window does not use up
  // the only showing of the tip.
  if (!native || native->isMinimized() || native->width() <= 0 || native->height() <= 0) return;
  if (LUserSettingGetInt(kSettings, "FirstRun", 0) > 0) return;
  SettingsStoreInt(kSettings, "FirstRun", 1);
  ShowBubbleTip(GetBubbleTip(), kCmdRecordButton, "Click here to start recording");
}

// Makes at most one offer per call, the converter before the editor. If the info bar is busy, no
// setting changes, so the offer is still due at a later call. The timer is set in every case.
void MainDialog::ShowRelatedProgramOffer() {
  const int runs = LUserSettingGetInt(kSettings, "Runs", 0);
  if (LIsInfoBarFree(this) && runs >= 2) {
    if (IsOn("InfoBar", "ShowZelvorAd")) {
      LShowInfoBarMessage(this, "For a universal video file converter", 0,
                          {{"Get the Video Converter", 2602}, {"No Thanks", 2600}});
      SettingsStoreText("InfoBar", "ShowZelvorAd", "0");
    } else {
      // The threshold doubles after each showing: 7 runs, then 14, 28 and 56, so the offers grow
      // rarer.
      const int next = LUserSettingGetInt("InfoBar", "RunsNextShow", 7);
      if (runs >= next) {
        LShowInfoBarMessage(this, "For HD video editing made easy", 0,
                            {{"Get the Video Editor", 2603}, {"No Thanks", 2600}});
        SettingsStoreInt("InfoBar", "RunsNextShow", next * 2);
      }
    }
  }
  SetTimer(17, 120000);
}

void MainDialog::ShowDefaultNameHint() {
  if (IsOn("InfoBar", "ChangeDefaultNameShown")) return;
  // Stored before the message, so the hint comes once even if the user ignores it.
  SettingsStoreText("InfoBar", "ChangeDefaultNameShown", "1");
  LShowInfoBarMessage(this, "Change default output file name.", 0, {{"Open Settings", 2042}});
}

// A refusal changes nothing. A grant turns on both sound capture as a whole and the microphone as
// its source.
void MainDialog::OnMicrophoneAccessGranted(bool granted) {
  if (!granted) return;
  SettingsStoreText(kSettings, "CaptureSound", "1");
  SettingsStoreText(kSettings, "CaptureSoundFromMic", "1");
}

// ------------------------------------------------ timers and notifications --

void MainDialog::PlayTone(int soundId) {
  // The thread object is made at the first tone and then kept, so one object can tell whether an
  // earlier tone is still playing.
  if (!m_toneThread) m_toneThread = std::make_unique<LPlayResourceSoundThread>();
  // A tone still playing is not overlapped: the new one is left out.
  (void)m_toneThread->Play(soundId);
}

void MainDialog::ShowRecordingsHint() {
  std::string key;
  for (const LKeyToCommandMap& row : m_keys) {
    if (row.command != kCmdShowRecordings) continue;
    char text[260];
    row.key.GetText(text);
    key = text;
    // The first row for the command wins; further keys for the same command are not named in the
    // tip.
    break;
  }
  char tip[260];
  snprintf(tip, sizeof(tip), "%s (%s)", "Play and Manage Recording(s) in Output Folder", key.c_str());
  ShowBubbleTip(GetBubbleTip(), kCmdShowRecordings, tip);
}

void MainDialog::CheckActualSizePreview() {
  if (!m_actualSize) return;
  // While a mouse button is down, the user may still be dragging the window's edge. The check is
  // put off by 100 ms at a time, so no box opens in the middle of a drag.
  if (QGuiApplication::mouseButtons() != Qt::NoButton) {
    SetTimer(21, 100);
    return;
  }
  // Only the warning depends on this: during a recording, or once it has been ticked away, the
  // command below is sent without a box.
  if (LUserSettingGetInt(kSettings, "WarnDisableActualSizePreview", 1) != 0 && !IsRecording()) {
    bool ticked = false;
    LMessageBoxDontShowAgain(this,
                             "The actual output size is now larger than the available preview area. 'Show Preview "
                             "at Actual Size' will be disabled.",
                             "Movra Video Capture Software", "Do not show this message again.", &ticked, "Continue");
    if (ticked) SettingsStoreInt(kSettings, "WarnDisableActualSizePreview", 0);
  }
  SendCommand(2018);
}

void MainDialog::OnCapturedWindowGone() {
  if (CaptureModeNow() != 0) return;
  // Without a stored window ID there is no window to name as lost, so the recording is stopped
  // without a message.
  if (LUserSettingGetInt(kSettings, "ScreenCaptureWindowID", 0) < 1) {
    SendCommand(kCmdStopButton);
    SendCommand(2017);
    return;
  }
  // The stored window is forgotten and the stop is sent before the box opens, so neither waits for
  // the user's answer.
  SettingsStoreInt(kSettings, "ScreenCaptureWindowID", 0);
  SettingsStoreText(kSettings, "ScreenCaptureAppName", "");
  SendCommand(kCmdStopButton);
  LMessageBoxRequest request{"Captured window is no longer available. It might have closed already.",
                             "Window Not Found",
                             "",
                             {"Continue"},
                             0,
                             false};
  LShowMessageBox(this, request);
}

namespace {

// Expects a time that is not negative. 3723004 ms gives "01:02:03:004", with a colon before the
// milliseconds, unlike the durations in the log.
void FormatClock(int64_t ms, char* out, size_t size) {
  snprintf(out, size, "%.2d:%.2d:%.2d:%.3d", int(ms / 3600000), int(ms % 3600000 / 60000), int(ms % 60000 / 1000),
           int(ms % 1000));
}

}  // namespace

// Compares the length of the recording with the time that passed on the system clock, and offers
// to list the camera when they differ too much.
void MainDialog::CheckRecordingClock() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const uint32_t nowMs = uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
  // The subtraction is done in 32 bits so that it stays right when the counter wraps: a start at
  // 4294967000 and an end at 704 give 1000 ms. Spans from 2^32 ms, about 49 days, cannot be told
  // from shorter ones.
  const int64_t wall = int64_t(uint32_t(nowMs - m_startTimeMs));
  const int64_t length = m_elapsedMs;
  // Asks only after more than two minutes and a difference above 20 percent of the recorded
  // length. With 130000 ms on the clock, a length of 100000 differs by 30 percent and asks, while
  // 110000 differs by about 18 percent and does not. The first test also keeps the division from
  // zero.
  if (length <= 0 || wall <= 120000 || double(std::llabs(wall - length)) / double(length) <= 0.2) return;
  const char* camera = m_captureSourceText;
  const int count = LUserSettingGetInt("DefectCameraList", "Count", 0);
  // The list is stored as "Count" and the keys "Item 1" to "Item n", so it is read from 1. A
  // camera already in it is not asked about again.
  for (int i = 1; i <= count; ++i) {
    char key[32], name[260];
    snprintf(key, sizeof(key), "Item %d", i);
    _LUserSettingGetString("DefectCameraList", key, "", name);
    if (strcmp(name, camera) == 0) return;
  }
  char recorded[32], actual[32], text[600];
  FormatClock(length, recorded, sizeof(recorded));
  FormatClock(wall, actual, sizeof(actual));
  snprintf(text, sizeof(text),
           "Major deviation between the time length of the recording (%s) and the actual recording time (%s) is "
           "detected. Do you want to use system clock for this camera from now on?",
           recorded, actual);
  LMessageBoxRequest request{text, "Movra Video Capture Software", "", {"Use System Clock", "No"}, 0, false};
  if (LShowMessageBox(this, request) != 1) return;
  char key[32];
  snprintf(key, sizeof(key), "Item %d", count + 1);
  // The item is written before the count, so the count does not cover an item that is not there
  // yet.
  SettingsStoreText("DefectCameraList", key, camera);
  SettingsStoreInt("DefectCameraList", "Count", count + 1);
}

// ------------------------------------------------------- sleep, devices --

void MainDialog::OnSystemSleep() {
  // A second sleep notice before the wake must not run these steps again. m_pausedForModal marks
  // that the work is done, and m_endedForModal tells OnSystemWake whether a recording was cut off.
  if (m_pausedForModal) return;
  if (IsRecording()) {
    // The recording is ended before the preview is stopped, and the wake then calls StartRecording
    // instead of resuming it.
    EndRecording(true);
    m_endedForModal = true;
  }
  StopPreview();
  m_pausedForModal = true;
}

void MainDialog::OnSystemWake() {
  if (!m_pausedForModal) return;
  if (m_endedForModal) {
    m_endedForModal = false;
    StartRecording();
  } else {
    StartPreview();
    // The preview has to be started first; the recorder is then put back into its pause, unless
    // the recording is a scheduled one.
    if (m_state == 4 && !m_scheduledRecording) m_recorder.Pause();
  }
  m_pausedForModal = false;
}

void MainDialog::OnDevicesChanged() {
  // A source change or an enabling in progress finishes first; the device
  // change is looked at again shortly after.
  if (m_sourceChange || m_enablingWebcamOverlay) {
    // The window may be closed within the 100 ms, so the lambda does not hold this but asks for
    // the main window again and does nothing if there is none.
    QTimer::singleShot(100, [] {
      if (MainDialog* window = LGetMainDialog()) window->PostCommand(kCmdDevicesChanged);
    });
    return;
  }
  // Set for the time of the call below, so a device change that arrives while the camera is being
  // applied takes the delayed path above instead of entering again.
  m_enablingWebcamOverlay = true;
  // A camera that came may be the overlay's (or the first one it takes).
  if (m_webcamPanel->IsEnabled()) m_webcamPanel->ApplyCamera(false);
  m_enablingWebcamOverlay = false;
}
