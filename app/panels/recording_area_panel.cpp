/*
 * Turns button and menu commands into the stored capture area of a recording: a display, a drawn
 * rectangle or an application window. OnCommand leads to SelectDisplay, DrawArea, ChooseWindow or
 * ApplyPreviousSelection, which write a rectangle or a window number to the settings store.
 * UpdateSelectionText then builds m_selection from those settings, AddCurrentSelection puts that
 * text on top of the stored list of recent choices, and areaChanged tells the main window. The
 * order matters: the settings come first, then the text, then the list. A positive
 * ScreenCaptureWindowID goes before the stored rectangle, so choosing a rectangle has to clear it.
 */
#include "app/panels/recording_area_panel.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QScreen>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/options/app_settings.h"
#include "app/panels/area_selection_overlay.h"
#include "app/panels/window_selector.h"
#include "app/services/feature_variants.h"
#include "core/os/display.h"
#include "core/settings/settings.h"
#include "gui/controls/controls.h"
#include "gui/paint/gui_image.h"
#include "gui/window/menu.h"
#include "media/video/screen_geometry.h"

namespace {

// The settings section of the recent choices: "Count" and the entries "Item 1" onwards, newest
// first.
constexpr const char kSelections[] = "Selections";
constexpr int kMaxSelections = 10;

int Round(double v) { return int(v + 0.5); }

// Entry numbers start at 1. An entry that isn't stored comes back as empty text, which the loops
// over the list skip.
std::string Entry(int i) {
  char key[32], text[260];
  snprintf(key, sizeof(key), "Item %d", i);
  _LUserSettingGetString(kSelections, key, "", text);
  return text;
}

void StoreEntry(int i, const std::string& text) {
  char key[32];
  snprintf(key, sizeof(key), "Item %d", i);
  SettingsStoreText(kSelections, key, text.c_str());
}

// An exact match of all four edges: one pixel of difference makes an area count as a custom one
// rather than the full screen.
bool SameRect(const LRectangle& a, const LRectangle& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The middle half of display 1.
LRectangle MiddleOfFirstDisplay() {
  // For a display of 1920 x 1080 at 0,0 the quarters are 480 and 270, so the result runs from
  // 480,270 to 1440,810, which is 960 x 540.
  LRectangle d;
  LGetDisplayRect(1, d);
  const int qw = d.GetWidth() / 4, qh = d.GetHeight() / 4;
  return LRectangle(d.left + qw, d.top + qh, d.right - qw, d.bottom - qh);
}

// The capital flag changes the text of display 2 only. Display 0, the whole desktop, has to be
// named by the caller, as it would come out as "Other Monitors".
const char* DisplayKind(int n, bool capital) {
  return n == 1 ? "Primary Monitor" : n == 2 ? (capital ? "Secondary Monitor" : "Secondary monitor") : "Other Monitors";
}

}  // namespace

RecordingAreaSelectPanel::RecordingAreaSelectPanel() : LEmbeddedWindow(false, false) {
  // The tip is pending only while no choice has been stored yet. Once "Count" is above zero, a new
  // panel starts without it.
  m_savedHereTip = LUserSettingGetInt(kSelections, "Count", 0) == 0;
  char text[260];
  _LUserSettingGetString("Settings", "FollowCursor", "", text);
  // A missing or empty value means off here, unlike ShowCursor, where a missing value means on.
  m_followCursor = text[0] && text[0] != '0';
}

RecordingAreaSelectPanel::~RecordingAreaSelectPanel() = default;

void RecordingAreaSelectPanel::CreateInParent(LWindow* parentWindow, const RecordingAreaPanelActions& actions) {
  m_actions = actions;
  // Set before the base class creates the window, because OnCreate calls UpdateSelectionText,
  // which compares the stored area with m_fullScreen. The same rectangle is what a reset goes back
  // to.
  LGetDisplayRect(SettingsGetCaptureMonitor(), m_fullScreen);
  LEmbeddedWindow::CreateInParent(parentWindow);
  m_background.Attach(this);
  m_background.SetColor(QColor(75, 75, 75));
}

// The pictures of the two cursor options: the pointer, and the pointer in
// the selection box that follows it.
static LGuiCocoaImage MakeCursorOptionImage(bool follow) {
  // Drawn at twice the size a button shows, for scaled displays.
  const int size = 64;
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  if (follow) {
    // The selection box around the pointer.
    QPen dashes(QColor(0, 191, 255), 3);
    // Qt counts dash lengths in pen widths, so with a pen of 3 this gives dashes of 9 pixels and
    // gaps of 6.
    dashes.setDashPattern({3, 2});
    painter.setPen(dashes);
    painter.drawRect(QRectF(6, 6, 52, 52));
  }
  // An arrow pointer: white with a dark outline.
  const double s = follow ? 0.7 : 1.0, ox = follow ? 20 : 16, oy = follow ? 15 : 6;
  const QPointF arrow[] = {{0, 0}, {0, 40}, {10, 31}, {17, 46}, {24, 43}, {17, 28}, {29, 28}};
  QPolygonF polygon;
  for (const QPointF& p : arrow) polygon << QPointF(ox + p.x() * s, oy + p.y() * s);
  painter.setPen(QPen(QColor(20, 20, 20), 2.5));
  painter.setBrush(Qt::white);
  painter.drawPolygon(polygon);
  // Painting ends before the image is handed on, so the result doesn't share its data with an
  // active painter.
  painter.end();
  LGuiCocoaImage result;
  result.SetImage(image);
  return result;
}

// Creates the controls without a position; Layout places them later. The drop-down buttons carry
// the tip of the button they belong to.
void RecordingAreaSelectPanel::OnCreate() {
  CreateStaticText(kAreaCtlModeLabel, "Select Recording Mode:");
  const struct {
    int id;
    const char* title;
    const char* tip;
  } buttons[] = {
      {kAreaCmdChooseWindow, "Window", "Select Application Window to Capture..."},
      {kAreaCmdDraw, "Region", "Select a custom area on the screen"},
      {kAreaCmdDrawOnDisplayMenu, "\u25BE", "Select a custom area on the screen"},
      {kAreaCmdThisDisplay, "Full Screen", "Select the entire desktop"},
      {kAreaCmdDisplayMenu, "\u25BE", "Select the entire desktop"},
      {kAreaCmdPrevious, "Previous", "Select previous window area selections"},
      {kAreaCmdPreviousMenu, "\u25BE", "Select previous window area selections"},
  };
  for (const auto& b : buttons) {
    CreatePushButton(b.id, b.title);
    SetControlToolTip(b.id, b.tip, nullptr, 0);
  }
  CreateStaticText(kAreaCtlOptionsLabel, "Recording Options:");
  // The two options are image buttons that stay pressed while on.
  LButtonStyle toggle;
  toggle.kind = 1;
  toggle.toggle = true;
  CreateImageButton(kAreaCmdFollowCursor, toggle);
  SetButtonImage(kAreaCmdFollowCursor, MakeCursorOptionImage(true));
  SetControlToolTip(kAreaCmdFollowCursor, "Selection box moves with the mouse cursor (Shift+Ctrl+F9)", nullptr, 0);
  CreateImageButton(kAreaCmdShowCursor, toggle);
  SetButtonImage(kAreaCmdShowCursor, MakeCursorOptionImage(false));
  SetControlToolTip(kAreaCmdShowCursor, "Show the cursor in the recorded video.", nullptr, 0);
  // The optional effects: picture buttons (their place is a square), the
  // tips say what they do.
  CreateStaticText(kAreaCtlEffectsLabel, "Optional Effects:");
  const struct {
    int id;
    const char* tip;
  } effects[] = {{kAreaCmdTextCaption, "Add/Edit text caption overlays"},
                 {kAreaCmdColorEffects, "Adjust color and apply video effects"},
                 {kAreaCmdWatermark, "Adjust watermark video effects"},
                 {kAreaCmdGreenScreen, "Replace background with color/image"}};
  for (const auto& e : effects) {
    CreatePushButton(e.id, "");
    SetControlToolTip(e.id, e.tip, nullptr, 0);
  }
  // Zero makes the next shown effects row load its pictures, since LayoutEffectsRow works out a
  // size of at least 1.
  m_effectImageSize = 0;
  if (QWidget* view = GetHandle()) view->setObjectName("movraRecordingAreaPanel");
  m_windows.Refresh();
  // Until this is set, Layout, UpdateControls and ShowSavedHereTip return at once, so they don't
  // touch controls that don't exist yet.
  m_created = true;
  // Fills m_selection from the stored settings. AddCurrentSelection does nothing while that text
  // is empty.
  UpdateSelectionText();
}

void RecordingAreaSelectPanel::OnWindowReady() {
  // After the main window is up and has the keyboard. The timer is the
  // panel's own: it goes with the panel (the view may outlive it).
  m_tipTimer = std::make_unique<QTimer>();
  m_tipTimer->setSingleShot(true);
  // One timer serves both steps, told apart by m_tipShown. The first timeout, after 1000 ms, tries
  // to show the tip; a successful show starts it again for 2500 ms, and that timeout hides the tip
  // and ends it for this panel.
  QObject::connect(m_tipTimer.get(), &QTimer::timeout, [this] {
    if (!m_tipShown) {
      ShowSavedHereTip();
      return;
    }
    m_savedHereTip = false;
    m_tipShown = false;
    HideBubbleTip(GetBubbleTip());
  });
  m_tipTimer->start(1000);
}

void RecordingAreaSelectPanel::ShowSavedHereTip() {
  if (!m_savedHereTip || !m_created) return;
  QWidget* main = m_actions.mainWindow ? m_actions.mainWindow() : nullptr;
  // Returns without starting the timer again, so the tip stays pending until the next call to
  // ShowSavedHereTip.
  if (!main || !main->isActiveWindow() || !GetHandle() || !GetHandle()->isVisible()) return;
  // Not over an open menu or list: the tip waits until it closes.
  if (QApplication::activePopupWidget()) {
    if (m_tipTimer) m_tipTimer->start(500);
    return;
  }
  ShowBubbleTip(GetBubbleTip(), kAreaCmdPrevious, "Previous window area selections will be saved here");
  // Set before the timer starts again, so that its next timeout takes the hiding branch.
  m_tipShown = true;
  if (m_tipTimer) m_tipTimer->start(2500);
}

void RecordingAreaSelectPanel::OnDestroy() {
  // The timer goes first, because its callback uses this panel and its controls.
  m_tipTimer.reset();
  m_background.Detach();
  m_created = false;
}

int RecordingAreaSelectPanel::GetPreferredHeight() const {
  // Adds up the button row, the label row and the margins in character heights. With a height of
  // 16 this is 69 + 20 + 7 = 96, while Layout uses 4 + 20 + 69 = 93, which leaves 3 pixels below
  // the buttons. A change to the rows in Layout needs the same change here.
  const double uy = GetCharHeightPixels();
  return Round(4.3 * uy) + Round(1.23 * uy) + Round(0.94 * uy) / 2;
}

// Places the controls in units of the character size: the area buttons run from the left edge, the
// two option buttons are set back from the right edge, and the effects row gets what is left
// between them.
void RecordingAreaSelectPanel::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  (void)height;
  if (!m_created) return;
  const double ux = GetCharWidthPixels(), uy = GetCharHeightPixels();
  // The gap, button width, button height and label height. With a character width of 8 the gap is
  // 10 and the button 80 wide.
  const int r = Round(1.25 * ux), b = Round(10.03 * ux), h = Round(4.3 * uy), t = Round(1.23 * uy);
  const int R = x + width;
  const int labelTop = y + Round(0.59 * uy) / 2;
  MoveControl(kAreaCtlModeLabel, x + r, labelTop, std::max(GetControlTextWidth(kAreaCtlModeLabel), 3 * b), t);
  const int top = labelTop + t;
  // Each drop-down part is a narrow button at the right end of its button.
  const int arrow = Round(2.5 * ux);
  MoveControl(kAreaCmdChooseWindow, x + r, top, b, h);
  int bx = x + r + b + r;
  for (const auto& pair : {std::pair{int(kAreaCmdDraw), int(kAreaCmdDrawOnDisplayMenu)},
                           std::pair{int(kAreaCmdThisDisplay), int(kAreaCmdDisplayMenu)},
                           std::pair{int(kAreaCmdPrevious), int(kAreaCmdPreviousMenu)}}) {
    // A button and its arrow together take 1.4 button widths. With b = 80 and an arrow of 20, w is
    // 112, the main part gets 92, and the three pairs start at 100, 222 and 344 from x.
    const int w = 7 * b / 5;
    MoveControl(pair.first, bx, top, w - arrow, h);
    MoveControl(pair.second, bx + w - arrow, top, arrow, h);
    bx += w + r;
  }
  // The two option buttons at the right end, each as large as a button.
  const int showX = R - r - b;
  MoveControl(kAreaCmdShowCursor, showX, top, b, h);
  const int followX = showX - r - b;
  MoveControl(kAreaCmdFollowCursor, followX, top, b, h);
  MoveControl(kAreaCtlOptionsLabel, followX, top - t, GetControlTextWidth(kAreaCtlOptionsLabel), t);
  // followX is the limit for the effects row, so the option buttons must be placed first.
  LayoutEffectsRow(x, top, followX, ux, b, h, t, r);
}

