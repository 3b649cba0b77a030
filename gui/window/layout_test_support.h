// Checks of a laid-out dialog for tests: buttons that overlap another
// control, button text that does not fit its button, and the pixels of a
// control as the screen shows them.
#pragma once

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <string>
#include <vector>

// Room the text of a push button needs around it, in pixels: its frame and
// a little air on every side, so that the text never touches the border.
constexpr int kLTestButtonTextMarginX = 6;
constexpr int kLTestButtonTextMarginY = 3;

inline std::string LTestDescribe(const QWidget* widget) {
  std::string name = widget->metaObject()->className();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
    name += " \"" + button->text().toStdString() + "\"";
  const QRect r = widget->geometry();
  return name + " at " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// The faults of the visible controls directly inside content: every button
// that overlaps another visible control, and every push button whose text
// does not fit inside it with the margins above (font metrics of the
// button's own font against its rectangle).
inline std::vector<std::string> LTestButtonLayoutFaults(const QWidget* content) {
  std::vector<const QWidget*> controls;
  for (const QObject* child : content->children()) {
    const auto* widget = qobject_cast<const QWidget*>(child);
    if (widget && widget->isVisible() && !widget->isWindow() && !widget->geometry().isEmpty())
      controls.push_back(widget);
  }
  std::vector<std::string> faults;
  for (const QWidget* widget : controls) {
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (!button) continue;
    for (const QWidget* other : controls)
      if (other != widget && widget->geometry().intersects(other->geometry()))
        faults.push_back(LTestDescribe(widget) + " overlaps " + LTestDescribe(other));
    // Text that must sit inside a frame: push buttons (a radio button's or
    // check box's text stands free beside its mark).
    if (button->text().isEmpty() || !qobject_cast<const QPushButton*>(widget)) continue;
    const QFontMetrics metrics(button->font());
    const QString text = QString(button->text()).remove(QLatin1Char('&'));
    const int needW = metrics.horizontalAdvance(text) + 2 * kLTestButtonTextMarginX;
    const int needH = metrics.height() + 2 * kLTestButtonTextMarginY;
    if (button->width() < needW || button->height() < needH)
      faults.push_back(LTestDescribe(widget) + " is too small for its text (needs " + std::to_string(needW) + "x" +
                       std::to_string(needH) + ")");
  }
  return faults;
}

// The widget as the screen shows it now (what the X server holds).
inline QImage LTestScreenImage(const QWidget* widget) {
  QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
  const QPoint at = widget->mapToGlobal(QPoint(0, 0));
  return screen->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
}

// Pixels of area (in the image's coordinates) whose grey level differs from
// the area's most common grey by more than 60: the marks drawn on a flat face.
inline int LTestMarkPixels(const QImage& image, const QRect& area) {
  int histogram[256] = {};
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) histogram[qGray(image.pixel(x, y))]++;
  int face = 0;
  for (int g = 1; g < 256; ++g)
    if (histogram[g] > histogram[face]) face = g;
  int marks = 0;
  for (int g = 0; g < 256; ++g)
    if (g < face - 60 || g > face + 60) marks += histogram[g];
  return marks;
}
