/*
 * Moves the export choices between the user settings and memory, and turns them into encoder
 * settings for one run. The constructor calls Load, which reads the keys with their fallbacks,
 * corrects stale values and ends in SetDefaultPaths; Save writes the same keys back. GetOutputPath
 * and ApplyPreset both branch on type, so type must be set before either is called. Picture sizes
 * and the Vimeo bit rates are not among the stored keys: Load leaves them alone, and they have to
 * be set before ApplyPreset uses them.
 */
#include "app/share/export_settings.h"

#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <strings.h>

#include "core/files/file.h"
#include "core/settings/file_store.h"
#include "core/settings/settings.h"
#include "core/text/string_short.h"
#include "media/encode/encoder_tables.h"
#include "media/encode/output_format.h"
#include "media/encode/output_settings.h"

namespace {

constexpr const char* kSection = kExportDialogSection;
// Also the replacement for a stored device name that is no longer known, so it has to be a name
// GetDevicePresetDisplayName accepts; otherwise each Load would correct it again.
constexpr const char* kDefaultPortablePreset = "AppleiPhone6S_6SP";

// out is a bare pointer that carries no size; the buffers passed here are all 260 bytes, and a new
// caller has to keep to that.
void ReadText(const char* key, const char* def, char* out) { _LUserSettingGetString(kSection, key, def, out); }

// On unless the stored text begins with the digit 0 (absent: on).
bool ReadFlagOn(const char* key) {
  char text[260];
  ReadText(key, "", text);
  // An absent key reads as "", whose first char is the terminator and not '0', so it counts as on.
  // "0" and "007" are off, "1" and "no" are on.
  return text[0] != '0';
}

// On only when the stored text is there and does not begin with 0.
bool ReadFlagOff(const char* key) {
  char text[260];
  ReadText(key, "", text);
  // The extra test for the terminator is what makes an absent key mean off here.
  return text[0] != 0 && text[0] != '0';
}

}  // namespace

void ExportFormatDouble(double value, char* out, size_t size) {
  // to_chars writes no terminator, so one byte is held back for it. 30.0 becomes
  // "30.0000000000000000"; a value too long for the buffer, such as 1e60 in 64 bytes, gives an
  // empty text instead of a cut number. size must not be 0.
  const auto [end, error] = std::to_chars(out, out + size - 1, value, std::chars_format::fixed, 16);
  *(error == std::errc() ? end : out) = 0;
}

bool IsCustomPreset(const char* name) { return name && strcmp(name, "Custom") == 0; }

void MakeDefaultExportPath(char* path, const char* folder, const char* baseName, const char* extension) {
  // Null and empty base names are treated alike here, while SetDefaultPaths tells them apart.
  const bool hasBase = baseName && baseName[0];
  if (path[0] == 0) {
    LFile::_MakeFilePath(path, folder, hasBase ? baseName : "movie", extension);
  } else if (hasBase) {
    char parent[260];
    // The folder is copied out first because path is both the source and the target. The extension
    // is replaced along with the name: "/a/old.mov" with "clip" and ".mp4" gives "/a/clip.mp4",
    // and the folder argument plays no part.
    LFile::_GetFolderFromPath(parent, path);
    LFile::_MakeFilePath(path, parent, baseName, extension);
  }
}

ExportDialogSettings::ExportDialogSettings(const char* baseName) { Load(baseName); }

