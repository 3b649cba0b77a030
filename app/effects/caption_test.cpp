// The caption renderer (tokens, size, shape reuse, odd strides), the pause
// caption and its greyscale, and the caption record shared with a capture
// thread while it is edited.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/effects/effects_test_support.h"
#include "app/effects/font_list_control.h"
#include "app/effects/pause_caption.h"
#include "app/effects/text_overlay.h"
#include "core/testing/test_support.h"

using effects_test::MakeSource;
using effects_test::Pixel;
using effects_test::Solid;

namespace {

using Caption = effects_test::OffscreenHomeTest;

// Builds a local time for the token tests. mktime fills in the weekday, which %weekday% reads, and
// a tm_isdst of -1 leaves summer time to the C library. At(2024, 3, 5, ...) sets tm_year to 124
// and tm_mon to 2, and the normalised result has tm_wday 2, a Tuesday.
struct tm At(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
  t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second;
  t.tm_isdst = -1;
  time_t when = mktime(&t);
  localtime_r(&when, &t);
  return t;
}

TEST_F(Caption, TokensExpandAsTheTableSays) {
  const struct tm t = At(2024, 3, 5, 7, 8, 9);
  EXPECT_EQ(LExpandCaptionTokens("%YYYY%-%MM%-%DD% %HH%:%MIN%:%SS%", t, 0, false), "2024-03-05 07:08:09");
  EXPECT_EQ(LExpandCaptionTokens("%YYYY%-%MM%-%DD% %HH%:%MIN%:%SS%", t, 0, true), "0000-00-00 00:00:00");
  // This is 3723004 ms: 62 whole minutes leave 2 after the hour, 3723 whole seconds leave 3 after
  // the minutes, and the rest is 4 ms, padded to three digits.
  const uint32_t e = 3600000 + 2 * 60000 + 3000 + 4;
  EXPECT_EQ(LExpandCaptionTokens("%time%", t, e, false), "1:02:03.004");
  EXPECT_EQ(LExpandCaptionTokens("%timenoms%", t, e, false), "1:02:03");
  // The edges of the 12-hour clock: hour 0 must read 12, hour 13 reads 01 with its leading zero,
  // and the change from am to pm falls at 12:00 itself.
  EXPECT_EQ(LExpandCaptionTokens("%hour12%", At(2024, 3, 5, 0, 30, 0), 0, false), "12");
  EXPECT_EQ(LExpandCaptionTokens("%hour12%", At(2024, 3, 5, 13, 30, 0), 0, false), "01");
  EXPECT_EQ(LExpandCaptionTokens("%meridiem%", At(2024, 3, 5, 11, 59, 0), 0, false), "am");
  EXPECT_EQ(LExpandCaptionTokens("%meridiem%", At(2024, 3, 5, 12, 0, 0), 0, false), "pm");
  EXPECT_EQ(LExpandCaptionTokens("%yyyy%", t, 0, false), "2024");
  EXPECT_EQ(LExpandCaptionTokens("a%foo%b", t, 0, false), "ab");
  EXPECT_EQ(LExpandCaptionTokens("100%%", t, 0, false), "100%");
  EXPECT_EQ(LExpandCaptionTokens("50% off", t, 0, false), "50% off");
  EXPECT_EQ(LExpandCaptionTokens("%KK%", t, 0, false), "");
  EXPECT_EQ(LExpandCaptionTokens("%weekday% %monthlong%", t, 0, false), "Tue March");
}

// Reads the same still source twice, then changes the text. Size and text are the same for the
// first two frames, so they must share one built shape and match byte for byte; only the new text
// may raise the build count to 2. The raw pointer is kept beside the chain to read these counters.
TEST_F(Caption, SizeFollowsTheFrameAndTheShapeIsReused) {
  LTextOverlaySourceSettings settings;
  settings.text = "Movra";
  settings.outline = true;
  settings.textColor = LGuiColor::FromBytes(255, 255, 255);
  settings.outlineColor = LGuiColor::FromBytes(255, 0, 0);
  auto* caption = new LTextOverlaySource(MakeSource(Solid(1920, 1080, 0, 0, 0)), settings);
  const LVideoSourcePtr chain(caption);
  LVideoFrame first, second;
  ASSERT_TRUE(chain.ReadFrame(nullptr, first, 100));
  ASSERT_TRUE(chain.ReadFrame(nullptr, second, 100));
  EXPECT_FLOAT_EQ(caption->GetLastFontSize(), 108.0f);
  EXPECT_FLOAT_EQ(caption->GetLastOutlineWidth(), 3.0f);
  EXPECT_EQ(caption->GetShapeBuilds(), 1);
  const LImageBuffer& a = first.GetImage();
  ASSERT_EQ(memcmp(a.GetData(), second.GetImage().GetData(), a.GetStride() * 1080), 0);
  // Text at the bottom centre: some white there, none at the top.
  int white = 0, top = 0;
  for (int y = 0; y < 1080; ++y)
    for (int x = 700; x < 1220; ++x) {
      const uint8_t* p = Pixel(a, x, y);
      // Needs all three channels at 255, so that pixels of the red outline don't count as text.
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) (y > 800 ? white : top)++;
    }
  EXPECT_GT(white, 500);
  EXPECT_EQ(top, 0);
  caption->ChangeSettings([](LTextOverlaySourceSettings& s) { s.text = "Other"; });
  ASSERT_TRUE(chain.ReadFrame(nullptr, first, 100));
  EXPECT_EQ(caption->GetShapeBuilds(), 2);
}

