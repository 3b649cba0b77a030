/*
 * Checks the moniker formatters and parsers against literal text and by round trips, then the
 * order of the device format list and the wide-ratio test. The screen cases pin the field order,
 * the fallback for missing fields and the strict reading of flags. The network-camera cases pin
 * escaping, the length limit and the need for a url. The format list case builds a list by hand
 * and must free it itself.
 */
#include "media/video/capture_moniker.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes the rate after toFile, as LFormatScreenCaptureMoniker does, although the text holds it
// straight after the rectangle.
std::string Format(const LRectangle& r, int screen, uint64_t own, int w, int h, bool toFile, double rate, bool sixteen,
                   bool cursor, bool highlight, bool billboard, int window) {
  LStringLongTemplate<char> text;
  LFormatScreenCaptureMoniker(&text, r, screen, own, w, h, toFile, rate, sixteen, cursor, highlight, billboard, window);
  return text.GetText();
}

TEST(ScreenMonikerTest, FormatsEveryFieldInOrder) {
  // The numbers mostly differ from one another, so two swapped fields would show. The flags 0 1 1
  // 0 1 stand for toFile, sixteenBit, cursor, highlight and billboard.
  EXPECT_EQ(Format(LRectangle(10, 20, 330, 260), 2, 77, 320, 240, false, 29.97, true, true, false, true, 5),
            "KOVScreenCapture 10 20 330 260 29.970000 2 77 320 240 0 1 1 0 1 5");
}

TEST(ScreenMonikerTest, ParsesWhatItFormatted) {
  const std::string text =
      Format(LRectangle(-5, 7, 1920, 1080), 3, 123456789012ull, 640, 360, true, 15.5, true, false, true, false, 42);
  LScreenCaptureMonikerFields f;
  ASSERT_TRUE(LParseScreenCaptureMoniker(text.c_str(), &f));
  EXPECT_EQ(f.rect, LRectangle(-5, 7, 1920, 1080));
  EXPECT_DOUBLE_EQ(f.frameRate, 15.5);
  EXPECT_EQ(f.screen, 3);
  EXPECT_EQ(f.ownWindow, 123456789012ull);
  EXPECT_EQ(f.outputWidth, 640);
  EXPECT_EQ(f.outputHeight, 360);
  EXPECT_TRUE(f.toFile);
  EXPECT_FALSE(f.sixteenBit);  // never reported on
  EXPECT_FALSE(f.cursor);
  EXPECT_TRUE(f.highlight);
  EXPECT_FALSE(f.billboard);
  EXPECT_EQ(f.window, 42);
  // Formatting the parsed fields gives the text back, save the 16-bit flag.
  EXPECT_EQ(Format(f.rect, f.screen, f.ownWindow, f.outputWidth, f.outputHeight, f.toFile, f.frameRate, true, f.cursor,
                   f.highlight, f.billboard, f.window),
            text);
}

TEST(ScreenMonikerTest, MissingFieldsTakeTheCallersOrTheDefaults) {
  LScreenCaptureMonikerFields f;
  // Each value set here differs from the struct's default, so the checks below can tell a field
  // that was kept from one that was reset.
  f.frameRate = 12.0;
  f.screen = 4;
  f.window = 9;
  f.outputWidth = 99;
  f.toFile = true;
  f.cursor = false;
  // The text ends after the rectangle, so the scan stops at the frame rate. The rate, screen and
  // window keep 12, 4 and 9, while outputWidth drops from 99 to 0 and cursor goes back to true.
  ASSERT_TRUE(LParseScreenCaptureMoniker("KOVScreenCapture 1 2 3 4", &f));
  EXPECT_EQ(f.rect, LRectangle(1, 2, 3, 4));
  EXPECT_DOUBLE_EQ(f.frameRate, 12.0);
  EXPECT_EQ(f.screen, 4);
  EXPECT_EQ(f.window, 9);
  EXPECT_EQ(f.outputWidth, 0);
  EXPECT_FALSE(f.toFile);
  EXPECT_TRUE(f.cursor);
  EXPECT_TRUE(f.highlight);
  EXPECT_TRUE(f.billboard);
}

