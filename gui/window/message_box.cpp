// Message boxes over QMessageBox and the command-link dialog.
#include "gui/window/message_box.h"
#include "gui/window/open_failure_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <cstring>

#include "core/os/open_failure.h"
#include "gui/window/command.h"
#include "gui/window/menu.h"
#include "gui/window/modal_loops.h"
#include "gui/window/views.h"
#include "gui/window/window_manager.h"
#include "gui/window/shared_routines.h"

namespace {

// Asks the user a question in a modal box and reports which button answered it. The helper
// functions fill an LMessageBoxInfo and hand it to LMessageBox, which takes the answer from the
// hook kept here, from the state of a program that is leaving, or from a real QMessageBox run by
// RunQtBox. The command-link dialog takes a separate path with its own testHook: Run starts the
// modal loop, OnCreate builds and measures the controls, and OnCommand stores the id of the
// clicked link, which Run returns.
LMessageBoxTestHook& Hook() {
  static LMessageBoxTestHook hook;
  return hook;
}

// The buffer must hold 260 bytes: longer text is cut to 259 plus the terminator, and null becomes
// an empty string.
void CopyText(char* out, const char* text) { snprintf(out, 260, "%s", text ? text : ""); }

// Answers 1, 2 or 3 by comparing the clicked button with the pointers kept from addButton.
// Anything that is neither the first nor the third button, including no button at all, counts as
// 2.
int RunQtBox(LMessageBoxInfo& info) {
  QWidget* parent = nullptr;
  LWindow* owner = info.owner ? LWindowFromHandle(info.owner) : nullptr;
  // An owner without a native window of its own is replaced by its root window, so that the box
  // still gets a parent.
  if (owner && !owner->HasNativeWindow() && owner->GetRootWindow()) owner = owner->GetRootWindow();
  if (owner && owner->GetNativeWindow()) {
    if (!owner->IsEnabled() || !owner->IsVisible()) owner->Show(true);
    parent = owner->GetNativeWindow();
  }
  QMessageBox box(parent);
  box.setWindowModality(Qt::ApplicationModal);
  box.setIcon(info.alertStyle == kLAlertWarning    ? QMessageBox::Warning
              : info.alertStyle == kLAlertCritical ? QMessageBox::Critical
                                                   : QMessageBox::Information);
  box.setText(QString::fromUtf8(info.messageText));
  box.setInformativeText(QString::fromUtf8(info.informativeText.data ? info.informativeText.data : ""));
  // Roles keep the buttons in the order given: the first is the default.
  QPushButton* first = box.addButton(QString::fromUtf8(info.button1), QMessageBox::AcceptRole);
  QPushButton* second =
      info.button2[0] ? box.addButton(QString::fromUtf8(info.button2), QMessageBox::RejectRole) : nullptr;
  QPushButton* third =
      info.button3[0] ? box.addButton(QString::fromUtf8(info.button3), QMessageBox::DestructiveRole) : nullptr;
  (void)second;
  box.setDefaultButton(first);
  QCheckBox* check = nullptr;
  if (info.showSuppression) {
    check = new QCheckBox(QString::fromUtf8(info.suppressionText));
    check->setChecked(info.suppressionChecked);
    box.setCheckBox(check);
  }
  // A box takes the look of the window it stands over; one without an
  // owner is dark as every window of the program starts (the theme reads
  // the flag of each view).
  if (!owner || owner->UsesDarkTheme()) {
    // Set after the buttons and the check box are added, because findChildren reaches only the
    // children that exist by now.
    box.setProperty("movraDark", true);
    for (QWidget* child : box.findChildren<QWidget*>()) child->setProperty("movraDark", true);
  }
  LMenuDisableMainMenu();
  {
    const LModalLoopScope scope([&box] {
      // The close box's answer: the Cancel (reject) button, or the only one.
      box.close();
      // QMessageBox ignores a close when it finds no escape button, for example with an accept and
      // a destructive button only; done then ends the loop anyway.
      if (box.isVisible()) box.done(QDialog::Rejected);
    });
    box.exec();
  }
  // Pairs with the disable before the loop. The calls are counted, so a box opened over another
  // modal session leaves the menu disabled until that one ends too.
  LMenuEnableMainMenu();
  // Read while the box, which owns the check box, still exists. The tick is reported whichever
  // button was clicked, and is false when no check box was shown.
  info.suppressionChecked = check && check->isChecked();
  QAbstractButton* clicked = box.clickedButton();
  if (clicked == first) return 1;
  if (third && clicked == third) return 3;
  return 2;
}

}  // namespace