// Key spellings must match those in Save, including the mix of "YouTube_" and "Youtube_"; a key
// changed on one side only would come back as its default.
void ExportDialogSettings::Load(const char* baseName) {
  type = LUserSettingGetInt(kSection, "Type", kExportTypeComputer);
  // A stored 8 has no constant among the target types and no case in GetOutputPath or ApplyPreset,
  // so it is mapped to the computer target. Other unknown numbers pass through and end in the
  // default branches there.
  if (type == 8) type = kExportTypeComputer;
  ReadText("Computer_Preset", "Widescreen TV", computerPreset);
  ReadText("Computer_FilePath", "", computerFilePath);
  ReadText("Portable_Preset", kDefaultPortablePreset, portablePreset);
  char display[260];
  // "Custom" is let through before the device lookup because it names no device. The display name
  // itself is not needed, only whether the lookup succeeds.
  if (!IsCustomPreset(portablePreset) && !GetDevicePresetDisplayName(display, portablePreset)) {
    utf8strlcpy(portablePreset, kDefaultPortablePreset, sizeof(portablePreset));
    // A failed write only means the correction is made again next time.
    (void)LUserSettingSetString(kSection, "Portable_Preset", portablePreset);
  }
  ReadText("Portable_FilePath", "", portableFilePath);
  ReadText("Upload_FilePath", "", uploadFilePath);
  uploadDeleteFile = ReadFlagOn("Upload_DeleteFile");
  ReadText("YouTube_Preset", "YouTube 720p", youTubePreset);
  youTubeFrameRate = LUserSettingGetDouble(kSection, "YouTube_FrameRate", 30.0);
  youTubeForceFixedFrameRate = ReadFlagOff("YouTube_ForceFixedFrameRate");
  ReadText("Youtube_Title", "", youTubeTitle);
  _LUserSettingGetString(kSection, "Youtube_Description", "", youTubeDescription);
  ReadText("Youtube_CategoryID", "", youTubeCategoryId);
  char keywords[260];
  // The member holds 500 bytes but the settings text goes through a 260 byte buffer, here and in
  // Save, so at most 259 bytes of keywords survive a round trip.
  ReadText("Youtube_Keywords", "", keywords);
  utf8strlcpy(youTubeKeywords, keywords, sizeof(youTubeKeywords));
  youTubePrivacy = LUserSettingGetInt(kSection, "Youtube_Privacy", 0);
  ReadText("Flickr_AuthToken", "", flickr.authToken);
  // The token secret and the user ID go through the password calls, and Save must use the matching
  // ones for them to be readable here.
  LUserSettingGetPassword(kSection, "Flickr_AuthTokenSecret", "", flickr.authTokenSecret);
  LUserSettingGetPassword(kSection, "Flickr_UserID", "", flickr.userId);
  ReadText("Flickr_Title", "", flickr.title);
  ReadText("Flickr_Description", "", flickr.description);
  ReadText("Flickr_Tags", "", flickr.tags);
  flickr.safety = LUserSettingGetInt(kSection, "Flickr_Safety", 1);
  flickr.isPublic = ReadFlagOn("Flickr_Public");
  flickr.isFriend = ReadFlagOn("Flickr_Friend");
  flickr.isFamily = ReadFlagOn("Flickr_Family");
  flickr.hidden = ReadFlagOff("Flickr_Hidden");
  ReadText("Vimeo_Title", "", vimeoTitle);
  ReadText("Vimeo_Resolution", "", vimeoResolution);
  _LUserSettingGetString(kSection, "Vimeo_Description", "", vimeoDescription);
  vimeoFrameRate = LUserSettingGetDouble(kSection, "Vimeo_FrameRate", 30.0);
  vimeoAutoDetectFrameRate = ReadFlagOn("Vimeo_IsAutoDetectedFrameRate");
  vimeoPrivacy = LUserSettingGetInt(kSection, "Vimeo_Privacy", 0);
  ReadText("Dropbox_Preset", "720p", dropbox.preset);
  ReadText("Dropbox_FilePath", "", dropbox.filePath);
  ReadText("GoogleDrive_Preset", "720p", googleDrive.preset);
  ReadText("GoogleDrive_FilePath", "", googleDrive.filePath);
  // Has to come last: it fills only the gaps the stored values leave, and puts the base name into
  // the stored paths.
  SetDefaultPaths(baseName);
}

