// Hot keys of the main window at run time: the stored entries of "Hotkey"
// (numbered records with "Command" and "Key"), their registration with the
// X server, what a pressed hot key does, zoom and follow-cursor, and the
// installation defaults.
#include <unistd.h>

#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/main/main_dialog.h"
#include "app/options/app_settings.h"
#include "core/os/display.h"
#include "core/os/key_table.h"
#include "core/settings/settings.h"
#include "gui/window/modal.h"
#include "gui/window/window_manager.h"
#include "media/encode/output_settings.h"

namespace {

// Links stored hot keys to the main window's actions. The records are walked in id order, and both
// lookups and writes act on the first one that matches. A pressed key arrives as a position in
// that same walk, is turned into the record's command number and then dispatched, with
// m_actionFromHotKey set meanwhile so that zoom and follow-cursor can name the key in a notice.
// Zoom and follow-cursor keep the stored capture rectangle and the mouse follower in step, so
// changing one usually means changing the other.
const char kHotkey[] = "Hotkey";

// Hot-key numbers and the command each stands for in menus.
const struct {
  // The number is what a record's "Command" holds, so it must stay stable across releases of the
  // settings. The zoom rows run in parallel: number 7 is command 2331 and number 12 is 2336, which
  // OnHotKey relies on when it computes 2331 + number - 7.
  int number;
  int command;
} kHotKeyCommands[] = {{0, kCmdRecord}, {1, kCmdPause}, {3, kCmdStop}, {4, kCmdSnapshot}, {5, kCmdShowRecordings},
                       {7, 2331},       {8, 2332},      {9, 2333},     {10, 2334},        {11, 2335},
                       {12, 2336},      {13, 2019}};

// A decimal value of a record; empty or missing is 0.
long long ReadNumber(const char* recordPath, const char* key) {
  // Text that does not start with a number also gives 0, so callers cannot tell a missing value
  // from a stored 0.
  char text[260] = {};
  LSharedSettingsRecord(recordPath).GetString(key, "", text);
  return strtoll(text, nullptr, 10);
}

// The records of "Hotkey" in id order: calls visit(path) for each until it
// answers false.
template <typename Visit>
void ForEachHotKeyEntry(Visit visit) {
  // The order matters beyond lookup: OnHotKey counts the calls of visit to find the record of a
  // pressed key.
  const LHotKeySettingsReader reader = LHotKeyGetUserSettingsReader();
  LSettingsNumberedRecordIterator records(reader, kHotkey);
  while (records.Next())
    if (!visit(records.GetPath())) return;
}

// The record path of a sub-record of a hot-key path ("%s%s/" or "%s/%s/").
void SubRecordPath(char* out, size_t size, const char* parent, const char* name) {
  // Parent "Hotkey" with name "3" gives "Hotkey/3/", and a parent already ending in a slash gets
  // no second one.
  const size_t length = strlen(parent);
  snprintf(out, size, length && parent[length - 1] == '/' ? "%s%s/" : "%s/%s/", parent, name);
}

}  // namespace

// ------------------------------------------------------------- entries --

LKey MainDialog::ReadHotKeyEntryKey(const char* entryPath) {
  // Zero, negative values and values that do not fit 32 bits all become key code 0 instead of
  // being cut down to some other key.
  const long long code = ReadNumber(entryPath, "Key");
  return LKey(code > 0 && code <= 0xFFFFFFFFll ? uint32_t(code) : 0u, false);
}

// Answers -1 for a command without a row, so the result has to be checked before it is used as a
// number.
int MainDialog::GetHotKeyCommandNumber(int command) const {
  for (const auto& row : kHotKeyCommands)
    if (row.command == command) return row.number;
  return -1;
}

// If several records carry the same number, the lowest id wins. The text is emptied first, so it
// is valid even when false is returned; callers here pass 260 bytes.
bool MainDialog::GetHotKeyTextForCommand(char* text, int number) {
  text[0] = 0;
  bool found = false;
  ForEachHotKeyEntry([&](const char* path) {
    if (ReadNumber(path, "Command") != number) return true;
    ReadHotKeyEntryKey(path).GetText(text);
    found = true;
    return false;
  });
  return found;
}

