// Menus over QMenu and QAction: the tag of an item is the QAction's data.
#include "gui/window/menu.h"

#include <QAction>
#include <QApplication>
#include <QChar>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcutEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextEdit>
#include <cstdio>
#include <cstring>

#include "core/os/hot_key.h"
#include "core/os/key_handler.h"
#include "gui/window/views.h"
#include "platform/gui/qt_keys.h"
#include "gui/window/modal.h"
#include "gui/window/modal_loops.h"
#include "gui/window/window.h"

namespace {

// Dynamic property of a QMenu that carries its LWindow as a void pointer. windowOfMenu() reads it
// back as the same type, so writer and reader must change together.
constexpr char kWindowProperty[] = "movraMenuWindow";

struct MainMenuState {
  LMenu main;
  // Nesting of submenus while a menu table is being built; 0 means the entry belongs directly to
  // the main menu.
  int depth = 0;
  // Disable calls not yet matched by an enable call; the entries are switched only when this
  // leaves 0 or returns to it.
  unsigned disableCount = 0;
  // Set while LMenuPopup() runs its menu; handleItemClick() prefers it to the window stored in the
  // menus.
  LWindow* popupWindow = nullptr;
  // The bars are not owned; a destroyed bar leaves a null entry, which SyncMenuBars() steps over.
  std::vector<QPointer<QMenuBar>> bars;
  // The item that a key equivalent is choosing right now, and that key.
  QAction* keyItem = nullptr;
  LKey key;
  bool keyRepeat = false;
  // Tells whether key belongs to the shortcut being delivered now. A ShortcutOverride sets it; an
  // ordinary key press or release, or a clicked item, clears it.
  bool haveKey = false;
  // Menu items whose command runs right now (inside their menu's click).
  int runningItems = 0;
};

MainMenuState& State() {
  static MainMenuState state;
  return state;
}

// An item without data reads as 0, the tag that addSeparator() gives to separators too.
int32_t TagOf(const QAction* a) { return a->data().isValid() ? a->data().toInt() : 0; }

// The buffer must hold 260 bytes; longer text is cut after 259 bytes of UTF-8 and still gets its
// terminator.
void Copy260(char* out, const QString& text) { snprintf(out, 260, "%s", text.toUtf8().constData()); }

// Modal loops and sessions disable the main menu through the same counter.
void ModalDepthHook(bool enable) {
  if (enable)
    LMenuEnableMainMenu();
  else
    LMenuDisableMainMenu();
}

// Follows QObject parents, so it depends on addSubmenu() making the holding menu the parent of a
// submenu without one. The main menu itself counts as inside.
bool IsInsideMainMenu(QMenu* m) {
  QMenu* main = State().main.menu;
  for (QObject* p = m; p && main; p = p->parent())
    if (p == main) return true;
  return false;
}

// The bars show the main menu's own actions, not copies, so a new title or enabled state appears
// by itself. A changed set of top-level entries does not, which is why code that adds or removes
// them calls this.
void SyncMenuBars() {
  QMenu* main = State().main.menu;
  for (auto& bar : State().bars) {
    if (!bar) continue;
    bar->clear();
    if (main) bar->addActions(main->actions());
  }
}

QMenu* DetachedCopyIfParented(QMenu* sub) {
  // A menu shown by another item is copied, as a menu has one holder.
  if (!sub || sub->menuAction()->associatedObjects().size() <= 1) return sub;
  auto* copy = new QMenu(sub->title());
  // The copy shares the actions with the original, so a change to an item shows in both. The items
  // keep their old parent and disappear from the copy when that parent is deleted.
  for (QAction* a : sub->actions()) copy->addAction(a);
  copy->setProperty(kWindowProperty, sub->property(kWindowProperty));
  return copy;
}

// Sees the key events that Qt matches against shortcuts (the program-wide
// ShortcutOverride) and the shortcut that an item receives, so that an item
// chosen by its key equivalent knows it and the key.
class KeyEquivalentWatch : public QObject {
 public:
  // The watch is a child of the application and dies with it; the QPointer then reads null and a
  // later application gets a new watch. Returns null while there is no application.
  static KeyEquivalentWatch* Get() {
    static QPointer<KeyEquivalentWatch> watch;
    if (!watch && QCoreApplication::instance()) {
      watch = new KeyEquivalentWatch();
      watch->setParent(QCoreApplication::instance());
      QCoreApplication::instance()->installEventFilter(watch);
    }
    return watch;
  }
  // Runs as a filter on the application and on the command items. For a key equivalent,
  // ShortcutOverride comes first and stores the key, then Shortcut reaches the item and marks it,
  // and then the item triggers and handleItemClick() uses both. Returning false lets Qt carry on
  // with each event.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride) {
      const auto* key = static_cast<QKeyEvent*>(event);
      State().key = LKeyFromQtKeyEvent(*key);
      State().keyRepeat = key->isAutoRepeat();
      State().haveKey = true;
    } else if (event->type() == QEvent::Shortcut) {
      if (auto* item = qobject_cast<QAction*>(watched)) {
        State().keyItem = item;
        if (!State().haveKey) {
          // A shortcut without a key event before it: its own sequence.
          const QKeyCombination combination = static_cast<QShortcutEvent*>(event)->key()[0];
          QKeyEvent made(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
          State().key = LKeyFromQtKeyEvent(made);
          State().keyRepeat = false;
        }
      }
    } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
      // A key delivered as an ordinary event did not become a shortcut. Were it kept, a later
      // shortcut without a key event of its own would be reported with this old key.
      State().haveKey = false;
    }
    return false;
  }
};

}  // namespace

