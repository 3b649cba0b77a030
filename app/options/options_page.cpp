// What the pages of the Options sheet share.
#include "app/options/options_page.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/options/app_settings.h"
#include "core/files/file.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "gui/controls/controls.h"
#include "gui/window/file_panels.h"
#include "gui/window/message_box.h"

// Gives the settings pages their common tools: messages and questions, flags read from and written
// to settings, folder checks, and a layout helper that places controls row by row. Pages call the
// checks from OnOK and pass a false result straight on, the bubble tip having told the user why.
// The layout helper keeps a position and width that Group narrows and EndGroup restores, so those
// two calls must come in pairs.
void OptionsPage::OnHelp(uint32_t, uint32_t) { LOpenOnlineHelp(helpTopic); }

// Always returns false, so a caller can show the bubble and fail in one statement. The text and
// control id are also kept in lastBubble and lastBubbleControl.
bool OptionsPage::Refuse(int32_t id, const char* text) {
  lastBubble = text;
  lastBubbleControl = id;
  ShowBubbleTip(GetBubbleTip(), id, text);
  return false;
}

void OptionsPage::HideTip() { HideBubbleTip(GetBubbleTip()); }

bool OptionsPage::Ask(const char* text, const char* caption, const char* yes, const char* no) {
  // When answerQuestion is set, it decides in place of the message box and receives only the
  // question, not the caption or button texts. Inform does the same with seeNotice.
  if (answerQuestion) return answerQuestion(text);
  return LMessageBoxAsk(GetHandle(), text, caption, yes, no);
}

void OptionsPage::Inform(const char* text, const char* caption) {
  if (seeNotice) {
    seeNotice(text);
    return;
  }
  MessageBoxInfo(text, caption);
}

void OptionsPage::CheckFromKey(int32_t id, const char* key, bool defaultOn) {
  SetCheck(id, defaultOn ? SettingsReadFlagDefaultOn("Settings", key) : SettingsReadFlagDefaultOff("Settings", key));
}

void OptionsPage::StoreCheck(int32_t id, const char* key) { SettingsWriteFlag("Settings", key, GetCheck(id)); }

// Returns true only if the folder exists at the end, whether found or created. A missing folder
// whose name has no slash is refused, before or after the question depending on askFirst.
bool OptionsPage::EnsureFolder(int32_t field, const char* folder, bool askFirst, const char* restore) {
  if (LFolderExists(folder)) return true;
  const char* slash = strrchr(folder, '/');
  const bool parentEmpty = !slash;
  static const char kInvalid[] = "Cannot create the specified folder. Please enter a valid folder.";
  if (parentEmpty && !askFirst) return Refuse(field, kInvalid);
  if (!Ask("The specified output folder doesn't exist. Do you want to create it now?", "Create Folder", "Create Folder",
           "Cancel")) {
    // Declining isn't an error: the field goes back to the restore text and no bubble is shown.
    SetEditText(field, restore);
    return false;
  }
  if (parentEmpty) return Refuse(field, kInvalid);
  // Missing parents are made too.
  if (!LFile::CreateFolderTree(folder) && !LFolderExists(folder))
    return Refuse(field, "Cannot create the specified folder. Please try again.");
  return true;
}

void OptionsPage::BrowseOutputFolder(int32_t field) {
  // The dialog opens again until a folder with at least 1024 free bytes is chosen or the user
  // cancels. The field changes only on success, so every round starts from the same folder.
  for (;;) {
    char start[260], chosen[260] = {};
    GetEditText(field, start);
    if (!LFolderSelectDialogAllowCreate(GetHandle(), chosen, "Locate output folder:", nullptr, start)) return;
    if (OptionsFreeSpace(chosen) >= 1024) {
      SetEditText(field, chosen);
      return;
    }
    MessageBoxCritical(
        "There is no free space on the selected drive folder. Please select another folder and try again.",
        "No free space");
  }
}

uint64_t OptionsFreeSpace(const char* folder) {
  struct statvfs info;
  // A folder that doesn't exist yet is measured by the root file system. A failed query gives 0,
  // which BrowseOutputFolder treats as full.
  if (statvfs(LFolderExists(folder) ? folder : "/", &info) != 0) return 0;
  return uint64_t(info.f_bsize) * uint64_t(info.f_bavail);
}

bool OptionsIsSameFolder(const char* a, const char* b) {
  struct stat sa, sb;
  if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  // Comparing device and inode recognises one folder under two spellings or through a symbolic
  // link, which comparing the texts would miss.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool OptionsIsFolderWritable(const char* folder) {
  char path[1100];
  snprintf(path, sizeof path, "%s/.movra-write-test-XXXXXX", folder);
  // Creating a real file tests what permission bits alone may not show, such as a read-only mount.
  // mkstemp writes the actual name into path, so unlink removes that same file.
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  close(fd);
  unlink(path);
  return true;
}

// out must hold 260 characters. Dots become underscores, so a.b gives a_b.
void OptionsGetLoginName(char* out) {
  LGetLoginName(out, 260);
  for (char* p = out; *p; p++)
    if (*p == '.') *p = '_';
}

// --- rows ---

void OptionsRows::Check(int32_t id, const char* text, float indent, float w) {
  window->CreateCheckBoxAt(id, text, x + indent, y, w > 0 ? w : width - indent, 21);
}

void OptionsRows::Radio(int32_t id, const char* text, float indent, float w) {
  window->CreateRadioButtonAt(id, text, x + indent, y, w > 0 ? w : width - indent, 21);
}

void OptionsRows::Label(int32_t id, const char* text, float indent, float w) {
  LStaticTextFlags flags;
  window->CreateStaticTextAt(id, text, flags, x + indent, y + 2, w > 0 ? w : width - indent, 19);
}

void OptionsRows::Edit(int32_t id, float left, float w, bool password) {
  LTextInputFlags flags;
  flags.flags[1] = password;
  window->CreateEditAt(id, flags, x + left, y - 1, w);
}

void OptionsRows::Button(int32_t id, const char* text, float left, float w) {
  window->CreatePushButtonAt(id, text, x + left, y - 2, w, 25);
}

void OptionsRows::PullDown(int32_t id, float left, float w) {
  window->CreatePullDownListAt(id, x + left, y - 1, w, 24);
}

void OptionsRows::Number(int32_t id, float left, float w) {
  LTextInputFlags flags;
  flags.flags[4] = true;
  window->CreateInputUpDownAt(id, flags, x + left, y - 1, w);
}

void OptionsRows::Group(int32_t id, const char* title, float rows) {
  // The frame is drawn at full width before the position moves 24 down and 12 in. Taking 24 off
  // the width leaves the same margin of 12 on the right.
  window->CreateGroupBoxAt(id, title, 0, x, y, width, 24 + rows * kRow);
  y += 24;
  x += 12;
  width -= 24;
}

void OptionsRows::EndGroup() {
  x -= 12;
  width += 24;
  y += 10;
}