// The title becomes the message text, the main line of the box, and the text becomes the smaller
// informative text below it.
LMessageBoxInfo::LMessageBoxInfo(LWindowHandle ownerView, const char* text, const char* title) : owner(ownerView) {
  informativeText = text;
  CopyText(messageText, title);
}

// Returns the hook that was set before, so that a caller can put it back; an empty hook turns the
// real boxes on again.
LMessageBoxTestHook LMessageBoxSetTestHook(LMessageBoxTestHook hook) {
  LMessageBoxTestHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

void LModalTestFailUnanswered(const char* kind, const char* title, const char* text) {
  fprintf(stderr, "unanswered %s under test: \"%s\": %s\n", kind, title ? title : "", text ? text : "");
  fflush(stderr);
  abort();
}

// The sources of an answer are tried in a fixed order: the hook, the leaving program, the two
// environment variables, and last the real box. The info is also an output: suppressionChecked
// holds the state of the check box afterwards.
int LMessageBox(LMessageBoxInfo& info) {
  int answer;
  if (Hook()) {
    // Cleared before and after the hook when there is no check box, so that a hook gives the same
    // result as RunQtBox would.
    info.suppressionChecked = info.showSuppression && info.suppressionChecked;
    answer = Hook()(info);
    if (!info.showSuppression) info.suppressionChecked = false;
  } else if (LModalLoopScope::IsToGiveWay()) {
    // The program is leaving: the box asks nothing and ends as closed (the
    // Cancel button's answer, or the only button's).
    answer = info.button2[0] ? 2 : 1;
  } else {
    // A program run by a test with MOVRA_MESSAGE_BOXES "fail" ends with
    // status 70 at any box, saying what it asked.
    const char* boxes = getenv("MOVRA_MESSAGE_BOXES");
    if (boxes && strcmp(boxes, "fail") == 0) {
      fprintf(stderr, "movra: unanswered message box \"%s\": %s\n", info.messageText,
              info.informativeText.data ? info.informativeText.data : "");
      fflush(stderr);
      // Ended on purpose: the next start is not told of a crash.
      LDebugGetRunLock().Release();
      // _exit runs no destructors or exit handlers, so the flush and the release of the lock have
      // to come before it.
      _exit(70);
    }
    const char* underTest = getenv("MOVRA_TEST_ANSWERS");
    if (underTest && *underTest) {
      LModalTestFailUnanswered("message box", info.messageText, info.informativeText.data);
    }
    answer = RunQtBox(info);
  }
  // Callers see only 1, 2 or 3: a hook that returns 0, for instance, is reported as 2.
  return answer == 1 || answer == 3 ? answer : 2;
}

void LShowOpenFailuresInBoxes() {
  LSetOpenFailureReporter([](const std::string& title, const std::string& text) {
    LMessageBoxInfo info(QApplication::activeWindow(), text.c_str(), title.c_str());
    info.alertStyle = kLAlertWarning;
    (void)LMessageBox(info);  // one button: nothing to answer
  });
}

// True only for the first button. Unlike LMessageBoxAsk, it leaves the alert style at its initial
// value.
bool LMessageBoxTwoButtons(LWindowHandle owner, const char* text, const char* title, const char* first,
                           const char* second) {
  LMessageBoxInfo info(owner, text, title);
  CopyText(info.button1, first);
  CopyText(info.button2, second);
  return LMessageBox(info) == 1;
}

bool LMessageBoxAsk(LWindowHandle owner, const char* text, const char* title, const char* first, const char* second) {
  LMessageBoxInfo info(owner, text, title);
  info.alertStyle = kLAlertWarning;
  CopyText(info.button1, first);
  CopyText(info.button2, second);
  return LMessageBox(info) == 1;
}

// Passes the no button as the first, which makes it the default, and so inverts the result:
// choosing it makes LMessageBoxAsk true and this function false.
bool LMessageBoxAskNoDefault(LWindowHandle owner, const char* text, const char* title, const char* yes,
                             const char* no) {
  return !LMessageBoxAsk(owner, text, title, no, yes);
}

int LMessageBoxThreeButtons(LWindowHandle owner, const char* text, const char* title, const char* first,
                            const char* second, const char* third) {
  LMessageBoxInfo info(owner, text, title);
  info.alertStyle = kLAlertWarning;
  CopyText(info.button1, first);
  CopyText(info.button2, second);
  CopyText(info.button3, third);
  return LMessageBox(info);
}

void LMessageBoxError(LWindowHandle owner, const char* text, const char* title, const char* button) {
  LMessageBoxInfo info(owner, text, title);
  info.alertStyle = kLAlertCritical;
  CopyText(info.button1, button);
  LMessageBox(info);
}

// dontShow is read for the initial tick and written back after the box ends, whichever button
// ended it. With null the box starts unticked and the final state is dropped.
void LMessageBoxDontShowAgain(LWindowHandle owner, const char* text, const char* caption, const char* checkText,
                              bool* dontShow, const char* buttonText) {
  LMessageBoxInfo info(owner, text, caption);
  info.alertStyle = kLAlertInformational;
  CopyText(info.button1, buttonText);
  info.showSuppression = true;
  CopyText(info.suppressionText, checkText);
  info.suppressionChecked = dontShow && *dontShow;
  LMessageBox(info);
  if (dontShow) *dontShow = info.suppressionChecked;
}

// --- command-link dialog ---

std::function<int(LCommandLinkDialog&)> LCommandLinkDialog::testHook;

namespace {

// Link i has the id kFirstLink + i, and OnCommand subtracts kFirstLink to find it again: command
// 202 is the link at index 2.
constexpr int32_t kHeadline = 101, kNote = 102, kCheckBox = 104, kFirstLink = 200, kSeparator = 9501;

// Turns a count of character units into pixels, rounded to the nearest: Px(1.25, 7) is 8.75 and
// gives 9.
int Px(float k, float c) { return static_cast<int>(k * c + 0.5f); }

}  // namespace

// The list ends at the first entry whose id is not positive, so it needs such an entry; a null
// list means no links. The array is read again in OnCreate and OnCommand and must live until Run
// returns.
LCommandLinkDialog::LCommandLinkDialog(LWindowHandle owner, const char* titleText, const char* messageText,
                                       const char* noteText, const LCommandLinkDialogButton* list, int defaultButton,
                                       int close)
    : ownerHandle(owner),
      title(titleText),
      message(messageText),
      note(noteText),
      buttons(list),
      defaultId(defaultButton),
      closeMode(close) {
  while (buttons && buttons[buttonCount].id > 0) ++buttonCount;
}

void LCommandLinkDialog::OnCreate() {
  DisableDarkTheme();
  if (!canCancel) showCancelButton = false;
  SetTitle(title);
  QWidget* content = GetHandle();
  const float cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
  const double scale = GetBackingScale();
  auto* headline = static_cast<QLabel*>(CreateStaticText(kHeadline, message));
  QFont bold = headline->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  headline->setFont(bold);
  headline->setWordWrap(true);

  // The least content width: 50 characters and two margins of 2. With characters 8 pixels wide
  // this is 400 + 32 = 432.
  const int w0 = Px(50, cw) + 2 * Px(2, cw);
  int widest = w0;
  int defaultIndex = 0;
  for (int i = 0; i < buttonCount; ++i) {
    auto* link =
        new QCommandLinkButton(QString::fromUtf8(buttons[i].title), QString::fromUtf8(buttons[i].note), content);
    LSetViewTag(link, kFirstLink + i);
    const int32_t command = kFirstLink + i;
    QObject::connect(link, &QPushButton::clicked, link,
                     [this, link, command]() { LViewSendCommand(link, command, 0, this); });
    link->show();
    // sizeHint is in Qt's logical units while the layout counts pixels, hence the scale here and
    // in the measurements below.
    widest = std::max(widest, static_cast<int>(link->sizeHint().width() * scale));
    if (buttons[i].id == defaultId && defaultIndex == 0) defaultIndex = i;
  }
  int bottomRow = 0;
  // Created even when it is not shown, so that ReadCheckBox finds a control in either case.
  auto* check = new QCheckBox(QString::fromUtf8(checkBoxText), content);
  LSetViewTag(check, kCheckBox);
  check->setChecked(checkBoxChecked);
  check->setVisible(showCheckBox);
  if (showCheckBox) bottomRow += std::min(static_cast<int>(check->sizeHint().width() * scale), 300) + Px(1.25f, cw);
  int cancelWidth = 0;
  if (showCancelButton) {
    CreateButton(static_cast<int32_t>(kLCommandCancel), closeMode ? "Close" : "Cancel");
    SetCancelButton(static_cast<int32_t>(kLCommandCancel));
    cancelWidth =
        std::max(static_cast<int>(96 * scale),
                 static_cast<int>(GetControlView(static_cast<int32_t>(kLCommandCancel))->sizeHint().width() * scale));
    bottomRow += cancelWidth + Px(1.25f, cw);
  }
  // The widest of the links and the bottom row, but not below w0. With w0 432, links 500 wide and
  // a bottom row of 366, g is 500.
  const int g = std::max(w0, std::min(std::max(widest, bottomRow), 100000));

  // The same arrangement as a layout table, so that resizing reflows it.
  LGUILayoutRootTableTemplate<LWindow>& table = GetLayoutTable();
  auto* inner = LGUILayoutAddMarginTable<LWindow>(table, this, Px(2, cw), Px(0.94f, ch), Px(2, cw), Px(0.94f, ch));
  // Adds a row for a wrapped label, as high as its text needs at width g. heightForWidth works in
  // logical units: at scale 2 a g of 500 asks for width 250, and a result of 40 becomes 80 pixels.
  auto textCell = [&](int32_t id, QWidget* view) {
    auto* cell = new LGUILayoutControlCellTemplate<LWindow>(id);
    cell->minWidth = g;
    cell->minHeight = static_cast<int>(view->heightForWidth(static_cast<int>(g / scale)) * scale);
    cell->stretchX = 100;
    inner->StartRow();
    inner->AddCell(cell);
    inner->CommitRow();
    return cell;
  };
  textCell(kHeadline, headline);
  inner->StartRow();
  inner->AddSpace(0, 2 * Px(0.59f, ch));
  if (note && *note) {
    auto* noteLabel = static_cast<QLabel*>(CreateStaticText(kNote, note));
    noteLabel->setWordWrap(true);
    // Kept so that Layout can correct the height of the note when the width changes.
    noteCell = textCell(kNote, noteLabel);
  }
  inner->StartRow();
  inner->AddSpace(0, 3 * Px(0.59f, ch));
  inner->StartRow();
  auto* column = LGUILayoutAddNestedColumnTable<LWindow>(*inner, this);
  for (int i = 0; i < buttonCount; ++i) {
    if (i > 0) column->AddSpace(0, Px(0.59f, ch));
    QWidget* link = GetControlView(kFirstLink + i);
    auto* cell = new LGUILayoutControlCellTemplate<LWindow>(kFirstLink + i);
    cell->minWidth = Px(25, cw);
    cell->minHeight = static_cast<int>(link->sizeHint().height() * scale);
    // The maximum never falls below the minimum: with ch 16 the limit is 96, but a link that needs
    // 120 gets 120.
    cell->maxHeight = std::max(Px(6, ch), cell->minHeight);
    cell->stretchX = 100;
    column->AddCell(cell);
  }
  if (showCheckBox || showCancelButton) {
    CreateSeparator(kSeparator);
    inner->AddRow();
  }
  if (showCheckBox) {
    inner->StartRow();
    auto* cell = new LGUILayoutControlCellTemplate<LWindow>(kCheckBox);
    cell->minWidth = Px(30, cw), cell->minHeight = Px(1.23f, ch);
    inner->AddCell(cell);
  }
  table.FinishRow();
  inner->FinishRow();
  int minWidth = 0, minHeight = 0;
  MeasureContents(&minWidth, &minHeight);
  const int width = g + 2 * Px(2, cw) + 2 * Px(1.25f, cw);
  // The bottom margin is added here because Layout takes it off again before it places the
  // contents.
  const int height = minHeight + GetBottomMargin();
  SetClientSize(std::max(width, minWidth), height);
  CenterOnScreen();
  // When no id matched the requested default, defaultIndex is still 0 and the first link becomes
  // the default.
  if (buttonCount > 0) {
    if (auto* link = qobject_cast<QPushButton*>(GetControlView(kFirstLink + defaultIndex))) link->setDefault(true);
  }
  SetClosable(closeMode != 0);
  int w = 0, h = 0;
  GetSize(&w, &h);
  Layout(0, 0, w, h);
}

// The note is measured again for the new width before the base class places the cells, since a
// narrower window wraps it into more lines. The contents get the height without the bottom margin,
// while the dialog buttons are placed within the full height.
void LCommandLinkDialog::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  ShowControl(kCheckBox, showCheckBox);
  if (noteCell) {
    if (QWidget* view = GetControlView(kNote)) {
      const double scale = GetBackingScale();
      const int w = width - 2 * Px(2, GetCharWidthPixels());
      noteCell->minHeight = static_cast<int>(view->heightForWidth(static_cast<int>(w / scale)) * scale);
    }
  }
  LDialog::Layout(x, y, width, height - GetBottomMargin());
  LayoutDialogButtons(x, y, width, height);
}

