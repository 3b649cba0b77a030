// The main window's menus, toolbar contents, keyboard table look-up, pop-up
// menus, the quit confirmation and the application's key-event filter.
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "app/library/recordings_panel.h"
#include "app/library/video_to_text.h"
#include "app/main/app_shell.h"
#include "app/effects_ui/effect_panel.h"
#include "app/main/main_dialog.h"
#include "app/main/message_box.h"
#include "app/options/app_settings.h"
#include "app/options/output_naming.h"
#include "app/panels/recording_area_panel.h"
#include "app/services/feature_variants.h"
#include "core/os/display.h"
#include "core/os/hot_key.h"
#include "core/os/key_table.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "gui/paint/info_bar.h"
#include "gui/paint/tabbed_toolbar.h"
#include "gui/window/menu.h"
#include "gui/window/views.h"
#include "gui/window/window_manager.h"
#include "platform/gui/qt_keys.h"

namespace {

// The parameter is a reference to an array of five chars, so the compiler takes just a literal of
// four characters plus its terminator. A mistyped code such as "quitt" does not compile.
int32_t Four(const char (&code)[5]) { return int32_t(LFourCharCode(code)); }

// Empty text and "0" count as off and any other text as on, so "1", "yes" and even "00" are on.
bool SettingOn(const char* key) {
  char text[260];
  _LUserSettingGetString("Settings", key, "", text);
  return text[0] && strcmp(text, "0") != 0;
}

// The menu passes in its own table choice, which wins over both tests. The toolbar passes false,
// so its title goes by the two tests alone. With the first test on, the second picks between
// "Webcam Overlay" and "Picture-in-Picture".
const char* OverlayTitle(bool table68) {
  if (table68) return "Camera Overlay";
  if (SplitTestC3rd()) return SplitTestYl0b() ? "Webcam Overlay" : "Picture-in-Picture";
  return "Camera Overlay";
}

// The menu bar's rows: -1 with a title opens a submenu, -1 without closes
// it, 0 is a separator.
std::vector<LMenuEntry> MenuRows(bool table68) {
  // This part ends with "Screen Capture" still open. The area rows added next land inside it, and
  // its closing row stands in the last part, so the three parts must be joined in this order.
  std::vector<LMenuEntry> rows = {
      {-1, "File", -1},
      {kCmdRecord, "&Record", -1},
      {kCmdPause, "&Pause", -1},
      {kCmdStop, "&Stop", -1},
      {0, nullptr, -1},
      {kCmdSnapshot, "Capture Snapshot", -1},
      {0, nullptr, -1},
      {2008, "Schedule Recording...", -1},
      {kCmdShowRecordings, "Manage Recordings...", -1},
      {-1, nullptr, -1},
      {-1, "Effects", -1},
      {2023, OverlayTitle(table68), -1},
      {2011, "Text Caption", -1},
      {2012, "Color and Video", -1},
      {2024, "Green Screen", -1},
      {2013, "Insert Watermark...", -1},
      {-1, nullptr, -1},
      {-1, "Screen Capture", -1},
  };
  // The sizes become a submenu with its own opening and closing row. ShowScreenMenu offers the
  // same seven sizes by counting up from 5016, so a size added or moved here has to be changed
  // there too.
  if (table68) {
    const LMenuEntry sizes[] = {{-1, "Select Area", -1},
                                {5016, "320x240 (4:3)", -1},
                                {5017, "640x360 (16:9)", -1},
                                {5018, "640x480 (4:3)", -1},
                                {5019, "848x480 (16:9)", -1},
                                {5020, "1024x768 (4:3)", -1},
                                {5021, "1280x720 (16:9)", -1},
                                {5022, "1920x1080 (16:9)", -1},
                                {0, nullptr, -1},
                                {5023, "Custom size", -1},
                                {-1, nullptr, -1}};
    rows.insert(rows.end(), std::begin(sizes), std::end(sizes));
  } else {
    rows.push_back({5013, "Select Area", -1});
  }
  // Row 2380 is the place where BuildPreviousSelectionsMenu hangs its submenu. Of the two closing
  // rows after the zoom values, the first ends "Zoom" and the second ends "Screen Capture", opened
  // in the first part; dropping one would put "View" inside another menu.
  const LMenuEntry rest[] = {
      {-1, "Select Window", -1},
      {5014, "Follow selected window", -1},
      {5015, "Follow active window", -1},
      {-1, nullptr, -1},
      {-1, "Entire Desktop", -1},
      {2015, "Capture Primary Monitor", -1},
      {2016, "Capture Secondary Monitor", -1},
      {2200, "Select Application Window to Capture...", -1},
      {2017, "Capture Whole Desktop", -1},
      {-1, nullptr, -1},
      {2380, "Previous Selections", -1},
      {0, nullptr, -1},
      {2019, "Center Recording on Cursor", -1},
      {-1, "Zoom", -1},
      {2331, "25%", -1},
      {2332, "50%", -1},
      {2333, "75%", -1},
      {2334, "100%", -1},
      {2335, "150%", -1},
      {2336, "200%", -1},
      {-1, nullptr, -1},
      {-1, nullptr, -1},
      {-1, "View", -1},
      {2018, "Show Preview at Actual Size", -1},
      {kCmdFullScreen, "Full Screen", -1},
      {kCmdShowRecordings2, "Recordings", -1},
      {-1, nullptr, -1},
      {-1, "Tools", -1},
      {2013, "Insert Watermark...", -1},
      {2008, "Schedule Recording...", -1},
      {0, nullptr, -1},
      {2351, "Encoder Options...", -1},
      {2352, "Video Screen Output Options...", -1},
      {0, nullptr, -1},
      {2040, "Mouse Options...", -1},
      {2041, "Audio Options...", -1},
      {2044, "Output Options...", -1},
      {2379, "Other Options...", -1},
      {-1, nullptr, -1},
  };
  rows.insert(rows.end(), std::begin(rest), std::end(rest));
  return rows;
}

// Tabs of the toolbar: static, built on first use.
const LToolBarItem kHomeItems[] = {
    {8, 2007, 668, "Screen", "Screen", "Record the screen"},
    {7, 2004, 675, "Webcam", "Webcam", "Record from a web camera"},
    {7, 2005, 641, "Device", "Device", "Record from video device"},
    {7, 2006, 655, "Network", "Network", "Record from a network camera"},
    {6, 0, 0, nullptr, nullptr, nullptr},
    {7, kCmdShowRecordings, 664, "Recordings", "Recordings", "Play and Manage Recording(s) in Output Folder"},
    {6, 2344, 0, nullptr, nullptr, nullptr},
    {0, 2041, 635, "Audio", "Audio", "Adjust audio settings"},
    {6, 2345, 0, nullptr, nullptr, nullptr},
    {16, 2367, 715, "Share", "Share", "Share your recording"},
    {6, 0, 0, nullptr, nullptr, nullptr},
    {0, 2040, 657, "Settings", "Settings", "Adjust mouse settings"},
};

// BuildToolBar greys the commands 2701 to 2710 except the two folder buttons, 2704 and 2705. A new
// button that needs a selection but has a number outside that range, like 2726 here, is not greyed
// by that loop.
const LToolBarItem kRecordingsItems[] = {
    {0, 2701, 716, "Play/View", "Play/View", "Play the selected recording or view the selected snapshot"},
    {0, 2703, 718, "Delete", "Delete", "Delete the selected recordings and snapshots"},
    {0, 2726, 728, "Trim", "Trim", "Trim the selected recording to the start or end"},
    {6, 0, 0, nullptr, nullptr, nullptr},
    {16, 2712, 717, "Save As", "Save As", "Save the selected recordings and snapshots"},
    {0, 2710, 727, "Email", "Email", "Email selected video or snapshot"},
    {3, 2709, 726, "Upload", "Upload", "Share the selected recordings and snapshots"},
    {6, 0, 0, nullptr, nullptr, nullptr},
    {0, 2704, 720, "Video Folder", "Video Folder", "Open videos folder"},
    {0, 2705, 719, "Snaps Folder", "Snaps Folder", "Open snapshots folder"},
    {6, 0, 0, nullptr, nullptr, nullptr},
    {0, 2729, 671, "Video To Text", "Video To Text", "Translate video's audio to text"},
    {6, 0, 0, nullptr, nullptr, nullptr},
    {0, 2707, 724, "Convert", "Convert", "Convert with Pixora Image Converter or Convra Video Converter"},
    {0, 2708, 725, "Edit", "Edit", "Edit with Vidora Video Editor or Photra Photo Editor"},
    {0, 2706, 723, "Burn", "Burn", "Write to a disc with Discra Disc Writer"},
};

const LToolBarItem kHelpItems[] = {
    {0, int32_t(0x61686c70), 650, "Help", "Help", "Open help page"},  // 'ahlp'
    {0, 2607, 672, "Video Tutorials", "Video Tutorials", "Open video tutorials webpage"},
    {0, 2355, 662, "Problem Solver", "Problem Solver", "Open link to technical support"},
    {0, 2362, 665, "Report Bug", "Report Bug", "Submit a Bug Report"},
};

const LToolBarItem kSuiteItems[] = {
    {0, 1012, 608, "Image Converter", "Image Converter", "Start Pixora Image Converter"},
    {0, 1013, 609, "Video Converter", "Video Converter", "Start Convra Video Converter"},
    {0, 1016, 607, "Video Editor", "Video Editor", "Start Vidora Video Editor"},
    {0, 1020, 611, "Photo Editor", "Photo Editor", "Start Photra Photo Editor"},
    {0, 1028, 610, "Disc Writer", "Disc Writer", "Start Discra Disc Writer"},
    {0, 1029, 606, "Audio Editor", "Audio Editor", "Start Sondra Audio Editor"},
};

// The application's key filter: every key event of the program passes here
// before it reaches a widget.
class LMainWindowKeyFilter : public QObject {
 public:
  // The owner is a plain pointer that the filter does not own. MainDialog has to take the filter
  // off the application before it goes, which RemoveKeyFilter does.
  explicit LMainWindowKeyFilter(MainDialog* owner) : m_owner(owner) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Installed on the application, the filter is called for events of every kind, so this cheap
    // test comes first. False lets the event go on to its widget; true ends its way here.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    // Keys of the main window only, seen once, where they first arrive: at
    // the focused widget (or the window without one), not again on their way
    // to the top. A hidden window of the program that kept the keyboard
    // focus (a closed progress window) passes its keys to the main window.
    auto* target = qobject_cast<QWidget*>(watched);
    // Without a native window there is nothing to compare with, and events sent to objects that
    // are not widgets are passed on untouched.
    QWidget* native = m_owner->GetNativeWindow();
    if (!target || !native) return false;
    QWidget* window = target->window();
    // Another window's key passes this test in one case: that window is hidden while the main
    // window is visible. A visible dialog keeps its own keys.
    if (window != native && (window->isVisible() || !native->isVisible())) return false;
    QWidget* focus = QApplication::focusWidget();
    // Qt offers an unhandled key to the parent widgets in turn, and the filter sees each of those
    // steps. Accepting the key just at the focus widget, or at the window when the focus lies
    // elsewhere, keeps one press from running its command several times.
    if (watched != (focus && focus->window() == window ? focus : window)) return false;
    // The cast holds because the type test above lets through key presses and releases alone,
    // which Qt delivers as QKeyEvent.
    return m_owner->HandleLocalKeyEvent(static_cast<QKeyEvent*>(event));
  }

