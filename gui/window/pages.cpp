/*
 * Runs two kinds of modal dialog built from page panels: tabbed sheets and step-by-step wizards.
 * Pages are added first, then DoModal runs the dialog, which shows, hides and places them as its
 * current index moves. A sheet creates a page's panel when the page is added, a wizard when the
 * page is first selected. Going forward or accepting asks the page's OnOK, and a refusal keeps the
 * dialog where it is. The dialogs hold plain pointers to their pages and use them up to their own
 * destruction, so the pages must live longer.
 */
#include "gui/window/pages.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "gui/window/message_box.h"
#include "gui/window/views.h"

namespace {

// Turns k character units of c pixels into whole pixels, rounded: Px(0.94f, 16) is 15.04 + 0.5,
// cut to 15.
int Px(float k, float c) { return static_cast<int>(k * c + 0.5f); }

// Takes points, so callers that hold pixels divide by the backing scale first.
void PlacePoints(QWidget* view, double x, double y, double w, double h) { LSetViewFramePoints(view, {x, y, w, h}); }

// A tab's area in the sheet: its page fills it, never smaller than the
// page's own size.
class LPageHolder : public QWidget {
 public:
  explicit LPageHolder(LPropertyPage* page) : m_page(page) {}
  void FitPage() {
    // A resize can come before the panel exists, because the sheet adds the tab ahead of creating
    // the page.
    if (!m_page->GetOuterView()) return;
    const double scale = m_page->GetBackingScale();
    // The minimum and the widget's size are points, the panel's rectangle pixels: minWidth 300 in
    // a holder 250 wide gives 600 pixels at scale 2.
    m_page->SetPanelRect(0, 0, static_cast<int>(scale * std::max<double>(m_page->minWidth, width())),
                         static_cast<int>(scale * std::max<double>(m_page->minHeight, height())));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    FitPage();
  }

 private:
  LPropertyPage* m_page;
};

}  // namespace

// --- property pages ---

void LPropertyPage::EndDialog(int32_t code) {
  if (sheet) sheet->EndDialog(code);
}

void LPropertyPage::Close() {
  // Closing one page ends the whole sheet with the Cancel code.
  if (sheet) sheet->EndDialog(static_cast<int32_t>(kLCommandCancel));
}

// The contents can be measured only after CreateFromGenData has made the controls. The larger of
// the data's size and the measured one becomes the minimum, in points: a width of 200 against
// contents of 450 pixels at scale 2 gives 225.
void LPropertyPage::CreateInSheet(const LDialogGenData& genData, LPropertySheet* owner) {
  sheet = owner;
  CreateFromGenData(owner, genData);
  int tableWidth = 0, tableHeight = 0;
  MeasureContents(&tableWidth, &tableHeight);
  const double scale = GetBackingScale();
  minWidth = static_cast<int>(std::max<double>(genData.GetWidth(), tableWidth / scale) + 0.5);
  minHeight = static_cast<int>(std::max<double>(genData.GetHeight(), tableHeight / scale) + 0.5);
}

// --- property sheet ---

LPropertySheet::LPropertySheet() {
  EnableDarkTheme();
  // A placeholder size; Fit sets the real one for each page.
  CreateDialogWindow(1, 1);
  m_tabs = new QTabWidget(GetHandle());
  m_tabs->show();
  QObject::connect(m_tabs, &QTabWidget::currentChanged, m_tabs, [this](int index) { OnTabChanged(index); });
}

LPropertySheet::~LPropertySheet() {
  // Destroying here, and not in a base destructor, keeps this class's overrides in force; later a
  // virtual call could no longer reach OnDestroy below.
  if (IsWindow()) Destroy();
}

