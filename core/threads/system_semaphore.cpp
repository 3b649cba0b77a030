/*
 * Opens, steps and removes a one-semaphore System V set that processes find by a common key.
 * Opening stores the id that the other calls use. With id -1 lock and unlock report success
 * without doing anything, so a caller must check the result of the open.
 */
#include "core/threads/system_semaphore.h"

#include <errno.h>
#include <sys/ipc.h>
#include <sys/sem.h>

namespace {

union SemaphoreArgument {
  int value;
  struct semid_ds* buffer;
  unsigned short* array;
};

bool Operate(LSystemSemaphore& semaphore, short delta) {
  if (semaphore.id == -1) return true;
  struct sembuf operation;
  operation.sem_num = 0;
  operation.sem_op = delta;
  operation.sem_flg = SEM_UNDO;
  for (;;) {
    if (semop(semaphore.id, &operation, 1) == 0) return true;
    if (errno != EAGAIN && errno != EINTR) return false;
  }
}

}  // namespace

bool LSystemSemaphoreOpen(LSystemSemaphore& semaphore, int key, int initialValue) {
  semaphore.key = key;
  semaphore.id = -1;
  // IPC_EXCL tells creator from opener: only the creator sets the initial value, so a later opener
  // leaves the current count alone.
  int id = semget(static_cast<key_t>(key), 1, IPC_CREAT | IPC_EXCL | 0600);
  if (id >= 0) {
    SemaphoreArgument argument;
    argument.value = initialValue;
    if (semctl(id, 0, SETVAL, argument) != 0) {
      // A set left behind without its value would be found by the next open.
      semctl(id, 0, IPC_RMID);
      return false;
    }
  } else if (errno == EEXIST && key != IPC_PRIVATE) {
    id = semget(static_cast<key_t>(key), 1, 0600);
    if (id < 0) return false;
  } else {
    return false;
  }
  semaphore.id = id;
  return true;
}

void LSystemSemaphoreRemove(LSystemSemaphore& semaphore) {
  if (semaphore.id != -1) semctl(semaphore.id, 0, IPC_RMID);
  semaphore.id = -1;
}

bool LSystemSemaphoreLock(LSystemSemaphore& semaphore) { return Operate(semaphore, -1); }

bool LSystemSemaphoreUnlock(LSystemSemaphore& semaphore) { return Operate(semaphore, 1); }

int LSystemSemaphoreGetValue(const LSystemSemaphore& semaphore) {
  if (semaphore.id == -1) return -1;
  return semctl(semaphore.id, 0, GETVAL);
}
