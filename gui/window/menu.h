// Menus addressed by command ids: every item's tag is its command, found by
// searching the menu tree; choosing an item sends the command to the window
// the menu belongs to, as a button would. LCocoaMenuImpl holds the
// operations on native menus (QMenu, items are QActions); LMenu wraps one
// menu with its window; free functions work on the application's main menu
// (shown by a window's QMenuBar), build menus from description tables,
// disable the main menu during modal work and pop up context menus.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/os/key.h"
#include "gui/window/window_types.h"

class QAction;
class QMenu;
class QMenuBar;
class QKeySequence;

// A key equivalent: the character string and the modifier mask (0x100000
// command, 0x40000 control, 0x80000 option, 0x20000 shift).
struct LMenuKeyEquivalent {
  std::u16string text;
  uint32_t mask = 0;
};
enum : uint32_t {
  kLMenuMaskCommand = 0x100000,
  kLMenuMaskControl = 0x40000,
  kLMenuMaskOption = 0x80000,
  kLMenuMaskShift = 0x20000,
};

class LCocoaMenuImpl {
 public:
  static QMenu* createMenu(const char* title, LWindow* window);
  static QAction* createItem(int32_t command, const char* title, QMenu* owner);
  static void findItems(QMenu* m, int32_t command, std::vector<QAction*>* out);
  static QAction* findFirstItem(QMenu* m, int32_t command);
  static QAction* addSubmenu(QMenu* m, const char* title, QMenu* sub);
  static void addSubmenu(QMenu* m, int32_t command, QMenu* sub);
  static void removeSubmenu(QMenu* m, QMenu* sub);
  static void removeSubmenu(QMenu* m, const char* title);
  static QAction* addItem(QMenu* m, int32_t command, const char* title);
  static QAction* addItem(QMenu* m, int32_t command, const char* title, const LKey& shortcut);
  static QAction* insertItem(QMenu* m, int32_t command, int index, const char* title);
  static QAction* insertItemBefore(QMenu* m, int32_t command, int32_t before, const char* title);
  static QAction* insertItemAfter(QMenu* m, int32_t command, int32_t after, const char* title);
  static bool removeItem(QMenu* m, int32_t command);
  static QAction* addSeparator(QMenu* m);
  static QAction* insertSeparator(QMenu* m, int index, int32_t command = 0);
  static QAction* insertSeparatorBefore(QMenu* m, int32_t before, int32_t separatorCommand = 0);
  static void setTitle(QMenu* m, const char* title);
  static void getTitle(QMenu* m, char out[260]);
  static int getItemCount(QMenu* m);
  static void clearMenu(QMenu* m);
  static void setItemTitle(QMenu* m, int32_t command, const char* title);
  static bool getItemTitle(QMenu* m, int32_t command, char out[260]);
  static void setItemToolTip(QMenu* m, int32_t command, const char* text);
  static LMenuKeyEquivalent getKeyEquivalentForLKey(const LKey& key);
  static QKeySequence keySequenceForLKey(const LKey& key);
  static void setItemShortcut(QMenu* m, int32_t command, const LKey& shortcut);
  static void enableItem(QMenu* m, int32_t command, bool enabled);
  static bool isItemEnabled(QMenu* m, int32_t command);
  static void enableItems(QMenu* m, bool enabled);
  static void showItem(QMenu* m, int32_t command, bool visible);
  static void checkItem(QMenu* m, int32_t command, bool checked);
  static bool isItemChecked(QMenu* m, int32_t command);
  static QMenu* getSubmenu(QMenu* m, int index);
  static int getSubmenuIndex(QMenu* m, int32_t command);
  static QMenu* getSubmenu(QMenu* m, const char* title);
  static void handleItemClick(QAction* item);
  static void setCurrentPopupMenuWindow(LWindow* window);
  static LWindow* currentPopupMenuWindow();
  static LWindow* windowOfMenu(QMenu* m);
  static void associateWindow(QMenu* m, LWindow* window, bool recursive);
};

// A menu entry of a description table.
struct LMenuEntry {
  int32_t command;
  const char* title;
  int32_t imageId;
};

