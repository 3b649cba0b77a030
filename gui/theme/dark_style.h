// The application's style: Qt's Fusion look for light views and the dark
// looks (dark_drawers.h) for views whose dark flag is set while the global
// setting is on. It also follows flag changes and setting switches, so every
// open window changes look at run time.
#pragma once

#include <QProxyStyle>

class LDarkStyle : public QProxyStyle {
 public:
  LDarkStyle();

  void polish(QWidget* widget) override;
  using QProxyStyle::polish;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
  // A dark view's disabled texts are not etched: the light etch shows as a
  // bright ghost of the text on the dark body (a dark menu's items).
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override;
  // Dark scroll bars have no arrow buttons: the knob runs the whole bar. A
  // dark slider has no tick marks, so its bar and knob take the middle of
  // the frame.
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs the style on the application (once) and its watch over the views'
// dark flags and the global setting.
void LInstallDarkTheme();
