/*
 * Keeps bookmark items in two in-memory lists, one for regular files and one for folders, and
 * mirrors their keys and paths into the process's settings domain. Changes to the stored form are
 * described by a KeysEdit and carried out by ApplyKeysEdit inside one LPrefsEdit call. Creating
 * the manager restores an item for each stored key whose path still exists and forgets the other
 * keys. The static methods work on pInstance and do nothing useful before Create or after Destroy.
 * An item leaves its list when Release finds no more than one reference, while its stored key
 * remains for the next run.
 */
#include "core/settings/bookmark_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/files/file.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"

namespace {

bool IsRegularFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// A line break would split the key in two in the stored list, and the list's own name would let a
// bookmark's path overwrite the list, since both live in the same domain.
bool UsableKey(const char* key) { return key && *key && !strchr(key, '\n') && strcmp(key, kLBookmarkKeysKey) != 0; }

// Blank lines and repeats are dropped and the first position wins: "A\n\nB\nA" gives A, B. The
// terminating NUL ends a line too, so the last key needs no line break. The text must not be null.
std::vector<std::string> SplitKeys(const char* text) {
  std::vector<std::string> keys;
  std::string line;
  for (const char* p = text;; p++) {
    if (*p == '\n' || *p == 0) {
      if (!line.empty() && std::find(keys.begin(), keys.end(), line) == keys.end()) keys.push_back(line);
      line.clear();
      if (*p == 0) break;
    } else {
      line += *p;
    }
  }
  return keys;
}

// The inverse of SplitKeys: A and B give "A\nB". The test for empty text puts a separator before
// every key but the first, which relies on keys never being empty.
std::string JoinKeys(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& k : keys) text += (text.empty() ? "" : "\n") + k;
  return text;
}

std::vector<std::string> StoredKeys() {
  LStringLongTemplate<char> text;
  LPrefsCopyValue(LSettingGetDomain(), kLBookmarkKeysKey, text);
  return SplitKeys(text.GetText());
}

// One locked change of the stored keys: keys to add at the end when
// missing, one key to drop with its entry, entries to set.
struct KeysEdit {
  std::vector<std::string> add;
  std::string drop;
  std::vector<std::pair<std::string, std::string>> set;
};

// Works on the values as they are stored at this moment, not on an earlier copy, so keys added by
// other processes survive. The drop runs after the additions and before the entries are set; an
// empty drop means that nothing is dropped.
bool ApplyKeysEdit(LHashTableTemplate<char>& values, void* context) {
  const KeysEdit& edit = *static_cast<const KeysEdit*>(context);
  const auto* node = values.Find(kLBookmarkKeysKey);
  std::vector<std::string> keys = SplitKeys(node && node->value ? node->value->GetText() : "");
  for (const std::string& k : edit.add)
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  if (!edit.drop.empty()) {
    keys.erase(std::remove(keys.begin(), keys.end(), edit.drop), keys.end());
    values.RemoveKey(edit.drop.c_str());
  }
  for (const auto& [key, value] : edit.set) values.SetAt(key.c_str(), value.c_str());
  if (keys.empty())
    values.RemoveKey(kLBookmarkKeysKey);
  else
    values.SetAt(kLBookmarkKeysKey, JoinKeys(keys).c_str());
  return true;
}

bool EditKeys(KeysEdit& edit) { return LPrefsEdit(LSettingGetDomain(), ApplyKeysEdit, &edit); }

// A folder holds the path when the path is the folder or lies inside it.
bool Covers(const std::string& folder, const char* path) {
  // For the folder "/a/b" n is 4: "/a/b/c" has '/' at index 4 and is covered, "/a/bc" has 'c'
  // there and is not. The last test serves folders that end in a slash, such as "/", where the
  // character after the prefix already belongs to a name.
  const size_t n = folder.size();
  if (n == 0 || strncmp(folder.c_str(), path, n) != 0) return false;
  return path[n] == 0 || path[n] == '/' || folder.back() == '/';
}

}  // namespace

// --- Items -----------------------------------------------------------------

bool LSandboxBookmarkItem::StartAccessingSecurityScopedResource() {
  // Access is a flag and does not nest: one stop undoes any number of starts. The reference count
  // is separate and is not changed here.
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_accessing = true;
  return true;
}

