/*
 * Copies a driver bundle into a staging folder, checks such a copy against an expected SHA-256,
 * reads a bundle's version and removes trees. The work goes through open folder descriptors and
 * single names, not full paths, so a folder renamed or replaced midway does not redirect it. Links
 * are refused when copying and checking, and removed as links when deleting. Copying and checking
 * share the ownership rule and the depth limit, and report the first problem through why, which
 * the public functions clear at the start.
 */
#include "helper/driver_bundle.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/base/sha256.h"
#include "core/ipc/vad_link.h"
#include "core/os/plist.h"

namespace {

// Deeper than any bundle we make; it bounds the descriptors a walk holds.
constexpr int kMaxDepth = 16;
// A property list larger than this is not a driver's.
constexpr off_t kMaxInfoSize = 1 << 20;

// An open descriptor, closed with its holder.
class LFd {
 public:
  explicit LFd(int fd = -1) : fd(fd) {}
  // Two holders of one descriptor would close it twice, and the second close could hit an
  // unrelated file that had been given the same number.
  LFd(const LFd&) = delete;
  LFd& operator=(const LFd&) = delete;
  ~LFd() {
    if (fd >= 0) close(fd);
  }
  int Get() const { return fd; }

 private:
  int fd;
};

// Opens the relative path (components separated by "/") under folder, one
// component at a time without following links: folders on the way, then a
// regular file (opened without waiting, so a FIFO cannot stall us). With
// reader, only through folders it may search, to a file it may read.
int OpenBelow(int folder, const char* path, const LPathUser* reader = nullptr) {
  std::string rest = path;
  // The loop closes each folder it leaves, so it starts from a duplicate and the caller's
  // descriptor stays open.
  int current = dup(folder);
  while (current >= 0) {
    const size_t slash = rest.find('/');
    const std::string name = rest.substr(0, slash);
    const bool last = slash == std::string::npos;
    // The opens below run with this process's rights, so the reader's right to search each folder
    // has to be asked separately.
    if (reader && !LMayAccess(current, *reader, X_OK)) {
      close(current);
      return -1;
    }
    // O_NOFOLLOW covers only the final component of a path, hence one name per call. For
    // "Contents/Info.plist" the first turn opens Contents as a folder and the second opens
    // Info.plist without blocking.
    const int next =
        openat(current, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY));
    close(current);
    current = next;
    if (last) break;
    rest = rest.substr(slash + 1);
  }
  if (current < 0) return -1;
  struct stat st;
  if (fstat(current, &st) != 0 || !S_ISREG(st.st_mode) || (reader && !LMayAccess(current, *reader, R_OK))) {
    close(current);
    return -1;
  }
  return current;
}

// Calls fn with the name and the link-free status of each entry of the
// folder open at folder; false when the folder cannot be read or fn says
// stop.
bool ForEachEntry(int folder, const std::function<bool(const char*, const struct stat&)>& fn) {
  // closedir closes the descriptor it was given, and the caller still needs its own.
  const int own = dup(folder);
  if (own < 0) return false;
  DIR* dir = fdopendir(own);
  if (!dir) {
    close(own);
    return false;
  }
  // A duplicate shares its read position with the original, so without this a second listing of
  // the same folder would start where the first one ended.
  rewinddir(dir);
  bool ok = true;
  errno = 0;
  while (ok) {
    dirent* entry = readdir(dir);
    if (!entry) {
      ok = errno == 0;
      break;
    }
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    ok = fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && fn(entry->d_name, st);
    // readdir returns null both at the end and on an error, and only errno tells them apart.
    // Whatever fn left there must be cleared before the next call.
    errno = 0;
  }
  closedir(dir);
  return ok;
}

// Whether the status says owned by root or owner and not writable by group
// or others; why names the part otherwise.
bool IsOwnedAndClosed(const struct stat& st, uid_t owner, const std::string& shown, std::string& why) {
  if (st.st_uid != owner && st.st_uid != 0) {
    why = shown + " is not owned by the service's user";
    return false;
  }
  // Mode 0755 passes; 0775 fails on the group's write bit.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    why = shown + " is writable by other users";
    return false;
  }
  return true;
}