class LMenu {
 public:
  LMenu() = default;
  ~LMenu();
  LMenu(const LMenu&) = delete;
  LMenu& operator=(const LMenu&) = delete;

  void Create(LWindow* window, const char* title);
  void Destroy();
  void SetMenu(QMenu* menu);
  QMenu* GetMenu() const { return menu; }
  void AddItem(int32_t command, const char* title);
  void AddItemWithKey(int32_t command, const char* title, const LKey& key);
  void AddSeparator();
  int GetItemCount();
  QMenu* GetSubmenuAt(int index);
  QMenu* FindSubmenu(const char* title);
  void EnableItem(int32_t command, bool enable);
  void CheckItem(int32_t command, bool check = true);
  void CheckRadioItem(int32_t first, int32_t last, int32_t checked);
  void SetItemShortcut(int32_t command, const LKey& key);
  void AddSubmenuWithTitle(LMenu* sub, const char* title);
  void AddSubmenu(int32_t command, LMenu* sub, const char* title);
  void AddSubmenuMerging(LMenu* sub, const char* title, bool merge);

  QMenu* menu = nullptr;
  LWindow* window = nullptr;
  const LKeyToCommandMap* keys = nullptr;
  int keyCount = 0;
};

// --- the main menu ---
void LMenuSetMainMenu(QMenu* menu, LWindow* mainWindow);
LMenu& LMenuGetMainMenu();
// True while the command of a chosen menu item runs: its menu is still
// handling the click (or key) that chose it, and must outlive the command.
// A command that ends the window (and its menus) goes to the event loop.
bool LMenuIsRunningItemCommand();
// Shows the main menu's top-level items in a window's menu bar.
void LMenuAttachMenuBar(QMenuBar* bar);
void LMenuBuildMainMenu(LWindow* window, const LMenuEntry* entries, int count, const LKeyToCommandMap* keys,
                        int keyCount);
void LMenuAddCommandItem(LWindow* window, LMenu* menu, int32_t command, const char* title, const LKeyToCommandMap* keys,
                         int keyCount, int32_t imageId);
void LMenuAddMainMenuSubmenu(LWindow* window, int32_t command, LMenu* sub);
QMenu* LMenuFindMainSubmenu(const char* title);
void LMenuEnableMainMenuItem(int32_t command, bool enable);
bool LMenuIsMainMenuItemEnabled(int32_t command);
void LMenuEnableMainMenuItems(const int32_t* commands, bool enable);
void LMenuEnableMainMenuItemRange(int32_t first, int32_t last, bool enable);
void LMenuCheckMainMenuRadioItem(int32_t first, int32_t last, int32_t checked);
void LMenuSetMainMenuItemTitle(int32_t command, const char* title);
void LMenuSetMainMenuItemShortcut(int32_t command, const LKeyToCommandMap* keys, int keyCount);
void LMenuRemoveMainMenuItem(int32_t command);
void LMenuSetMainMenuItemToolTip(int32_t command, const char* text);
void LMenuRemoveMainMenuSubmenu(const char* title);
void LMenuInsertMainMenuItemBefore(int32_t command, int32_t before, const char* title);
void LMenuInsertMainMenuItemAfter(int32_t command, int32_t after, const char* title);
void LMenuInsertMainMenuSeparator(int32_t before, int32_t separatorCommand);
// Nesting counter: the first disable disables every top-level item, the
// last enable enables them again. Nothing happens without a main menu.
void LMenuDisableMainMenu();
void LMenuEnableMainMenu();
unsigned LMenuGetDisableCount();

// Where a context menu of mw by mh opens for the point (x, y) on a screen
// (sx, sy, sw, sh), all in one unit, y down: 10 from every edge, above the
// point when it would cross the bottom margin.
void LMenuClampPopupPoint(double sx, double sy, double sw, double sh, double mw, double mh, double* x, double* y);
// Shows the menu as a context menu of the window; returns when it closed.
// (x, y) are points of the view (null: the content view) unless screenPoint.
void LMenuPopup(LMenu* menu, LWindow* window, LViewRef view, bool screenPoint, double x, double y);
void LMenuSetHotKeyLookup(LKey (*lookup)(int32_t index));
