// "Scheduled Recording": the editor of one scheduled task (name, active,
// one time, daily or weekly, start and end, weekdays, source, sound). The
// toolkit has no date or time pickers: dates are typed as YYYY-MM-DD and
// times as HH:MM:SS.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/options/schedule_editor.h"
#include "app/options/scheduler_page.h"
#include "gui/window/window.h"

class ScheduleTaskDialog : public LDialog, public ScheduleTaskDialogBase {
 public:
  enum : int32_t {
    kNameLabel = 1001,
    kName = 1002,
    kActive = 1003,
    kOnce = 1005,
    kDaily = 1006,
    kWeekly = 1007,
    kStartLabel = 1008,
    kStartDate = 1009,
    kStartTime = 1010,
    kEndLabel = 1011,
    kEndDate = 1012,
    kEndTime = 1013,
    kSunday = 1015,  // to 1021 Saturday
    kWebcam = 106,
    kCaptureDevice = 107,
    kNetwork = 109,
    kScreen = 110,
    kCaptureSound = 115,
    kSpeakers = 121,
    kSpeakersList = 123,
    kMicrophone = 125,
    kMicrophoneList = 127,
  };

  void SetRecord(LFileStoreDataStoreAppFolder* store, const char* recordName) override;
  bool Run(LWindow* parent) override;

  void OnCreate() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;

  const LScheduleClock* clock = &LScheduleClock::System();
  // Whether the virtual audio device is installed; null: ask the audio host.
  std::function<bool()> isVirtualDeviceInstalled;
  ScheduleTaskFailure lastFailure;  // why the last OK was refused
  std::string recordName;           // after the first OK of a new task, its name

 private:
  void ShowTimes(const ScheduleTaskTimes& times);
  void ShowSound(const char* moniker);
  bool VirtualDeviceInstalled() const;
  std::vector<std::string> m_uids;  // the microphone list's device UIDs
  bool ReadTimes(ScheduleTaskTimes* times);
  LFileStoreDataStoreAppFolder* m_store = nullptr;
};
