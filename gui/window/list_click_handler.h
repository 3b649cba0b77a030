// Clicks in a list control (a scroll view of the window) turned into
// posted commands: a right press posts the right-click command, a left press
// the click command and the second press of a double click the double-click
// command. Controls that handle their own clicks (marked as list views) and
// presses in a header are left alone.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>

#include "gui/window/window_types.h"

class LCustomCocoaScrollView;

class LCocoaListControlClickHandler : public QObject {
 public:
  LCocoaListControlClickHandler(int32_t controlId, LWindow *window);
  ~LCocoaListControlClickHandler() override;

  void invalidate();
  int32_t clickCommand = 0;
  int32_t doubleClickCommand = 0;
  int32_t rightClickCommand = 0;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  QPointer<LCustomCocoaScrollView> m_control;
  LWindow *m_window = nullptr;
};
