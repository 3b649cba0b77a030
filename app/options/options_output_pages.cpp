// The Output and Snapshots pages of the Options sheet.
#include "app/options/options_output_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/options/app_settings.h"
#include "app/options/options_dialog.h"
#include "app/options/output_naming.h"
#include "app/services/feature_variants.h"
#include "core/files/special_folders.h"
#include "core/settings/settings.h"
#include "gui/window/file_panels.h"
#include "media/encode/encoder_tables.h"

namespace {

// Builds two settings pages and moves their values between the controls and the stored settings.
// For each page, a Create function lays out the controls, OnCreate fills them from the settings,
// OnCommand reacts to edits and buttons, and OnOK checks the fields and writes them back. Both
// pages share the file name helpers, which work on a format field and on m_shownDefault, the
// default text last put there. That text has to be set whenever the field is filled, because
// StoreFormat uses it to tell an untouched default from a format to keep. UpdateControls runs
// after filling and after each command, so greyed controls follow the check boxes.
const char kInvalidFormat[] = "INVALID FORMAT - requires either %autonumber%, %YYYY%, %MM%, %DD%, %HH%, %MIN% or %SS%";
const char kResetMessage[] =
    "Auto number was reset to 1.\nPlease backup the recorded files and remove them from the destination folder.\n"
    "Otherwise, the auto number will ignore the existing files and use the first available number.";

// Examples and auto numbers are shown unless the variant drops them.
bool ShowsExamples() { return !SplitTestDdcl(); }

// Example names of numbers 1 to 3, or the invalid-format text; false for a
// format without a token.
bool FillExample(LWindow* w, int32_t field, int32_t example, bool snapshot) {
  char format[260];
  w->GetEditText(field, format);
  // The check comes before any name is made, so the preview functions only see a format with a
  // token. The false result is also what OnOK uses to refuse the page.
  if (!FileNameFormatHasTokens(format)) {
    w->SetControlText(example, kInvalidFormat);
    return false;
  }
  // Three names of up to 259 characters, three 4-character extensions, three line breaks and
  // "etc." come to 796 characters, so text holds the longest result uncut.
  char names[3][260], text[1000];
  for (int i = 0; i < 3; i++) {
    if (snapshot)
      SettingsPreviewSnapshotFileName(format, names[i], i + 1);
    else
      SettingsPreviewRecordingFileName(format, names[i], i + 1);
  }
  const char* ext = snapshot ? ".jpg" : ".avi";
  snprintf(text, sizeof text, "%s%s\n%s%s\n%s%s\netc.", names[0], ext, names[1], ext, names[2], ext);
  w->SetControlText(example, text);
  return true;
}

void ShowAutoNumber(LWindow* w, int32_t label, int number) {
  char text[260];
  snprintf(text, sizeof text, "Next Auto Number: %d", number);
  w->SetControlText(label, text);
}

// With the variant on, a format without the login name marks the automatic
// name as changed.
void MarkModifiedName(const char* format) {
  if (!SplitTestDdcl()) return;
  char login[260];
  // The login name arrives with its dots turned into underscores, so the format is searched for
  // that spelling. An empty login name is found in any format and therefore marks nothing.
  OptionsGetLoginName(login);
  if (!strstr(format, login)) SettingsStoreText("Settings", "ModifiedAutoName", "1");
}

// Puts the default format into the field and remembers it as the default
// shown there.
void ShowDefaultFormat(LWindow* w, int32_t field, std::string& shownDefault) {
  char format[260];
  SettingsGetDefaultFileNameFormat(format);
  w->SetEditText(field, format);
  shownDefault = format;
}

// Puts the format stored under key into the field; without one, the
// default format, remembered as the default shown. The default is made
// first: with the variant on, making it may delete a stored format.
void ShowStoredFormat(LWindow* w, int32_t field, const char* key, std::string& shownDefault) {
  char format[260], stored[260];
  SettingsGetDefaultFileNameFormat(format);
  _LUserSettingGetString("Settings", key, "", stored);
  // An empty shownDefault says that the field holds a stored format. StoreFormat then keeps the
  // text, even if it happens to equal the default.
  shownDefault = stored[0] ? "" : format;
  w->SetEditText(field, stored[0] ? stored : format);
}

// Stores the format of the field under key. The default shown in the field
// (on opening or after "Reset"), left as it is, stores no format: that
// default is made again for each name, and with the variant on it holds
// the date and time it was made, which stored would give every later
// recording or snapshot that one moment's name.
void StoreFormat(const char* key, const char* format, const std::string& shownDefault) {
  // Example: the field opens with the default and the user changes nothing, so the texts match and
  // the key is deleted. If one character is added, they differ and the whole text is stored.
  if (!shownDefault.empty() && shownDefault == format) {
    LUserSettingDeleteItem("Settings", key);
    return;
  }
  SettingsStoreText("Settings", key, format);
  MarkModifiedName(format);
}

// The "Output File Name" group, shared by both pages: the prompt and format
// choices, the format field and, unless the variant drops them, its examples
// and auto number.
template <typename Ids>
void AddNameGroup(LWindow* w, OptionsRows& rows, bool examples, const char* prompt) {
  // The height counts rows: prompt, format choice and format field make 3; the example takes 3
  // more and the auto number 1, giving 7. It must agree with the Next calls below, or the frame
  // won't fit its contents.
  rows.Group(Ids::kNameGroup, "Output File Name", examples ? 7 : 3);
  rows.Radio(Ids::kPrompt, prompt);
  rows.Next();
  rows.Radio(Ids::kUseFormat, "Use this file name format");
  rows.Next();
  rows.Label(Ids::kNameFormatLabel, "Format:", 20, 70);
  rows.Edit(Ids::kNameFormat, 90, rows.width - 200);
  rows.Button(Ids::kNameReset, "Reset", rows.width - 100, 100);
  rows.Next();
  // Without examples these controls are never created, which is why the pages test
  // GetControlView(kExample) before filling them.
  if (examples) {
    rows.Label(Ids::kExampleLabel, "Example:", 20, 70);
    w->CreateStaticText(Ids::kExample, "");
    w->MoveControl(Ids::kExample, int(rows.x + 90), int(rows.y + 2), int(rows.width - 90), 3 * 17);
    rows.Next(3);
    rows.Label(Ids::kAutoNumberLabel, "Next Auto Number: 1", 20, 250);
    rows.Button(Ids::kAutoNumberReset, "Reset Auto Number", 280, 160);
    rows.Next();
  }
  rows.EndGroup();
}

using P = OptionsOutputPage;

// Creates the controls from top to bottom without values; OnCreate fills them later. Each Next
// moves the shared row position down, so the order of the calls is the order on screen.
void CreateOutputControls(LWindow* w, unsigned, unsigned, int) {
  OptionsRows rows(w);
  const bool examples = ShowsExamples();
  rows.Label(P::kSpaceLabel, "Warn when hard drive space is low (below MB):", 0, 330);
  rows.Number(P::kSpace, 340, 110);
  rows.Next();
  rows.Check(P::kAutoDelete, "Automatically overwrite old recordings when space is low with new recordings");
  rows.Next(1.3f);
  rows.Group(P::kFolderGroup, "Destination Folder", 1);
  // The field ends at width - 50 and the button starts at width - 40, leaving a gap of 10. The
  // mirror and program rows start 20 further right and are 20 narrower, so they keep the same gap.
  rows.Edit(P::kFolder, 0, rows.width - 50);
  rows.Button(P::kFolderBrowse, "...", rows.width - 40, 40);
  rows.Next();
  rows.EndGroup();
  rows.Group(P::kFormatGroup, "Recording Format", 1);
  rows.Label(P::kFormatLabel, "Save Recording As:", 0, 150);
  rows.PullDown(P::kFormatList, 160, 260);
  rows.Next();
  rows.EndGroup();
  AddNameGroup<P>(w, rows, examples, "Prompt for file name before recording starts");
  rows.Check(P::kMirror, "Mirror recording to this folder (e.g., network or backup drive)");
  rows.Next();
  rows.Edit(P::kMirrorFolder, 20, rows.width - 70);
  rows.Button(P::kMirrorBrowse, "...", rows.width - 40, 40);
  rows.Next();
  rows.Check(P::kRun, "Run command-line application (advanced option, use %file% for file path)");
  rows.Next();
  rows.Edit(P::kRunProgram, 20, rows.width - 70);
  rows.Button(P::kRunBrowse, "...", rows.width - 40, 40);
}

}  // namespace

