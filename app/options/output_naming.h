// Names and folders of new recordings and snapshots: the default folders
// (the "Movra" folder of the user's Videos, Music and Pictures folders), the
// file-name formats with their tokens (%YYYY% %MM% %DD% %HH% %min% %SS%
// %AUTONUMBER%, each also in one other letter case, and %% for a per-cent
// sign) and the two auto-number counters.
#pragma once

#include <ctime>
#include <string>

// The folder getters answer the stored folder as it stands; with none
// stored they make the "Movra" folder and its missing parents (new levels
// private, 0700), store it and answer it.
void SettingsGetDefaultRecordFolder(char* path);
void SettingsSetDefaultRecordFolder(const char* path);
void SettingsGetLastAudioFolder(char* path);
void SettingsSetLastAudioFolder(const char* path);
void SettingsGetSnapshotFolder(char* path);
void SettingsSetSnapshotFolder(const char* path);
// The folder of a file kind, and whether it exists (or can be made) and can
// be written.
bool SettingsGetFolderForExtension(char* path, const char* extension);

int SettingsGetAutoNumber();
void SettingsResetAutoNumber();
int SettingsGetSnapshotAutoNumber();
void SettingsResetSnapshotAutoNumber();

void SettingsGetDefaultFileNameFormat(char* format);
bool FileNameFormatHasTokens(const char* format);

// Expands format into name (260 bytes; no folder, no extension). Outside
// preview mode a name that anything in folder has (a file, a link, a named
// pipe) is not used: a format
// with %AUTONUMBER% takes the next number, any other gets "_1", "_2"...;
// the counter of the kind is then stored as the number after the one used.
void SettingsMakeFileName(const char* format, char* name, int number, bool preview, bool snapshot,
                          const char* extension, const char* folder);
void SettingsPreviewRecordingFileName(const char* format, char* name, int number);
void SettingsPreviewSnapshotFileName(const char* format, char* name, int number);
// The full path of a new recording or snapshot in folder.
void SettingsMakeOutputFilePath(char* path, const char* folder, const char* extension, bool snapshot);

// The format scanner: plain text is copied, each token expanded.
struct FileNameFormatScanner {
  const char* pattern = nullptr;
  size_t position = 0;
  std::string output;
  std::string token;
  bool usedAutoNumber = false;
};
// Copies plain text up to the next token into the output and reads the
// token (without its per-cent signs); false at the end of the pattern.
bool FileNameFormatNextToken(FileNameFormatScanner& scanner);

// Tests fix the clock (0: the real one).
void SettingsSetNamingTimeForTest(time_t when);
