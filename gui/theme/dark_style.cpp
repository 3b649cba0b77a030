/*
 * Implements a Qt style over Fusion that gives dark widgets their own look and passes the rest to
 * the base. Menus and bezel borders are handled first, since light ones can need them too; after
 * that the draw functions test Dark and usually open a PixelScope before calling the dark
 * painters. The dark flag reaches new widgets in polish, and the event filter reapplies the look
 * when the "movraDark" property changes. The same filter tracks the pointer over steppers through
 * a property that drawPrimitive creates and reads. LInstallDarkTheme takes effect only once the
 * application object exists.
 */
#include "gui/theme/dark_style.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDynamicPropertyChangeEvent>
#include <QEvent>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QHoverEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QToolButton>
#include <algorithm>

#include "gui/paint/gui_font.h"
#include "gui/theme/dark_drawers.h"
#include "gui/theme/dark_primitives.h"
#include "gui/theme/dark_view.h"
#include "gui/theme/theme_colours.h"

namespace {

// A null widget counts as light, so drawing without one goes to the base style.
bool Dark(const QWidget* widget) { return widget && LViewDrawsDark(widget); }

// The outermost ring of a menu's panel: the dark frame colour around a
// light menu, a light grey around a dark one.
LGuiColor MenuRingColour(const QWidget* menu) {
  return Dark(menu) ? LGuiColor::FromBytes(220, 220, 220) : LGetDarkThemeFrameColor();
}

// Fills the outermost pixels of r (right and bottom exclusive) on every
// side.
void FillRing(QPainter& painter, const LRectangle& r, const LGuiColor& colour) {
  // The strips overlap in the four corner pixels. For r = (0, 0, 100, 50) they cover rows 0 and 49
  // and columns 0 and 99.
  const LGuiColorAlpha c(colour);
  LCGFillRect(painter, LRectangle(r.left, r.top, r.right, r.top + 1), c, 0);
  LCGFillRect(painter, LRectangle(r.left, r.bottom - 1, r.right, r.bottom), c, 0);
  LCGFillRect(painter, LRectangle(r.left, r.top, r.left + 1, r.bottom), c, 0);
  LCGFillRect(painter, LRectangle(r.right - 1, r.top, r.right, r.bottom), c, 0);
}

// Copies the option's flags as they are. Callers whose pressed look means something else, such as
// tabs and combo boxes, overwrite that field afterwards.
LDarkControlState StateOf(const QStyleOption* option) {
  LDarkControlState state;
  state.enabled = option->state & QStyle::State_Enabled;
  state.hover = option->state & QStyle::State_MouseOver;
  state.pressed = option->state & QStyle::State_Sunken;
  return state;
}

// The painter in device pixels for the time of one control's drawing, as the
// dark looks measure everything in pixels.
class PixelScope {
 public:
  // Saves the painter before scaling it, and the destructor restores it. While a scope lives,
  // coordinates passed to the painter are device pixels, so logical rectangles go through Pixels
  // first. At a ratio of 2 the painter is scaled by 0.5, and one unit drawn is one device pixel.
  PixelScope(QPainter* painter, const QWidget* widget, const QRect& rect) : m_painter(painter) {
    m_scale = widget ? widget->devicePixelRatioF() : 1.0;
    painter->save();
    if (m_scale > 1) painter->scale(1 / m_scale, 1 / m_scale);
    m_rect = LDarkThemePixelRect(QRectF(rect), m_scale);
    m_charW = LDarkThemeCharWidth(widget);
    m_charH = LDarkThemeCharHeight(widget);
    const QFont qfont = widget ? widget->font() : QApplication::font();
    // The toolkit font's size is in pixels of the painter.
    const double pixels = QFontInfo(qfont).pixelSize();
    m_font.Create(qfont.family().toUtf8().constData(), qfont.bold(), qfont.italic(), 0,
                  pixels * std::max(1.0, m_scale));
  }
  ~PixelScope() { m_painter->restore(); }
  // A copy would restore the painter a second time, so copying is ruled out.
  PixelScope(const PixelScope&) = delete;
  PixelScope& operator=(const PixelScope&) = delete;