// Falls back to the stored value when the control does not exist.
bool LCommandLinkDialog::ReadCheckBox() {
  auto* check = qobject_cast<QCheckBox*>(GetControlView(kCheckBox));
  return check ? check->isChecked() : checkBoxChecked;
}

bool LCommandLinkDialog::OnOK() {
  checkBoxChecked = ReadCheckBox();
  return true;
}

// Without canCancel the request is refused before the stored check box state is touched.
bool LCommandLinkDialog::OnCancel() {
  if (!canCancel) return false;
  checkBoxChecked = ReadCheckBox();
  return true;
}

void LCommandLinkDialog::OnCommand(uint32_t command, uint32_t detail) {
  const int index = static_cast<int>(command) - kFirstLink;
  if (index >= 0 && index < buttonCount) {
    // The id and the check box state are stored before EndDialog, as Run returns the id once the
    // modal loop is over.
    chosenId = buttons[index].id;
    if (showCheckBox) checkBoxChecked = ReadCheckBox();
    EndDialog(static_cast<int32_t>(kLCommandOK));
    return;
  }
  LDialog::OnCommand(command, detail);
  // The base class may have ended the dialog while handling the command, so the check box is read
  // only if the window still exists.
  if (showCheckBox && IsWindow()) checkBoxChecked = ReadCheckBox();
}

// Returns the chosen id, or -1 when the modal call reports failure. A testHook supplies the id
// without any window being opened.
int LCommandLinkDialog::Run() {
  if (!canCancel) showCancelButton = false;
  if (testHook) return chosenId = testHook(*this);
  bool ok;
  if (widthChars != 0 && heightChars != 0) {
    ok = DoModalSizedChars(ownerHandle, widthChars, heightChars);
  } else {
    // Only a starting size: OnCreate sets the client size from the measured contents.
    ok = DoModalSized(ownerHandle, 200, 200);
  }
  return ok ? chosenId : -1;
}
