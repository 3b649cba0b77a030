/*
 * Wraps rand() so that the first draw seeds the generator unless randomize() has already run.
 */
#include "core/text/random.h"

#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {
std::atomic<bool> g_seeded{false};
}

void randomize() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  uint32_t ms = (uint32_t)tv.tv_sec * 1000u + (uint32_t)(tv.tv_usec / 1000);
  uint32_t seed = (uint32_t)getpid() ^ (uint32_t)time(nullptr) ^ ms;
  srand(seed);
  g_seeded.store(true);
}

int LRandomInt() {
  if (!g_seeded.load()) randomize();
  return rand();
}

bool LRandomCoinToss() {
  if (!g_seeded.load()) randomize();
  // RAND_MAX is at least 32767 by the C standard, so bit 14 exists.
  return (rand() >> 14) & 1;
}