void RecordingAreaSelectPanel::LayoutEffectsRow(int x, int top, int optionsLeft, double ux, int b, int h, int t, int r) {
  // Right of where the output panel's format list ends, so the two strips
  // line up; the row shows only when it ends left of the options.
  int w1 = 0;
  // Measures the labels in the font of the controls and takes the widest, so that x0 follows the
  // texts. These strings must match the labels they are measured for, or the two strips no longer
  // line up.
  for (const char* text : {"Record Screen as:", "Record Web Camera as:", "Record IP camera as:"})
    w1 = std::max(w1, GetTextWidthInControlFont(kAreaCtlEffectsLabel, text));
  // With ux = 8, r = 10, x = 0 and labels narrower than 321, this is 176 + 40 + 321 = 537.
  int x0 = x + Round(22 * ux) + 4 * r + std::max(w1, Round(40.12 * ux));
  if (SplitTestDend() && SettingsGetCaptureMode() == 0) {
    int width = 0, height = 0;
    LGetDisplaySize(SettingsGetCaptureMonitor(), width, height);
    // Leaves room for a box of button height in the shape of the display: with h = 69 and 1920 x
    // 1080 that adds 122 pixels. The check keeps a display without a size from causing a division
    // by zero.
    if (height > 0) x0 += int(double(h) * width / height);
  }
  // Both arrays list the buttons from right to left, since entry 0 is placed at the rightmost
  // position. Both must hold the same four commands, or a button would be neither shown, hidden
  // nor moved.
  static const int kOrder[] = {kAreaCmdGreenScreen, kAreaCmdWatermark, kAreaCmdColorEffects, kAreaCmdTextCaption};
  static const int kOrderRv5c[] = {kAreaCmdWatermark, kAreaCmdGreenScreen, kAreaCmdTextCaption,
                                   kAreaCmdColorEffects};
  const int* order = LSplitTestIsOn("MOVRARv5con", "MOVRARv5coff") ? kOrderRv5c : kOrder;
  const int rightmost = x0 + 3 * b + 3 * r;
  // The last button has to end before the options begin. With x0 = 537, b = 80 and r = 10,
  // rightmost is 807 and the row ends at 887; the options start 180 pixels before the right edge,
  // so from x = 0 the strip must be wider than 1067.
  const bool shown = !SplitTestCgci() && rightmost + b < optionsLeft;
  m_effectsRowShown = shown;
  ShowControl(kAreaCtlEffectsLabel, shown);
  for (int i = 0; i < 4; ++i) ShowControl(order[i], shown);
  if (!shown) return;
  // The label over the buttons, as "Recording Options:" is over its own.
  MoveControl(kAreaCtlEffectsLabel, x0, top - t, std::max(3 * b, GetControlTextWidth(kAreaCtlEffectsLabel)), t);
  for (int i = 0; i < 4; ++i) MoveControl(order[i], rightmost - i * (b + r), top, b, h);
  // The picture stays at least 12 pixels smaller than the shorter side of the button, but no
  // smaller than 1 pixel. With ux = 8 and a button of 80 x 69 the choice is between 42 and 57, so
  // 42.
  const int side = std::max(1, std::min(Round(5.29 * ux), std::min(b, h) - 12));
  // The pictures are loaded again only when their size changes, so repeated layouts stay cheap.
  if (side == m_effectImageSize) return;
  m_effectImageSize = side;
  static const struct {
    int id, image;
  } kImages[] = {
      {kAreaCmdColorEffects, 603}, {kAreaCmdTextCaption, 623}, {kAreaCmdWatermark, 624}, {kAreaCmdGreenScreen, 597}};
  for (const auto& e : kImages) {
    LGuiCocoaImage image;
    // If a picture can't be loaded, the button keeps what it showed before.
    if (image.LoadResourceIDSized(e.image, side, side)) SetButtonImage(e.id, image);
  }
}

