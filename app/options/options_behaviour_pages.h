// The pages of the Options sheet that set how recordings behave: "Record"
// (maximum time, screen-capture behaviour, countdown), "Cursor",
// "Advanced" (floating controls, stored at once and restored by Cancel) and
// "Other" (start-up, exit and the main window's notices).
#pragma once

#include <cstdint>

#include "app/options/options_page.h"

class MovraOptionsHost;

// "h:mm:ss" of the maximum recording time: 0 valid (*ms set), 1 not of
// that form, 2 outside 2 seconds to 10 hours (*ms set).
int ParseMaxRecordingTime(const char* text, int64_t* ms);

class OptionsRecordPage : public OptionsPage {
 public:
  enum : int32_t {
    kLimits = 38601,
    kTimeLabel = 38603,
    kTime = 38604,
    kWhenLabel = 38605,
    kStop = 38607,
    kContinue = 38608,
    kScreenGroup = 38609,
    kDisableMirror = 38610,
    kBillboard = 38611,
    kMinimize = 38612,
    kQuickStop = 38613,
    kNoPlayNotice = 38615,
    kStopOnRestore = 38617,
    kCountdown = 38619,
    kCountdownSeconds = 38620,
    kCountdownHotKey = 38622,
  };
  OptionsRecordPage(bool* changed, MovraOptionsHost* host) : m_changed(changed), m_host(host) {
    helpTopic = "newrecord";
  }
  void OnCreate() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;

 private:
  bool* m_changed;
  MovraOptionsHost* m_host;
  bool m_stopOnRestore = false;  // the variant shows 38617
};
LDialogGenData OptionsRecordPageGenData();

class OptionsCursorPage : public OptionsPage {
 public:
  enum : int32_t { kShowCursor = 40601, kShowClicks = 40602 };
  OptionsCursorPage() { helpTopic = "cursor"; }
  void OnCreate() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
};
LDialogGenData OptionsCursorPageGenData();

class OptionsAdvancedPage : public OptionsPage {
 public:
  enum : int32_t { kGroup = 39601, kFloating = 39602, kOutside = 39603 };
  OptionsAdvancedPage();
  void OnCreate() override;
  bool OnOK() override;
  bool OnCancel() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;

 private:
  bool m_floatingAtStart;
};
LDialogGenData OptionsAdvancedPageGenData();

class OptionsOtherPage : public OptionsPage {
 public:
  enum : int32_t {
    kStartupGroup = 43601,
    kRunAtLogin = 43602,
    kRecordWhenRun = 43603,
    kTimestamp = 43605,
    kTaskbar = 43607,
    kCaption = 43608,
    kPreview = 43609,
    kDialogsGroup = 43610,
    kWarnMinimizing = 43611,
    kWarnGame = 43612,
    kWarnHigh1 = 43613,
    kWarnHigh2 = 43614,
    kTimeLapseNotice = 43615,
    kLaunchPlay = 43616,
    kIpCamLow = 43617,
    kUnplugged = 43618,
  };
  OptionsOtherPage() { helpTopic = "other"; }
  void OnCreate() override;
  bool OnOK() override;
};
LDialogGenData OptionsOtherPageGenData();
