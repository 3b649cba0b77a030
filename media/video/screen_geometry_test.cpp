// Window identity texts and the overlay's drawing steps (no display needed).
#include "media/video/screen_geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/os/display.h"
#include "media/image/image_buffer.h"
#include "media/video/cursor_overlay.h"

namespace {

// Checks the parts of screen geometry and cursor drawing that work on plain memory. Display sizes
// come from a made-up monitor list, identity texts are formatted and parsed back, and the overlay
// routines draw into small images whose bytes are then read. The monitor source is set outside the
// test's own objects, so the test that sets it also has to reset it; the others use only local
// data.
TEST(DisplayDimensions, FormatOfADisplayFromTheMonitorList) {
  LDisplaySetMonitorSource([] {
    std::vector<LDisplayMonitor> monitors(2);
    monitors[0].frame = LRectangle(1920, 0, 3200, 1024);
    monitors[1].frame = LRectangle(0, 0, 1920, 1080);
    monitors[1].primary = true;
    return monitors;
  });
  LImageFormat format;
  // The primary stands second in the list, yet display 1 has its size: numbering does not follow
  // list order.
  LGetDisplayDimensions(format, 1);
  EXPECT_EQ(format.GetPixelFormat(), 0);
  EXPECT_EQ(format.GetWidth(), 1920);
  EXPECT_EQ(format.GetHeight(), 1080);
  // The desktop spans both frames: x from 0 to 3200 and y from 0 to the taller one's 1080.
  LGetDisplayDimensions(format, 0);
  EXPECT_EQ(format.GetWidth(), 3200);
  EXPECT_EQ(format.GetHeight(), 1080);
  LDisplaySetMonitorSource(nullptr);
}

TEST(WindowIdentity, FormatsAndParsesBack) {
  LWindowIdentity identity;
  identity.number = 42;
  strcpy(identity.ownerName, "Finder");
  strcpy(identity.windowName, "Docs");
  char text[260];
  LFormatWindowIdentity(identity, text);
  EXPECT_STREQ(text, "kCGWindowNumber=42,kCGWindowOwnerName=Finder,kCGWindowName=Docs");
  LWindowIdentity back;
  ASSERT_TRUE(LParseWindowIdentity(back, text));
  EXPECT_EQ(back.number, 42);
  EXPECT_STREQ(back.ownerName, "Finder");
  EXPECT_STREQ(back.windowName, "Docs");
}

TEST(WindowIdentity, ParseCases) {
  struct Case {
    const char* text;
    bool ok;
    int number;
    const char* owner;
    const char* name;
  } cases[] = {
      {"kCGWindowNumber=-7,kCGWindowOwnerName=A,kCGWindowName=", true, -7, "A", ""},
      {"kCGWindowNumber=5,kCGWindowOwnerName=Only owner", true, 5, "Only owner", ""},
      {"kCGWindowNumber=5", true, 5, "", ""},
      {"kCGWindowNumber=5,kCGWindowName=T", true, 5, "", ""},
      {"kCGWindowNumber=12,kCGWindowOwnerName=a,b,kCGWindowName=x,kCGWindowName=y", true, 12, "a,b",
       "x,kCGWindowName=y"},
      {"kCGWindowNumber=,kCGWindowOwnerName=A", false, 0, "", ""},
      {"kCGWindowNumber=99999999999", false, 0, "", ""},
      {"kCGWindowOwnerName=A", false, 0, "", ""},
      {"", false, 0, "", ""},
  };
  for (const Case& c : cases) {
    // A fresh identity for each case keeps names of an earlier one from passing as this one's
    // result.
    LWindowIdentity identity;
    EXPECT_EQ(LParseWindowIdentity(identity, c.text), c.ok) << c.text;
    // For rejected texts the number and names in the table are only fillers and are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(identity.number, c.number) << c.text;
    EXPECT_STREQ(identity.ownerName, c.owner) << c.text;
    EXPECT_STREQ(identity.windowName, c.name) << c.text;
  }
  LWindowIdentity none;
  EXPECT_FALSE(LParseWindowIdentity(none, nullptr));
}

TEST(WindowIdentity, LongNamesAreCut) {
  LWindowIdentity identity;
  identity.number = 1;
  // 259 bytes leave the last zero of the initialised array as the terminator.
  memset(identity.ownerName, 'o', 259);
  memset(identity.windowName, 'w', 259);
  char text[260];
  LFormatWindowIdentity(identity, text);
  // The number key and "1" take 17 bytes and the owner key 20, which leaves 222 of the 259 for the
  // owner's name. No title key survives, so the parser takes the rest as the owner.
  EXPECT_EQ(strlen(text), 259u);
  LWindowIdentity back;
  ASSERT_TRUE(LParseWindowIdentity(back, text));
  EXPECT_EQ(back.number, 1);
  EXPECT_EQ(back.windowName[0], 0) << "the title was cut off entirely";
}

TEST(CursorOverlay, BlendRowFormsAgree) {
  std::mt19937 random(3);
  // An SSE2 register holds four of these pixels, so 0 to 19 covers the empty row and every
  // remainder after up to four full registers.
  for (int n = 0; n <= 19; ++n) {
    std::vector<uint8_t> src(size_t(n) * 4), a(size_t(n) * 4), b;
    for (size_t i = 0; i < src.size(); i += 4) {
      // About a quarter of the pixels are opaque, a quarter clear and the rest of random alpha, so
      // both extremes turn up often.
      const uint8_t alpha = uint8_t(random() % 4 == 0 ? 255 : random() % 3 == 0 ? 0 : random());
      src[i + 3] = alpha;
      // The remainder keeps each colour at or below its alpha. 1u makes the sum unsigned int, so
      // alpha 255 gives 256 and not 0.
      for (int k = 0; k < 3; ++k) src[i + size_t(k)] = uint8_t(random() % (alpha + 1u));  // premultiplied
      for (int k = 0; k < 3; ++k) a[i + size_t(k)] = uint8_t(random());
      a[i + 3] = 255;
    }
    // Both forms blend in place, so each needs its own copy of the same starting row.
    b = a;
    LOverlayBlendRow_C(src.data(), a.data(), n);
    LOverlayBlendRow_SSE2(src.data(), b.data(), n);
    ASSERT_EQ(a, b) << n;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(a[size_t(i) * 4 + 3], 255) << "opaque stays opaque";
      if (src[size_t(i) * 4 + 3] == 255) {
        EXPECT_EQ(memcmp(&a[size_t(i) * 4], &src[size_t(i) * 4], 4), 0);
      }
    }
  }
  // Transparent source leaves the row; opaque white replaces it.
  uint8_t dst[8] = {10, 20, 30, 255, 10, 20, 30, 255};
  const uint8_t clear[8] = {0, 0, 0, 0, 255, 255, 255, 255};
  LOverlayBlendRow_SSE2(clear, dst, 2);
  const uint8_t expected[8] = {10, 20, 30, 255, 255, 255, 255, 255};
  EXPECT_EQ(memcmp(dst, expected, 8), 0);
}

