/*
 * Resolves per-user, per-program and system folder paths on Linux and writes them into buffers the
 * caller supplies. The public getters mostly go through GetUserSpecialFolder, which picks a source
 * by folder kind: an environment variable first, then for media and document folders the
 * user-dirs.dirs file, then a default under the home folder. The shared state is the program's
 * data folder name, guarded by a mutex; it has to be set before the data and cache folders are
 * requested, or they are made under the default name. Those folders are created on request, while
 * the media and document ones are only named.
 */
#include "core/files/special_folders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex folderNameMutex;
char programDataFolderName[64] = "Movra";

// Needs room for 260 bytes in out: longer text is cut to 259 bytes plus the terminator. memmove
// keeps the copy valid even if the two buffers overlap.
void CopyOut(char* out, const char* text) {
  size_t n = strlen(text);
  if (n > 259) n = 259;
  memmove(out, text, n);
  out[n] = 0;
}

// A non-empty HOME wins over the password database, so a user can redirect every path built on it.
// With neither available the result is "/".
void Home(char* out) {
  const char* home = getenv("HOME");
  if (home && home[0]) {
    CopyOut(out, home);
    return;
  }
  struct passwd entry, *result = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
    CopyOut(out, result->pw_dir);
  else
    CopyOut(out, "/");
}

// An XDG base folder: the variable when it holds an absolute path, else the
// home folder joined with the default.
void BaseFolder(char* out, const char* variable, const char* homeRelative) {
  const char* value = getenv(variable);
  // A relative value is ignored and the default is used, so XDG_CACHE_HOME=cache still gives
  // .cache under the home folder.
  if (value && value[0] == '/') {
    CopyOut(out, value);
    return;
  }
  char home[260];
  Home(home);
  LFile::_MakeFilePath(out, home, homeRelative, "");
}

// One entry of user-dirs.dirs: XDG_VIDEOS_DIR="$HOME/Videos". True when the
// key was found with a usable value.
bool ReadUserDirsEntry(const char* key, char* out) {
  char config[260], path[260];
  BaseFolder(config, "XDG_CONFIG_HOME", ".config");
  LFile::_MakeFilePath(path, config, "user-dirs.dirs", "");
  FILE* file = fopen(path, "re");
  if (!file) return false;
  bool found = false;
  char line[1024];
  size_t keyLength = strlen(key);
  while (!found && fgets(line, sizeof line, file)) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    // Requiring '=' right after the key rejects longer keys that merely begin with it, and
    // commented-out lines fail the comparison at '#'.
    if (strncmp(p, key, keyLength) != 0 || p[keyLength] != '=') continue;
    p += keyLength + 1;
    if (*p != '"') continue;
    p++;
    char value[1024];
    size_t n = 0;
    for (; *p && *p != '"' && n < sizeof value - 1; p++) {
      // A backslash is dropped and the character after it is kept, so an escaped quote does not
      // end the value.
      if (*p == '\\' && p[1]) p++;
      value[n++] = *p;
    }
    value[n] = 0;
    // For "$HOME/Videos", value + 6 skips "$HOME/" and leaves "Videos" to join to the home folder.
    // The test on value[5] keeps a name such as $HOMEWORK from matching.
    if (strncmp(value, "$HOME", 5) == 0 && (value[5] == '/' || value[5] == 0)) {
      if (value[5] == 0 || value[6] == 0) continue;  // "$HOME" alone: the folder is not set
      char home[260];
      Home(home);
      LFile::_MakeFilePath(out, home, value + 6, "");
      found = true;
    } else if (value[0] == '/') {
      CopyOut(out, value);
      found = true;
    }
  }
  fclose(file);
  return found;
}

// Tries the environment, then user-dirs.dirs, then homeDefault. A failed file lookup leaves out
// unwritten, so the default can be built into it directly.
void UserFolder(char* out, const char* key, const char* homeDefault) {
  const char* value = getenv(key);
  if (value && value[0] == '/') {
    CopyOut(out, value);
    return;
  }
  if (ReadUserDirsEntry(key, out)) return;
  char home[260];
  Home(home);
  LFile::_MakeFilePath(out, home, homeDefault, "");
}

// Creates a folder of the program's own (mode 0700) and its missing parents.
void MakePrivateFolder(const char* path) {
  // An existing folder keeps its permissions; mode 0700 applies only to a folder made here.
  if (LFolderExists(path)) return;
  char parent[260];
  LFile::_GetFolderFromPath(parent, path);
  if (parent[0] && !LFolderExists(parent) && !LFile::CreateFolderTree(parent)) return;
  mkdir(path, 0700);
}

}  // namespace

// Names longer than 63 characters are truncated to fit the 64-byte array.
void LFileSetProgramDataFolderName(const char* name) {
  std::lock_guard<std::mutex> guard(folderNameMutex);
  snprintf(programDataFolderName, sizeof programDataFolderName, "%s", name);
}

const char* LFileGetProgramDataFolderName() { return programDataFolderName; }

namespace {
// The folder name, read under the same lock that guards setting it, so a
// getter on another thread never sees a half-written name.
void CopyProgramDataFolderName(char* out) {
  std::lock_guard<std::mutex> guard(folderNameMutex);
  memcpy(out, programDataFolderName, sizeof programDataFolderName);
}
}  // namespace