bool LSandboxBookmarkItem::StopAccessingSecurityScopedResource() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_accessing = false;
  return true;
}

// Each key counts as one reference, so an item saved under a single key starts with a count of 1,
// while an item added without saving has 0.
bool LSandboxBookmarkItem::AddKey(const char* key) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!UsableKey(key) || std::find(m_keys.begin(), m_keys.end(), key) != m_keys.end()) return false;
  m_keys.emplace_back(key);
  m_references++;
  return true;
}

bool LSandboxBookmarkItem::RemoveKey(const char* key) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const auto it = key ? std::find(m_keys.begin(), m_keys.end(), key) : m_keys.end();
  if (it == m_keys.end()) return false;
  m_keys.erase(it);
  // Release can lower the count below the number of keys. With two keys and one Release the count
  // is 1; removing both keys would then wrap the unsigned count without this test.
  if (m_references > 0) m_references--;
  return true;
}

void LSandboxBookmarkItem::CopyFrom(LSandboxBookmarkItem& other) {
  // Copying an item onto itself changes nothing, so it is not marked as a copy.
  if (&other == this) return;
  // Takes both locks without a deadlock, even when two threads copy the same pair in opposite
  // directions.
  std::scoped_lock lock(m_lock, other.m_lock);
  m_copied = true;
  m_path = other.m_path;
  m_accessing = other.m_accessing;
  m_userFlag = other.m_userFlag;
  m_saved = other.m_saved;
  m_keys = other.m_keys;
  m_references = other.m_references;
}

bool LSandboxBookmarkItem::IsAccessing() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_accessing;
}

uint64_t LSandboxBookmarkItem::GetReferenceCount() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_references;
}

std::vector<std::string> LSandboxBookmarkItem::GetKeys() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_keys;
}

// --- The manager -------------------------------------------------------------

LSandboxBookmarkManager* LSandboxBookmarkManager::pInstance = nullptr;

LSandboxBookmarkManager::LSandboxBookmarkManager() {
  char folder[260];
  LFile::GetUserDownloadFolder(folder);
  m_downloads = folder;
  LFile::GetUserVideoFolder(folder);
  m_videos = folder;
  LFile::GetUserMusicFolder(folder);
  m_music = folder;
  LFile::GetUserPicturesFolder(folder);
  m_pictures = folder;
  InstanceLoadBookmarksFromFile();
}

LSandboxBookmarkManager::~LSandboxBookmarkManager() {
  // Our keys join what is stored now: another process's keys stay.
  KeysEdit edit;
  edit.add = m_keys;
  if (!m_keys.empty()) EditKeys(edit);
  for (List* list : {&m_files, &m_folders})
    for (auto& item : *list) item->StopAccessingSecurityScopedResource();
}

void LSandboxBookmarkManager::Create() {
  if (!pInstance) pInstance = new LSandboxBookmarkManager();
}

// Frees every item, so pointers from InstanceGetBookmark and InstanceGetParentBookmark end here.
// Clearing pInstance makes the static calls return early and lets Create build a fresh manager.
void LSandboxBookmarkManager::Destroy() {
  delete pInstance;
  pInstance = nullptr;
}

// The choice follows the file system at the time of the call and is not remembered. Directories
// and missing paths both give m_folders, which is why InstanceAddFilePath tests for existence
// first.
LSandboxBookmarkManager::List& LSandboxBookmarkManager::ListOf(const char* path) {
  return IsRegularFile(path) ? m_files : m_folders;
}

// The key must leave m_keys as well as the settings, because the destructor adds everything in
// m_keys back to the stored list.
void LSandboxBookmarkManager::ForgetKey(const std::string& key) {
  m_keys.erase(std::remove(m_keys.begin(), m_keys.end(), key), m_keys.end());
  KeysEdit edit;
  edit.drop = key;
  EditKeys(edit);
}

