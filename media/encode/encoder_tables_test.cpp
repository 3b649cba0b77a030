// Device presets, DivX and Xvid profiles, bit-rate estimates, codec quality
// values, the AV1 scale, audio frame sizes, error texts and the MP3 encoder
// settings.
#include "media/encode/encoder_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "media/encode/mp3_encoder_settings.h"
#include "media/image/video_format.h"

namespace {

using movra_testing::RemoveTree;

// A private settings store, removed at the program's end.
struct PrivateSettings {
  // Runs during static initialisation, before any test body, so settings written by the tests land
  // in the temporary folder instead of the user's configuration. The pattern is a local array
  // because mkdtemp replaces the X characters in place.
  PrivateSettings() {
    char pattern[] = "/tmp/movra-encoder-tables-XXXXXX";
    if (mkdtemp(pattern)) {
      folder = pattern;
      setenv("XDG_CONFIG_HOME", pattern, 1);
    }
  }
  // Runs during static destruction, after the tests have finished with the store.
  ~PrivateSettings() { RemoveTree(folder); }
  std::string folder;
} g_privateSettings;

// Computed again here because the constants in the tested source are local to that file. Exact
// fractions let the checks compare doubles tightly.
const double kNTSC30 = 30000.0 / 1001.0;
const double kNTSC60 = 60000.0 / 1001.0;

}  // namespace

// Pins the index of selected rows, then walks the whole table to prove that the name, display name
// and index lookups agree with each other. Moving a preset row breaks the fixed indices here on
// purpose, since callers may rely on them.
TEST(DevicePresets, Lookups) {
  EXPECT_EQ(GetDevicePresetIndex("SonyPSP"), 39);
  EXPECT_EQ(GetDevicePresetIndex("Android480P"), 0);
  EXPECT_EQ(GetDevicePresetIndex("Nintendo3DS"), 48);
  EXPECT_EQ(GetDevicePresetIndex("Custom"), -1);
  EXPECT_EQ(GetDevicePresetIndex("Fast Capture"), -1);
  // Differs from a real row only by case, so it shows that names are matched exactly.
  EXPECT_EQ(GetDevicePresetIndex("sonypsp"), -1);
  EXPECT_EQ(GetDevicePresetIndex(""), -1);
  EXPECT_EQ(GetDevicePresetIndex(nullptr), -1);
  EXPECT_EQ(GetDevicePreset(-1), nullptr);
  // One past the last row, the tight upper bound of the range check.
  EXPECT_EQ(GetDevicePreset(49), nullptr);
  EXPECT_EQ(FindDevicePreset("Custom"), nullptr);
  // insert().second is false for a repeated string. Uniqueness matters because both lookups stop
  // at the first match, and a duplicate would make a later row unreachable.
  std::set<std::string> names, displayNames;
  for (int i = 0; i < kDevicePresetCount; i++) {
    const DevicePreset* preset = GetDevicePreset(i);
    // A fatal assertion, since the lines below dereference the pointer.
    ASSERT_NE(preset, nullptr);
    EXPECT_TRUE(names.insert(preset->name).second) << preset->name;
    EXPECT_TRUE(displayNames.insert(preset->displayName).second) << preset->displayName;
    EXPECT_EQ(GetDevicePresetIndex(preset->name), i);
    EXPECT_EQ(FindDevicePreset(preset->name), preset);
    char out[260];
    ASSERT_TRUE(GetDevicePresetDisplayName(out, preset->name));
    EXPECT_STREQ(out, preset->displayName);
    ASSERT_TRUE(GetDevicePresetNameFromDisplayName(out, preset->displayName));
    EXPECT_STREQ(out, preset->name);
    // Exactly one of the two rates.
    EXPECT_NE(preset->frameRate > 0, preset->fixedFrameRate > 0) << preset->name;
    // Even sides suit 4:2:0 video, whose chroma planes have half the width and height.
    EXPECT_EQ(preset->width % 2, 0);
    EXPECT_EQ(preset->height % 2, 0);
  }
  // Starts non-empty so that the empty result below proves that a failed lookup clears the buffer.
  char out[260] = "x";
  EXPECT_FALSE(GetDevicePresetDisplayName(out, "Custom"));
  EXPECT_STREQ(out, "");
  // This is a stored name, not a display name, so the reverse lookup must not accept it.
  EXPECT_FALSE(GetDevicePresetNameFromDisplayName(out, "SonyPSP"));
  EXPECT_FALSE(GetDevicePresetNameFromDisplayName(out, nullptr));
  // Rows by their numbers.
  const DevicePreset* iPhone2G = GetDevicePreset(4);
  EXPECT_STREQ(iPhone2G->displayName, "iPhone 2G");
  EXPECT_EQ(iPhone2G->levelIdc, 13);
  EXPECT_EQ(iPhone2G->maxBitrate, 768);
  const DevicePreset* vita = FindDevicePreset("SonyPSVita");
  EXPECT_DOUBLE_EQ(vita->fixedFrameRate, kNTSC30);
  EXPECT_EQ(vita->width, 960);
  EXPECT_EQ(vita->height, 544);
  const DevicePreset* xboxOneX = GetDevicePreset(47);
  EXPECT_STREQ(xboxOneX->displayName, "XBox One X");
  EXPECT_EQ(xboxOneX->width, 4096);
  EXPECT_EQ(xboxOneX->profileIdc, 100);
  EXPECT_EQ(xboxOneX->levelIdc, 52);
  EXPECT_DOUBLE_EQ(GetDevicePreset(10)->frameRate, kNTSC60);
}