// --- LCocoaMenuImpl ---

QMenu* LCocoaMenuImpl::createMenu(const char* title, LWindow* window) {
  // The menu starts without a parent. Until addSubmenu() gives it one, its holder has to delete
  // it, as LMenu::Destroy() does.
  auto* m = new QMenu(QString::fromUtf8(title ? title : ""));
  m->setToolTipsVisible(true);
  associateWindow(m, window, false);
  return m;
}

QAction* LCocoaMenuImpl::createItem(int32_t command, const char* title, QMenu* owner) {
  auto* item = new QAction(QString::fromUtf8(title ? title : ""), owner);
  // Any negative command is stored as -1, the tag that findItems() refuses to look for. Such an
  // item gets no click handler and sends no command.
  item->setData(command < 0 ? -1 : command);
  if (command >= 0) {
    // The item is also the context object of the connection, so the lambda cannot be called after
    // the item is gone.
    QObject::connect(item, &QAction::triggered, item, [item]() { handleItemClick(item); });
    if (KeyEquivalentWatch* watch = KeyEquivalentWatch::Get()) item->installEventFilter(watch);
  }
  return item;
}

// Walks the menus depth first, in the order shown. An entry that holds a submenu never matches by
// its own tag; only its contents are searched, so a command stops being found once a submenu hangs
// on it. A search for 0 also finds separators.
void LCocoaMenuImpl::findItems(QMenu* m, int32_t command, std::vector<QAction*>* out) {
  if (!m || !out || command == -1) return;
  for (QAction* a : m->actions()) {
    if (TagOf(a) == command && !a->menu()) out->push_back(a);
    if (a->menu()) findItems(a->menu(), command, out);
  }
}

QAction* LCocoaMenuImpl::findFirstItem(QMenu* m, int32_t command) {
  std::vector<QAction*> items;
  findItems(m, command, &items);
  return items.empty() ? nullptr : items.front();
}

QAction* LCocoaMenuImpl::addSubmenu(QMenu* m, const char* title, QMenu* sub) {
  if (!m || !sub) return nullptr;
  sub = DetachedCopyIfParented(sub);
  sub->setTitle(QString::fromUtf8(title ? title : ""));
  // The flags are passed along because setParent() with a parent alone resets them, and the
  // submenu would no longer be a popup window. As a child it is deleted together with m.
  if (!sub->parent()) sub->setParent(m, sub->windowFlags());
  QAction* holder = m->addMenu(sub);
  // With -1 the entry is not mistaken for a command item.
  holder->setData(-1);
  if (m == State().main.menu) SyncMenuBars();
  return holder;
}

void LCocoaMenuImpl::addSubmenu(QMenu* m, int32_t command, QMenu* sub) {
  QAction* item = findFirstItem(m, command);
  if (!item || !sub) return;
  // Attaching under a disabled main menu: enable fully, attach, disable as often.
  unsigned steps = 0;
  // With a disable count of 2 the loop enables twice and steps becomes 2; the two disable calls
  // after attaching bring the count back to 2.
  if (IsInsideMainMenu(m) || m == State().main.menu) {
    while (State().disableCount > 0) LMenuEnableMainMenu(), ++steps;
  }
  sub = DetachedCopyIfParented(sub);
  sub->setTitle(item->text());
  if (!sub->parent()) sub->setParent(m, sub->windowFlags());
  item->setMenu(sub);
  while (steps-- > 0) LMenuDisableMainMenu();
}

// Takes out the first direct entry that shows sub. The submenu itself is not deleted here and
// stays with its parent.
void LCocoaMenuImpl::removeSubmenu(QMenu* m, QMenu* sub) {
  if (!m) return;
  for (QAction* a : m->actions())
    if (a->menu() == sub) {
      m->removeAction(a);
      break;
    }
  if (m == State().main.menu) SyncMenuBars();
}

void LCocoaMenuImpl::removeSubmenu(QMenu* m, const char* title) {
  if (QMenu* sub = getSubmenu(m, title)) removeSubmenu(m, sub);
}

QAction* LCocoaMenuImpl::addItem(QMenu* m, int32_t command, const char* title) {
  if (!m) return nullptr;
  QAction* item = createItem(command, title, m);
  m->addAction(item);
  return item;
}

QAction* LCocoaMenuImpl::addItem(QMenu* m, int32_t command, const char* title, const LKey& shortcut) {
  QAction* item = addItem(m, command, title);
  if (item) item->setShortcut(keySequenceForLKey(shortcut));
  return item;
}

QAction* LCocoaMenuImpl::insertItem(QMenu* m, int32_t command, int index, const char* title) {
  if (!m) return nullptr;
  QAction* item = createItem(command, title, m);
  // An index outside the list, negative ones included, gives a null position, and insertAction()
  // then appends.
  m->insertAction(m->actions().value(index, nullptr), item);
  return item;
}