// Fills out with pointers to existing texts, not copies. The order matters because the page
// reports the chosen list position to the host. The 14 fixed entries come first, with a separator
// at 12 and "Fast Capture" at 13, then the device presets, another separator and "Custom". Entries
// beyond capacity are dropped silently, starting from the end; the page's 80 slots leave room for
// 64 presets.
int OptionsGetFormatEntries(const char** out, int capacity) {
  static const char* const kFormats[] = {".3gp", ".asf", ".avi", ".dv",   ".flv", ".mkv", ".mov",
                                         ".mp4", ".mpg", ".ogv", ".webm", ".wmv", "",     "Fast Capture"};
  int n = 0;
  for (const char* text : kFormats)
    if (n < capacity) out[n++] = text;
  // A preset that comes back null is skipped without leaving a gap, so later entries move up by
  // one.
  for (int i = 0; i < kDevicePresetCount && n < capacity; i++)
    if (const DevicePreset* preset = GetDevicePreset(i)) out[n++] = preset->displayName;
  if (n < capacity) out[n++] = "";
  if (n < capacity) out[n++] = "Custom";
  return n;
}

LDialogGenData OptionsOutputPageGenData() { return LDialogGenData("Output", 660, 613, CreateOutputControls, true); }

// Loads each control from the settings. The check boxes and radio buttons must be set before the
// closing UpdateControls, which reads them to decide what is enabled.
void OptionsOutputPage::OnCreate() {
  SetInputUpDownRange(kSpace, 1, 2000000, 50);
  SetInputUpDownValue(kSpace, LUserSettingGetInt("Settings", "WarnSpaceBelow", 300));
  CheckFromKey(kAutoDelete, "AutoDelete", false);
  char text[260];
  SettingsGetDefaultRecordFolder(text);
  SetEditText(kFolder, text);
  const bool prompt = SettingsReadFlagDefaultOff("Settings", "PromptForName");
  // The two radio buttons show one stored flag, so they are always set to opposite values here.
  SetCheck(kPrompt, prompt);
  SetCheck(kUseFormat, !prompt);
  ShowStoredFormat(this, kNameFormat, "FileNameFormat", m_shownDefault);
  SetChangeCommand(kNameFormat, kNameChanged);
  // The controls are missing when the examples are dropped, so both the example and the number are
  // skipped together.
  if (GetControlView(kExample)) {
    ShowExample();
    ShowAutoNumber(this, kAutoNumberLabel, SettingsGetAutoNumber());
  }
  CheckFromKey(kMirror, "SendFolder", false);
  CheckFromKey(kRun, "SendRun", false);
  _LUserSettingGetString("Settings", "SendFolderDir", "", text);
  SetEditText(kMirrorFolder, text);
  SettingsGetSendRunExe(text);
  SetEditText(kRunProgram, text);
  const char* entries[80];
  const int n = OptionsGetFormatEntries(entries, 80);
  for (int i = 0; i < n; i++) {
    if (entries[i][0])
      AddPullDownListItem(kFormatList, entries[i]);
    else
      AddPullDownListSeparator(kFormatList);
  }
  SetPullDownListCommand(kFormatList, kFormatChosen);
  // The stored format is selected by its text, so the list has to be filled first.
  SettingsGetOutputFormat(text);
  SelectPullDownListItemByText(kFormatList, text);
  UpdateControls();
}

