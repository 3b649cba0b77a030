// The "Hot-Keys" page of the Options sheet: the stored hot keys with Add,
// Change, Delete and (in the variant that offers it) Set defaults. Records are written at once; only
// "Enabled" of section "Hotkey" and "RemoveHKPresets" wait for OK.
#pragma once

#include <functional>

#include "gui/window/pages.h"

// The dialog that edits one record (number -1: a new one); true on OK.
class HotKeyRecordEditor {
 public:
  virtual ~HotKeyRecordEditor() = default;
  virtual bool EditRecord(LWindow* parent, int number) = 0;
};

class OptionsHotKeyPage : public LPropertyPage {
 public:
  enum : int32_t {
    kEnabled = 36600,
    kGroup = 36601,
    kList = 36602,
    kAdd = 36604,
    kChange = 36605,
    kDelete = 36606,
    kDefaults = 36607,
    kRemovePresets = 36608,
    kDoubleClick = 2003,
    kSelectionChanged = 2004,
  };

  explicit OptionsHotKeyPage(HotKeyRecordEditor* editor) : m_editor(editor) {}

  // Questions before Delete and Set defaults; the defaults ask with
  // message boxes.
  std::function<bool()> confirmDelete, confirmDefaults;
  bool changed = false;  // the main window rebuilds its shortcuts

  void OnCreate() override;
  void OnDestroy() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void FillList();
  bool IsSetDefaultsOffered() const { return m_defaultsOffered; }

 private:
  HotKeyRecordEditor* m_editor;
  bool m_defaultsOffered = false;
};

LDialogGenData OptionsHotKeyPageGenData();
