// Advisory file lock (flock) with a time-out.
#pragma once

#include <sys/file.h>

// Tries flock(fd, operation) with growing pauses: the first pause is
// ms / 32 + 1 milliseconds and each next one doubles, while the pause stays
// below ms; no attempt follows the last pause. The caller includes LOCK_NB in
// operation (LOCK_EX|LOCK_NB, LOCK_SH|LOCK_NB). Returns 0 when the lock was
// taken, -1 otherwise; a failure other than EWOULDBLOCK returns at once.
// ms LWaitForever (0xFFFFFFFF) waits without limit in a blocking flock.
int flocktimed(int fd, int operation, unsigned ms);

// Sleeps ms milliseconds, resuming after EINTR with the time that is left.
void LSleepMs(unsigned ms);
