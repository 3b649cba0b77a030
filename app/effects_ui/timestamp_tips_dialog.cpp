/*
 * Builds a modal window of text rows from one table. DoModal opens it with an empty control
 * builder; OnCreate then makes one control for each table entry, places it in units of the
 * character size and fits the window to the result. OnDestroy detaches the background that
 * OnCreate attached.
 */
#include "app/effects_ui/timestamp_tips_dialog.h"

#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "gui/controls/controls.h"
#include "gui/paint/colour.h"

// The order matters: OnCreate makes the first two entries static text and the others edit fields.
// An entry added here needs kRows raised, and a kRows above the number of texts would leave null
// pointers at the end.
const char* const LMovraTimestampTtDlg::kRowTexts[kRows] = {
    "Tips: Insert total time, current year, month, day, hour,",
    "minute or second by typing the following:",
    "%YYYY% = Current Year",
    "%MM% = Current Month",
    "%DD% = Current Day",
    "%HH% = Current Hour",
    "%MIN% = Current Minute",
    "%SS% = Current Second",
    "%time% = Time Spent Recording",
    "%timenoms% = Time Spent Recording(no milliseconds)",
    "%KK% = Keyboard Clicks",
    "%hour12% = Current Hour(12 - hour format)",
    "% meridiem% = am / pm",
    "%weekday% = Current Weekday(Number)",
    "% weekdaylong% = Current Weekday(String)",
    "% month% = Current Month(Abbreviated)",
    "% monthlong% = Current Month(String)",
    "% yearshort% = Current Year(Last 2 Digits)"};

namespace {

void CreateNothing(LWindow*, unsigned, unsigned, int) {}

}  // namespace

bool LMovraTimestampTtDlg::DoModal(LWindow* parent) {
  const LDialogGenData data("Timestamp Tip", 400, 230, CreateNothing, true);
  return LDialog::DoModal(parent ? parent->GetHandle() : nullptr, data);
}

void LMovraTimestampTtDlg::OnCreate() {
  m_background.Attach(this);
  m_background.SetColor(QColor(75, 75, 75));
  const double cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
  // With characters 8 wide and 16 high this gives x 10, gap 9 and row 20, so the client height
  // ends as 2 * 9 + 18 * 20 = 378 in place of DoModal's 230.
  const int x = int(std::lround(1.25 * cw)), gap = int(std::lround(0.59 * ch)), row = int(std::lround(1.23 * ch));
  const int width = std::max(GetHandle() ? GetHandle()->width() : 0, int(std::lround(40 * cw)));
  LTextInputFlags readOnly;
  readOnly.flags[5] = true;
  for (int j = 0; j < kRows; ++j) {
    const int id = kFirstRow + j;
    if (j < 2) {
      CreateStaticText(id, kRowTexts[j]);
      SetStaticTextColor(id, LGuiColor::FromBytes(255, 255, 255));
    } else {
      CreateEdit(id, readOnly);
      SetEditText(id, kRowTexts[j]);
      if (QWidget* view = GetControlView(id)) {
        QPalette palette = view->palette();
        palette.setColor(QPalette::Text, Qt::white);
        palette.setColor(QPalette::Base, QColor(75, 75, 75));
        view->setPalette(palette);
      }
    }
    MoveControl(id, x, gap + j * row, std::max(1, width - 2 * x), row);
  }
  SetClientSize(width, 2 * gap + kRows * row);
}

void LMovraTimestampTtDlg::OnDestroy() { m_background.Detach(); }
