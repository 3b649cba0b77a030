/*
 * Keeps a dark flag on each view as a dynamic property and turns it into a look: a palette for
 * Qt's widget kinds, a callback for view classes that implement the dark-theme interface. Requests
 * pass through LViewEnableDarkTheme, which lets the nearest window content view refuse them,
 * stores the result and hands it to ApplyDarkLook. A second property remembers the look last
 * applied. The flag is separate from the global setting: dark colours need both, so a switch of
 * the setting needs LDarkThemeRefreshLook to apply the look again. The rest converts rectangles to
 * device pixels and measures characters for dark painting.
 */
#include "gui/theme/dark_view.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "gui/theme/theme_colours.h"
#include "gui/window/control_commands.h"
#include "gui/window/views.h"
#include "gui/window/window.h"

namespace {

// Three states matter: unset means nobody has decided yet, and LViewInheritDarkTheme acts only
// then; a stored false is a decision that also stops inheritance below it. Plain reads treat unset
// as false.
constexpr const char* kDarkProperty = "movraDark";
// The look last applied to the view, so that a flag set twice (through this
// protocol and through a window's property walk) applies it once.
constexpr const char* kAppliedProperty = "movraDarkApplied";

QColor Q(const LGuiColor& c) { return QColor(c.GetRed8(), c.GetGreen8(), c.GetBlue8()); }

bool IsField(const QWidget* view) {
  return qobject_cast<const QLineEdit*>(view) || qobject_cast<const QTextEdit*>(view) ||
         qobject_cast<const QPlainTextEdit*>(view) || qobject_cast<const QAbstractItemView*>(view) ||
         qobject_cast<const QAbstractSpinBox*>(view) ||
         (qobject_cast<const QComboBox*>(view) && static_cast<const QComboBox*>(view)->isEditable());
}

QPalette DarkPalette(const QWidget* view) {
  QPalette p = view->palette();
  const QColor window(75, 75, 75), field(48, 48, 48), white(255, 255, 255), disabled(160, 160, 160);
  // A static text keeps a colour the program gave it: only the system's text
  // colour, white and the disabled grey are the theme's.
  const QColor current = p.color(QPalette::Active, QPalette::WindowText);
  // Comparing with the application's palette for this widget class tells a program's colour from
  // the default. A label set to (255,0,0) keeps red in the active and inactive groups but still
  // turns (160,160,160) when disabled.
  const bool ownColour = qobject_cast<const QLabel*>(view) && current != white && current != disabled &&
                         current != QApplication::palette(view).color(QPalette::Active, QPalette::WindowText);
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const QColor text = group == QPalette::Disabled ? disabled : white;
    if (!ownColour || group == QPalette::Disabled) p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Window, window);
    p.setColor(group, QPalette::Button, window);
    p.setColor(group, QPalette::Base, field);
    p.setColor(group, QPalette::AlternateBase, QColor(56, 56, 56));
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::ButtonText, text);
    p.setColor(group, QPalette::PlaceholderText, QColor(205, 205, 205));
    // The inactive group's value is replaced after the loop, so that assignment has to stay behind
    // it.
    p.setColor(group, QPalette::Highlight, Q(LGetEditSelectionColor()));
    p.setColor(group, QPalette::HighlightedText, white);
  }
  // A list without the focus shows its selection in the light frame grey.
  p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(100, 100, 100));
  return p;
}

