// Display geometry on given monitor lists.
#include "core/os/display.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Takes a size but stores edges: 1920, 0, 1280, 1024 becomes the frame 1920, 0, 3200, 1024. The
// name must fit the 260-byte field.
LDisplayMonitor Monitor(int x, int y, int width, int height, bool primary = false,
                        const char* name = "") {
  LDisplayMonitor monitor;
  monitor.frame = LRectangle(x, y, x + width, y + height);
  monitor.primary = primary;
  strcpy(monitor.name, name);
  return monitor;
}

// Takes the list by value, so a test can pass a braced list and get the ordered copy back.
std::vector<LDisplayMonitor> Ordered(std::vector<LDisplayMonitor> monitors) {
  LDisplayOrderMonitors(monitors);
  return monitors;
}

TEST(Display, SingleDisplay) {
  const auto list = Ordered({Monitor(0, 0, 2880, 1800, true)});
  EXPECT_EQ(LDisplayComputeRect(list, 1), LRectangle(0, 0, 2880, 1800));
  // With one display, 0 and 1 give the same rectangle; numbers outside 0 to 1 give an empty one.
  EXPECT_EQ(LDisplayComputeRect(list, 0), LRectangle(0, 0, 2880, 1800));
  EXPECT_EQ(LDisplayComputeRect(list, 2), LRectangle());
  EXPECT_EQ(LDisplayComputeRect(list, -1), LRectangle());
  EXPECT_EQ(LDisplayComputeRect({}, 0), LRectangle());
}

TEST(Display, SecondDisplayToTheRightAndBelow) {
  const auto right = Ordered({Monitor(0, 0, 2880, 1800, true), Monitor(2880, 0, 1920, 1080)});
  EXPECT_EQ(LDisplayComputeRect(right, 2), LRectangle(2880, 0, 4800, 1080));
  EXPECT_EQ(LDisplayComputeRect(right, 0), LRectangle(0, 0, 4800, 1800));
  const auto below = Ordered({Monitor(0, 0, 2880, 1800, true), Monitor(400, 1800, 1920, 1080)});
  EXPECT_EQ(LDisplayComputeRect(below, 2), LRectangle(400, 1800, 2320, 2880));
  // The union spans the gaps too: the lower monitor covers only 400 to 2320 across, yet the result
  // keeps the full 2880 of the primary and reaches down to 1800 + 1080 = 2880.
  EXPECT_EQ(LDisplayComputeRect(below, 0), LRectangle(0, 0, 2880, 2880));
}

TEST(Display, PrimaryAnywhereIsTheOrigin) {
  // The primary monitor is second in the server's list and not at its origin.
  const auto list = Ordered({Monitor(0, 200, 1920, 1080, false, "left"),
                             Monitor(1920, 0, 2560, 1440, true, "main")});
  EXPECT_STREQ(list[0].name, "main");
  EXPECT_EQ(LDisplayComputeRect(list, 1), LRectangle(0, 0, 2560, 1440));
  // The primary's left edge, 1920, is taken off both sides: 0 - 1920 = -1920 and 1920 - 1920 = 0.
  // Its top is 0, so the vertical edges stay at 200 and 1280.
  EXPECT_EQ(LDisplayComputeRect(list, 2), LRectangle(-1920, 200, 0, 1280));
  EXPECT_EQ(LDisplayComputeRect(list, 0), LRectangle(-1920, 0, 2560, 1440));
  // Without a marked primary the first monitor is display 1.
  const auto unmarked = Ordered({Monitor(100, 0, 800, 600), Monitor(0, 0, 100, 600)});
  // The first monitor starts at 100 in the root window, so everything shifts left by 100 and the
  // second one ends up at negative coordinates.
  EXPECT_EQ(LDisplayComputeRect(unmarked, 1), LRectangle(0, 0, 800, 600));
  EXPECT_EQ(LDisplayComputeRect(unmarked, 2), LRectangle(-100, 0, 0, 600));
}

TEST(Display, MirrorsStayOutOfTheUnion) {
  const auto list = Ordered({Monitor(0, 0, 1920, 1080, true), Monitor(1920, 0, 1280, 1024),
                             Monitor(1920, 0, 1280, 1024)});
  // The first of two equal frames is not a mirror; only the later one is.
  EXPECT_FALSE(LDisplayIsMirror(list, 1));
  EXPECT_TRUE(LDisplayIsMirror(list, 2));
  // 1920 + 1280 = 3200 across, and the taller of 1080 and 1024 down.
  EXPECT_EQ(LDisplayComputeRect(list, 0), LRectangle(0, 0, 3200, 1080));
  // A mirror is left out of the union but keeps its number and its own rectangle.
  EXPECT_EQ(LDisplayComputeRect(list, 3), LRectangle(1920, 0, 3200, 1024));
  // A mirror of the primary that lies elsewhere in the list does not widen it.
  const auto mirrored = Ordered({Monitor(0, 0, 1920, 1080), Monitor(0, 0, 1920, 1080, true)});
  EXPECT_EQ(LDisplayComputeRect(mirrored, 0), LRectangle(0, 0, 1920, 1080));
}

