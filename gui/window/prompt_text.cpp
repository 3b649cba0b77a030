/*
 * Asks the user for one line of text in a modal dialog and writes it into the caller's buffer on
 * OK. LPromptText builds the dialog on the stack and runs it; CreateControls makes the controls at
 * fixed places, then OnCreate fills in the texts and lays everything out again to fit them. The
 * control ids tie these steps together, and OnOK copies the field back.
 */
#include "gui/window/prompt_text.h"

#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "gui/window/layout_table.h"
#include "gui/window/text_field_editor.h"

namespace {

constexpr int32_t kLabel = 101, kField = 102, kSeparator = 9501;

// Turns a size in character cells into pixels, rounded to the nearest: 0.94 of a 20 pixel cell is
// 18.8 and gives 19. The rounding holds for sizes of zero or more.
int Cells(float count, float cell) { return static_cast<int>(count * cell + 0.5f); }

void CreateControls(LWindow* window, unsigned, unsigned, int withNativeWindow) {
  window->CreateStaticText(kLabel, "Put your text here:");
  window->MoveControl(kLabel, 18, 14, 444, 21);
  window->CreateEdit(kField, 0);
  window->MoveControl(kField, 18, 40, 444, 22);
  window->CreateSeparator(kSeparator);
  window->MoveControl(kSeparator, 18, 72, 444, 2);
  if (withNativeWindow) {
    const auto help = static_cast<int32_t>(kLCommandHelp), cancel = static_cast<int32_t>(kLCommandCancel),
               ok = static_cast<int32_t>(kLCommandOK);
    window->CreateButton(help, "?");
    window->MoveControl(help, 18, 88, 25, 25);
    window->CreateButton(cancel, "Cancel");
    window->MoveControl(cancel, 248, 88, 100, 25);
    window->CreateButton(ok, "OK");
    window->MoveControl(ok, 362, 88, 100, 25);
    window->SetDefaultButton(ok);
    window->SetCancelButton(cancel);
  }
}

}  // namespace

// Keeps the pointers, not copies, so the strings and the text buffer must outlive the dialog.
LPromptTextDialog::LPromptTextDialog(char* text, const char* title, const char* label, const char* helpTopic,
                                     const char* placeholder, const char* okText)
    : m_text(text),
      m_title(title),
      m_label(label),
      m_helpTopic(helpTopic),
      m_placeholder(placeholder),
      m_okText(okText) {}

void LPromptTextDialog::OnCreate() {
  SetTitle(m_title ? m_title : "");
  if (m_label) {
    SetControlText(kLabel, m_label);
  } else {
    // Without a label the title serves as one, so "Name" becomes "Name:"; a very long title is cut
    // to fit the buffer.
    char label[300];
    snprintf(label, sizeof label, "%s:", m_title ? m_title : "");
    SetControlText(kLabel, label);
  }
  SetEditText(kField, m_text ? m_text : "");
  if (auto* field = dynamic_cast<LCocoaTextInputFieldEditor*>(GetControlView(kField))) {
    if (m_placeholder) field->setPrompt(m_placeholder);
    // With the old text selected, typing replaces it.
    field->selectAll();
  }
  // Must come before the layout below, which takes the button's width into account. A null or
  // empty text keeps "OK".
  if (m_okText && *m_okText) SetControlText(static_cast<int32_t>(kLCommandOK), m_okText);
  ShowControl(static_cast<int32_t>(kLCommandHelp), m_helpTopic != nullptr);

  // Laid out again by the table, so that long labels and button texts and
  // the user's font size all fit: the label row, the field row, then the
  // standard button row.
  const float cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
  LGUILayoutRootTableTemplate<LWindow>& table = GetLayoutTable();
  auto* inner =
      LGUILayoutAddMarginTable<LWindow>(table, this, Cells(2, cw), Cells(0.94f, ch), Cells(2, cw), Cells(0.94f, ch));
  for (const auto& [id, rows] : {std::pair<int32_t, float>{kLabel, 1.0f}, {kField, 1.23f}}) {
    auto* cell = new LGUILayoutControlCellTemplate<LWindow>(id);
    cell->minWidth = Cells(5, cw);
    // The field's row is never lower than the field's own size hint, whatever the character height
    // gives.
    cell->minHeight = std::max(Cells(rows, ch), id == kField ? GetControlView(kField)->sizeHint().height() : 0);
    cell->stretchX = 100;
    inner->StartRow();
    inner->AddCell(cell);
    inner->CommitRow();
  }
  // The table has no row for the separator, so it would stay at its old fixed place.
  ShowControl(kSeparator, false);
  const auto ok = static_cast<int32_t>(kLCommandOK), cancel = static_cast<int32_t>(kLCommandCancel);
  LGUILayoutAddDialogButtonRow(*inner, true, true, m_helpTopic != nullptr, 0, std::max(GetButtonWidth(ok), 0),
                               std::max(GetButtonWidth(cancel), 0), -1);
  inner->FinishRow();
  table.FinishRow();
  // The order counts: the measured minimum sets the client size, the resulting size is read back
  // for the layout, and centering needs the final size.
  int minWidth = 0, minHeight = 0;
  MeasureContents(&minWidth, &minHeight);
  SetClientSize(minWidth, minHeight);
  int w = 0, h = 0;
  GetSize(&w, &h);
  Layout(0, 0, w, h);
  CenterOnParent();
  SetFocusControl(kField);
}

bool LPromptTextDialog::OnOK() {
  if (!m_text) return true;
  // The caller's buffer needs room for 260 bytes, counting the terminator.
  GetEditText(kField, m_text);  // at most 259 bytes, cut between characters
  return true;
}

void LPromptTextDialog::OnHelp(uint32_t command, uint32_t detail) {
  (void)command, (void)detail;
  LOpenOnlineHelp(m_helpTopic ? m_helpTopic : "index");
}

bool LPromptText(char* text, const char* title, LWindowHandle parent, const char* label, const char* helpTopic,
                 const char* placeholder, const char* okText) {
  LPromptTextDialog dialog(text, title, label, helpTopic, placeholder, okText);
  // The size given here is only a start, since OnCreate sets the client size from the measured
  // contents.
  const LDialogGenData data("Enter your text", 480, 125, CreateControls, true);
  return dialog.DoModal(parent, data);
}