// Reads the state from the settings store again on each call, so it must run after a setting has
// been changed.
void RecordingAreaSelectPanel::UpdateControls() {
  if (!m_created) return;
  for (int id : {int(kAreaCmdChooseWindow), int(kAreaCmdDraw), int(kAreaCmdDrawOnDisplayMenu), int(kAreaCmdThisDisplay),
                 int(kAreaCmdDisplayMenu)})
    EnableControl(id, !m_recording);
  const int count = LUserSettingGetInt(kSelections, "Count", 0);
  EnableControl(kAreaCmdPrevious, !m_recording && count > 0);
  // Stays enabled with an empty list, unlike the button beside it, because
  // BuildPreviousSelectionsMenu can then offer the displays instead.
  EnableControl(kAreaCmdPreviousMenu, !m_recording);
  EnableControl(kAreaCmdShowCursor, !m_recording);
  char text[260];
  _LUserSettingGetString("Settings", "ShowCursor", "", text);
  // Missing text counts as on: only a value starting with '0' clears the check.
  SetCheck(kAreaCmdShowCursor, text[0] != '0');
  LRectangle stored;
  SettingsGetScreenCaptureRect(&stored);
  // The area can follow the cursor only when it is a rectangle other than the full-screen one.
  // Recording doesn't matter here, so the option can be switched while a recording runs.
  const bool allowed =
      LUserSettingGetInt("Settings", "ScreenCaptureWindowID", 0) <= 0 && !SameRect(stored, m_fullScreen);
  EnableControl(kAreaCmdFollowCursor, allowed);
  _LUserSettingGetString("Settings", "FollowCursor", "", text);
  m_followCursor = text[0] && text[0] != '0';
  SetCheck(kAreaCmdFollowCursor, m_followCursor);
}

