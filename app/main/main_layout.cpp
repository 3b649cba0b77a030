// The main window's normal arrangement (toolbar, preview, recording buttons,
// info bar) and the change to and from the recordings view.
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "app/library/recordings_panel.h"
#include "app/main/after_stop_shown.h"
#include "app/main/live_preview.h"
#include "app/main/main_dialog.h"
#include "app/main/tutorial_panel.h"
#include "app/options/app_settings.h"
#include "app/options/output_naming.h"
#include "app/services/feature_variants.h"
#include "core/os/display.h"
#include "gui/paint/info_bar.h"
#include "gui/window/window_manager.h"

namespace {

int Px(double value) { return static_cast<int>(value + 0.5); }

// The focus policy a covered control had, kept on the control itself.
constexpr const char* kCoveredFocusPolicy = "movraCoveredFocusPolicy";

// Takes a widget out of the Tab chain (a click may still give it the
// keyboard when it took one before); its policy is kept on it.
void TakeOutOfTabChain(QWidget* w) {
  if (!(w->focusPolicy() & Qt::TabFocus) || w->property(kCoveredFocusPolicy).isValid()) return;
  w->setProperty(kCoveredFocusPolicy, int(w->focusPolicy()));
  w->setFocusPolicy(w->focusPolicy() & Qt::ClickFocus ? Qt::ClickFocus : Qt::NoFocus);
}

// Takes parent and every widget inside it out of the Tab chain but those in
// shown; their ancestors leave it too, while their other children are
// looked at in turn.
void TakeOutOfTabChain(QWidget* parent, const std::vector<QWidget*>& shown) {
  TakeOutOfTabChain(parent);
  for (QObject* object : parent->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child || child->isWindow()) continue;
    if (std::find(shown.begin(), shown.end(), child) != shown.end()) continue;
    if (std::any_of(shown.begin(), shown.end(), [&](QWidget* w) { return w && child->isAncestorOf(w); })) {
      TakeOutOfTabChain(child, shown);
      continue;
    }
    TakeOutOfTabChain(child);
    for (QWidget* w : child->findChildren<QWidget*>()) TakeOutOfTabChain(w);
  }
}

}  // namespace

void MainDialog::CreateToolBarAndInfoBar() {
  BuildToolBar();
  m_infoBar.reset(new LInfoBar());
  if (!m_infoBar->CreateIn(this, kCtlInfoBar)) {
    m_infoBar.reset();
  } else {
    m_infoBar->SetRelayoutHook(
        [](void* self) {
          auto* window = static_cast<MainDialog*>(self);
          window->FitWindowToInfoBar();
          window->LayoutControls();
        },
        this);
  }
  // The recordings view's ground: a panel naming the recording folder. The
  // recordings list lives in the main window too and lies over it in the
  // same place while the view shows (LayoutRecordingsList); the panel shows
  // only where the list could not be made.
  m_recordingsView = new QLabel(GetHandle());
  m_recordingsView->setObjectName("movraRecordingsView");
  m_recordingsView->setAlignment(Qt::AlignCenter);
  m_recordingsView->setStyleSheet("background-color: rgb(75, 75, 75); color: white;");
  m_recordingsView->hide();
}

void MainDialog::FitWindowToInfoBar(bool keep) {
  QWidget* native = GetNativeWindow();
  if (!native || !m_infoBar) return;
  // A maximised or full-screen window, or one shrunk into the floating
  // controls, keeps its size: the bar takes its strip off the preview there.
  const bool plain = !(native->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) &&
                     !IsCompactControlsShown() && !IsFullScreenRecordingShown();
  if (keep && m_infoBar->IsShown()) {
    if (m_infoBarGrowth > 0 || !plain) return;
    const double scale = GetBackingScale() > 0 ? GetBackingScale() : 1.0;
    m_infoBarGrowth = int(std::ceil(m_infoBar->GetBarHeight() / scale));
    m_infoBarGrownHeight = native->height() + m_infoBarGrowth;
    // Kept on its screen by the toolkit: moved up when the screen's bottom
    // leaves no room below it.
    native->resize(native->width(), m_infoBarGrownHeight);
    return;
  }
  if (m_infoBarGrowth <= 0) return;
  // Given back only while the window still has the height it grew to (a
  // size the user chose since stays).
  if (plain && native->height() == m_infoBarGrownHeight)
    native->resize(native->width(), native->height() - m_infoBarGrowth);
  m_infoBarGrowth = 0;
}