// The dark palettes of Qt's widget kinds, and the look of view classes of
// our own.
void ApplyDarkLook(QWidget* view, bool on, bool tellClass = true) {
  const QVariant applied = view->property(kAppliedProperty);
  // Here `on` is the view's flag, not the global setting, so a switch of the setting alone would
  // stop at this check.
  if (applied.isValid() && applied.toBool() == on) return;
  // A view that never was dark keeps the palette the program gave it.
  if (!applied.isValid() && !on) return;
  // Stamped before the palette and the class callback, so a nested call with the same flag returns
  // at the check above.
  view->setProperty(kAppliedProperty, on);
  const bool dark = on && LIsDarkThemeEnabled();
  if (dark) {
    QPalette palette = DarkPalette(view);
    // A static text keeps a text colour the program gave it.
    const QVariant textColour = view->property("movraDarkTextColor");
    // The stored colour wins over DarkPalette's choice, so it comes back after a spell in the
    // light look. The disabled group keeps its grey.
    if (textColour.isValid()) palette.setColor(QPalette::Active, QPalette::WindowText, textColour.value<QColor>());
    if (textColour.isValid()) palette.setColor(QPalette::Inactive, QPalette::WindowText, textColour.value<QColor>());
    view->setPalette(palette);
    if (qobject_cast<QLabel*>(view) || IsField(view)) view->setAttribute(Qt::WA_Hover, true);
  } else {
    // Read before the reset below, which drops the view's own palette entries. White and
    // (160,160,160) count as the dark theme's colours and are not carried into the light look; a
    // label's red is.
    const QColor own = view->palette().color(QPalette::Active, QPalette::WindowText);
    const bool keep = qobject_cast<QLabel*>(view) && own != QColor(255, 255, 255) && own != QColor(160, 160, 160);
    view->setPalette(QPalette());
    if (keep) {
      QPalette palette = view->palette();
      palette.setColor(QPalette::Active, QPalette::WindowText, own);
      palette.setColor(QPalette::Inactive, QPalette::WindowText, own);
      view->setPalette(palette);
    }
  }
  // The class hears the flag itself, so it can be told true while the global setting is off.
  if (auto* own = dynamic_cast<LDarkThemeView*>(view); own && tellClass) own->enableDarkThemeForView(on);
  view->update();
}

}  // namespace

bool LViewIsDarkThemeEnabled(const QWidget* view) { return view && view->property(kDarkProperty).toBool(); }

bool LViewDrawsDark(const QWidget* view) { return LIsDarkThemeEnabled() && LViewIsDarkThemeEnabled(view); }

void LViewEnableDarkTheme(QWidget* view, bool on) {
  // A request refused by a light window leaves the flag false, so asking again gets past this
  // check and looks at the window's background afresh.
  if (!view || LViewIsDarkThemeEnabled(view) == on) return;
  bool effective = on;
  if (on && view->parentWidget()) {
    // The nearest content view decides. Without one among the ancestors the request stands, and
    // turning off never needs permission.
    for (QWidget* up = view->parentWidget(); up; up = up->parentWidget()) {
      if (auto* content = dynamic_cast<LCocoaWindowContentView*>(up)) {
        effective = content->hasDarkBackground();
        break;
      }
    }
  }
  view->setProperty(kDarkProperty, effective);
  ApplyDarkLook(view, effective);
}

// Gives an undecided view the look of its surroundings and returns true only if it turned dark.
// The walk must reach a content view with a dark background; an ancestor with a stored false, or a
// window that is no content view, ends it first.
bool LViewInheritDarkTheme(QWidget* view) {
  if (!view || view->isWindow() || view->property(kDarkProperty).isValid()) return false;
  for (QWidget* up = view->parentWidget(); up; up = up->parentWidget()) {
    if (auto* content = dynamic_cast<LCocoaWindowContentView*>(up)) {
      if (!content->hasDarkBackground()) return false;
      LViewEnableDarkTheme(view, true);
      return LViewIsDarkThemeEnabled(view);
    }
    const QVariant flag = up->property(kDarkProperty);
    if ((flag.isValid() && !flag.toBool()) || up->isWindow()) return false;
  }
  return false;
}

void LDarkThemeApplyLook(QWidget* view) { ApplyDarkLook(view, LViewIsDarkThemeEnabled(view)); }

void LDarkThemeRefreshLook(QWidget* view) {
  if (!view->property(kAppliedProperty).isValid()) return;
  // An invalid QVariant removes the property, which gets ApplyDarkLook past its equality check. A
  // view whose flag is off then counts as never dark and keeps its present palette.
  view->setProperty(kAppliedProperty, QVariant());
  // The flag has not changed, only the setting, so the view class is not called again.
  ApplyDarkLook(view, LViewIsDarkThemeEnabled(view), false);
}

// Changes the descendants but not `view` itself, each parent before its children.
void LEnableDarkThemeRecursive(QWidget* view, bool on) {
  if (!view) return;
  for (QObject* child : view->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (!widget) continue;
    LViewEnableDarkTheme(widget, on);
    LEnableDarkThemeRecursive(widget, on);
  }
}

