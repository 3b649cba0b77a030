// The choices of one upload or export run: the target, the files and
// output presets per target, and what the service pages edit. Kept in the
// user settings section "ExportDialog" so the last run's choices come back,
// and turned into output settings through the named preset records of the
// program's data folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/string_long.h"

class VideoOutputSettings;

inline constexpr const char* kExportDialogSection = "ExportDialog";

// Target types.
enum : int32_t {
  kExportTypeNone = -1,
  kExportTypeComputer = 2,
  kExportTypePortable = 3,
  kExportTypeYouTube = 5,
  kExportTypeFlickr = 9,
  kExportTypeDropbox = 12,
  kExportTypeGoogleDrive = 13,
  kExportTypeVimeo = 15,
};

// The preset folders (named-record folders of the program's data folder).
inline constexpr const char* kComputerPresetsFolder = "ComputerPresets";
inline constexpr const char* kPortablePresetsFolder = "PortablePresets";
inline constexpr const char* kDropboxPresetsFolder = "DropboxPresets";
inline constexpr const char* kGoogleDrivePresetsFolder = "GoogleDrivePresets";

// The one preset name that is no record.
bool IsCustomPreset(const char* name);

// A double as "%.16f" whatever the locale (size at least 64).
void ExportFormatDouble(double value, char* out, size_t size);

// path (260 bytes, in and out): empty gives folder/baseName+extension
// ("movie" for an empty base name); else a base name replaces the file of
// path in its folder; else path stays.
void MakeDefaultExportPath(char* path, const char* folder, const char* baseName, const char* extension);

class ExportDialogSettings {
 public:
  // Every text empty, every number 0 but the documented defaults; then Load.
  explicit ExportDialogSettings(const char* baseName);

  void Load(const char* baseName);
  // Nothing for a null base name.
  void SetDefaultPaths(const char* baseName);
  // Every key; false when a write failed (the reason in LSettingGetLastError).
  [[nodiscard]] bool Save() const;
  // The file the export step writes for the current type (260 bytes);
  // false for a type without one.
  bool GetOutputPath(char* out) const;
  // Loads the current type's preset record into out and adjusts it; a
  // missing record leaves out as given.
  void ApplyPreset(VideoOutputSettings& out) const;

  char computerFilePath[260] = {};
  char computerPreset[260] = {};
  char portableFilePath[260] = {};
  char portablePreset[260] = {};
  char uploadFilePath[260] = {};
  bool uploadDeleteFile = false;
  char youTubeTitle[260] = {};
  LStringLongTemplate<char> youTubeDescription;
  char youTubePreset[260] = {};
  int32_t youTubeWidth = 0, youTubeHeight = 0;
  double youTubeFrameRate = 0;
  char youTubeKeywords[500] = {};
  char youTubeCategoryId[260] = {};
  int32_t youTubePrivacy = 0;
  bool youTubeForceFixedFrameRate = false;
  // One block, copied whole by the Flickr page.
  struct Flickr {
    char authToken[260] = {};
    char authTokenSecret[260] = {};
    char userId[260] = {};
    char title[260] = {};
    char description[260] = {};
    char tags[260] = {};
    int32_t safety = 1;
    bool isPublic = false, isFriend = false, isFamily = false, hidden = false;
  } flickr;
  char vimeoTitle[260] = {};
  char vimeoResolution[260] = {};
  LStringLongTemplate<char> vimeoDescription;
  int32_t vimeoWidth = 0, vimeoHeight = 0;
  int32_t vimeoVideoBitrate = 0, vimeoAudioBitrate = 0;
  double vimeoFrameRate = 0;
  int32_t vimeoPrivacy = 0;
  bool vimeoAutoDetectFrameRate = true;
  char vimeoPassword[260] = {};
  // Each one block, copied whole by the cloud save page.
  struct Cloud {
    char filePath[260] = {};
    char preset[260] = {};
    char fileName[260] = {};
  } dropbox, googleDrive;
  int32_t type = 0;
};

// Writes the 32 output presets into the named-record folder folderName of
// the program's data folder, over the records of the same names.
void WriteComputerPresets(const char* folderName);