// MaxID is one above the highest id handed out, and gaps below it are reused first. With MaxID 3
// and records 0 and 2 the answer is 1 and MaxID stays; with 0, 1 and 2 all present, MaxID becomes
// 4 and the answer is 3. The record itself is left for the caller to create. The upper limit on
// the stored value keeps maxId + 1 from overflowing.
int MainDialog::AllocateHotKeyId(const char* hotkeySection) {
  const long long stored = ReadNumber(hotkeySection, "MaxID");
  const int maxId = stored > 0 && stored < 0x7FFFFFFF ? int(stored) : 0;
  LSharedSettingsRecord record(hotkeySection);
  for (int id = 0; id < maxId; ++id) {
    char name[16];
    snprintf(name, sizeof(name), "%d", id);
    if (!record.TestSubRecordExists(name)) return id;
  }
  char text[16];
  snprintf(text, sizeof(text), "%d", maxId + 1);
  if (!record.SetString("MaxID", text))
    fprintf(stderr, "movra: a hot key cannot be stored: %s\n", LSettingGetLastError());
  return maxId;
}

// A key belongs to one record at most: if any record already has it, even one for another command,
// nothing changes. Otherwise the command's first record gets the new key, and a new record is made
// only when the command has none.
void MainDialog::SetHotKeyForCommand(int number, LKey key) {
  bool used = false;
  char target[300] = {};
  ForEachHotKeyEntry([&](const char* path) {
    if (ReadHotKeyEntryKey(path).code == key.code) {
      used = true;
      return false;
    }
    if (!target[0] && ReadNumber(path, "Command") == number) snprintf(target, sizeof(target), "%s", path);
    // The walk goes on after the command's record is found, because a later record may still hold
    // the key.
    return true;
  });
  if (used) return;
  char text[32];
  snprintf(text, sizeof(text), "%u", key.code);
  if (target[0]) {
    if (!LSharedSettingsRecord(target).SetString("Key", text))
      fprintf(stderr, "movra: a hot key cannot be stored: %s\n", LSettingGetLastError());
    return;
  }
  char name[16];
  snprintf(name, sizeof(name), "%d", AllocateHotKeyId(kHotkey));
  SubRecordPath(target, sizeof(target), kHotkey, name);
  char command[16];
  snprintf(command, sizeof(command), "%d", number);
  LSharedSettingsRecord record(target);
  if (!record.SetString("Command", command) || !record.SetString("Key", text))
    fprintf(stderr, "movra: a hot key cannot be stored: %s\n", LSettingGetLastError());
}

// Goes through SetHotKeyForCommand, so running it again adds no duplicates, but a different key
// already stored for one of these commands is replaced unless the default key is taken.
void MainDialog::AddDefaultHotKeys() {
  const uint32_t modifiers = kLKeyCommand | kLKeyShift;
  const struct {
    int number;
    uint32_t virtualKey;
  } defaults[] = {{0, 0x60}, {3, 0x62}, {4, 0x64}, {12, 0x78}, {10, 0x7A}, {13, 0x65}};
  // The key code carries the virtual key in its top byte and the modifier bits below it.
  for (const auto& d : defaults) SetHotKeyForCommand(d.number, LKey((d.virtualKey << 24) | modifiers, false));
}

void ApplyInstallDefaults() {
  // A failed query returns -1 and so also selects the single-processor rate.
  if (sysconf(_SC_NPROCESSORS_CONF) <= 1) SettingsStoreText("Settings", "ScreenCaptureFPS", "1");
  VideoOutputSettings settings;
  settings.SetFormat(kLOutputFormatAVI, "FastCaptureSettings");
  settings.aviType = 0;
  settings.aviFFmpegType = 0;
  settings.aviH264Rate.useQualityScale = true;
  settings.aviH264Rate.qualityScale = 3;
  settings.aviMpeg4Rate.useQualityScale = true;  // quality mode, no custom bit rate
  settings.aviMpeg4Rate.qualityScale = 3;
  if (!settings.SaveFormat(kLOutputFormatAVI))
    fprintf(stderr, "movra: the fast capture settings cannot be stored: %s\n", LSettingGetLastError());
  MainDialog::AddDefaultHotKeys();
}