TEST(CursorOverlay, CircleOutlineLiesOnItsRadius) {
  LImageFormat format;
  format.Set(kLPixelFormatBGRA32, 64, 64);
  LImageBuffer image;
  ASSERT_TRUE(image.Allocate(format));
  image.Fill(0xFF000000u);
  const uint8_t white[3] = {255, 255, 255};
  LOverlayStrokeCircle(image, 32, 32, 20, 4, white, 255);
  // Reads only the first byte, blue; black and white have equal colour bytes, so one is enough.
  auto at = [&](int x, int y) { return image.GetData()[size_t(y) * image.GetStride() + size_t(x) * 4]; };
  EXPECT_EQ(at(32, 32), 0) << "centre untouched";
  // Radius 20 and width 4 put the band at about 18 to 22 from the centre: 20 and 21 lie in it, 15
  // and 25 do not.
  EXPECT_EQ(at(32 + 20, 32), 255);
  EXPECT_EQ(at(32, 32 - 21), 255);
  EXPECT_EQ(at(32 + 25, 32), 0) << "outside the band";
  EXPECT_EQ(at(32 + 15, 32), 0) << "inside the band";
  EXPECT_EQ(at(2, 2), 0);
  // Half alpha halves the colour over black.
  image.Fill(0xFF000000u);
  LOverlayStrokeCircle(image, 32, 32, 20, 4, white, 128);
  // White at alpha 128 over black gives 255 * 128 / 255 = 128; the tolerance of 1 leaves room for
  // rounding.
  EXPECT_NEAR(at(52, 32), 128, 1);
  // Off the image: clipped, nothing breaks.
  LOverlayStrokeCircle(image, -100, 500, 20, 4, white, 255);
  LOverlayStrokeCircle(image, 0, 0, 20, 4, white, 255);
  // Centred on the corner pixel, only a quarter of the ring falls inside the image, and 20 to the
  // right is on it.
  EXPECT_EQ(at(20, 0), 255);
}

TEST(CursorOverlay, PictureIsClippedToTheImage) {
  LImageFormat format;
  format.Set(kLPixelFormatBGRA32, 8, 8);
  LImageBuffer image;
  ASSERT_TRUE(image.Allocate(format));
  image.Fill(0xFF000000u);
  std::vector<uint8_t> shape(4 * 4 * 4, 255);
  // Rows are 16 bytes apart, 4 pixels of 4 bytes. At 6, -2 the shape covers columns 6 to 9 and
  // rows -2 to 1, of which columns 6 and 7 and rows 0 and 1 are inside.
  LOverlayDrawPremultiplied(image, shape.data(), 4, 4, 16, 6, -2);
  int white = 0;
  for (int y = 0; y < 8; ++y) {
    // Counting over the whole image also catches pixels that wrapped into another row.
    for (int x = 0; x < 8; ++x) white += image.GetData()[size_t(y) * image.GetStride() + size_t(x) * 4] == 255;
  }
  EXPECT_EQ(white, 2 * 2);
}

}  // namespace
