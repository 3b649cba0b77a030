// The Record, Cursor, Advanced and Other pages of the Options sheet.
#include "app/options/options_behaviour_pages.h"

#include <cstdio>
#include <cstring>

#include "app/options/app_settings.h"
#include "app/options/options_dialog.h"
#include "app/services/feature_variants.h"
#include "core/os/login_item.h"
#include "core/settings/settings.h"

namespace {

// Builds and runs the Record, Cursor, Advanced and Other pages. For each page a Create function
// lays out the rows, OnCreate loads the stored settings into the controls and OnOK writes them
// back. Where one box depends on another, UpdateControls enables or disables it, after loading and
// again after every command. Values stay in the controls until OK, except the floating-controls
// box, which is stored on each click and put back by Cancel. That lets the Record page, which
// reads the same setting, refuse a conflicting choice within one run of the sheet.
bool StopOnRestoreShown() { return LSplitTestIsCodeOn("VBAi"); }
bool PreviewShown() { return SplitTestShowPreviewV2(); }

using R = OptionsRecordPage;

void CreateRecordControls(LWindow* w, unsigned, unsigned, int) {
  OptionsRows rows(w);
  rows.Group(R::kLimits, "Limits", 3);
  rows.Label(R::kTimeLabel, "Limit maximum recording time (h:mm:ss) to:", 0, 330);
  rows.Edit(R::kTime, 340, 120);
  rows.Next();
  rows.Label(R::kWhenLabel, "When the maximum recording time is reached:");
  rows.Next();
  rows.Radio(R::kStop, "Stop recording", 20, 200);
  rows.Radio(R::kContinue, "Create new recording and continue", 240, 340);
  rows.Next();
  rows.EndGroup();
  const bool restore = StopOnRestoreShown();
  // The row count given to Group grows by one together with the optional row below, so the two
  // conditions have to stay the same.
  rows.Group(R::kScreenGroup, "Screen Capture", restore ? 9 : 8);
  rows.Check(R::kDisableMirror, "Disable preview when recording in screen capture");
  rows.Next();
  rows.Check(R::kBillboard, "Show gray rectangle over Movra window");
  rows.Next();
  rows.Check(R::kMinimize,
             "Hide Movra window before starting screen capture if it is covering the recording selection");
  rows.Next();
  rows.Check(R::kQuickStop, "Stop recording when Movra is opened again", 20);
  rows.Next();
  rows.Check(R::kNoPlayNotice, "Disable 'Play Video' notification after recording");
  rows.Next();
  // Without the variant this control is not created at all. OnCreate notices that and keeps the
  // other methods away from it.
  if (restore) {
    rows.Check(R::kStopOnRestore, "Stop recording on left-click of Movra icon in the system tray");
    rows.Next();
  }
  rows.Check(R::kCountdown, "Show recording countdown timer (countdown duration in seconds)", 0, 500);
  rows.Number(R::kCountdownSeconds, 510, 70);
  rows.Next();
  rows.Check(R::kCountdownHotKey, "Show recording countdown timer when starting a recording using a shortcut key");
  rows.Next();
  rows.EndGroup();
}

// Drops the milliseconds and splits the rest; format must take three ints and out must hold 260
// characters. For 3723999 ms there are 3723 seconds, giving 1, 2 and 3, so "%d:%.2d:%.2d" prints
// 1:02:03.
void FormatHms(int64_t ms, const char* format, char* out) {
  const int64_t seconds = ms / 1000;
  snprintf(out, 260, format, int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
}

}  // namespace

// Checks the form first, then the field lengths, and only then converts, so that the number
// functions see nothing but short runs of digits. The two failure codes let OnOK choose between
// its two messages.
int ParseMaxRecordingTime(const char* text, int64_t* ms) {
  // Admitting only digits and colons keeps out signs, spaces and fractions, which atoll and atoi
  // would otherwise partly accept.
  if (!text[0] || strspn(text, "0123456789:") != strlen(text)) return 1;
  const char* first = strchr(text, ':');
  const char* second = first ? strchr(first + 1, ':') : nullptr;
  // Exactly two colons are required: "5:00" and "1:2:3:4" both return 1.
  if (!second || strchr(second + 1, ':')) return 1;
  const size_t hoursLength = size_t(first - text), minutesLength = size_t(second - first - 1);
  const size_t secondsLength = strlen(second + 1);
  // Over nine hour digits count as out of range whatever the other fields hold, and return before
  // *ms is written. The cap also keeps the later product well inside 64 bits.
  if (minutesLength > 2 || secondsLength > 2 || hoursLength > 9) return hoursLength > 9 ? 2 : 1;
  // An empty field counts as zero, so "::30" is 30 seconds, or 30000 ms. The conversion stops by
  // itself at the next colon.
  const int64_t hours = hoursLength ? atoll(text) : 0;
  const int minutes = minutesLength ? atoi(first + 1) : 0;
  const int seconds = secondsLength ? atoi(second + 1) : 0;
  if (minutes > 59 || seconds > 59) return 1;
  *ms = ((hours * 60 + minutes) * 60 + seconds) * 1000;
  // Both ends are included: "0:00:02" and "10:00:00" pass, while "10:00:01" gives 36001000 and
  // returns 2.
  return *ms >= 2000 && *ms <= 36000000 ? 0 : 2;
}

LDialogGenData OptionsRecordPageGenData() { return LDialogGenData("Record", 660, 392, CreateRecordControls, true); }

void OptionsRecordPage::OnCreate() {
  // The presence of the control, not a second look at the variant, decides whether the later
  // methods touch it.
  m_stopOnRestore = GetControlView(kStopOnRestore) != nullptr;
  char text[260];
  // With nothing stored the field shows the upper limit, 10:00:00.
  FormatHms(LUserSettingGetInt("Settings", "MaxTimeMilliSeconds", 36000000), "%d:%.2d:%.2d", text);
  SetEditText(kTime, text);
  const bool stop = SettingsReadFlagDefaultOn("Settings", "StopReachMaxTime");
  SetCheck(kStop, stop);
  SetCheck(kContinue, !stop);
  CheckFromKey(kDisableMirror, "DisableMirror", false);
  CheckFromKey(kBillboard, "ShowBillboard", true);
  SetCheck(kMinimize, SettingsGetMinimizeOnScreenCapture());
  CheckFromKey(kQuickStop, "QuickStopTray", true);
  // The box is worded as "Disable", the setting as the notification being on, so the value is
  // inverted here and again in OnOK.
  SetCheck(kNoPlayNotice, !SettingsGetPlayVideoNotification());
  if (m_stopOnRestore) SetCheck(kStopOnRestore, SettingsGetStopOnWindowRestore());
  const bool countdown = SettingsReadFlagDefaultOn("Settings", "DisplayCountdownTimer");
  SetCheck(kCountdown, countdown);
  SetInputUpDownRange(kCountdownSeconds, 1, 10, 1);
  SetInputUpDownValue(kCountdownSeconds, SettingsGetCountdownDuration());
  // The shortcut-key box is shown ticked only while the countdown itself is on, whatever is stored
  // for it.
  SetCheck(kCountdownHotKey, countdown && SettingsReadFlagDefaultOn("Settings", "DisplayCountdownTimerWhenMinimized"));
  UpdateControls();
}

void OptionsRecordPage::UpdateControls() {
  const bool countdown = GetCheck(kCountdown);
  EnableControl(kCountdownSeconds, countdown);
  EnableControl(kCountdownHotKey, countdown);
}

void OptionsRecordPage::OnCommand(uint32_t command, uint32_t detail) {
  // Unticking the countdown clears the dependent box. Ticking it again brings back the stored
  // value, not a choice made on the page since it was opened.
  if (command == kCountdown) {
    SetCheck(kCountdownHotKey,
             GetCheck(kCountdown) && SettingsReadFlagDefaultOn("Settings", "DisplayCountdownTimerWhenMinimized"));
  } else if (command == kStopOnRestore && m_stopOnRestore) {
    // Stopping by a click on the tray icon and the floating controls exclude each other. The
    // setting is read afresh, so a tick made on the Advanced page moments ago already counts.
    if (GetCheck(kStopOnRestore) && SettingsGetShowFloatingControl()) {
      Refuse(kStopOnRestore, "Floating Control is currently in use. This option can't be enabled");
      SetCheck(kStopOnRestore, false);
    }
  } else {
    LPropertyPage::OnCommand(command, detail);
  }
  UpdateControls();
}

bool OptionsRecordPage::OnOK() {
  char text[260];
  GetEditText(kTime, text);
  int64_t ms = 0;
  // Validation comes before the first store, so a time that is refused leaves the settings as they
  // were.
  const int parsed = ParseMaxRecordingTime(text, &ms);
  if (parsed == 1) return Refuse(kTime, "Please enter a valid maximum recording time.");
  if (parsed == 2) return Refuse(kTime, "Maximum recording time must be between 2 seconds to 10 hours.");
  const bool stop = GetCheck(kStop);
  // Stopping at the limit would cut a longer scheduled recording short, so that choice is refused;
  // with "Create new recording and continue" the question does not arise. Without a host there are
  // no tasks to ask about and the check is skipped.
  if (stop && m_host && m_host->HasScheduledTaskLongerThan(ms)) {
    char hms[260], message[600];
    FormatHms(ms, "%.2d:%.2d:%.2d", hms);
    snprintf(message, sizeof message,
             "One or more scheduled recordings have a duration longer than %s (h:mm:ss).\r\n\r\n\"Create new "
             "recording and continue\" must be enabled.",
             hms);
    return Refuse(kTime, message);
  }
  SettingsWriteFlag("Settings", "StopReachMaxTime", stop);
  // The comparison must come before the store below, after which both values would be equal. A
  // stored 90500 ms is shown as 0:01:30 and read back as 90000, so it counts as a change even if
  // the field was not edited.
  if (LUserSettingGetInt("Settings", "MaxTimeMilliSeconds", 36000000) != ms && m_changed) *m_changed = true;
  // The narrowing to int cannot lose anything, as the parser has limited ms to 36000000.
  SettingsStoreInt("Settings", "MaxTimeMilliSeconds", int(ms));
  StoreCheck(kDisableMirror, "DisableMirror");
  SettingsSetMinimizeOnScreenCapture(GetCheck(kMinimize));
  // Quick stop is stored as on only together with hiding the window; with that box clear, 0 is
  // written even if this one is ticked.
  SettingsWriteFlag("Settings", "QuickStopTray", GetCheck(kMinimize) && GetCheck(kQuickStop));
  if (m_stopOnRestore) {
    // Asked again at OK because the floating controls may have been switched on at the Advanced
    // page after this box was ticked.
    if (GetCheck(kStopOnRestore) && SettingsGetShowFloatingControl())
      return Refuse(kStopOnRestore, "Floating Control is currently in use. Left click to stop option can't be enabled");
    SettingsSetStopOnWindowRestore(GetCheck(kStopOnRestore));
  }
  StoreCheck(kCountdown, "DisplayCountdownTimer");
  SettingsSetCountdownDuration(GetInputUpDownValue(kCountdownSeconds));
  StoreCheck(kCountdownHotKey, "DisplayCountdownTimerWhenMinimized");
  SettingsSetPlayVideoNotification(!GetCheck(kNoPlayNotice));
  StoreCheck(kBillboard, "ShowBillboard");
  return true;
}

// --- Cursor ---

namespace {

void CreateCursorControls(LWindow* w, unsigned, unsigned, int) {
  OptionsRows rows(w);
  rows.Check(OptionsCursorPage::kShowCursor, "Show Mouse Cursor");
  rows.Next();
  rows.Check(OptionsCursorPage::kShowClicks, "Show Mouse Clicks", 20);
}

}  // namespace

LDialogGenData OptionsCursorPageGenData() { return LDialogGenData("Cursor", 660, 66, CreateCursorControls, true); }

void OptionsCursorPage::OnCreate() {
  CheckFromKey(kShowCursor, "ShowCursor", true);
  CheckFromKey(kShowClicks, "HighlightCursor", true);
  UpdateControls();
}

// Only the enabled state follows the cursor box. OnOK stores both boxes separately, so the clicks
// choice is not cleared when the cursor is turned off.
void OptionsCursorPage::UpdateControls() { EnableControl(kShowClicks, GetCheck(kShowCursor)); }

// The base class handles the command first, and the dependent box is then brought into line with
// the result.
void OptionsCursorPage::OnCommand(uint32_t command, uint32_t detail) {
  LPropertyPage::OnCommand(command, detail);
  UpdateControls();
}

bool OptionsCursorPage::OnOK() {
  StoreCheck(kShowCursor, "ShowCursor");
  StoreCheck(kShowClicks, "HighlightCursor");
  return true;
}

// --- Advanced ---

namespace {

void CreateAdvancedControls(LWindow* w, unsigned, unsigned, int) {
  OptionsRows rows(w);
  rows.Group(OptionsAdvancedPage::kGroup, "Floating Dialog Controls", 2);
  rows.Check(OptionsAdvancedPage::kFloating, "Show the floating controls during recording");
  rows.Next();
  rows.Check(OptionsAdvancedPage::kOutside,
             "Automatically position the floating controls outside of recording selection");
  rows.Next();
  rows.EndGroup();
}

}  // namespace

LDialogGenData OptionsAdvancedPageGenData() {
  return LDialogGenData("Advanced", 660, 106, CreateAdvancedControls, true);
}

// The setting is remembered at construction, before a click can store a new value, because
// OnCancel needs the state from before the sheet opened.
OptionsAdvancedPage::OptionsAdvancedPage() : m_floatingAtStart(SettingsGetShowFloatingControl()) {
  helpTopic = "advanced";
}

void OptionsAdvancedPage::OnCreate() {
  SetCheck(kFloating, SettingsGetShowFloatingControl());
  SetCheck(kOutside, SettingsGetShowFloatingControlOutsideRect());
  UpdateControls();
}

void OptionsAdvancedPage::UpdateControls() { EnableControl(kOutside, GetCheck(kFloating)); }

void OptionsAdvancedPage::OnCommand(uint32_t command, uint32_t detail) {
  // The click is stored at once, without waiting for OK, which is why this page needs an OnCancel.
  if (command == kFloating)
    SettingsSetShowFloatingControl(GetCheck(kFloating));
  else
    LPropertyPage::OnCommand(command, detail);
  UpdateControls();
}

bool OptionsAdvancedPage::OnOK() {
  SettingsSetShowFloatingControl(GetCheck(kFloating));
  SettingsSetShowFloatingControlOutsideRect(GetCheck(kOutside));
  return true;
}

// Only the floating-controls setting needs undoing; the position setting is written in OnOK alone.
bool OptionsAdvancedPage::OnCancel() {
  SettingsSetShowFloatingControl(m_floatingAtStart);
  return true;
}

// --- Other ---

namespace {

using O = OptionsOtherPage;

// One row ties a check box to its settings key and to the state passed as its default. Loading and
// storing both walk the table, so a new plain box needs a row here and a control in
// CreateOtherControls.
struct OtherFlag {
  int32_t id;
  const char* key;
  bool defaultOn;
};
// The plain check boxes, in the order they are stored.
const OtherFlag kOtherFlags[] = {
    {O::kRecordWhenRun, "RecordWhenRun", false},    {O::kTimestamp, "DisplayTimestamp", false},
    {O::kTaskbar, "ShowTaskbarNotification", true}, {O::kCaption, "SaveLastCaptionText", false},
    {O::kPreview, "ShowRecordingPreview", true},    {O::kWarnMinimizing, "WarnMinimizingMovra", true},
    {O::kWarnGame, "WarnGameCapture", true},        {O::kWarnHigh1, "WarnHighResolution1", true},
    {O::kWarnHigh2, "WarnHighResolution2", true},   {O::kLaunchPlay, "LaunchPlayWhenStop", false},
    {O::kIpCamLow, "IPCamLowFramerateWarn", false}, {O::kUnplugged, "StopRecordingWhenAudioUnplugged", false},
};

void CreateOtherControls(LWindow* w, unsigned, unsigned, int) {
  OptionsRows rows(w);
  const bool preview = PreviewShown();
  rows.Group(O::kStartupGroup, "Startup and Exit", preview ? 6 : 5);
  rows.Check(O::kRunAtLogin, "Run Movra when computer starts");
  rows.Next();
  rows.Check(O::kRecordWhenRun, "Start recording automatically when Movra runs");
  rows.Next();
  rows.Check(O::kTimestamp, "Enable the Include Timestamp checkbox when Movra runs");
  rows.Next();
  rows.Check(O::kTaskbar, "Display notification on the panel and tray during recording");
  rows.Next();
  rows.Check(O::kCaption, "Keep the last text caption fields when Movra runs");
  rows.Next();
  // The preview row depends on a variant, and the group's row count above follows the same flag.
  if (preview) {
    rows.Check(O::kPreview, "Show the recording preview");
    rows.Next();
  }
  rows.EndGroup();
  rows.Group(O::kDialogsGroup, "Dialogs", 8);
  rows.Check(O::kWarnMinimizing, "Display notification when starting screen capture if Movra will be hidden");
  rows.Next();
  rows.Check(O::kWarnGame, "Display notification when starting screen capture to switch to fast capture mode");
  rows.Next();
  rows.Check(O::kWarnHigh1, "Display notification when recording in high resolution MPG");
  rows.Next();
  rows.Check(O::kWarnHigh2, "Display notification when recording in Webcam or Device mode in high resolution formats");
  rows.Next();
  rows.Check(O::kTimeLapseNotice, "Display No Audio from 'Enable Time-lapse' in Video Options dialog");
  rows.Next();
  rows.Check(O::kLaunchPlay, "Show recordings dialog when recording stops");
  rows.Next();
  rows.Check(O::kIpCamLow, "Display notification when recording with IP cam in low frame rate");
  rows.Next();
  rows.Check(O::kUnplugged, "Stop recording screen capture when audio source is unplugged");
  rows.Next();
  rows.EndGroup();
}

}  // namespace

LDialogGenData OptionsOtherPageGenData() { return LDialogGenData("Other", 660, 458, CreateOtherControls, true); }

void OptionsOtherPage::OnCreate() {
  // An entry for this user or one for all users is enough to show the box ticked.
  SetCheck(kRunAtLogin, LLaunchAtLoginAllUsersIsEnabled() || LLaunchAtLoginIsEnabled());
  // Boxes that were not created are passed over here and in OnOK, so a hidden preview box leaves
  // its stored value untouched.
  for (const OtherFlag& flag : kOtherFlags)
    if (GetControlView(flag.id)) CheckFromKey(flag.id, flag.key, flag.defaultOn);
  char text[260] = {};
  _LUserSettingGetString("Settings", "WarnFrameCaptureRate", "", text);
  // The sense is reversed: a stored "0" ticks the box, while "1" or no value leaves it clear. This
  // is why the box is not in the table.
  SetCheck(kTimeLapseNotice, text[0] == '0');
}

bool OptionsOtherPage::OnOK() {
  for (const OtherFlag& flag : kOtherFlags)
    if (GetControlView(flag.id)) StoreCheck(flag.id, flag.key);
  SettingsStoreText("Settings", "WarnFrameCaptureRate", GetCheck(kTimeLapseNotice) ? "0" : "1");
  const bool run = GetCheck(kRunAtLogin);
  // A failing start-up entry is not reported; the all-users entry is tried
  // only when the user's did not reach the wanted state.
  if (run) {
    if (!LLaunchAtLoginIsEnabled()) (void)LEnableLaunchAtLogin();
  } else {
    (void)LLaunchAtLoginDisable();
  }
  // Both states are read again after the attempt, since its result was discarded and only the
  // actual state tells whether it worked.
  const bool user = LLaunchAtLoginIsEnabled(), allUsers = LLaunchAtLoginAllUsersIsEnabled();
  if (run == user || run == allUsers) return true;
  if (run) {
    if (!allUsers) (void)LEnableLaunchAtLoginAllUsers();
  } else {
    (void)LLaunchAtLoginAllUsersDisable();
  }
  return true;
}
