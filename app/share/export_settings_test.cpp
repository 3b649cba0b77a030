/*
 * Checks the export choices against a real settings store and real preset records, each fixture
 * test in its own fresh home. The tests write keys or records first, then build an
 * ExportDialogSettings, whose constructor loads the store, and compare its members or the output
 * settings made from them. WriteComputerPresets has to run before a test reads a preset, as a
 * fresh home holds no records. Most expected values differ from the loaded defaults, so that a key
 * or step left out shows up as a failure.
 */
#include "app/share/export_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/files/file.h"
#include "core/settings/file_store.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "media/encode/output_format.h"
#include "media/encode/output_settings.h"

namespace {

class ExportSettingsTest : public ::testing::Test {
 protected:
  // The environment and the home are set up before the test body touches any setting. A failed
  // ASSERT here makes GoogleTest skip the body, so nothing is written to a home that could not be
  // made.
  void SetUp() override {
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    home = movra_testing::MakeFreshHome("export-settings-home");
    ASSERT_FALSE(home.empty());
  }
  // Kept as a member because the secrets check searches this folder on disk.
  std::string home;
};

// The preset record of name in the computer presets folder, as output settings.
VideoOutputSettings ReadPreset(const char* name) {
  char app[260], folder[260];
  LFileStoreDataStoreAppFolder::GetAppFolder(app);
  LFile::_MakeFilePath(folder, app, kComputerPresetsFolder, "");
  LFileStoreDataStoreAppFolder store(folder);
  LFileStoreDataRecord record;
  VideoOutputSettings settings;
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
  // that returns one. After a miss the code goes on, and the caller's own checks run on what was
  // loaded.
  EXPECT_TRUE(store.OpenRecord(record, name)) << name;
  settings.LoadFromRecord(record.GetInt("Type", -1), record);
  return settings;
}

TEST_F(ExportSettingsTest, FreshStoreGivesTheDefaults) {
  // An empty base name, not null: null would skip SetDefaultPaths and leave the three paths below
  // empty.
  ExportDialogSettings s("");
  EXPECT_EQ(s.type, kExportTypeComputer);
  EXPECT_STREQ(s.computerPreset, "Widescreen TV");
  EXPECT_STREQ(s.portablePreset, "AppleiPhone6S_6SP");
  EXPECT_STREQ(s.youTubePreset, "YouTube 720p");
  EXPECT_STREQ(s.dropbox.preset, "720p");
  EXPECT_STREQ(s.googleDrive.preset, "720p");
  EXPECT_EQ(s.youTubeFrameRate, 30.0);
  EXPECT_EQ(s.vimeoFrameRate, 30.0);
  // These flags have no stored text here, so they show which reader each key uses: absent means on
  // for these three and off for hidden.
  EXPECT_TRUE(s.flickr.isPublic && s.flickr.isFriend && s.flickr.isFamily);
  EXPECT_FALSE(s.flickr.hidden);
  EXPECT_EQ(s.flickr.safety, 1);
  EXPECT_TRUE(s.uploadDeleteFile);
  EXPECT_TRUE(s.vimeoAutoDetectFrameRate);
  EXPECT_FALSE(s.youTubeForceFixedFrameRate);
  char movies[260];
  LFile::GetUserVideoFolder(movies);
  EXPECT_EQ(std::string(s.computerFilePath), std::string(movies) + "/movie.mp4");
  EXPECT_EQ(std::string(s.portableFilePath), std::string(movies) + "/movie.mp4");
  EXPECT_EQ(std::string(s.uploadFilePath), std::string(movies) + "/movie.flv");
  // A base name names the files, the title and the cloud names.
  ExportDialogSettings named("clip");
  // s was not saved, so the store still holds no paths and this one is built from the videos
  // folder again. Had it been saved, the folder would be the same but would come from the stored
  // path.
  EXPECT_EQ(std::string(named.uploadFilePath), std::string(movies) + "/clip.flv");
  EXPECT_STREQ(named.youTubeTitle, "clip");
  EXPECT_STREQ(named.dropbox.fileName, "clip");
  EXPECT_STREQ(named.googleDrive.fileName, "clip");
}

TEST_F(ExportSettingsTest, StoredValuesAreCorrectedAndRead) {
  ASSERT_TRUE(LUserSettingSetString(kExportDialogSection, "Type", "8"));
  ASSERT_TRUE(LUserSettingSetString(kExportDialogSection, "Portable_Preset", "NoSuchDevice"));
  ASSERT_TRUE(LUserSettingSetString(kExportDialogSection, "Upload_DeleteFile", "0"));
  // Any text not starting with 0 switches the flag on, so "yes" is as good as "1".
  ASSERT_TRUE(LUserSettingSetString(kExportDialogSection, "Flickr_Hidden", "yes"));
  // Null keeps SetDefaultPaths out of the way; only the reading and correcting in Load is under
  // test.
  ExportDialogSettings s(nullptr);
  EXPECT_EQ(s.type, kExportTypeComputer);
  EXPECT_STREQ(s.portablePreset, "AppleiPhone6S_6SP");
  char stored[260];
  // Reads the store and not the object: Save was not called, so the valid name can only be there
  // because Load wrote its correction back.
  _LUserSettingGetString(kExportDialogSection, "Portable_Preset", "", stored);
  EXPECT_STREQ(stored, "AppleiPhone6S_6SP");
  EXPECT_FALSE(s.uploadDeleteFile);
  EXPECT_TRUE(s.flickr.hidden);
}

TEST_F(ExportSettingsTest, SaveAndLoadKeepEveryValue) {
  ExportDialogSettings s("clip");
  s.type = kExportTypeVimeo;
  // Neither this rate nor the next has an exact short decimal form. With two digits before the
  // point and sixteen after, the text has 18 significant digits, more than the 17 a double needs
  // to come back unchanged.
  s.youTubeFrameRate = 30000.0 / 1001.0;
  s.vimeoFrameRate = 1.0 / 3.0 + 24;
  s.youTubePrivacy = 2;
  strcpy(s.flickr.authTokenSecret, "flickr-token-secret-0123");
  strcpy(s.flickr.userId, "flickr-user-id-4567");
  // The default for this flag is on, so only a stored "0" can make it false after loading.
  s.flickr.isFamily = false;
  // The line break shows that a text of several lines survives the settings store.
  s.youTubeDescription = "two\nlines";
  ASSERT_TRUE(s.Save());
  char text[260];
  _LUserSettingGetString(kExportDialogSection, "YouTube_FrameRate", "", text);
  char expected[64];
  snprintf(expected, sizeof(expected), "%.16f", 30000.0 / 1001.0);
  EXPECT_STREQ(text, expected);

  ExportDialogSettings back("clip");
  EXPECT_EQ(back.type, kExportTypeVimeo);
  // Compared with ==, without tolerance; fewer decimals in the stored text would fail here.
  EXPECT_EQ(back.youTubeFrameRate, s.youTubeFrameRate);
  EXPECT_EQ(back.vimeoFrameRate, s.vimeoFrameRate);
  EXPECT_EQ(back.youTubePrivacy, 2);
  EXPECT_STREQ(back.flickr.authTokenSecret, "flickr-token-secret-0123");
  EXPECT_STREQ(back.flickr.userId, "flickr-user-id-4567");
  EXPECT_FALSE(back.flickr.isFamily);
  EXPECT_STREQ(back.youTubeDescription.GetText(), "two\nlines");
  // Neither secret is in the clear in any file of the home.
  for (const char* secret : {"flickr-token-secret-0123", "flickr-user-id-4567"})
    EXPECT_EQ(movra_testing::ReadCommand("grep -rlF '" + std::string(secret) + "' '" + home + "'"), "") << secret;
  // The counterpart to the search above: a key stored in plain text must be found by the same
  // command. Without it, a wrong folder or a failing grep would also give empty output and the
  // secrets check would pass for nothing.
  EXPECT_NE(movra_testing::ReadCommand("grep -rlF 'Vimeo_FrameRate' '" + home + "'"), "");
}

TEST_F(ExportSettingsTest, DefaultPathRules) {
  // The rows cover path and base name each empty or given. "/m" shows up only where path is empty;
  // with a path given, its own folder is kept.
  struct Case {
    const char* path;
    const char* base;
    const char* expected;
  } cases[] = {
      {"", "", "/m/movie.mp4"},
      {"", "clip", "/m/clip.mp4"},
      {"/other/old.mp4", "clip", "/other/clip.mp4"},
      {"/other/old.mp4", "", "/other/old.mp4"},
  };
  for (const Case& c : cases) {
    // The function writes its result into path, so each row is copied to a buffer of the full 260
    // bytes it expects.
    char path[260];
    strcpy(path, c.path);
    MakeDefaultExportPath(path, "/m", c.base, ".mp4");
    EXPECT_STREQ(path, c.expected) << c.path << " " << c.base;
  }
}

TEST_F(ExportSettingsTest, PresetsFollowTheirTable) {
  WriteComputerPresets(kComputerPresetsFolder);
  const VideoOutputSettings hd = ReadPreset("YouTube 720p");
  EXPECT_EQ(hd.formatId, kLOutputFormatMP4);
  EXPECT_EQ(hd.edit.width, 1280);
  EXPECT_EQ(hd.edit.height, 720);
  EXPECT_TRUE(hd.edit.resize && hd.edit.changeFrameRate);
  // The whole double, not the six decimals of the records' own form.
  EXPECT_EQ(hd.edit.frameRate, 30000.0 / 1001.0);
  EXPECT_TRUE(hd.videoRate.useQualityScale);
  EXPECT_EQ(hd.videoRate.qualityScale, 3);
  EXPECT_FALSE(hd.audioRate.useQualityScale);
  EXPECT_EQ(hd.audioRate.bitrate, 320);

  // Field for field, through the stored records.
  const VideoOutputSettings full = ReadPreset("YouTube 1080p HD");
  const VideoOutputSettings def = ReadPreset("Default");
  EXPECT_TRUE(def.edit == full.edit && def.videoRate == full.videoRate && def.audioRate == full.audioRate &&
              def.videoCodec == full.videoCodec && def.formatId == full.formatId);
  // Not const, because its frame rate is overwritten below. Once the rates are made equal, the
  // remaining fields must match, which shows that the rate is the only difference among the
  // compared groups.
  VideoOutputSettings ps4pro = ReadPreset("SonyPS4Pro");
  const VideoOutputSettings ps5 = ReadPreset("SonyPS5");
  EXPECT_EQ(ps5.edit.frameRate, 60000.0 / 1001.0);
  EXPECT_NE(ps4pro.edit.frameRate, ps5.edit.frameRate);
  ps4pro.edit.frameRate = ps5.edit.frameRate;
  EXPECT_TRUE(ps4pro.edit == ps5.edit && ps4pro.videoRate == ps5.videoRate && ps4pro.audioRate == ps5.audioRate);
  EXPECT_EQ(ps5.videoRate.qualityScale, 4);

  const VideoOutputSettings gif = ReadPreset("Animated GIF");
  EXPECT_EQ(gif.formatId, kLOutputFormatGIF);
  EXPECT_EQ(gif.gifLoopTimes, 0);
  EXPECT_EQ(gif.edit.frameRate, 15.0);
  const VideoOutputSettings swf = ReadPreset("Internet Video");
  EXPECT_FALSE(swf.videoRate.useQualityScale);
  EXPECT_EQ(swf.videoRate.bitrate, 384);
  EXPECT_EQ(swf.videoRate.maxBitrate, 512);
}

TEST_F(ExportSettingsTest, PresetRowsFollowTheUsersCodec) {
  // The bit-rate codec: the YouTube rows carry their bit rates.
  ASSERT_TRUE(LUserSettingSetString("VideoOutput", "VIDEO_CODEC_MP4", "22"));
  ASSERT_TRUE(LUserSettingSetString("VideoOutput", "VIDEO_KEYFRAME_INTERVAL", "77"));
  WriteComputerPresets(kComputerPresetsFolder);
  const VideoOutputSettings low = ReadPreset("YouTube 480p");
  // With the user's codec left at its default, the 720p row in the test above uses a quality scale
  // instead.
  EXPECT_FALSE(low.videoRate.useQualityScale);
  EXPECT_EQ(low.videoRate.bitrate, 1024);
  EXPECT_EQ(low.videoRate.maxBitrate, 3072);
  // A row that names H.264 sets it, whatever the user chose.
  EXPECT_EQ(ReadPreset("Vimeo MP4").videoCodec, int32_t(kLCodecH264));
  // 77 is a value the test itself stored, so finding it in three different rows shows that it came
  // from the user's setting.
  for (const char* name : {"YouTube 720p", "TV PAL", "Vimeo MP4"})
    EXPECT_EQ(ReadPreset(name).videoRate.keyFrameInterval, 77) << name;
}

TEST_F(ExportSettingsTest, ApplyPresetAdjustsByTarget) {
  WriteComputerPresets(kComputerPresetsFolder);
  ExportDialogSettings s("clip");
  s.type = kExportTypeVimeo;
  // Sizes and bit rates are not loaded from the store and would be 0 if not set here.
  s.vimeoWidth = 1280;
  s.vimeoHeight = 720;
  s.vimeoVideoBitrate = 1024;
  s.vimeoAudioBitrate = 128;
  s.vimeoFrameRate = 25;
  VideoOutputSettings out;
  // Starting from no format means that the MP4 seen below can only come from the "Vimeo MP4"
  // record.
  out.SetFormat(kLOutputFormatNone, "VideoOutput");
  s.ApplyPreset(out);
  EXPECT_EQ(out.formatId, kLOutputFormatMP4);
  EXPECT_FALSE(out.videoRate.useQualityScale);
  EXPECT_EQ(out.videoRate.bitrate, 1024);
  // Only one video bit rate was given; ApplyPreset uses it for the peak as well.
  EXPECT_EQ(out.videoRate.maxBitrate, 1024);
  EXPECT_EQ(out.edit.frameRate, 25.0);
  EXPECT_TRUE(out.edit.forceFixedFrameRate);

  s.type = kExportTypeYouTube;
  // The same object is reused with another type, and the Vimeo values left in it must not reach
  // the output.
  strcpy(s.youTubePreset, "Custom");
  s.youTubeWidth = 640;
  s.youTubeHeight = 360;
  VideoOutputSettings custom;
  custom.SetFormat(kLOutputFormatNone, "VideoOutput");
  s.ApplyPreset(custom);
  EXPECT_EQ(custom.edit.width, 640);
  EXPECT_EQ(custom.edit.height, 360);
  // The rate Load falls back to in an empty store, put over that of the "Default" record.
  EXPECT_EQ(custom.edit.frameRate, 30.0);

  // No preset records for Dropbox: the settings stay as given.
  s.type = kExportTypeDropbox;
  VideoOutputSettings given;
  // Only the computer presets folder was filled, so opening "720p" in the Dropbox folder fails,
  // and this type has no adjustments of its own.
  given.SetFormat(kLOutputFormatNone, "VideoOutput");
  s.ApplyPreset(given);
  EXPECT_EQ(given.formatId, kLOutputFormatNone);
}

// Needs no fixture, as the function only compares text. The match is case-sensitive, and null is a
// permitted argument that gives false.
TEST(ExportDialog, CustomPreset) {
  EXPECT_TRUE(IsCustomPreset("Custom"));
  EXPECT_FALSE(IsCustomPreset("custom"));
  EXPECT_FALSE(IsCustomPreset(nullptr));
}

}  // namespace
