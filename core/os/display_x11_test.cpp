// The monitor list of a real X server, compared with what xrandr reports.
// test-labels: x11
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/os/display.h"

namespace {

// One monitor as xrandr lists it: size and position in pixels, and the output's name.
struct Listed {
  int width, height, x, y;
  std::string name;
};

// "xrandr --listmonitors": " 0: +*screen 1920/508x1080/286+0+0  screen"
std::vector<Listed> ListMonitors() {
  std::vector<Listed> monitors;
  FILE* pipe = popen("xrandr --listmonitors", "r");
  if (!pipe) {
    return monitors;
  }
  char line[512];
  while (fgets(line, sizeof(line), pipe)) {
    int index, width, mmWidth, height, mmHeight, x, y;
    char name[128], output[128];
    // Only lines that fill all nine fields count, so a heading line is skipped. The flags and
    // first name, "+*screen", are read as one word; the millimetre sizes are read only to get past
    // them. The width 127 leaves room for the terminating zero.
    if (sscanf(line, " %d: %127s %d/%dx%d/%d+%d+%d %127s", &index, name, &width, &mmWidth, &height,
               &mmHeight, &x, &y, output) == 9) {
      monitors.push_back({width, height, x, y, output});
    }
  }
  pclose(pipe);
  return monitors;
}

TEST(DisplayX11, MatchesXrandr) {
  const char* display = getenv("DISPLAY");
  if (!display || !display[0]) {
    GTEST_SKIP() << "needs an X server (DISPLAY)";
  }
  const std::vector<Listed> listed = ListMonitors();
  ASSERT_FALSE(listed.empty());
  ASSERT_EQ(LGetDisplayCount(), static_cast<int>(listed.size()));
  LRectangle rect;
  LGetDisplayRect(1, rect);
  EXPECT_EQ(rect.GetWidth(), listed[0].width);
  EXPECT_EQ(rect.GetHeight(), listed[0].height);
  // Display 1 is the origin of the coordinates, wherever the server places it.
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  char name[260];
  LGetDisplayName(1, name);
  EXPECT_EQ(std::string(name), listed[0].name);  // no EDID on this server: the output name
  LRectangle all;
  LGetDisplayRect(0, all);
  // The whole desktop includes display 1, so it can be equal or larger, never smaller.
  EXPECT_GE(all.GetWidth(), rect.GetWidth());
  EXPECT_GE(all.GetHeight(), rect.GetHeight());
}

}  // namespace