int RecordingAreaSelectPanel::DisplayOfMainWindow() const {
  QWidget* main = m_actions.mainWindow ? m_actions.mainWindow() : nullptr;
  if (!main) return 1;
  const QRect frame = main->frameGeometry();
  const double s = main->devicePixelRatioF();
  // Qt gives the frame in logical pixels, so it is scaled to device pixels. QRect::right() is the
  // last pixel inside, hence the + 1: a frame at 100 with a width of 800 ends at 899, and at a
  // scale of 2 becomes 200 to 1800. If no display number above zero is found, display 1 is used.
  return std::max(1, LGetDisplayNumberForRect(LRectangle(int(frame.left() * s), int(frame.top() * s),
                                                         int((frame.right() + 1) * s), int((frame.bottom() + 1) * s))));
}

// Must run before UpdateSelectionText when a rectangle is chosen; otherwise the old window number
// would still decide the description.
void RecordingAreaSelectPanel::ClearWindowArea() {
  SettingsStoreInt("Settings", "ScreenCaptureWindowID", 0);
  SettingsStoreText("Settings", "ScreenCaptureAppName", "");
}

// Display 0 stands for the whole desktop. A number without a real display gives an empty
// rectangle, and then nothing is changed.
void RecordingAreaSelectPanel::SelectDisplay(int n) {
  LRectangle d;
  LGetDisplayRect(n, d);
  if (d.GetWidth() <= 0 || d.GetHeight() <= 0) return;
  SettingsSetScreenCaptureRect(&d);
  SettingsStoreInt("Settings", "ScreenSelectionWidth", d.GetWidth());
  SettingsStoreInt("Settings", "ScreenSelectionHeight", d.GetHeight());
  SettingsSetCaptureMonitor(n);
  ClearWindowArea();
  UpdateSelectionText();
  AddCurrentSelection();
  if (SplitTestNg7c()) SettingsStoreInt("Settings", "ScreenMode", 1);
  // Comes last, so the main window finds the new area, text and list already stored.
  if (m_actions.areaChanged) m_actions.areaChanged(1);
}

// Passes the stored rectangle through its setter once more and reports detail 0. The description
// and the list of choices stay as they are.
void RecordingAreaSelectPanel::ReapplyStoredArea() {
  LRectangle stored;
  SettingsGetScreenCaptureRect(&stored);
  SettingsSetScreenCaptureRect(&stored);
  if (m_actions.areaChanged) m_actions.areaChanged(0);
}