 private:
  MainDialog* m_owner;
};

// The main window's key handler: the keyboard table's commands.
class LMainWindowKeyHandler : public LKeyHandler {
 public:
  explicit LMainWindowKeyHandler(MainDialog* owner) : m_owner(owner) {}
  bool OnKeyDown(LKey key) override { return m_owner->OnKeyDown(key); }
  // A repeat takes the same way as the first press, so a held key runs its command again and
  // again.
  bool OnKeyRepeat(LKey key) override { return m_owner->OnKeyDown(key); }

 private:
  MainDialog* m_owner;
};

}  // namespace

// --- keyboard ---

int32_t MainDialog::FindKeyCommand(LKey key) const {
  // Case does not matter for characters; the first matching row wins.
  const auto normal = [](uint32_t code) {
    // A virtual key is compared by its own bits and the three modifiers. Other bits of the code
    // are dropped, so they cannot keep a row from matching.
    if (code & kLKeyVirtualKeyMask) return code & (kLKeyVirtualKeyMask | kLKeyCommand | kLKeyShift | kLKeyOption);
    uint32_t c = code & kLKeyCharacterMask;
    // Lower case is folded to upper case, 'a' (97) to 'A' (65), in the pressed key and in the
    // table's rows alike. Shift stays a separate bit, so Shift+A and A remain two different keys.
    if (c >= 'a' && c <= 'z') c -= 32;
    return c | (code & (kLKeyCommand | kLKeyShift | kLKeyOption));
  };
  const uint32_t wanted = normal(key.code);
  // The order of m_keys matters: a later row with the same key is not reached. A result of 0 means
  // no command, so a row with command 0 would look like a key that is not in the table.
  for (const LKeyToCommandMap& row : m_keys)
    if (normal(row.key.code) == wanted) return row.command;
  return 0;
}

namespace {

// The program menu's own keys, beside the keyboard table.
const LKeyToCommandMap kApplicationKeys[] = {
    {LKey(kLKeyCommand | 'Q', false), int32_t(0x71756974)},                // 'quit'
    {LKey(kLKeyCommand | 'H', false), int32_t(0x68696465)},                // 'hide'
    {LKey(kLKeyCommand | 'W', false), int32_t(0x636c6f73)},                // 'clos' of the File menu
    {LKey(kLKeyCommand | 'M', false), int32_t(0x6d696e69)},                // 'mini' of the Window menu
    {LKey(kLKeyCommand | kLKeyOption | 'M', false), int32_t(0x6d696e61)},  // 'mina'
    {LKey(kLKeyCommand | kLKeyShift | '/', false), kCmdHelpIndex}};        // the Help menu's first item

}  // namespace

// Unlike FindKeyCommand, this folds the pressed key but not the rows, so letters in
// kApplicationKeys must be written in upper case. Command+q becomes Command+'Q' and finds the quit
// row.
int32_t MainDialog::FindApplicationKeyCommand(LKey key) const {
  uint32_t code = key.code;
  // Virtual keys are left out because their low bits are not letters. Taking 32 from a lower-case
  // letter changes its character bits alone, so the modifiers in the same number survive.
  if (!(code & kLKeyVirtualKeyMask) && (code & kLKeyCharacterMask) >= 'a' && (code & kLKeyCharacterMask) <= 'z')
    code -= 32;
  for (const LKeyToCommandMap& row : kApplicationKeys)
    if (row.key.code == (code & (kLKeyCharacterMask | kLKeyVirtualKeyMask | kLKeyCommand | kLKeyShift | kLKeyOption)))
      return row.command;
  return 0;
}