void LSandboxBookmarkManager::InstanceLoadBookmarksFromFile() {
  for (const std::string& k : StoredKeys())
    if (std::find(m_keys.begin(), m_keys.end(), k) == m_keys.end()) m_keys.push_back(k);
  bool rewrite = false;
  // A copy, because InstanceLoadBookmark may call ForgetKey, which erases from m_keys during the
  // loop.
  const std::vector<std::string> keys = m_keys;
  for (const std::string& key : keys) {
    bool again = false;
    InstanceLoadBookmark(key, again);
    rewrite = rewrite || again;
  }
  if (rewrite) {
    InstanceSaveBookmarksToFile(true);
    InstanceSaveBookmarksToFile(false);
  }
}

// Returns true when an item was restored. A key without a path is simply forgotten; a path that no
// longer exists also sets rewrite, so that the caller stores the remaining items again.
bool LSandboxBookmarkManager::InstanceLoadBookmark(const std::string& key, bool& rewrite) {
  rewrite = false;
  LStringLongTemplate<char> data;
  LPrefsCopyValue(LSettingGetDomain(), key.c_str(), data);
  const std::string path = data.GetText();
  if (path.empty()) {
    ForgetKey(key);
    return false;
  }
  // A bookmark whose path is gone (or too long for a path buffer) is stale.
  if (path.size() > 259 || !Exists(path.c_str())) {
    rewrite = true;
    ForgetKey(key);
    return false;
  }
  auto item = std::make_unique<LSandboxBookmarkItem>();
  item->m_path = path;
  if (!item->AddKey(key.c_str()) || !item->StartAccessingSecurityScopedResource()) return false;
  item->m_saved = true;
  List& list = ListOf(path.c_str());
  list.insert(list.begin(), std::move(item));
  return true;
}

// Writes only the entry that holds the path. The key is not listed until InstanceAddKey runs, so
// callers need both for the bookmark to be restored.
bool LSandboxBookmarkManager::InstanceSaveBookmarkToFile(LSandboxBookmarkItem& item, const char* key) {
  if (!UsableKey(key)) return false;
  KeysEdit edit;
  edit.set.emplace_back(key, item.m_path);
  if (!EditKeys(edit)) return false;
  item.m_saved = true;
  return true;
}

// Collects the entries of one list into a single edit, so they are stored under one lock. Items
// that were never saved are left out.
void LSandboxBookmarkManager::InstanceSaveBookmarksToFile(bool files) {
  KeysEdit edit;
  for (auto& item : files ? m_files : m_folders) {
    if (!item->m_saved) continue;
    for (const std::string& key : item->GetKeys()) edit.set.emplace_back(key, item->m_path);
  }
  if (!edit.set.empty()) EditKeys(edit);
}

void LSandboxBookmarkManager::InstanceAddKey(const char* key) {
  if (!UsableKey(key)) return;
  if (std::find(m_keys.begin(), m_keys.end(), key) == m_keys.end()) m_keys.emplace_back(key);
  KeysEdit edit;
  edit.add.emplace_back(key);
  EditKeys(edit);
}

// True means that the path has an item, not that it was stored: a path already in its list returns
// at once, and a failed save leaves the new item in memory. The limit of 259 bytes leaves room for
// the NUL in a 260-byte buffer.
bool LSandboxBookmarkManager::InstanceAddFilePath(const char* path, bool save, bool userFlag, const char* key) {
  if (!path || !*path || strlen(path) > 259) return false;
  if (IsAccessAllowedByEntitlement(path, false)) return true;
  // A path that cannot be examined and does not exist counts as a file.
  List& list = Exists(path) ? ListOf(path) : m_files;
  for (auto& item : list)
    if (item->m_path == path) return true;
  auto item = std::make_unique<LSandboxBookmarkItem>();
  if (!item->StartAccessingSecurityScopedResource()) return false;
  item->m_path = path;
  item->m_userFlag = userFlag;
  // The reference stays valid after the move, since only the unique_ptr moves and the item keeps
  // its place on the heap.
  LSandboxBookmarkItem& added = *item;
  list.insert(list.begin(), std::move(item));
  // The entry is written before the key is listed. In the other order, a process restoring between
  // the two edits would find a listed key without a path and forget it.
  if (save && InstanceSaveBookmarkToFile(added, key)) {
    InstanceAddKey(key);
    added.AddKey(key);
  }
  return true;
}

