// Files, folders and paths: static path operations of LFile, folder trees,
// folder iteration with a wildcard, lock files and the copy-file job.
//
// Paths are UTF-8 texts of at most 259 bytes: every path result goes into a
// caller's 260-byte buffer, always NUL-terminated and silently cut. Both '/'
// and '\\' separate when a path is taken apart; joins use '/'.
#pragma once

#include <cstdint>
#include <dirent.h>

class LProcessInterface;

// True when the path exists (files and folders alike); false for an empty
// path.
bool LFileExists(const char* path);
// True when access() finds the path (files count too); false for an empty
// path.
bool LFolderExists(const char* path);

// '*' matches any run of characters (the empty run too), '?' any one
// character, every other character itself (bytes compared exactly).
bool LWildcardMatch(const char* pattern, const char* name);

// Removes the download-quarantine mark of a path. There is no such mark on
// this platform: nothing to do.
void LRemoveQuarantineAttribute(const char* path);

// The name of the downloadable decoder component that reads files of the
// extension ext (with its dot, any case), or an empty text.
void LGetDecoderComponentForExtension(char* out, const char* ext);

class LFile {
 public:
  // Taking paths apart (out: 260 bytes).
  static void _GetFolderFromPath(char* out, const char* path);
  static void _GetBaseFolderFromPath(char* out, const char* path);
  static void _GetFileFromPath(char* out, const char* path);
  static void _GetFileExtensionFromPath(char* out, const char* path);
  static void _GetFileNameFromPath(char* out, const char* path);

  // Building paths. out may be the same buffer as folder.
  static void _MakeFilePath(char* out, const char* folder, const char* name, const char* ext);
  static void MakeFilePathF(char* out, const char* folder, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  static void _ApplyNewFileExtension(char* out, const char* path, const char* ext);
  static void MakeUniqueOrderedFilePath(char* out, const char* folder, const char* name, const char* ext);
  static void MakeAbsoluteFilePath(char* out, const char* base, const char* path, const char* ext);
  // Control characters, ':', '\\' and '/' dropped, and leading dots; true
  // when something remains.
  static bool PreprocessName(const char* name, char* out);
  // Escapes a path for use inside double quotes of a shell command: '$',
  // '`', '"' and '\\' get a backslash. Nothing is cut inside an escape; at
  // most 259 bytes.
  static void EscapeFilePath(const char* path, char* out);
  // A path shortened to maxChars UTF-8 characters with "..." in the middle.
  static void CompactFilePath(char* out, const char* path, unsigned long maxChars);

  // Tests.
  static bool IsErrorAlreadyExists();
  // True only when another descriptor holds a lock on the file.
  static bool TestFileShareWriteBlocked(const char* path);

  // Folder trees.
  [[nodiscard]] static bool CreateFolderTree(const char* path);
  [[nodiscard]] static bool CopyFile(const char* source, const char* destination);
  // Creates or truncates the file (a new one gets mode) and writes all the
  // bytes; false when any write or the close fails, or when the name is a
  // symbolic link (never followed: core/files/output_file.h).
  [[nodiscard]] static bool WriteWholeFile(const char* path, const void* data, size_t size, unsigned mode);
  static void CopyFolderFiles(const char* source, const char* destination);
  static bool DeleteFolderTree(const char* path);
  static bool DeleteFolderTreeAlways(const char* path);
  static bool DeleteFolderAndFiles(const char* path);
  static void SetFolderSecurityAllAccess(const char* path);
  static bool GetInstalledApplicationExePath(char* out, const char* bundleName);

  // Look-up tables.
  static const char* GetMimeTypeFromFileExtension(const char* ext);
  static void GetSizeFormattedBytes(uint64_t bytes, char* out);

  // Special folders (special_folders.cpp; out: 260 bytes).
  static void GetUserFolder(char* out);
  static void GetUserDataFolder(char* out);
  static void GetUserDataFolderApp(char* out);
  static void GetUserDataFolderAppSubFolder(const char* name, char* out);
  static void GetSharedDataFolderApp(char* out);
  static void GetTempFolder(char* out);
  static void GetUserMusicFolder(char* out);
  static void GetUserVideoFolder(char* out);
  static void GetUserPicturesFolder(char* out);
  static void GetUserApplicationsFolder(char* out);
  static void GetUserDocumentsFolder(char* out);
  static void GetUserDownloadFolder(char* out);
  static void GetUserDesktopFolder(char* out);
  static void GetApplicationsFolder(char* out);
  static void GetHelpFolder(char* out);
  static void GetProgramFolderApp(char* out);

  // Reads the entries of one folder that match a wildcard pattern.
  class FolderIterator {
   public:
    FolderIterator();
    explicit FolderIterator(const char* path);
    FolderIterator(const char* folder, const char* pattern);
    virtual ~FolderIterator();
    FolderIterator(const FolderIterator&) = delete;
    FolderIterator& operator=(const FolderIterator&) = delete;

    // path names an existing regular file: its folder, with its name as
    // the pattern; otherwise the folder path with the pattern "*". A folder
    // path longer than 259 bytes is not opened (cut, it would name another
    // folder).
    bool Open(const char* path);
    bool Open(const char* folder, const char* pattern);
    bool Next();
    void Close();

    bool IsOpen() const { return dir != nullptr; }
    // The name of the current entry.
    const char* GetName() const { return entry ? entry->d_name : ""; }
    const char* GetFolder() const { return folder; }
    // The folder joined with the current entry's name; false when that path
    // does not fit 259 bytes (out then holds the cut path, which names some
    // other entry or none: do not act on it).
    bool GetPath(char* out) const;
    // True when the current entry is a folder (links are not followed).
    bool IsFolder() const;
    bool IsDotFolderOrMetadata(const char* name) const;

   protected:
    bool _GetNextFile();
    virtual bool _Matches(const char* name) const;

    DIR* dir = nullptr;
    struct dirent* entry = nullptr;
    char folder[260] = {};
    char pattern[260] = {};
  };

  class FolderIteratorAllFiles : public FolderIterator {
   public:
    FolderIteratorAllFiles() = default;
    explicit FolderIteratorAllFiles(const char* path) { Open(path); }
    FolderIteratorAllFiles(const char* folder, const char* pattern) { Open(folder, pattern); }

   protected:
    bool _Matches(const char* name) const override;
  };
};

// Holds an exclusive lock file beside a path ("x.wav" is guarded by "x.lck").
// A symbolic link at the lock file's name is not followed: no lock then.
class LLockFile {
 public:
  LLockFile() = default;
  ~LLockFile();
  LLockFile(const LLockFile&) = delete;
  LLockFile& operator=(const LLockFile&) = delete;

  // Releases any held lock, then creates and locks the lock file without
  // waiting. True only when the lock is held now.
  bool Lock(const char* path);
  // Closes and deletes the held lock file, if any.
  void Unlock();
  bool IsLocked() const { return fd >= 0; }
  const char* GetLockPath() const { return lockPath; }

 private:
  int fd = -1;
  char lockPath[260] = {};
};

// One copy job: data and modification time, under shared and exclusive
// flock locks, with progress, cancellation and removal of a partial copy. A
// destination that is a symbolic link is refused (never written through).
struct LProcessCopyFile {
  const char* source;
  const char* destination;
};

// 0 done, 1 cancelled, 2 failed.
int Process(LProcessInterface& job, LProcessCopyFile const& copy);
