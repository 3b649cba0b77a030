/*
 * Turns a file-name format and a folder into the name or path of a new recording or snapshot.
 * SettingsMakeOutputFilePath chooses the format, counter and extension, then SettingsMakeFileName
 * expands the tokens and tries names until LOutputNameTaken finds one free. Folders, formats and
 * counters live in the settings store, while the one state kept here is the clock that tests can
 * fix. The folder getters and the default-format call may write to or delete from that store, so
 * they are not plain reads.
 */
#include "app/options/output_naming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/options/app_settings.h"
#include "app/services/feature_variants.h"
#include "core/files/file.h"
#include "core/files/output_file.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"

namespace {

const char kSettings[] = "Settings";
// With the terminating zero this fills the 260-byte buffers that names are written to.
const size_t kMaxText = 259;
// Zero stands for the real clock.
time_t g_fixedTime = 0;

// The tokens and the dated default format both take their time from here, so one fixed value
// governs them. The result is local time and follows the time zone of the process.
struct tm LocalNow() {
  const time_t now = g_fixedTime ? g_fixedTime : time(nullptr);
  struct tm t = {};
  localtime_r(&now, &t);
  return t;
}

// Makes every missing level of an absolute path, each new one private
// (0700: recordings and snapshots show the user's screen); levels that
// exist keep their modes. A failure is not reported: the folder's users
// test it.
void MakePrivateFolderTree(const char* path) {
  if (path[0] != '/' || LFolderExists(path)) return;
  std::string level;
  // Starting after the leading slash avoids an empty first level. The terminating zero counts as a
  // separator, so "/a/b" makes "/a" and then "/a/b".
  for (const char* p = path + 1;; ++p) {
    if (*p != '/' && *p != 0) continue;
    level.assign(path, size_t(p - path));
    // EEXIST is accepted because another process may make the level between the test and mkdir.
    if (!LFolderExists(level.c_str()) && mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return;
    // The second test ends the walk at a trailing slash: "/a/b/" is finished once "/a/b" is made.
    if (*p == 0 || p[1] == 0) return;
  }
}

// The folder of a key, made (with its missing parents) and stored on first
// use.
void GetFolder(const char* section, const char* key, void (*userFolder)(char*), char* path) {
  _LUserSettingGetString(section, key, "", path);
  if (path[0]) return;
  char base[260] = {};
  userFolder(base);
  // Base starts zeroed, so a userFolder that writes nothing also leads to the documents folder.
  if (!base[0]) LFile::GetUserDocumentsFolder(base);
  LFile::_MakeFilePath(path, base, "Movra", "");
  MakePrivateFolderTree(path);
  SettingsStoreText(section, key, path);
}

// A test file can be made in the folder.
bool IsFolderWritable(const char* folder) {
  // A folder of 259 characters, the 25 of the suffix and the zero need 285 bytes. A cut would lose
  // the six X that mkstemp requires at the end.
  char probe[300];
  snprintf(probe, sizeof(probe), "%s/.movra-write-test-XXXXXX", folder);
  // Making a real file also catches a read-only file system, which the mode bits do not show.
  // mkstemp writes the chosen name back into probe, and unlink needs it there.
  const int fd = mkstemp(probe);
  if (fd < 0) return false;
  close(fd);
  unlink(probe);
  return true;
}

// The value of a token; false for a name that is no token.
bool ExpandToken(const std::string& name, const struct tm& t, int number, bool* autoNumber, std::string& out) {
  char text[32];
  if (name == "YYYY" || name == "yyyy") {
    // tm_year counts from 1900 and tm_mon from 0: 124 and 2 give "2024" and "03".
    snprintf(text, sizeof(text), "%.4d", t.tm_year + 1900);
  } else if (name == "MM" || name == "mm") {
    snprintf(text, sizeof(text), "%.2d", t.tm_mon + 1);
  } else if (name == "DD" || name == "dd") {
    snprintf(text, sizeof(text), "%.2d", t.tm_mday);
  } else if (name == "HH" || name == "hh") {
    snprintf(text, sizeof(text), "%.2d", t.tm_hour);
  } else if (name == "min" || name == "MIN") {
    // Minutes need the longer name because "mm" already means the month.
    snprintf(text, sizeof(text), "%.2d", t.tm_min);
  } else if (name == "SS" || name == "ss") {
    snprintf(text, sizeof(text), "%.2d", t.tm_sec);
  } else if (name == "AUTONUMBER" || name == "autonumber") {
    snprintf(text, sizeof(text), "%d", number);
    *autoNumber = true;
  } else {
    return false;
  }
  out = text;
  return true;
}

// Text past 259 characters is dropped silently. The early return also keeps the unsigned
// subtraction from wrapping.
void Append(std::string& output, const std::string& text) {
  if (output.size() >= kMaxText) return;
  output.append(text, 0, kMaxText - output.size());
}

}  // namespace

void SettingsSetNamingTimeForTest(time_t when) { g_fixedTime = when; }

void SettingsGetDefaultRecordFolder(char* path) {
  GetFolder("FindPlay", "DefaultRecordFolder", LFile::GetUserVideoFolder, path);
}
void SettingsSetDefaultRecordFolder(const char* path) { SettingsStoreText("FindPlay", "DefaultRecordFolder", path); }
void SettingsGetLastAudioFolder(char* path) {
  GetFolder(kSettings, "LastAudioDirectory", LFile::GetUserMusicFolder, path);
}
void SettingsSetLastAudioFolder(const char* path) { SettingsStoreText(kSettings, "LastAudioDirectory", path); }
void SettingsGetSnapshotFolder(char* path) {
  GetFolder(kSettings, "SnapshotSaveLocation", LFile::GetUserPicturesFolder, path);
}
void SettingsSetSnapshotFolder(const char* path) { SettingsStoreText(kSettings, "SnapshotSaveLocation", path); }

bool SettingsGetFolderForExtension(char* path, const char* extension) {
  if (strcmp(extension, ".jpg") == 0 || strcmp(extension, ".png") == 0) {
    SettingsGetSnapshotFolder(path);
  } else if (strcmp(extension, ".flac") == 0 || strcmp(extension, ".mp3") == 0 || strcmp(extension, ".wav") == 0) {
    SettingsGetLastAudioFolder(path);
  } else {
    SettingsGetDefaultRecordFolder(path);
  }
  // A getter answers a stored folder without making it, so a missing one is made here. Path is
  // filled in even when the answer is false.
  if (!LFolderExists(path) && !LFile::CreateFolderTree(path)) return false;
  return LFolderExists(path) && IsFolderWritable(path);
}

// The counter holds the next number to try, not the last one used, and starts at 1.
int SettingsGetAutoNumber() { return LUserSettingGetInt(kSettings, "AutoNumber", 1); }
void SettingsResetAutoNumber() { SettingsStoreText(kSettings, "AutoNumber", "1"); }
int SettingsGetSnapshotAutoNumber() { return LUserSettingGetInt(kSettings, "SnapshotAutoNumber", 1); }
void SettingsResetSnapshotAutoNumber() { SettingsStoreText(kSettings, "SnapshotAutoNumber", "1"); }

void SettingsGetDefaultFileNameFormat(char* format) {
  if (!SplitTestDdcl()) {
    snprintf(format, 260, "Untitled %%autonumber%%");
    return;
  }
  char user[256];
  LGetLoginName(user, sizeof user);
  std::string name = std::string(user).substr(0, kMaxText);
  for (char& c : name)
    if (c == '.') c = '_';
  // Unless this flag is set, stored formats without the login name are deleted so that the default
  // takes their place. An empty login name deletes nothing, since strstr finds an empty string in
  // any text.
  if (!SettingsReadFlagDefaultOff(kSettings, "ModifiedAutoName")) {
    for (const char* key : {"SnapshotFileNameFormat", "FileNameFormat"}) {
      char stored[260];
      if (!LUserSettingTestExists(kSettings, key)) continue;
      _LUserSettingGetString(kSettings, key, "", stored);
      if (!strstr(stored, name.c_str())) LUserSettingDeleteItem(kSettings, key);
    }
  }
  // The date goes in as plain digits, not tokens, so a second name made within the same second
  // gets a "_1" suffix.
  const struct tm t = LocalNow();
  // Without any login name the date stands alone rather than ending in " - ".
  snprintf(format, 260, "%.4d-%.2d-%.2d_%.2d-%.2d-%.2d%s%s", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
           t.tm_min, t.tm_sec, name.empty() ? "" : " - ", name.c_str());
}

bool FileNameFormatHasTokens(const char* format) {
  std::string upper(format);
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  for (const char* token : {"%AUTONUMBER%", "%YYYY%", "%MM%", "%DD%", "%HH%", "%MIN%", "%SS%"})
    if (upper.find(token) != std::string::npos) return true;
  return false;
}

// The scanner carries its position and output between calls, so the caller repeats the call until
// false and appends each token's value in between. The pattern must stay alive throughout.
bool FileNameFormatNextToken(FileNameFormatScanner& scanner) {
  const char* p = scanner.pattern;
  scanner.token.clear();
  while (p[scanner.position]) {
    const char c = p[scanner.position];
    if (c != '%') {
      Append(scanner.output, std::string(1, c));
      ++scanner.position;
      continue;
    }
    const char* close = strchr(p + scanner.position + 1, '%');
    if (!close) {
      // A per-cent sign without its pair stays, with the rest of the text.
      Append(scanner.output, std::string(p + scanner.position));
      scanner.position = strlen(p);
      return false;
    }
    const size_t start = scanner.position + 1;
    const size_t length = static_cast<size_t>(close - p) - start;
    // Moving past the closing sign before returning lets the next call resume there:
    // "%yyyy%%Yyyy%x" gives "yyyy", then "Yyyy", then copies "x".
    scanner.position = static_cast<size_t>(close - p) + 1;
    if (length == 0) {
      Append(scanner.output, "%");
      continue;
    }
    scanner.token.assign(p + start, std::min(length, kMaxText));
    return true;
  }
  return false;
}

void SettingsMakeFileName(const char* format, char* name, int number, bool preview, bool snapshot,
                          const char* extension, const char* folder) {
  std::string pattern = std::string(format).substr(0, kMaxText);
  int suffix = 0;
  char ext[260];
  if (extension && extension[0]) {
    snprintf(ext, sizeof(ext), "%s", extension);
  } else {
    char text[260];
    SettingsGetOutputFormat(text);
    SettingsGetFormatExtension(ext, text);
  }
  for (;;) {
    const struct tm t = LocalNow();
    // A new scanner each round clears the output, the position and the auto-number flag of the
    // refused name.
    FileNameFormatScanner scanner;
    scanner.pattern = pattern.c_str();
    while (FileNameFormatNextToken(scanner)) {
      std::string value;
      // An unknown token adds nothing, and its per-cent signs vanish with it.
      if (ExpandToken(scanner.token, t, number, &scanner.usedAutoNumber, value)) Append(scanner.output, value);
    }
    if (!LFile::PreprocessName(scanner.output.c_str(), name)) name[0] = 0;
    // A preview leaves before the disk test and the counter write, so it may show a name that is
    // taken.
    if (preview) return;
    char candidate[260];
    LFile::_MakeFilePath(candidate, folder ? folder : "", name, ext);
    if (LOutputNameTaken(candidate)) {
      if (scanner.usedAutoNumber) {
        ++number;
      } else {
        char next[600];
        // The suffix is added to the original format, not to the last pattern, giving
        // "Recording_1" and then "Recording_2" rather than "Recording_1_2".
        snprintf(next, sizeof(next), "%s_%d", format, ++suffix);
        pattern = std::string(next).substr(0, kMaxText);
      }
      continue;
    }
    if (scanner.usedAutoNumber) {
      char text[32];
      // If 1 and 2 are taken, 3 is used and 4 is stored, so the next search skips the numbers
      // already passed.
      snprintf(text, sizeof(text), "%d", number + 1);
      SettingsStoreText(kSettings, snapshot ? "SnapshotAutoNumber" : "AutoNumber", text);
    }
    return;
  }
}

void SettingsPreviewRecordingFileName(const char* format, char* name, int number) {
  // The extension has no effect on a preview; passing one merely saves the lookup of the output
  // format.
  SettingsMakeFileName(format, name, number, true, false, ".mp4", nullptr);
}

void SettingsPreviewSnapshotFileName(const char* format, char* name, int number) {
  SettingsMakeFileName(format, name, number, true, true, ".jpg", nullptr);
}

void SettingsMakeOutputFilePath(char* path, const char* folder, const char* extension, bool snapshot) {
  char format[260], defaultFormat[260];
  // This must run before the stored format is read, because it may delete that format.
  SettingsGetDefaultFileNameFormat(defaultFormat);
  _LUserSettingGetString(kSettings, snapshot ? "SnapshotFileNameFormat" : "FileNameFormat", defaultFormat, format);
  if (!format[0]) snprintf(format, sizeof(format), "%s", defaultFormat);
  const int number = snapshot ? SettingsGetSnapshotAutoNumber() : SettingsGetAutoNumber();
  char ext[260];
  if (extension && extension[0]) {
    snprintf(ext, sizeof(ext), "%s", extension);
  } else {
    char text[260];
    SettingsGetOutputFormat(text);
    SettingsGetFormatExtension(ext, text);
  }
  char name[260];
  // The same folder and extension serve the search and the final path, so the path returned is the
  // one that was tested.
  SettingsMakeFileName(format, name, number, false, snapshot, ext, folder);
  LFile::_MakeFilePath(path, folder, name, ext);
}
