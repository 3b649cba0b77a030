/*
 * Switches a window's top-level widget into and out of the full-screen state: Enter saves the
 * maximized flag, frame and title, and Leave, also run on destruction, puts them back.
 */
#include "gui/window/full_screen_state.h"

#include <QWidget>

#include "gui/window/window.h"

namespace {

QWidget* TopLevel(LWindow* window) {
  QWidget* view = window ? window->GetHandle() : nullptr;
  return view ? view->window() : nullptr;
}

}  // namespace

LFullScreenState::~LFullScreenState() { Leave(); }

void LFullScreenState::SetWindow(LWindow* window) { m_window = window; }

bool LFullScreenState::Enter() {
  QWidget* top = TopLevel(m_window);
  if (!top || m_active) return false;
  // Read before showFullScreen, which changes both.
  m_wasMaximized = top->isMaximized();
  m_savedFrame = top->geometry();
  m_savedTitle = m_window->GetStoredTitle();
  m_active = true;
  top->showFullScreen();
  top->raise();
  top->activateWindow();
  return true;
}

void LFullScreenState::Leave() {
  if (!m_active) return;
  // Cleared before the widget lookup, so a state whose widget is gone still ends inactive.
  m_active = false;
  QWidget* top = TopLevel(m_window);
  if (!top) return;
  top->showNormal();
  if (m_wasMaximized) {
    top->showMaximized();
  } else if (m_savedFrame.isValid()) {
    top->setGeometry(m_savedFrame);
  }
  if (m_window->UsesDarkTheme()) m_window->UpdateTitleBarAppearance();
  m_window->SetTitle(m_savedTitle.c_str());
  top->update();
}