// Covers the four outcomes of applying a preset: a capped bit rate, quality mode, a fixed frame
// rate and the separate PSP path. Each block uses fresh settings so that nothing carries over from
// the previous preset.
TEST(DevicePresets, Applying) {
  // The preset's own section is read first.
  ASSERT_TRUE(LUserSettingSetString("AppleiPhone3G", "AUDIO_BITRATE", "96"));
  VideoOutputSettings s;
  ApplyDevicePreset(s, *FindDevicePreset("AppleiPhone3G"));
  EXPECT_EQ(s.formatId, 4);
  EXPECT_STREQ(s.section, "AppleiPhone3G");
  // The 96 stored above survives, which shows that the section was loaded and that the H.264 path
  // leaves audio alone.
  EXPECT_EQ(s.audioRate.bitrate, 96);
  EXPECT_EQ(s.edit.width, 640);
  EXPECT_EQ(s.edit.height, 480);
  EXPECT_TRUE(s.edit.resize);
  EXPECT_TRUE(s.edit.changeFrameRate);
  EXPECT_FALSE(s.edit.forceFixedFrameRate);
  EXPECT_DOUBLE_EQ(s.edit.frameRate, kNTSC30);
  EXPECT_EQ(s.videoCodec, kLCodecH264);
  EXPECT_FALSE(s.videoRate.useQualityScale);
  // Two thirds of 2500 in integer arithmetic: 5000 / 3 = 1666.
  EXPECT_EQ(s.videoRate.bitrate, 1666);
  EXPECT_EQ(s.videoRate.maxBitrate, 2500);

  VideoOutputSettings x;
  // Both this 0 and the 1 stored in the section must lose to the default level 3, because the
  // preset sets the level after loading.
  x.videoRate.qualityScale = 0;
  ASSERT_TRUE(LUserSettingSetString("iPhoneX", "VIDEO_QUALITY_SCALE", "1"));
  ApplyDevicePreset(x, *FindDevicePreset("iPhoneX"));
  EXPECT_TRUE(x.videoRate.useQualityScale);
  EXPECT_EQ(x.videoRate.qualityScale, 3);
  EXPECT_DOUBLE_EQ(x.edit.frameRate, kNTSC60);

  // A fixed-rate preset that isn't the PSP, so it goes through the general branch.
  VideoOutputSettings vita;
  ApplyDevicePreset(vita, *FindDevicePreset("SonyPSVita"));
  EXPECT_TRUE(vita.edit.forceFixedFrameRate);
  EXPECT_DOUBLE_EQ(vita.edit.frameRate, kNTSC30);

  VideoOutputSettings psp;
  ApplyDevicePreset(psp, *FindDevicePreset("SonyPSP"));
  EXPECT_EQ(psp.edit.width, 480);
  EXPECT_EQ(psp.edit.height, 272);
  EXPECT_TRUE(psp.edit.forceFixedFrameRate);
  EXPECT_DOUBLE_EQ(psp.edit.frameRate, kNTSC30);
  EXPECT_TRUE(psp.mp4PspMuxer);
  EXPECT_EQ(psp.videoCodec, kLCodecMPEG4);
  EXPECT_FALSE(psp.videoRate.useQualityScale);
  EXPECT_EQ(psp.videoRate.bitrate, 512);
  EXPECT_EQ(psp.videoRate.maxBitrate, 768);
  EXPECT_FALSE(psp.audioRate.useQualityScale);
  EXPECT_EQ(psp.audioRate.bitrate, 64);
  // Asks the settings object itself, confirming that the fields written by the preset add up to a
  // fixed-rate output.
  EXPECT_TRUE(psp.RequiresFixedFrameRate());
}

