#include "platform/gui/qt_application.h"

#include <QApplication>

#include "platform/gui/qt_main_queue.h"

LQtApplication::LQtApplication(int &argc, char **argv) {
  // Windows keep their own close paths; closing the last one never ends
  // the program behind the toolkit's back.
  QApplication::setQuitOnLastWindowClosed(false);
  m_app = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  m_queue = std::make_unique<LQtMainQueue>();
  m_queue->MakeCurrent();
}

LQtApplication::~LQtApplication() {
  m_queue.reset();
  m_app.reset();
}
