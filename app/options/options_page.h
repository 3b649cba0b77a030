// What the pages of the Options sheet share: refusals shown as bubble tips
// (and kept for tests), questions and notices that tests can answer, the
// boolean keys of section "Settings", and the row layout of the pages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gui/window/pages.h"

class OptionsPage : public LPropertyPage {
 public:
  // The text and control of the last refusal (empty: none since the page
  // was made).
  std::string lastBubble;
  int32_t lastBubbleControl = 0;
  // Tests answer the page's questions (true: the first button) and see its
  // notices; unset, message boxes ask and tell.
  std::function<bool(const char* text)> answerQuestion;
  std::function<void(const char* text)> seeNotice;

  // Help topics of the pages ("video", "audio", ...).
  void OnHelp(uint32_t command, uint32_t detail) override;
  const char* helpTopic = "";

 protected:
  // Shows the bubble at the control; always false.
  bool Refuse(int32_t id, const char* text);
  void HideTip();
  bool Ask(const char* text, const char* caption, const char* yes, const char* no);
  void Inform(const char* text, const char* caption);
  // Section "Settings": a check box from a key read by one of the two
  // rules, and stored as "1"/"0".
  void CheckFromKey(int32_t id, const char* key, bool defaultOn);
  void StoreCheck(int32_t id, const char* key);
  // "Create Folder" question and creation (mode 0777) of a missing folder;
  // false with a bubble at the field when the folder is not there after it.
  // askFirst: the question comes before the parent check (Snapshots).
  bool EnsureFolder(int32_t field, const char* folder, bool askFirst, const char* restore);
  // The folder chooser and its free-space loop of the "..." buttons.
  void BrowseOutputFolder(int32_t field);
};

// The bytes free on the file system of folder (of "/" when it does not
// exist); 0 when that cannot be read.
uint64_t OptionsFreeSpace(const char* folder);
// True when both folders exist and are the same (device and inode).
bool OptionsIsSameFolder(const char* a, const char* b);
// True when a file can be made (and is removed again) in the folder.
bool OptionsIsFolderWritable(const char* folder);
// The user's login name (LGetLoginName) with '.' as '_'.
void OptionsGetLoginName(char* out);

// Rows of a page laid out from the top behind a left margin (points).
struct OptionsRows {
  explicit OptionsRows(LWindow* w) : window(w) {}
  LWindow* window;
  float x = 20, y = 14, width = 620;
  static constexpr float kRow = 26;
  void Next(float rows = 1) { y += kRow * rows; }
  void Check(int32_t id, const char* text, float indent = 0, float w = 0);
  void Radio(int32_t id, const char* text, float indent = 0, float w = 0);
  void Label(int32_t id, const char* text, float indent = 0, float w = 0);
  void Edit(int32_t id, float left, float w, bool password = false);
  void Button(int32_t id, const char* text, float left, float w = 90);
  void PullDown(int32_t id, float left, float w);
  void Number(int32_t id, float left, float w);
  // A group box around the next rows (made before them, so it stays
  // behind them); the rows start below its title, indented.
  void Group(int32_t id, const char* title, float rows);
  // The end of a group's rows: back to the margin, a little space.
  void EndGroup();
};
