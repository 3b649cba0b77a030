// Tab views and progress bars.
#include <QMouseEvent>
#include <QTabBar>

#include "gui/controls/controls.h"

// --- tab view ---

LCocoaTabViewImpl::LCocoaTabViewImpl(const LPointRect& frame, int32_t id, LWindow* window, QWidget* parent)
    : QTabWidget(parent), m_window(window) {
  LSetViewFramePoints(this, frame);
  LSetViewTag(this, id);
  LViewSetInsetKind(this, LControlInsetKind::kTabView);
  // A click on another tab: the selecting command comes before the change.
  QObject::connect(tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
    // A click beside the tabs comes with index -1, and a click on the current tab changes nothing,
    // so neither sends the selecting command.
    if (index >= 0 && index != currentIndex()) willSelect();
  });
  // This runs for clicks, for selectTab and also when removing a tab changes the current one. A
  // negative command means that none is set.
  QObject::connect(this, &QTabWidget::currentChanged, this, [this](int) {
    if (m_selectedCommand >= 0) LViewSendCommand(this, m_selectedCommand, 0, m_window);
    // The page is looked up after the command has been handled, so the page that is current by
    // then gets repainted. There is none once the last tab is gone.
    if (QWidget* page = currentWidget()) page->update();
  });
}

// Clicks and selectTab both come through here, so the window gets the same command before the
// change whichever way the tab is chosen.
void LCocoaTabViewImpl::willSelect() {
  if (m_selectingCommand >= 0) LViewSendCommand(this, m_selectingCommand, 0, m_window);
}

void LCocoaTabViewImpl::addTab(const char* label) { insertTab(label, count()); }

void LCocoaTabViewImpl::insertTab(const char* label, int index) {
  // A tab with only a label: the dialog swaps its own controls.
  const bool wasEmpty = count() == 0;
  // Qt makes the first tab current at once and would emit currentChanged, which would send the
  // selected command while the view is only being filled. Just the view's own signals are blocked,
  // so the tab bar inside it still brings up the page.
  if (wasEmpty) blockSignals(true);
  // The view takes over the empty page. Qt appends the tab when the index is out of range, and a
  // null label becomes an empty one.
  QTabWidget::insertTab(index, new QWidget(), QString::fromUtf8(label ? label : ""));
  if (wasEmpty) blockSignals(false);
}

void LCocoaTabViewImpl::selectTab(int index) {
  if (count() == 0) return;
  // An index past the end means the last tab: with three tabs, 7 selects tab 2.
  const int target = index >= count() ? count() - 1 : index;
  // Selecting the tab that is already current sends neither command.
  if (target == currentIndex()) return;
  // The selecting command goes out while the old tab is still current. setCurrentIndex then leads
  // to the currentChanged handler, which sends the selected command.
  willSelect();
  setCurrentIndex(target);
}

std::string LCocoaTabViewImpl::getTabLabel(int index) const { return tabText(index).toUtf8().toStdString(); }

int LCocoaTabViewImpl::getTabHeight() const { return tabBar()->height(); }

// --- progress bar ---

LCocoaProgressBarImpl::LCocoaProgressBarImpl(const LPointRect& frame, LWindow* window, QWidget* parent)
    : QProgressBar(parent), m_window(window) {
  LSetViewFramePoints(this, frame);
  // The bar counts in tenths of a percent, so that it moves more finely than in whole percents.
  setRange(0, 1000);
  setValue(0);
  setTextVisible(false);
}

void LCocoaProgressBarImpl::setDoubleValue(double value) {
  m_value = value;
  // The value is a percentage, rounded to the nearest tenth: 42.37 becomes 424 of 1000. While the
  // bar is indeterminate the value is only remembered, and it shows once the animation stops.
  if (!m_indeterminate) setValue(static_cast<int>(value * 10 + 0.5));
}

void LCocoaProgressBarImpl::enableIndeterminate(bool on) {
  m_indeterminate = on;
  // Qt animates a bar whose range is empty.
  if (on) {
    setRange(0, 0);
  } else {
    setRange(0, 1000);
    // The empty range does not keep the position that was shown, so it is put back from m_value,
    // which also holds a value set while the animation ran.
    setValue(static_cast<int>(m_value * 10 + 0.5));
  }
}

void LCocoaProgressBarImpl::mousePressEvent(QMouseEvent* event) {
  LLoseEditControlFocus(m_window);
  QProgressBar::mousePressEvent(event);
}

// --- LWindow members ---

namespace {
// An id of another kind of control gives null, which the members below treat as nothing to do.
LCocoaTabViewImpl* TabsOf(const LWindow& window, int32_t id) {
  return dynamic_cast<LCocoaTabViewImpl*>(LGetDlgItem(window.GetHandle(), id));
}
LCocoaProgressBarImpl* BarOf(const LWindow& window, int32_t id) {
  return dynamic_cast<LCocoaProgressBarImpl*>(LGetDlgItem(window.GetHandle(), id));
}
}  // namespace

