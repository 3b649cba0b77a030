// The "Timestamp Tip" dialog of the caption page: the tokens a caption can
// hold, one per row, white on the panels' grey. Run modally.
#pragma once

#include "gui/window/window.h"
#include "gui/window/window_background.h"

class LMovraTimestampTtDlg : public LDialog {
 public:
  enum : int32_t { kFirstRow = 2201, kRows = 18 };
  // The rows' texts, from the first (2201) to the last (2218).
  static const char* const kRowTexts[kRows];

  bool DoModal(LWindow* parent);
  void OnCreate() override;
  void OnDestroy() override;

 private:
  LWindowBackground m_background;
};