void LPropertySheet::AddPage(LPropertyPage* page, const LDialogGenData& genData, const char* tabTitle) {
  if (!page || !m_tabs) return;
  auto* holder = new LPageHolder(page);
  // The first addTab makes its tab current and would emit currentChanged before the page is
  // created and listed. Blocked, it leaves m_current unset until SelectTab runs.
  const QSignalBlocker quiet(m_tabs);
  m_tabs->addTab(holder, QString::fromUtf8(tabTitle ? tabTitle : genData.GetTitle()));
  page->CreateInSheet(genData, this);
  if (QWidget* view = page->GetOuterView()) {
    // Changing the parent hides a widget, hence the show after it.
    view->setParent(holder);
    view->show();
  }
  m_pages.push_back(page);
  maxPageWidth = std::max(maxPageWidth, genData.GetWidth());
  maxPageHeight = std::max(maxPageHeight, genData.GetHeight());
}

bool LPropertySheet::DoModal(LWindowHandle parentHandle, const char* titleText, int firstTab) {
  snprintf(title, sizeof title, "%s", titleText ? titleText : "");
  // With no current page, SelectTab does its full work even for the tab already in front. A
  // firstTab out of range selects nothing here and leaves the choice to OnCreate, which takes tab
  // 0.
  m_current = -1;
  if (firstTab >= 0 && firstTab < static_cast<int>(m_pages.size())) SelectTab(firstTab);
  return RunModal(parentHandle ? LWindowFromHandle(parentHandle) : nullptr, 2);
}

void LPropertySheet::OnCreate() {
  SetClosable(false);
  SetTitle(title);
  CreateOKCancelHelpButtons();
  // A page selected by DoModal was fitted before the buttons existed, so it is fitted again to lay
  // them out.
  if (LPropertyPage* page = GetCurrentPage()) {
    Fit(page);
  } else if (!m_pages.empty()) {
    SelectTab(0);
  }
}

void LPropertySheet::SelectTab(int index) {
  if (!IsWindow() || index < 0 || index >= static_cast<int>(m_pages.size())) return;
  if (m_tabs->currentIndex() == index && m_current == index) return;
  // QTabWidget emits nothing when the index stays the same, as for tab 0 after the blocked addTab,
  // so the change is carried out directly.
  if (m_tabs->currentIndex() == index) {
    OnTabChanged(index);
  } else {
    m_tabs->setCurrentIndex(index);
  }
}

int LPropertySheet::GetCurrentTab() const { return m_current; }

LPropertyPage* LPropertySheet::GetCurrentPage() const {
  return m_current >= 0 && m_current < static_cast<int>(m_pages.size()) ? m_pages[m_current] : nullptr;
}

// Serves clicks on the tabs as well as SelectTab. The old page is told and hidden while it is
// still current; then m_current moves and the new page is shown, told and fitted.
void LPropertySheet::OnTabChanged(int index) {
  if (!IsWindow() || index < 0 || index >= static_cast<int>(m_pages.size())) return;
  if (LPropertyPage* old = GetCurrentPage()) {
    if (old != m_pages[index]) {
      old->OnPageHidden();
      if (old->GetOuterView()) old->GetOuterView()->hide();
    }
  }
  m_current = index;
  LPropertyPage* page = m_pages[index];
  if (page->GetOuterView()) page->GetOuterView()->show();
  page->OnPageShown();
  // From here on the sheet's OnOK asks this page too.
  page->wasShown = true;
  page->UpdateControls();
  Fit(page);
}