void MainDialog::ShowTutorialInvite() {
  if (!m_tutorial) m_tutorial.reset(new MovraTutorialNowInviteDialog());
  int x = 0, y = 0, w = 0, h = 0;
  GetControlRect(kCtlToolBar, &x, &y, &w, &h);
  int sx = 0, sy = 0;
  GetScreenPosition(&sx, &sy);
  const int width = int(GetCharWidthPixels() * 26 + 0.5f);
  m_tutorial->Open(this, sx + x + w - width - int(GetCharWidthPixels() + 0.5f), sy + y + h);
}

void MainDialog::CloseTutorialInvite() {
  if (m_tutorial) m_tutorial->ClosePanel();
  m_tutorial.reset();
}

void MainDialog::ShowInfoMessage(const char* text, int style) {
  if (m_infoBar) m_infoBar->ShowMessage(text, style);
}

void MainDialog::ShowInfoMessage(const char* text, const char* text1, int32_t command1, const char* text2,
                                 int32_t command2, const char* text3, int32_t command3, int style) {
  // Every button offered is one of the window's known offers (a test walks
  // them all): one that is not is noted.
  const std::pair<const char*, int32_t> buttons[] = {{text1, command1}, {text2, command2}, {text3, command3}};
  for (const auto& [title, command] : buttons)
    if (title && !LIsMainWindowInfoBarOffer(title, command)) {
      m_unlistedOffers.push_back(std::string(title) + " (" + std::to_string(command) + ")");
      fprintf(stderr, "movra: the info bar offers \"%s\" (%d), which is not among the window's offers\n", title,
              int(command));
    }
  if (m_infoBar) m_infoBar->ShowMessage(text, text1, command1, text2, command2, text3, command3, -1, style);
}

