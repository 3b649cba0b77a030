/*
 * Stores on each view the commands and drawing hints of a control, finds controls by id, and sorts
 * an editor's keys into actions. Hints and marks are dynamic Qt properties, while commands lie in
 * associated data under the pair of view address and event key address. LViewSetCommandId writes
 * an entry, LViewGetCommandId reads it back, and LViewSendCommandWithKey passes the result on to
 * be sent. The keys are compared by address, so they must come from the functions here.
 */
#include "gui/window/control_commands.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QTextEdit>
#include <QWidget>

#include "core/os/associated_data.h"
#include "core/os/key.h"
#include "core/os/key_table.h"
#include "gui/window/command.h"
#include "gui/window/views.h"
#include "gui/window/window.h"

namespace {
// Just the addresses of these serve as keys. Their value is the same, but separate objects have
// separate addresses.
const char kAction = 0;
const char kPasteRefused = 0;
const char kMouseDown = 0;
const char kFocus = 0;
const char kTextChanged = 0;
// Commands are stored with a presence bit, so that command 0 is kept.
constexpr uint64_t kPresent = 1ull << 32;
}  // namespace

const void* LEventKeyAction() { return &kAction; }
const void* LEventKeyPasteRefused() { return &kPasteRefused; }
const void* LEventKeyTextFieldMouseDown() { return &kMouseDown; }
const void* LEventKeyTextFieldFocus() { return &kFocus; }
const void* LEventKeyTextChanged() { return &kTextChanged; }

const void* LControlCommandKeyOf(LControlCommandKey key) {
  // One distinct address per kind; the five older keys are shared.
  static const char others[32] = {};
  switch (key) {
    case LControlCommandKey::ButtonUp:
      return LEventKeyAction();
    case LControlCommandKey::Paste:
      return LEventKeyPasteRefused();
    case LControlCommandKey::TextClick:
      return LEventKeyTextFieldMouseDown();
    case LControlCommandKey::SetFocus:
      return LEventKeyTextFieldFocus();
    case LControlCommandKey::Change:
      return LEventKeyTextChanged();
    default:
      return &others[static_cast<int>(key)];
  }
}

void LLoseEditControlFocus(LWindow* window) {
  QWidget* focus = QApplication::focusWidget();
  if (!window || !focus || !window->GetHandle()) return;
  if (!qobject_cast<QLineEdit*>(focus) && !qobject_cast<QTextEdit*>(focus)) return;
  // An editor outside this window's content view keeps the focus, and so does a focused widget
  // that is no text editor.
  if (window->GetHandle()->isAncestorOf(focus)) focus->clearFocus();
}

void LViewSetInsetKind(LViewRef view, LControlInsetKind kind) {
  if (view) view->setProperty("movraInsetKind", static_cast<int>(kind));
}

LControlInsetKind LViewGetInsetKind(LViewRef view) {
  // A view without the property gives an invalid variant, which toInt turns into 0, the value of
  // kNone.
  return view ? static_cast<LControlInsetKind>(view->property("movraInsetKind").toInt()) : LControlInsetKind::kNone;
}

void LViewSetDarkLook(LViewRef view, bool dark) {
  if (view) view->setProperty("movraDarkLook", dark);
}

bool LViewHasDarkLook(LViewRef view) { return view && view->property("movraDarkLook").toBool(); }

double LNativeScrollerWidthPoints() {
  return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

void LViewSetCommandId(LViewRef view, int32_t command, const void* eventKey) {
  if (!view) return;
  // The ids are kept by the view's address: they go with the view, so that a
  // later view at the same address does not send its commands.
  if (!view->property("movraCommandIds").toBool()) {
    view->setProperty("movraCommandIds", true);
    // The lambda uses the pointer only as the lookup key, because the view is already being
    // destroyed when it runs.
    QObject::connect(view, &QObject::destroyed, [view] { LAssociatedData::RemoveAll(view); });
  }
  // The cast to 32 bits first keeps the sign of a negative command out of the upper half: -1 is
  // stored as 0x1FFFFFFFF and not as all ones.
  LAssociatedData::SetData(kPresent | static_cast<uint32_t>(command), view, eventKey);
}

int32_t LViewGetCommandId(LViewRef view, const void* eventKey) {
  const uint64_t value = LAssociatedData::GetData(view, eventKey);
  // A stored command of -1 reads the same as no command at all.
  return (value & kPresent) ? static_cast<int32_t>(static_cast<uint32_t>(value)) : -1;
}

bool LViewSendCommandWithKey(LViewRef view, const void* eventKey, LWindow* window) {
  return LViewSendCommand(view, LViewGetCommandId(view, eventKey), 0, window);
}

void LSetViewControlGroup(LViewRef view, bool group) {
  if (view) view->setProperty("movraControlGroup", group);
}

LViewRef LGetDlgItem(LViewRef view, int32_t id) {
  if (!view) return nullptr;
  for (QObject* child : view->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (!widget) continue;
    // The property is tested as well as the number, so that a view which never got a tag is not
    // taken for the id its tag happens to read as.
    if (LGetViewTag(widget) == static_cast<int64_t>(id) && widget->property("movraTag").isValid()) return widget;
    // A group is searched when the loop reaches it, so a match inside an earlier group wins over a
    // direct child that comes later.
    if (widget->property("movraControlGroup").toBool()) {
      for (QObject* inner : widget->children()) {
        auto* innerWidget = qobject_cast<QWidget*>(inner);
        if (innerWidget && innerWidget->property("movraTag").isValid() && LGetViewTag(innerWidget) == id) {
          return innerWidget;
        }
      }
    }
  }
  return nullptr;
}

LWindow* LGetParentWindowOfView(LViewRef view) {
  // The walk starts above the view, so the content view of an embedded window answers the window
  // around it, not its own.
  for (QWidget* v = view ? view->parentWidget() : nullptr; v; v = v->parentWidget()) {
    if (LWindow* window = LWindowFromHandle(v)) return window;
  }
  return nullptr;
}

LEditorKeyAction LEditorKeyEquivalent(uint32_t modifiers, uint32_t character, int virtualKey) {
  // Other modifier bits are dropped first, so that they do not spoil the exact comparisons below.
  const uint32_t m = modifiers & (kLKeyCommand | kLKeyShift | kLKeyOption | kLKeyControl);
  if (m == kLKeyCommand) {
    switch (character) {
      case 'x':
        return LEditorKeyAction::kCut;
      case 'c':
        return LEditorKeyAction::kCopy;
      case 'v':
        return LEditorKeyAction::kPaste;
      case 'a':
        return LEditorKeyAction::kSelectAll;
      case 'z':
        return LEditorKeyAction::kUndo;
      default:
        break;
    }
  }
  if (m == (kLKeyCommand | kLKeyShift) && (character == 'Z' || character == 'z')) return LEditorKeyAction::kRedo;
  // Reached by Command keys that matched nothing above, such as Command-B or Command-Option-X. The
  // test stands before the Escape test, so Command-Escape goes to the window as a shortcut, while
  // Control alone still counts as typing.
  if (m & (kLKeyCommand | kLKeyOption)) return LEditorKeyAction::kToWindow;
  if (virtualKey == kLVirtualKeyEscape) return LEditorKeyAction::kDeclined;
  return LEditorKeyAction::kTyped;
}
