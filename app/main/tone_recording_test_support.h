// Recordings made by ffmpeg for the main window's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/testing/test_support.h"

namespace movra_main_testing {

// A two-second recording: red pictures (H.264) and a 440 Hz tone (AAC).
inline void MakeToneRecording(const std::string& path) {
  int status = -1;
  const std::string made = movra_testing::ReadCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=160x120:r=10:d=2 -f lavfi -i "
      "sine=f=440:sample_rate=44100:d=2 -c:v libx264 -pix_fmt yuv420p -c:a aac '" +
          path + "' 2>&1",
      &status);
  ASSERT_EQ(status, 0) << made;
}

}  // namespace movra_main_testing