// Each case gives a frame, a box, the expected return value and the resulting size. Together they
// cover a frame that fits, one that touches the box exactly, equal aspects, and limits by width
// and by height with and without rounding.
TEST(EncoderTables, LimitSizeKeepAspect) {
  const struct {
    int w, h, maxW, maxH;
    bool changed;
    int outW, outH;
  } cases[] = {
      {1000, 565, 640, 480, true, 640, 362},  // 361 rounded up to even
      {1000, 563, 640, 480, true, 640, 360},  {320, 240, 640, 480, false, 320, 240},
      {640, 480, 640, 480, false, 640, 480},  {800, 600, 640, 480, true, 640, 480},  // the same aspect
      {480, 1000, 640, 480, true, 230, 480},                                         // taller than the box
      {481, 1000, 640, 480, true, 230, 480},  {1000, 1000, 640, 480, true, 480, 480},
      {1920, 1080, 320, 240, true, 320, 180}, {700, 100, 640, 480, true, 640, 92},  // 91 rounded up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH);
    LImageFormat format;
    format.Set(kLPixelFormatI420, c.w, c.h);
    EXPECT_EQ(LimitSizeKeepAspect(format, c.maxW, c.maxH), c.changed);
    EXPECT_EQ(format.GetWidth(), c.outW);
    EXPECT_EQ(format.GetHeight(), c.outH);
    // Resizing must replace only the dimensions, so the pixel format is checked in the unchanged
    // cases too.
    EXPECT_EQ(format.GetPixelFormat(), kLPixelFormatI420);
    // A new width needs a new stride; a stale one would describe rows of the old size. It is
    // compared only where the size was rewritten.
    if (c.changed) {
      EXPECT_EQ(format.GetStride(), format.GetDefaultStride());
    }
  }
  // A box of nothing changes nothing.
  LImageFormat format;
  // The frame exceeds the box, so it is the zero maximum width that makes the function refuse.
  format.Set(0, 100, 100);
  EXPECT_FALSE(LimitSizeKeepAspect(format, 0, 50));
  EXPECT_EQ(format.GetWidth(), 100);
}