QAction* LCocoaMenuImpl::insertItemBefore(QMenu* m, int32_t command, int32_t before, const char* title) {
  QAction* ref = findFirstItem(m, before);
  if (!ref) return nullptr;
  // The reference item may lie in a nested submenu. The new item goes into the menu that is the
  // parent of the reference item, which need not be m.
  auto* owner = qobject_cast<QMenu*>(ref->parent());
  if (!owner) return nullptr;
  QAction* item = createItem(command, title, owner);
  owner->insertAction(ref, item);
  return item;
}

QAction* LCocoaMenuImpl::insertItemAfter(QMenu* m, int32_t command, int32_t after, const char* title) {
  QAction* ref = findFirstItem(m, after);
  if (!ref) return nullptr;
  auto* owner = qobject_cast<QMenu*>(ref->parent());
  if (!owner) return ref;
  const auto actions = owner->actions();
  const int index = static_cast<int>(actions.indexOf(ref));
  QAction* item = createItem(command, title, owner);
  // Behind the last of three items the position is 3, value() gives null and the item is appended.
  owner->insertAction(actions.value(index + 1, nullptr), item);
  return ref;
}

bool LCocoaMenuImpl::removeItem(QMenu* m, int32_t command) {
  std::vector<QAction*> items;
  findItems(m, command, &items);
  // Each match is taken out of all widgets that show it, such as copied menus and menu bars. The
  // actions are not deleted; they stay with their parents.
  for (QAction* a : items) {
    for (QObject* o : a->associatedObjects())
      if (auto* w = qobject_cast<QWidget*>(o)) w->removeAction(a);
  }
  return !items.empty();
}

QAction* LCocoaMenuImpl::addSeparator(QMenu* m) {
  if (!m) return nullptr;
  QAction* s = m->addSeparator();
  s->setData(0);
  return s;
}

QAction* LCocoaMenuImpl::insertSeparator(QMenu* m, int index, int32_t command) {
  if (!m) return nullptr;
  QAction* s = m->insertSeparator(m->actions().value(index, nullptr));
  s->setData(command);
  return s;
}

QAction* LCocoaMenuImpl::insertSeparatorBefore(QMenu* m, int32_t before, int32_t separatorCommand) {
  QAction* ref = findFirstItem(m, before);
  auto* owner = ref ? qobject_cast<QMenu*>(ref->parent()) : nullptr;
  if (!owner) return nullptr;
  QAction* s = owner->insertSeparator(ref);
  s->setData(separatorCommand);
  return s;
}

void LCocoaMenuImpl::setTitle(QMenu* m, const char* title) {
  if (m) m->setTitle(QString::fromUtf8(title ? title : ""));
}

void LCocoaMenuImpl::getTitle(QMenu* m, char out[260]) { Copy260(out, m ? m->title() : QString()); }

int LCocoaMenuImpl::getItemCount(QMenu* m) { return m ? static_cast<int>(m->actions().size()) : 0; }

void LCocoaMenuImpl::clearMenu(QMenu* m) {
  if (m) m->clear();
}

void LCocoaMenuImpl::setItemTitle(QMenu* m, int32_t command, const char* title) {
  std::vector<QAction*> items;
  findItems(m, command, &items);
  for (QAction* a : items) a->setText(QString::fromUtf8(title ? title : ""));
}

// The buffer is written in either case; without a match it receives an empty string and the result
// is false.
bool LCocoaMenuImpl::getItemTitle(QMenu* m, int32_t command, char out[260]) {
  QAction* a = findFirstItem(m, command);
  Copy260(out, a ? a->text() : QString());
  return a != nullptr;
}

void LCocoaMenuImpl::setItemToolTip(QMenu* m, int32_t command, const char* text) {
  std::vector<QAction*> items;
  findItems(m, command, &items);
  for (QAction* a : items) a->setToolTip(QString::fromUtf8(text ? text : ""));
}

// Splits a key into a character and a modifier mask. A letter is stored in lower case and keeps
// its shift bit in the mask, so an upper-case A with shift becomes "a" plus the shift mask. For
// other characters the shift bit is dropped when ShiftChangesCharacter() says that the character
// already depends on it.
LMenuKeyEquivalent LCocoaMenuImpl::getKeyEquivalentForLKey(const LKey& key) {
  LMenuKeyEquivalent result;
  bool dropShift = false;
  const char16_t c = key.GetCharacter();
  const QChar qc(c);
  if (qc.toLower() != qc.toUpper()) {
    result.text = std::u16string(1, static_cast<char16_t>(qc.toLower().unicode()));
  } else {
    if (c) result.text = std::u16string(1, c);
    if ((key.code & 0x20000) && key.ShiftChangesCharacter()) dropShift = true;
  }
  if (key.IsVirtualKey()) {
    static const struct {
      uint8_t vk;
      char16_t ch;
    } table[] = {{0x24, 13},     {0x33, 8},      {0x35, 27},     {0x75, 127},    {0x7E, 0xF700}, {0x7D, 0xF701},
                 {0x7B, 0xF702}, {0x7C, 0xF703}, {0x7A, 0xF704}, {0x78, 0xF705}, {0x63, 0xF706}, {0x76, 0xF707},
                 {0x60, 0xF708}, {0x61, 0xF709}, {0x62, 0xF70A}, {0x64, 0xF70B}, {0x65, 0xF70C}, {0x6D, 0xF70D},
                 {0x67, 0xF70E}, {0x6F, 0xF70F}, {0x69, 0xF710}, {0x6B, 0xF711}, {0x71, 0xF712}, {0x6A, 0xF713},
                 {0x40, 0xF714}, {0x4F, 0xF715}, {0x50, 0xF716}, {0x5A, 0xF717}, {0x73, 0xF729}, {0x77, 0xF72B},
                 {0x74, 0xF72C}, {0x79, 0xF72D}, {0x72, 0xF746}, {0x6E, 0xF735}};
    // The top byte of the code is the virtual key and the modifier bits lie below it: 0x7A010000
    // splits into virtual key 0x7A and the command bit 0x10000.
    const uint8_t vk = static_cast<uint8_t>(key.code >> 24);
    // For a virtual key the table alone decides the text. A key missing from the table leaves it
    // empty, and keySequenceForLKey() then returns an empty sequence.
    result.text.clear();
    for (const auto& e : table)
      if (e.vk == vk) result.text = std::u16string(1, e.ch);
  }
  if (key.code & 0x10000) result.mask |= kLMenuMaskCommand;
  if (key.code & 0x100000) result.mask |= kLMenuMaskControl;
  if (key.code & 0x80000) result.mask |= kLMenuMaskOption;
  if ((key.code & 0x20000) && !dropShift) result.mask |= kLMenuMaskShift;
  return result;
}