  const LRectangle& Rect() const { return m_rect; }
  LRectangle Pixels(const QRect& r) const { return LDarkThemePixelRect(QRectF(r), m_scale); }
  double Scale() const { return m_scale; }
  float CharW() const { return m_charW; }
  float CharH() const { return m_charH; }
  // Points into the scope, so it must not be kept beyond it.
  const LGuiFont* Font() const { return &m_font; }

 private:
  QPainter* m_painter;
  double m_scale = 1;
  LRectangle m_rect;
  float m_charW = 8;
  float m_charH = 16;
  LGuiFont m_font;
};

// Call sites pass c_str() of the returned temporary, which lives until the end of the whole call
// expression. The pointer must not be stored for later use.
std::string Utf8(const QString& text) { return text.toStdString(); }

// A control that took the focus from the keyboard (Tab, a shortcut) shows a
// ring, as the light look does; one the pointer focused does not.
bool ShowsFocus(const QStyleOption* option) {
  return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange);
}

// Opens a scope of its own, so it is for callers that have none, such as the slider. Code already
// inside a scope calls LDarkPaintFocusRing directly, as a nested scope would scale the painter
// twice.
void PaintFocus(QPainter* painter, const QStyleOption* option, const QWidget* widget) {
  if (!ShowsFocus(option)) return;
  PixelScope px(painter, widget, option->rect);
  LDarkPaintFocusRing(*painter, px.Rect(), px.Scale());
}

// Buttons with a role of their own name it in the "movraButtonKind" property
// ("help", "disclosure", "cool", "check", "push").
QString KindOf(const QWidget* widget) {
  // The property wins over what the button looks like. Without it, checkable is tested before the
  // icon, so a checkable button with an icon is "check". A null widget gives "push".
  const QString kind = widget ? widget->property("movraButtonKind").toString() : QString();
  if (!kind.isEmpty()) return kind;
  if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
    if (button->isCheckable()) return QStringLiteral("check");
    if (!button->icon().isNull()) return QStringLiteral("cool");
  }
  return QStringLiteral("push");
}

QImage IconImage(const QIcon& icon, const QSize& size, double scale) {
  if (icon.isNull()) return QImage();
  // The wanted size is in device pixels: 16 by 16 at a scale of 2 asks for 32 by 32. An invalid or
  // empty size asks for 32 by 32 at any scale.
  const QSize want = size.isValid() && !size.isEmpty() ? size * scale : QSize(32, 32);
  return icon.pixmap(want).toImage();
}

// Shared by push buttons and tool buttons. It draws through the caller's scope, so the painter
// must already be in device pixels.
void PaintCool(const PixelScope& px, QPainter* painter, const QStyleOption* option, const QWidget* widget,
               const QIcon& icon, const QSize& iconSize, const QString& text, int position, bool dropDown) {
  LDarkCoolButton cool;
  cool.scale = px.Scale();
  cool.pointSize = widget ? widget->font().pointSizeF() : 13;
  cool.image = IconImage(icon, iconSize, px.Scale());
  // Without an image the position is forced to 0, the value CC_ToolButton uses for text only,
  // whatever the caller asked for.
  cool.imagePosition = cool.image.isNull() ? 0 : position;
  cool.dropDown = dropDown;
  cool.checkButton = KindOf(widget) == QLatin1String("check");
  cool.on = option->state & QStyle::State_On;
  // Only a QPushButton can be the default button; for a tool button the field keeps its initial
  // value.
  if (const auto* button = qobject_cast<const QPushButton*>(widget)) cool.isDefault = button->isDefault();
  LDarkPaintCoolButton(*painter, px.Rect(), cool, StateOf(option), Utf8(text).c_str(), px.Font());
}

// A scroll view with the bezel border: a one-point line inside its bounds,
// the controls' dark shadow colour (black) while dark and their highlight
// colour (white) once its dark flag was turned off.
bool IsBezelScrollView(const QWidget* widget, const QStyleOption* option) {
  // The cast gives null for an option of another type, so the frame's shape is read only when
  // there is one.
  const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
  return frame && frame->frameShape == QFrame::StyledPanel && qobject_cast<const QAbstractScrollArea*>(widget);
}

