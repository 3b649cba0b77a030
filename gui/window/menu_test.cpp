// Menus by command id, the main menu's disable counter and key equivalents.
#include "gui/window/menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <QApplication>
#include <QTest>
#include <vector>

#include "core/os/key_handler.h"
#include "gui/window/modal.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

namespace {

class MainWindow : public LTestCommandRecorder<LDialog> {};

const LMenuEntry kEntries[] = {
    {-1, "File", 0},      {100, "New Recording", 0}, {0, nullptr, 0},  {-1, "Export", 0},
    {101, "Movie...", 0}, {-102, "Still...", 0},     {-1, nullptr, 0}, {-1, nullptr, 0},
    {-1, "Edit", 0},      {101, "Movie (again)", 0}, {-1, nullptr, 0},
};

bool TopLevelEnabled() {
  QMenu* main = LMenuGetMainMenu().menu;
  bool all = true;
  for (QAction* a : main->actions()) all = all && a->isEnabled();
  return all;
}

}  // namespace

TEST(Menu, BuiltFromATableFoundByCommandAndChosenAsACommand) {
  LTestApp();
  MainWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(400, 300));
  const LKeyToCommandMap keys[] = {{LKey(0x10000 | 'N', false), 100}};
  LMenuBuildMainMenu(&window, kEntries, static_cast<int>(std::size(kEntries)), keys, 1);
  QMenu* main = LMenuGetMainMenu().menu;
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(main->actions().size(), 2);
  QMenu* file = LMenuFindMainSubmenu("File");
  ASSERT_NE(file, nullptr);
  ASSERT_NE(LCocoaMenuImpl::getSubmenu(file, "Export"), nullptr);

  // Every item of a command is enabled or disabled; only the first checked.
  std::vector<QAction*> items;
  LCocoaMenuImpl::findItems(main, 101, &items);
  ASSERT_EQ(items.size(), 2u);
  LMenuEnableMainMenuItem(101, false);
  EXPECT_FALSE(items[0]->isEnabled());
  EXPECT_FALSE(items[1]->isEnabled());
  LCocoaMenuImpl::checkItem(main, 101, true);
  EXPECT_TRUE(items[0]->isChecked());
  EXPECT_FALSE(items[1]->isChecked());
  // -1 matches nothing (submenu holders, separators).
  items.clear();
  LCocoaMenuImpl::findItems(main, -1, &items);
  EXPECT_TRUE(items.empty());
  EXPECT_NE(LCocoaMenuImpl::findFirstItem(main, 102), nullptr);  // -102: item for 102
  EXPECT_EQ(LCocoaMenuImpl::findFirstItem(main, 100)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));

  LCocoaMenuImpl::findFirstItem(main, 100)->trigger();
  EXPECT_EQ(window.Count(100), 1);

  // A context menu stays 10 points inside the screen.
  struct Case {
    double x, y, wantX, wantY;
  } cases[] = {{3, 100, 10, 100}, {1900, 100, 1920 - 10 - 200, 100}, {500, 1000, 500, 1080 - 10 - 300}};
  for (const auto& c : cases) {
    double x = c.x, y = c.y;
    LMenuClampPopupPoint(0, 0, 1920, 1080, 200, 300, &x, &y);
    EXPECT_EQ(x, c.wantX);
    EXPECT_EQ(y, c.wantY);
  }
  window.Destroy();
}

TEST(Menu, NestedDisablingAndModalSessions) {
  LTestApp();
  MainWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(400, 300));
  LMenuBuildMainMenu(&window, kEntries, static_cast<int>(std::size(kEntries)), nullptr, 0);
  QMenuBar bar;
  LMenuAttachMenuBar(&bar);
  EXPECT_EQ(bar.actions().size(), 2);
  ASSERT_TRUE(TopLevelEnabled());
  LMenuDisableMainMenu();
  LMenuDisableMainMenu();
  LMenuEnableMainMenu();
  EXPECT_FALSE(TopLevelEnabled());
  EXPECT_FALSE(bar.actions()[0]->isEnabled());
  LMenuEnableMainMenu();
  EXPECT_TRUE(TopLevelEnabled());
  LMenuEnableMainMenu();  // below zero: nothing
  EXPECT_EQ(LMenuGetDisableCount(), 0u);

  // A submenu attached while disabled leaves the count and states as they were.
  LMenuDisableMainMenu();
  LMenu sub;
  sub.Create(&window, "Recent");
  sub.AddItem(300, "clip.mov");
  LCocoaMenuImpl::addItem(LMenuFindMainSubmenu("File"), 299, "Open Recent");
  LMenuAddMainMenuSubmenu(&window, 299, &sub);
  EXPECT_EQ(LMenuGetDisableCount(), 1u);
  EXPECT_FALSE(TopLevelEnabled());
  LMenuEnableMainMenu();

  // A modal session disables the menu while it runs.
  {
    LModalWait wait(&window);
    wait.Begin();
    EXPECT_FALSE(TopLevelEnabled());
    wait.End();
  }
  EXPECT_TRUE(TopLevelEnabled());
  window.Destroy();
}