// An empty "CurrentVersion" marks the first start. The version is not written here, so the
// defaults are applied on each call until it has been stored.
void ApplyFirstStartDefaults() {
  char version[260];
  _LUserSettingGetString("Settings", "CurrentVersion", "", version);
  if (!version[0]) ApplyInstallDefaults();
}

// Turns a switched-off time limit into an explicit one of 36000000 ms, which is 10 hours. Deleting
// "CheckMaxTime" keeps a later start from overwriting a new "MaxTimeMilliSeconds"; a missing value
// reads as empty, not "0".
void MigrateMaxTimeSetting() {
  char text[260];
  _LUserSettingGetString("Settings", "CheckMaxTime", "", text);
  if (strcmp(text, "0") == 0) {
    LUserSettingDeleteItem("Settings", "CheckMaxTime");
    LUserSettingDeleteItem("Settings", "MaxTime");
    SettingsStoreText("Settings", "MaxTimeMilliSeconds", "36000000");
  }
  // Hot-key number 6 has no action any more: its entry goes.
  char name[16] = {};
  // The walk only copies the record's name; the deletion waits until the iterator is finished with
  // the records. One entry is removed per call.
  ForEachHotKeyEntry([&](const char* path) {
    if (ReadNumber(path, "Command") != 6) return true;
    // "Hotkey/3/" -> "3"
    const char* start = path + strlen(kHotkey) + 1;
    snprintf(name, sizeof(name), "%.*s", int(strcspn(start, "/")), start);
    return false;
  });
  if (name[0]) LSharedSettingsRecord(kHotkey).DeleteSubRecord(name);
}

// -------------------------------------------------------- registration --

void MainDialog::RegisterHotKeys() {
  // Repeated calls do nothing until UnregisterHotKeys clears the flag. When hot keys are disabled
  // the flag stays false, so a later call tries again.
  if (m_hotKeysRegistered) return;
  const LHotKeySettingsReader reader = LHotKeyGetUserSettingsReader();
  if (!LHotKeysEnabled(reader)) return;
  if (!m_hotKeys) {
    m_hotKeys = std::make_unique<LHotKeyEventHandlerAppLevel>();
    if (!m_hotKeys->InstallEventHandler()) fprintf(stderr, "movra: hot keys need an X display\n");
    // Set before the stored keys are registered, so that refusals during that step are reported
    // too.
    m_hotKeys->onRefused = [](const LHotKeyEventHandlerAppLevel::Registration&, const char* message) {
      fprintf(stderr, "movra: %s\n", message);
    };
  }
  // A plain pointer to the handler that m_hotKeys owns; it stays set after UnregisterHotKeys,
  // which keeps the handler for the next registration.
  hotKeyAppLevel = m_hotKeys.get();
  RegisterStoredHotKeys(reader);
  m_hotKeysRegistered = true;
}

void MainDialog::UnregisterHotKeys() {
  if (!m_hotKeys) return;
  // Every registration of this window: the records may have changed since.
  m_hotKeys->UnregisterOwner(this);
  m_hotKeysRegistered = false;
}

// ------------------------------------------------------------- actions --