// Returns true when examples are dropped or their control is missing, so a page that has nothing
// to show isn't taken for one with an invalid format.
bool OptionsOutputPage::ShowExample() {
  if (!ShowsExamples() || !GetControlView(kExample)) return true;
  return FillExample(this, kNameFormat, kExample, false);
}

void OptionsOutputPage::UpdateControls() {
  const bool useFormat = GetCheck(kUseFormat);
  // Relies on the ids from the format label to the auto number button forming one block, 35617 to
  // 35625. A control given an id inside it would be greyed along with the name format; kMirror, at
  // 35626, is just outside.
  for (int32_t id = kNameFormatLabel; id <= kAutoNumberReset; id++) EnableControl(id, useFormat);
  EnableControl(kMirrorFolder, GetCheck(kMirror));
  EnableControl(kMirrorBrowse, GetCheck(kMirror));
  EnableControl(kRunProgram, GetCheck(kRun));
  EnableControl(kRunBrowse, GetCheck(kRun));
}

// Handles the page's own commands and passes the rest to the base class. UpdateControls runs after
// either path, so a command without a case here still refreshes the enabled state.
void OptionsOutputPage::OnCommand(uint32_t command, uint32_t detail) {
  char text[260];
  switch (command) {
    case kNameChanged:
      ShowExample();
      break;
    // The host is told as soon as the choice is made, not on OK, so OnOK has no recording format
    // to store. A negative index means nothing is selected and is not passed on.
    case kFormatChosen: {
      const int index = GetPullDownListSelection(kFormatList);
      GetPullDownListSelectedText(kFormatList, text);
      if (m_host && index >= 0) m_host->OnRecordingFormatChosen(index, text);
      break;
    }
    case kFolderBrowse:
      BrowseOutputFolder(kFolder);
      break;
    // The default goes into the field before the example is made, as ShowExample reads the field.
    // The changed-name mark is cleared at once, without waiting for OK.
    case kNameReset:
      ShowDefaultFormat(this, kNameFormat, m_shownDefault);
      ShowExample();
      SettingsStoreText("Settings", "ModifiedAutoName", "0");
      break;
    case kAutoNumberReset:
      SettingsResetAutoNumber();
      Inform(kResetMessage, "Movra Video Capture Software");
      // The number is read again after the reset, so the label shows what the settings now hold.
      ShowAutoNumber(this, kAutoNumberLabel, SettingsGetAutoNumber());
      break;
    case kMirrorBrowse: {
      char start[260], chosen[260] = {};
      GetEditText(kMirrorFolder, start);
      // An empty field would give the dialog no starting point, so it opens in the user's movies
      // folder instead.
      if (!start[0]) GetUserSpecialFolder(start, LFolderKindMovies, "Videos");
      if (LFolderSelectDialog(GetHandle(), chosen, "Browse for folder", true, nullptr, start))
        SetEditText(kMirrorFolder, chosen);
      break;
    }
    case kRunBrowse: {
      // The program inside the first pair of quotes, else the whole text.
      GetEditText(kRunProgram, text);
      char program[260];
      const char* quote = strchr(text, '"');
      // Example: "/opt/tools/convert" -i %file%, with the path in quotes, gives /opt/tools/convert
      // as the program and /opt/tools as the starting folder. A bare command name such as convert
      // has no slash and starts in /usr/bin.
      snprintf(program, sizeof program, "%s", quote ? quote + 1 : text);
      if (char* end = strchr(program, '"')) *end = 0;
      char folder[260];
      snprintf(folder, sizeof folder, "%s", program);
      char* slash = strrchr(folder, '/');
      if (slash)
        *slash = 0;
      else
        snprintf(folder, sizeof folder, "/usr/bin");
      char chosen[260] = {};
      if (LFileOpenDialog(GetHandle(), chosen, "Choose Application", folder, "", "", nullptr, nullptr)) {
        // The quotes let the next browse find where the path ends, even if it contains spaces. A
        // path of 259 characters plus two quotes and the terminator needs 262 bytes, which fits.
        // The result replaces the whole field, so arguments are typed after choosing.
        char quoted[300];
        snprintf(quoted, sizeof quoted, "\"%s\"", chosen);
        SetEditText(kRunProgram, quoted);
      }
      break;
    }
    default:
      LPropertyPage::OnCommand(command, detail);
      break;
  }
  UpdateControls();
}

