// The remote command line: the listener on the local command socket that
// hears later starts of the program (and other local senders), and the
// hand-over a later start makes to the instance that runs.
#pragma once

#include <functional>

#include "core/ipc/pipe.h"
#include "core/threads/thread.h"

// The socket name of the program's command listener.
inline constexpr const char* kLMainWindowPipeName = "Movra";

// The listener: one thread accepting connections, one detached thread per
// connection reading its block; valid blocks reach handler on the main
// thread, in the order they complete.
class LMainWindowCommandListener {
 public:
  LMainWindowCommandListener();
  ~LMainWindowCommandListener();
  // Stops a running listener, then starts one on the socket of name.
  // False when no socket path can be made or the thread does not start.
  bool Restart(const char* name, LPipeBlockHandler handler);
  // Asks every connection thread and the listener to stop, waits for them.
  void Stop();
  bool IsRunning();
  const char* GetPath() const;

 private:
  LPipeListenerWithThreads<> m_listener;
  bool m_started = false;
};

// Sends this process's arguments to a running instance of name. False when
// none listens; true once the block was handed to the sending thread, which
// is waited for at most waitMs.
bool LMainWindowSendCommandLine(const char* name, int argc, const char* const* argv, unsigned waitMs = 50000);