// Sizes the sheet to one page, so the window can change size from tab to tab. The content is as
// wide as the tab strip or the page, whichever is more: texts 40 and 60 wide at scale 1 make a
// strip of 64 + 84 = 148, a page of 300 wins, and with cw 8 the client width W is 300 + 2 * 16 =
// 332.
void LPropertySheet::Fit(LPropertyPage* page) {
  const float cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
  const double scale = GetBackingScale();
  int strip = 0;
  const QFontMetrics metrics(m_tabs->tabBar()->font());
  for (int i = 0; i < m_tabs->count(); ++i)
    strip += static_cast<int>(scale * (metrics.horizontalAdvance(m_tabs->tabText(i)) + 24));
  const int content = std::max(strip, static_cast<int>(scale * page->minWidth));
  const int W = content + 2 * Px(2, cw);
  const int T = static_cast<int>(scale * page->minHeight) + 4 * Px(0.94f, ch);
  int top, H;
  if (IsDark()) {
    top = 0;
    H = Px(0.94f, ch) + Px(1.23f, ch) + T;
  } else {
    top = Px(0.94f, ch) / 2;
    H = 2 * Px(0.94f, ch) + Px(1.23f, ch) + T;
  }
  // The tab widget is 14 points wider than the content and moved left by half of that, which keeps
  // it centred. In the example above it starts at 16 - 7 = 9 and is 314 wide, leaving 9 on the
  // right of 332.
  const int left = Px(2, cw) - static_cast<int>(14 * scale) / 2;
  PlacePoints(m_tabs, left / scale, top / scale, (content + static_cast<int>(14 * scale)) / scale, T / scale);
  SetClientSize(W, H + GetBottomMargin() / 2);
  LayoutDialogButtons(0, 0, W, H + GetBottomMargin() / 2);
  if (QWidget* view = page->GetOuterView()) {
    // The holder gets no resize event if its size stayed the same, so its page is fitted
    // explicitly.
    if (auto* holder = dynamic_cast<LPageHolder*>(view->parentWidget())) holder->FitPage();
  }
}

// Asks the pages in tab order and stops at the first refusal, bringing that page to the front.
// Earlier pages have accepted by then and are asked again on the next OK, so a page's OnOK must
// bear being called more than once.
bool LPropertySheet::OnOK() {
  for (size_t i = 0; i < m_pages.size(); ++i) {
    LPropertyPage* page = m_pages[i];
    if (!page->wasShown) continue;  // pages never shown are not asked
    if (!page->OnOK()) {
      SelectTab(static_cast<int>(i));
      return false;
    }
  }
  return true;
}

void LPropertySheet::OnWindowReady() {
  for (LPropertyPage* page : m_pages) page->OnWindowReady();
}

void LPropertySheet::OnDestroy() {
  // Takes down the panels; the page objects stay with the caller.
  for (LPropertyPage* page : m_pages)
    if (page->GetHandle()) page->DestroyPanel();
}

void LPropertySheet::UpdateControls() {
  if (LPropertyPage* page = GetCurrentPage()) page->UpdateControls();
}

// --- wizard pages ---

void LWizardPage::Close() {
  // Posted as a command instead of ending the dialog from within the page's own call.
  if (wizard && wizard->IsWindow()) wizard->PostCommand(kLCommandCancel);
}

void LWizardPage::OnHelp(uint32_t command, uint32_t detail) {
  (void)command, (void)detail;
  LOpenOnlineHelp("index");
}

void LWizardPage::SetGenData(const LDialogGenData& data) {
  // The panel is built only when InitPage first needs it, so the page keeps its own copy of the
  // data until then.
  genData = std::make_unique<LDialogGenData>(data);
  pageWidth = data.GetWidth();
  pageHeight = data.GetHeight();
}

// Returns from the calling method, so it suits void methods only. A button change asked for
// without a live wizard window is dropped.
#define WIZARD_OR_RETURN \
  if (!wizard || !wizard->IsWindow()) return

// The Next button has kLCommandOK as its id. This method always enables Back and leaves Next to
// the caller; EnableWizardBack does the reverse.
void LWizardPage::EnableWizardButtons(bool enableNext) {
  WIZARD_OR_RETURN;
  wizard->EnableControl(kLWizardBack, true);
  wizard->EnableControl(static_cast<int32_t>(kLCommandOK), enableNext);
}

void LWizardPage::EnableWizardBack(bool enableBack) {
  WIZARD_OR_RETURN;
  wizard->EnableControl(kLWizardBack, enableBack);
  wizard->EnableControl(static_cast<int32_t>(kLCommandOK), true);
}

