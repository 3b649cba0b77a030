// When a file was made: its birth time where the file system keeps one,
// otherwise its modification time.
#pragma once

#include <cstdint>

struct LFileTime {
  int64_t seconds = 0;  // since 1970, UTC
  uint32_t nanoseconds = 0;
  bool isBirthTime = false;  // false: the modification time stands in
};

// False when the path cannot be examined.
bool LGetFileCreationTime(const char* path, LFileTime* out);

// For tests: when set, the birth time is treated as unknown (as on a file
// system that keeps none).
void LFileTimesIgnoreBirthTime(bool ignore);
