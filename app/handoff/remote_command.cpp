/*
 * Carries a program's command line between two processes over a local socket, with a restartable
 * listener on one side and a short-lived sending thread on the other. Restart goes through Stop,
 * so the path and handler change only after a started listener has ended. When sending, the caller
 * owns the socket and the thread owns the argument block.
 */
#include "app/handoff/remote_command.h"

#include <unistd.h>

#include <memory>

#include "core/threads/process_interface.h"

LMainWindowCommandListener::LMainWindowCommandListener() = default;

LMainWindowCommandListener::~LMainWindowCommandListener() { Stop(); }

bool LMainWindowCommandListener::Restart(const char* name, LPipeBlockHandler handler) {
  Stop();
  LPipeName(m_listener.path, name);
  // An empty path is how a failed name shows here. Stop has already cleared m_started, so the
  // object then reads as not running.
  if (!m_listener.path[0]) return false;
  m_listener.handler = std::move(handler);
  m_started = m_listener.Start(LThreadPriorityNormal);
  return m_started;
}

void LMainWindowCommandListener::Stop() {
  // Connection threads are asked first, so they can wind down while the listener is waited for.
  // The final StopThreadsNow comes after the accepting thread has ended, when it can add no more
  // connections.
  m_listener.handlers.StopThreadsSoon();
  if (m_started) m_listener.StopAndWait();
  m_started = false;
  m_listener.handlers.StopThreadsNow();
}

bool LMainWindowCommandListener::IsRunning() { return m_started && m_listener.IsRunning(); }

const char* LMainWindowCommandListener::GetPath() const { return m_listener.path; }

namespace {

// Sends one block on a connected socket (the descriptor stays the caller's).
class LMainWindowSendThread : public LThread {
 public:
  LMainWindowSendThread(int socket, std::unique_ptr<LPipeArgumentBlock> block)
      : LThread("LMainWindowSendThread"), m_socket(socket), m_block(std::move(block)) {}
  ~LMainWindowSendThread() override { StopAndWait(); }

 protected:
  void ThreadProc() override {
    if (m_socket < 0 || IsToStop()) return;
    result = LPipeSendBlock(m_socket, *m_block, *this);
  }

 private:
  int m_socket;
  std::unique_ptr<LPipeArgumentBlock> m_block;

 public:
  int result = 2;  // of the send: 0 sent, 1 stopped, 2 failed
};

}  // namespace

bool LMainWindowSendCommandLine(const char* name, int argc, const char* const* argv, unsigned waitMs) {
  int socket = -1;
  LPipeConnect(&socket, name);
  if (socket < 0) return false;
  auto block = std::make_unique<LPipeArgumentBlock>();
  LPipeFillBlock(*block, argc, argv);
  {
    LMainWindowSendThread sender(socket, std::move(block));
    if (sender.Start(LThreadPriorityNormal)) {
      LProcessInterfaceVoid wait;
      wait.ProcessWaitSignal(sender.GetFinishedSignal(), waitMs);
    }
    // The destructor asks the sender to stop and waits for its end.
  }
  // Closed only after the inner scope has joined the sender, which uses this descriptor until its
  // end.
  close(socket);
  return true;
}