void MainDialog::OnHotKey(int entryId) {
  // The switch is read again at each press, so turning hot keys off takes effect even while they
  // are still registered.
  char enabled[260];
  _LUserSettingGetString(kHotkey, "Enabled", "", enabled);
  if (strcmp(enabled, "0") == 0) return;
  m_actionFromHotKey = true;
  int number = 0;
  int k = 0;
  ForEachHotKeyEntry([&](const char* path) {
    // entryId is a position, not a record id: with records 0, 2 and 5, entryId 1 means record 2.
    if (k++ != entryId) return true;
    number = int(ReadNumber(path, "Command"));
    return false;
  });
  const bool screen = CaptureModeNow() == 0;
  switch (number) {
    case 0:
    case 1:
    case 3:
      SendCommand(number == 0 ? kCmdRecordButton : number == 1 ? kCmdPauseButton : kCmdStopButton);
      // Pumped while m_actionFromHotKey is still set, so whatever these events run counts as
      // started by the hot key.
      LRunLoopPumpEvents();
      break;
    case 2:
      StartNewRecording();
      break;
    case 4:
      m_snapshotFromHotKey = true;
      OnCommand(kCmdSnapshot, 0);
      m_snapshotFromHotKey = false;
      break;
    case 5:
      OnCommand(kCmdShowRecordings, 0);
      break;
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12: {
      // Indexed by number - 7, so number 10 gives 100 %.
      static const int kPercents[] = {25, 50, 75, 100, 150, 200};
      // During the countdown the zoom waits in its queue as its command.
      if (screen && m_countdownBusy)
        OnCommand(uint32_t(2331 + number - 7), 0);
      else if (screen)
        ApplyZoom(kPercents[number - 7], false);
      break;
    }
    case 13:
      if (screen && m_countdownBusy)
        OnCommand(2019, 0);
      else if (screen)
        ToggleFollowCursor();
      break;
    default:
      break;
  }
  m_actionFromHotKey = false;
}

// Cuts an oversized rectangle down first and then shifts it whole, so the shift off one edge
// cannot push it over the other. With bounds 0 to 1920, a span of 1800 to 2120 becomes 1600 to
// 1920.
LRectangle LClampRectToBounds(const LRectangle& rect, const LRectangle& bounds) {
  LRectangle r = rect;
  if (r.GetWidth() > bounds.GetWidth()) r.right = r.left + bounds.GetWidth();
  if (r.GetHeight() > bounds.GetHeight()) r.bottom = r.top + bounds.GetHeight();
  const auto place = [](int32_t& low, int32_t& high, int32_t min, int32_t max) {
    if (low < min) {
      high += min - low;
      low = min;
    }
    if (high > max) {
      low -= high - max;
      high = max;
    }
  };
  place(r.left, r.right, bounds.left, bounds.right);
  place(r.top, r.bottom, bounds.top, bounds.bottom);
  return r;
}

LRectangle LZoomCaptureRect(const LRectangle& stored, int selectionWidth, int selectionHeight, int percent,
                            const LRectangle& bounds) {
  // 100 % fits the selection around the stored rectangle's centre; other
  // zooms show the selection's size divided by the zoom there.
  const double f = percent > 0 ? 100.0 / percent : 1.0;
  // A 640 x 480 selection at 200 % gives f = 0.5 and a 320 x 240 area; stored left 100 and right
  // 740 have their centre at 420, so the new span is 260 to 580. A percent of 0 or less counts as
  // 100.
  LRectangle r;
  r.left = stored.left + (stored.right - stored.left) / 2 - int(selectionWidth * f * 0.5);
  r.top = stored.top + (stored.bottom - stored.top) / 2 - int(selectionHeight * f * 0.5);
  r.right = r.left + int(selectionWidth * f);
  r.bottom = r.top + int(selectionHeight * f);
  return LClampRectToBounds(r, bounds);
}

// An unchanged zoom returns early unless force is set, which recomputes the rectangle without
// storing the zoom or showing a notice.
void MainDialog::ApplyZoom(int percent, bool force) {
  if (percent != m_zoomPercent) {
    m_zoomPercent = percent;
    SetZoom(percent);
    if (!SettingsStoreInt("Settings", "Zoom", percent))
      fprintf(stderr, "movra: the zoom cannot be stored: %s\n", LSettingGetLastError());
    m_followMouse.SetZoom(percent);
    static const struct {
      int percent, number;
      const char* title;
    } kNotices[] = {{25, 7, "Zoom 25%"},
                    {50, 8, "Zoom 50%"},
                    {100, 10, "Zoom 100%"},
                    {150, 11, "Zoom 150%"},
                    {200, 12, "Zoom 200%"}};
    char key[260];
    if (m_actionFromHotKey && (!IsRecording() || CaptureModeNow() == 0))
      for (const auto& n : kNotices)
        if (n.percent == percent && GetHotKeyTextForCommand(key, n.number)) {
          char text[300];
          snprintf(text, sizeof(text), "[HotKey %s]", key);
          m_notifyTargetFlag = false;
          Notify(text, n.title, 5);
        }
  } else if (!force) {
    return;
  }
  LRectangle stored;
  SettingsGetScreenCaptureRect(&stored);
  int width = 0, height = 0;
  // The selection size is kept apart from the stored rectangle, which is overwritten with the
  // zoomed one below. Going from 200 % back to 100 % therefore restores the full size.
  SettingsGetScreenSelectionSize(&width, &height);
  if (width <= 0 || height <= 0) {
    width = stored.GetWidth();
    height = stored.GetHeight();
  }
  LRectangle bounds;
  LGetDisplayRect(SettingsGetCaptureMonitor(), bounds);
  if (bounds.GetWidth() <= 0 || bounds.GetHeight() <= 0) LGetDisplayRect(0, bounds);
  // The follower gets the rectangle at 100 %, since it was told the zoom separately; the grab and
  // the settings get the zoomed one.
  const LRectangle fitted = LZoomCaptureRect(stored, width, height, 100, bounds);
  m_followMouse.SetRect(fitted);
  const LRectangle rect = LZoomCaptureRect(stored, width, height, percent, bounds);
  SettingsSetScreenCaptureRect(&rect);
  LSetGlobalCaptureRect(rect);
  m_lastAppliedRect = rect;
  UpdateControls();
}