// Translates through the character form, so the cases below must match the values in the table of
// getKeyEquivalentForLKey(); a new table value without a case or range here falls to the plain
// character branch.
QKeySequence LCocoaMenuImpl::keySequenceForLKey(const LKey& key) {
  const LMenuKeyEquivalent eq = getKeyEquivalentForLKey(key);
  if (eq.text.empty()) return {};
  const char16_t c = eq.text[0];
  int qtKey;
  switch (c) {
    case 13:
      qtKey = Qt::Key_Return;
      break;
    case 8:
      qtKey = Qt::Key_Backspace;
      break;
    case 27:
      qtKey = Qt::Key_Escape;
      break;
    case 127:
      qtKey = Qt::Key_Delete;
      break;
    case 0xF700:
      qtKey = Qt::Key_Up;
      break;
    case 0xF701:
      qtKey = Qt::Key_Down;
      break;
    case 0xF702:
      qtKey = Qt::Key_Left;
      break;
    case 0xF703:
      qtKey = Qt::Key_Right;
      break;
    case 0xF729:
      qtKey = Qt::Key_Home;
      break;
    case 0xF72B:
      qtKey = Qt::Key_End;
      break;
    case 0xF72C:
      qtKey = Qt::Key_PageUp;
      break;
    case 0xF72D:
      qtKey = Qt::Key_PageDown;
      break;
    case 0xF746:
      qtKey = Qt::Key_Help;
      break;
    case 0xF735:
      qtKey = Qt::Key_Menu;
      break;
    default:
      if (c >= 0xF704 && c <= 0xF717) {
        // The range maps to consecutive function keys: 0xF704 gives F1, 0xF705 gives F2 and
        // 0xF717, 19 further on, gives F20.
        qtKey = Qt::Key_F1 + (c - 0xF704);
      } else {
        // Qt names letter keys by their upper-case code, so "c" becomes 0x43, which is Qt::Key_C.
        // With the command and shift masks the result is Ctrl+Shift+C.
        qtKey = QChar(c).toUpper().unicode();
      }
  }
  int mods = 0;
  if (eq.mask & kLMenuMaskCommand) mods |= Qt::ControlModifier;  // Command is Ctrl here
  if (eq.mask & kLMenuMaskControl) mods |= Qt::MetaModifier;
  if (eq.mask & kLMenuMaskOption) mods |= Qt::AltModifier;
  if (eq.mask & kLMenuMaskShift) mods |= Qt::ShiftModifier;
  return QKeySequence(qtKey | mods);
}

void LCocoaMenuImpl::setItemShortcut(QMenu* m, int32_t command, const LKey& shortcut) {
  std::vector<QAction*> items;
  findItems(m, command, &items);
  // A key without an equivalent yields an empty sequence, which removes the shortcut the item had.
  for (QAction* a : items) a->setShortcut(keySequenceForLKey(shortcut));
}

void LCocoaMenuImpl::enableItem(QMenu* m, int32_t command, bool enabled) {
  std::vector<QAction*> items;
  findItems(m, command, &items);
  for (QAction* a : items) a->setEnabled(enabled);
}

bool LCocoaMenuImpl::isItemEnabled(QMenu* m, int32_t command) {
  QAction* a = findFirstItem(m, command);
  return a && a->isEnabled();
}

// Switches the direct entries alike, whatever their state was before. Items inside submenus keep
// their own state; they are out of reach through the menu while the entry that holds them is
// disabled.
void LCocoaMenuImpl::enableItems(QMenu* m, bool enabled) {
  if (!m) return;
  for (QAction* a : m->actions()) a->setEnabled(enabled);
}

void LCocoaMenuImpl::showItem(QMenu* m, int32_t command, bool visible) {
  std::vector<QAction*> items;
  findItems(m, command, &items);
  for (QAction* a : items) a->setVisible(visible);
}