// Describes the area in force in m_selection. A captured window comes first; if it is gone or
// belongs to another application, the stored rectangle is described instead.
void RecordingAreaSelectPanel::UpdateSelectionText() {
  const int32_t id = LUserSettingGetInt("Settings", "ScreenCaptureWindowID", 0);
  if (id > 0) {
    m_windows.Refresh();
    char owner[260];
    _LUserSettingGetString("Settings", "ScreenCaptureAppName", "", owner);
    if (const LWindowListEntry* entry = m_windows.Find(id)) {
      // The number alone isn't enough, as another application's window may have it now. The stored
      // owner only has to begin with the listed name: a stored "Editor Pro" matches a listed
      // "Editor", but not the other way round.
      if (strncmp(owner, entry->ownerName, strlen(entry->ownerName)) == 0) {
        LWindowIdentity identity;
        identity.number = id;
        snprintf(identity.ownerName, sizeof(identity.ownerName), "%s", owner);
        // The title comes from the window list and not from the settings, so a renamed window is
        // described by its present title.
        snprintf(identity.windowName, sizeof(identity.windowName), "%s", entry->windowName);
        LFormatWindowIdentity(identity, m_selection);
        return;
      }
    }
  }
  LRectangle rect;
  SettingsGetScreenCaptureRect(&rect);
  SettingsStoreText("Settings", "FullScreenSelected", SameRect(rect, m_fullScreen) ? "1" : "0");
  // A display of 1920 x 1080 at the origin gives "Selected Area: 0,0; 1920 x 1080".
  // ApplyPreviousSelection reads this format back and other methods look for its prefix to tell
  // rectangles from windows, so they have to change together.
  snprintf(m_selection, sizeof(m_selection), "Selected Area: %d,%d; %d x %d", rect.left, rect.top, rect.GetWidth(),
           rect.GetHeight());
  SettingsSetCaptureMonitorFromRect(&rect);
}

// Rebuilds the stored list with the current choice on top and without duplicates, blanks or closed
// windows. With A, B, C stored and B current, A and C are kept and the list becomes B, A, C.
void RecordingAreaSelectPanel::AddCurrentSelection() {
  if (!m_selection[0]) return;
  m_windows.Refresh();
  const int count = std::min(LUserSettingGetInt(kSelections, "Count", 0), kMaxSelections);
  // The dead entries go; so does a current description naming a window
  // that has gone, which is not put back on top.
  const auto alive = [&](const LWindowIdentity& identity) {
    const LWindowListEntry* entry = m_windows.Find(identity.number);
    return entry && strncmp(identity.ownerName, entry->ownerName, strlen(entry->ownerName)) == 0;
  };
  LWindowIdentity current;
  // A rectangle can't be gone, so only a text that parses as a window is tested against the window
  // list.
  const bool currentGone =
      !strstr(m_selection, "Selected Area:") && LParseWindowIdentity(current, m_selection) && !alive(current);
  std::vector<std::string> kept;
  for (int i = 1; i <= count; ++i) {
    std::string text = Entry(i);
    if (text.empty()) continue;
    LWindowIdentity identity;
    if (text.find("Selected Area:") == std::string::npos && LParseWindowIdentity(identity, text.c_str())) {
      if (!alive(identity)) continue;
      // Compared with the title it has now.
      snprintf(identity.windowName, sizeof(identity.windowName), "%s", m_windows.Find(identity.number)->windowName);
      char fresh[260];
      LFormatWindowIdentity(identity, fresh);
      text = fresh;
    }
    // The current choice is left out here because it goes in at the top, which moves it there
    // instead of listing it twice.
    if (text == m_selection) continue;
    kept.push_back(text);
  }
  if (!currentGone) kept.insert(kept.begin(), m_selection);
  // Ten kept entries and a new one make eleven, so the oldest falls off.
  if (kept.size() > size_t(kMaxSelections)) kept.resize(kMaxSelections);
  for (size_t i = 0; i < kept.size(); ++i) StoreEntry(int(i) + 1, kept[i]);
  // Blanks the slots that the shorter list no longer uses: going from 5 entries to 3 clears items
  // 4 and 5.
  for (int i = int(kept.size()) + 1; i <= count; ++i) StoreEntry(i, "");
  SettingsStoreInt(kSelections, "Count", int(kept.size()));
  // The "Previous" button depends on the "Count" just written.
  UpdateControls();
  if (m_actions.selectionsChanged) m_actions.selectionsChanged();
}

void RecordingAreaSelectPanel::AddCurrentSelectionAndReset() {
  AddCurrentSelection();
  OnCommand(kAreaCmdReset, 0);
}

// Looks the window up in m_windows as last refreshed and doesn't refresh it itself, so callers do
// that first. The same owner check as in UpdateSelectionText guards against a reused number.
int RecordingAreaSelectPanel::GetSelectionLabel(const char* key, const char* text, std::string& label) {
  label.clear();
  LWindowIdentity identity;
  if (strstr(text, "Selected Area:") || !LParseWindowIdentity(identity, text)) return -1;
  const LWindowListEntry* entry = m_windows.Find(identity.number);
  if (!entry || strncmp(identity.ownerName, entry->ownerName, strlen(entry->ownerName)) != 0) return -1;
  if (strcmp(identity.windowName, entry->windowName) != 0) {
    snprintf(identity.windowName, sizeof(identity.windowName), "%s", entry->windowName);
    char fresh[260];
    LFormatWindowIdentity(identity, fresh);
    // Keeps the stored entry in step with the window's present title. Without a key the new title
    // goes into the label only.
    if (key) SettingsStoreText(kSelections, key, fresh);
  }
  label = std::string(identity.ownerName) + " - " + identity.windowName;
  return identity.number;
}

std::string RecordingAreaSelectPanel::GetSelectionMenuTitle(const char* key, const char* text) {
  std::string label;
  LWindowIdentity identity;
  // Texts without a live window get here with an empty label and are shown as stored.
  if (GetSelectionLabel(key, text, label) <= 0)
    label = !strstr(text, "Selected Area:") && LParseWindowIdentity(identity, text)
                ? std::string(identity.ownerName) + " - " + identity.windowName
                : std::string(text);
  // At most half the screen wide: a long window title would run the menu
  // off the screen.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int limit = screen ? screen->availableGeometry().width() / 2 : 640;
  const QFontMetrics metrics(QApplication::font("QMenu"));
  // On a screen 1920 wide the limit is 960 pixels. Cutting in the middle keeps both the owner at
  // the start and the end of the title readable.
  return metrics.elidedText(QString::fromStdString(label), Qt::ElideMiddle, limit).toStdString();
}