void MainDialog::LayoutControls() {
  if (!GetHandle()) return;
  if (LayoutCompactControls()) return;
  int W = 0, H = 0;
  GetSize(&W, &H);
  const double c = GetCharWidthPixels(), l = GetCharHeightPixels();
  const int m = Px(0.5 * c);
  int y = GetMenuBarHeight();
  // The toolbar at the top, the info bar at the bottom.
  ShowControl(kCtlToolBar, true);
  m_toolbar.SetPosition(&y, W);
  PlaceShareStrip();
  int bottom = H;
  if (m_infoBar && m_infoBar->IsShown()) {
    const int h = m_infoBar->GetBarHeight();
    bottom -= h;
    MoveControl(kCtlInfoBar, 0, bottom, W, h);
    // The floating controls and the full-screen bar hide every child while
    // they are up and show again only those that were visible before: a
    // message that came meanwhile (the one after a stop) is shown here.
    ShowControl(kCtlInfoBar, true);
  }
  const bool screenMode = CaptureModeNow() == 0;
  const int buttonsHeight = Px(3.4 * l);
  const int outputHeight = GetOutputPanelHeight();
  const int areaHeight = screenMode ? GetRecordingAreaRowHeight() : 0;
  const int previewHeight = std::max(1, bottom - y - 11 * m - buttonsHeight - Px(0.8 * l) - outputHeight - areaHeight);
  // The recordings view takes everything below the toolbar.
  if (m_recordingsView) {
    m_recordingsView->setVisible(m_recordingsShown);
    SetViewFrame(m_recordingsView, 0, y, W, std::max(1, bottom - y));
    LayoutRecordingsList(0, y, W, std::max(1, bottom - y));
  }
  if (m_recordingsShown) {
    // Controls made while the view shows stay out of the Tab chain too.
    KeepCoveredControlsFromKeyboard(true);
    SyncPreviewMessagesView();
    for (int id : {kCmdRecordButton, kCmdPauseButton, kCmdStopButton, kCmdSnapshotButton}) MoveControl(id, 0, 0, 0, 0);
    PlaceCountdownWindow();
    return;
  }
  // The preview: the whole width less the margins (the effect panel, when
  // open, takes 43.2 cells at the right).
  int areaLeft = m, areaWidth = W - 2 * m;
  if (m_effectPanelOpen) areaWidth -= Px(43.2 * c) + m;
  int top = y + 2 * m;
  int px = areaLeft, py = top, pw = std::max(1, areaWidth), ph = previewHeight;
  if (m_actualSize && m_actualSizeRect.GetWidth() > 0 && m_actualSizeRect.GetWidth() <= pw &&
      m_actualSizeRect.GetHeight() <= ph) {
    px = areaLeft + (pw - m_actualSizeRect.GetWidth()) / 2;
    py = top + (ph - m_actualSizeRect.GetHeight()) / 2;
    pw = m_actualSizeRect.GetWidth();
    ph = m_actualSizeRect.GetHeight();
  }
  const bool previewHidden = IsRecording() && IsPreviewHiddenWhileRecording();
  ShowControl(kCtlLivePreview, !previewHidden);
  ShowControl(kCtlPreviewBorder, !previewHidden);
  MoveControl(kCtlLivePreview, px, py, pw, ph);
  MoveControl(kCtlPreviewBorder, px - 1, py - 1, pw + 2, ph + 2);
  // The messages panel covers the whole preview area.
  LayoutPreviewMessages(areaLeft, top, std::max(1, areaWidth), previewHeight);
  LayoutEffectPanel(areaLeft + areaWidth + m, top, Px(43.2 * c), previewHeight);
  // A line under the preview, then the collapse button's strip.
  const int dividerY = top + previewHeight + Px(0.59 * l / 2);
  MoveControl(kCtlDividerBelow, m, dividerY, W - 2 * m, 1);
  ShowControl(kCtlDividerBelow, true);
  ShowControl(kCtlDividerAbove, false);
  const int collapseHeight = Px(0.76 * l) + Px(0.59 * l);
  MoveControl(kCtlCollapse, 0, top + previewHeight + m - 1, W, collapseHeight);
  // The recording buttons row, centred; the capture monitor's place (the
  // recording status) sits between Stop and Snapshot.
  const int buttonWidth = Px(10.6 * c), step = buttonWidth + 2 * m;
  // The selection map, 4.3 lines high and as wide as the capture monitor's
  // proportions give (screen mode only).
  int mapWidth = 0;
  if (screenMode) {
    LRectangle monitor;
    LGetDisplayRect(SettingsGetCaptureMonitor(), monitor);
    if (monitor.GetWidth() > 0 && monitor.GetHeight() > 0)
      mapWidth = int(int64_t(Px(4.3 * l)) * monitor.GetWidth() / monitor.GetHeight());
  }
  int x = (W - mapWidth - Px(83.2 * c)) / 2;
  if (x < 2) x = 0;
  const int by = bottom - 2 * m - buttonsHeight;
  // The output options and the recording area rows sit right above it.
  LayoutPanels(W, by - m);
  for (int id : {kCmdRecordButton, kCmdPauseButton, kCmdStopButton}) {
    MoveControl(id, x, by, buttonWidth, buttonsHeight);
    x += step;
  }
  const bool snapshotFirst = LSplitTestIsCodeOn("Ne5j");
  if (snapshotFirst) {
    MoveControl(kCmdSnapshotButton, x, by, buttonWidth, buttonsHeight);
    x += step;
  }
  const int monitorWidth = std::max(1, Px(83.2 * c) - 4 * step);
  if (m_statusLabel) SetViewFrame(m_statusLabel, x, by, monitorWidth, buttonsHeight);
  LayoutMonitorPanel(x, by, monitorWidth, buttonsHeight);
  x += monitorWidth + 2 * m;
  if (!snapshotFirst) {
    MoveControl(kCmdSnapshotButton, x, by, buttonWidth, buttonsHeight);
    x += step;
  }
  // The selection map after the buttons, the image at the right edge when
  // the row leaves room for it.
  const int mapHeight = Px(4.3 * l);
  MoveControl(kCtlSelectionMap, x, by + buttonsHeight - mapHeight, mapWidth, mapHeight);
  ShowControl(kCtlSelectionMap, mapWidth > 0);
  const int imageWidth = Px(14.2 * c), imageHeight = Px(14.2 * c / 1.5);
  const int imageX = W - 2 * m - imageWidth;
  MoveControl(kCtlPreviewImage, imageX, by + buttonsHeight - imageHeight, imageWidth, imageHeight);
  ShowControl(kCtlPreviewImage, imageX > x + mapWidth);
  PlaceCountdownWindow();
}