// Checks both profile tables at their edges, then the limits applied to frames that are too large,
// already small enough, given a bad profile index, or in another output format. The same settings
// object is reused, so the order of the blocks matters.
TEST(EncoderTables, DivxXvidProfiles) {
  ASSERT_NE(GetDivxProfile(0), nullptr);
  EXPECT_STREQ(GetDivxProfile(0)->displayName, "Divx Mobile");
  EXPECT_EQ(GetDivxProfile(3)->bufferSize, 16776);
  EXPECT_EQ(GetXvidProfile(0)->maxWidth, 352);
  EXPECT_EQ(GetXvidProfile(3)->bitrate, 20480);
  EXPECT_EQ(GetDivxProfile(4), nullptr);
  EXPECT_EQ(GetXvidProfile(-1), nullptr);

  VideoOutputSettings s;
  s.formatId = kLOutputFormatDIVX;
  s.divxProfile = 0;
  LImageFormat image;
  image.Set(0, 1920, 1080);
  // Both limits apply: 320 * 1080 / 1920 = 180 for the height, and 60 fps falls to 30.
  LVideoFormat format(image, 60.0);
  ApplyDivxXvidProfileLimits(format, s);
  EXPECT_TRUE(s.edit.resize);
  EXPECT_EQ(format.GetWidth(), 320);
  EXPECT_EQ(format.GetHeight(), 180);
  EXPECT_EQ(s.edit.width, 320);
  EXPECT_EQ(s.edit.height, 180);
  EXPECT_DOUBLE_EQ(format.GetFrameRate(), 30.0);

  image.Set(0, 320, 240);
  LVideoFormat small(image, 15.0);
  // Set to true beforehand so that the false below proves the flag is cleared for a frame that
  // fits, not merely left alone.
  s.edit.resize = true;
  ApplyDivxXvidProfileLimits(small, s);
  EXPECT_FALSE(s.edit.resize);
  // The size is recorded in the settings even though no resize took place.
  EXPECT_EQ(s.edit.width, 320);
  EXPECT_DOUBLE_EQ(small.GetFrameRate(), 15.0);

  // Xvid home: 720 x 576 at most, 25 fps.
  s.formatId = kLOutputFormatXVID;
  s.xvidProfile = 1;
  image.Set(0, 1280, 720);
  // The rate equals the profile's limit exactly, so it must come out unchanged.
  LVideoFormat hd(image, 25.0);
  ApplyDivxXvidProfileLimits(hd, s);
  EXPECT_EQ(hd.GetWidth(), 720);
  EXPECT_EQ(hd.GetHeight(), 406);  // 405 rounded up
  EXPECT_DOUBLE_EQ(hd.GetFrameRate(), 25.0);
  // A profile index outside the rows takes the default row.
  s.xvidProfile = 9;
  image.Set(0, 1920, 1080);
  LVideoFormat big(image, 50.0);
  ApplyDivxXvidProfileLimits(big, s);
  EXPECT_EQ(big.GetWidth(), 720);
  EXPECT_DOUBLE_EQ(big.GetFrameRate(), 25.0);
  // Other formats are left alone.
  s.formatId = 4;
  image.Set(0, 1920, 1080);
  LVideoFormat mp4(image, 60.0);
  // A marker value: still finding 5 afterwards shows that the early return wrote nothing to the
  // settings.
  s.edit.width = 5;
  ApplyDivxXvidProfileLimits(mp4, s);
  EXPECT_EQ(mp4.GetWidth(), 1920);
  EXPECT_EQ(s.edit.width, 5);
}

// Expected numbers follow from row value times area ratio times rate ratio, each truncated. For
// 640x360 at level 0 and 15 fps that is 400 * 1 * 15 / 29.97 = 200.2, so 200, with a maximum of
// 300. The empty frame gives zero without any division by its area.
TEST(EncoderTables, BitrateEstimate) {
  const struct {
    int codec, width, height, level;
    double fps;
    int bitrate, maxBitrate;
  } cases[] = {
      {kLCodecVP8, 1280, 720, 3, kNTSC30, 3000, 4500},
      {kLCodecVP8, 640, 360, 0, 15.0, 200, 300},
      {kLCodecH263, 320, 240, 3, kNTSC30, 375, 562},        // row 0 below 230400 pixels
      {kLCodecFLV1, 640, 480, 9, kNTSC30, 1200, 1800},      // level 9 counts as 3; row 1 below 409440
      {kLCodecRV20, 3840, 2160, 4, kNTSC30, 25000, 37500},  // last row
      {kLCodecVP8, 0, 0, 2, kNTSC30, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.codec << " " << c.width << "x" << c.height << " " << c.level);
    // A value the estimate can't produce for these cases, so an output that was never written
    // stands out.
    int bitrate = -7, maxBitrate = -7;
    EstimateVideoBitrate(c.codec, c.width, c.height, c.level, bitrate, maxBitrate, c.fps);
    EXPECT_EQ(bitrate, c.bitrate);
    EXPECT_EQ(maxBitrate, c.maxBitrate);
  }
  // Codecs outside the estimate must leave both outputs alone, so the markers have to survive.
  for (int codec : {int(kLCodecH264), int(kLCodecHEVC), int(kLCodecMPEG4), 0}) {
    int bitrate = -7, maxBitrate = -7;
    EstimateVideoBitrate(codec, 1280, 720, 3, bitrate, maxBitrate, 30.0);
    EXPECT_EQ(bitrate, -7);
    EXPECT_EQ(maxBitrate, -7);
  }
}