TEST(Display, NumberOfTheDisplayShowingAWindow) {
  const auto list = Ordered({Monitor(0, 0, 1920, 1080, true), Monitor(1920, 0, 1920, 1080)});
  EXPECT_EQ(LDisplayComputeNumber(list, LRectangle(100, 100, 500, 500)), 1);
  // Display 1 shows 120 x 400 = 48000 pixels of it and display 2 shows 580 x 400 = 232000.
  EXPECT_EQ(LDisplayComputeNumber(list, LRectangle(1800, 100, 2500, 500)), 2);  // most on 2
  EXPECT_EQ(LDisplayComputeNumber(list, LRectangle(-900, -900, -800, -800)), 1);  // on none
  EXPECT_EQ(LDisplayComputeNumber({}, LRectangle(0, 0, 10, 10)), 0);
}

// Builds the smallest block the parser accepts, 128 bytes. The checksum stays zero because the
// parser does not look at it.
std::vector<uint8_t> Edid(const char* name) {
  std::vector<uint8_t> edid(128, 0);
  const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  memcpy(edid.data(), header, 8);
  // descriptor 1: a detailed timing (non-zero pixel clock); 2: serial text;
  // 3: the name.
  edid[54] = 0x01;
  // Non-zero leading bytes make the parser skip this descriptor. The following ones start 18 bytes
  // apart, at 72 and 90.
  edid[55] = 0x1D;
  uint8_t* serial = &edid[72];
  // A display descriptor with a different tag: its text must not be taken for the name.
  serial[3] = 0xFF;
  memcpy(serial + 5, "SERIAL123\n   ", 13);
  uint8_t* descriptor = &edid[90];
  descriptor[3] = 0xFC;
  size_t length = strlen(name);
  for (size_t i = 0; i < 13; ++i) {
    // The name, one line feed, then blanks. A name of 13 characters fills the field and leaves no
    // room for the line feed.
    descriptor[5 + i] = i < length ? uint8_t(name[i]) : (i == length ? 0x0A : 0x20);
  }
  return edid;
}

TEST(Display, Names) {
  char name[260];
  auto edid = Edid("DELL U2720Q");
  EXPECT_TRUE(LDisplayGetEdidName(edid.data(), edid.size(), name));
  EXPECT_STREQ(name, "DELL U2720Q");
  edid = Edid("ABCDEFGHIJKLM");  // 13 characters: no line feed
  EXPECT_TRUE(LDisplayGetEdidName(edid.data(), edid.size(), name));
  EXPECT_STREQ(name, "ABCDEFGHIJKLM");
  edid[0] = 0x12;  // not an EDID block
  EXPECT_FALSE(LDisplayGetEdidName(edid.data(), edid.size(), name));
  EXPECT_FALSE(LDisplayGetEdidName(edid.data(), 64, name));

  edid = Edid("LG HDR 4K");
  LDisplayMakeName("HDMI-1", edid.data(), edid.size(), name);
  EXPECT_STREQ(name, "LG HDR 4K");
  LDisplayMakeName("HDMI-2", nullptr, 0, name);
  EXPECT_STREQ(name, "HDMI-2");
  // The same EDID gave "LG HDR 4K" above; here the connector's prefix is checked first and wins.
  LDisplayMakeName("eDP-1", edid.data(), edid.size(), name);
  EXPECT_STREQ(name, "Built-in Display");
}

TEST(Display, PublicCallsUseTheMonitorSource) {
  // The primary is given second, so the names below also show that a source's list gets ordered.
  LDisplaySetMonitorSource([] {
    return std::vector<LDisplayMonitor>{Monitor(1920, 0, 1280, 1024, false, "Side"),
                                        Monitor(0, 0, 1920, 1080, true, "Main")};
  });
  EXPECT_EQ(LGetDisplayCount(), 2);
  char name[260];
  LGetDisplayName(1, name);
  EXPECT_STREQ(name, "Main");
  LGetDisplayName(2, name);
  EXPECT_STREQ(name, "Side");
  // 3 is above the count, and 0, the whole desktop, has a rectangle but no name.
  LGetDisplayName(3, name);
  EXPECT_STREQ(name, "");
  LGetDisplayName(0, name);
  EXPECT_STREQ(name, "");
  LRectangle rect;
  LGetDisplayRect(0, rect);
  EXPECT_EQ(rect, LRectangle(0, 0, 3200, 1080));
  int width = 0, height = 0;
  LGetDisplaySize(2, width, height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 1024);
  // The frame lies wholly within display 2, which spans 1920 to 3200 across.
  EXPECT_EQ(LGetDisplayNumberForRect(LRectangle(2000, 10, 2100, 90)), 2);
  LDisplaySetMonitorSource([] { return std::vector<LDisplayMonitor>(); });
  EXPECT_EQ(LGetDisplayCount(), 0);
  LGetDisplayRect(0, rect);
  EXPECT_EQ(rect, LRectangle());
  // The source is global to the process; resetting it keeps this list out of later tests.
  LDisplaySetMonitorSource(nullptr);
}

}  // namespace