void LCocoaMenuImpl::checkItem(QMenu* m, int32_t command, bool checked) {
  if (QAction* a = findFirstItem(m, command)) {
    // A check mark needs a checkable item, so this comes before setChecked(). From then on Qt
    // flips the mark itself when the item is clicked, before the command is sent.
    a->setCheckable(true);
    a->setChecked(checked);
  }
}

bool LCocoaMenuImpl::isItemChecked(QMenu* m, int32_t command) {
  QAction* a = findFirstItem(m, command);
  return a && a->isChecked();
}

QMenu* LCocoaMenuImpl::getSubmenu(QMenu* m, int index) {
  QAction* a = m ? m->actions().value(index, nullptr) : nullptr;
  return a ? a->menu() : nullptr;
}

// Compares the tags of the direct entries only, whether or not they hold a submenu. Entries added
// by title carry -1, so a search for -1 finds the first of those and not a particular one.
int LCocoaMenuImpl::getSubmenuIndex(QMenu* m, int32_t command) {
  if (!m) return -1;
  const auto actions = m->actions();
  for (int i = 0; i < actions.size(); ++i)
    if (TagOf(actions[i]) == command) return i;
  return -1;
}

QMenu* LCocoaMenuImpl::getSubmenu(QMenu* m, const char* title) {
  if (!m || !title) return nullptr;
  const QString text = QString::fromUtf8(title);
  for (QAction* a : m->actions())
    if (a->menu() && a->text() == text) return a->menu();
  return nullptr;
}

// The nearest menu with a window wins: a submenu without one takes the window of the menu above
// it. The climb ends at the first parent that is not a menu.
LWindow* LCocoaMenuImpl::windowOfMenu(QMenu* m) {
  for (QObject* o = m; o; o = o->parent()) {
    auto* menu = qobject_cast<QMenu*>(o);
    if (!menu) break;
    if (auto* w = static_cast<LWindow*>(menu->property(kWindowProperty).value<void*>())) return w;
  }
  return nullptr;
}

void LCocoaMenuImpl::associateWindow(QMenu* m, LWindow* window, bool recursive) {
  if (!m) return;
  // A null window is stored as well; windowOfMenu() then passes over this menu and asks its
  // parent.
  m->setProperty(kWindowProperty, QVariant::fromValue(static_cast<void*>(window)));
  // The menus of a dark window are dark (the theme reads the flag).
  if (window) {
    // The root window decides the theme, so menus of a child window match the window around it.
    const LWindow* root = window->GetRootWindow();
    m->setProperty("movraDark", (root ? root : window)->UsesDarkTheme());
  }
  if (!recursive) return;
  for (QAction* a : m->actions())
    if (a->menu()) associateWindow(a->menu(), window, true);
}

// Finds the window for the command in three steps: the window of the open popup, then the window
// of a menu that shows the item, then that of the menu that is its parent. The second step matters
// for copied menus, which share items but carry their own window property.
void LCocoaMenuImpl::handleItemClick(QAction* item) {
  LWindow* window = State().popupWindow;
  if (!window) {
    for (QObject* o : item->associatedObjects())
      if (auto* m = qobject_cast<QMenu*>(o)) {
        window = windowOfMenu(m);
        if (window) break;
      }
  }
  if (!window) window = windowOfMenu(qobject_cast<QMenu*>(item->parent()));
  // The key state is read and cleared before any return, so a click that ends early cannot make
  // the next one look like a key equivalent.
  const bool byKey = State().keyItem == item;
  State().keyItem = nullptr;
  State().haveKey = false;
  if (!window || !window->IsWindow()) return;
  // An edit in progress ends before the command runs.
  if (QWidget* focus = QApplication::focusWidget()) {
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
      focus->clearFocus();
  }
  // A key equivalent goes to the window's key handler first; the command is
  // sent only when the handler leaves the key alone.
  if (byKey) {
    auto* view = dynamic_cast<LCocoaViewBase*>(window->GetHandle());
    LKeyHandler* handler = view ? view->keyHandler() : nullptr;
    if (handler && handler->HandleKeyDown(State().key, State().keyRepeat)) return;
  }
  // A count and not a flag, because a command can run a modal loop in which another item is
  // chosen. When the inner of two commands ends, the count is still 1 and
  // LMenuIsRunningItemCommand() stays true.
  ++State().runningItems;
  window->SendCommand(static_cast<uint32_t>(TagOf(item)));
  --State().runningItems;
}

bool LMenuIsRunningItemCommand() { return State().runningItems > 0; }

void LCocoaMenuImpl::setCurrentPopupMenuWindow(LWindow* window) { State().popupWindow = window; }
LWindow* LCocoaMenuImpl::currentPopupMenuWindow() { return State().popupWindow; }

// --- LMenu ---

LMenu::~LMenu() { Destroy(); }

void LMenu::Create(LWindow* w, const char* title) {
  Destroy();
  menu = LCocoaMenuImpl::createMenu(title, w);
  window = w;
}

void LMenu::Destroy() {
  // Two kinds of menu are only let go here: the main menu, which LMenuSetMainMenu() replaces, and
  // a menu with a parent, which that parent deletes.
  if (menu && menu != State().main.menu) {
    if (!menu->parent()) delete menu;
  }
  menu = nullptr;
}

void LMenu::SetMenu(QMenu* m) {
  // Without this return, setting the same menu again would let Destroy() delete the very menu
  // about to be stored.
  if (menu == m) return;
  Destroy();
  menu = m;
}

