// Preferences domain files: cached copies, change detection, locked atomic
// rewrites.
#include "core/settings/prefs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/runtime_folder.h"
#include "core/text/escape.h"
#include "core/text/string_short.h"
#include "core/text/xml.h"
#include "core/threads/flock_timed.h"
#include "core/threads/lock_object.h"

namespace {

constexpr unsigned kLockTimeoutMs = 10000;
constexpr const char* kRootName = "preferences";
constexpr const char* kEntryName = "entry";

thread_local char lastError[520];

void SetError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(lastError, sizeof lastError, format, args);
  va_end(args);
}

// A message of any length.
std::string Describe(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Describe(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(size_t(length > 0 ? length : 0), '\0');
  if (length > 0) vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};
  struct timespec changed = {};

  void From(const struct stat& info) {
    exists = true;
    device = info.st_dev;
    inode = info.st_ino;
    size = info.st_size;
    modified = info.st_mtim;
    changed = info.st_ctim;
  }
  bool operator==(const FileIdentity& o) const {
    if (exists != o.exists) return false;
    if (!exists) return true;
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

struct Domain {
  Domain* next = nullptr;
  char name[260] = {};
  char path[260] = {};
  bool loaded = false;
  FileIdentity identity;
  LHashTableTemplate<char> values;
  // Non-empty while the file on disk cannot be read or parsed.
  std::string damage;
};

LLockObject& CacheLock() {
  static LLockObject lock;
  return lock;
}

// Serialises the changes of this process: the file lock is polled, so
// threads of one process competing for it could each miss every attempt and
// be refused; they queue here instead and only other processes are met at
// the file lock.
LLockObject& EditLock() {
  static LLockObject lock;
  return lock;
}

// The sync hold: its depth and the files (with their folders) written
// without an fsync while it was on.
struct SyncHold {
  std::mutex lock;
  int depth = 0;
  std::set<std::pair<std::string, std::string>> written;
};

SyncHold& TheSyncHold() {
  static SyncHold hold;
  return hold;
}

// Whether a file just written is left unsynced (noted for the end of the hold).
bool NoteUnsyncedWrite(const char* path, const char* folder) {
  SyncHold& hold = TheSyncHold();
  std::lock_guard<std::mutex> guard(hold.lock);
  if (hold.depth == 0) return false;
  hold.written.emplace(path, folder);
  return true;
}

void SyncPath(const char* path, int flags) {
  const int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

Domain*& DomainList() {
  static Domain* head = nullptr;
  return head;
}

bool ValidDomainName(const char* domain) {
  if (domain == nullptr || domain[0] == 0 || domain[0] == '.' || strlen(domain) > 200) return false;
  for (const char* p = domain; *p; p++) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Texts that would not read back unchanged from an attribute (control
// characters, bytes that are not UTF-8) are stored percent-encoded.
bool NeedsEncoding(const char* text) { return !LXMLIsPlainText(text); }

// Creates the folder and its missing parents; the last one private (0700).
bool MakeFolder(const char* path) {
  char partial[260];
  size_t n = strlen(path);
  if (n >= sizeof partial) return false;
  memcpy(partial, path, n + 1);
  for (size_t i = 1; i <= n; i++) {
    if (partial[i] != '/' && partial[i] != 0) continue;
    char saved = partial[i];
    partial[i] = 0;
    if (mkdir(partial, i == n ? 0700 : 0755) != 0 && errno != EEXIST) return false;
    partial[i] = saved;
  }
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether what fd has open is this user's and writable by no one else; why
// names shown otherwise.
bool IsOwnAndClosed(int fd, const std::string& shown, std::string& why) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    why = Describe("%s cannot be examined: %s", shown.c_str(), strerror(errno));
    return false;
  }
  if (info.st_uid != geteuid()) {
    why = Describe("%s belongs to another user (%u)", shown.c_str(), unsigned(info.st_uid));
    return false;
  }
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    why = Describe("%s can be written by other users", shown.c_str());
    return false;
  }
  return true;
}

// Opens the preferences folder (never through a link) when it is this
// user's and no one else can write it: in a home that other users share
// (HOME=/tmp) another user may have made it, or a link in its place, to
// read or steer the settings. -1 with errno ENOENT when it does not
// exist; -1 with the message in why when it is refused.
int OpenPreferencesFolder(const char* folder, std::string& why) {
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat info;
    if (error == ENOENT)
      why.clear();
    else if (lstat(folder, &info) == 0 && S_ISLNK(info.st_mode))
      why = Describe("The preferences folder %s is a symbolic link, which is not followed; settings are neither "
                     "read from it nor saved there",
                     folder);
    else
      why = Describe("The preferences folder %s cannot be opened: %s", folder, strerror(error));
    errno = error;
    return -1;
  }
  std::string reason;
  if (!IsOwnAndClosed(fd, Describe("The preferences folder %s", folder), reason)) {
    why = reason + "; settings are neither read from it nor saved there";
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// The file name of a domain's file in its folder.
const char* FileNameOf(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Reads the whole file name in the folder open at folderFd (never through
// a link); false with the reason in error.
bool ReadWholeFile(int folderFd, const char* name, LStringLongTemplate<char>& text, FileIdentity& identity,
                   char* error, size_t errorSize) {
  int fd = openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      identity = FileIdentity();
      text.Free();
      return true;
    }
    snprintf(error, errorSize, "cannot open it: %s", strerror(errno));
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    snprintf(error, errorSize, "it is not a regular file");
    close(fd);
    return false;
  }
  identity.From(info);
  text.Empty();
  if (!text.Reserve(uint64_t(info.st_size) + 1)) {
    snprintf(error, errorSize, "it is too large to read");
    close(fd);
    return false;
  }
  char buffer[16384];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      snprintf(error, errorSize, "cannot read it: %s", strerror(errno));
      close(fd);
      return false;
    }
    if (got == 0) break;
    if (memchr(buffer, 0, size_t(got)) != nullptr) {
      snprintf(error, errorSize, "it holds a NUL byte");
      close(fd);
      return false;
    }
    text.Append(buffer, uint64_t(got));
  }
  close(fd);
  return true;
}

// Parses the document into values; false with the reason in error (values
// then hold what could be read).
bool ParseDomain(const char* text, LHashTableTemplate<char>& values, char* error, size_t errorSize) {
  values.RemoveAll();
  // A file without a single non-blank byte holds no values.
  bool blank = true;
  for (const char* p = text; *p && blank; p++)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') blank = false;
  if (blank) return true;

  LXMLDocument document;
  char xmlError[260] = {};
  // The reader makes something of almost any text; whether the file is
  // sound is the strict check's to say.
  LXMLCheckWellFormed(text, strlen(text), LXMLCheckMode::Document, xmlError);
  char readerError[260] = {};
  document.LoadFromBuffer(text, readerError);
  if (!xmlError[0]) memcpy(xmlError, readerError, sizeof xmlError);
  const LXMLElement* root = nullptr;
  for (const LXMLElement* child = document.children.head; child; child = child->next) {
    if (child->IsText() || child->name[0] == '?' || child->name[0] == '!') continue;
    if (root == nullptr && strcmp(child->name, kRootName) == 0) {
      root = child;
      continue;
    }
    if (!xmlError[0]) snprintf(xmlError, sizeof xmlError, "unexpected element <%.200s>", child->name);
  }
  if (root == nullptr && !xmlError[0]) snprintf(xmlError, sizeof xmlError, "no <%s> element", kRootName);
  if (root) {
    for (const LXMLElement* entry = root->children.head; entry; entry = entry->next) {
      if (entry->IsText() || entry->name[0] == '!') continue;
      if (strcmp(entry->name, kEntryName) != 0) {
        if (!xmlError[0]) snprintf(xmlError, sizeof xmlError, "unexpected element <%.200s>", entry->name);
        continue;
      }
      LStringLongTemplate<char> key, value;
      if (auto* node = entry->attributes.Find("pkey"))
        LUrlDecodeAppend(&key, node->value ? node->value->GetText() : "", nullptr);
      else if (auto* plain = entry->attributes.Find("key"))
        key = plain->value ? plain->value->GetText() : "";
      if (auto* node = entry->attributes.Find("pvalue"))
        LUrlDecodeAppend(&value, node->value ? node->value->GetText() : "", nullptr);
      else if (auto* plain = entry->attributes.Find("value"))
        value = plain->value ? plain->value->GetText() : "";
      if (key.IsEmpty()) {
        if (!xmlError[0]) snprintf(xmlError, sizeof xmlError, "an entry without a key");
        continue;
      }
      values.SetAt(key.GetText(), value.GetText());
    }
  }
  if (xmlError[0]) {
    snprintf(error, errorSize, "%s", xmlError);
    return false;
  }
  return true;
}

// Brings the copy in memory up to date with the file. Called with the cache
// lock held. False when the file exists and is damaged (domain->damage).
bool Refresh(Domain* domain) {
  struct stat info;
  FileIdentity current;
  const std::string folder(domain->path, size_t(FileNameOf(domain->path) - 1 - domain->path));
  std::string refused;
  const int folderFd = OpenPreferencesFolder(folder.c_str(), refused);
  if (folderFd < 0 && errno != ENOENT) {
    // A folder of another user's is never read: nothing of it is answered.
    if (domain->damage != refused) fprintf(stderr, "%s\n", refused.c_str());
    domain->damage = refused;
    domain->values.RemoveAll();
    domain->loaded = false;
    return false;
  }
  if (folderFd >= 0 && fstatat(folderFd, FileNameOf(domain->path), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    current.From(info);
  } else if (folderFd >= 0 && errno != ENOENT) {
    // Keep the copy, report the file as unreadable and look again next time.
    domain->damage = Describe("The preferences file %s cannot be read: %s",
             domain->path, strerror(errno));
    domain->loaded = false;
    close(folderFd);
    return false;
  }
  if (domain->loaded && current == domain->identity) {
    if (folderFd >= 0) close(folderFd);
    return domain->damage.empty();
  }

  LStringLongTemplate<char> text;
  FileIdentity read;
  char reason[300] = {};
  bool readable = true;
  if (folderFd >= 0) {
    readable = ReadWholeFile(folderFd, FileNameOf(domain->path), text, read, reason, sizeof reason);
    close(folderFd);
  } else {
    text.Free();
  }
  if (!readable) {
    // Keep the copy (the file may be readable again soon) and try again at
    // the next access.
    domain->damage = Describe("The preferences file %s cannot be read (%s)",
             domain->path, reason);
    domain->loaded = false;
    return false;
  }
  LHashTableTemplate<char> parsed;
  bool ok = ParseDomain(text.GetText(), parsed, reason, sizeof reason);
  domain->loaded = true;
  domain->identity = read;
  if (!ok) {
    bool first = domain->damage.empty();
    domain->damage = Describe(
             "The preferences file %s is damaged (%s); its settings are kept as they are and "
             "changes are not saved until it is repaired or removed",
             domain->path, reason);
    if (first) fprintf(stderr, "%s\n", domain->damage.c_str());
    // Answer what could be read.
    domain->values = parsed;
    return false;
  }
  domain->damage.clear();
  domain->values = parsed;
  return true;
}

Domain* FindDomain(const char* name) {
  if (!ValidDomainName(name)) {
    SetError("Invalid preferences domain name \"%.200s\"", name ? name : "");
    return nullptr;
  }
  char path[260];
  if (!LPrefsGetDomainPath(path, name)) {
    SetError("The preferences file of \"%.200s\" has a path too long for the system", name);
    return nullptr;
  }
  for (Domain* d = DomainList(); d; d = d->next) {
    if (strcmp(d->name, name) == 0) {
      // The folder follows XDG_CONFIG_HOME, which tests change.
      if (strcmp(d->path, path) != 0) {
        memcpy(d->path, path, sizeof path);
        d->loaded = false;
        d->damage.clear();
        d->values.RemoveAll();
      }
      return d;
    }
  }
  Domain* d = new Domain;
  snprintf(d->name, sizeof d->name, "%s", name);
  memcpy(d->path, path, sizeof path);
  d->next = DomainList();
  DomainList() = d;
  return d;
}

void Serialise(const LHashTableTemplate<char>& values, const char* domainName, LStringLongTemplate<char>& out) {
  LXMLDocument document;
  LXMLElement* declaration = document.AddElement("?xml");
  declaration->attributes.SetAt("version", "1.0");
  declaration->attributes.SetAt("encoding", "UTF-8");
  LXMLElement* root = document.AddElement(kRootName);
  root->attributes.SetAt("domain", domainName);
  for (auto* node = values.First(); node; node = LHashTableTemplate<char>::Next(node)) {
    LXMLElement* entry = root->AddElement(kEntryName);
    const char* key = node->key.GetText();
    const char* value = node->value ? node->value->GetText() : "";
    if (NeedsEncoding(key)) {
      LStringLongTemplate<char> encoded;
      LUrlEncodeAppend(&encoded, key);
      entry->attributes.SetAt("pkey", encoded.GetText());
    } else {
      entry->attributes.SetAt("key", key);
    }
    if (NeedsEncoding(value)) {
      LStringLongTemplate<char> encoded;
      LUrlEncodeAppend(&encoded, value);
      entry->attributes.SetAt("pvalue", encoded.GetText());
    } else {
      entry->attributes.SetAt("value", value);
    }
  }
  document.SaveToBuffer(out, 0);
}

bool WriteAll(int fd, const char* data, uint64_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= uint64_t(n);
  }
  return true;
}

// Creates a new file ".<name>.<random>" in the folder open at folderFd
// (exclusively, never through a link); its name goes to temp.
int CreateTemporary(int folderFd, const char* name, std::string& temp) {
  for (int attempt = 0; attempt < 100; attempt++) {
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) return -1;
    char tail[16];
    snprintf(tail, sizeof tail, "%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
             bytes[5]);
    temp = std::string(".") + name + "." + tail;
    const int fd = openat(folderFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes the domain through a temporary file and rename inside the folder
// open at folderFd; called with the domain's file lock and the cache lock
// held.
bool WriteDomain(Domain* domain, const LHashTableTemplate<char>& values, const char* folder, int folderFd) {
  LStringLongTemplate<char> text;
  Serialise(values, domain->name, text);
  std::string temp;
  int fd = CreateTemporary(folderFd, domain->name, temp);
  if (fd < 0) {
    SetError("Cannot create a temporary file in %s: %s", folder, strerror(errno));
    return false;
  }
  int failure = 0;
  if (fchmod(fd, 0600) != 0) failure = errno;
  if (!failure && !WriteAll(fd, text.GetText(), text.GetLength())) failure = errno ? errno : EIO;
  const bool held = NoteUnsyncedWrite(domain->path, folder);
  if (!failure && !held && fsync(fd) != 0) failure = errno;
  if (close(fd) != 0 && !failure) failure = errno;
  if (!failure && renameat(folderFd, temp.c_str(), folderFd, FileNameOf(domain->path)) != 0) failure = errno;
  if (failure) {
    unlinkat(folderFd, temp.c_str(), 0);
    SetError("Cannot write the preferences file %s: %s", domain->path, strerror(failure));
    return false;
  }
  // The rename is durable once the folder is synchronised (at the end of
  // the hold, during one).
  if (!held) fsync(folderFd);
  struct stat info;
  if (fstatat(folderFd, FileNameOf(domain->path), &info, AT_SYMLINK_NOFOLLOW) == 0) domain->identity.From(info);
  else domain->identity = FileIdentity();
  domain->values = values;
  domain->loaded = true;
  domain->damage.clear();
  return true;
}

struct SetValueContext {
  const char* key;
  const char* value;
};

bool SetValueEdit(LHashTableTemplate<char>& values, void* context) {
  auto* change = static_cast<SetValueContext*>(context);
  if (change->value == nullptr) return values.RemoveKey(change->key);
  const char* old = values.Lookup(change->key, nullptr);
  if (old && strcmp(old, change->value) == 0) return false;
  values.SetAt(change->key, change->value);
  return true;
}

}  // namespace

namespace {

// Copies a path into a 260-byte buffer; false, out empty, when it does not fit.
bool PutPath(char* out, const std::string& path) {
  if (path.size() > 259) {
    out[0] = 0;
    return false;
  }
  memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

bool LPrefsGetFolder(char* out) {
  const char* config = getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && config[0] == '/') {
    base = config;
  } else {
    // Without $HOME the account's own home, never a shared folder where
    // another user could make the settings folder first.
    const std::string home = LGetHomeFolder();
    if (home.empty()) {
      out[0] = 0;
      return false;
    }
    base = home + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return PutPath(out, base + "/movra");
}

bool LPrefsGetDomainPath(char* out, const char* domain) {
  char folder[260];
  if (!ValidDomainName(domain) || !LPrefsGetFolder(folder)) {
    out[0] = 0;
    return false;
  }
  return PutPath(out, std::string(folder) + "/" + domain + ".xml");
}

bool LPrefsCopyValue(const char* domain, const char* key, LStringLongTemplate<char>& out) {
  out.Free();
  LLockObjectScope scope(CacheLock());
  Domain* d = FindDomain(domain);
  if (d == nullptr || key == nullptr) return false;
  Refresh(d);
  const char* value = d->values.Lookup(key, nullptr);
  if (value == nullptr) return false;
  out = value;
  return true;
}

bool LPrefsCopyKeyList(const char* domain, LStringListTemplate<char>& keys) {
  keys.RemoveAll();
  LLockObjectScope scope(CacheLock());
  Domain* d = FindDomain(domain);
  if (d == nullptr) return false;
  bool ok = Refresh(d);
  for (auto* node = d->values.First(); node; node = LHashTableTemplate<char>::Next(node))
    keys.Add(node->key.GetText());
  if (!ok) SetError("%s", d->damage.c_str());
  return ok;
}

bool LPrefsSetValue(const char* domain, const char* key, const char* value) {
  if (key == nullptr || key[0] == 0) {
    SetError("An empty preferences key cannot be stored");
    return false;
  }
  SetValueContext change{key, value};
  return LPrefsEdit(domain, SetValueEdit, &change);
}

bool LPrefsEdit(const char* domain, LPrefsEditFunction edit, void* context) {
  lastError[0] = 0;
  char path[260];
  if (!LPrefsGetDomainPath(path, domain)) {
    if (ValidDomainName(domain))
      SetError("The preferences file of \"%.200s\" has a path too long for the system", domain);
    else
      SetError("Invalid preferences domain name \"%.200s\"", domain ? domain : "");
    return false;
  }
  LLockObjectScope editScope(EditLock());
  char folder[260];
  LPrefsGetFolder(folder);
  if (!MakeFolder(folder)) {
    SetError("Cannot create the preferences folder %s: %s", folder, strerror(errno));
    return false;
  }
  // Everything below goes through the folder that was checked, never
  // through its name again.
  std::string why;
  const int folderFd = OpenPreferencesFolder(folder, why);
  if (folderFd < 0) {
    if (why.empty()) why = Describe("Cannot open the preferences folder %s: %s", folder, strerror(errno));
    SetError("%s", why.c_str());
    return false;
  }
  const std::string lockName = std::string(domain) + ".lock";
  const std::string lockPath = std::string(folder) + "/" + lockName;
  int lockFd = openat(folderFd, lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFd < 0) {
    const int error = errno;
    struct stat info;
    if (fstatat(folderFd, lockName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
      SetError("The lock file %s is a symbolic link, which is not followed; the change was not saved",
               lockPath.c_str());
    else
      SetError("Cannot open the lock file %s: %s", lockPath.c_str(), strerror(error));
    close(folderFd);
    return false;
  }
  struct stat lockInfo;
  if (fstat(lockFd, &lockInfo) != 0 || !S_ISREG(lockInfo.st_mode) ||
      !IsOwnAndClosed(lockFd, "The lock file " + lockPath, why)) {
    if (why.empty()) why = "The lock file " + lockPath + " is not a regular file";
    SetError("%s; the change was not saved", why.c_str());
    close(lockFd);
    close(folderFd);
    return false;
  }
  if (flocktimed(lockFd, LOCK_EX | LOCK_NB, kLockTimeoutMs) != 0) {
    close(lockFd);
    close(folderFd);
    SetError("The preferences file %s stayed locked by another process; the change was not saved", path);
    return false;
  }
  bool ok = false;
  {
    LLockObjectScope scope(CacheLock());
    Domain* d = FindDomain(domain);
    if (d != nullptr) {
      if (!Refresh(d)) {
        SetError("%s", d->damage.c_str());
      } else {
        LHashTableTemplate<char> values(d->values);
        ok = edit(values, context) ? WriteDomain(d, values, folder, folderFd) : true;
      }
    }
  }
  flock(lockFd, LOCK_UN);
  close(lockFd);
  close(folderFd);
  if (ok) lastError[0] = 0;
  return ok;
}

const char* LPrefsGetLastError() { return lastError; }

void LPrefsFlushCache() {
  LLockObjectScope scope(CacheLock());
  while (Domain* d = DomainList()) {
    DomainList() = d->next;
    delete d;
  }
}

void LPrefsHoldSync() {
  SyncHold& hold = TheSyncHold();
  std::lock_guard<std::mutex> guard(hold.lock);
  ++hold.depth;
}

void LPrefsEndHoldSync() {
  // No change is half-way (noted, not yet renamed) while the list is taken.
  LLockObjectScope editScope(EditLock());
  std::set<std::pair<std::string, std::string>> written;
  {
    SyncHold& hold = TheSyncHold();
    std::lock_guard<std::mutex> guard(hold.lock);
    if (hold.depth == 0 || --hold.depth > 0) return;
    written.swap(hold.written);
  }
  // Each file as it is now (a later write may have replaced it: that one is
  // synced then), then each folder once.
  std::set<std::string> folders;
  for (const auto& [path, folder] : written) {
    SyncPath(path.c_str(), O_RDONLY);
    folders.insert(folder);
  }
  for (const std::string& folder : folders) SyncPath(folder.c_str(), O_RDONLY | O_DIRECTORY);
}
