// The "Output" and "Snapshots" pages of the Options sheet: where recordings
// and snapshots are saved, how they are named, the recording format (sent
// to the main window at once), the space warning, the mirror folder and the
// program run after a recording; the snapshot type and its effects.
#pragma once

#include <cstdint>
#include <string>

#include "app/options/options_page.h"

class MovraOptionsHost;

class OptionsOutputPage : public OptionsPage {
 public:
  enum : int32_t {
    kSpaceLabel = 35602,
    kSpace = 35603,
    kAutoDelete = 35605,
    kFolderGroup = 35606,
    kFolder = 35607,
    kFolderBrowse = 35608,
    kFormatGroup = 35609,
    kFormatLabel = 35611,
    kFormatList = 35612,
    kNameGroup = 35613,
    kPrompt = 35614,
    kUseFormat = 35615,
    kNameFormatLabel = 35617,
    kNameFormat = 35618,
    kNameReset = 35619,
    kExampleLabel = 35620,
    kExample = 35622,
    kAutoNumberLabel = 35624,
    kAutoNumberReset = 35625,
    kMirror = 35626,
    kMirrorFolder = 35627,
    kMirrorBrowse = 35628,
    kRun = 35629,
    kRunProgram = 35630,
    kRunBrowse = 35631,
    kNameChanged = 21,
    kFormatChosen = 6100,
  };
  explicit OptionsOutputPage(MovraOptionsHost* host) : m_host(host) { helpTopic = "output"; }
  void OnCreate() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  // Shows the example names; false when the format has no token.
  bool ShowExample();

 private:
  MovraOptionsHost* m_host;
  // The default format put into the name field (on opening, when no format
  // is stored, or by "Reset"); empty when the field showed a stored one.
  std::string m_shownDefault;
};
LDialogGenData OptionsOutputPageGenData();

class OptionsSnapshotPage : public OptionsPage {
 public:
  enum : int32_t {
    kFolderGroup = 41601,
    kFolder = 41602,
    kFolderBrowse = 41603,
    kNameGroup = 41604,
    kPrompt = 41605,
    kUseFormat = 41606,
    kNameFormatLabel = 41608,
    kNameFormat = 41609,
    kNameReset = 41610,
    kExampleLabel = 41611,
    kExample = 41613,
    kAutoNumberLabel = 41615,
    kAutoNumberReset = 41616,
    kTypeGroup = 41617,
    kType = 41618,
    kTypeLabel = 41619,
    kQuality = 41620,
    kQualityLabel = 41621,
    kFlash = 41622,
    kTone = 41623,
    kOverwrite = 41624,
    kNameChanged = 22,
  };
  OptionsSnapshotPage() { helpTopic = "snapshot"; }
  void OnCreate() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  bool ShowExample();

 private:
  // As on the Output page.
  std::string m_shownDefault;
};
LDialogGenData OptionsSnapshotPageGenData();

// The entries of "Save Recording As:", in the main window's order ("" is a
// separator); out gets at most capacity entries, the count is returned.
int OptionsGetFormatEntries(const char** out, int capacity);
