#include "core/threads/flock_timed.h"

#include <errno.h>
#include <time.h>

void LSleepMs(unsigned ms) {
  struct timespec wait;
  wait.tv_sec = ms / 1000;
  wait.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  struct timespec left;
  while (nanosleep(&wait, &left) != 0 && errno == EINTR) wait = left;
}

int flocktimed(int fd, int operation, unsigned ms) {
  unsigned step = ms / 32 + 1;
  do {
    if (flock(fd, operation) == 0) return 0;
    if (errno != EWOULDBLOCK) return -1;
    LSleepMs(step);
    step *= 2;
  } while (step < ms);
  return -1;
}
