/*
 * Checks ShareLinksStrip without a window: the tests feed it mouse positions and read back its
 * results, its hover and press flags and its tooltip. MakeStrip gives the mouse and scale tests
 * the same strip, and Center turns a button's index into an x inside that button. The last test
 * covers the commands instead: it puts a stub xdg-open first on PATH and compares what the stub
 * received with the expected address.
 */
#include "app/share/share_strip.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/settings/settings.h"
#include "core/threads/flock_timed.h"
#include "core/threads/signal_object.h"
#include "core/testing/test_support.h"
#include "net/cloud_settings.h"

namespace {

constexpr int kSize = 16, kGap = 4;

// A strip ending at x 400, top 10: LinkedIn [380,396), Twitter [360,376),
// Facebook [340,356), like [320,336).
ShareLinksStrip MakeStrip() {
  ShareLinksStrip strip;
  strip.FillWithMetrics(kSize, kGap, 1.0);
  strip.right = 400;
  strip.top = 10;
  return strip;
}

// Index 0 is the rightmost button: 400 - 0 - 4 - 8 = 388, the middle of [380,396). Index 3 gives
// 400 - 60 - 12 = 328, in [320,336).
int Center(int index) { return 400 - index * (kSize + kGap) - kGap - kSize / 2; }

TEST(ShareLinksStrip, ClickOpensOnlyWhenPressAndReleaseMeet) {
  ShareLinksStrip strip = MakeStrip();
  ASSERT_EQ(strip.Items().size(), 4u);
  EXPECT_EQ(strip.width, 4 * (kSize + kGap));
  // Twitter pressed, released over LinkedIn: nothing.
  EXPECT_TRUE(strip.OnMouseDown(Center(1), 15));
  EXPECT_TRUE(strip.OnMouseMove(Center(0), 15));
  EXPECT_FALSE(strip.Items()[1].pressed);
  EXPECT_EQ(strip.OnMouseUp(Center(0), 15), -1);
  // A click on the Facebook button.
  EXPECT_TRUE(strip.OnMouseDown(Center(2), 15));
  EXPECT_TRUE(strip.Items()[2].pressed);
  EXPECT_EQ(strip.OnMouseUp(Center(2), 15), kShareCommandFacebook);
  EXPECT_FALSE(strip.Items()[2].pressed);
  // Outside the strip, and a disabled button: no press.
  EXPECT_FALSE(strip.OnMouseDown(Center(0), 40));
  // The press at y 40 was below the buttons, which span 10 to 26, so this release has no press to
  // complete and gives -1 although it is over a button.
  EXPECT_EQ(strip.OnMouseUp(Center(0), 15), -1);
}

TEST(ShareLinksStrip, HoverAndTooltip) {
  ShareLinksStrip strip = MakeStrip();
  EXPECT_TRUE(strip.OnMouseMove(Center(1), 12));
  char tip[260];
  strip.GetHoverTooltip(tip);
  EXPECT_STREQ(tip, "Share Movra on Twitter");
  int32_t rect[4];
  ASSERT_TRUE(strip.GetHoverRect(rect));
  EXPECT_EQ(rect[0], 400 - 2 * (kSize + kGap));
  EXPECT_EQ(rect[2] - rect[0], kSize);
  // One pixel further is still the same button: the result reports a change, not a hit.
  EXPECT_FALSE(strip.OnMouseMove(Center(1) + 1, 13));
  // Off the strip: every hover flag goes, the tooltip is empty.
  EXPECT_TRUE(strip.OnMouseMove(10, 12));
  for (const ShareLinkItem& item : strip.Items()) EXPECT_FALSE(item.hovered);
  strip.GetHoverTooltip(tip);
  EXPECT_STREQ(tip, "");
  EXPECT_FALSE(strip.ClearHover());
}

TEST(ShareLinksStrip, DoubleBackingScaleKeepsTheOrder) {
  ShareLinksStrip strip = MakeStrip();
  // The result is the new width: 4 buttons of 2 * 20 pixels, 160.
  EXPECT_EQ(strip.OnBackingScaleChanged(2.0), 4 * 2 * (kSize + kGap));
  for (size_t i = 1; i < strip.Items().size(); ++i) EXPECT_LT(strip.Items()[i].x, strip.Items()[i - 1].x);
  EXPECT_EQ(strip.Items()[0].command, kShareCommandLinkedIn);
  EXPECT_EQ(strip.Items()[3].command, kShareCommandLikeOnFacebook);
}

TEST(ShareLinksStrip, CommandsOpenTheirPageAsOneArgument) {
  const std::string home = movra_testing::MakeFreshHome("movra-share-strip");
  ASSERT_TRUE(LCloudSetCredential(LCloudCredential::FacebookAppId, "1234567890"));
  // A stub browser that writes its argument count and arguments.
  const std::string bin = home + "/bin", out = home + "/opened";
  mkdir(bin.c_str(), 0700);
  // The stub writes to a .tmp name and then renames it, so the polling loop below finds either no
  // file or a finished one. The count on the first line shows whether the address was split into
  // several arguments.
  movra_testing::WriteFile(bin + "/xdg-open", "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '" +
                                                  out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
  chmod((bin + "/xdg-open").c_str(), 0700);
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
  const char* address = "www.example.com%2Fmovra%2F";
  const struct {
    int command;
    std::string url;
  } cases[] = {
      {kShareCommandTwitter,
       "https://twitter.com/?status=I%20just%20downloaded%20Movra%20Video%20Capture%20Software.%20Try%20it%20here%3A%20"
       "www.example.com%2Fmovra%2F"},
      {kShareCommandLinkedIn,
       "http://www.linkedin.com/shareArticle?url=www.example.com%2Fmovra%2F&title=KOV+Software&mini=true"},
      {kShareCommandFacebook,
       "https://www.facebook.com/v4.0/dialog/share?app_id=1234567890&display=page&href=http%3A%2F%2F"
       "www.example.com%2Fmovra%2F&redirect_uri=https%3A%2F%2Fwww.facebook.com"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShareCommandUrl(c.command, address), c.url);
    // Without this the record of the previous case would end the wait at once.
    unlink(out.c_str());
    ASSERT_TRUE(HandleShareCommand(c.command, address));
    std::string opened;
    for (const int64_t end = LMonotonicMs() + 30000; opened.empty() && LMonotonicMs() < end; LSleepMs(10))
      opened = movra_testing::ReadFile(out);
    EXPECT_EQ(opened, "1\n" + c.url + "\n");
  }
  EXPECT_FALSE(HandleShareCommand(1234, address));
  EXPECT_TRUE(HandleShareCommand(kShareCommandCollapseToolbar, address));
  // PATH belongs to the whole process, so later tests would otherwise still find the stub.
  setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