void PaintBezelBorder(QPainter* painter, const QRect& rect, const QColor& colour) {
  // QRectF's right and bottom are x + width and y + height, one more than QRect's, so subtracting
  // 1 below gives the last unit inside. No PixelScope is used: the line is one logical unit, two
  // device pixels at a ratio of 2.
  const QRectF r(rect);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->fillRect(QRectF(r.left(), r.top(), r.width(), 1), colour);
  painter->fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), colour);
  painter->fillRect(QRectF(r.left(), r.top(), 1, r.height()), colour);
  painter->fillRect(QRectF(r.right() - 1, r.top(), 1, r.height()), colour);
  painter->restore();
}

// The arrows of a number field are a plain view that draws the spin-box
// arrow primitives. In the dark look it is one stepper body whose halves
// follow the pointer: the upper and lower halves of its bounds, taken at the
// time of each event, are its hit areas.
constexpr char kStepperState[] = "movraStepperState";
// Bits of the one integer kept in the stepper's property. TrackStepper stores a single bit at a
// time, or 0 when the pointer is over neither half.
enum : int { kHoverUp = 1, kHoverDown = 2, kPressedUp = 4, kPressedDown = 8 };

// A real spin box is left out, as its arrows are drawn with CC_SpinBox.
bool IsPlainStepper(const QWidget* widget) { return widget && !qobject_cast<const QAbstractSpinBox*>(widget); }

int StepperHalfAt(const QWidget* widget, const QPointF& point, int upFlag, int downFlag) {
  const QRectF bounds(widget->rect());
  const QRectF up(bounds.x(), bounds.y(), bounds.width(), bounds.height() / 2);
  const QRectF down(bounds.x(), bounds.y() + bounds.height() / 2, bounds.width(), bounds.height() / 2);
  // QRectF counts its edges as inside, so a point on the middle line lies in both halves and the
  // order decides. With a height of 20, y = 10 belongs to the upper half.
  if (up.contains(point)) return upFlag;
  if (down.contains(point)) return downFlag;
  return 0;
}

// Follows the pointer over a stepper the style has drawn.
void TrackStepper(QWidget* widget, QEvent* event) {
  // Each handled event overwrites this value, and other events return before it is used.
  int state = -1;
  switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
      state = StepperHalfAt(widget, static_cast<QHoverEvent*>(event)->position(), kHoverUp, kHoverDown);
      break;
    case QEvent::MouseButtonRelease:
      // After a release the half under the pointer goes from pressed to hovered, or to 0 if the
      // pointer was dragged outside.
      state = StepperHalfAt(widget, static_cast<QMouseEvent*>(event)->position(), kHoverUp, kHoverDown);
      break;
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so fast clicking needs this case to
    // keep showing the pressed half.
    case QEvent::MouseButtonDblClick:
      state = StepperHalfAt(widget, static_cast<QMouseEvent*>(event)->position(), kPressedUp, kPressedDown);
      break;
    case QEvent::HoverLeave:
      state = 0;
      break;
    default:
      return;
  }
  // Pointer moves within one half stop here, which saves a repaint for each of them.
  if (widget->property(kStepperState).toInt() == state) return;
  // This sends a property change event that comes back through eventFilter. TrackStepper ignores
  // that type, so it does not loop.
  widget->setProperty(kStepperState, state);
  widget->update();
}

}  // namespace