// The first entry of the key table with this command supplies the shortcut. With no table or no
// match the item is added without one.
void LMenu::AddItem(int32_t command, const char* title) {
  for (int i = 0; keys && i < keyCount; ++i)
    if (keys[i].command == command) {
      LCocoaMenuImpl::addItem(menu, command, title, keys[i].key);
      return;
    }
  LCocoaMenuImpl::addItem(menu, command, title);
}

void LMenu::AddItemWithKey(int32_t command, const char* title, const LKey& key) {
  // Code 0 stands for no key, and AddItem() then looks in the key table instead.
  if (key.code != 0)
    LCocoaMenuImpl::addItem(menu, command, title, key);
  else
    AddItem(command, title);
}

void LMenu::AddSeparator() { LCocoaMenuImpl::addSeparator(menu); }
int LMenu::GetItemCount() { return LCocoaMenuImpl::getItemCount(menu); }
QMenu* LMenu::GetSubmenuAt(int index) { return LCocoaMenuImpl::getSubmenu(menu, index); }

QMenu* LMenu::FindSubmenu(const char* title) {
  if (!menu || !title) return nullptr;
  // The menu's own title is tried first, so the result can be this menu itself. After that only
  // direct submenus are compared, by their exact text.
  if (menu->title() == QString::fromUtf8(title)) return menu;
  return LCocoaMenuImpl::getSubmenu(menu, title);
}

void LMenu::EnableItem(int32_t command, bool enable) { LCocoaMenuImpl::enableItem(menu, command, enable); }
void LMenu::CheckItem(int32_t command, bool check) { LCocoaMenuImpl::checkItem(menu, command, check); }

void LMenu::CheckRadioItem(int32_t first, int32_t last, int32_t checked) {
  // For first 10, last 12 and checked 11, items 10 and 12 are cleared and 11 is marked. A checked
  // value outside the range leaves the whole range cleared.
  for (int32_t c = first; c <= last; ++c) LCocoaMenuImpl::checkItem(menu, c, c == checked);
}

void LMenu::SetItemShortcut(int32_t command, const LKey& key) { LCocoaMenuImpl::setItemShortcut(menu, command, key); }

void LMenu::AddSubmenuWithTitle(LMenu* sub, const char* title) {
  if (sub) LCocoaMenuImpl::addSubmenu(menu, title, sub->menu);
}

void LMenu::AddSubmenu(int32_t command, LMenu* sub, const char* title) {
  // The item has to exist first, because addSubmenu() finds the place for the submenu by its
  // command.
  LCocoaMenuImpl::addItem(menu, command, title);
  if (sub) LCocoaMenuImpl::addSubmenu(menu, command, sub->menu);
}

void LMenu::AddSubmenuMerging(LMenu* sub, const char* title, bool merge) {
  if (!menu || !sub || !sub->menu) return;
  if (merge) {
    if (QMenu* old = LCocoaMenuImpl::getSubmenu(menu, title)) {
      // The old items are appended behind those already in sub. New items are made because the old
      // ones belong to the old menu; title, tag and shortcut are carried over.
      for (QAction* a : old->actions()) {
        if (a->isSeparator()) {
          LCocoaMenuImpl::addSeparator(sub->menu);
        } else {
          QAction* copy = LCocoaMenuImpl::addItem(sub->menu, TagOf(a), a->text().toUtf8().constData());
          copy->setShortcut(a->shortcut());
        }
      }
      LCocoaMenuImpl::removeSubmenu(menu, old);
    }
  }
  LCocoaMenuImpl::addSubmenu(menu, title, sub->menu);
}

// --- the main menu ---

LMenu& LMenuGetMainMenu() { return State().main; }

void LMenuSetMainMenu(QMenu* m, LWindow* mainWindow) {
  MainMenuState& s = State();
  // deleteLater() keeps the old menu alive until control is back in the event loop, so a command
  // started from one of its own items can replace the main menu.
  if (s.main.menu && s.main.menu != m && !s.main.menu->parent()) s.main.menu->deleteLater();
  s.main.menu = m;
  s.main.window = mainWindow;
  LCocoaMenuImpl::associateWindow(m, mainWindow, false);
  LMainMenuSetEnableHook(ModalDepthHook);
  SyncMenuBars();
}

void LMenuAttachMenuBar(QMenuBar* bar) {
  State().bars.emplace_back(bar);
  SyncMenuBars();
}

