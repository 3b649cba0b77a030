// The Qt application of the GUI process and the main-thread queue over its
// event loop, made and installed together at start-up.
#pragma once

#include <memory>

class QApplication;
class LQtMainQueue;

class LQtApplication {
 public:
  // Makes the application object (argc and argv must outlive it) and
  // installs the Qt main queue as the process's current queue.
  LQtApplication(int& argc, char** argv);
  ~LQtApplication();
  LQtApplication(const LQtApplication&) = delete;
  LQtApplication& operator=(const LQtApplication&) = delete;

  QApplication* GetApplication() const { return m_app.get(); }
  LQtMainQueue* GetMainQueue() const { return m_queue.get(); }

 private:
  std::unique_ptr<QApplication> m_app;
  std::unique_ptr<LQtMainQueue> m_queue;
};
