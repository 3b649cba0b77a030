// The bookmark store: files and folders the user chose, kept across runs
// under keys the callers choose, with access started and stopped by
// reference counts.
//
// There is no application sandbox here: a bookmark is the path itself, and
// starting or stopping access only counts. The stored form is the
// process's settings domain (core/settings/prefs.h): "SECURITY_BOOKMARK_KEYS"
// holds the keys, one a line, in the order they were added, and each key
// holds its bookmark's path. Every change of the stored keys is a locked
// read-modify-write of the domain, so processes adding keys at once keep
// every key.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline constexpr const char* kLBookmarkKeysKey = "SECURITY_BOOKMARK_KEYS";

class LSandboxBookmarkItem {
 public:
  bool StartAccessingSecurityScopedResource();
  bool StopAccessingSecurityScopedResource();
  // False when the key is there already (or is empty or holds a line
  // break); otherwise adds it and a reference.
  bool AddKey(const char* key);
  // False when the key is not there; otherwise removes it and a reference.
  bool RemoveKey(const char* key);
  void CopyFrom(LSandboxBookmarkItem& other);

  const std::string& GetPath() const { return m_path; }
  bool IsAccessing();
  bool IsSaved() const { return m_saved; }
  bool IsCopied() const { return m_copied; }
  bool GetUserFlag() const { return m_userFlag; }
  uint64_t GetReferenceCount();
  std::vector<std::string> GetKeys();

 private:
  friend class LSandboxBookmarkManager;
  std::string m_path;
  bool m_accessing = false;
  bool m_userFlag = true;
  bool m_saved = false;
  std::vector<std::string> m_keys;
  bool m_copied = false;
  std::recursive_mutex m_lock;
  uint64_t m_references = 0;
};

class LSandboxBookmarkManager {
 public:
  static LSandboxBookmarkManager* pInstance;

  // Makes the instance (restoring the stored bookmarks) when there is none.
  static void Create();
  static void Destroy();

  static bool AddFilePath(const char* path, bool userFlag, bool save, const char* key);
  static bool AddFilePathToSettings(const char* path, bool flag, const char* key);
  static bool StartAccessingSecurityScopedResource(const char* path);
  static bool StopAccessingSecurityScopedResource(const char* path);
  static bool IsAccessStarted(const char* path);
  static void Retain(const char* path);
  static void Release(const char* path);
  // No path is reachable without a bookmark's bookkeeping here: false.
  static bool IsAccessAllowedByEntitlement(const char* path, bool flag);

  bool InstanceAddFilePath(const char* path, bool save, bool userFlag, const char* key);
  bool InstanceAddFilePathToSettings(const char* path, bool flag, const char* key);
  void InstanceLoadBookmarksFromFile();
  bool InstanceLoadBookmark(const std::string& key, bool& rewrite);
  void InstanceSaveBookmarksToFile(bool files);
  bool InstanceSaveBookmarkToFile(LSandboxBookmarkItem& item, const char* key);
  void InstanceAddKey(const char* key);
  LSandboxBookmarkItem* InstanceGetBookmark(const char* path);
  LSandboxBookmarkItem* InstanceGetParentBookmark(const char* path);

  const std::vector<std::string>& GetKeys() const { return m_keys; }
  // The user's Downloads, Videos, Music and Pictures folders.
  const std::string& GetDownloadFolder() const { return m_downloads; }
  const std::string& GetVideoFolder() const { return m_videos; }
  const std::string& GetMusicFolder() const { return m_music; }
  const std::string& GetPicturesFolder() const { return m_pictures; }

  LSandboxBookmarkManager();
  ~LSandboxBookmarkManager();
  LSandboxBookmarkManager(const LSandboxBookmarkManager&) = delete;
  LSandboxBookmarkManager& operator=(const LSandboxBookmarkManager&) = delete;

 private:
  using List = std::vector<std::unique_ptr<LSandboxBookmarkItem>>;
  // A regular file's list, else the folders'.
  List& ListOf(const char* path);
  // Drops the key from the stored list and its entry, under the domain's lock.
  void ForgetKey(const std::string& key);

  List m_files;    // newest first
  List m_folders;  // newest first
  std::vector<std::string> m_keys;
  std::string m_downloads, m_videos, m_music, m_pictures;
};