// Checks and stores the page from top to bottom. Each refusal returns false with a bubble at the
// field concerned; true is returned only when the last field has been stored.
bool OptionsOutputPage::OnOK() {
  char format[260], folder[260], mirror[260], program[260];
  // When the user chose to be prompted for a name, the format is neither checked nor changed in
  // the settings, so it is still there when the choice is switched back.
  if (GetCheck(kUseFormat)) {
    GetEditText(kNameFormat, format);
    // With examples shown, the format needs a token. With them dropped, only the next check
    // applies, and any text that isn't empty is accepted.
    if (ShowsExamples() && !ShowExample()) return Refuse(kNameFormat, "File name format is invalid. Please try again.");
    if (!format[0]) return Refuse(kNameFormat, "Enter a default file name or click Reset");
    StoreFormat("FileNameFormat", format, m_shownDefault);
  }
  SettingsWriteFlag("Settings", "PromptForName", GetCheck(kPrompt));
  // The raw value is limited again to the range set in OnCreate: 0 is stored as 1, and 3000000 as
  // 2000000.
  SettingsStoreInt("Settings", "WarnSpaceBelow", std::clamp(GetInputUpDownRawValue(kSpace), 1, 2000000));
  StoreCheck(kAutoDelete, "AutoDelete");
  GetEditText(kFolder, folder);
  if (!folder[0]) return Refuse(kFolder, "Output folder is invalid. Please try again.");
  char stored[260];
  // The previous folder is read before the new one is stored, because EnsureFolder puts it back
  // into the field if the user declines to create the new one.
  SettingsGetDefaultRecordFolder(stored);
  if (!EnsureFolder(kFolder, folder, false, stored)) return false;
  SettingsSetDefaultRecordFolder(folder);
  GetEditText(kMirrorFolder, mirror);
  // The mirror folder is checked only when mirroring is on. By now EnsureFolder has made sure the
  // destination exists, which the same-folder test needs. A mirror folder that doesn't exist is
  // not created: it passes as different, then fails the write test and is refused.
  if (!GetCheck(kMirror)) {
    HideTip();
  } else if (!mirror[0]) {
    return Refuse(kMirrorFolder,
                  "The folder specified is invalid. Please select a valid folder that you want to backup recordings.");
  } else if (OptionsIsSameFolder(mirror, folder)) {
    return Refuse(kMirrorFolder,
                  "Please select a folder that is different from the Destination Folder, or disable mirror recording.");
  } else if (!OptionsIsFolderWritable(mirror)) {
    return Refuse(kMirrorFolder,
                  "You don't have the permission to write to the specified folder. Please select a valid folder to "
                  "transmit recordings to.");
  }
  StoreCheck(kMirror, "SendFolder");
  // The path is stored even with mirroring off, so it is back in the field the next time the page
  // opens. The program below is kept the same way.
  SettingsStoreText("Settings", "SendFolderDir", mirror);
  GetEditText(kRunProgram, program);
  if (GetCheck(kRun) && !program[0]) return Refuse(kRunProgram, "Please enter the exe or bat file you want to run.");
  if (!GetCheck(kRun)) HideTip();
  StoreCheck(kRun, "SendRun");
  SettingsSetSendRunExe(program);
  return true;
}