// Changes the button but not the page's showNext flag. Select sets the buttons from the flags
// again, and PressNextOrFinish goes by the flags too.
void LWizardPage::ShowWizardNextButton(bool show) {
  WIZARD_OR_RETURN;
  wizard->ShowControl(static_cast<int32_t>(kLCommandOK), show);
  wizard->LayoutButtons(0, 0, wizard->width, wizard->height);
}

void LWizardPage::ShowWizardFinishButton(bool show) {
  WIZARD_OR_RETURN;
  wizard->ShowControl(kLWizardFinish, show);
  wizard->LayoutButtons(0, 0, wizard->width, wizard->height);
}

void LWizardPage::ShowWizardCancelButton(bool show) {
  WIZARD_OR_RETURN;
  wizard->ShowControl(static_cast<int32_t>(kLCommandCancel), show);
  wizard->LayoutButtons(0, 0, wizard->width, wizard->height);
}

// Shows the buttons that the page's flags ask for, but disabled; Cancel is left as it is.
void LWizardPage::ShowWizardButtonsDisabled() {
  WIZARD_OR_RETURN;
  const struct {
    int32_t id;
    bool shown;
  } buttons[] = {{kLWizardBack, showBack}, {static_cast<int32_t>(kLCommandOK), showNext}, {kLWizardFinish, showFinish}};
  for (const auto& b : buttons) {
    wizard->ShowControl(b.id, b.shown);
    if (b.shown) wizard->EnableControl(b.id, false);
  }
}

void LWizardPage::ShowWizardFinishOnly() {
  WIZARD_OR_RETURN;
  wizard->ShowControl(kLWizardFinish, true);
  wizard->EnableControl(kLWizardFinish, true);
  wizard->ShowControl(kLWizardBack, false);
  wizard->ShowControl(static_cast<int32_t>(kLCommandOK), false);
}

void LWizardPage::PressNextOrFinish() {
  WIZARD_OR_RETURN;
  // Where both flags are set, Next wins.
  if (showNext)
    wizard->Next();
  else if (showFinish)
    wizard->Finish();
}

void LWizardPage::SetTitle(const char* text) {
  if (titleLabel) titleLabel->setText(QString::fromUtf8(text ? text : ""));
}

#undef WIZARD_OR_RETURN

// --- task pages ---

namespace {
constexpr int32_t kTaskLine0 = 49602, kTaskLine1 = 49603, kTaskLine2 = 49604, kTaskBar = 49605;
}

// An id of -1 picks the standard control for the first two lines and the bar. For the third line
// it is kept as -1, which makes SetStatus ignore that line. The wait starts without a window,
// since the wizard is not known until the page is added.
LWizardTaskPage::LWizardTaskPage(int32_t line0, int32_t line1, int32_t line2, int32_t bar)
    : LModalWait(nullptr),
      statusLineIds{line0 == -1 ? kTaskLine0 : line0, line1 == -1 ? kTaskLine1 : line1, line2},
      progressBarId(bar == -1 ? kTaskBar : bar) {}

void LWizardTaskPage::OnCreate() {
  for (int i = 0; i < 3; ++i) {
    // A third line left at -1 still has its standard control blanked here, though SetStatus never
    // writes to it.
    const int32_t id = i == 2 && statusLineIds[2] == -1 ? kTaskLine2 : statusLineIds[i];
    SetControlText(id, "");
    EnableControl(id, false);
  }
}

void LWizardTaskPage::OnPageShown() {
  if (!wizard || !GetHandle()) return;
  // Still set from the last time the page was hidden; cleared so that coming back can run the task
  // again.
  stopRequested = false;
  // Select calls Begin right after this method, so the wait needs its window by now.
  m_window = wizard;
  // Runs from the event loop once the page is current.
  QTimer::singleShot(0, GetHandle(), [this]() {
    // The page may have been left or cancelled before the event loop got here; then the task does
    // not start.
    if (!stopRequested && !IsStopped()) RunPageTask();
  });
}