// Repeats the table by hand instead of deriving it, so an accidental edit of a single value in the
// source fails here.
TEST(EncoderTables, CodecQualityValues) {
  const struct {
    int codec;
    int values[5];
  } cases[] = {
      {kLCodecH264, {50, 37, 28, 23, 17}}, {kLCodecHEVC, {50, 42, 35, 28, 24}}, {kLCodecMPEG4, {16, 11, 8, 5, 2}},
      {kLCodecVP8, {45, 30, 20, 10, 4}},   {kLCodecVP9, {45, 30, 20, 10, 4}},   {kLCodecTheora, {0, 3, 6, 8, 10}},
      {kLCodecVorbis, {0, 3, 6, 8, 10}},
  };
  for (const auto& c : cases)
    for (int level = 0; level < 5; level++)
      EXPECT_EQ(GetCodecQualityValue(c.codec, level), c.values[level]) << c.codec << " " << level;
  // Levels above and below the range both read as level 3, which is 23 for H.264.
  EXPECT_EQ(GetCodecQualityValue(kLCodecH264, 9), 23);
  EXPECT_EQ(GetCodecQualityValue(kLCodecH264, -1), 23);
  // Neither codec has a row, so a valid level still gives -1.
  EXPECT_EQ(GetCodecQualityValue(kLCodecMP3, 2), -1);
  EXPECT_EQ(GetCodecQualityValue(kLCodecAV1, 2), -1);
}

TEST(EncoderTables, AV1BitrateScale) {
  VideoOutputSettings s;
  // The settings start without a reference, which must yield 0 and not a crash.
  EXPECT_EQ(ScaleAV1Bitrate(s), 0);
  VideoOutputReference reference;
  // Not a round number, so truncation shows: 400.4, 600.6 and 800.8 become 400, 600 and 800.
  reference.baseBitrate = 1001;
  // The settings hold only a pointer, so the local reference has to outlive the calls below.
  s.reference = &reference;
  const int expected[6] = {400, 600, 800, 1001, 1001, 1001};
  // Goes one past the normal levels, where the full base rate still applies.
  for (int level = 0; level <= 5; level++) {
    s.av1Rate.qualityScale = level;
    EXPECT_EQ(ScaleAV1Bitrate(s), expected[level]) << level;
  }
}

// The pair 31999 and 32000 fixes the exact boundary between the two MP3 frame sizes. Vorbis and
// codec 0 show the zero answer for codecs without a fixed size.
TEST(EncoderTables, AudioFrameSizes) {
  const struct {
    int codec, sampleRate, expected;
  } cases[] = {
      {kLCodecAMRNB, 8000, 160}, {kLCodecMP3, 22050, 576},  {kLCodecMP3, 31999, 576},
      {kLCodecMP3, 32000, 1152}, {kLCodecMP3, 44100, 1152}, {kLCodecAAC, 48000, 1024},
      {kLCodecAC3, 48000, 1536}, {kLCodecVorbis, 44100, 0}, {0, 0, 0},
  };
  for (const auto& c : cases) {
    VideoEncoderParams p;
    p.audioCodec = c.codec;
    p.sampleRate = c.sampleRate;
    EXPECT_EQ(GetAudioCodecFrameSize(p), c.expected) << c.codec << " " << c.sampleRate;
  }
}

