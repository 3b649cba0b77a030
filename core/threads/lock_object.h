// Recursive mutex: the thread that holds it may lock it again.
#pragma once

#include <pthread.h>

class LLockObject {
public:
  LLockObject();
  ~LLockObject();
  LLockObject(const LLockObject&) = delete;
  LLockObject& operator=(const LLockObject&) = delete;

  void Lock() { pthread_mutex_lock(&m_mutex); }
  void Unlock() { pthread_mutex_unlock(&m_mutex); }
  bool TryLock() { return pthread_mutex_trylock(&m_mutex) == 0; }

private:
  pthread_mutex_t m_mutex;
};

// Holds an LLockObject for the rest of a scope.
class LLockObjectScope {
public:
  explicit LLockObjectScope(LLockObject& lock) : m_lock(lock) { m_lock.Lock(); }
  ~LLockObjectScope() { m_lock.Unlock(); }
  LLockObjectScope(const LLockObjectScope&) = delete;
  LLockObjectScope& operator=(const LLockObjectScope&) = delete;

private:
  LLockObject& m_lock;
};