LRectangle LDarkThemePixelRect(const QRectF& rect, double scale) {
  // Scales below 1 count as 1, matching the `scale > 1` tests in LDrawRectDarkThemeAtScale.
  const double s = scale > 1 ? scale : 1;
  const double x = rect.x() * s, y = rect.y() * s, w = rect.width() * s, h = rect.height() * s;
  // Edges are truncated after adding, not rounded: x 0.5 and width 80 at scale 1 give left 0 and
  // right 80. At scale 2, 80 by 21 becomes 160 by 42.
  return LRectangle(int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h));
}

void LViewDrawRectDarkTheme(QWidget* view, QPainter& painter, const QRectF& rect) {
  if (auto* own = dynamic_cast<LDarkThemeView*>(view))
    LDrawRectDarkThemeAtScale(*own, painter, rect, view->devicePixelRatioF());
}

void LDrawRectDarkThemeAtScale(LDarkThemeView& view, QPainter& painter, const QRectF& rect, double scale) {
  const LRectangle pixels = LDarkThemePixelRect(rect, scale);
  if (scale > 1) {
    painter.save();
    // The inverse scale makes one painter unit one device pixel: at scale 2 a right edge of 160
    // lands at 80 in the caller's coordinates.
    painter.scale(1 / scale, 1 / scale);
  }
  view.drawRectDarkTheme(pixels, painter);
  if (scale > 1) painter.restore();
}

bool LEnableControlDarkTheme(LWindow* window, int32_t id) {
  if (!window || !window->UsesDarkTheme() || !window->GetHandle()) return false;
  QWidget* view = LGetDlgItem(window->GetHandle(), id);
  if (!view) return false;
  LViewEnableDarkTheme(view, true);
  // Reports the resulting state, so a control that was dark already gives true and one refused by
  // its content view gives false.
  return LViewIsDarkThemeEnabled(view);
}

void LEnableViewDarkTheme(QWidget* view) { LViewEnableDarkTheme(view, true); }

void LSetStaticTextViewDarkColors(QWidget* view, const LGuiColor& text, const LGuiColor& background) {
  if (!view) return;
  // Must come before the colours are set, since applying the dark look writes its own text and
  // background colours.
  LViewEnableDarkTheme(view, true);
  view->setProperty("movraDarkTextColor", Q(text));
  QPalette palette = view->palette();
  palette.setColor(QPalette::Active, QPalette::WindowText, Q(text));
  palette.setColor(QPalette::Inactive, QPalette::WindowText, Q(text));
  palette.setColor(QPalette::Window, Q(background));
  view->setPalette(palette);
}

void LSetStaticTextDarkColors(LWindow* window, int32_t id, const LGuiColor& text, const LGuiColor& background) {
  if (!window || !window->UsesDarkTheme() || !window->GetHandle()) return;
  QWidget* view = LGetDlgItem(window->GetHandle(), id);
  // The cast gives null for an unknown id as well as for a control that is no label, so both are
  // ignored.
  if (qobject_cast<QLabel*>(view)) LSetStaticTextViewDarkColors(view, text, background);
}

float LDarkThemeCharWidth(const QWidget* view) {
  if (LWindow* window = view ? LGetParentWindowOfView(const_cast<QWidget*>(view)) : nullptr) {
    // A width of zero or less from the window falls through to the font's metrics.
    if (window->GetCharWidthPixels() > 0) return window->GetCharWidthPixels();
  }
  const QFontMetricsF metrics(view ? view->font() : QFont());
  // Font metrics are in logical units, so the device pixel ratio turns them into pixels: an
  // average width of 7 at ratio 2 gives 14. A null view uses the default font at ratio 1.
  return float(metrics.averageCharWidth() * (view ? view->devicePixelRatioF() : 1.0));
}

float LDarkThemeCharHeight(const QWidget* view) {
  if (LWindow* window = view ? LGetParentWindowOfView(const_cast<QWidget*>(view)) : nullptr) {
    if (window->GetCharHeightPixels() > 0) return window->GetCharHeightPixels();
  }
  const QFontMetricsF metrics(view ? view->font() : QFont());
  return float(metrics.height() * (view ? view->devicePixelRatioF() : 1.0));
}