TEST(ScreenMonikerTest, FlagsAreOnOnlyForExactlyOne) {
  struct Case {
    const char* text;
    bool toFile, cursor, highlight, billboard;
  } cases[] = {
      {"KOVScreenCapture 0 0 9 9 30 0 1 0 0 1 1 1 1 1 0", true, true, true, true},
      {"KOVScreenCapture 0 0 9 9 30 0 1 0 0 2 1 1 -1 2 0", false, true, false, false},
      {"KOVScreenCapture 0 0 9 9 30 0 1 0 0 0 1 1 x", false, true, true, true},  // stops at x
  };
  // Nine numbers come before the flags. In the second text they are 2 1 1 -1 2, so cursor alone of
  // the four checked is on. In the third, x stops the scan at highlight, and highlight and
  // billboard keep their default of true.
  for (const Case& c : cases) {
    LScreenCaptureMonikerFields f;
    ASSERT_TRUE(LParseScreenCaptureMoniker(c.text, &f)) << c.text;
    EXPECT_EQ(f.toFile, c.toFile) << c.text;
    EXPECT_EQ(f.cursor, c.cursor) << c.text;
    EXPECT_EQ(f.highlight, c.highlight) << c.text;
    EXPECT_EQ(f.billboard, c.billboard) << c.text;
    EXPECT_FALSE(f.sixteenBit) << c.text;
  }
}

TEST(ScreenMonikerTest, KindsFollowTheFirstSixteenBytes) {
  LScreenCaptureMonikerFields f;
  // One byte short of the prefix, so the comparison meets the closing zero and fails.
  EXPECT_FALSE(LParseScreenCaptureMoniker("KOVScreenCaptur", &f));
  EXPECT_FALSE(LParseScreenCaptureMoniker(nullptr, &f));
  // No space is needed after the prefix for the kind to be recognised.
  EXPECT_TRUE(LMonikerIsScreen("KOVScreenCaptureanything"));
  EXPECT_TRUE(LMonikerIsIPCamera("KOVIPCamrCapture&url=x"));
  EXPECT_TRUE(LMonikerIsCaptureDevice("HD Webcam"));
  EXPECT_TRUE(LMonikerIsCaptureDevice(nullptr));
  EXPECT_FALSE(LMonikerIsCaptureDevice("KOVIPCamrCapture"));
}

TEST(IPCameraMonikerTest, FormatsEscapesAndParsesBack) {
  struct Case {
    const char* url;
    const char* user;
    const char* password;
    const char* text;
  } cases[] = {
      {"http://cam.local:8080/video?x=1", "", "", "KOVIPCamrCapture&url=http%3A%2F%2Fcam.local%3A8080%2Fvideo%3Fx%3D1"},
      {"http://h/v", "me & you", "p%w~!",
       "KOVIPCamrCapture&url=http%3A%2F%2Fh%2Fv&user=me%20%26%20you&password=p%25w~!"},
      {"u", "", "secret", "KOVIPCamrCapture&url=u&password=secret"},
  };
  // The second case puts an &, spaces and a % inside values, which would break the query if left
  // bare. In the cases with an empty user or password the key is missing from the text, and
  // parsing must still give an empty string.
  for (const Case& c : cases) {
    LStringLongTemplate<char> text;
    LFormatIPCameraMoniker(&text, c.url, c.user, c.password);
    EXPECT_STREQ(text.GetText(), c.text);
    char url[kIPCameraValueSize], user[kIPCameraValueSize], password[kIPCameraValueSize];
    EXPECT_TRUE(LParseIPCameraMoniker(text.GetText(), url, user, password));
    EXPECT_STREQ(url, c.url);
    EXPECT_STREQ(user, c.user);
    EXPECT_STREQ(password, c.password);
  }
}