// Walks the menu and its submenus and writes the key after a tab in each item's text, which Qt
// draws in the shortcut column. This is text only: no QAction shortcut is set, so the key itself
// still comes through the key filter.
void MainDialog::ShowMenuKeys(QMenu* menu) {
  if (!menu) return;
  for (QAction* action : menu->actions()) {
    if (QMenu* sub = action->menu()) {
      ShowMenuKeys(sub);
      continue;
    }
    // A text that already has a tab is left alone. That lets the pass run several times over one
    // menu without adding the key twice, and it keeps the titles that BuildMenus writes with their
    // own keys.
    if (action->isSeparator() || action->text().contains('\t')) continue;
    const int32_t command = action->data().toInt();
    LKey key;
    // An item may have several rows in the table. The first one that is not shadowed is shown,
    // since FindKeyCommand gives a key to its first matching row and a shadowed row would name a
    // key that does something else.
    for (size_t i = 0; i < m_keys.size(); ++i)
      if (m_keys[i].command == command && !LKeyRowIsShadowed(m_keys.data(), i)) {
        key = m_keys[i].key;
        break;
      }
    // The program's own keys fill in just where the table gave none, the same precedence OnKeyDown
    // uses. Once a key is found, key.code is set and later rows no longer replace it.
    for (const LKeyToCommandMap& row : kApplicationKeys)
      if (!key.code && row.command == command) key = row.key;
    if (!key.code) continue;
    char text[260];
    key.GetText(text);
    action->setText(action->text() + "\t" + QString::fromUtf8(text));
  }
}

// True means the key was used. The order decides who gets it: the help key, the recordings list,
// the keyboard table, then the program's own keys.
bool MainDialog::OnKeyDown(LKey key) {
  if (!IsWindow() || m_shutDown) return false;
  // The caption shows the last key (when it shows keyboard clicks).
  if (m_effectPanel) {
    // The caption is told before the command look-up, so it also gets keys that run no command
    // here.
    char text[260];
    key.GetText(text);
    m_effectPanel->ShowCaptionKey(text);
  }
  // Command+Shift+/ is the help menu's own: its first item.
  if ((key.code & ~kLKeyCharacterMask) == (kLKeyCommand | kLKeyShift) && (key.code & kLKeyCharacterMask) == '/') {
    // The same key stands in kApplicationKeys, where ShowMenuKeys reads it for the item's text.
    // Handling it here puts it ahead of the recordings list and the table. The modifiers must
    // match exactly: with Option added, the key goes on to the look-ups below.
    SendCommand(kCmdHelpIndex);
    return true;
  }
  // While the list takes a key, a table row for the same key does not run, so this has to stay
  // before the look-up.
  if (HandleRecordingsListKey(key)) return true;
  int32_t command = FindKeyCommand(key);
  // The table is asked first, so a row in m_keys replaces the program's own meaning of that key.
  if (command == 0) command = FindApplicationKeyCommand(key);
  if (command == 0) return false;
  // Escape leaves full screen; outside it the key goes on (it closes a
  // menu or a pop-up first).
  if (command == kCmdLeaveFullScreen && !IsFullScreen()) return false;
  SendCommand(uint32_t(command));
  return true;
}

// Sorts out the keys that belong to someone else before the handler sees them. The result goes
// back through the event filter, so true keeps the event from its widget.
bool MainDialog::HandleLocalKeyEvent(QKeyEvent* event) {
  if (!event || !IsWindow() || m_shutDown || !m_keyHandler) return false;
  // An open dialog or pop-up menu needs its own keys, such as Enter, Escape and the arrows.
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
  // Shift is left out on purpose of this set: Shift with a letter is ordinary typing in a text
  // field and must not count as a shortcut there.
  const Qt::KeyboardModifiers held = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  QWidget* focus = QApplication::focusWidget();
  const bool textFocus = focus && (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
                                   qobject_cast<QPlainTextEdit*>(focus));
  // In a text field plain typing stays with the field, while a key with Ctrl, Alt or Meta held
  // still reaches the commands. A plain F5 therefore does not record while such a field has the
  // focus.
  if (textFocus && !held) return false;
  // Tab moves the focus as usual.
  if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && !held) return false;
  // From here on the key is in the program's own form, the one the tables are written in.
  const LKey key = LKeyFromQtKeyEvent(*event);
  if (event->type() == QEvent::KeyPress) {
    // m_lastKey is set before the handler runs, so a command started by this press already finds
    // the new key there.
    m_lastKey = key;
    return m_keyHandler->HandleKeyDown(key, event->isAutoRepeat());
  }
  // A key up: the remembered key keeps its modifiers only. The releases the
  // X server's auto-repeat puts between repeated presses are not key ups:
  // the presses already go to the repeat operation.
  if (event->type() != QEvent::KeyRelease || event->isAutoRepeat()) return false;
  m_lastKey.code &= kLKeyModifierMask;
  return m_keyHandler->HandleKeyUp(key, false);
}

// May be called again: the handler and the filter are made once and kept, while the window is set
// and the handler attached on each call. The handler comes first because HandleLocalKeyEvent turns
// every key away without one.
void MainDialog::InstallKeyFilter() {
  if (!m_keyHandler) m_keyHandler.reset(new LMainWindowKeyHandler(this));
  m_keyHandler->window = this;
  AttachKeyHandler(m_keyHandler.get());
  if (!m_keyFilter && QCoreApplication::instance()) {
    m_keyFilter.reset(new LMainWindowKeyFilter(this));
    QCoreApplication::instance()->installEventFilter(m_keyFilter.get());
  }
}