// Hands out B,G,R frames whose rows are 99 bytes apart.
class OddStrideSource : public LVideoSourceBase {
 public:
  OddStrideSource() { m_format.Set(1, 33, 20); }
  bool ReadFrame(LProcessInterface*, LVideoFrame& frame, uint32_t) override {
    LVideoFrame made;
    if (!made.Allocate(LImageFormat(1, 33, 20), 0, false)) return false;
    if (!made.GetImage().AllocateWithStrides(LImageFormat(1, 33, 20), 99, 0, 0)) return false;
    made.GetImage().Fill(0xFF000000u);
    frame.TakeFrom(made);
    return true;
  }
  bool Seek(int64_t) override { return true; }
};

// The source's rows are 99 bytes apart, and 99 % 4 is 3, so the overlay has to hand on an image
// with another stride while the pixel format stays the same. The lit pixels show that the text was
// drawn into that image.
TEST_F(Caption, OddStridesAreAlignedBeforeDrawing) {
  LTextOverlaySourceSettings settings;
  settings.text = "XX";
  settings.textColor = LGuiColor::FromBytes(255, 255, 255);  // whatever the colour variant
  settings.heightPercent = 60;
  settings.verticalAlign = 1;
  settings.marginXPercent = settings.marginYPercent = 0;
  const LVideoSourcePtr chain(new LTextOverlaySource(LVideoSourcePtr(new OddStrideSource), settings));
  LVideoFrame frame;
  ASSERT_TRUE(chain.ReadFrame(nullptr, frame, 100));
  EXPECT_EQ(frame.GetImage().GetStride() % 4, 0u);
  EXPECT_EQ(frame.GetImage().GetPixelFormat(), 1);
  int lit = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 33; ++x) lit += Pixel(frame.GetImage(), x, y)[0] > 128;
  EXPECT_GT(lit, 10);
}

// Walks one chain through pause off, pause on and a stopped job. Set must take effect on the next
// frame without a new chain, and a stop must end the read in both states.
TEST_F(Caption, PausedFramesAreGreyWithWhiteTextAndPlainOtherwise) {
  auto setting = std::make_shared<PauseOverlaySetting>();
  LImageBuffer picture = Solid(320, 180, 0, 0, 200);
  const LVideoSourcePtr chain(CreatePauseOverlaySource(MakeSource(picture), setting));
  LVideoFrame frame;
  ASSERT_TRUE(chain.ReadFrame(nullptr, frame, 100));
  EXPECT_EQ(memcmp(frame.GetImage().GetData(), picture.GetData(), picture.GetStride() * 180), 0);
  setting->Set(true);
  effects_test::Job job;
  ASSERT_TRUE(chain.ReadFrame(&job, frame, 100));
  int white = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint8_t* p = Pixel(frame.GetImage(), x, y);
      ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
      white += p[0] == 255;
    }
  EXPECT_GT(white, 200);  // "PAUSED" in the middle
  // A pixel near the corner lies away from the text and shows the bare greyscale: the third
  // channel is 200 with weight 76, so 15200 >> 8 = 59.
  EXPECT_EQ(Pixel(frame.GetImage(), 2, 2)[0], (76 * 200) >> 8);
  job.stop = true;
  EXPECT_FALSE(chain.ReadFrame(&job, frame, 100));
  setting->Set(false);
  EXPECT_FALSE(chain.ReadFrame(&job, frame, 100));
}

// The paused caption reads over a white picture as over a black one: its
// white letters are edged with black, strong contrast wherever they lie, and
// what lies away from the caption keeps its colour.
TEST_F(Caption, PausedCaptionReadsOverWhiteAndOverBlack) {
  const struct {
    int width, height;
    uint8_t level;
  } cases[] = {{1920, 1080, 255}, {1920, 1080, 0}, {320, 180, 255}, {320, 180, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " of " + std::to_string(c.level));
    auto setting = std::make_shared<PauseOverlaySetting>();
    setting->Set(true);
    const LVideoSourcePtr chain(
        CreatePauseOverlaySource(MakeSource(Solid(c.width, c.height, c.level, c.level, c.level)), setting));
    LVideoFrame frame;
    ASSERT_TRUE(chain.ReadFrame(nullptr, frame, 100));
    const LImageBuffer& image = frame.GetImage();
    const auto light = [&](int x, int y) { return Pixel(image, x, y)[0] >= 230; };
    const auto dark = [&](int x, int y) { return Pixel(image, x, y)[0] <= 40; };
    // Light pixels with a dark one at most two pixels to a side: the edges
    // of the letters, seen against what surrounds them.
    int edged = 0, lightCount = 0, darkCount = 0;
    // The two-pixel margin keeps the look to each side, up to d = 2, inside the image.
    for (int y = 2; y < c.height - 2; ++y)
      for (int x = 2; x < c.width - 2; ++x) {
        lightCount += light(x, y);
        darkCount += dark(x, y);
        if (!light(x, y)) continue;
        bool seen = false;
        for (int d = 1; d <= 2 && !seen; ++d)
          seen = dark(x - d, y) || dark(x + d, y) || dark(x, y - d) || dark(x, y + d);
        edged += seen;
      }
    // One in a hundred pixels: 20736 at 1920x1080 and 576 at 320x180. On a white picture the
    // background meets the light count easily and the edges have to supply the dark one; on a
    // black picture it's the other way round.
    EXPECT_GT(lightCount, c.width * c.height / 100);
    EXPECT_GT(darkCount, c.width * c.height / 100);
    // Every letter edged: far more than the frame's height in all.
    EXPECT_GT(edged, 2 * c.height) << lightCount << " light, " << darkCount << " dark";
    // The caption stays in its middle band.
    for (int x : {0, c.width / 2, c.width - 1})
      for (int y : {0, c.height / 10, c.height - 1}) EXPECT_EQ(Pixel(image, x, y)[0], c.level) << x << "," << y;
  }
}