void RecordingAreaSelectPanel::StoreWindowArea(int32_t number, const char* owner) {
  SettingsStoreInt("Settings", "ScreenCaptureWindowID", number);
  SettingsStoreText("Settings", "ScreenCaptureAppName", owner);
  // Written here because UpdateSelectionText returns before it sets this value when it finds the
  // captured window. The stored rectangle isn't touched.
  SettingsStoreText("Settings", "FullScreenSelected", "0");
}

// The index counts from 0, while the stored entries count from 1. An index outside the list, such
// as the -1 of a reset, gives the text "None" and ends with m_fullScreen as the area. Choosing an
// entry doesn't move it to the top of the list.
void RecordingAreaSelectPanel::ApplyPreviousSelection(int index) {
  m_windows.Refresh();
  LRectangle rect = m_fullScreen;
  const int count = LUserSettingGetInt(kSelections, "Count", 0);
  const std::string text = index >= 0 && index < count ? Entry(index + 1) : "None";
  int left = 0, top = 0, width = 0, height = 0;
  if (text.find("Selected Area:") != std::string::npos) {
    // Unless all four numbers are read, rect keeps the full-screen rectangle it started with.
    if (sscanf(text.c_str(), "Selected Area: %d,%d; %d x %d", &left, &top, &width, &height) == 4)
      rect = LRectangle(left, top, left + width, top + height);
  } else {
    char key[32];
    snprintf(key, sizeof(key), "Item %d", index + 1);
    std::string label;
    const int number = GetSelectionLabel(key, text.c_str(), label);
    LWindowIdentity identity;
    const bool isWindow = LParseWindowIdentity(identity, text.c_str());
    // A positive number means the window is still open with the same owner, so it becomes the
    // capture area and the rectangle code below is skipped.
    if (number > 0 && isWindow) {
      StoreWindowArea(number, identity.ownerName);
      if (m_actions.showMainWindow) m_actions.showMainWindow();
      if (m_actions.areaChanged) m_actions.areaChanged(2);
      UpdateSelectionText();
      return;
    }
    if (isWindow && identity.number > 0) {
      // A window entry whose window has gone.
      char message[600];
      snprintf(message, sizeof(message), "Window \"%s\" is no longer available. It might have closed already.",
               text.c_str());
      if (m_actions.showMessage) m_actions.showMessage(message, "Window Not Found", "Continue");
      // m_selection still holds the area from before this choice. Adding it again also drops the
      // entries of closed windows, this one included, before the reset changes the area.
      AddCurrentSelection();
      OnCommand(kAreaCmdReset, 0);
      return;
    }
  }
  SettingsSetScreenCaptureRect(&rect);
  SettingsStoreInt("Settings", "ScreenSelectionWidth", rect.GetWidth());
  SettingsStoreInt("Settings", "ScreenSelectionHeight", rect.GetHeight());
  ClearWindowArea();
  if (SplitTestNg7c()) SettingsStoreInt("Settings", "ScreenMode", 0);
  UpdateSelectionText();
  if (m_actions.areaChanged) m_actions.areaChanged(1);
}

// Lets the user draw the rectangle on an overlay and stores the result. The starting rectangle
// comes from a preset, the custom area or the stored area, and the two checks below can replace it
// with the middle of display 1.
void RecordingAreaSelectPanel::DrawArea() {
  const bool edit = SplitTestB4ml();
  LRectangle rect;
  // Presets 0 to 6 pick a size from the table and 7 takes the custom rectangle, so 7 must not be
  // used as an index. The initial value of 8 means no preset.
  if (edit && m_preset >= 0 && m_preset <= 7) {
    static const int kSizes[7][2] = {{320, 240},  {640, 360},  {640, 480},  {848, 480},
                                     {1024, 768}, {1280, 720}, {1920, 1080}};
    if (m_preset == 7)
      SettingsGetScreenCustomCaptureRect(&rect);
    else
      rect = LRectangle(0, 0, kSizes[m_preset][0], kSizes[m_preset][1]);
  } else {
    SettingsGetScreenCaptureRect(&rect);
  }
  char first[260];
  _LUserSettingGetString("Settings", "FirstRunDrawRecordingArea", "", first);
  // A missing value counts as the first run too. Writing "0" makes this happen once.
  if (strcmp(first, "0") != 0) {
    rect = MiddleOfFirstDisplay();
    SettingsStoreText("Settings", "FirstRunDrawRecordingArea", "0");
  }
  LRectangle d1;
  LGetDisplayRect(1, d1);
  // With several displays the stored area may be the whole desktop, for example 3840 wide on a
  // first display of 1920. Such a rectangle isn't used as the start.
  if (LGetDisplayCount() > 1 && (rect.GetWidth() > d1.GetWidth() || rect.GetHeight() > d1.GetHeight()))
    rect = MiddleOfFirstDisplay();
  m_busy = true;
  AreaSelectionOverlay::Run(&rect, m_drawDisplay > 0 ? m_drawDisplay : DisplayOfMainWindow(), edit);
  // Forgets the chosen display, so the next drawing starts from the display of the main window
  // unless a menu picks another.
  m_drawDisplay = 0;
  m_busy = false;
  if (m_actions.showMainWindow) m_actions.showMainWindow();
  // An area drawn with preset 7 becomes the new custom area, which the next drawing with that
  // preset starts from.
  if (edit && m_preset == 7) SettingsSetScreenCustomCaptureRect(&rect);
  SettingsSetScreenCaptureRect(&rect);
  SettingsStoreInt("Settings", "ScreenSelectionWidth", rect.GetWidth());
  SettingsStoreInt("Settings", "ScreenSelectionHeight", rect.GetHeight());
  ClearWindowArea();
  UpdateSelectionText();
  AddCurrentSelection();
  if (SplitTestNg7c()) SettingsStoreInt("Settings", "ScreenMode", 3);
  if (m_actions.areaChanged) m_actions.areaChanged(1);
}