// Stores a path that already has an item and fails for any other. The same path may be saved under
// several keys, each adding a reference to the item.
bool LSandboxBookmarkManager::InstanceAddFilePathToSettings(const char* path, bool, const char* key) {
  if (!path || IsAccessAllowedByEntitlement(path, false)) return false;
  LSandboxBookmarkItem* item = InstanceGetBookmark(path);
  if (!item || !InstanceSaveBookmarkToFile(*item, key)) return false;
  item->AddKey(key);
  InstanceAddKey(key);
  return true;
}

// The list keeps ownership; the pointer is good until Release erases the item or the manager is
// destroyed.
LSandboxBookmarkItem* LSandboxBookmarkManager::InstanceGetBookmark(const char* path) {
  if (!path) return nullptr;
  for (auto& item : ListOf(path))
    if (item->m_path == path) return item.get();
  return nullptr;
}

// The first match wins, not the deepest folder: with "/a" and "/a/b" both present, the one added
// last answers for "/a/b/c".
LSandboxBookmarkItem* LSandboxBookmarkManager::InstanceGetParentBookmark(const char* path) {
  if (!path) return nullptr;
  for (auto& item : m_folders)
    if (Covers(item->m_path, path)) return item.get();
  return nullptr;
}

// The order of save and userFlag differs between this call and InstanceAddFilePath; both are bool,
// so the compiler would not notice a mix-up.
bool LSandboxBookmarkManager::AddFilePath(const char* path, bool userFlag, bool save, const char* key) {
  return pInstance && pInstance->InstanceAddFilePath(path, save, userFlag, key);
}

bool LSandboxBookmarkManager::AddFilePathToSettings(const char* path, bool flag, const char* key) {
  return pInstance && pInstance->InstanceAddFilePathToSettings(path, flag, key);
}

// Starting an item that is already accessed returns false, as does a path without an item;
// stopping mirrors this.
bool LSandboxBookmarkManager::StartAccessingSecurityScopedResource(const char* path) {
  if (!pInstance || !path) return false;
  for (auto& item : pInstance->ListOf(path))
    if (item->m_path == path && !item->IsAccessing()) return item->StartAccessingSecurityScopedResource();
  return false;
}

bool LSandboxBookmarkManager::StopAccessingSecurityScopedResource(const char* path) {
  if (!pInstance || !path) return false;
  for (auto& item : pInstance->ListOf(path))
    if (item->m_path == path && item->IsAccessing()) return item->StopAccessingSecurityScopedResource();
  return false;
}

// A regular file counts when it has its own accessed item or lies in an accessed folder. A path
// that does not exist is tested against the folders only.
bool LSandboxBookmarkManager::IsAccessStarted(const char* path) {
  if (!pInstance || !path) return false;
  if (IsRegularFile(path))
    for (auto& item : pInstance->m_files)
      if (item->IsAccessing() && item->m_path == path) return true;
  for (auto& item : pInstance->m_folders)
    if (item->IsAccessing() && Covers(item->m_path, path)) return true;
  return false;
}

void LSandboxBookmarkManager::Retain(const char* path) {
  if (!pInstance || !path) return;
  for (auto& item : pInstance->ListOf(path))
    if (item->m_path == path) {
      std::lock_guard<std::recursive_mutex> lock(item->m_lock);
      item->m_references++;
      return;
    }
}

// A count of 2 drops to 1 and the item stays; a count of 1 or 0 removes it. The settings are not
// touched, so a saved bookmark comes back at the next Create.
void LSandboxBookmarkManager::Release(const char* path) {
  if (!pInstance || !path) return;
  List& list = pInstance->ListOf(path);
  for (auto it = list.begin(); it != list.end(); ++it) {
    LSandboxBookmarkItem& item = **it;
    if (item.m_path != path) continue;
    {
      // The inner block ends the lock before the erase below, which destroys the item together
      // with this mutex.
      std::lock_guard<std::recursive_mutex> lock(item.m_lock);
      if (item.m_references > 1) {
        item.m_references--;
        return;
      }
    }
    item.StopAccessingSecurityScopedResource();
    // The iterator and item are invalid from here on, so the loop must not continue.
    list.erase(it);
    return;
  }
}

bool LSandboxBookmarkManager::IsAccessAllowedByEntitlement(const char*, bool) { return false; }
