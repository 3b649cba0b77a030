// Watches the sound server's inputs (sources) and reports each one that goes
// away by its server name. Reports come on the watch's own thread; the
// receiver hands them on to its own thread.
#pragma once

#include <memory>

typedef void (*LPulseSourceRemovedProc)(void* user, const char* name);

class LPulseSourceWatch {
 public:
  LPulseSourceWatch();
  ~LPulseSourceWatch();
  LPulseSourceWatch(const LPulseSourceWatch&) = delete;
  LPulseSourceWatch& operator=(const LPulseSourceWatch&) = delete;

  // Connects, learns the sources present now and subscribes to their
  // changes. False when the server cannot be reached.
  bool Start(LPulseSourceRemovedProc removed, void* user);
  // Ends the watch; no report comes after it returns.
  void Stop();
  bool IsWatching() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};
