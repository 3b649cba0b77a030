// Internal to platform/sys/pulse: one context on its own threaded main loop.
#pragma once

#include <pulse/pulseaudio.h>

class LPulseConnection {
public:
  LPulseConnection() = default;
  ~LPulseConnection();
  LPulseConnection(const LPulseConnection&) = delete;
  LPulseConnection& operator=(const LPulseConnection&) = delete;

  // Connects and waits until the context is ready (or failed).
  bool Connect();
  void Disconnect();

  pa_threaded_mainloop* GetLoop() const { return m_loop; }
  pa_context* GetContext() const { return m_context; }

  void Lock();
  void Unlock();
  void Signal();
  void Wait();
  bool IsInLoopThread() const;
  bool IsGood() const;
  // Waits (lock held) until the operation ends or the context fails; true
  // when it completed. Takes over the reference.
  bool Run(pa_operation* operation);

private:
  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
};

class LPulseLock {
public:
  explicit LPulseLock(LPulseConnection& connection) : m_connection(connection) { m_connection.Lock(); }
  ~LPulseLock() { m_connection.Unlock(); }
  LPulseLock(const LPulseLock&) = delete;
  LPulseLock& operator=(const LPulseLock&) = delete;

private:
  LPulseConnection& m_connection;
};

struct LPulseResult {
  LPulseConnection* connection;
  bool success = false;
};
