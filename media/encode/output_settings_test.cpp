// Output settings: defaults by format, the keys in the settings store, named
// records and XML (checked with xmllint against testdata/output_settings.dtd),
// a round trip through another process, encoder parameters and the writer
// decision.
#include "media/encode/output_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/settings/file_store.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "core/base/string_long.h"
#include "core/text/xml.h"
#include "media/encode/output_settings_store.h"

namespace {

using movra_testing::MakeTempFolder;
using movra_testing::RemoveTree;

// A private settings store for this program and its children, removed at
// the program's end.
struct PrivateSettings {
  // The child gets XDG_CONFIG_HOME from its parent's environment, so it must not make a folder of
  // its own: it would then read an empty store instead of the section the parent saved.
  PrivateSettings() {
    if (!getenv("MOVRA_TEST_OUTPUT_CHILD")) {
      folder = MakeTempFolder("movra-output-settings");
      setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
  }
  // The child leaves through _exit, which runs no static destructors, so the tree is removed by
  // the parent alone, after the last child is done with it.
  ~PrivateSettings() { RemoveTree(folder); }
  std::string folder;
} g_privateSettings;

// Existence is tested first because the string read falls back to "", which would make a missing
// key look the same as a key stored with an empty text.
std::string Stored(const char* section, const char* key) {
  char out[260];
  if (!LUserSettingTestExists(section, key)) return "<missing>";
  _LUserSettingGetString(section, key, "", out);
  return out;
}

// The persisted view of a settings object: its XML text.
std::string PersistedText(const VideoOutputSettings& settings) {
  // Two objects are compared through this text, so a difference in a field that SaveToXML does not
  // write goes unnoticed. Tests that care about such fields check them one by one.
  LXMLDocument doc;
  settings.SaveToXML(doc);
  LStringLongTemplate<char> text;
  doc.SaveToBuffer(text);
  return text.GetText();
}

// Every stored field of the object set away from its default, differently
// for each seed.
void Fill(VideoOutputSettings& s, int seed) {
  // The offset k gives each block its own values, so that two blocks swapped in loading or saving
  // show up. With seed 3 and k 1 the quality scale is on at 4, the bit rate is 1031, the lossless
  // type 1, the key-frame interval off at 54 and the lowest frame rate 5.5. The sum seed + k must
  // not be negative, or the remainders would be negative too. The live flag is left alone.
  auto rate = [seed](EncoderRateSettings& r, int k) {
    r.useQualityScale = (seed + k) % 2 == 0;
    r.qualityScale = (seed + k) % 5;
    r.bitrate = 1000 + seed * 10 + k;
    r.losslessType = (seed + k) % 3;
    r.useKeyFrameInterval = (seed + k) % 2 == 1;
    r.keyFrameInterval = 50 + seed + k;
    r.minFrameRate = 2.5 + seed;
    r.maxBitrate = 7000 + seed + k;
  };
  rate(s.videoRate, 1);
  rate(s.audioRate, 2);
  rate(s.aviH264Rate, 3);
  rate(s.aviMpeg4Rate, 4);
  rate(s.gp3Rate, 5);
  rate(s.m2tsRate, 6);
  s.edit.resize = s.edit.changeFrameRate = s.edit.forceFixedFrameRate = s.edit.timeLapse = true;
  s.edit.keepAspectRatio = false;
  // Gives 1 or 2, so the resize type is never 0 whatever non-negative seed is used.
  s.edit.resizeType = 1 + seed % 2;
  s.edit.width = 1280 + seed;
  s.edit.height = 720 + seed;
  s.edit.frameRate = 29.97;
  s.edit.exposureRate = 0.25 + seed;
  s.videoCodec = kLCodecHEVC;
  s.audioCodec = kLCodecMP3;
  s.keepChannels = false;
  // The cast wraps at 256: seed 15 gives 215, while seed 62, the highest one used by the XML test,
  // gives 262 - 256 = 6. Values above 127 also show whether the count is treated as unsigned on
  // the way through text.
  s.channelCount = uint8_t(200 + seed);
  s.divxProfile = 3;
  s.divxAudioBitrate = 96 + seed;
  s.xvidProfile = 2;
  s.xvidAudioBitrate = 64 + seed;
  s.aviType = 1;
  s.aviFFmpegType = 0;
  s.aviAudioBitrate = 320;
  s.aviSampleRate = 22050;
  s.aviChannels = 1;
  s.wmFormat = 1;
  s.wmAverageBitrate = 1 + seed;
  s.wmMaximumBitrate = 2 + seed;
  s.wmAudioBitrate = 3 + seed;
  s.wmLiveSource = true;
  s.mpgVideoCodec = kLCodecMPEG1Video;
  s.mpgAverageBitrate = 11 + seed;
  s.mpgMaximumBitrate = 12 + seed;
  s.mpgAudioBitrate = 13 + seed;
  s.mpgSampleRate = 32000;
  s.gp3VideoCodec = kLCodecMPEG4;
  s.gp3CustomBitrate = true;
  s.gp3AverageBitrate = 21 + seed;
  s.gp3MaximumBitrate = 22 + seed;
  s.gp3Width = 176;
  s.gp3Height = 144;
  s.gp3SoundCodec = kLCodecAAC;
  s.gp3AudioBitrate = 12200;
  s.mp4PspMuxer = s.mp4IpodMuxer = s.m4vPspMuxer = s.m4vIpodMuxer = true;
  s.gifLoopTimes = 5 + seed;
  s.dpgAverageBitrate = 31 + seed;
  s.dpgMaximumBitrate = 32 + seed;
  s.dvPal = s.dvWideScreen = true;
  s.m2tsBdav = false;
  s.m2tsWideScreen = false;
  s.m2tsVideoCodec = kLCodecMPEG2Video;
  s.m2tsAudioCodec = kLCodecAC3;
  // The path mixes an ampersand, angle brackets, both kinds of quotes and a two-byte UTF-8 letter,
  // so it survives XML only if attribute values are escaped on writing and unescaped on reading.
  snprintf(s.m2tsPath, sizeof(s.m2tsPath), "/home/u/Blu-ray & \"clips\" <%d> caf\xC3\xA9 'x'", seed);
  s.m2tsFrameRate = 3;
  s.m2tsPtsOffset = 5000000000LL + seed;  // beyond 32 bits
  s.hlsVideoCodec = kLCodecHEVC;
  s.hlsAudioCodec = kLCodecMP3;
  s.hlsSampleRate = 44100;
  s.amvWidth = 160;
  s.amvHeight = 120;
  s.amvFrameRate = 12;
}

// Passes the request to ChildMode through environment variables and returns the child's exit code:
// 0 when the file was written, 2 when saving it failed. A child that did not exit normally, for
// instance one ended by a signal, gives -1, which no exit code can equal.
int RunChild(const char* mode, const char* section, int format, const std::string& file) {
  const int status = movra_testing::RunSelf([&] {
    setenv("MOVRA_TEST_OUTPUT_CHILD", mode, 1);
    setenv("MOVRA_TEST_OUTPUT_SECTION", section, 1);
    setenv("MOVRA_TEST_OUTPUT_FORMAT", std::to_string(format).c_str(), 1);
    setenv("MOVRA_TEST_OUTPUT_FILE", file.c_str(), 1);
  });
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Child: loads a section of the store and writes what it read as XML.
struct ChildMode {
  // The work is done during static initialization, before main and so before a test can start in
  // the child. This object must stay below g_privateSettings: objects of one source file are
  // constructed in order of definition, and the settings folder has to be settled before the store
  // is read.
  ChildMode() {
    const char* mode = getenv("MOVRA_TEST_OUTPUT_CHILD");
    if (!mode) return;
    VideoOutputSettings settings;
    // The object starts fresh here, so whatever differs from the defaults afterwards can only have
    // come from the store the parent wrote.
    settings.SetFormat(atoi(getenv("MOVRA_TEST_OUTPUT_FORMAT")), getenv("MOVRA_TEST_OUTPUT_SECTION"));
    LXMLDocument doc;
    LXMLElement* root = doc.AddElement("OutputPresets");
    settings.SaveToXML(*root);
    // The raw key-frame interval is not one of the keys: the encoder
    // parameters carry it.
    VideoEncoderParams params;
    settings.GetEncoderParams(params);
    params.SaveToXML(*root);
    // _exit skips static destructors and exit handlers, and main is never reached, so the child
    // runs no tests. The code 2 tells a failed save apart from success in RunChild.
    _exit(doc.SaveToFile(getenv("MOVRA_TEST_OUTPUT_FILE")) ? 0 : 2);
  }
} g_childMode;

// Validates the file against the DTD and is true only for exit status 0. A missing xmllint
// therefore counts as a refusal as well, because the shell then returns a nonzero status. The
// single quotes keep paths with spaces in one argument.
bool XmllintAccepts(const std::string& path) {
  // Without MOVRA_SOURCE_DIR the DTD is looked for relative to the working directory, so the
  // program then has to be started two levels below the source root.
  const std::string dtd = std::string(getenv("MOVRA_SOURCE_DIR") ? getenv("MOVRA_SOURCE_DIR") : "../..") +
                          "/media/encode/testdata/output_settings.dtd";
  const std::string command = "xmllint --noout --dtdvalid '" + dtd + "' '" + path + "' 2>/dev/null";
  return system(command.c_str()) == 0;
}

}  // namespace

TEST(OutputSettings, FreshObject) {
  VideoOutputSettings s;
  EXPECT_EQ(s.formatId, -1);
  EXPECT_STREQ(s.section, "VideoOutput");
  EXPECT_STREQ(s.GetExtension(), "");
  VideoEncoderParams params;
  EXPECT_FALSE(s.GetEncoderParams(params));
  EXPECT_EQ(s.moovReserveCount, 0);
  EXPECT_EQ(s.reference, nullptr);
  EXPECT_FALSE(s.videoRate.liveFlag);
  EXPECT_TRUE(s.av1Rate.useQualityScale);
  EXPECT_EQ(s.av1Rate.qualityScale, 3);
  EXPECT_EQ(s.edit.width, 768);
  EXPECT_EQ(s.edit.height, 576);
  EXPECT_DOUBLE_EQ(s.edit.frameRate, 30.0);
  EXPECT_TRUE(s.edit.keepAspectRatio);
  // Load, save and defaults work on "VideoOutput": format -1 has the
  // editing keys only.
  s.edit.width = 640;
  EXPECT_TRUE(s.Save());
  EXPECT_EQ(Stored("VideoOutput", "EditOutput_Width"), "640");
  EXPECT_EQ(Stored("VideoOutput", "VIDEO_BITRATE"), "<missing>");
  // The in-memory width is spoiled first, so that 640 can only come from the store. SetDefaults
  // then gives 768 although 640 is still stored, which shows that the default width does not
  // depend on the stored one.
  s.edit.width = 1;
  s.Load();
  EXPECT_EQ(s.edit.width, 640);
  s.SetDefaults();
  EXPECT_EQ(s.edit.width, 768);
}

TEST(OutputSettings, EmptySectionDoesNothing) {
  VideoOutputSettings s;
  // A value under another section must not reach an object whose section name is empty. The format
  // id is still taken over, but loading, resetting and saving leave the fields and the store
  // alone: the width 5 outlives SetDefaults, and Save reports false.
  ASSERT_TRUE(LUserSettingSetString("Elsewhere", "EditOutput_Width", "99"));
  s.SetFormat(4, "");
  EXPECT_EQ(s.formatId, 4);
  EXPECT_EQ(s.edit.width, 768);
  s.edit.width = 5;
  s.SetDefaults();
  EXPECT_EQ(s.edit.width, 5);
  EXPECT_FALSE(s.Save());
  // Long section names are cut to 259 bytes.
  const std::string longName(400, 'S');
  s.SetFormat(4, longName.c_str());
  EXPECT_EQ(strlen(s.section), 259u);
}

// What each format id gives from an empty store: extension and encoder
// parameters.
TEST(OutputSettings, DefaultsByFormat) {
  // Zeros in the sample rate, channel and bit rate columns are expected values and are compared
  // like the others. Where params is false, the columns after it are not looked at. Format -1 has
  // no extension, while the unknown id 99 falls back to ".avi".
  const struct {
    int format;
    const char* extension;
    bool params;
    int video;
    int audio;
    int sampleRate;
    int channels;
    int audioBitrate;
    bool storesVideo;
    bool storesAudio;
  } cases[] = {
      {0, ".avi", true, kLCodecH264, kLCodecMP3, 44100, 2, 160, false, false},
      {1, ".wmv", true, kLCodecWMV2, kLCodecWMAV2, 48000, 2, 128, false, false},
      {2, ".mpg", true, kLCodecMPEG2Video, kLCodecMP2, 0, 0, 0, false, false},
      {3, ".3gp", true, kLCodecH263, kLCodecAMRNB, 0, 0, 0, false, false},
      {4, ".mp4", true, kLCodecH264, kLCodecAAC, 0, 0, 0, true, true},
      {5, ".mov", true, kLCodecH264, kLCodecAAC, 0, 0, 0, true, true},
      {6, ".flv", true, kLCodecH264, kLCodecAAC, 44100, 0, 0, false, true},
      {7, ".avi", false, 0, 0, 0, 0, 0, false, false},
      {8, ".avi", false, 0, 0, 0, 0, 0, false, false},
      {9, ".swf", true, kLCodecFLV1, kLCodecMP3, 0, 0, 0, false, false},
      {10, ".rm", true, kLCodecRV20, kLCodecAC3, 0, 0, 0, false, false},
      {11, ".gif", true, kLCodecGIF, 0, 0, 0, 0, false, false},
      {12, ".dv", true, kLCodecDVVideo, kLCodecPCMS16LE, 0, 0, 0, false, false},
      {13, ".m2ts", true, kLCodecH264, kLCodecPCMBluRay, 96000, 2, 0, false, false},
      {14, ".avi", true, kLCodecH264, kLCodecAAC, 22050, 0, 0, false, false},
      {15, ".mkv", true, kLCodecH264, kLCodecAAC, 0, 0, 0, true, true},
      {16, ".ogv", true, kLCodecTheora, kLCodecVorbis, 0, 0, 0, false, false},
      {17, ".webm", true, kLCodecVP8, kLCodecVorbis, 0, 0, 0, false, false},
      {18, ".m4v", true, kLCodecH264, kLCodecAAC, 0, 0, 0, true, true},
      {19, ".divx", true, kLCodecMPEG4, kLCodecAC3, 0, 0, 0, false, false},
      {20, ".xvid", true, kLCodecMPEG4, kLCodecAC3, 0, 0, 0, false, false},
      {21, ".amv", true, kLCodecAMV, kLCodecADPCMIMAAMV, 0, 0, 0, false, false},
      {22, ".apng", false, 0, 0, 0, 0, 0, false, false},
      {-1, "", false, 0, 0, 0, 0, 0, false, false},
      {99, ".avi", false, 0, 0, 0, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    VideoOutputSettings s;
    // Each format gets a section that no other test writes to, so what is loaded is the built-in
    // default and not something left in the store.
    s.SetFormat(c.format, ("Defaults" + std::to_string(c.format)).c_str());
    EXPECT_STREQ(s.GetExtension(), c.extension);
    VideoEncoderParams p;
    EXPECT_EQ(s.GetEncoderParams(p), c.params);
    // Formats without encoder parameters end here, after their extension and the refusal have been
    // checked.
    if (!c.params) continue;
    EXPECT_EQ(p.videoCodec, c.video);
    EXPECT_EQ(p.audioCodec, c.audio);
    EXPECT_EQ(p.sampleRate, c.sampleRate);
    EXPECT_EQ(p.channels, c.channels);
    EXPECT_EQ(p.audioBitrate, c.audioBitrate);
    EXPECT_EQ(p.storesVideoConfig, c.storesVideo);
    EXPECT_EQ(p.storesAudioConfig, c.storesAudio);
    // Among the formats that get this far, 14 is the one that has encoder parameters but no
    // encoder sink.
    EXPECT_EQ(FormatHasEncoderSink(c.format), c.format != 7 && c.format != 8 && c.format != 14 && c.format <= 22);
    if (FormatHasCodecKeys(c.format)) {
      // The shared codec keys' defaults.
      EXPECT_TRUE(p.video.useQualityScale);
      EXPECT_EQ(p.video.qualityScale, 3);
      EXPECT_EQ(p.video.bitrate, 1024);
      EXPECT_DOUBLE_EQ(p.video.minFrameRate, 10.0);
      EXPECT_EQ(p.video.maxBitrate, 5000);
      // One missing key gives two defaults here: the raw interval becomes 0 and the interval in
      // the rate block 300. KeyFrameIntervalKeyIsReadTwice covers the case where the key exists.
      EXPECT_EQ(p.rawKeyFrameInterval, 0);
      EXPECT_EQ(p.video.keyFrameInterval, 300);
      EXPECT_EQ(p.audio.bitrate, 192);
      EXPECT_EQ(p.audio.maxBitrate, 0);
      EXPECT_EQ(p.outputChannels, 0);
    }
  }
  // The format keys' defaults that encoder parameters do not show.
  VideoOutputSettings s;
  // The object is reused from format to format. That works because SetFormat loads the new
  // format's keys, and these sections are still empty since the loop above never saves.
  s.SetFormat(3, "Defaults3");
  EXPECT_EQ(s.gp3AudioBitrate, 10200);
  EXPECT_EQ(s.gp3Width, 704);
  EXPECT_EQ(s.gp3Height, 576);
  EXPECT_EQ(s.gp3Rate.bitrate, 1024);
  s.SetFormat(13, "Defaults13");
  EXPECT_TRUE(s.m2tsBdav);
  EXPECT_TRUE(s.m2tsWideScreen);
  EXPECT_EQ(s.m2tsRate.bitrate, 20000);
  EXPECT_EQ(s.m2tsFrameRate, 5);
  EXPECT_EQ(s.m2tsPtsOffset, 0);
  s.SetFormat(11, "Defaults11");
  EXPECT_EQ(s.gifLoopTimes, -1);
  s.SetFormat(0, "Defaults0");
  EXPECT_EQ(s.aviMpeg4Rate.bitrate, 8192);
  EXPECT_TRUE(s.aviMpeg4Rate.useQualityScale);
  s.SetFormat(21, "Defaults21");
  EXPECT_EQ(s.amvFrameRate, 16);
}

TEST(OutputSettings, ExtensionTable) {
  // The lookup is exact: the dot is required, case matters and a trailing space makes the
  // extension unknown. Several extensions may share a format, as .wmv and .asf do, and an unknown
  // one gives -1.
  const struct {
    const char* extension;
    int format;
  } cases[] = {
      {".avi", 0},   {".wmv", 1},  {".asf", 1},   {".mpg", 2},   {".3gp", 3},   {".mp4", 4},  {".m4v", 18},
      {".mov", 5},   {".flv", 6},  {".dpg", 8},   {".swf", 9},   {".rm", 10},   {".gif", 11}, {".dv", 12},
      {".m2ts", 13}, {".mkv", 15}, {".divx", 19}, {".xvid", 20}, {".apng", 22}, {".amv", 21}, {".ogv", 16},
      {".webm", 17}, {".M4V", -1}, {"mp4", -1},   {"", -1},      {".mp4 ", -1}, {".hls", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(GetVideoFormatFromExtension(c.extension), c.format) << c.extension;
  EXPECT_EQ(GetVideoFormatFromExtension(nullptr), -1);
  VideoOutputSettings s;
  // Setting formatId directly changes the format without loading from the store. Format 8 shows
  // that the two lookups are not inverses: ".dpg" leads to 8, yet 8 answers ".avi".
  s.formatId = 8;
  EXPECT_STREQ(s.GetExtension(), ".avi");
  // Format 1 has two extensions and wmFormat picks between them: ".wmv" by default, as in
  // DefaultsByFormat, and ".asf" for 1.
  s.formatId = 1;
  s.wmFormat = 1;
  EXPECT_STREQ(s.GetExtension(), ".asf");
}

TEST(OutputSettings, QualityLevels) {
  // A level outside 0 to 4 becomes 3 and not the nearest bound, so both -1 and 9 give 3, while 0
  // and 4 stay as they are.
  for (int level = -3; level <= 9; level++)
    EXPECT_EQ(LClampQualityScale(level), level >= 0 && level <= 4 ? level : 3) << level;
  // A stored 7 loads as 7 and reaches the encoder as 3, for each rate
  // block that encoders see.
  ASSERT_TRUE(LUserSettingSetString("Quality", "VIDEO_QUALITY_SCALE", "7"));
  ASSERT_TRUE(LUserSettingSetString("Quality", "AUDIO_QUALITY_SCALE", "-2"));
  ASSERT_TRUE(LUserSettingSetString("Quality", "AVI_FFMPEG_QualityH264", "12"));
  ASSERT_TRUE(LUserSettingSetString("Quality", "AVI_FFMPEG_Quality", "5"));
  ASSERT_TRUE(LUserSettingSetString("Quality", "M2TS_CRF", "4"));
  VideoOutputSettings s;
  VideoEncoderParams p;
  s.SetFormat(4, "Quality");
  EXPECT_EQ(s.videoRate.qualityScale, 7);
  EXPECT_EQ(s.audioRate.qualityScale, -2);
  ASSERT_TRUE(s.GetEncoderParams(p));
  EXPECT_EQ(p.video.qualityScale, 3);
  EXPECT_EQ(p.audio.qualityScale, 3);
  // The AVI format has one rate block for each kind of encoder. With the default FFmpeg type the
  // H.264 block is used, stored as 12; type 0 below switches to the MPEG-4 block, stored as 5.
  // Both lie outside the range and reach the encoder as 3.
  s.SetFormat(0, "Quality");
  EXPECT_EQ(s.aviH264Rate.qualityScale, 12);
  ASSERT_TRUE(s.GetEncoderParams(p));
  EXPECT_EQ(p.video.qualityScale, 3);
  s.aviFFmpegType = 0;
  ASSERT_TRUE(s.GetEncoderParams(p));
  EXPECT_EQ(p.videoCodec, kLCodecMPEG4);
  EXPECT_EQ(p.video.qualityScale, 3);
  // The stored 4 is the upper bound and must pass unchanged, which shows that not every level is
  // simply replaced by 3.
  s.SetFormat(13, "Quality");
  ASSERT_TRUE(s.GetEncoderParams(p));
  EXPECT_EQ(p.video.qualityScale, 4);
}

TEST(OutputSettings, KeyFrameIntervalKeyIsReadTwice) {
  VideoOutputSettings s;
  s.SetFormat(4, "KeyFrames");
  EXPECT_EQ(s.rawKeyFrameInterval, 0);
  EXPECT_EQ(s.videoRate.keyFrameInterval, 300);
  // The two fields get different values to show which one Save writes. The key receives 90 from
  // the rate block and the 11 is lost, so after loading both fields hold 90.
  s.rawKeyFrameInterval = 11;
  s.videoRate.keyFrameInterval = 90;
  ASSERT_TRUE(s.Save());
  EXPECT_EQ(Stored("KeyFrames", "VIDEO_KEYFRAME_INTERVAL"), "90");
  VideoOutputSettings back;
  back.SetFormat(4, "KeyFrames");
  EXPECT_EQ(back.rawKeyFrameInterval, 90);
  EXPECT_EQ(back.videoRate.keyFrameInterval, 90);
  VideoEncoderParams p;
  ASSERT_TRUE(back.GetEncoderParams(p));
  EXPECT_EQ(p.rawKeyFrameInterval, 90);
}

TEST(OutputSettings, StoredTexts) {
  // Booleans: missing or empty give the default, otherwise anything not
  // beginning with '0' is true.
  const struct {
    const char* text;  // null: key missing
    bool bdav;         // default true
    bool pal;          // default false
  } cases[] = {
      {nullptr, true, false}, {"", true, false},   {"0", false, false}, {"1", true, true},
      {"00", false, false},   {"yes", true, true}, {"-1", true, true},  {"0x1", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(missing)");
    // Every row starts from an empty section, so no key written by another row can stand in for
    // the missing one.
    LUserSettingDeleteSection("Texts");
    if (c.text) {
      ASSERT_TRUE(LUserSettingSetString("Texts", "M2TS_BDAV", c.text));
      ASSERT_TRUE(LUserSettingSetString("Texts", "DV_PAL", c.text));
    }
    VideoOutputSettings s;
    // One section serves two formats because each reads its own key. The same text is thus seen by
    // a flag that defaults to true and by one that defaults to false: only a missing or empty text
    // gives different answers. "0x1" is false because just its first character counts, and "-1" is
    // true for the same reason.
    s.SetFormat(13, "Texts");
    EXPECT_EQ(s.m2tsBdav, c.bdav);
    s.SetFormat(12, "Texts");
    EXPECT_EQ(s.dvPal, c.pal);
  }
  // Inverted: "1" means a bit rate, so the quality scale is off.
  ASSERT_TRUE(LUserSettingSetString("Texts", "AVI_FFMPEG_CustomBitrate", "1"));
  VideoOutputSettings s;
  s.SetFormat(0, "Texts");
  EXPECT_FALSE(s.aviMpeg4Rate.useQualityScale);
  // With the key gone the result is the default, quality scale on, which is the same as a stored
  // "0" would mean for this inverted key.
  LUserSettingDeleteItem("Texts", "AVI_FFMPEG_CustomBitrate");
  s.SetFormat(0, "Texts");
  EXPECT_TRUE(s.aviMpeg4Rate.useQualityScale);
  // Numbers: empty gives the default, text gives 0 (as the store's own
  // integer reading does), doubles the same.
  ASSERT_TRUE(LUserSettingSetString("Texts", "EditOutput_Width", ""));
  ASSERT_TRUE(LUserSettingSetString("Texts", "EditOutput_Height", "abc"));
  ASSERT_TRUE(LUserSettingSetString("Texts", "EditOutput_Framerate", "fast"));
  ASSERT_TRUE(LUserSettingSetString("Texts", "EditOutput_Exposurerate", "2.5"));
  s.SetFormat(0, "Texts");
  EXPECT_EQ(s.edit.width, 768);
  EXPECT_EQ(s.edit.height, 0);
  EXPECT_DOUBLE_EQ(s.edit.frameRate, 0.0);
  EXPECT_DOUBLE_EQ(s.edit.exposureRate, 2.5);
  // Written forms.
  s.SetFormat(4, "Written");
  s.videoRate.minFrameRate = 12.5;
  s.edit.frameRate = 29.97;
  ASSERT_TRUE(s.Save());
  EXPECT_EQ(Stored("Written", "VIDEO_VFRMIN"), "12.5000000000000000");
  EXPECT_EQ(Stored("Written", "EditOutput_Framerate"), "29.970000");
  EXPECT_EQ(Stored("Written", "EditOutput_Resize"), "0");
  EXPECT_EQ(Stored("Written", "EditOutput_ResizeKeepRatio"), "1");
  EXPECT_EQ(Stored("Written", "VIDEO_CODEC_MP4"), "28");
  EXPECT_EQ(Stored("Written", "AUDIO_CODEC_MP4"), "86018");
  EXPECT_EQ(Stored("Written", "VIDEO_LOSSLESS_TYPE_MP4"), "0");
  EXPECT_EQ(Stored("Written", "MP4_PSPMuxer"), "0");
  // Only the current format's keys are written.
  EXPECT_EQ(Stored("Written", "AVI_Type"), "<missing>");
  EXPECT_EQ(Stored("Written", "VIDEO_LOSSLESS_TYPE_MKV"), "<missing>");
}

TEST(OutputSettings, SaveFormatWritesAnotherFormatsKeys) {
  VideoOutputSettings s;
  s.SetFormat(4, "Other");
  s.gifLoopTimes = 7;
  // The argument selects the format's own keys, while the shared codec keys still follow the
  // object's format. So GIF_LoopTimes is written next to VIDEO_CODEC_MP4, but MP4_PSPMuxer, a key
  // of format 4 itself, is not.
  ASSERT_TRUE(s.SaveFormat(11));
  EXPECT_EQ(Stored("Other", "GIF_LoopTimes"), "7");
  EXPECT_EQ(Stored("Other", "VIDEO_CODEC_MP4"), "28");
  EXPECT_EQ(Stored("Other", "MP4_PSPMuxer"), "<missing>");
}

TEST(OutputSettings, RoundTripThroughAnotherProcess) {
  const std::string folder = MakeTempFolder("movra-output-child");
  ASSERT_FALSE(folder.empty());
  for (int format = -1; format <= 22; format++) {
    SCOPED_TRACE(format);
    // The number is shifted by one so that format -1 gets "RoundTrip0" and the name holds no minus
    // sign.
    const std::string section = "RoundTrip" + std::to_string(format + 1);
    VideoOutputSettings s;
    s.SetFormat(format, section.c_str());
    // Filling has to come after SetFormat, which would otherwise load the empty section's defaults
    // over the values. The seeds run from 1 to 24, so they are never zero or negative.
    Fill(s, format + 2);
    ASSERT_TRUE(s.Save());
    const std::string file = folder + "/child" + std::to_string(format + 1) + ".xml";
    // A child that failed leaves no file worth parsing, so the test stops here and does not go on
    // to report misleading XML errors.
    ASSERT_EQ(RunChild("load", section.c_str(), format, file), 0);
    EXPECT_TRUE(XmllintAccepts(file));
    LXMLDocument doc;
    char error[260] = {};
    {
      FILE* f = fopen(file.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      std::string text;
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      fclose(f);
      // The buffer was zeroed beforehand, so an empty text afterwards means that the parser had
      // nothing to report.
      doc.LoadFromBuffer(text.c_str(), error);
    }
    EXPECT_STREQ(error, "");
    LXMLElement* root = doc.GetElement("OutputPresets");
    ASSERT_NE(root, nullptr);
    LXMLElement* element = root->GetElement(kLVideoOutputSettingsElement);
    ASSERT_NE(element, nullptr);
    VideoOutputSettings back;
    ASSERT_TRUE(back.LoadFromXML(*element));
    EXPECT_EQ(back.formatId, format);
    // Fill changed the fields of all formats, but Save stored this format's keys only, so the
    // child holds defaults for the rest. The texts can match only if the XML leaves the other
    // formats' fields out too.
    EXPECT_EQ(PersistedText(back), PersistedText(s));
    if (FormatHasCodecKeys(format)) {
      VideoEncoderParams params;
      LXMLElement* paramsElement = root->GetElement(kLVideoEncoderParamsElement);
      ASSERT_NE(paramsElement, nullptr);
      ASSERT_TRUE(params.LoadFromXML(*paramsElement));
      // Save writes the key from the rate block and the child reads it into the raw field. For
      // format 4 the seed is 6, so the value is 50 + 6 + 1 = 57.
      EXPECT_EQ(params.rawKeyFrameInterval, s.videoRate.keyFrameInterval);
      EXPECT_EQ(back.videoCodec, kLCodecHEVC);
      EXPECT_EQ(back.channelCount, uint8_t(format + 202));
    }
    if (format == 13) {
      // Format 13 was filled with seed 15. The sum needs more than 32 bits, so a narrower type
      // anywhere between the store, the child and the XML would change it.
      EXPECT_EQ(back.m2tsPtsOffset, 5000000000LL + 15);
      EXPECT_STREQ(back.m2tsPath, s.m2tsPath);
    }
    unlink(file.c_str());
  }
  rmdir(folder.c_str());
}

TEST(OutputSettings, XMLRoundTripPassesXmllint) {
  const std::string folder = MakeTempFolder("movra-output-xml");
  ASSERT_FALSE(folder.empty());
  LXMLDocument doc;
  // The declaration must be added before the root, because XML allows it only at the very start of
  // a document.
  LXMLElement* declaration = doc.AddElement("?xml");
  declaration->attributes.SetAt("version", "1.0");
  declaration->attributes.SetAt("encoding", "UTF-8");
  LXMLElement* root = doc.AddElement("OutputPresets");
  VideoOutputSettings originals[24];
  VideoEncoderParams params[24];
  for (int format = -1; format <= 22; format++) {
    VideoOutputSettings& s = originals[format + 1];
    // The format is set directly, so the store plays no part in this test and every value comes
    // from Fill, with seeds from 39 to 62.
    s.formatId = format;
    Fill(s, 40 + format);
    ASSERT_NE(s.SaveToXML(*root), nullptr);
    // The result is ignored on purpose: formats without encoder parameters still get an element,
    // so both kinds of element appear once per format and can be walked side by side.
    s.GetEncoderParams(params[format + 1]);
    params[format + 1].video.liveFlag = format % 2 == 0;
    // One third has no finite decimal form, so the exact comparison below holds only if enough
    // digits are written to give back the same double.
    params[format + 1].video.minFrameRate = 1.0 / 3.0;
    params[format + 1].SaveToXML(*root);
  }
  const std::string path = folder + "/presets.xml";
  ASSERT_TRUE(doc.SaveToFile(path.c_str()));
  EXPECT_TRUE(XmllintAccepts(path));

  LXMLDocument back;
  char error[260] = {};
  {
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
    back.LoadFromBuffer(text.c_str(), error);
  }
  EXPECT_STREQ(error, "");
  LXMLElement* backRoot = back.GetElement("OutputPresets");
  ASSERT_NE(backRoot, nullptr);
  // Both kinds of element are mixed under one root. Each iterator steps over the other's elements,
  // so the i-th hit of either belongs to format i - 1, in the order of saving.
  LXMLElement::NamedElementIterator settings(*backRoot, kLVideoOutputSettingsElement);
  LXMLElement::NamedElementIterator encoder(*backRoot, kLVideoEncoderParamsElement);
  for (int i = 0; i < 24; i++) {
    SCOPED_TRACE(i - 1);
    ASSERT_TRUE(settings);
    ASSERT_TRUE(encoder);
    VideoOutputSettings s;
    ASSERT_TRUE(s.LoadFromXML(*settings.Get()));
    EXPECT_EQ(PersistedText(s), PersistedText(originals[i]));
    VideoEncoderParams p;
    ASSERT_TRUE(p.LoadFromXML(*encoder.Get()));
    EXPECT_TRUE(p == params[i]);
    settings.Next();
    encoder.Next();
  }
  // Both iterators must be used up after 24 steps, which catches elements written twice.
  EXPECT_FALSE(settings);
  EXPECT_FALSE(encoder);
  unlink(path.c_str());
  rmdir(folder.c_str());
}

TEST(OutputSettings, XMLElementsThatAreNotSettings) {
  LXMLDocument doc;
  LXMLElement* other = doc.AddElement("Something");
  other->attributes.SetAt("format", "4");
  VideoOutputSettings s;
  // The width 77 is a marker: a refused element must leave the object untouched, its format
  // included. An element is refused for a wrong name, a missing format or a format with trailing
  // text such as "4x".
  s.edit.width = 77;
  EXPECT_FALSE(s.LoadFromXML(*other));
  LXMLElement* noFormat = doc.AddElement(kLVideoOutputSettingsElement);
  EXPECT_FALSE(s.LoadFromXML(*noFormat));
  noFormat->attributes.SetAt("format", "4x");
  EXPECT_FALSE(s.LoadFromXML(*noFormat));
  EXPECT_EQ(s.edit.width, 77);
  EXPECT_EQ(s.formatId, -1);
  // An element without settings gives the defaults.
  noFormat->attributes.SetAt("format", "13");
  // The same element is accepted once its format parses. The marker 77 then gives way to 768, so
  // settings missing from an element take their defaults and do not keep the object's former
  // values.
  EXPECT_TRUE(s.LoadFromXML(*noFormat));
  EXPECT_EQ(s.edit.width, 768);
  EXPECT_EQ(s.m2tsRate.bitrate, 20000);
  VideoEncoderParams p;
  p.videoCodec = 5;
  EXPECT_FALSE(p.LoadFromXML(*other));
  EXPECT_EQ(p.videoCodec, 5);
}

TEST(OutputSettings, NamedRecordRoundTrip) {
  const std::string folder = MakeTempFolder("movra-output-records");
  ASSERT_FALSE(folder.empty());
  LFileStoreDataStoreAppFolder store(folder.c_str());
  // The formats are chosen for their own groups of keys: 4 has the shared codec keys, 13 the M2TS
  // ones, 19 and 20 the DivX and Xvid ones, and 0 the AVI ones.
  for (int format : {4, 13, 19, 20, 0}) {
    SCOPED_TRACE(format);
    VideoOutputSettings s;
    s.formatId = format;
    Fill(s, format);
    s.videoRate.minFrameRate = 7.25;
    const std::string name = "Preset " + std::to_string(format);
    {
      // The writing record lives in a scope of its own, so the check below works on a record
      // opened anew from the store.
      LFileStoreDataRecord record;
      store.NewRecord(record, name.c_str());
      s.SaveToRecord(record);
      ASSERT_TRUE(record.Save());
    }
    LFileStoreDataRecord record;
    ASSERT_TRUE(store.OpenRecord(record, name.c_str()));
    VideoOutputSettings back;
    back.rawKeyFrameInterval = 1234;  // not read from a record
    back.LoadFromRecord(format, record);
    EXPECT_EQ(back.formatId, format);
    EXPECT_EQ(back.rawKeyFrameInterval, 1234);
    // This field was just shown not to come from the record, so it is copied over before the two
    // objects are compared as a whole.
    back.rawKeyFrameInterval = s.rawKeyFrameInterval;
    EXPECT_EQ(PersistedText(back), PersistedText(s));
    if (format == 13) {
      EXPECT_EQ(back.m2tsRate.keyFrameInterval, s.m2tsRate.keyFrameInterval);
      EXPECT_EQ(back.m2tsRate.useKeyFrameInterval, s.m2tsRate.useKeyFrameInterval);
      EXPECT_EQ(record.GetInt64("M2TS_PTSOffset", 0), 5000000013LL);
    }
    if (format == 19) {
      EXPECT_EQ(back.divxAudioBitrate, 96 + 19);
    }
    if (format == 20) {
      EXPECT_EQ(back.xvidAudioBitrate, 64 + 20);
    }
    if (format == 4) {
      EXPECT_DOUBLE_EQ(record.GetDouble("VIDEO_VFRMIN", 0), 7.25);
    }
  }
  // An unparsable frame rate in a record gives 30.
  {
    LFileStoreDataRecord record;
    store.NewRecord(record, "Broken");
    // The settings store treats such a text differently: there "fast" gave 0.0 in StoredTexts,
    // while a record falls back to 30.
    record.SetString("EditOutput_Framerate", "n/a");
    VideoOutputSettings back;
    back.LoadFromRecord(4, record);
    EXPECT_DOUBLE_EQ(back.edit.frameRate, 30.0);
    record.modified = false;
  }
  RemoveTree(folder);
}

TEST(OutputSettings, AviAudioBitratePerChannelPair) {
  const struct {
    int channels;
    int expected;
  } cases[] = {{1, 320}, {2, 160}, {0, 160}, {6, 52}};
  for (const auto& c : cases) {
    VideoOutputSettings s;
    s.formatId = 0;
    s.aviAudioBitrate = 160;
    s.aviChannels = uint8_t(c.channels);
    VideoEncoderParams p;
    ASSERT_TRUE(s.GetEncoderParams(p));
    EXPECT_EQ(p.audioBitrate, c.expected) << c.channels;
    EXPECT_EQ(p.channels, c.channels);
  }
  // An AVI type this build cannot encode leaves the codecs 0; unknown FFmpeg
  // types leave the video codec 0.
  VideoOutputSettings s;
  s.formatId = 0;
  s.aviType = 3;
  VideoEncoderParams p;
  ASSERT_TRUE(s.GetEncoderParams(p));
  EXPECT_EQ(p.videoCodec, 0);
  EXPECT_EQ(p.audioCodec, 0);
  // Type 0 uses the FFmpeg type to choose the video codec, where 1 gives HuffYUV. For the unknown
  // 9 only the video codec is lost and the audio codec stays MP3, unlike the unknown AVI type
  // above, which clears both.
  s.aviType = 0;
  s.aviFFmpegType = 1;
  ASSERT_TRUE(s.GetEncoderParams(p));
  EXPECT_EQ(p.videoCodec, kLCodecHuffYUV);
  s.aviFFmpegType = 9;
  ASSERT_TRUE(s.GetEncoderParams(p));
  EXPECT_EQ(p.videoCodec, 0);
  EXPECT_EQ(p.audioCodec, kLCodecMP3);
}

TEST(OutputSettings, FormatRules) {
  VideoOutputSettings s;
  VideoEncoderParams p;
  // PSP muxer: 24000 Hz unless the video is H.264.
  s.formatId = 4;
  s.mp4PspMuxer = true;
  s.videoCodec = kLCodecMPEG4;
  ASSERT_TRUE(s.GetEncoderParams(p));
  EXPECT_EQ(p.sampleRate, 24000);
  EXPECT_TRUE(s.RequiresFixedFrameRate());
  s.videoCodec = kLCodecH264;
  ASSERT_TRUE(s.GetEncoderParams(p));
  EXPECT_EQ(p.sampleRate, 0);
  // The flag of the former format is still set, so this also shows that format 18 ignores it: its
  // own PSP flag gives the 24000 Hz but does not ask for a fixed frame rate.
  s.formatId = 18;
  s.m4vPspMuxer = true;
  s.videoCodec = kLCodecMPEG4;
  ASSERT_TRUE(s.GetEncoderParams(p));
  EXPECT_EQ(p.sampleRate, 24000);
  EXPECT_FALSE(s.RequiresFixedFrameRate());
  // Flash video with Sorenson H.263: 22050 Hz mono.
  s.formatId = 6;
  s.videoCodec = kLCodecFLV1;
  ASSERT_TRUE(s.GetEncoderParams(p));
  EXPECT_EQ(p.sampleRate, 22050);
  EXPECT_EQ(p.channels, 1);
  // Output channels.
  s.keepChannels = false;
  // The count reaches the parameters only because keepChannels is off. With it on, outputChannels
  // is 0, as DefaultsByFormat checks.
  s.channelCount = 1;
  ASSERT_TRUE(s.GetEncoderParams(p));
  EXPECT_EQ(p.outputChannels, 1);
  for (int format = -1; format <= 23; format++) {
    s.formatId = format;
    // Without this the flag set above would make format 4 require a fixed frame rate. The loop
    // runs one id past 22 to include an unknown format.
    s.mp4PspMuxer = false;
    EXPECT_EQ(s.RequiresFixedFrameRate(), format == 2 || format == 9 || format == 10 || format == 12) << format;
    EXPECT_EQ(s.IsNotGIF(), format != 11);
  }
}

TEST(OutputSettings, H264Output) {
  // Each format consults one codec field: AVI goes by its FFmpeg type, M2TS by its own video codec
  // and the others by the shared one. The second M2TS row sets the shared codec to H.264 and still
  // expects false. Formats 14 and 17 are never H.264 output here, even with that codec set.
  const struct {
    int format;
    int videoCodec;
    int aviFFmpegType;
    int m2tsVideo;
    bool expected;
  } cases[] = {
      {0, 0, 2, 0, true},
      {0, 0, 0, 0, false},
      {4, kLCodecH264, 0, 0, true},
      {4, kLCodecHEVC, 0, 0, false},
      {5, kLCodecH264, 0, 0, true},
      {6, kLCodecH264, 0, 0, true},
      {15, kLCodecH264, 0, 0, true},
      {18, kLCodecH264, 0, 0, true},
      {17, kLCodecH264, 0, 0, false},
      {13, 0, 0, kLCodecH264, true},
      {13, kLCodecH264, 0, kLCodecMPEG2Video, false},
      {14, kLCodecH264, 0, 0, false},
  };
  for (const auto& c : cases) {
    VideoOutputSettings s;
    s.formatId = c.format;
    s.videoCodec = c.videoCodec;
    s.aviFFmpegType = c.aviFFmpegType;
    s.m2tsVideoCodec = c.m2tsVideo;
    EXPECT_EQ(s.IsH264Output(), c.expected) << c.format << " " << c.videoCodec;
  }
}

TEST(OutputSettings, WriterDecision) {
  // The two answers are independent. An MP4 with H.264 and Vorbis uses the own writer and still
  // needs FFmpeg, and DPG has neither. The container matters as well as the codecs: MPEG-4 with
  // AAC uses the own writer in MOV but not in MP4.
  const struct {
    const char* name;
    int format;
    int video;
    int audio;
    bool bdav;
    int aviFFmpegType;
    bool ownWriter;
    bool needsFFmpeg;
  } cases[] = {
      {"m2ts bdav", 13, kLCodecH264, kLCodecPCMBluRay, true, 2, true, true},
      {"m2ts mpeg2", 13, kLCodecMPEG2Video, kLCodecAC3, false, 2, true, true},
      {"m2ts other", 13, kLCodecMPEG2Video, kLCodecPCMBluRay, true, 2, false, true},
      {"own mp4", 4, kLCodecH264, kLCodecAAC, false, 2, true, false},
      {"own mp4 hevc mp3", 4, kLCodecHEVC, kLCodecMP3, false, 2, true, false},
      {"mp4 vorbis h264", 4, kLCodecH264, kLCodecVorbis, false, 2, true, true},
      {"mp4 mpeg4", 4, kLCodecMPEG4, kLCodecAAC, false, 2, false, true},
      {"own mov", 5, kLCodecH264, kLCodecAAC, false, 2, true, false},
      {"own mov mpeg4", 5, kLCodecMPEG4, kLCodecAAC, false, 2, true, true},
      {"mov vp9", 5, kLCodecVP9, kLCodecAAC, false, 2, false, true},
      {"mkv h264", 15, kLCodecH264, kLCodecAAC, false, 2, true, true},
      {"mkv av1", 15, kLCodecAV1, kLCodecAAC, false, 2, false, true},
      {"avi h264", 0, 0, 0, false, 2, true, false},
      {"avi mpeg4", 0, 0, 0, false, 0, false, true},
      {"avi huffyuv", 0, 0, 0, false, 1, false, true},
      {"wmv", 1, 0, 0, false, 2, false, true},
      {"gif", 11, 0, 0, false, 2, false, true},
      {"dpg", 8, 0, 0, false, 2, false, false},
      {"apng", 22, 0, 0, false, 2, false, false},
      {"none", -1, 0, 0, false, 2, false, false},
      {"divx", 19, 0, 0, false, 2, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoOutputSettings s;
    s.formatId = c.format;
    s.videoCodec = c.video;
    s.audioCodec = c.audio;
    // One column fills both the shared and the M2TS codec fields, so a row needs no knowledge of
    // which pair its format reads.
    s.m2tsVideoCodec = c.video;
    s.m2tsAudioCodec = c.audio;
    s.m2tsBdav = c.bdav;
    s.aviFFmpegType = c.aviFFmpegType;
    EXPECT_EQ(s.UsesOwnVideoWriter(), c.ownWriter);
    EXPECT_EQ(s.NeedsFFmpegComponent(), c.needsFFmpeg);
  }
}

TEST(OutputSettings, SetDefaults) {
  VideoOutputSettings s;
  s.SetFormat(4, "SetDefaults");
  Fill(s, 3);
  s.rawKeyFrameInterval = 77;
  s.SetDefaults();
  EXPECT_EQ(s.edit, EditOutputSettings{});
  EXPECT_EQ(s.videoCodec, kLCodecH264);
  EXPECT_EQ(s.audioCodec, kLCodecAAC);
  EXPECT_EQ(s.videoRate.bitrate, 1024);
  EXPECT_EQ(s.videoRate.maxBitrate, 5000);
  EXPECT_EQ(s.audioRate.bitrate, 192);
  EXPECT_TRUE(s.keepChannels);
  EXPECT_EQ(s.channelCount, 2);
  EXPECT_FALSE(s.mp4PspMuxer);
  EXPECT_FALSE(s.mp4IpodMuxer);
  // Kept as they were.
  EXPECT_DOUBLE_EQ(s.videoRate.minFrameRate, 5.5);
  EXPECT_EQ(s.videoRate.losslessType, 1);
  EXPECT_EQ(s.rawKeyFrameInterval, 77);
  EXPECT_TRUE(s.m4vPspMuxer);  // another format's flag
  // Each format's own defaults.
  s.formatId = 17;
  s.SetDefaults();
  EXPECT_EQ(s.videoCodec, kLCodecVP8);
  EXPECT_EQ(s.audioCodec, kLCodecVorbis);
  s.formatId = 13;
  s.SetDefaults();
  EXPECT_TRUE(s.m2tsBdav);
  EXPECT_EQ(s.m2tsRate.bitrate, 20000);
  EXPECT_EQ(s.m2tsAudioCodec, kLCodecPCMBluRay);
  EXPECT_STREQ(s.m2tsPath, "");
  EXPECT_EQ(s.m2tsPtsOffset, 0);
  s.formatId = 3;
  s.SetDefaults();
  EXPECT_EQ(s.gp3SoundCodec, kLCodecAMRNB);
  EXPECT_FALSE(s.gp3CustomBitrate);
  // The GIF loop count comes back from the store.
  ASSERT_TRUE(LUserSettingSetString("SetDefaults", "GIF_LoopTimes", "4"));
  s.formatId = 11;
  // The 9 in memory must vanish in favour of the stored 4. Only when the key is gone does the
  // reset give -1.
  s.gifLoopTimes = 9;
  s.SetDefaults();
  EXPECT_EQ(s.gifLoopTimes, 4);
  LUserSettingDeleteItem("SetDefaults", "GIF_LoopTimes");
  s.SetDefaults();
  EXPECT_EQ(s.gifLoopTimes, -1);
  // Format 7 and ids above 21 reset the editing block only.
  s.formatId = 22;
  s.divxProfile = 0;
  s.edit.width = 3;
  s.SetDefaults();
  EXPECT_EQ(s.edit.width, 768);
  EXPECT_EQ(s.divxProfile, 0);
}

TEST(OutputSettings, EncoderParamsCopyTheRateBlocks) {
  VideoOutputSettings s;
  s.formatId = 15;
  Fill(s, 1);
  // Fill does not touch the live flags, so they are set by hand to show that they are copied too.
  s.videoRate.liveFlag = true;
  s.audioRate.liveFlag = true;
  // The audio block is copied except for its highest bit rate, which reaches the encoder as 0
  // whatever was set, here 999.
  s.audioRate.maxBitrate = 999;
  VideoEncoderParams p;
  ASSERT_TRUE(s.GetEncoderParams(p));
  EncoderRateSettings video = s.videoRate;
  // The expected block is a plain copy apart from the clamped quality level. Seed 1 gives level 2,
  // which the clamp leaves alone.
  video.qualityScale = LClampQualityScale(video.qualityScale);
  EXPECT_EQ(p.video, video);
  EXPECT_TRUE(p.audio.liveFlag);
  EXPECT_EQ(p.audio.maxBitrate, 0);
  EXPECT_EQ(p.audio.bitrate, s.audioRate.bitrate);
  EXPECT_EQ(p.rawKeyFrameInterval, s.rawKeyFrameInterval);
  // Clearing zeroes everything, the rate blocks included.
  p.Clear();
  VideoEncoderParams zero;
  zero.Clear();
  EXPECT_TRUE(p == zero);
  EXPECT_FALSE(zero.video.useQualityScale);
  EXPECT_EQ(zero.video.keyFrameInterval, 0);
}