// Nine rows give ten reports, one of 0 at the start and one for each row. A hundred rows give 11
// instead of 101, so a taller picture reports in steps. A job that asks to stop makes the result 1
// instead of 0.
TEST_F(Caption, GreyscaleReportsEveryRowOfANineRowPicture) {
  LImageBuffer image = Solid(5, 9, 10, 20, 30);
  effects_test::Job job;
  EXPECT_EQ(GreyscaleWithProgress(image, &job), 0);
  ASSERT_EQ(job.progress.size(), 10u);
  EXPECT_DOUBLE_EQ(job.progress.front(), 0.0);
  EXPECT_DOUBLE_EQ(job.progress[1], 1.0 / 9);
  EXPECT_DOUBLE_EQ(job.progress.back(), 1.0);
  LImageBuffer tall = Solid(5, 100, 10, 20, 30);
  effects_test::Job every;
  EXPECT_EQ(GreyscaleWithProgress(tall, &every), 0);
  EXPECT_EQ(every.progress.size(), 11u);
  effects_test::Job stopped;
  stopped.stop = true;
  EXPECT_EQ(GreyscaleWithProgress(tall, &stopped), 1);
}

// Edits the shared record 10000 times while another thread draws from it. The text keeps changing
// its length and the height runs from 5 to 24 percent, so a reader that met a half-made edit would
// be using a string while it is replaced.
TEST_F(Caption, CaptureThreadReadsWhileThePanelEdits) {
  auto shared = std::make_shared<MovraCaptionSourceSettings>();
  LTextOverlaySourceSettings start;
  start.text = "%SS% edit 0";
  shared->SetSettings(start);
  shared->timeMode = 1;
  const LVideoSourcePtr chain(new MovraCaptionSource(MakeSource(Solid(64, 36, 0, 0, 0)), shared));
  std::atomic<bool> done{false};
  std::atomic<int> frames{0};
  std::thread capture([&] {
    LVideoFrame frame;
    while (!done.load()) {
      if (chain.ReadFrame(nullptr, frame, 100)) frames++;
    }
  });
  for (int i = 0; i < 10000; ++i) {
    shared->ChangeSettings([i](LTextOverlaySourceSettings& s) {
      s.text = "caption number " + std::to_string(i) + std::string(size_t(i % 50), 'x');
      s.heightPercent = 5 + i % 20;
    });
  }
  // Let the capture thread take at least one frame after the last edit.
  const int seen = frames.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits for two more frames, because the first one counted may have begun before the last edit;
  // the second began after it. The deadline keeps a stuck reader from holding this loop forever.
  while (frames.load() < seen + 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  done = true;
  capture.join();
  EXPECT_GT(frames.load(), seen);
  // The first 19 characters are the 15 of the prefix and the 4 of 9999; the 49 x's that follow
  // (9999 % 50) are cut off.
  EXPECT_EQ(shared->GetSettings()->text.substr(0, 19), "caption number 9999");
}

TEST_F(Caption, FontListIsSortedWithStyles) {
  LFontListControl fonts;
  ASSERT_GT(fonts.GetCount(), 0u);
  std::string previous;
  bool liberationStyles = false, dejaVuStyles = false;
  for (; fonts.IsValid(); fonts.Next()) {
    const std::string name = fonts.GetName();
    // Strictly less, so a name listed twice fails as well as a wrong order, and so does an empty
    // name at the start.
    EXPECT_LT(previous, name);
    previous = name;
    if (name == "Liberation Sans") liberationStyles = fonts.HasBold() && fonts.HasItalic();
    if (name == "DejaVu Sans") dejaVuStyles = fonts.HasBold() && fonts.HasItalic();
  }
  // The pinned fonts have bold and italic (or oblique) members.
  EXPECT_TRUE(liberationStyles);
  EXPECT_TRUE(dejaVuStyles);
  EXPECT_STREQ(fonts.GetName(), "");
}

}  // namespace