TEST(EncoderTables, ErrorTexts) {
  char text[260];
  GetEncoderErrorText(8, text);
  EXPECT_STREQ(text, "Ran out of memory. Please close some other apps and retry.");
  // 7 and 10 sit directly beside the two known codes, and 255 is the largest value a uint8_t can
  // carry.
  for (int code : {0, 1, 7, 10, 255}) {
    GetEncoderErrorText(uint8_t(code), text);
    EXPECT_STREQ(text, "Unknown error.");
  }
  GetEncoderErrorText(9, text);
  // Only the first 54 characters, the opening sentence, are compared, since the path after them
  // depends on the machine.
  EXPECT_EQ(strncmp(text, "Codec component is corrupted, missing or inaccessible.", 54), 0);
  // Stops at the dot before the version number, which varies with the installed library. It also
  // shows that the file name survived the cut to 260 bytes.
  EXPECT_NE(strstr(text, "libavcodec.so."), nullptr) << text;
  EXPECT_LT(strlen(text), 260u);
}

// The first load expects pure defaults, so it has to run before anything writes to the MP3
// section. Later writes stay in the shared store, which is why the defaults are checked first.
TEST(MP3EncoderSettings, LoadsWithDefaultsAndTheMinimumRule) {
  MP3EncoderSettings s;
  // A wrong value set in advance, so that 224 below can come only from the load.
  s.cbrBitRate = 1;
  LoadMP3EncoderSettings(s);
  EXPECT_TRUE(s.constantBitRate);
  EXPECT_EQ(s.cbrBitRate, 224);
  EXPECT_TRUE(s.highQuality);
  EXPECT_EQ(s.vbrMinBitRate, 32);
  EXPECT_EQ(s.vbrMaxBitRate, 320);
  EXPECT_EQ(s.vbrQuality, 3);
  EXPECT_FALSE(s.errorProtection);
  EXPECT_EQ(s.channelMode, 4);
  EXPECT_EQ(s.quality, 3);
  EXPECT_EQ(s.bitRateControlMethod, 1);
  EXPECT_EQ(s.lowpass, 0);
  EXPECT_EQ(s.abrBitRate, 224);

  // With a maximum above 160 a minimum below 32 is raised to 32, while at 160 exactly a minimum of
  // 8 is kept. The 161 rows test 31 and 32 to fix both edges of the rule.
  const struct {
    const char* max;
    const char* min;
    int expectedMin;
  } cases[] = {{"192", "8", 32}, {"160", "8", 8}, {"161", "31", 32}, {"161", "32", 32}, {"320", "64", 64}};
  for (const auto& c : cases) {
    ASSERT_TRUE(LUserSettingSetString(kMP3EncoderSection, "VBRMaxBitRate", c.max));
    ASSERT_TRUE(LUserSettingSetString(kMP3EncoderSection, "VBRMinBitRate", c.min));
    LoadMP3EncoderSettings(s);
    EXPECT_EQ(s.vbrMinBitRate, c.expectedMin) << c.max << " " << c.min;
    EXPECT_EQ(s.vbrMaxBitRate, atoi(c.max));
  }
  ASSERT_TRUE(LUserSettingSetString(kMP3EncoderSection, "ConstantBitRate", "0"));
  ASSERT_TRUE(LUserSettingSetString(kMP3EncoderSection, "ErrorProtection", "1"));
  ASSERT_TRUE(LUserSettingSetString(kMP3EncoderSection, "HighQuality", ""));
  // Out-of-range numbers are pulled to the nearest limit instead of being rejected: 300 loads as
  // 255, and the -5 written next loads as 0.
  ASSERT_TRUE(LUserSettingSetString(kMP3EncoderSection, "Lowpass", "300"));
  ASSERT_TRUE(LUserSettingSetString(kMP3EncoderSection, "CBRBitRate", "-5"));
  LoadMP3EncoderSettings(s);
  EXPECT_FALSE(s.constantBitRate);
  EXPECT_TRUE(s.errorProtection);
  EXPECT_TRUE(s.highQuality);
  EXPECT_EQ(s.lowpass, 255);
  EXPECT_EQ(s.cbrBitRate, 0);
}