// The fallback matters only for kinds without a case of their own. GetUserVideoFolder passes
// "Movies", for example, yet its default is Videos under the home folder.
void GetUserSpecialFolder(char* out, unsigned kind, const char* fallback) {
  switch (kind) {
    case LFolderKindApplicationSupport: BaseFolder(out, "XDG_DATA_HOME", ".local/share"); return;
    case LFolderKindCaches: {
      char base[260], name[sizeof programDataFolderName];
      BaseFolder(base, "XDG_CACHE_HOME", ".cache");
      // Unlike the application support case, which returns the bare base folder, this one appends
      // the program's name itself. Copying it to a local array releases the lock before the path
      // is built.
      CopyProgramDataFolderName(name);
      LFile::_MakeFilePath(out, base, name, "");
      return;
    }
    case LFolderKindMovies: UserFolder(out, "XDG_VIDEOS_DIR", "Videos"); return;
    case LFolderKindPictures: UserFolder(out, "XDG_PICTURES_DIR", "Pictures"); return;
    case LFolderKindMusic: UserFolder(out, "XDG_MUSIC_DIR", "Music"); return;
    case LFolderKindDocuments: UserFolder(out, "XDG_DOCUMENTS_DIR", "Documents"); return;
    case LFolderKindDownloads: UserFolder(out, "XDG_DOWNLOAD_DIR", "Downloads"); return;
    case LFolderKindDesktop: UserFolder(out, "XDG_DESKTOP_DIR", "Desktop"); return;
    case LFolderKindApplications: {
      // Per-user applications live in ~/Applications; the folder is named
      // even when it does not exist, like the other user folders.
      char home[260];
      Home(home);
      LFile::_MakeFilePath(out, home, "Applications", "");
      return;
    }
    default: break;
  }
  char home[260];
  Home(home);
  LFile::_MakeFilePath(out, home, fallback, "");
  // The folder is named even when it cannot be made: its users report that.
  if (!LFolderExists(out)) (void)LFile::CreateFolderTree(out);
}

void LFile::GetUserFolder(char* out) { Home(out); }

void LFile::GetUserDataFolder(char* out) {
  GetUserSpecialFolder(out, LFolderKindApplicationSupport, "Library/Application Support");
}

void LFile::GetUserDataFolderApp(char* out) {
  char base[260], name[sizeof programDataFolderName];
  GetUserDataFolder(base);
  CopyProgramDataFolderName(name);
  _MakeFilePath(out, base, name, "");
  MakePrivateFolder(out);
}

// The app folder is resolved and created first, then the subfolder inside it, so both get private
// permissions when new.
void LFile::GetUserDataFolderAppSubFolder(const char* name, char* out) {
  char app[260];
  GetUserDataFolderApp(app);
  _MakeFilePath(out, app, name, "");
  MakePrivateFolder(out);
}

void LFile::GetSharedDataFolderApp(char* out) { GetUserDataFolderAppSubFolder("Shared", out); }

// Lands in the program's cache folder, by default .cache/Movra under the home folder, not in /tmp.
void LFile::GetTempFolder(char* out) {
  GetUserSpecialFolder(out, LFolderKindCaches, "Library/Caches");
  MakePrivateFolder(out);
}

void LFile::GetUserMusicFolder(char* out) { GetUserSpecialFolder(out, LFolderKindMusic, "Music"); }
void LFile::GetUserVideoFolder(char* out) { GetUserSpecialFolder(out, LFolderKindMovies, "Movies"); }
void LFile::GetUserPicturesFolder(char* out) {
  GetUserSpecialFolder(out, LFolderKindPictures, "Pictures");
}
void LFile::GetUserApplicationsFolder(char* out) {
  GetUserSpecialFolder(out, LFolderKindApplications, "Applications");
}
void LFile::GetUserDocumentsFolder(char* out) {
  GetUserSpecialFolder(out, LFolderKindDocuments, "Documents");
}
void LFile::GetUserDownloadFolder(char* out) {
  GetUserSpecialFolder(out, LFolderKindDownloads, "Downloads");
}
void LFile::GetUserDesktopFolder(char* out) { GetUserSpecialFolder(out, LFolderKindDesktop, "Desktop"); }

// System-wide applications are installed under /opt on this platform.
void LFile::GetApplicationsFolder(char* out) { CopyOut(out, "/opt"); }

void LFile::GetProgramFolderApp(char* out) {
  // The folder that holds the running program.
  char exe[4096];
  // readlink does not terminate its result, so one byte is held back for the zero written at
  // exe[n]. On failure the caller gets an empty string.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    out[0] = 0;
    return;
  }
  exe[n] = 0;
  char folder[260];
  _GetFolderFromPath(folder, exe);
  CopyOut(out, folder);
}

void LFile::GetHelpFolder(char* out) {
  char program[260];
  GetProgramFolderApp(program);
  _MakeFilePath(out, program, "resources/help", "");
}

// A per-user install takes precedence over one in /opt. When neither exists the result is false
// and out still holds the /opt candidate, so callers must check the return value before using the
// path.
bool LFile::GetInstalledApplicationExePath(char* out, const char* bundleName) {
  char folder[260];
  GetUserApplicationsFolder(folder);
  _MakeFilePath(out, folder, bundleName, "");
  if (LFileExists(out)) return true;
  GetApplicationsFolder(folder);
  _MakeFilePath(out, folder, bundleName, "");
  return LFileExists(out);
}