void ExportDialogSettings::SetDefaultPaths(const char* baseName) {
  // Null keeps the paths exactly as stored, whereas "" still fills the empty ones with "movie".
  if (!baseName) return;
  char folder[260];
  LFile::GetUserVideoFolder(folder);
  // A stored path keeps its folder but takes the new base name, so "/x/old.mp4" with "clip"
  // becomes "/x/clip.mp4".
  MakeDefaultExportPath(computerFilePath, folder, baseName, ".mp4");
  MakeDefaultExportPath(portableFilePath, folder, baseName, ".mp4");
  MakeDefaultExportPath(uploadFilePath, folder, baseName, ".flv");
  char fallback[260];
  LFile::_MakeFilePath(fallback, folder, baseName[0] ? baseName : "movie", ".flv");
  // A title already stored wins over the base name, unlike the file names above.
  if (youTubeTitle[0] == 0 && baseName[0]) utf8strlcpy(youTubeTitle, baseName, sizeof(youTubeTitle));
  for (Cloud* cloud : {&dropbox, &googleDrive}) {
    // Cloud paths are filled only when empty; a stored one is not renamed to the base name. The
    // fileName below, in contrast, is replaced whenever there is a base name.
    if (cloud->filePath[0] == 0) utf8strlcpy(cloud->filePath, fallback, sizeof(cloud->filePath));
    if (baseName[0]) utf8strlcpy(cloud->fileName, baseName, sizeof(cloud->fileName));
  }
}

bool ExportDialogSettings::Save() const {
  bool ok = true;
  // The write stands left of && so that it runs even after an earlier failure; with the operands
  // swapped, the first failed key would stop all later ones from being saved.
  const auto text = [&](const char* key, const char* value) { ok = LUserSettingSetString(kSection, key, value) && ok; };
  const auto number = [&](const char* key, int value) {
    // The longest int, "-2147483648", takes 12 bytes with its terminator.
    char digits[16];
    snprintf(digits, sizeof(digits), "%d", value);
    text(key, digits);
  };
  const auto real = [&](const char* key, double value) {
    char digits[64];
    // Sixteen decimals keep rates such as 30000/1001 exact, so Load gets the same double back.
    ExportFormatDouble(value, digits, sizeof(digits));
    text(key, digits);
  };
  // Both flag readers look at the first character only, so "1" and "0" work for either kind of
  // default.
  const auto flag = [&](const char* key, bool value) { text(key, value ? "1" : "0"); };
  const auto secret = [&](const char* key, const char* value) {
    ok = LUserSettingSetPassword(kSection, key, value) && ok;
  };
  number("Type", type);
  text("Computer_Preset", computerPreset);
  text("Computer_FilePath", computerFilePath);
  text("Portable_Preset", portablePreset);
  text("Portable_FilePath", portableFilePath);
  text("Upload_FilePath", uploadFilePath);
  flag("Upload_DeleteFile", uploadDeleteFile);
  text("YouTube_Preset", youTubePreset);
  real("YouTube_FrameRate", youTubeFrameRate);
  flag("YouTube_ForceFixedFrameRate", youTubeForceFixedFrameRate);
  text("Youtube_Title", youTubeTitle);
  text("Youtube_Description", youTubeDescription.GetText());
  text("Youtube_CategoryID", youTubeCategoryId);
  char keywords[260];
  utf8strlcpy(keywords, youTubeKeywords, sizeof(keywords));
  text("Youtube_Keywords", keywords);
  number("Youtube_Privacy", youTubePrivacy);
  text("Flickr_AuthToken", flickr.authToken);
  secret("Flickr_AuthTokenSecret", flickr.authTokenSecret);
  secret("Flickr_UserID", flickr.userId);
  text("Flickr_Title", flickr.title);
  text("Flickr_Description", flickr.description);
  text("Flickr_Tags", flickr.tags);
  number("Flickr_Safety", flickr.safety);
  flag("Flickr_Public", flickr.isPublic);
  flag("Flickr_Friend", flickr.isFriend);
  flag("Flickr_Family", flickr.isFamily);
  flag("Flickr_Hidden", flickr.hidden);
  text("Vimeo_Title", vimeoTitle);
  text("Vimeo_Resolution", vimeoResolution);
  text("Vimeo_Description", vimeoDescription.GetText());
  real("Vimeo_FrameRate", vimeoFrameRate);
  flag("Vimeo_IsAutoDetectedFrameRate", vimeoAutoDetectFrameRate);
  number("Vimeo_Privacy", vimeoPrivacy);
  text("Dropbox_Preset", dropbox.preset);
  text("Dropbox_FilePath", dropbox.filePath);
  text("GoogleDrive_Preset", googleDrive.preset);
  text("GoogleDrive_FilePath", googleDrive.filePath);
  return ok;
}