// The proxy style takes ownership of the Fusion style it is given.
LDarkStyle::LDarkStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// Runs when Qt prepares a widget for the style. The base goes first, then the flag is passed on
// from a combo box, a menu's parent or the window, and the look is applied last.
void LDarkStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) || qobject_cast<QScrollBar*>(widget) ||
      qobject_cast<QSlider*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QTabBar*>(widget) ||
      qobject_cast<QHeaderView*>(widget)) {
    // With this attribute Qt repaints the widget when the pointer enters or leaves, so the hover
    // look follows State_MouseOver.
    widget->setAttribute(Qt::WA_Hover, true);
  }
  // The list a pull-down list or combo box opens is made when first needed:
  // it takes the flag of its box.
  if (!LViewIsDarkThemeEnabled(widget) && widget->isWindow() && widget->parentWidget() &&
      qobject_cast<QComboBox*>(widget->parentWidget()) && LViewIsDarkThemeEnabled(widget->parentWidget())) {
    LViewEnableDarkTheme(widget, true);
    LEnableDarkThemeRecursive(widget, true);
  }
  // A menu Qt makes for a control (a text field's own menu) or a submenu
  // takes the look of what opened it; the program's menus carry their
  // window's flag already.
  if (auto* menu = qobject_cast<QMenu*>(widget);
      menu && !menu->property("movraDark").isValid() && LViewIsDarkThemeEnabled(menu->parentWidget())) {
    // A menu that already has the property, even with the value false, keeps its own setting.
    LViewEnableDarkTheme(menu, true);
  }
  // A control the program made in a dark window after the window turned
  // dark takes the window's look.
  LViewInheritDarkTheme(widget);
  // Read after the steps above, since each of them may have changed the flag.
  if (LViewIsDarkThemeEnabled(widget)) LDarkThemeApplyLook(widget);
}

// Installed on the application, so it sees the events of every object in the GUI thread. The
// widget type is checked before each cast, and the event is passed on rather than consumed here.
bool LDarkStyle::eventFilter(QObject* watched, QEvent* event) {
  // The property exists only after drawPrimitive has drawn the widget as a dark stepper, so other
  // widgets cost no more than this lookup.
  if (watched->isWidgetType() && watched->property(kStepperState).isValid()) {
    TrackStepper(static_cast<QWidget*>(watched), event);
  }
  if (event->type() == QEvent::DynamicPropertyChange && watched->isWidgetType()) {
    const auto* change = static_cast<QDynamicPropertyChangeEvent*>(event);
    if (change->propertyName() == "movraDark") LDarkThemeApplyLook(static_cast<QWidget*>(watched));
  }
  return QProxyStyle::eventFilter(watched, event);
}

int LDarkStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  return QProxyStyle::pixelMetric(metric, option, widget);
}

int LDarkStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const {
  // Turns off the offset second copy that etched disabled text is drawn with.
  if (hint == SH_EtchDisabledText && Dark(widget)) return 0;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

// Qt uses these rectangles for hit testing as well as drawing, so a change here moves both the
// visible knob and the area that can be dragged.
QRect LDarkStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                 const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control == CC_Slider && bar && Dark(widget) && bar->tickPosition != QSlider::NoTicks) {
    // The option is const, so a copy without ticks is passed on. The base then places groove and
    // handle as if the slider had none.
    QStyleOptionSlider plain = *bar;
    plain.tickPosition = QSlider::NoTicks;
    return QProxyStyle::subControlRect(control, &plain, sub, widget);
  }
  if (control != CC_ScrollBar || !bar || !Dark(widget)) {
    return QProxyStyle::subControlRect(control, option, sub, widget);
  }
  const QRect r = option->rect;
  const bool horizontal = bar->orientation == Qt::Horizontal;
  const int length = horizontal ? r.width() : r.height();
  const int range = bar->maximum - bar->minimum;
  // With nothing to scroll the knob fills the whole bar.
  int knob = length;
  if (range > 0) {
    // The product is taken in 64 bits, as length times page step can exceed an int. For a length
    // of 200, a range of 300 and a page step of 100 the knob is 200 * 100 / 400 = 50.
    const qint64 wanted = qint64(length) * bar->pageStep / (qint64(range) + bar->pageStep);
    // std::clamp needs its lower bound not above the upper, so the minimum knob size is itself
    // limited to the length for very short bars.
    knob = std::clamp(int(wanted), std::min(length, pixelMetric(PM_ScrollBarSliderMin, option, widget)), length);
  }
  // The knob's start can move over length - knob. In the example that is 150, so position 150 of 0
  // to 300 starts it at 75.
  const int start =
      sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - knob, bar->upsideDown);
  // Places a stretch along the bar's direction and gives it the bar's full thickness.
  auto along = [&](int from, int size) {
    return horizontal ? QRect(r.x() + from, r.y(), size, r.height()) : QRect(r.x(), r.y() + from, r.width(), size);
  };
  QRect result;
  // The two pages and the knob cover the bar without gap or overlap: with start 75, knob 50 and
  // length 200 they are 0 to 75, 75 to 125 and 125 to 200.
  switch (sub) {
    case SC_ScrollBarGroove:
      result = r;
      break;
    case SC_ScrollBarSlider:
      result = along(start, knob);
      break;
    case SC_ScrollBarSubPage:
      result = along(0, start);
      break;
    case SC_ScrollBarAddPage:
      result = along(start + knob, length - start - knob);
      break;
    default:  // no arrow buttons
      return QRect();
  }
  // Mirrors the result within the bar for right-to-left layouts.
  return visualRect(option->direction, r, result);
}

void LDarkStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
  // Tested before Dark, because light menus get a ring as well.
  if (element == PE_PanelMenu && qobject_cast<const QMenu*>(widget)) {
    // A menu takes the look of its window (its palette), and opens over
    // light lists and dark ones. A light menu's outermost ring takes the
    // dark frame colour, so the edge shows against a light header or row.
    // A dark menu opens over the dark window's own greys, where a dark
    // ring would vanish: its ring is light, and its dark body inside the
    // ring stands out where the ground is light.
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Opened after the base has drawn, since the base expects the painter in logical coordinates.
    PixelScope px(painter, widget, option->rect);
    FillRing(*painter, px.Rect(), MenuRingColour(widget));
    return;
  }
  if (element == PE_FrameMenu && qobject_cast<const QMenu*>(widget)) {
    // The frame is drawn after the items, over the panel's ring: the same
    // ring, on every side.
    PixelScope px(painter, widget, option->rect);
    FillRing(*painter, px.Rect(), MenuRingColour(widget));
    return;
  }
  if (!Dark(widget)) return QProxyStyle::drawPrimitive(element, option, painter, widget);
  switch (element) {
    case PE_PanelLineEdit:
    case PE_FrameLineEdit: {
      PixelScope px(painter, widget, option->rect);
      // Only the panel is filled. The frame element alone would otherwise paint over what is
      // already inside the field.
      if (element == PE_PanelLineEdit) LCGFillRect(*painter, px.Rect(), LGuiColorAlpha::FromBytes(48, 48, 48), 0);
      LCGStrokeRect(*painter, px.Rect(), LGuiColor::FromBytes(32, 32, 32), 0);
      return;
    }
    case PE_FrameTabWidget: {
      PixelScope px(painter, widget, option->rect);
      LCGFillRect(*painter, px.Rect(), LGuiColorAlpha::FromBytes(75, 75, 75), 0);
      LCGStrokeRect(*painter, px.Rect(), LGuiColor::FromBytes(32, 32, 32), 0);
      return;
    }
    case PE_FrameFocusRect:
      return;  // the dark looks show no focus rectangle
    case PE_IndicatorSpinUp:
    case PE_IndicatorSpinDown: {
      // Leaving the switch sends a spin box's arrows to the base style.
      if (!IsPlainStepper(widget)) break;
      // Qt passes the widget as const, but the pointer state is kept as a property on the widget
      // itself.
      auto* stepper = const_cast<QWidget*>(widget);
      if (!stepper->property(kStepperState).isValid()) {
        // From its first dark painting on, the style follows its pointer.
        stepper->setAttribute(Qt::WA_Hover, true);
        // Once the property is there, eventFilter starts tracking. 0 means neither half is hovered
        // or pressed.
        stepper->setProperty(kStepperState, 0);
      }
      // The whole body is drawn with the upper arrow; the lower adds nothing.
      if (element == PE_IndicatorSpinDown) return;
      const int state = stepper->property(kStepperState).toInt();
      // The body covers the widget's whole bounds, the same ones StepperHalfAt divides, rather
      // than the option's rectangle.
      PixelScope px(painter, widget, widget->rect());
      LDarkPaintStepper(*painter, px.Rect(), px.CharW(), option->state & State_Enabled, state & kHoverUp,
                        state & kHoverDown, state & kPressedUp, state & kPressedDown);
      return;
    }
    default:
      break;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void LDarkStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
  // Tested before Dark, since a view whose flag was turned off needs a border here too. The helper
  // has already made sure that the widget is not null.
  if (element == CE_ShapedFrame && IsBezelScrollView(widget, option)) {
    if (Dark(widget)) return PaintBezelBorder(painter, option->rect, QColor(0, 0, 0));
    // Turned off after being on.
    const QVariant flag = widget->property("movraDark");
    // A view that never had the flag goes on to the base style's own frame.
    if (flag.isValid() && !flag.toBool()) return PaintBezelBorder(painter, option->rect, QColor(255, 255, 255));
  }
  if (!Dark(widget)) return QProxyStyle::drawControl(element, option, painter, widget);
  switch (element) {
    case CE_CheckBox: {
      const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
      if (!button) break;
      PixelScope px(painter, widget, option->rect);
      // 2 is on, 1 is the mixed state and 0 is off.
      const int state = (option->state & State_On) ? 2 : (option->state & State_NoChange) ? 1 : 0;
      const auto* box = qobject_cast<const QCheckBox*>(widget);
      LDarkPaintCheckBox(*painter, px.Rect(), px.CharW(), state, box && box->isTristate(), StateOf(option),
                         Utf8(button->text).c_str(), px.Font());
      // Drawn after the control, so the ring lies on top of it.
      if (ShowsFocus(option)) LDarkPaintFocusRing(*painter, px.Rect(), px.Scale());
      return;
    }
    case CE_RadioButton: {
      const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
      if (!button) break;
      PixelScope px(painter, widget, option->rect);
      LDarkPaintRadioButton(*painter, px.Rect(), px.CharW(), px.CharH(), option->state & State_On, StateOf(option),
                            Utf8(button->text).c_str(), px.Font());
      if (ShowsFocus(option)) LDarkPaintFocusRing(*painter, px.Rect(), px.Scale());
      return;
    }
    case CE_PushButton: {
      const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
      if (!button) break;
      PixelScope px(painter, widget, option->rect);
      // The last branch takes "cool", "check" and any name not listed here, so an unknown property
      // value still draws a button.
      const QString kind = KindOf(widget);
      if (kind == QLatin1String("help")) {
        LDarkPaintHelpButton(*painter, px.Rect(), px.CharW(), StateOf(option));
      } else if (kind == QLatin1String("disclosure")) {
        LDarkPaintDisclosure(*painter, px.Rect(), px.Scale(), option->state & State_On,
                             option->state & State_MouseOver);
      } else if (kind == QLatin1String("push")) {
        LDarkPaintPushButton(*painter, px.Rect(), StateOf(option), Utf8(button->text).c_str(), px.Font());
      } else {
        // Position 2 is the one CC_ToolButton uses for text beside the icon.
        PaintCool(px, painter, option, widget, button->icon, button->iconSize, button->text, 2,
                  button->features & QStyleOptionButton::HasMenu);
      }
      if (ShowsFocus(option)) LDarkPaintFocusRing(*painter, px.Rect(), px.Scale());
      return;
    }
    case CE_ShapedFrame: {
      const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
      // Only the two line shapes have a dark look here; other frames go to the base style.
      if (!frame || (frame->frameShape != QFrame::HLine && frame->frameShape != QFrame::VLine)) break;
      PixelScope px(painter, widget, option->rect);
      LRectangle r = px.Rect();
      if (frame->frameShape == QFrame::HLine) {
        // Centres a band three pixels high: a height of 21 moves the top down by 9.
        r.top += (r.GetHeight() - 3) / 2;
        LDarkPaintSeparator(*painter, r, option->state & State_Enabled);
      } else {
        // The vertical line is also three pixels wide, with a dark line at x and a light one at x
        // + 2. For a width of 21, x is 9 pixels from the left.
        const int x = r.left + (r.GetWidth() - 3) / 2;
        LCGDrawLine(*painter, x, r.top, x, r.bottom, LGuiColor::FromBytes(32, 32, 32));
        LCGDrawLine(*painter, x + 2, r.top, x + 2, r.bottom, LGuiColor::FromBytes(100, 100, 100));
        if (!(option->state & State_Enabled)) LDarkPaintDisabledVeil(*painter, r);
      }
      return;
    }
    case CE_Header: {
      const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
      if (!header) break;
      const int sort = header->sortIndicator == QStyleOptionHeader::SortUp     ? 1
                       : header->sortIndicator == QStyleOptionHeader::SortDown ? 2
                                                                               : 0;
      // The pen is set before the scope opens, so it stays in force inside it.
      painter->save();
      painter->setPen(QPen(QColor(200, 200, 200), 1));
      PixelScope px(painter, widget, option->rect);
      LDarkPaintHeaderCell(*painter, QRectF(option->rect), Utf8(header->text).c_str(), px.Font(), sort);
      // This undoes the save made by px, and the destructor of px then undoes the one above. The
      // two pairs balance, but nothing should be drawn in between.
      painter->restore();
      return;
    }
    case CE_ComboBoxLabel: {
      // The pull-down look draws its own text; an edited combo shows its
      // field.
      return;
    }
    case CE_TabBarTabShape: {
      PixelScope px(painter, widget, option->rect);
      const bool selected = option->state & State_Selected;
      LDarkControlState state = StateOf(option);
      // The selected tab takes the gradient of a pressed control, whether or not the mouse is
      // down.
      state.pressed = selected;
      const LDarkGradient g = LDarkFaceGradient(state);
      LCGFillRoundedGradient(*painter, px.Rect(), g.top, g.bottom, 0);
      LCGStrokeRect(*painter, px.Rect(), LGuiColor::FromBytes(32, 32, 32), 0);
      return;
    }
    case CE_TabBarTabLabel: {
      const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
      if (!tab) break;
      PixelScope px(painter, widget, option->rect);
      LDarkPaintTitle(*painter, px.Rect(), Utf8(tab->text).c_str(), option->state & State_Enabled, 1, 1, px.Font());
      return;
    }
    default:
      break;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void LDarkStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const {
  if (!Dark(widget)) return QProxyStyle::drawComplexControl(control, option, painter, widget);
  switch (control) {
    case CC_ComboBox: {
      const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
      if (!combo) break;
      PixelScope px(painter, widget, option->rect);
      LDarkControlState state = StateOf(option);
      // The box looks pressed while its list is open, which Qt marks with State_On, or while the
      // arrow is held down.
      state.pressed =
          (option->state & State_On) || (option->activeSubControls & SC_ComboBoxArrow && option->state & State_Sunken);
      if (combo->editable) {
        // No text is passed, as the box's line edit draws it.
        LDarkPaintComboBox(*painter, px.Rect(), px.Scale(), state, nullptr, nullptr, px.Font());
        // An editable box shows its ring for any focus, including one given by the pointer, unlike
        // the other controls here.
        if (option->state & State_HasFocus) LDarkPaintFocusRing(*painter, px.Rect(), px.Scale());
      } else {
        LDarkPaintPullDown(*painter, px.Rect(), px.CharW(), state, Utf8(combo->currentText).c_str(), px.Font());
        if (ShowsFocus(option)) LDarkPaintFocusRing(*painter, px.Rect(), px.Scale());
      }
      return;
    }
    case CC_ScrollBar: {
      PixelScope px(painter, widget, option->rect);
      // Goes through the override above, so the painted knob is exactly the area that can be
      // dragged.
      const QRect knob = subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
      const LRectangle knobPixels = px.Pixels(knob);
      const bool enabled = option->state & State_Enabled;
      // An empty knob is passed as null. Otherwise the pointer is to a local, valid only during
      // this call.
      LDarkPaintScrollBar(*painter, px.Rect(), px.CharW(), enabled, knob.isEmpty() ? nullptr : &knobPixels);
      return;
    }
    case CC_Slider: {
      const QRect groove = subControlRect(CC_Slider, option, SC_SliderGroove, widget);
      const QRect handle = subControlRect(CC_Slider, option, SC_SliderHandle, widget);
      const bool hue = widget->property("movraHueFilling").toBool();
      const QVariant start = widget->property("movraGradientStart"), end = widget->property("movraGradientEnd");
      const QColor startColour = start.value<QColor>(), endColour = end.value<QColor>();
      // Both end colours must be set; with just one, neither is passed on.
      const bool gradient = start.isValid() && end.isValid();
      LDarkPaintSliderBar(*painter, QRectF(groove), hue, gradient ? &startColour : nullptr,
                          gradient ? &endColour : nullptr, option->state & State_Enabled);
      // The bar and knob are drawn in logical coordinates with no scope open, which is why
      // PaintFocus, with its own scope, follows.
      LDarkPaintSliderKnob(*painter, QRectF(handle), option->state & State_Enabled);
      PaintFocus(painter, option, widget);
      return;
    }
    case CC_SpinBox: {
      const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
      if (!spin) break;
      const QRect up = subControlRect(CC_SpinBox, option, SC_SpinBoxUp, widget);
      const QRect down = subControlRect(CC_SpinBox, option, SC_SpinBoxDown, widget);
      PixelScope px(painter, widget, option->rect);
      if (spin->frame) {
        LCGFillRect(*painter, px.Rect(), LGuiColorAlpha::FromBytes(48, 48, 48), 0);
        LCGStrokeRect(*painter, px.Rect(), LGuiColor::FromBytes(32, 32, 32), 0);
      }
      const bool hover = option->state & State_MouseOver, sunken = option->state & State_Sunken;
      const bool onUp = option->activeSubControls & SC_SpinBoxUp, onDown = option->activeSubControls & SC_SpinBoxDown;
      // One body spans both arrow rectangles. Hover is dropped while the mouse is down, so a half
      // is never both hovered and pressed.
      LDarkPaintStepper(*painter, px.Pixels(up.united(down)), px.CharW(), option->state & State_Enabled,
                        hover && onUp && !sunken, hover && onDown && !sunken, sunken && onUp, sunken && onDown);
      if (ShowsFocus(option)) LDarkPaintFocusRing(*painter, px.Rect(), px.Scale());
      return;
    }
    case CC_GroupBox: {
      const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
      if (!box) break;
      PixelScope px(painter, widget, option->rect);
      LDarkPaintGroupBox(*painter, px.Rect(), px.CharW(), Utf8(box->text).c_str(), px.Font(),
                         option->state & State_Enabled);
      return;
    }
    case CC_ToolButton: {
      const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
      if (!tool) break;
      PixelScope px(painter, widget, option->rect);
      // 0 is text only, 1 icon only, 2 text beside the icon and 5 text under it. Styles not listed
      // count as icon only.
      int position = 1;
      switch (tool->toolButtonStyle) {
        case Qt::ToolButtonTextOnly:
          position = 0;
          break;
        case Qt::ToolButtonTextBesideIcon:
          position = 2;
          break;
        case Qt::ToolButtonTextUnderIcon:
          position = 5;
          break;
        default:
          position = 1;
          break;
      }
      // The arrow shows both for a button that has a menu and for one with a separate menu part.
      const bool dropDown =
          tool->features & (QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup);
      PaintCool(px, painter, option, widget, tool->icon, tool->iconSize, tool->text, position, dropDown);
      if (ShowsFocus(option)) LDarkPaintFocusRing(*painter, px.Rect(), px.Scale());
      return;
    }
    default:
      break;
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

namespace {

// The hook's arguments are not used. Every widget of the application is refreshed, hidden ones
// included.
void RefreshAll(bool, void*) {
  for (QWidget* widget : QApplication::allWidgets()) LDarkThemeRefreshLook(widget);
}

}  // namespace

void LInstallDarkTheme() {
  static bool installed = false;
  // A call before the application exists returns without setting the flag, so a later call can
  // still install the style.
  if (installed || !qApp) return;
  installed = true;
  auto* style = new LDarkStyle;
  // The application takes ownership of the style, and the same object then serves as its event
  // filter. The guard above keeps the filter and the hook from being added twice.
  QApplication::setStyle(style);
  qApp->installEventFilter(style);
  LAddDarkThemeChangeHook(&RefreshAll, nullptr);
}
