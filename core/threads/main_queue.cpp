/*
 * Publishes the process-wide queue pointer: the release store pairs with the acquire load, so a
 * posting thread sees the queue as it was when installed.
 */
#include "core/threads/main_queue.h"

#include <atomic>

namespace {
std::atomic<LMainQueue*> gCurrentQueue{nullptr};
}

LMainQueue* LGetCurrentMainQueue() { return gCurrentQueue.load(std::memory_order_acquire); }

void LSetCurrentMainQueue(LMainQueue* queue) { gCurrentQueue.store(queue, std::memory_order_release); }

bool LPostToMainQueue(LMainQueueTask task) {
  // Loaded once, so the null test and the call use the same pointer.
  LMainQueue* queue = LGetCurrentMainQueue();
  return queue && queue->Post(std::move(task));
}
