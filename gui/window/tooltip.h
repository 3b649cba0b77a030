// The toolkit's own tips: borderless panels drawn by the toolkit, plain or
// shaped as a bubble with an arrow on one of eight sides, placed next to a
// control or a screen point on whichever side fits on the screen. A shown
// tip hides on the next mouse press anywhere (in this program or, on an X
// display, in any other), after 10 seconds, or when its parent window loses
// the focus. Coordinates are screen points,
// y down. Main thread only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>

class QSocketNotifier;
struct LX11Connection;

// Arrow sides: 0 none, 1 top, 2 top-right, 3 top-left, 4 bottom, 5
// bottom-right, 6 bottom-left, 7 left, 8 right.
int LTooltipArrowSideFor(int place);
// The panel's frame for a place (0 to 7) around the anchor point.
QRect LTooltipOffsetRect(int place, QPoint anchor, QSize size);

class LCocoaTooltipView : public QWidget {
 public:
  LCocoaTooltipView(const QString& text, bool bubble, QWidget* parent = nullptr);
  QSizeF sizeText() const;
  QSizeF sizeTextContainer() const;
  QSizeF getSizeWithArrow(int side) const;
  QSizeF getSize() const { return getSizeWithArrow(arrowSide); }
  void setText(const QString& text);
  void setArrowSide(int side) { arrowSide = side; }
  void setMaxWidthPts(float points);
  void setFontSizePts(float points);
  void relayout();

  QString text;
  int arrowSide;
  bool bubble;
  float arrowSize, textMargin, cornerRadius;
  float maxTextWidthPts = 290;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class LCocoaTooltipImpl : public QWidget {
 public:
  LCocoaTooltipImpl(const QString& text, bool bubble);
  ~LCocoaTooltipImpl() override;
  void setParentWindow(QWidget* window);
  void moveToScreenPoint(QPoint point);
  void moveToControl(QWidget* control);
  void moveToPoint(QPoint point, QWidget* control);
  void setTooltipPlace(int place) { tooltipPlace = place; }
  int getTooltipPlace() const { return tooltipPlace; }
  void updateTooltip();
  bool isTooltipFit() const;
  void setText(const QString& text);
  void show();
  void hide();
  bool isShown() const { return shown; }
  void setMaxWidthPts(float points) { view->setMaxWidthPts(points); }
  void setFontSizePts(float points) { view->setFontSizePts(points); }
  // The screen the tips must fit on (the primary screen unless set; tests).
  void setScreenFrame(const QRect& frame) { screenFrame = frame; }
  int updateCount() const { return updates; }
  bool isHideTimerActive() const { return timer.isActive(); }

  LCocoaTooltipView* view;
  QPointer<QWidget> control;
  QPointer<QWidget> parentWindow;
  QPoint anchor;
  int tooltipPlace = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QRect ScreenFrame() const;
  QTimer timer;
  QRect screenFrame;
  bool shown = true;
  bool monitoring = false;
  int updates = 0;
  QMetaObject::Connection focusWatch;
  // The display-wide press watch while shown (X displays only).
  void StartClickWatch();
  void StopClickWatch();
  LX11Connection* m_clickWatch = nullptr;
  std::unique_ptr<QSocketNotifier> m_clickNotifier;
};