// write may take only part of the data, so the loop goes on from where it stopped; a return of
// zero counts as failure.
bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// The checks and the reading use the same descriptor, so they concern the same file even if the
// name is replaced meanwhile.
bool CopyFile(int from, int into, const char* name, uid_t owner, const std::string& shown, const LPathUser* reader,
              std::string& why) {
  LFd source(openat(from, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (source.Get() < 0 || fstat(source.Get(), &st) != 0) {
    why = "cannot read " + shown;
    return false;
  }
  // What was opened is examined, not what the name showed before.
  if (!S_ISREG(st.st_mode)) {
    why = shown + " is not a regular file";
    return false;
  }
  if (!IsOwnedAndClosed(st, owner, shown, why)) return false;
  if (reader && !LMayAccess(source.Get(), *reader, R_OK)) {
    why = shown + " is not readable by user " + std::to_string(reader->uid);
    return false;
  }
  // O_EXCL makes an existing name an error instead of overwriting it. The file stays private to
  // its owner until its content is complete.
  LFd target(openat(into, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (target.Get() < 0) {
    why = "cannot write the copy of " + shown;
    return false;
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = read(source.Get(), buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      why = "cannot read " + shown;
      return false;
    }
    if (n == 0) break;
    if (!WriteAll(target.Get(), buffer.data(), static_cast<size_t>(n))) {
      why = "cannot write the copy of " + shown;
      return false;
    }
  }
  // The source's mode is reduced to two cases: 0700 becomes 0755 and 0600 becomes 0644. fchmod
  // ignores the umask, so the result is exact.
  if (fchmod(target.Get(), (st.st_mode & 0111) ? 0755 : 0644) != 0 || fsync(target.Get()) != 0) {
    why = "cannot finish the copy of " + shown;
    return false;
  }
  return true;
}

// Copies one folder and calls itself for those inside. A failure leaves what was already copied in
// place, for the caller to remove.
bool CopyFolder(int from, int into, const char* name, uid_t owner, const std::string& shown, int depth,
                const LPathUser* reader, std::string& why) {
  struct stat st;
  if (fstat(from, &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = shown + " is not a folder";
    return false;
  }
  if (!IsOwnedAndClosed(st, owner, shown, why)) return false;
  if (reader && !LMayAccess(from, *reader, R_OK | X_OK)) {
    why = shown + " is not readable by user " + std::to_string(reader->uid);
    return false;
  }
  // The bundle itself is depth 0, so folders down to depth 16 are copied and one at 17 is refused.
  if (depth > kMaxDepth) {
    why = shown + " is nested too deeply";
    return false;
  }
  // This fails when the name already exists, so a copy is never merged into an older one.
  if (mkdirat(into, name, 0700) != 0) {
    why = "cannot make the copy of " + shown;
    return false;
  }
  LFd copy(openat(into, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (copy.Get() < 0) {
    why = "cannot open the copy of " + shown;
    return false;
  }
  const bool listed = ForEachEntry(from, [&](const char* entry, const struct stat& inner) {
    const std::string innerShown = shown + "/" + entry;
    if (S_ISLNK(inner.st_mode)) {
      why = innerShown + " is a symbolic link";
      return false;
    }
    if (S_ISREG(inner.st_mode)) return CopyFile(from, copy.Get(), entry, owner, innerShown, reader, why);
    if (!S_ISDIR(inner.st_mode)) {
      why = innerShown + " is neither a folder nor a regular file";
      return false;
    }
    LFd folder(openat(from, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.Get() < 0) {
      why = "cannot open " + innerShown;
      return false;
    }
    // The status from the listing may be out of date by now; the call examines the opened folder
    // again.
    return CopyFolder(folder.Get(), copy.Get(), entry, owner, innerShown, depth + 1, reader, why);
  });
  if (!listed) {
    // An empty why means that no entry was refused and the listing itself failed.
    if (why.empty()) why = "cannot list " + shown;
    return false;
  }
  // Opened to other users only after the contents are in place, whatever mode the source folder
  // had.
  if (fchmod(copy.Get(), 0755) != 0 || fsync(copy.Get()) != 0) {
    why = "cannot finish the copy of " + shown;
    return false;
  }
  return true;
}

// Checks the entries but not the folder it is given: the caller has already examined that one, as
// the line before the recursion does for inner folders.
bool CheckFolder(int folder, uid_t owner, const std::string& shown, int depth, std::string& why) {
  if (depth > kMaxDepth) {
    why = shown + " is nested too deeply";
    return false;
  }
  const bool listed = ForEachEntry(folder, [&](const char* entry, const struct stat& st) {
    const std::string innerShown = shown + "/" + entry;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      why = innerShown + (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is neither a folder nor a regular file");
      return false;
    }
    if (!IsOwnedAndClosed(st, owner, innerShown, why)) return false;
    if (S_ISREG(st.st_mode)) return true;
    LFd inner(openat(folder, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (inner.Get() < 0) {
      why = "cannot open " + innerShown;
      return false;
    }
    return CheckFolder(inner.Get(), owner, innerShown, depth + 1, why);
  });
  if (!listed && why.empty()) why = "cannot list " + shown;
  return listed;
}

// A name that does not exist counts as removed, so the call can be repeated. A link is unlinked
// itself and its target left alone.
bool RemoveAt(int parent, const char* name, int depth) {
  struct stat st;
  if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlinkat(parent, name, 0) == 0;
  bool ok = depth <= kMaxDepth;
  if (ok) {
    LFd folder(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Names are collected before anything is deleted, because deleting during a listing can change
    // what readdir still returns.
    std::vector<std::string> entries;
    ok = folder.Get() >= 0 && ForEachEntry(folder.Get(), [&](const char* entry, const struct stat&) {
           entries.push_back(entry);
           return true;
         });
    // The recursive call stands before "&& ok" so that the remaining entries are still removed
    // after one has failed.
    for (const std::string& entry : entries) ok = RemoveAt(folder.Get(), entry.c_str(), depth + 1) && ok;
  }
  return ok && unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

// Each failure, from a missing file to an empty version, gives "0", so callers have no separate
// error to handle.
std::string LVADReadBundleVersion(int bundle, const LPathUser* reader) {
  LFd info(OpenBelow(bundle, "Contents/Info.plist", reader));
  struct stat st;
  // The size is checked before the buffer is allocated; the limit is 1048576 bytes.
  if (info.Get() < 0 || fstat(info.Get(), &st) != 0 || st.st_size > kMaxInfoSize) return "0";
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(info.Get(), text.data() + got, text.size() - got);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // A file that became shorter while being read leaves fewer bytes than its size promised.
  text.resize(got);
  LPlistValue list;
  std::string version;
  if (!LPlistReadText(list, text.c_str()) || !list.GetString("CFBundleVersion", version) || version.empty()) return "0";
  return version;
}

bool LVADCopyBundle(int from, int into, const char* name, uid_t owner, std::string& why, const LPathUser* reader) {
  why.clear();
  return CopyFolder(from, into, name, owner, "the bundle", 0, reader, why);
}

bool LVADCheckStagedBundle(int bundle, uid_t owner, const std::string& digest, std::string& why) {
  why.clear();
  struct stat st;
  if (fstat(bundle, &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = "the copy is not a folder";
    return false;
  }
  // Ownership and write permissions come before the digest, so that by the time the library is
  // hashed, other users' write access to the tree has been ruled out.
  if (!IsOwnedAndClosed(st, owner, "the copy", why) || !CheckFolder(bundle, owner, "the copy", 0, why)) return false;
  const std::string actual = LVADDigestFile(bundle, kLVADDriverLibraryPath);
  if (actual.empty()) {
    why = std::string("the copy has no readable ") + kLVADDriverLibraryPath;
    return false;
  }
  // Without an expected digest the check fails, and the message shows "none" in its place.
  if (digest.empty() || actual != digest) {
    why = "the library's SHA-256 " + actual + " is not the one this helper carries (" +
          (digest.empty() ? "none" : digest) + ")";
    return false;
  }
  return true;
}

// Returns an empty string when the file cannot be opened or read to its end, so a partial read
// never yields a digest.
std::string LVADDigestFile(int folder, const char* path) {
  LFd file(OpenBelow(folder, path));
  if (file.Get() < 0) return "";
  LSha256State state;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = read(file.Get(), buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return "";
    if (n == 0) break;
    state.Add(buffer.data(), static_cast<size_t>(n));
  }
  return state.FinishHex();
}

bool LVADRemoveTree(int parent, const char* name) { return RemoveAt(parent, name, 0); }
