#include "core/threads/flock_timed.h"

#include "core/threads/signal_object.h"

#include <errno.h>
#include <stdint.h>
#include <time.h>

void LSleepMs(unsigned ms) {
  struct timespec wait;
  wait.tv_sec = ms / 1000;
  wait.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  struct timespec left;
  while (nanosleep(&wait, &left) != 0 && errno == EINTR) wait = left;
}

int flocktimed(int fd, int operation, unsigned ms) {
  if (ms == LWaitForever) {
    // Without limit: a blocking flock sees the release at once (doubling
    // pauses would reach days, and the pause would overflow to nothing).
    int result;
    do {
      result = flock(fd, operation & ~LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : -1;
  }
  uint64_t step = ms / 32 + 1;
  do {
    if (flock(fd, operation) == 0) return 0;
    if (errno != EWOULDBLOCK) return -1;
    LSleepMs(static_cast<unsigned>(step));
    step *= 2;
  } while (step < ms);
  return -1;
}