void MainDialog::GetActualSizeMetrics(int* minWidth, int* minHeight, LRectangle* screen, int* x, int* y,
                                      int* extraWidth, int* extraHeight) {
  int leastWidth = 0, leastHeight = 0;
  GetMinimumWindowSize(&leastWidth, &leastHeight);
  if (minWidth) *minWidth = leastWidth;
  if (minHeight) *minHeight = leastHeight;
  if (screen) {
    LPixelRect frame;
    GetWindowScreenRect(&frame);
    LRectangle area(frame.left, frame.top, frame.right, frame.bottom);
    const int display = LGetDisplayNumberForRect(area);
    LGetDisplayRect(display > 0 ? display : 1, *screen);
  }
  if (x || y) GetScreenPosition(x, y);
  int windowWidth = 0, windowHeight = 0, px = 0, py = 0, pw = 0, ph = 0;
  GetWindowSize(&windowWidth, &windowHeight);
  GetControlRect(kCtlLivePreview, &px, &py, &pw, &ph);
  if (extraWidth) *extraWidth = windowWidth - pw;
  if (extraHeight) *extraHeight = windowHeight - ph;
}

void MainDialog::ShowRecordingsView(bool on) {
  if (on && !m_recordingsShown) {
    // Marked first: selecting the tab comes back here with its command.
    m_recordingsShown = true;
    if (m_toolbar.GetSelectedTab() != 3) m_toolbar.SelectTab(3);
    if (!IsRecording() && !IsPaused()) StopPreview();
  } else if (!on && m_recordingsShown) {
    m_recordingsShown = false;
    // A paused recording keeps its capture: the preview's start would end it.
    if (!IsRecording() && !IsPaused()) StartPreview();
    if (m_toolbar.GetSelectedTab() == 3) m_toolbar.SelectTab(1);
  } else {
    return;
  }
  const bool hidden = !m_recordingsShown;
  ShowControl(kCtlLivePreview, hidden);
  ShowControl(kCtlSelectionMap, hidden);
  ShowControl(kCtlPreviewImage, hidden);
  ShowControl(kCtlPreviewBorder, hidden && !IsFullScreen());
  ShowControl(kCtlCollapse, hidden);
  ShowControl(kCtlDividerBelow, hidden);
  for (int id : {kCmdRecordButton, kCmdPauseButton, kCmdStopButton, kCmdSnapshotButton}) ShowControl(id, hidden);
  if (m_statusLabel) m_statusLabel->setVisible(hidden);
  if (m_recordingsView) {
    char folder[260];
    SettingsGetDefaultRecordFolder(folder);
    m_recordingsView->setText(QString("Recordings\n\n%1").arg(QString::fromUtf8(folder)));
    m_recordingsView->setVisible(m_recordingsShown);
    if (m_recordingsShown) m_recordingsView->raise();
  }
  LayoutControls();
  KeepCoveredControlsFromKeyboard(m_recordingsShown);
  Invalidate();
}

void MainDialog::KeepCoveredControlsFromKeyboard(bool covered) {
  QWidget* top = GetNativeWindow();
  if (!top) return;
  if (!covered) {
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
      const QVariant policy = w->property(kCoveredFocusPolicy);
      if (!policy.isValid()) continue;
      w->setFocusPolicy(Qt::FocusPolicy(policy.toInt()));
      w->setProperty(kCoveredFocusPolicy, QVariant());
    }
    return;
  }
  MovraRecordingsPanel* panel = GetRecordingsListPanel();
  QWidget* list = panel ? panel->GetOuterView() : nullptr;
  // What shows with the view: the menu bar, the toolbar and its sharing
  // strip above it, the info bar below it.
  const std::vector<QWidget*> shown = {list,
                                       m_recordingsView,
                                       m_menuBar,
                                       GetControlView(kCtlToolBar),
                                       GetControlView(kCtlShareStrip),
                                       GetControlView(kCtlInfoBar)};
  TakeOutOfTabChain(top, shown);
  // A focus left beneath the view goes to the list.
  QWidget* focus = QApplication::focusWidget();
  if (!list || !focus || focus->window() != top || !focus->property(kCoveredFocusPolicy).isValid()) return;
  for (QWidget* w : list->findChildren<QWidget*>())
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible()) {
      w->setFocus(Qt::OtherFocusReason);
      break;
    }
}