// --- Snapshots ---

namespace {

using S = OptionsSnapshotPage;

void CreateSnapshotControls(LWindow* w, unsigned, unsigned, int) {
  OptionsRows rows(w);
  const bool examples = ShowsExamples();
  rows.Group(S::kFolderGroup, "Destination Folder", 1);
  rows.Edit(S::kFolder, 0, rows.width - 50);
  rows.Button(S::kFolderBrowse, "...", rows.width - 40, 40);
  rows.Next();
  rows.EndGroup();
  // The name group is the same as on the Output page; the template takes this page's ids, so both
  // classes must use the same names for them.
  AddNameGroup<S>(w, rows, examples, "Prompt for file name");
  rows.Group(S::kTypeGroup, "Snapshot Type", 2);
  rows.Label(S::kTypeLabel, "Format:", 0, 80);
  rows.PullDown(S::kType, 90, 120);
  rows.Next();
  rows.Label(S::kQualityLabel, "Quality:", 0, 80);
  rows.PullDown(S::kQuality, 90, 200);
  rows.Next();
  rows.EndGroup();
  rows.Check(S::kFlash, "Show flash when taking a snapshot");
  rows.Next();
  rows.Check(S::kTone, "Play shutter sound when capturing a snapshot");
  rows.Next();
  rows.Check(S::kOverwrite, "Warn when overwriting an existing snapshot");
}

}  // namespace

LDialogGenData OptionsSnapshotPageGenData() {
  return LDialogGenData("Snapshots", 660, 530, CreateSnapshotControls, true);
}

