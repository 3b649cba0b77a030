/*
 * Turns mouse presses on the viewport of one scroll view into commands posted to the window. The
 * constructor looks the control up by id and hooks this object in as an event filter; invalidate()
 * takes the filter off and forgets control and window. The filter returns false on each path, so
 * the control still gets its own events.
 */
#include "gui/window/list_click_handler.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include "gui/window/command.h"
#include "gui/window/control_commands.h"
#include "gui/window/scroll_view.h"
#include "gui/window/window.h"

LCocoaListControlClickHandler::LCocoaListControlClickHandler(int32_t controlId, LWindow* window) : m_window(window) {
  if (!window) return;
  m_control = dynamic_cast<LCustomCocoaScrollView*>(LGetDlgItem(window->GetHandle(), controlId));
  if (m_control) m_control->viewport()->installEventFilter(this);
}

LCocoaListControlClickHandler::~LCocoaListControlClickHandler() { invalidate(); }

// A second call finds m_control null and does nothing, so the destructor can follow an explicit
// call.
void LCocoaListControlClickHandler::invalidate() {
  if (m_control) m_control->viewport()->removeEventFilter(this);
  m_control = nullptr;
  m_window = nullptr;
}

bool LCocoaListControlClickHandler::eventFilter(QObject* watched, QEvent* event) {
  const bool press = event->type() == QEvent::MouseButtonPress;
  const bool second = event->type() == QEvent::MouseButtonDblClick;
  if ((!press && !second) || !m_control || !m_window || watched != m_control->viewport()) return false;
  // The event always goes on; this only watches it.
  if (!m_control->window()->isActiveWindow() || !m_window->IsWindow() || !m_window->IsVisible()) return false;
  if (!m_control->isEnabled() || !m_control->isVisible() || !m_control->isToolkitEnabled()) return false;
  QWidget* document = m_control->documentView();
  if (document && document->property("movraHeaderHeight").isValid()) {
    // Header presses post nothing: with a height of 20, y 19.5 is left out and y 20 counts.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->position().y() < document->property("movraHeaderHeight").toInt()) return false;
  }
  const auto* mouse = static_cast<QMouseEvent*>(event);
  int32_t command = -1;
  if (mouse->button() == Qt::RightButton) {
    // The second press of a right double click leaves command at -1, so it posts nothing.
    if (press) command = rightClickCommand;
  } else if (mouse->button() == Qt::LeftButton) {
    if (document && document->property("movraListView").toBool()) return false;
    command = press ? clickCommand : doubleClickCommand;
  }
  // A command that was never set is posted as 0.
  if (command >= 0) LViewPostCommand(document ? document : m_control.data(), command, m_window);
  return false;
}
