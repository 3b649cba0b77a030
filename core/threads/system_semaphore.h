// System V semaphores shared between processes (semaphore number 0 of a set).
#pragma once

struct LSystemSemaphore {
  int key = 0;
  int id = -1;  // -1: no semaphore
};

// Opens the set of key, creating it with initialValue (mode 0600) when it
// does not exist yet. key 0 (IPC_PRIVATE) always creates a new set. Returns
// false and leaves id -1 when the system refuses.
bool LSystemSemaphoreOpen(LSystemSemaphore& semaphore, int key, int initialValue);
// Removes the set from the system; id becomes -1.
void LSystemSemaphoreRemove(LSystemSemaphore& semaphore);
// Takes one unit, blocking until the semaphore can be decremented. The
// operation carries SEM_UNDO, so the system gives the unit back when the
// process ends. Does nothing when id is -1. Returns false on failure.
bool LSystemSemaphoreLock(LSystemSemaphore& semaphore);
// Gives one unit back (SEM_UNDO as above).
bool LSystemSemaphoreUnlock(LSystemSemaphore& semaphore);
// The semaphore's current value, or -1.
int LSystemSemaphoreGetValue(const LSystemSemaphore& semaphore);