// Loads the page much as the Output page does. The type must be selected before UpdateControls
// runs, since the quality list depends on it.
void OptionsSnapshotPage::OnCreate() {
  char text[260];
  SettingsGetSnapshotFolder(text);
  SetEditText(kFolder, text);
  const bool prompt = SettingsReadFlagDefaultOff("Settings", "SnapshotPromptForName");
  SetCheck(kPrompt, prompt);
  SetCheck(kUseFormat, !prompt);
  ShowStoredFormat(this, kNameFormat, "SnapshotFileNameFormat", m_shownDefault);
  SetChangeCommand(kNameFormat, kNameChanged);
  AddPullDownListItem(kType, ".jpg");
  AddPullDownListItem(kType, ".png");
  // The position follows the order in which the items were added: 0 is .jpg, and any stored value
  // other than 0 selects .png.
  SelectPullDownListItem(kType, SettingsGetSnapshotFormat() != 0 ? 1 : 0);
  for (const char* quality : {"High quality", "Regular quality", "Low quality"}) AddPullDownListItem(kQuality, quality);
  // A stored value outside the list is brought to the nearest entry, for example 5 to "Low
  // quality". With nothing stored, 1 selects "Regular quality".
  SelectPullDownListItem(kQuality, std::clamp(LUserSettingGetInt("Settings", "SnapshotQuality", 1), 0, 2));
  // The list sends its own id as the command. OnCommand has no case for it, so it takes the
  // default path and reaches UpdateControls, which sets the quality list for the new type.
  SetPullDownListCommand(kType, kType);
  CheckFromKey(kFlash, "SnapshotFlash", true);
  CheckFromKey(kTone, "SnapshotTone", true);
  CheckFromKey(kOverwrite, "SnapshotOverwrite", false);
  if (GetControlView(kExample)) {
    ShowExample();
    ShowAutoNumber(this, kAutoNumberLabel, SettingsGetSnapshotAutoNumber());
  }
  UpdateControls();
}

bool OptionsSnapshotPage::ShowExample() {
  if (!ShowsExamples()) return true;
  return FillExample(this, kNameFormat, kExample, true);
}

void OptionsSnapshotPage::UpdateControls() {
  char type[260];
  GetPullDownListSelectedText(kType, type);
  // Quality can be chosen only for .jpg; for .png the list is greyed but keeps its selection,
  // which OnOK still stores.
  EnableControl(kQuality, strcmp(type, ".jpg") == 0);
  const bool useFormat = GetCheck(kUseFormat);
  // The same id block rule as on the Output page, here 41608 to 41616, with kTypeGroup following
  // at 41617.
  for (int32_t id = kNameFormatLabel; id <= kAutoNumberReset; id++) EnableControl(id, useFormat);
}

void OptionsSnapshotPage::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    case kNameChanged:
      ShowExample();
      break;
    case kFolderBrowse:
      BrowseOutputFolder(kFolder);
      break;
    // Unlike the Output page's Reset, this one leaves the changed-name mark alone.
    case kNameReset:
      ShowDefaultFormat(this, kNameFormat, m_shownDefault);
      ShowExample();
      break;
    case kAutoNumberReset:
      SettingsResetSnapshotAutoNumber();
      Inform(kResetMessage, "Movra Video Capture Software");
      ShowAutoNumber(this, kAutoNumberLabel, SettingsGetSnapshotAutoNumber());
      break;
    default:
      LPropertyPage::OnCommand(command, detail);
      break;
  }
  UpdateControls();
}

bool OptionsSnapshotPage::OnOK() {
  char format[260], folder[260], stored[260];
  if (GetCheck(kUseFormat)) {
    GetEditText(kNameFormat, format);
    // ShowExample reads the field again and refreshes the example, so the text shown matches the
    // format being judged.
    if (!ShowExample()) return Refuse(kNameFormat, "File name format is invalid. Please try again.");
    StoreFormat("SnapshotFileNameFormat", format, m_shownDefault);
  }
  SettingsWriteFlag("Settings", "SnapshotPromptForName", GetCheck(kPrompt));
  GetEditText(kFolder, folder);
  if (!folder[0]) return Refuse(kFolder, "Output folder is invalid. Please try again.");
  SettingsGetSnapshotFolder(stored);
  // Asking comes first here, so even a name without a slash brings up the question before it is
  // refused; the Output page refuses such a name at once.
  if (!EnsureFolder(kFolder, folder, true, stored)) return false;
  SettingsSetSnapshotFolder(folder);
  char type[260];
  GetPullDownListSelectedText(kType, type);
  SettingsSetSnapshotFormat(strcmp(type, ".png") == 0 ? 1 : 0);
  // With no selection the position is negative, and 0, "High quality", is stored instead.
  SettingsStoreInt("Settings", "SnapshotQuality", std::max(0, GetPullDownListSelection(kQuality)));
  StoreCheck(kFlash, "SnapshotFlash");
  StoreCheck(kTone, "SnapshotTone");
  StoreCheck(kOverwrite, "SnapshotOverwrite");
  return true;
}