void MainDialog::ToggleFollowCursor() {
  char text[260];
  _LUserSettingGetString("Settings", "FollowCursor", "", text);
  // A missing setting counts as off, so the first toggle switches following on.
  const bool on = !text[0] || strcmp(text, "0") == 0;
  // Must be stored before ApplyFollowCursor, which reads the setting back.
  SettingsStoreText("Settings", "FollowCursor", on ? "1" : "0");
  CheckMenuItem(2019, on);
  ApplyFollowCursor();
  if (!on) {
    LRectangle stored;
    // Read only now because ApplyFollowCursor may just have stored the place where following
    // ended.
    SettingsGetScreenCaptureRect(&stored);
    m_followMouse.SetRect(stored);
  }
  char key[260];
  if (m_actionFromHotKey && (!IsRecording() || CaptureModeNow() == 0) && GetHotKeyTextForCommand(key, 13)) {
    // Room for the key text twice, up to 259 characters each, plus the fixed words.
    char message[700];
    snprintf(message, sizeof(message),
             on ? "[HotKey %s]\n\rPress [%s] again to disable." : "[HotKey %s]\n\rPress [%s] again to enable.", key,
             key);
    m_notifyTargetFlag = false;
    Notify(message, on ? "Center Recording on Cursor Enabled" : "Center Recording on Cursor Disabled", 5);
  }
}

void MainDialog::ApplyFollowCursor() {
  const bool follow = SettingsReadFlagDefaultOff("Settings", "FollowCursor");
  const bool blanket = SettingsReadFlagDefaultOff("Settings", "ShowBlanket");
  const uint64_t window = SettingsGetScreenCaptureWindow();
  if (window) m_followMouse.SetWindow(int32_t(window));
  // Following stops first, and each early return below leaves it off; only the last line starts it
  // again.
  m_followMouse.SetFollowMouse(0);
  if (!window && !follow) {
    // The area stays where the pointer took it. The controller's own record
    // of that is read, not the last grab: a capture restarted just now
    // grabs from the stored area again until the rectangle is set below.
    LRectangle rect;
    if (!m_followMouse.GetFollowedRect(rect)) rect = LGetGlobalCaptureRect();
    SettingsSetScreenCaptureRect(&rect);
    UpdateControls();
  }
  if (!follow && !blanket) return;
  char full[260];
  _LUserSettingGetString("Settings", "FullScreenSelected", "", full);
  // With a full screen selected and a zoom below 100 %, neither following nor the blanket is
  // switched on.
  if (strcmp(full, "0") != 0 && full[0] && m_zoomPercent < 100) return;
  // Bit 1 follows the pointer and is left out when a window is captured; bit 2 is the blanket,
  // only during a recording or pause. Both together give 3.
  int mode = !window && follow ? 1 : 0;
  if ((IsRecording() || IsPaused()) && blanket) mode |= 2;
  m_followMouse.SetFollowMouse(mode);
}