TEST(IPCameraMonikerTest, LongValuesAreCutOnWholeEscapes) {
  // 300 bytes of '/' encode to 900; 86 whole escapes (258 bytes) fit in 259.
  const std::string user(300, '/');
  LStringLongTemplate<char> text;
  LFormatIPCameraMoniker(&text, "u", user.c_str(), "");
  const std::string s = text.GetText();
  // The 6 is the length of "&user=". The password is empty and adds nothing after the user, so the
  // rest of the text is the encoded value.
  const std::string encoded = s.substr(s.find("&user=") + 6);
  EXPECT_EQ(encoded.size(), 258u);
  // The last three bytes form a complete escape, so the cut did not split one.
  EXPECT_EQ(encoded.substr(255), "%2F");
  // Plain bytes fill all 259.
  LFormatIPCameraMoniker(&text, std::string(300, 'a').c_str(), "", "");
  // The prefix, "&url=" and the cut value: 280 bytes in all.
  EXPECT_EQ(std::string(text.GetText()).size(), 16u + 5u + 259u);
}

TEST(IPCameraMonikerTest, EmptyUrlIsNotUsable) {
  char url[kIPCameraValueSize], user[kIPCameraValueSize], password[kIPCameraValueSize];
  EXPECT_FALSE(LParseIPCameraMoniker("KOVIPCamrCapture&user=a", url, user, password));
  // The other values are filled in even when the missing url makes the result false.
  EXPECT_STREQ(user, "a");
  EXPECT_FALSE(LParseIPCameraMoniker(nullptr, url, user, password));
}

TEST(CaptureDeviceFormatListTest, LargestFirstOneRecordPerSize) {
  LCaptureDeviceFormatRecord* list = nullptr;
  EXPECT_TRUE(LCaptureDeviceFormatListAdd(&list, LMakeCaptureDeviceFormat(640, 480, true, 30, 30)));
  // Added second but larger, so it must go in ahead of the 640x480 record at the head.
  EXPECT_TRUE(LCaptureDeviceFormatListAdd(&list, LMakeCaptureDeviceFormat(1280, 720, true, 5, 30)));
  // Same size, other rates: the first of the size wins.
  EXPECT_FALSE(LCaptureDeviceFormatListAdd(&list, LMakeCaptureDeviceFormat(640, 480, true, 15, 15)));
  // Has no rate range: the zeros passed here are ignored, and the maximum rate checked below is
  // the default of 30.
  EXPECT_TRUE(LCaptureDeviceFormatListAdd(&list, LMakeCaptureDeviceFormat(320, 240, false, 0, 0)));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->format.GetWidth(), 1280);
  EXPECT_TRUE(list->format.IsVariableFrameRate());
  EXPECT_DOUBLE_EQ(list->format.GetMaxFrameRate(), 30.0);
  EXPECT_DOUBLE_EQ(list->format.GetMinFrameRate(), 5.0);
  ASSERT_NE(list->next, nullptr);
  EXPECT_EQ(list->next->format.GetWidth(), 640);
  EXPECT_FALSE(list->next->format.IsVariableFrameRate());
  ASSERT_NE(list->next->next, nullptr);
  EXPECT_EQ(list->next->next->format.GetWidth(), 320);
  EXPECT_DOUBLE_EQ(list->next->next->format.GetMaxFrameRate(), 30.0);
  EXPECT_EQ(list->next->next->next, nullptr);
  LCaptureDeviceFormatListDeleteAll(list);
}

TEST(CaptureDeviceTest, AspectRatioWide) {
  // 32 * 9 and 18 * 16 are both 288, so an unreduced ratio passes too. For 4:3 the products are 36
  // and 48, and 0:9 fails because one side is unset.
  EXPECT_TRUE((LAspectRatio{32, 18}).IsWide());
  EXPECT_FALSE((LAspectRatio{4, 3}).IsWide());
  EXPECT_FALSE((LAspectRatio{0, 9}).IsWide());
}

}  // namespace
