#include "app/main/capture_ahead.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "app/main/main_dialog.h"
#include "app/main/pending_repairs.h"
#include "app/options/app_settings.h"
#include "core/settings/settings.h"
#include "media/sound/ready_sound.h"
#include "media/video/capture_moniker.h"
#include "media/video/started_capture.h"

namespace {

std::mutex g_mutex;
std::unique_ptr<LStartedCapture> g_ahead;

bool SettingIs(const char* key, const char* value) {
  char text[260];
  _LUserSettingGetString("Settings", key, "", text);
  return strcmp(text, value) == 0;
}

bool SettingOn(const char* key) { return SettingsReadFlagDefaultOff("Settings", key); }

}  // namespace

bool MovraArgumentsRecordAtOnce(int argc, const char* const* argv) {
  // The options that set something without a look at the screen or a
  // question, and the value each takes.
  static const char* const kWithValue[] = {"-file", "-sound", "-videodir", "-text"};
  bool records = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (strcasecmp(a, "-record") == 0 || strcasecmp(a, "-resume") == 0) {
      records = true;
      continue;
    }
    bool known = strcmp(a, "-format") == 0;
    for (const char* option : kWithValue) known = known || strcasecmp(a, option) == 0;
    if (!known) return false;
    ++i;  // its value (a missing one leaves the option without effect)
  }
  return records;
}

namespace {

// Whether the next recording records a sound of its own that can be kept
// ready: any recording with sound capture on, without a separate webcam file
// (which splits the sound at the start).
bool RecordingKeepsSoundReady() { return !SettingIs("CaptureSound", "0") && !SettingsGetRecordWebcamSeparately(); }

// The recording sound's moniker as the main window's start asks for it.
std::string RecordingSoundMoniker() {
  char sound[260] = {};
  MainDialog::GetRecordingSoundMoniker(sound, false);
  return sound;
}

}  // namespace

void MovraKeepRecordingSoundReady() {
  LReadyRecordingSound::Keep(RecordingKeepsSoundReady() ? RecordingSoundMoniker().c_str() : "");
}

namespace {

// Starts the screen capture of the next recording when the stored settings
// record at once (see MovraStartCaptureAhead) and keeps it for the window's
// start to take.
void StartScreenCaptureAhead() {
  // The screen, recorded the moment Record runs: no countdown, no repair
  // question of an interrupted recording, no installation check of the
  // virtual device, no webcam file of its own, and a rectangle that stays
  // where it is (no followed pointer or window, no zoom).
  if (SettingsGetCaptureMode() != 0 || !SettingIs("DisplayCountdownTimer", "0")) return;
  if (LHasPendingRepairs()) return;
  if (SettingOn("CaptureSoundFromSpeakers") || SettingsGetRecordWebcamSeparately()) return;
  if (SettingOn("FollowCursor") || SettingOn("ShowBlanket") || LUserSettingGetInt("Settings", "ScreenCaptureWindowID", 0) > 0)
    return;
  char window[260];
  _LUserSettingGetString("Settings", "ScreenCaptureHWND", "0", window);
  if (strtoull(window, nullptr, 10) != 0) return;
  const int zoom = LUserSettingGetInt("Settings", "Zoom", 100);
  if (zoom != 100 && zoom > 0) return;
  // What the recording's start will ask for, as the main window will ask:
  // the pictures, and the sound (kept ready) they are recorded with.
  LVideoCaptureDevice device;
  LRectangle rect;
  SettingsGetScreenCaptureRect(&rect);
  MainDialog::FormatScreenCaptureDevice(device, rect, 0, false);
  std::unique_ptr<LStartedCapture> started = LStartedCapture::Start(device);
  if (!started) return;
  // The recording's sound from this capture's start on stays whole until the
  // recording takes it (the window's start may outlast the ring).
  LReadyRecordingSound::HoldFrom(started->GetStartTick());
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_ahead = std::move(started);
}

}  // namespace

void MovraStartCaptureAhead(int argc, const char* const* argv, bool questionFirst) {
  if (!MovraArgumentsRecordAtOnce(argc, argv)) return;
  // The recording's sound inputs open first, beside the rest of the start:
  // their server takes a while to deliver a new stream's first block. The
  // look-up of the default input asks the server too: on the keeping thread.
  if (RecordingKeepsSoundReady()) LReadyRecordingSound::KeepResolved(RecordingSoundMoniker);
  if (questionFirst) return;
  StartScreenCaptureAhead();
}

void MovraStartCaptureAheadOfCommand(int argc, const char* const* argv) {
  if (!MovraArgumentsRecordAtOnce(argc, argv) || MovraIsCaptureAhead()) return;
  // The sound the window keeps ready stays open as it is (the same input);
  // only a changed one is opened again.
  MovraKeepRecordingSoundReady();
  StartScreenCaptureAhead();
}

bool MovraIsCaptureAhead() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  return g_ahead != nullptr;
}

std::unique_ptr<LStartedCapture> MovraTakeCaptureAhead() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  return std::move(g_ahead);
}

void MovraEndCaptureAhead() {
  std::unique_ptr<LStartedCapture> ended = MovraTakeCaptureAhead();
}