void LWizardTaskPage::OnPageHidden() {
  stopRequested = true;
  // LeavePage ends the wait once more after this; a second End has no further effect.
  LModalWait::End();
}

bool LWizardTaskPage::OnCancel() {
  // Marks the stop for the task to notice; LWizard::OnCancel ends the wait once it gets the true.
  stopRequested = true;
  return true;
}

void LWizardTaskPage::SetStatus(const char* text, int line) {
  if (line < 0 || line > 2 || statusLineIds[line] == -1) return;
  SetControlText(statusLineIds[line], text);
  EnableControl(statusLineIds[line], true);
  // The task runs on the main thread, so each status change gives the session a turn.
  RunSessionOnce();
}

void LWizardTaskPage::SetProgress(double fraction) {
  if (auto* bar = qobject_cast<QProgressBar*>(GetControlView(progressBarId))) {
    // Setting the range again also brings an indeterminate bar back to a definite one. A fraction
    // of 0.25 gives 250 of 1000.
    bar->setRange(0, 1000);
    bar->setValue(static_cast<int>(fraction * 1000));
  }
  RunSessionOnce();
}

void LWizardTaskPage::SetProgressIndeterminateOn() {
  // In Qt an empty range from 0 to 0 makes the bar show a busy indicator.
  if (auto* bar = qobject_cast<QProgressBar*>(GetControlView(progressBarId))) bar->setRange(0, 0);
}

void LWizardTaskPage::SetProgressIndeterminateOff() {
  if (auto* bar = qobject_cast<QProgressBar*>(GetControlView(progressBarId))) bar->setRange(0, 1000);
}

void LWizardTaskPage::SetError(const char* text) { LMessageBoxError(GetHandle(), text, "Movra", "OK"); }

// --- wizard ---

LWizard::LWizard() {
  DisableDarkTheme();
  CreateDialogWindow(1, 1);
  m_stack = new QStackedWidget(GetHandle());
  m_stack->show();
}

LWizard::~LWizard() {
  if (IsWindow()) Destroy();
}

void LWizard::AddPage(LWizardPage* page, const char* pageTitle, const char* subtitle, int w, int h, bool help) {
  if (!page) return;
  const int scale = static_cast<int>(GetBackingScale());
  page->wizard = this;
  page->showHelp = help;
  // Plain pages give w and h in half points: 250 at scale 1 becomes 500 pixels. A page with dialog
  // data keeps the data's size and ignores w and h.
  if (!page->genData) {
    page->pageWidth = w * 2 * scale;
    page->pageHeight = h * 2 * scale;
  }
  auto* item = new QWidget;
  page->viewItem = item;
  page->titleLabel = new QLabel(QString::fromUtf8(pageTitle ? pageTitle : ""), item);
  QFont bold = page->titleLabel->font();
  bold.setBold(true);
  page->titleLabel->setFont(bold);
  page->subtitleLabel = new QLabel(QString::fromUtf8(subtitle ? subtitle : ""), item);
  QFont small = page->subtitleLabel->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  page->subtitleLabel->setFont(small);
  // Right for a page in the middle; OnCreate corrects the first and the last once the list is
  // complete.
  page->showBack = page->showNext = true;
  m_stack->addWidget(item);
  m_pages.push_back(page);
  // Sizes from dialog data are scaled here while plain ones already are, so both maxima are in
  // pixels.
  maxPageWidth = std::max(maxPageWidth, page->pageWidth * (page->genData ? scale : 1));
  maxPageHeight = std::max(maxPageHeight, page->pageHeight * (page->genData ? scale : 1));
}

void LWizard::AddPageFromGenData(LWizardPage* page, const LDialogGenData& data, const char* pageTitle,
                                 const char* subtitle, bool help) {
  if (!page) return;
  // Must come before AddPage, which finds the data set and so passes over the zero width and
  // height.
  page->SetGenData(data);
  AddPage(page, pageTitle, subtitle, 0, 0, help);
}