// The filter is taken off the application before it is destroyed. The handler is detached but
// kept, so a later InstallKeyFilter attaches the same object again.
void MainDialog::RemoveKeyFilter() {
  if (m_keyFilter && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(m_keyFilter.get());
  m_keyFilter.reset();
  if (m_keyHandler) DetachKeyHandler(m_keyHandler.get());
}

// --- menus ---

void MainDialog::BuildApplicationMenu() {
  // The program's own menu: no services and no "Hide Others" here.
  const LMenuEntry rows[] = {
      {-1, "Movra", -1},
      {Four("abou"), "About Movra", -1},
      {0, nullptr, -1},
      {Four("pref"), "Settings...", -1},
      {0, nullptr, -1},
      {Four("hide"), "Hide Movra", -1},
      {Four("shal"), "Show All", -1},
      {0, nullptr, -1},
      {Four("quit"), "Quit Movra", -1},
      {-1, nullptr, -1},
  };
  // This menu has to be the first one in the main menu, because RebuildMenusGuarded keeps the
  // entry at index 0 and builds the others again.
  LMenuBuildMainMenu(this, rows, int(std::size(rows)), nullptr, 0);
  ShowMenuKeys(LMenuGetMainMenu().menu);
}

// The bar is attached first and the program's own menu built before the others. A second call does
// nothing while m_menuBar is set; RemoveMenuBar clears it, and then a new bar can be made.
void MainDialog::CreateMenuBar() {
  QWidget* native = GetNativeWindow();
  if (!native || m_menuBar) return;
  m_menuBar = new QMenuBar(native);
  m_menuBar->setObjectName("movraMenuBar");
  LMenuAttachMenuBar(m_menuBar);
  BuildApplicationMenu();
  BuildMenus();
  // Fills m_helpLinks and adds the links to the Help menu BuildMenus has just made. It has to
  // follow BuildMenus, since the Help menu must exist; later rebuilds put the links back from the
  // stored list.
  AddHelpLinks();
  // RebuildMenusFromAreaPanel does nothing unless this is set, so it is set once the first full
  // build is complete.
  m_menusNeedRebuild = true;
  m_menuBar->adjustSize();
  m_menuBar->raise();
  m_menuBar->show();
}

// The toolkit's height is multiplied by the backing scale and rounded, so a hint of 22 at scale
// 1.5 gives 33. A hidden bar counts as 0, and LayoutControls then starts at the top edge.
int MainDialog::GetMenuBarHeight() const {
  if (!m_menuBar || !m_menuBar->isVisible()) return 0;
  return int(m_menuBar->sizeHint().height() * GetBackingScale() + 0.5);
}

// The least size is 130 character widths by 30 character heights, plus the menu bar. With
// characters of 7.5 by 15 and a bar of 33 that is 975 by 483. Both pointers are written without a
// test, so neither may be null.
void MainDialog::GetMinimumWindowSize(int* width, int* height) const {
  *width = int(GetCharWidthPixels() * 130 + 0.5f);
  *height = int(GetCharHeightPixels() * 30 + 0.5f) + GetMenuBarHeight();
}

// The size is worked out at the moment of the call. If the character size changes or the menu bar
// is shown or hidden, this must be called again for the limit to follow.
void MainDialog::ApplyMinimumWindowSize() {
  int width = 0, height = 0;
  GetMinimumWindowSize(&width, &height);
  // (The toolkit grows a smaller window to it.)
  SetMinSize(width, height);
}

// The rows hold titles and commands but no state, so after each build the check marks, the zoom
// and the greyed items are set again from the settings and the effect panel. Any new state of a
// menu item has to be restored here too, or a rebuild loses it.
void MainDialog::BuildMenus() {
  const bool table68 = SplitTestB4ml();
  const std::vector<LMenuEntry> rows = MenuRows(table68);
  // The items show their keys; the keys themselves reach the table through
  // the key filter (one way for every key, none consumed on the way).
  LMenuBuildMainMenu(this, rows.data(), int(rows.size()), nullptr, 0);
  ShowMenuKeys(LMenuGetMainMenu().menu);
  BuildPreviousSelectionsMenu();
  LCocoaMenuImpl::checkItem(LMenuGetMainMenu().menu, 2018, SettingOn("ActualSizePreview"));
  // One page is open at a time, so at most one of the four items below is checked. The pages do
  // not follow the order of the commands: page 1 is item 2012 and page 2 is 2011.
  const int page = GetEffectPanelPage();
  LCocoaMenuImpl::checkItem(LMenuGetMainMenu().menu, 2012, page == 1);
  LCocoaMenuImpl::checkItem(LMenuGetMainMenu().menu, 2011, page == 2);
  LCocoaMenuImpl::checkItem(LMenuGetMainMenu().menu, 2023, page == 3);
  LCocoaMenuImpl::checkItem(LMenuGetMainMenu().menu, 2024, page == 4);
  LCocoaMenuImpl::checkItem(LMenuGetMainMenu().menu, 2019, SettingOn("FollowCursor"));
  // Checks the stored zoom's item, and also applies that zoom when it differs from the one in use.
  SetZoom(LUserSettingGetInt("Settings", "Zoom", 100));
  // Following the active window has no capture behind it: the item says so.
  if (QMenu* main = LMenuGetMainMenu().menu) {
    // Qt does not show the tooltips of menu items unless the menu itself is told to, so the loop
    // finds the menus that hold this item and turns them on there.
    LCocoaMenuImpl::enableItem(main, 5015, false);
    LCocoaMenuImpl::setItemToolTip(main, 5015, "Not available: choose a window to follow instead");
    if (QAction* item = LCocoaMenuImpl::findFirstItem(main, 5015))
      for (QObject* owner : item->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(owner)) menu->setToolTipsVisible(true);
  }
  // These titles bring their own key after the tab. They are set after ShowMenuKeys has run, so
  // they replace whatever it wrote, and its next pass skips them because of the tab.
  LMenuSetMainMenuItemTitle(kCmdPause, "&Pause\tF6");
  LMenuSetMainMenuItemTitle(kCmdShowRecordings2, "Recordings\tCtrl+L");
  AddWindowAndHelpMenus();
}

namespace {

// The Help menu is made and later found again by this title, so both places must use the same
// text.
const char* const kHelpMenuTitle = "Help";

}  // namespace

void MainDialog::AddWindowAndHelpMenus() {
  LMenu& main = LMenuGetMainMenu();
  if (!main.menu) return;
  // "File" gets the window's close item.
  if (QMenu* file = LMenuFindMainSubmenu("File")) {
    // The wrapper is local and the menu belongs to the main menu, so the pointer is taken out
    // before the wrapper's scope ends. The other menus in this function are let go in the same
    // way.
    LMenu files;
    files.SetMenu(file);
    files.AddSeparator();
    files.AddItem(Four("clos"), "Close Window");
    files.menu = nullptr;
  }
  LMenu window;
  window.Create(this, "Window");
  window.AddItem(Four("maxi"), "Maximize");
  window.AddItem(Four("mini"), "Minimize");
  window.AddItem(Four("mina"), "Minimize All");
  window.AddSeparator();
  window.AddItem(Four("bfrt"), "Bring All to Front");
  window.AddItem(Four("frnt"), "Arrange in Front");
  main.AddSubmenuWithTitle(&window, "Window");
  window.menu = nullptr;  // the main menu keeps it
  // The Help menu starts empty: its first item opens the help index.
  LMenu help;
  help.Create(this, kHelpMenuTitle);
  help.AddItem(kCmdHelpIndex, "Movra Video Capture Software Help");
  help.AddSeparator();
  // Command 0 stands for a separator in this list, and the loop below does not look at its title.
  const struct {
    int32_t command;
    const char* title;
  } items[] = {{9005, "Movra Home Page"},
               {9006, "Technical Support Page"},
               {9007, "Send Improvement Suggestion or Feedback"},
               {9008, "Send Bug Report"},
               {9010, "Sign up to Newsletter"},
               {0, nullptr},
               {9030, "Like KOV Software on Facebook"},
               {9031, "Follow KOV Software on Twitter"},
               {9002, "Install Related Tools..."},
               {0, nullptr},
               {9009, "KOV Software Home Page"},
               {0, nullptr},
               {9405, "Check for New Version"}};
  for (const auto& item : items) item.command ? help.AddItem(item.command, item.title) : help.AddSeparator();
  main.AddSubmenuWithTitle(&help, kHelpMenuTitle);
  help.menu = nullptr;
  // The help links of the window, kept from AddHelpLinks, after them.
  AddHelpLinksToMenu();
  // This second pass gives the Window and Help items their keys, since they did not exist when
  // BuildMenus made its first pass. Items already marked are skipped.
  ShowMenuKeys(main.menu);
}

void MainDialog::AddHelpLinks() {
  // The array is static because m_helpLinks keeps a pointer to it for later rebuilds and commands.
  // Its last row has a null title, which ends the count, here at 2; without that row the count
  // would run past the array.
  static const LHelpLinksData kLinks[] = {
      {"See Recommended Hardware", "+capture/acc/index"}, {"Video Tutorials", "+capture/tutorial"}, {nullptr, nullptr}};
  m_helpLinks.entries = kLinks;
  m_helpLinks.count = 0;
  while (kLinks[m_helpLinks.count].title) ++m_helpLinks.count;
  AddHelpLinksToMenu();
  ShowMenuKeys(LMenuGetMainMenu().menu);
}

void MainDialog::AddHelpLinksToMenu() {
  QMenu* found = LMenuFindMainSubmenu(kHelpMenuTitle);
  if (!found || m_helpLinks.count == 0) return;
  LMenu help;
  help.SetMenu(found);
  // Once per build of the menu.
  for (QAction* action : found->actions())
    if (action->data().toInt() == kCmdFirstHelpLink) {
      // Even on this early way out the wrapper must let go of the menu, which is still in use.
      help.menu = nullptr;
      return;
    }
  if (help.GetItemCount() > 0) help.AddSeparator();
  // A link's command is the first help command plus its index, the sum OnHelpLinkCommand takes
  // apart again. A link with an empty title is left out but keeps its number, so the links after
  // it still open their own pages.
  for (uint64_t i = 0; i < m_helpLinks.count && i < kHelpLinkLimit; ++i)
    if (m_helpLinks.entries[i].title[0]) help.AddItem(kCmdFirstHelpLink + int32_t(i), m_helpLinks.entries[i].title);
  help.menu = nullptr;
}

bool MainDialog::OnHelpLinkCommand(uint32_t command) {
  // Accepts exactly as many commands as there are links: with two links, the first help command
  // and the one after it. Testing the lower bound first also keeps the unsigned subtraction below
  // from wrapping round.
  if (command < uint32_t(kCmdFirstHelpLink) || command >= uint32_t(kCmdFirstHelpLink) + m_helpLinks.count) return false;
  const char* page = m_helpLinks.entries[command - kCmdFirstHelpLink].page;
  // "+name" is a page of the product's own site, "name.html" there.
  std::string name = page[0] == '+' ? page + 1 : page;
  // For example, "+capture/tutorial" loses its plus sign and becomes "capture/tutorial.html".
  OpenMakerWebPage(LMakerPageUrl((name + ".html").c_str(), nullptr));
  return true;
}

void MainDialog::BuildPreviousSelectionsMenu() {
  LMenu sub;
  sub.Create(this, "Previous Selections");
  // The stored count is capped at 10, the number of slots and of commands, so a larger number in
  // the settings cannot run past the array.
  const int count = std::min(10, LUserSettingGetInt("Selections", "Count", 0));
  RecordingAreaSelectPanel* area = GetRecordingAreaPanel();
  // The window list is brought up to date before GetSelectionMenuTitle is asked for titles below,
  // and not at all when there is nothing to show.
  if (area && count > 0) area->RefreshWindowList();
  // All ten slots are gone through, also those past the count, so that a slot no longer in use
  // loses its old text. Index 2 is read from "Item 3" and gets command 8102; an empty item is
  // skipped without moving up the ones after it.
  for (int i = 0; i < 10; ++i) {
    m_previousSelections[i].command = uint16_t(8100 + i);
    m_previousSelections[i].text[0] = 0;
    if (i >= count) continue;
    char key[32], value[260];
    snprintf(key, sizeof(key), "Item %d", i + 1);
    _LUserSettingGetString("Selections", key, "", value);
    if (!value[0]) continue;
    snprintf(m_previousSelections[i].text, sizeof(m_previousSelections[i].text), "%s", value);
    // Shown as the Home tab's list shows it ("owner - title" for a window).
    const std::string title = area ? area->GetSelectionMenuTitle(key, value) : std::string(value);
    sub.AddItem(8100 + i, title.c_str());
  }
  LMenuAddMainMenuSubmenu(this, 2380, &sub);
  // The main menu keeps the submenu.
  sub.menu = nullptr;
}

void MainDialog::SetZoom(int percent) {
  // The menu's check marks follow the zoom; the zoom itself is ApplyZoom's
  // (which comes back here).
  const int values[6] = {25, 50, 75, 100, 150, 200};
  // A zoom that is not among the six values leaves all six unchecked: at 120 no item matches.
  for (int i = 0; i < 6; ++i) LCocoaMenuImpl::checkItem(LMenuGetMainMenu().menu, 2331 + i, values[i] == percent);
  // This test ends the round trip. ApplyZoom must have stored the new percent by the time it calls
  // back, or the two would go on calling each other.
  if (percent != m_zoomPercent) ApplyZoom(percent, false);
}

void MainDialog::RebuildMenusGuarded() {
  // A crash inside a rebuild leaves the marker at 1: no rebuild after that.
  if (SettingOn("MenuRedrawCrash")) return;
  // If the marker cannot be stored, the rebuild is not tried, since a crash in it would leave no
  // trace for the next attempt. CreateMenuBar calls BuildMenus directly, so the menus are still
  // built at the start when the marker is set.
  if (!LUserSettingSetString("Settings", "MenuRedrawCrash", "1")) return;
  if (QMenu* main = LMenuGetMainMenu().menu) {
    // Everything after the program's own menu is built again.
    const QList<QAction*> actions = main->actions();
    // Counting from 1 spares the program's own menu. The loop runs over a copy of the action list,
    // so removing entries from the menu does not shift it.
    for (int i = 1; i < actions.size(); ++i) {
      main->removeAction(actions[i]);
      // Removing the action does not destroy its submenu. It is deleted later, from the event
      // loop, so a rebuild started from one of its own items does not pull the menu away
      // underneath it.
      if (QMenu* sub = actions[i]->menu()) sub->deleteLater();
    }
  }
  BuildMenus();
  // The marker is cleared once BuildMenus has returned. If this write fails, the stored 1 stays
  // and further rebuilds are refused, which is why it is reported.
  if (!LUserSettingSetString("Settings", "MenuRedrawCrash", "0"))
    fprintf(stderr, "movra: the menu marker cannot be stored: %s\n", LSettingGetLastError());
}

void MainDialog::RebuildMenusFromAreaPanel() {
  if (m_menusNeedRebuild) RebuildMenusGuarded();
}

// The main-menu operations of the window, on the application's main menu.
void MainDialog::EnableMenuItem(uint32_t command, bool enable) { LMenuEnableMainMenuItem(int32_t(command), enable); }
// The list ends with a 0, so the caller must put one there. A null list is accepted and does
// nothing.
void MainDialog::EnableMenuItems(const uint32_t* commands, bool enable) {
  for (; commands && *commands; ++commands) LMenuEnableMainMenuItem(int32_t(*commands), enable);
}
void MainDialog::EnableMenuItemRange(uint32_t first, uint32_t last, bool enable) {
  LMenuEnableMainMenuItemRange(int32_t(first), int32_t(last), enable);
}
void MainDialog::CheckMenuItem(uint32_t command, bool check) {
  LCocoaMenuImpl::checkItem(LMenuGetMainMenu().menu, int32_t(command), check);
}
void MainDialog::CheckMenuRadioItem(uint32_t first, uint32_t last, uint32_t checked) {
  LMenuCheckMainMenuRadioItem(int32_t(first), int32_t(last), int32_t(checked));
}
void MainDialog::SetMenuItemTitle(uint32_t command, const char* title) {
  LMenuSetMainMenuItemTitle(int32_t(command), title);
}
void MainDialog::SetMenuItemTitleAndShortcut(uint32_t command, const char* title) {
  LMenuSetMainMenuItemTitle(int32_t(command), title);
  LMenuSetMainMenuItemShortcut(int32_t(command), m_keys.data(), int(m_keys.size()));
}
void MainDialog::RemoveMenuItem(uint32_t command) { LMenuRemoveMainMenuItem(int32_t(command)); }
// The order of the arguments changes on the way: here the place comes first, while the call below
// takes the new command first. Both are plain numbers, so the compiler would not notice a mix-up.
void MainDialog::InsertMenuItem(uint32_t before, uint32_t command, const char* title) {
  LMenuInsertMainMenuItemBefore(int32_t(command), int32_t(before), title);
}
void MainDialog::InsertMenuSeparator(uint32_t before) { LMenuInsertMainMenuSeparator(int32_t(before), 0); }
// The separator gets a number of its own here, so it can be named later like an item. The version
// above passes 0 for it.
void MainDialog::InsertMenuSeparatorWithId(uint32_t before, uint32_t separator) {
  LMenuInsertMainMenuSeparator(int32_t(before), int32_t(separator));
}
bool MainDialog::IsMenuItemEnabled(uint32_t command) { return LMenuIsMainMenuItemEnabled(int32_t(command)); }
void MainDialog::SetMenuItemToolTip(uint32_t command, const char* text) {
  LMenuSetMainMenuItemToolTip(int32_t(command), text);
}
void MainDialog::InsertMenuItemAfter(uint32_t after, uint32_t command, const char* title) {
  LMenuInsertMainMenuItemAfter(int32_t(command), int32_t(after), title);
}

// --- toolbar ---

void MainDialog::BuildToolBar() {
  // The array is filled on the first call because the overlay's title depends on tests that are
  // read at run time. It is static, so it outlives this function and the toolbar's pointers to it
  // stay valid; later calls use the title chosen first.
  static const LToolBarItem* effects = [] {
    static LToolBarItem items[] = {
        {10, 2023, 638, nullptr, nullptr, "Enable and/or adjust camera overlay"},
        {0, 2011, 670, "Text Caption", "Text Caption", "Add or edit text caption overlay"},
        {0, 2361, 640, "Color", "Color", "Adjust the brightness, contrast and gamma"},
        {16, 2363, 647, "Filters", "Filters", "Apply a filter to your video recording"},
        {0, 2364, 648, "Flip", "Flip", "Flip the output vertically or horizontally"},
        {0, 2013, 674, "Watermark", "Watermark", "Adjust watermark video effects"},
        {0, 2024, 649, "Green Screen", "Green Screen", "Replace the background with color or image"},
        {0, 2353, 669, "Timestamps", "Timestamps", "Include timestamps in your recording"},
        {0, 2354, 651, "Keystrokes", "Keystrokes", "Show the keyboard clicks in the screen recording"},
    };
    items[0].name = items[0].caption = OverlayTitle(false);
    return items;
  }();
  static const LToolBarItem* settings = [] {
    static LToolBarItem items[] = {
        {0, int32_t(0x70726566), 657, "Settings", "Settings", "Adjust Program Preferences"},  // 'pref'
        {0, 2352, 673, "Video", "Video", "Change the size and frame rate of the video"},
        {0, 2041, 635, "Audio", "Audio", "Adjust audio settings"},
        {0, 2377, 659, "Hot-Keys", "Hot-Keys", "Customize hot-keys"},
        {0, 2040, 652, "Mouse", "Mouse", "Adjust mouse settings"},
        {0, 2378, 661, "Snapshot", "Snapshot", "Change snapshot settings"},
        {0, 2365, 667, "Schedule", "Schedule", "Add, edit or delete scheduled recording"},
        {0, 2379, 658, "Other", "Other", "View and change the other options"},
    };
    // Index 4 is the Mouse button. Moving the rows above means changing this index as well.
    if (LSplitTestIsOn("MOVRAMouseiconnewon", "MOVRAMouseiconnewoff")) items[4].imageId = 653;
    return items;
  }();
  // The toolbar calls count tabs from 1: Home is 1 and Recordings is 3, the number
  // ShowRecordingsView uses, so a tab put in between must be followed up there. The 9 and 8 are
  // the lengths of the two arrays above, written by hand because a pointer does not carry its
  // length. The zero row ends the list.
  const LToolBarTab tabs[] = {
      {2338, "Home", kHomeItems, int32_t(std::size(kHomeItems))},
      {2339, "Effects", effects, 9},
      {kCmdRecordingsTab, "Recordings", kRecordingsItems, int32_t(std::size(kRecordingsItems))},
      {2341, "Settings", settings, 8},
      {2342, "Help", kHelpItems, int32_t(std::size(kHelpItems))},
      {2343, "Suite", kSuiteItems, int32_t(std::size(kSuiteItems))},
      {0, nullptr, nullptr, 0},
  };
  m_toolbar.Create();
  m_toolbar.SetChevronArrows(LSplitTestIsCodeOn("Uyza"));
  if (!m_toolbar.Attach(this, tabs, m_keys.data(), int(m_keys.size()), kCtlToolBar)) return;
  if (LUserSettingGetInt("Settings", "Runs", 0) == 0 && LSplitTestIsOn("MOVRASofttbson", "MOVRASofttbsoff"))
    m_toolbar.SetSoftTabs(true);
  // With the Audio button hidden, the separator after it goes too. Otherwise Recordings and Share
  // would have two separators in a row between them.
  if (!LSplitTestIsCodeOn("J8me")) {
    m_toolbar.SetButtonHidden(2041, true);
    m_toolbar.SetButtonHiddenOnTab(1, 2345, true);
  }
  const int screenMode = LUserSettingGetInt("Settings", "ScreenMode", 0);
  if (screenMode > 0 && SplitTestNg7c()) SetScreenButtonImage(screenMode);
  // These buttons work on selected recordings and start disabled. The two folder buttons, 2704 and
  // 2705, need no selection and are passed over.
  for (int32_t command = 2701; command <= 2710; ++command)
    if (command != 2704 && command != 2705) m_toolbar.EnableButton(command, false);
  m_toolbar.SetButtonHidden(2353, true);
  if (!LSplitTestIsOn("MOVRAHotkeyoptionson", "MOVRAHotkeyoptionsoff")) m_toolbar.SetButtonHidden(2377, true);
  // The arrow of the Screen button sends 2350, which OnMenuCommand answers with ShowScreenMenu,
  // while the button itself still sends 2007 to choose the source.
  m_toolbar.SetDropDownCommand(2007, 2350);
  m_toolbar.SetDropDownCommand(2709, 2711);
  // For these buttons the arrow has no command of its own. OnMenuCommand opens the menus of 2363
  // and 2367 on the button's command.
  for (int32_t command : {2363, 2712, 2105, 2367}) m_toolbar.UseCommandForDropDown(command);
  // The source of the capture mode is the checked one of the radio group.
  CheckSourceButton();
  UpdateWebPageButtons();
}

// Modes 0 and 1 share one image. For a mode not listed, image stays 0 and the button keeps the
// picture it has.
void MainDialog::SetScreenButtonImage(int mode) {
  int image = 0;
  if (mode == 0 || mode == 1) image = m_alternateScreenImages ? 616 : 604;
  if (mode == 2) image = m_alternateScreenImages ? 619 : 625;
  if (mode == 3) image = m_alternateScreenImages ? 618 : 620;
  if (image) m_toolbar.SetButtonImage(2007, image);
}

// --- drop-down and pop-up menus ---

void MainDialog::PopupUnderButton(LMenu& menu, int32_t command) {
  int x = 0, y = 0, w = 0, h = 0;
  // The menu opens at the button's lower left corner. When the toolbar has no place to give for
  // the button, it opens at the mouse, so a menu asked for in another way still appears.
  if (m_toolbar.GetButtonRect(command, &x, &y, &w, &h))
    PopupMenuAt(&menu, x, y + h);
  else
    PopupMenuAtMouse(&menu, false);
}

void MainDialog::ShowScreenMenu() {
  LMenu menu;
  menu.Create(this, "");
  const int displays = LGetDisplayCount();
  if (displays < 2) {
    menu.AddItem(8001, "Select the entire desktop");
  } else {
    LMenu sub;
    sub.Create(this, "Select the entire desktop");
    // Displays are numbered from 1, so the first gets 8111 and the second 8112. These lie above
    // 8100 to 8109, which the previous selections use.
    for (int n = 1; n <= displays; ++n) {
      int width = 0, height = 0;
      char name[260], text[600];
      LGetDisplaySize(n, width, height);
      LGetDisplayName(n, name);
      snprintf(text, sizeof(text), "%d x %d %s (%s)", width, height,
               n == 1   ? "Primary Monitor"
               : n == 2 ? "Secondary Monitor"
                        : "Other Monitors",
               name);
      sub.AddItem(8110 + n, text);
    }
    menu.AddSubmenuWithTitle(&sub, "Select the entire desktop");
    sub.menu = nullptr;
  }
  menu.AddItem(8002, "Select an application window");
  if (SplitTestB4ml()) {
    LMenu sub;
    sub.Create(this, "Select Area");
    const char* sizes[] = {"320x240 (4:3)",  "640x360 (16:9)",  "640x480 (4:3)",   "848x480 (16:9)",
                           "1024x768 (4:3)", "1280x720 (16:9)", "1920x1080 (16:9)"};
    for (int i = 0; i < 7; ++i) sub.AddItem(5016 + i, sizes[i]);
    sub.AddSeparator();
    sub.AddItem(5023, "Custom size");
    menu.AddSubmenuWithTitle(&sub, "Select Area");
    sub.menu = nullptr;
  } else {
    menu.AddItem(8003, "Select Area");
  }
  if (LSplitTestIsCodeOn("PKyh")) {
    menu.AddSeparator();
    menu.AddItem(2023, "Add webcam overlay");
    menu.CheckItem(2023, GetEffectPanelPage() == 3);
  }
  // The rows are read into m_lastPopup before the menu opens, so the record is there while the
  // menu is still up.
  m_lastPopup = ReadMenu(menu.GetMenu());
  PopupUnderButton(menu, 2007);
}

void MainDialog::ShowEffectsMenu() {
  LMenu menu;
  menu.Create(this, "");
  menu.AddItem(2011, "Text Caption");
  menu.AddItem(2012, "Color and Video Effects");
  menu.AddItem(2013, "Watermark...");
  menu.AddItem(2024, "Green Screen Effect");
  m_lastPopup = ReadMenu(menu.GetMenu());
  PopupUnderButton(menu, 2105);
}

void MainDialog::ShowFiltersMenu() {
  LMenu menu;
  menu.Create(this, "");
  menu.AddItem(2366, "No filter");
  menu.AddItem(2359, "Black and White");
  menu.AddItem(2360, "Negative");
  menu.AddItem(2358, "Sepia");
  m_lastPopup = ReadMenu(menu.GetMenu());
  PopupUnderButton(menu, 2363);
}

// Keeps at most five of the folder's recordings. Until five are there they stand in the order
// found; from then on they are sorted from oldest to newest, which the replacement below relies
// on.
void MainDialog::UpdateRecentRecordings() {
  char folder[260];
  SettingsGetDefaultRecordFolder(folder);
  // Only the recordings the recordings list shows: the text Video To Text
  // writes beside a recording ("<name>.txt") or any other file of the folder
  // is none, nor is the file being recorded; a recording that went gives up
  // its slot.
  std::vector<MovraRecordingRow> rows;
  // While recording or paused, the path of the output file is handed over so that the unfinished
  // file is not listed.
  MovraListFolderRows(folder, true, IsRecording() || IsPaused() ? GetOutputPath() : "", rows);
  const auto listed = [&rows](const std::string& path) {
    return std::any_of(rows.begin(), rows.end(), [&path](const MovraRecordingRow& row) { return row.path == path; });
  };
  m_recent.erase(std::remove_if(m_recent.begin(), m_recent.end(), [&](const std::string& path) { return !listed(path); }),
                 m_recent.end());
  // Once a slot is free again, new recordings are added at the end instead of replacing an older
  // one.
  if (m_recent.size() < 5) m_recentFull = false;
  const auto byTime = [](const std::string& a, const std::string& b) {
    return CompareFilesByCreationTime(a.c_str(), b.c_str()) < 0;
  };
  for (const MovraRecordingRow& row : rows) {
    const std::string& path = row.path;
    if (std::find(m_recent.begin(), m_recent.end(), path) != m_recent.end()) continue;
    if (!m_recentFull) {
      m_recent.push_back(path);
      if (m_recent.size() == 5) {
        m_recentFull = true;
        std::sort(m_recent.begin(), m_recent.end(), byTime);
      }
      continue;
    }
    // The slots run from oldest to newest, so the first one older than the new file is the oldest
    // of all. With files from hours 1 to 5, one from hour 7 replaces hour 1 and leaves 2, 3, 4, 5,
    // 7. One from hour 0 finds no older slot and is left out.
    for (std::string& slot : m_recent)
      if (CompareFilesByCreationTime(slot.c_str(), path.c_str()) < 0) {
        slot = path;
        std::sort(m_recent.begin(), m_recent.end(), byTime);
        break;
      }
  }
}

void MainDialog::ShowShareMenu() {
  UpdateRecentRecordings();
  LMenu menu;
  menu.Create(this, "");
  // A copy is sorted newest first for the menu, while m_recent keeps the opposite order that
  // UpdateRecentRecordings needs. The five files get 2368 to 2372, just below 2373 for another
  // recording.
  std::vector<std::string> newest = m_recent;
  std::stable_sort(newest.begin(), newest.end(), [](const std::string& a, const std::string& b) {
    return CompareFilesByCreationTime(a.c_str(), b.c_str()) > 0;
  });
  for (size_t i = 0; i < newest.size() && i < 5; ++i) {
    // With its extension: "clip.mp4" and "clip.webm" are two recordings.
    const QFileInfo info(QString::fromStdString(newest[i]));
    menu.AddItem(int32_t(2368 + i), info.fileName().toUtf8().constData());
    struct stat st;
    // A file may go between the listing and this moment; its item is then shown but greyed.
    menu.EnableItem(int32_t(2368 + i), stat(newest[i].c_str(), &st) == 0);
  }
  menu.AddSeparator();
  menu.AddItem(2373, "Select other recording");
  m_lastPopup = ReadMenu(menu.GetMenu());
  PopupUnderButton(menu, 2367);
}

void MainDialog::ShowPreviewContextMenu() {
  LMenu menu;
  menu.Create(this, "");
  const bool fullScreen = IsFullScreen();
  const int displays = LGetDisplayCount();
  const int mode = SettingsGetCaptureMode();
  if (!fullScreen) {
    menu.AddItem(2018, "Show Preview at Actual Size");
    menu.CheckItem(2018, SettingOn("ActualSizePreview"));
  }
  menu.AddItem(kCmdFullScreen, fullScreen ? "Exit Full Screen" : "Toggle Full Screen");
  menu.AddSeparator();
  menu.AddItem(kCmdRecord, "&Record");
  menu.AddItem(kCmdPause, "&Pause");
  menu.AddItem(kCmdStop, "&Stop");
  menu.AddSeparator();
  menu.AddItem(kCmdSnapshot, "&Capture a snapshot");
  menu.AddSeparator();
  menu.AddItem(2004, "Webcam");
  menu.AddItem(2005, "Device");
  menu.AddItem(2006, "Network");
  menu.AddItem(2007, "Screen");
  menu.AddSeparator();
  menu.AddItem(Four("pref"), "Settings...");
  menu.AddSeparator();
  menu.AddItem(2200, "Select an application window to capture...");
  // Nothing is being recorded in these two states, so there is nothing to pause or stop. The radio
  // mark is set just while recording or paused, to show which of the two it is.
  if (m_state == 0 || m_state == 4) {
    menu.EnableItem(kCmdPause, false);
    menu.EnableItem(kCmdStop, false);
  } else if (IsRecording()) {
    menu.EnableItem(kCmdRecord, false);
    menu.CheckRadioItem(kCmdRecord, kCmdStop, kCmdRecord);
  } else if (IsPaused()) {
    menu.EnableItem(kCmdPause, false);
    menu.CheckRadioItem(kCmdRecord, kCmdStop, kCmdPause);
  }
  // Turns the capture mode into its source item: 1 is Network, 2 Webcam, 4 Device, and any other
  // value counts as Screen. CheckSourceButton uses the same mapping, so the two must change
  // together.
  menu.CheckRadioItem(2004, 2007, mode == 1 ? 2006 : mode == 2 ? 2004 : mode == 4 ? 2005 : 2007);
  // With a single display, full screen and screen capture exclude each other: this greys full
  // screen while the screen is captured, and the test below greys the Screen source while in full
  // screen.
  if (mode == 0 && displays <= 1) menu.EnableItem(kCmdFullScreen, false);
  if (fullScreen && displays <= 1) {
    menu.EnableItem(2007, false);
    menu.EnableItem(2018, false);
  }
  // A window can be picked only for screen capture and while no recording is under way. The next
  // test likewise stops a change from another source to the screen in the middle of a recording.
  menu.EnableItem(2200, mode == 0 && !IsRecording() && !IsPaused());
  if (mode != 0 && (IsRecording() || IsPaused())) menu.EnableItem(2007, false);
  m_lastPopup = ReadMenu(menu.GetMenu());
  PopupMenuAtMouse(&menu, false);
}

void MainDialog::ShowMonitorMenu() {
  LMenu menu;
  menu.Create(this, "");
  menu.AddItem(2015, "Capture Primary Monitor");
  menu.AddItem(2016, "Capture Secondary Monitor");
  menu.AddItem(2200, "Select Application Window to Capture...");
  menu.AddItem(2017, "Capture Whole Desktop");
  const bool several = LGetDisplayCount() > 1;
  // Nothing can be chosen unless the state is 0. The primary and secondary monitor also need a
  // second display, while a window or the whole desktop can be chosen with one.
  for (int32_t command : {2015, 2016, 2200, 2017})
    menu.EnableItem(command, m_state == 0 && (command == 2200 || command == 2017 || several));
  m_lastPopup = ReadMenu(menu.GetMenu());
  PopupMenuAtMouse(&menu, false);
}

// Gives the menu's rows as plain data, in their order. A separator keeps the default command and
// title, and a submenu is marked with " >" but not entered. A null menu gives an empty list.
std::vector<LStatusMenuItem> MainDialog::ReadMenu(QMenu* menu) {
  std::vector<LStatusMenuItem> items;
  if (!menu) return items;
  for (QAction* action : menu->actions()) {
    LStatusMenuItem item;
    if (!action->isSeparator()) {
      item.command = action->data().toInt();
      item.title = action->text().toStdString();
      if (action->menu()) item.title += " >";
    }
    item.enabled = action->isEnabled();
    item.checked = action->isChecked();
    items.push_back(item);
  }
  return items;
}

// --- the quit confirmation ---

bool MainDialog::CanClose() {
  if (IsRecording() || IsPaused()) {
    // With the hot keys suspended the close is refused at once, without asking.
    if (m_hotKeysSuspended) return false;
    // The hot keys are off while the question is open, so none of them can act on the recording
    // behind it. They are registered again before the answer is looked at, which covers Cancel as
    // well as Quit.
    if (m_canCloseHooks.unregisterHotKeys) m_canCloseHooks.unregisterHotKeys();
    if (QWidget* native = GetNativeWindow()) {
      // A minimised window is restored first, as the question belongs to it.
      if (native->isMinimized()) native->showNormal();
    }
    BringToFront();
    const bool quit = LMessageBoxAsk(this, "A recording is currently in progress.\n\nStop recording and exit Movra?",
                                     "Recording In Progress", "Quit", "Cancel");
    if (m_canCloseHooks.registerHotKeys) m_canCloseHooks.registerHotKeys();
    if (!quit) return false;
    KillTimer(24);
    if (m_countdownBusy) {
      // A recorder started once the count ran out stops with the quit.
      const bool counting = !m_recorder.IsRunning();
      // Whether the recorder runs is read before the countdown is ended. If it was still counting,
      // the state goes back to 0 because there is no recording to stop; otherwise the state stays,
      // so that the quit still sees a recording.
      EndCountdown();
      if (counting) m_state = 0;
    }
  }
  // Reached when nothing was being recorded or the user chose Quit. A refused close leaves the
  // overlay preview open.
  if (m_canCloseHooks.closeOverlayPreview) m_canCloseHooks.closeOverlayPreview();
  return true;
}

// --- commands of the menus and the toolbar ---

bool MainDialog::OnMenuCommand(uint32_t command) {
  // True means the command is done here; false passes it on to the window's other handlers.
  switch (command) {
    case kCmdShowRecordings:
    case kCmdShowRecordings2:
      ShowRecordingsList();
      return true;
    case kCmdRecordingsTab:
      ShowRecordingsView(true);
      return true;
    // The toolbar's other tabs leave the recordings view. ShowRecordingsView returns at once when
    // that view is not up, so changing between these tabs costs nothing.
    case 2338:
    case 2339:
    case 2341:
    case 2342:
    case 2343:
      ShowRecordingsView(false);
      return true;
    case 2004:
    case 2005:
    case 2006:
    case 2007:
      // The sources: back to the recording arrangement; the change of
      // source itself is the source selection's.
      ShowRecordingsView(false);
      return false;
    case 2331:
    case 2332:
    case 2333:
    case 2334:
    case 2335:
    case 2336: {
      const int values[6] = {25, 50, 75, 100, 150, 200};
      // The command's distance from 2331 is the index: 2334 gives 3 and so 100 percent. The values
      // must stay in the order of the case labels and of the array in SetZoom.
      SetZoom(values[command - 2331]);
      return true;
    }
    case 2350:
      ShowScreenMenu();
      return true;
    case 2105:
      ShowEffectsMenu();
      return true;
    case 2363:
      ShowFiltersMenu();
      return true;
    case 2367:
      ShowShareMenu();
      return true;
    case 5024:
      VideoToTextFromFile(GetHandle());
      return true;
    default:
      break;
  }
  // Four is not a constant expression, so its result cannot be a case label and is compared after
  // the switch.
  if (command == uint32_t(Four("quit"))) {
    QuitRequest();
    return true;
  }
  return false;
}

// --- tooltips and the source buttons ---

void MainDialog::ApplyHotKeyTooltips() {
  // The recording buttons name their global hot key as well.
  const LHotKeySettingsReader settings = LHotKeyGetUserSettingsReader();
  LSettingsNumberedRecordIterator records(settings, "Hotkey");
  // A value that is missing or cannot be read counts as 0. For "Key" that makes the loop skip the
  // record.
  const auto number = [&](const char* key) -> int64_t {
    LStringLongTemplate<char> value;
    if (!settings.getValue || !settings.getValue(records.GetPath(), key, value) || !value.data) return 0;
    return strtoll(value.data, nullptr, 10);
  };
  const char* formats[4] = {"Record (F5) or (%s)", "Pause (F6) or (%s)", "Stop (F7) or (%s)",
                            "Capture a snapshot to a .jpg or .png file (F8) or (%s)"};
  const int buttons[4] = {kCmdRecordButton, kCmdPauseButton, kCmdStopButton, kCmdSnapshotButton};
  while (records.Next()) {
    const int64_t command = number("Command");
    const int64_t code = number("Key");
    // A key code has to fit 32 bits; anything else would be cut to a different key by the cast
    // below.
    if (code <= 0 || code > 0xFFFFFFFF) continue;
    char keyText[260], text[600];
    LKey(uint32_t(code), false).GetText(keyText);
    // Maps the stored command to the index shared by formats and buttons: 0, 1, 3 and 4 become 0
    // to 3. Number 5 is the Recordings button, handled below, and other numbers change no tooltip.
    const int slot = command == 0 ? 0 : command == 1 ? 1 : command == 3 ? 2 : command == 4 ? 3 : -1;
    if (slot >= 0) {
      snprintf(text, sizeof(text), formats[slot], keyText);
      if (QWidget* view = GetControlView(buttons[slot])) view->setToolTip(QString::fromUtf8(text));
    } else if (command == 5) {
      snprintf(text, sizeof(text), "%s (%s) or", "Play and Manage Recording(s) in Output Folder", keyText);
      m_toolbar.SetButtonTooltip(kCmdShowRecordings, text);
    }
  }
}

void MainDialog::CheckSourceButton() {
  const int mode = SettingsGetCaptureMode();
  const int32_t button = mode == 1 ? 2006 : mode == 2 ? 2004 : mode == 4 ? 2005 : 2007;
  // While the recordings view shows, the source buttons are left as they are.
  if (m_toolbar.IsButtonChecked(button) || m_recordingsShown) return;
  m_toolbar.SetButtonChecked(button, true);
}

void MainDialog::RemoveMenuBar() {
  // The application's main menu goes with the window that shows it.
  QMenu* main = LMenuGetMainMenu().menu;
  if (!m_menuBar || !main) return;
  // The shared main menu is emptied first, so nothing looks up items in a menu that is about to be
  // deleted.
  LMenuSetMainMenu(nullptr, nullptr);
  // Later, not now: the window may go from inside one of the menu's own
  // items (Quit), whose pop-up is still handling its click.
  main->deleteLater();
  m_menuBar = nullptr;  // a child of the native window
}