TEST(Menu, KeyEquivalents) {
  LTestApp();
  ASSERT_TRUE(LKeySelectKeyboardLayout("evdev", "pc105", "us", "", ""));
  struct Case {
    uint32_t code;
    std::u16string text;
    uint32_t mask;
  } cases[] = {
      {0x10000 | 'A', u"a", kLMenuMaskCommand},
      {0x10000 | 0x20000 | 'A', u"a", kLMenuMaskCommand | kLMenuMaskShift},
      {0x10000 | 0x20000 | '1', u"!", kLMenuMaskCommand},      // shift-1 types '!': no shift bit
      {(0x7Au << 24) | 0x80000, u"\uF704", kLMenuMaskOption},  // F1
      {(0x24u << 24) | 0x100000, u"\r", kLMenuMaskControl},    // Return
      {(0x7Eu << 24), u"\uF700", 0},                           // Up
  };
  for (const auto& c : cases) {
    const LMenuKeyEquivalent eq = LCocoaMenuImpl::getKeyEquivalentForLKey(LKey(c.code, false));
    EXPECT_EQ(eq.text, c.text) << std::hex << c.code;
    EXPECT_EQ(eq.mask, c.mask) << std::hex << c.code;
  }
  EXPECT_EQ(LCocoaMenuImpl::keySequenceForLKey(LKey((0x7Au << 24) | 0x10000, false)),
            QKeySequence(Qt::CTRL | Qt::Key_F1));
  LKeySelectKeyboardLayout(nullptr, nullptr, nullptr, nullptr, nullptr);
}

namespace {

// Takes the keys it is told to (the modifier keys pressed on their own,
// which reach it from the view as well, are left aside).
class KeyTaker : public LKeyHandler {
 public:
  bool take = false;
  std::vector<uint32_t> downs;
  bool OnKeyDown(LKey key) override {
    if ((key.code & ~kLKeyModifierMask) == 0) return false;
    downs.push_back(key.code);
    return take;
  }
};

}  // namespace

TEST(Menu, KeyEquivalentsGoThroughTheWindowsKeyHandlerFirst) {
  LTestApp();
  MainWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(400, 300));
  const LKeyToCommandMap keys[] = {{LKey(0x10000 | 'N', false), 100}};
  LMenuBuildMainMenu(&window, kEntries, static_cast<int>(std::size(kEntries)), keys, 1);
  // The main menu's bar in the window, so that its key equivalents work there.
  auto* bar = new QMenuBar(window.GetNativeWindow());
  LMenuAttachMenuBar(bar);
  KeyTaker handler;
  window.AttachKeyHandler(&handler);
  window.Show(true);
  window.GetNativeWindow()->activateWindow();
  ASSERT_TRUE(LTestRunUntil([&] { return QApplication::activeWindow() == window.GetNativeWindow(); }));
  const struct {
    bool take;
    int commands;
  } cases[] = {{true, 0}, {false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.take);
    handler.take = c.take;
    handler.downs.clear();
    window.commands.clear();
    QTest::keyClick(window.GetHandle(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(handler.downs.size(), 1u);
    EXPECT_EQ(handler.downs[0], uint32_t(kLKeyCommand | 'N'));
    EXPECT_EQ(window.Count(100), c.commands);
  }
  // Chosen with the mouse, the item sends its command without asking.
  handler.take = true;
  handler.downs.clear();
  window.commands.clear();
  LCocoaMenuImpl::findFirstItem(LMenuGetMainMenu().menu, 100)->trigger();
  EXPECT_TRUE(handler.downs.empty());
  EXPECT_EQ(window.Count(100), 1);
  window.DetachKeyHandler(&handler);
  window.Destroy();
}
