// The Options sheet "Movra Settings". The pages reach the main window
// through MovraOptionsHost, which the main window implements.
#pragma once

#include <cstdint>
#include <functional>

#include "gui/window/window.h"

class HotKeyRecordEditor;
class ScheduleTaskDialogBase;

class MovraOptionsHost {
 public:
  virtual ~MovraOptionsHost() = default;
  // The scheduled tasks changed (the main window's message 5).
  virtual void OnScheduledTasksChanged() {}
  virtual bool HasScheduledTaskLongerThan(int64_t ms) {
    (void)ms;
    return false;
  }
  virtual void AutoDeleteRecordings() {}
  virtual void SetSoundEnabled(bool enabled) { (void)enabled; }
  // True while the window's full-screen recording view is shown (the
  // Video page keeps "Screen Capture" off then on a single display).
  virtual bool IsFullScreenRecordingShown() { return false; }
  // A recording format chosen on the Output page (message 2045): the
  // index of the entry (the main window's format list has the same order)
  // and its text. The main window applies it at once.
  virtual void OnRecordingFormatChosen(int index, const char* text) {
    (void)index;
    (void)text;
  }
};

// What the pages of one run share: the capture mode and the capture device
// the Video page leaves chosen (the Audio page shows them).
struct OptionsSharedState {
  int captureMode = 0;
  char deviceName[260] = {};
};

// Tab indices of the start page, as the main window passes them.
enum : int {
  kOptionsPageVideo = 0,
  kOptionsPageAudio = 1,
  kOptionsPageOutput = 2,
  kOptionsPageHotKeys = 3,
  kOptionsPageRecord = 4,
  kOptionsPageCursor = 5,
  kOptionsPageSnapshots = 6,
  kOptionsPageSchedule = 7,
  kOptionsPageAdvanced = 8,
  kOptionsPageOther = 9,
};

// Editors the pages run; null: HotKeyEditDialog and ScheduleTaskDialog.
struct MovraOptionsEditors {
  HotKeyRecordEditor* hotKey = nullptr;
  ScheduleTaskDialogBase* scheduleTask = nullptr;
};

// Runs the sheet of ten pages at startPage (a start page out of range opens
// the first); true when closed with OK. *changed (false on entry) becomes
// true when a page stored something the main window must act on.
bool ShowOptionsDialog(LWindowHandle parent, bool* changed, MovraOptionsHost* host, int startPage,
                       bool networkCameraOnly, const MovraOptionsEditors& editors = MovraOptionsEditors());

// Tests of the main window answer in place of the sheet (the start page and
// the network-camera-only flag; true for OK). An empty function removes it.
using OptionsDialogTestHook = std::function<bool(int startPage, bool networkCameraOnly)>;
void ShowOptionsDialogSetTestHook(OptionsDialogTestHook hook);