namespace {

// The program installs the lookup of stored hot keys by index.
LKey (*g_hotKeyLookup)(int32_t index) = nullptr;

// Declared ahead because BuildItems() and BuildEntry() call each other for nested submenus.
int BuildEntry(LWindow* window, QMenu* parent, const LMenuEntry* entries, int index, int count,
               const LKeyToCommandMap* keys, int keyCount);

// Adds entries until an end mark (-1 without a title) or the end of the table, and returns the
// index behind the last entry used. A command below -1 is added negated and without an image, so
// -304 gives command 304. With a submenu at index 0, two items and an end mark at 3, the call
// starts at 1 and returns 4.
int BuildItems(LWindow* window, QMenu* menu, const LMenuEntry* entries, int index, int count,
               const LKeyToCommandMap* keys, int keyCount) {
  LMenu target;
  target.menu = menu;
  target.window = window;
  while (index < count) {
    const LMenuEntry& e = entries[index];
    if (e.command > 0 && e.title) {
      LMenuAddCommandItem(window, &target, e.command, e.title, keys, keyCount, e.imageId);
      ++index;
    } else if (e.command < -1 && e.title) {
      LMenuAddCommandItem(window, &target, -e.command, e.title, keys, keyCount, 0);
      ++index;
    } else if (e.command == 0 && !e.title) {
      LCocoaMenuImpl::addSeparator(menu);
      ++index;
    } else if (e.command == -1 && e.title) {
      // A raised depth keeps BuildEntry() from treating a nested title as a top-level one and
      // removing the main submenu of the same name.
      ++State().depth;
      index = BuildEntry(window, menu, entries, index, count, keys, keyCount);
      --State().depth;
    } else if (e.command == -1 && !e.title) {
      ++index;
      break;
    } else {
      ++index;
    }
  }
  // target only borrows the menu. Cleared here, it has nothing to delete when its destructor runs.
  target.menu = nullptr;
  return index;
}

int BuildEntry(LWindow* window, QMenu* parent, const LMenuEntry* entries, int index, int count,
               const LKeyToCommandMap* keys, int keyCount) {
  const LMenuEntry& e = entries[index];
  // Building a top-level submenu whose title already exists replaces the old one instead of adding
  // a second.
  if (e.title && State().depth == 0) {
    if (QMenu* old = LMenuFindMainSubmenu(e.title)) LCocoaMenuImpl::removeSubmenu(parent, old);
  }
  if (e.command == -1 && e.title) {
    QMenu* sub = LCocoaMenuImpl::createMenu(e.title, window);
    // The submenu is attached while still empty. Being new, it is attached itself and not as a
    // copy, so the items added next appear in it.
    if (parent) LCocoaMenuImpl::addSubmenu(parent, e.title, sub);
    return BuildItems(window, sub, entries, index + 1, count, keys, keyCount);
  }
  LMenu target;
  target.menu = parent;
  LMenuAddCommandItem(window, &target, e.command < -1 ? -e.command : e.command, e.title, keys, keyCount,
                      e.command < -1 ? 0 : e.imageId);
  target.menu = nullptr;
  return index + 1;
}

}  // namespace

void LMenuSetHotKeyLookup(LKey (*lookup)(int32_t index)) { g_hotKeyLookup = lookup; }

void LMenuAddCommandItem(LWindow* window, LMenu* menu, int32_t command, const char* title, const LKeyToCommandMap* keys,
                         int keyCount, int32_t imageId) {
  if (!menu) return;
  LKey key;
  // A stored hot key of the user goes before the key table. The table is searched only while
  // key.code is 0, which relies on a new LKey having code 0.
  if (window && g_hotKeyLookup && LHotKeysEnabled(LHotKeyGetUserSettingsReader())) {
    const int32_t index = window->GetHotKeyIndex(static_cast<uint32_t>(command));
    if (index >= 0) key = g_hotKeyLookup(index);
  }
  for (int i = 0; key.code == 0 && keys && i < keyCount; ++i)
    if (keys[i].command == command) key = keys[i].key;
  if (key.code != 0) {
    LCocoaMenuImpl::addItem(menu->menu, command, title, key);
  } else {
    QAction* item = LCocoaMenuImpl::addItem(menu->menu, command, title);
    // The image id is kept only for an item that ended up without a key, and only from 1 upwards.
    if (item && imageId >= 1) item->setProperty("movraImageId", imageId);
  }
}

// Adds to the main menu that exists, or creates one first. Each BuildEntry() call returns a larger
// index, so the loop ends.
void LMenuBuildMainMenu(LWindow* window, const LMenuEntry* entries, int count, const LKeyToCommandMap* keys,
                        int keyCount) {
  State().depth = 0;
  if (!State().main.menu) LMenuSetMainMenu(LCocoaMenuImpl::createMenu("", window), window);
  int index = 0;
  while (index < count) index = BuildEntry(window, State().main.menu, entries, index, count, keys, keyCount);
  // Submenus update the bars as they are attached, but plain top-level items do not; this last
  // call brings those in.
  SyncMenuBars();
}

void LMenuAddMainMenuSubmenu(LWindow* window, int32_t command, LMenu* sub) {
  if (!sub || !sub->menu) return;
  LCocoaMenuImpl::addSubmenu(State().main.menu, command, sub->menu);
  // Done recursively, so that commands from nested menus reach this window too.
  LCocoaMenuImpl::associateWindow(sub->menu, window, true);
}