void RecordingAreaSelectPanel::ChooseWindow() {
  m_busy = true;
  if (m_actions.hideMainWindow) m_actions.hideMainWindow();
  // The main window gives up the key state on the event loop: wait for it
  // there, at most two seconds, never by sleeping.
  QWidget* main = m_actions.mainWindow ? m_actions.mainWindow() : nullptr;
  QElapsedTimer waited;
  waited.start();
  // Handling events here lets the window's loss of activation arrive. Each round takes at most
  // about 50 ms, and after 2000 ms the selector opens even if the window is still active.
  while (main && main->isActiveWindow() && waited.elapsed() < 2000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  LWindowIdentity identity;
  identity.number = LUserSettingGetInt("Settings", "ScreenCaptureWindowID", 0);
  const bool chosen = RunApplicationWindowSelector(this, identity) && identity.number > 0;
  if (m_actions.showMainWindow) m_actions.showMainWindow();
  m_busy = false;
  // Zero stands for a cancelled choice and leaves the stored window or rectangle as it was.
  ApplyChosenWindow(chosen ? identity.number : 0);
}

void RecordingAreaSelectPanel::ApplyChosenWindow(int32_t number) {
  m_windows.Refresh();
  if (number > 0) {
    const LWindowListEntry* entry = m_windows.Find(number);
    // A window that has closed since it was picked is stored with an empty owner;
    // UpdateSelectionText then describes the rectangle instead.
    StoreWindowArea(number, entry ? entry->ownerName : "");
  }
  UpdateSelectionText();
  AddCurrentSelection();
  // Sent for number 0 as well, so the main window hears from the panel after a cancelled choice
  // too.
  if (m_actions.areaChanged) m_actions.areaChanged(2);
}

std::vector<RecordingAreaSelectPanel::MenuItem> RecordingAreaSelectPanel::BuildDisplayMenu() const {
  std::vector<MenuItem> items;
  const int count = LGetDisplayCount();
  for (int n = 1; n <= count; ++n) {
    int width = 0, height = 0;
    LGetDisplaySize(n, width, height);
    char name[260], title[600];
    LGetDisplayName(n, name);
    snprintf(title, sizeof(title), "%d x %d %s (%s)", width, height, DisplayKind(n, true), name);
    // The command carries the display number, which OnCommand gets back by subtraction. It accepts
    // up to display 10, which is 8120, just below the next command in use.
    items.push_back({kAreaCmdDisplayFirst + n, title});
  }
  return items;
}

std::vector<RecordingAreaSelectPanel::MenuItem> RecordingAreaSelectPanel::BuildPreviousSelectionsMenu() {
  m_windows.Refresh();
  std::vector<MenuItem> items;
  const int count = std::min(LUserSettingGetInt(kSelections, "Count", 0), kMaxSelections);
  for (int i = 1; i <= count; ++i) {
    const std::string text = Entry(i);
    if (text.empty()) continue;
    char key[32];
    snprintf(key, sizeof(key), "Item %d", i);
    // The command follows the stored slot and not the place in the menu, so skipped blanks don't
    // shift it: item 3 gives 8102, which becomes index 2 and reads "Item 3" again.
    items.push_back({kAreaCmdPreviousFirst + i - 1, GetSelectionMenuTitle(key, text.c_str())});
  }
  const int displays = LGetDisplayCount();
  if (items.empty() && displays >= 2) {
    // Nothing chosen yet: the displays themselves, which select that
    // display when chosen.
    for (int n = 0; n <= displays; ++n) {
      int width = 0, height = 0;
      LGetDisplaySize(n, width, height);
      char title[300];
      snprintf(title, sizeof(title), "%d x %d %s", width, height, n == 0 ? "Virtual Desktop" : DisplayKind(n, false));
      items.push_back({kAreaCmdFallbackDisplayFirst + n, title});
    }
  }
  return items;
}

void RecordingAreaSelectPanel::ShowDisplayMenu() {
  LMenu menu;
  menu.Create(this, "");
  for (const MenuItem& item : BuildDisplayMenu()) menu.AddItem(item.command, item.title.c_str());
  // Under the button whose arrow opened it: "Region" to draw on a display,
  // "Full Screen" to take one whole.
  int x = 0, y = 0, w = 0, h = 0;
  GetControlRect(m_drawOnDisplayMode ? kAreaCmdDraw : kAreaCmdThisDisplay, &x, &y, &w, &h);
  PopupMenuAt(&menu, x, y + h);
}

void RecordingAreaSelectPanel::ShowPreviousSelectionsMenu() {
  LMenu menu;
  menu.Create(this, "");
  for (const MenuItem& item : BuildPreviousSelectionsMenu()) menu.AddItem(item.command, item.title.c_str());
  int x = 0, y = 0, w = 0, h = 0;
  GetControlRect(kAreaCmdPrevious, &x, &y, &w, &h);
  PopupMenuAt(&menu, x, y + h);
}

// Menu items with a number in their command are handled first, by range, and return early. The
// fixed commands in the switch end with UpdateControls, which brings the buttons in line with the
// settings.
void RecordingAreaSelectPanel::OnCommand(uint32_t command, uint32_t detail) {
  const int id = int(command);
  if (id >= kAreaCmdPreviousFirst && id < kAreaCmdPreviousFirst + kMaxSelections) {
    ApplyPreviousSelection(id - kAreaCmdPreviousFirst);
    return;
  }
  if (id >= kAreaCmdFallbackDisplayFirst && id <= kAreaCmdFallbackDisplayFirst + 9) {
    SelectDisplay(id - kAreaCmdFallbackDisplayFirst);
    return;
  }
  if (id >= kAreaCmdDisplayFirst && id <= kAreaCmdDisplayFirst + 10) {
    const int n = id - kAreaCmdDisplayFirst;
    if (!m_drawOnDisplayMode) {
      SelectDisplay(n);
      return;
    }
    // Carries the display over to DrawArea, which runs later from a timer.
    m_drawDisplay = n;
    if (n != DisplayOfMainWindow()) {
      char warn[260];
      _LUserSettingGetString("Settings", "DrawSelectionAnotherMonitorWarn", "", warn);
      if (strcmp(warn, "0") != 0 && m_actions.showDontShowAgain) {
        char name[260];
        LGetDisplayName(n, name);
        std::string text = std::string("You are about to draw a selection rectangle in another display named '") +
                           name + "'.\r\nPlease move the mouse to '" + name +
                           "' to draw the rectangle after Movra gets hidden.";
        // Cuts the message to 259 characters, so very long display names cost the end of the text.
        if (text.size() > 259) text.resize(259);
        bool ticked = false;
        m_actions.showDontShowAgain(text.c_str(), "Draw Selection Rectangle", "Do not show this message again.",
                                    &ticked, "Continue");
        // Without the tick "1" is stored, and the warning comes again next time.
        SettingsStoreText("Settings", "DrawSelectionAnotherMonitorWarn", ticked ? "0" : "1");
      }
    }
    // m_drawDisplay is already set, so the command below keeps that display instead of taking the
    // main window's.
    OnCommand(kAreaCmdDraw, 0);
    return;
  }
  switch (id) {
    case kAreaCmdWholeDesktop:
      SelectDisplay(0);
      if (m_actions.sendCommand) m_actions.sendCommand(2017);
      break;
    case kAreaCmdThisDisplay:
      SelectDisplay(DisplayOfMainWindow());
      if (m_actions.sendCommand) m_actions.sendCommand(2017);
      break;
    case kAreaCmdDisplayMenu:
      ShowDisplayMenu();
      break;
    case kAreaCmdDrawOnDisplayMenu:
      // The display items share their commands between drawing and whole-display choice, and this
      // flag tells them apart. It relies on the chosen item's command arriving before
      // ShowDisplayMenu returns.
      m_drawOnDisplayMode = true;
      ShowDisplayMenu();
      m_drawOnDisplayMode = false;
      break;
    case kAreaCmdDraw:
      // Found out before the main window is hidden, while its place on the screen still counts.
      if (m_drawDisplay == 0) m_drawDisplay = DisplayOfMainWindow();
      SettingsStoreText("Settings", "RedScreenSelectionBorder", "1");
      if (m_actions.hideMainWindow) m_actions.hideMainWindow();
      // The delay gives the main window time to leave the screen before the overlay opens. With
      // the view as context, Qt drops the call if the view is destroyed first.
      QTimer::singleShot(200, GetHandle(), [this] { DrawArea(); });
      break;
    case kAreaCmdChooseWindow:
      ChooseWindow();
      break;
    case kAreaCmdFollowCursor:
      // The panel doesn't change the setting itself; UpdateControls below shows whatever the
      // settings store then holds.
      if (m_actions.sendCommand) m_actions.sendCommand(2019);
      break;
    case kAreaCmdShowCursor:
      SettingsStoreText("Settings", "ShowCursor", GetCheck(kAreaCmdShowCursor) ? "1" : "0");
      if (m_actions.areaChanged) m_actions.areaChanged(0);
      break;
    case kAreaCmdPrevious:
      ApplyPreviousSelection(0);
      break;
    case kAreaCmdReset:
      // No list control: the full-screen reference rectangle.
      ApplyPreviousSelection(-1);
      break;
    case kAreaCmdPreviousMenu:
      ShowPreviousSelectionsMenu();
      break;
    case kAreaCmdColorEffects:
    case kAreaCmdTextCaption:
    case kAreaCmdGreenScreen:
    case kAreaCmdWebcamOverlay: {
      if (id != kAreaCmdWebcamOverlay && LSplitTestIsOn("MOVRAHotbuttoneffectson", "MOVRAHotbuttoneffectsoff")) {
        // Only the pressed one shows pressed, and only while its section
        // is about to open.
        const int open = m_actions.openEffectSection ? m_actions.openEffectSection() : 0;
        const int section = id == kAreaCmdColorEffects ? 1 : id == kAreaCmdTextCaption ? 2 : 4;
        for (int other : {int(kAreaCmdColorEffects), int(kAreaCmdTextCaption), int(kAreaCmdGreenScreen)})
          SetCheck(other, other == id && open != section);
      }
      if (m_actions.showEffectSection) m_actions.showEffectSection(id);
      break;
    }
    case kAreaCmdWatermark:
      if (m_actions.showEffectSection) m_actions.showEffectSection(id);
      // The watermark has no section that stays open, so its button doesn't stay pressed.
      if (LSplitTestIsOn("MOVRAHotbuttoneffectson", "MOVRAHotbuttoneffectsoff")) SetCheck(kAreaCmdWatermark, false);
      break;
    default:
      LEmbeddedWindow::OnCommand(command, detail);
      // Commands left to the base class skip the update of the controls.
      return;
  }
  UpdateControls();
}
