/*
 * Sets up and tears down one pthread mutex; the recursive type goes into the attributes before the
 * mutex is initialised from them.
 */
#include "core/threads/lock_object.h"

LLockObject::LLockObject() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

LLockObject::~LLockObject() { pthread_mutex_destroy(&m_mutex); }