QMenu* LMenuFindMainSubmenu(const char* title) { return State().main.FindSubmenu(title); }
void LMenuEnableMainMenuItem(int32_t command, bool enable) {
  LCocoaMenuImpl::enableItem(State().main.menu, command, enable);
}
bool LMenuIsMainMenuItemEnabled(int32_t command) { return LCocoaMenuImpl::isItemEnabled(State().main.menu, command); }
void LMenuEnableMainMenuItems(const int32_t* commands, bool enable) {
  // The list ends at the first 0, so 0 cannot be one of its commands. A null list does nothing.
  for (; commands && *commands; ++commands) LMenuEnableMainMenuItem(*commands, enable);
}
void LMenuEnableMainMenuItemRange(int32_t first, int32_t last, bool enable) {
  for (int32_t c = first; c <= last; ++c) LMenuEnableMainMenuItem(c, enable);
}
void LMenuCheckMainMenuRadioItem(int32_t first, int32_t last, int32_t checked) {
  for (int32_t c = first; c <= last; ++c) LCocoaMenuImpl::checkItem(State().main.menu, c, false);
  // Marked separately from the clearing loop, so the checked command may lie outside the range,
  // unlike in LMenu::CheckRadioItem().
  LCocoaMenuImpl::checkItem(State().main.menu, checked, true);
}
void LMenuSetMainMenuItemTitle(int32_t command, const char* title) {
  LCocoaMenuImpl::setItemTitle(State().main.menu, command, title);
}
void LMenuSetMainMenuItemShortcut(int32_t command, const LKeyToCommandMap* keys, int keyCount) {
  // A command that is not in the table keeps the shortcut it has.
  for (int i = 0; keys && i < keyCount; ++i)
    if (keys[i].command == command) {
      LCocoaMenuImpl::setItemShortcut(State().main.menu, command, keys[i].key);
      return;
    }
}
void LMenuRemoveMainMenuItem(int32_t command) { LCocoaMenuImpl::removeItem(State().main.menu, command); }
void LMenuSetMainMenuItemToolTip(int32_t command, const char* text) {
  LCocoaMenuImpl::setItemToolTip(State().main.menu, command, text);
}
void LMenuRemoveMainMenuSubmenu(const char* title) { LCocoaMenuImpl::removeSubmenu(State().main.menu, title); }
void LMenuInsertMainMenuItemBefore(int32_t command, int32_t before, const char* title) {
  LCocoaMenuImpl::insertItemBefore(State().main.menu, command, before, title);
}
void LMenuInsertMainMenuItemAfter(int32_t command, int32_t after, const char* title) {
  LCocoaMenuImpl::insertItemAfter(State().main.menu, command, after, title);
}
void LMenuInsertMainMenuSeparator(int32_t before, int32_t separatorCommand) {
  LCocoaMenuImpl::insertSeparatorBefore(State().main.menu, before, separatorCommand);
}

void LMenuDisableMainMenu() {
  MainMenuState& s = State();
  if (!s.main.menu) return;
  // Only the step from 0 to 1 touches the entries. After two disable calls the first enable call
  // leaves the count at 1 and the menu disabled; the second one enables it.
  if (s.disableCount++ == 0) LCocoaMenuImpl::enableItems(s.main.menu, false);
}

void LMenuEnableMainMenu() {
  MainMenuState& s = State();
  // A surplus enable call is ignored; counting it would wrap the unsigned counter round to its
  // largest value.
  if (!s.main.menu || s.disableCount == 0) return;
  if (--s.disableCount == 0) LCocoaMenuImpl::enableItems(s.main.menu, true);
}

unsigned LMenuGetDisableCount() { return State().disableCount; }

// Keeps the menu 10 units inside the screen. On a screen from 0 to 1000, a menu 200 wide at x 850
// would end at 1050, so x becomes 1000 - 10 - 200 = 790; x 5 becomes 10. If a menu crosses both
// limits of an axis, the left edge wins across and the bottom edge wins down.
void LMenuClampPopupPoint(double sx, double sy, double sw, double sh, double mw, double mh, double* x, double* y) {
  if (*x < sx + 10)
    *x = sx + 10;
  else if (*x + mw >= sx + sw - 10)
    *x = sx + sw - 10 - mw;
  if (*y + mh > sy + sh - 10)
    *y = sy + sh - 10 - mh;
  else if (*y < sy + 10)
    *y = sy + 10;
}

void LMenuPopup(LMenu* menu, LWindow* window, LViewRef view, bool screenPoint, double x, double y) {
  if (!menu || !menu->menu || !window || !window->GetHandle()) return;
  QWidget* target = view ? view : window->GetHandle();
  QPointF point(x, y);
  if (!screenPoint) point = target->mapToGlobal(QPointF(x, y));
  QScreen* screen = QGuiApplication::screenAt(point.toPoint());
  // A point outside all screens has no screen of its own, so the one showing the target is used.
  if (!screen) screen = target->screen();
  const QRect frame = screen ? screen->geometry() : QRect();
  const QSize size = menu->menu->sizeHint();
  double px = point.x(), py = point.y();
  LMenuClampPopupPoint(frame.x(), frame.y(), frame.width(), frame.height(), size.width(), size.height(), &px, &py);
  // While the program is leaving no menu opens.
  if (LModalLoopScope::IsToGiveWay()) return;
  // Must be set before exec(), which returns only after the menu has closed; an item chosen
  // meanwhile sends its command to this window.
  LCocoaMenuImpl::setCurrentPopupMenuWindow(window);
  if (window->GetNativeWindow()) window->BringToFront();
  {
    QMenu* popup = menu->menu;
    // Hands the modal loop code a way to close the popup, which makes exec() return. The scope
    // covers just the time the menu is open.
    const LModalLoopScope scope([popup] { popup->close(); });
    popup->exec(QPoint(static_cast<int>(px), static_cast<int>(py)));
  }
  LCocoaMenuImpl::setCurrentPopupMenuWindow(nullptr);
}
