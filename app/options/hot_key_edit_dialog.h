// "Change Hot-Key Command": edits one stored hot key (its key through the
// "Press Key" dialog, its command from a pull-down list) and writes the
// record on OK after the checks of core/os/hot_key_records.h.
#pragma once

#include <cstdint>

#include "app/options/hot_key_page.h"
#include "gui/window/window.h"

class HotKeyEditDialog : public LDialog, public HotKeyRecordEditor {
 public:
  enum : int32_t { kKeyGroup = 101, kKeyText = 103, kChangeKey = 104, kCommandGroup = 105, kCommandList = 106 };

  // Runs the dialog for the record number (-1: a new record).
  bool EditRecord(LWindow* parent, int number) override;

  void OnCreate() override;
  bool OnOK() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  // The key the user chose (what "Change..." captures).
  void SetChosenKey(uint32_t key);

  int number = -1;
  uint32_t chosenKey = 0;
  uint32_t previousKey = 0;
  int lastCheck = 0;  // the result of the last OK's checks
};