bool LWizard::DoModal(LWindowHandle parentHandle, const char* titleText) {
  snprintf(title, sizeof title, "%s", titleText ? titleText : "");
  // The size comes from the largest page and holds for all of them. With cw 8, ch 16 and pages up
  // to 500 by 120, the width is 2 * 16 + 500 = 532 and the height 20 + 120 + 50 + 6 * 15 = 280.
  const float cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
  width = 2 * Px(2, cw) + maxPageWidth;
  height = Px(1.23f, ch) + maxPageHeight + Px(3.13f, ch) + 6 * Px(0.94f, ch);
  SetClientSize(width, height);
  return RunModal(parentHandle ? LWindowFromHandle(parentHandle) : nullptr, 2);
}

void LWizard::OnCreate() {
  // Which buttons a page gets depends on its place. With several pages the first has Next alone
  // and the last Back and Finish; a single page has only Finish.
  const int n = static_cast<int>(m_pages.size());
  if (n > 0) {
    LWizardPage* last = m_pages.back();
    last->showBack = n > 1;
    last->showNext = false;
    last->showFinish = true;
    if (n > 1) {
      LWizardPage* first = m_pages.front();
      first->showBack = false, first->showNext = true, first->showFinish = false;
    }
  }
  LWindow::SetTitle(title);
  const float cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
  const double scale = GetBackingScale();
  const int tabHeight = Px(3.13f, ch) + maxPageHeight + Px(0.94f, ch);
  PlacePoints(m_stack, Px(2, cw) / scale, Px(0.94f, ch) / scale, maxPageWidth / scale, tabHeight / scale);
  const int lineHeight = std::max(1, Px(0.11f, ch));
  CreateSeparator(76);
  MoveControl(76, 0, Px(3.13f, ch) + Px(0.94f, ch), width, lineHeight);
  CreateSeparator(77);
  // With the numbers from DoModal tabHeight is 50 + 120 + 15 = 185, so this line lies at 185 + 45
  // = 230, one margin above the buttons, whose top is 280 - 20 - 15 = 245.
  MoveControl(77, 0, tabHeight + 3 * Px(0.94f, ch), width, lineHeight);
  CreateButton(static_cast<int32_t>(kLCommandOK), "Next");
  SetDefaultButton(static_cast<int32_t>(kLCommandOK));
  CreateButton(static_cast<int32_t>(kLCommandCancel), "Cancel");
  SetCancelButton(static_cast<int32_t>(kLCommandCancel));
  CreateButton(static_cast<int32_t>(kLCommandHelp), "?");
  CreateButton(kLWizardBack, "Back");
  ShowControl(kLWizardBack, false);
  CreateButton(kLWizardFinish, "Finish");
  LayoutButtons(0, 0, width, height);
}

// Places the buttons from the right edge inwards: Next and Finish on one shared spot, then Back,
// then Cancel, with help at the left. With w 532, cw 8 and short labels each is 96 wide and 10
// apart, so they start at 420, 314 and 208. A hidden Back keeps its spot.
void LWizard::LayoutButtons(int x, int y, int w, int h) {
  const float cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
  const double scale = GetBackingScale();
  const int bh = Px(1.23f, ch), g = Px(2, cw), gap = Px(1.25f, cw), minimum = Px(12, cw);
  const int top = y + h - bh - Px(0.94f, ch);
  int left = x + g;
  QWidget* help = GetControlView(static_cast<int32_t>(kLCommandHelp));
  if (help && help->isVisibleTo(GetHandle())) {
    MoveControl(static_cast<int32_t>(kLCommandHelp), x + g, top, bh, bh);
    left += bh + gap;
  }
  (void)left;
  auto natural = [&](int32_t id) {
    QWidget* v = GetControlView(id);
    return v ? static_cast<int>(v->sizeHint().width() * scale) : 0;
  };
  // As wide as the wider of the two, so that swapping Next for Finish does not move Back and
  // Cancel.
  const int nextWidth = std::max({natural(static_cast<int32_t>(kLCommandOK)), natural(kLWizardFinish), minimum});
  int right = x + w - g;
  MoveControl(static_cast<int32_t>(kLCommandOK), right - nextWidth, top, nextWidth, bh);
  MoveControl(kLWizardFinish, right - nextWidth, top, nextWidth, bh);
  right -= nextWidth + gap;
  const int backWidth = std::max(natural(kLWizardBack), minimum);
  MoveControl(kLWizardBack, right - backWidth, top, backWidth, bh);
  right -= backWidth + gap;
  const int cancelWidth = std::max(natural(static_cast<int32_t>(kLCommandCancel)), minimum);
  MoveControl(static_cast<int32_t>(kLCommandCancel), right - cancelWidth, top, cancelWidth, bh);
}