bool ExportDialogSettings::GetOutputPath(char* out) const {
  const char* path = nullptr;
  switch (type) {
    case kExportTypeYouTube:
    case kExportTypeFlickr:
    case kExportTypeDropbox:
    case kExportTypeGoogleDrive:
    case kExportTypeVimeo:
      // The five upload targets share one file. The Dropbox and Google Drive filePath members are
      // not consulted here.
      path = uploadFilePath;
      break;
    case kExportTypeComputer:
      path = computerFilePath;
      break;
    case kExportTypePortable:
      path = portableFilePath;
      break;
    default:
      // out is cleared so that a caller ignoring the result does not read an uninitialised buffer.
      out[0] = 0;
      return false;
  }
  utf8strlcpy(out, path, 260);
  return true;
}

// Works in two steps: pick a folder and record name by type, then load the record and put the
// run's own values over it.
void ExportDialogSettings::ApplyPreset(VideoOutputSettings& out) const {
  const char* folderName = kComputerPresetsFolder;
  const char* preset = nullptr;
  switch (type) {
    case kExportTypeComputer:
      preset = computerPreset;
      break;
    case kExportTypePortable:
      folderName = kPortablePresetsFolder;
      preset = portablePreset;
      break;
    case kExportTypeYouTube:
      // "Custom" has no record, so "Default" supplies everything but the picture size, which is
      // set further down.
      preset = IsCustomPreset(youTubePreset) ? "Default" : youTubePreset;
      break;
    case kExportTypeFlickr:
      preset = "Widescreen TV";
      break;
    case kExportTypeDropbox:
      folderName = kDropboxPresetsFolder;
      preset = dropbox.preset;
      break;
    case kExportTypeGoogleDrive:
      folderName = kGoogleDrivePresetsFolder;
      preset = googleDrive.preset;
      break;
    case kExportTypeVimeo:
      preset = "Vimeo MP4";
      break;
    default:
      return;
  }
  char appFolder[260], folder[260];
  LFileStoreDataStoreAppFolder::GetAppFolder(appFolder);
  LFile::_MakeFilePath(folder, appFolder, folderName, "");
  LFileStoreDataStoreAppFolder store(folder);
  {
    LFileStoreDataRecord record;
    // LoadFromRecord takes the format first, from the record's own "Type" entry. A failed open is
    // not reported; the adjustments below are still made.
    if (store.OpenRecord(record, preset)) out.LoadFromRecord(record.GetInt("Type", kLOutputFormatNone), record);
  }
  // The adjustments must follow the load, which would otherwise overwrite them.
  if (type == kExportTypeYouTube) {
    if (IsCustomPreset(youTubePreset)) {
      out.edit.width = youTubeWidth;
      out.edit.height = youTubeHeight;
    }
    out.edit.forceFixedFrameRate = youTubeForceFixedFrameRate;
    // Replaces the record's rate for named presets too: "YouTube 720p" is stored with 30000/1001,
    // but the default from Load makes it 30.0.
    out.edit.frameRate = youTubeFrameRate;
  } else if (type == kExportTypeVimeo) {
    out.edit.width = vimeoWidth;
    out.edit.height = vimeoHeight;
    out.videoRate.useQualityScale = false;
    out.videoRate.bitrate = vimeoVideoBitrate;
    // Peak and target get the same number, so 1024 gives 1024 for both.
    out.videoRate.maxBitrate = vimeoVideoBitrate;
    out.audioRate.useQualityScale = false;
    out.audioRate.bitrate = vimeoAudioBitrate;
    out.edit.frameRate = vimeoFrameRate;
    out.edit.forceFixedFrameRate = true;
  }
}