LViewRef LWindow::CreateTabViewAt(int32_t id, float x, float y, float width, float height) {
  // The content view becomes the parent and owner of the tab view, so without it nothing can be
  // created.
  if (!m_contentView) return nullptr;
  auto* tabs = new LCocoaTabViewImpl(LAlignFrameToPixels(*this, {x, y, width, height}), id, this, m_contentView);
  LViewSetDarkLook(tabs, UsesDarkTheme());
  tabs->show();
  return tabs;
}

LViewRef LWindow::CreateTabView(int32_t id) {
  return CreateTabViewAt(id, static_cast<float>(kLPlaceholderFrame.x), static_cast<float>(kLPlaceholderFrame.y),
                         static_cast<float>(kLPlaceholderFrame.width), static_cast<float>(kLPlaceholderFrame.height));
}

void LWindow::AddTabs(int32_t id, const char* const* labels) {
  LCocoaTabViewImpl* tabs = TabsOf(*this, id);
  // The list ends at a null pointer. Counting starts at 0, so the new tabs go in front of those
  // already there: adding A and B to a view with C gives A, B, C.
  for (int i = 0; tabs && labels && labels[i]; ++i) tabs->insertTab(labels[i], i);
}

void LWindow::InsertTab(int32_t id, const char* label, int index) {
  if (LCocoaTabViewImpl* tabs = TabsOf(*this, id)) tabs->insertTab(label, index);
}

void LWindow::RemoveTab(int32_t id, int index) {
  if (LCocoaTabViewImpl* tabs = TabsOf(*this, id)) tabs->removeTab(index);
}

int LWindow::GetTabCount(int32_t id) const {
  LCocoaTabViewImpl* tabs = TabsOf(*this, id);
  return tabs ? tabs->count() : 0;
}

void LWindow::RemoveAllTabs(int32_t id) {
  // Tabs go from the front, and signals are not blocked, so the selected command can be sent while
  // the current tab changes during the removal.
  LCocoaTabViewImpl* tabs = TabsOf(*this, id);
  while (tabs && tabs->count() > 0) tabs->removeTab(0);
}

int LWindow::GetCurrentTab(int32_t id) const {
  LCocoaTabViewImpl* tabs = TabsOf(*this, id);
  // Qt reports -1 for a view without tabs, which becomes 0 here. GetTabCount tells an empty view
  // from one whose first tab is current.
  return tabs ? std::max(tabs->currentIndex(), 0) : 0;
}

void LWindow::SelectTab(int32_t id, int index) {
  if (LCocoaTabViewImpl* tabs = TabsOf(*this, id)) tabs->selectTab(index);
}

char* LWindow::GetTabLabel(int32_t id, int index, char* buffer) const {
  // The buffer is emptied first, so an unknown id leaves an empty string. It must have room for
  // 260 bytes.
  buffer[0] = 0;
  if (LCocoaTabViewImpl* tabs = TabsOf(*this, id)) {
    LCopyUtf8(buffer, 260, QString::fromUtf8(tabs->getTabLabel(index).c_str()));
  }
  return buffer;
}

void LWindow::SetTabCommand(int32_t id, int32_t command) {
  if (LCocoaTabViewImpl* tabs = TabsOf(*this, id)) tabs->setSelectedCmd(command);
}

LViewRef LWindow::CreateProgressBarAt(int32_t id, float x, float y, float width) {
  if (!m_contentView) return nullptr;
  auto* bar = new LCocoaProgressBarImpl(LAlignFrameToPixels(*this, {x, y, width, 16}), this, m_contentView);
  LSetViewTag(bar, id);
  bar->show();
  return bar;
}

LViewRef LWindow::CreateProgressBar(int32_t id) {
  LViewRef bar = CreateProgressBarAt(id, 0, -300, 500);
  if (bar) LSetViewFramePoints(bar, kLPlaceholderFrame);
  return bar;
}

void LWindow::SetProgressBarPos(int32_t id, double fraction) {
  // The fraction runs from 0 to 1 and the bar takes percent: 0.5 becomes 50, which is 500 of the
  // bar's 1000 steps.
  if (LCocoaProgressBarImpl* bar = BarOf(*this, id)) bar->setDoubleValue(fraction * 100);
}

void LWindow::StartProgressBarIndeterminate(int32_t id) {
  if (LCocoaProgressBarImpl* bar = BarOf(*this, id)) bar->enableIndeterminate(true);
}

void LWindow::StopProgressBarIndeterminate(int32_t id) {
  if (LCocoaProgressBarImpl* bar = BarOf(*this, id)) bar->enableIndeterminate(false);
}