// Select does nothing before the window is ready, so the first page is chosen here. It is taken
// without asking IsPageIncluded.
void LWizard::OnWindowReady() { Select(0); }

LWizardPage* LWizard::GetCurrentPage() const {
  return m_current >= 0 && m_current < static_cast<int>(m_pages.size()) ? m_pages[m_current] : nullptr;
}

void LWizard::InitPage(LWizardPage* page) {
  // Created on the first visit only; a page visited again keeps its controls and what they hold.
  if (page->GetHandle()) return;
  if (page->genData) {
    page->CreateFromGenData(this, *page->genData);
  } else {
    page->CreateInParentSized(this, page->pageWidth, page->pageHeight);
  }
  const float cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
  const double scale = GetBackingScale();
  int pw = 0, ph = 0;
  page->GetSize(&pw, &ph);
  if (QWidget* view = page->GetOuterView()) {
    view->setParent(page->viewItem);
    // Under the title and the subtitle, and inside the page's place (the
    // stack's height) when the title row is taller than the room above it.
    const int room = Px(3.13f, ch) + maxPageHeight + Px(0.94f, ch);
    // With ch 16, scale 1 and a largest page 120 high, the room is 185. A page of that height
    // starts at 185 - 120 = 65 instead of 66, while one of 80 starts at 66. One taller than the
    // room starts at 0.
    const int top = std::max(0, std::min(static_cast<int>(Px(3.13f, ch)) + 16 * static_cast<int>(scale), room - ph));
    PlacePoints(view, 0, static_cast<int>(top / scale), pw / scale, ph / scale);
    view->show();
  }
  // The title and the subtitle end where the page does.
  const int pageWidth = std::max(pw, maxPageWidth);
  const int titleX = Px(2.5f, cw), subtitleX = Px(5, cw);
  PlacePoints(page->titleLabel, static_cast<int>(titleX / scale), static_cast<int>(Px(0.5f, ch) / scale),
              std::max(0, pageWidth - titleX) / scale, static_cast<int>(Px(1.17f, ch) / scale));
  PlacePoints(page->subtitleLabel, static_cast<int>(subtitleX / scale), static_cast<int>(Px(1.67f, ch) / scale),
              std::max(0, pageWidth - subtitleX) / scale, static_cast<int>(Px(1.17f, ch) / scale));
}

// Brings a page to the front. The buttons are set from its flags before OnPageShown, so what the
// page changes there is not overwritten by them, and m_current has moved by then, so the page
// already counts as current.
void LWizard::Select(int index) {
  if (!IsReady() || index < 0 || index >= static_cast<int>(m_pages.size())) return;
  LWizardPage* page = m_pages[index];
  if (LWizardPage* old = GetCurrentPage()) old->viewItem->hide();
  ShowControl(kLWizardBack, page->showBack);
  EnableControl(kLWizardBack, page->showBack);
  ShowControl(static_cast<int32_t>(kLCommandOK), page->showNext);
  EnableControl(static_cast<int32_t>(kLCommandOK), page->showNext);
  ShowControl(kLWizardFinish, page->showFinish);
  EnableControl(kLWizardFinish, page->showFinish);
  ShowControl(static_cast<int32_t>(kLCommandHelp), page->showHelp);
  InitPage(page);
  page->viewItem->show();
  m_current = index;
  m_stack->setCurrentIndex(index);
  page->OnPageShown();
  page->wasShown = true;
  // Begin follows OnPageShown, which gives the wait its window; the task itself starts later from
  // the event loop.
  if (page->IsTaskPage()) static_cast<LWizardTaskPage*>(page)->Begin();
  UpdateControls();
  QWidget* back = GetControlView(kLWizardBack);
  // A finishing page that has disabled Back shows no Back at all.
  if (page->showFinish && back && !back->isEnabled()) ShowControl(kLWizardBack, false);
  LayoutButtons(0, 0, width, height);
  page->Relayout();
  LDialog::Show(true);
  // Cleared before Next, which may select another page, so the request counts once. It waits until
  // the page is fully set up and is dropped if the page is not ready.
  const bool advance = page->advancePending && page->IsReady();
  page->advancePending = false;
  if (advance) Next();
}

// The cast relies on IsTaskPage being true only for pages derived from LWizardTaskPage.
static void LeavePage(LWizardPage* page) {
  page->OnPageHidden();
  if (page->IsTaskPage()) static_cast<LWizardTaskPage*>(page)->End();
}

// Leaves the page only after its OnOK agrees, then takes the next included one: with page 1
// excluded, page 0 leads to page 2. When none follows, the wizard ends as OK.
void LWizard::Next() {
  LWizardPage* page = GetCurrentPage();
  if (!page || !page->OnOK()) return;
  LeavePage(page);
  for (int i = m_current + 1; i < static_cast<int>(m_pages.size()); ++i) {
    if (m_pages[i]->IsPageIncluded()) {
      Select(i);
      return;
    }
  }
  EndDialog(static_cast<int32_t>(kLCommandOK));
}

void LWizard::Back() {
  LWizardPage* page = GetCurrentPage();
  if (!page) return;
  // The target is found before the page is left, so without an earlier included page nothing
  // changes. OnOK is not asked: incomplete entries do not hinder going back.
  for (int i = m_current - 1; i >= 0; --i) {
    if (m_pages[i]->IsPageIncluded()) {
      LeavePage(page);
      Select(i);
      return;
    }
  }
}

// Ends the wizard from the current page; any later pages are neither shown nor asked.
void LWizard::Finish() {
  LWizardPage* page = GetCurrentPage();
  if (!page || !page->OnOK()) return;
  LeavePage(page);
  EndDialog(static_cast<int32_t>(kLCommandOK));
}

void LWizard::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    // OK is the Next button here, so it moves on a page and does not reach the base dialog.
    case kLCommandOK:
      Next();
      break;
    case kLWizardBack:
      Back();
      break;
    case kLWizardFinish:
      Finish();
      break;
    default:
      LDialog::OnCommand(command, detail);
      return;
  }
  // The command may have ended the dialog, and then its controls are left alone.
  if (IsWindow() && !IsClosing()) UpdateControls();
}

bool LWizard::OnCancel() {
  LWizardPage* page = GetCurrentPage();
  if (!page) return true;
  // A refusal returns before the task's wait is ended, so that wait goes on.
  if (!page->OnCancel()) return false;
  if (page->IsTaskPage()) static_cast<LWizardTaskPage*>(page)->End();
  return true;
}

void LWizard::OnDestroy() {
  for (LWizardPage* page : m_pages)
    if (page->GetHandle()) page->DestroyPanel();
}

void LWizard::UpdateControls() {
  if (LWizardPage* page = GetCurrentPage()) page->UpdateControls();
}

void LWizard::SetCancelText(const char* text) {
  SetControlText(static_cast<int32_t>(kLCommandCancel), text);
  // The width follows the label, so a new text needs a new layout.
  LayoutButtons(0, 0, width, height);
}

void LWizard::SetFinishText(const char* text) {
  SetControlText(kLWizardFinish, text);
  LayoutButtons(0, 0, width, height);
}
