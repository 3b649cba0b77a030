// The named-record store: record files, locked loading and merging saves.
#include "core/settings/file_store.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/special_folders.h"
#include "core/text/escape.h"
#include "core/text/string_short.h"
#include "core/threads/flock_timed.h"

namespace {

// The attribute lets the compiler check the arguments against the format. The error buffer must
// hold 520 bytes; longer text is cut and still ends in a NUL.
void SetErrorText(char* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
void SetErrorText(char* error, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(error, 520, format, args);
  va_end(args);
}

bool ReadAll(int fd, LStringLongTemplate<char>& text) {
  text.Empty();
  struct stat info;
  // The size is only a hint for the reservation; the loop below reads until the end of the file,
  // whatever fstat said.
  if (fstat(fd, &info) == 0 && info.st_size > 0) text.Reserve(uint64_t(info.st_size) + 1);
  char buffer[8192];
  off_t offset = 0;
  for (;;) {
    // Reading at an explicit offset leaves the descriptor's own position alone, so the same
    // descriptor can be read and then written from the start.
    ssize_t got = pread(fd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.Append(buffer, uint64_t(got));
    offset += got;
  }
}

// Continues after short writes. It never shortens the file, so SaveRecord has to cut off an older,
// longer content afterwards.
bool WriteAllAt(int fd, const char* data, uint64_t length) {
  off_t offset = 0;
  while (length > 0) {
    ssize_t n = pwrite(fd, data, length, offset);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, as repeating it might never end.
    if (n <= 0) return false;
    data += n;
    offset += n;
    length -= uint64_t(n);
  }
  return true;
}

// Moves a file unless the destination exists.
bool MoveNoReplace(const char* from, const char* to) {
  // The kernel checks the destination and renames in one step, so no other process can create the
  // name in between.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without RENAME_NOREPLACE: link refuses an existing name.
    if (link(from, to) == 0) {
      unlink(from);
      return true;
    }
    return false;
  }
  // Neither a rename nor a link can cross file systems, so the file is copied, and the source goes
  // only after the copy succeeded.
  if (errno == EXDEV) {
    if (LFileExists(to) || !LFile::CopyFile(from, to)) return false;
    unlink(from);
    return true;
  }
  return false;
}

}  // namespace

LFileStoreDataStoreAppFolder::LFileStoreDataStoreAppFolder(const char* storeFolder) {
  utf8strlcpy(folder, storeFolder ? storeFolder : "", sizeof folder);
}

void LFileStoreDataStoreAppFolder::GetAppFolder(char* out) { LFile::GetUserDataFolderApp(out); }

void LFileStoreDataStoreAppFolder::CreateFolder(char* storeFolder, const char* parent, const char* name) {
  LFile::_MakeFilePath(storeFolder, parent, name, "");
  // An existing folder makes mkdir fail without changing anything, so the call may be repeated. A
  // new one is open to its owner only.
  mkdir(storeFolder, 0700);
}

// Needs room for 260 bytes in out. False means that the name was cut, and MakeRecordPath then
// refuses it.
bool LFileStoreDataStoreAppFolder::EscapeRecordName(char* out, const char* name) {
  LStringLongTemplate<char> escaped;
  LUrlEncodeAppend(&escaped, name ? name : "");
  if (escaped.GetLength() > 259) {
    // Keep what fits, never half an escape.
    uint64_t n = 259;
    // A '%' at index 258 would be kept alone, so n becomes 258; one at index 257 would keep a
    // single digit, so n becomes 257. An escape starting at 256 ends exactly at 258 and stays
    // whole.
    if (n >= 1 && escaped.GetText()[n - 1] == '%') n -= 1;
    else if (n >= 2 && escaped.GetText()[n - 2] == '%') n -= 2;
    memcpy(out, escaped.GetText(), n);
    out[n] = 0;
    return false;
  }
  memcpy(out, escaped.GetText(), escaped.GetLength() + 1);
  return true;
}

// Leaves out empty on every refusal. The limit counts one byte for the separator and four for
// ".dat": with a folder of 200 bytes, an escaped name of 54 gives 259 and just fits beside the
// NUL.
bool LFileStoreDataStoreAppFolder::MakeRecordPath(char* out, const char* storeFolder, const char* name) {
  out[0] = 0;
  if (name == nullptr || name[0] == 0) return false;
  char escaped[260];
  if (!EscapeRecordName(escaped, name)) return false;
  // Two long names must never share a file: refuse a path that does not fit.
  if (strlen(storeFolder) + 1 + strlen(escaped) + 4 > 259) return false;
  LFile::_MakeFilePath(out, storeFolder, escaped, ".dat");
  return true;
}

bool LFileStoreDataStoreAppFolder::RecordExists(const char* name) const {
  char path[260];
  return MakeRecordPath(path, folder, name) && LFileExists(path);
}

// Leaves the fields alone, as OpenRecord has already loaded them. The old owner is overwritten
// unseen, so callers close the record first. An empty storedName means that the record has no file
// yet.
void LFileStoreDataStoreAppFolder::Attach(LFileStoreDataRecord& record, const char* name, const char* storedName) {
  record.owner = new LFileStoreDataRecordOwner(this);
  utf8strlcpy(record.name, name, sizeof record.name);
  utf8strlcpy(record.storedName, storedName, sizeof record.storedName);
}

// With a null or empty name the record stays closed, without an owner.
void LFileStoreDataStoreAppFolder::NewRecord(LFileStoreDataRecord& record, const char* name) {
  record.Close();
  if (name && name[0]) Attach(record, name, "");
}

bool LFileStoreDataStoreAppFolder::OpenRecord(LFileStoreDataRecord& record, const char* name) {
  record.Close();
  if (!LoadRecordFile(name, record)) return false;
  Attach(record, name, name);
  return true;
}

// When loading fails, storedName stays empty while name is kept, so a later SaveRecord creates the
// file under that name.
void LFileStoreDataStoreAppFolder::OpenOrCreateRecord(LFileStoreDataRecord& record, const char* name) {
  record.Close();
  bool loaded = LoadRecordFile(name, record);
  Attach(record, name ? name : "", loaded ? name : "");
}

bool LFileStoreDataStoreAppFolder::DeleteRecord(const char* name) {
  char path[260];
  return MakeRecordPath(path, folder, name) && unlink(path) == 0;
}

LFileStoreDataRecordEnumerator* LFileStoreDataStoreAppFolder::EnumerateRecords(LFileStoreDataRecord& record) {
  return new LFileStoreDataRecordEnumerator(this, record);
}

// Fills only the fields; the callers set the owner and the names. On failure lastError holds the
// reason.
bool LFileStoreDataStoreAppFolder::LoadRecordFile(const char* name, LFileStoreDataRecord& record) {
  char path[260];
  if (!MakeRecordPath(path, folder, name)) {
    SetErrorText(lastError, "No record file can be named \"%.200s\"", name ? name : "");
    return false;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetErrorText(lastError, "Cannot open %s: %s", path, strerror(errno));
    return false;
  }
  // A shared lock admits other readers but waits for a writer, whose file may be half written.
  // Closing the descriptor releases it.
  if (flocktimed(fd, LOCK_SH | LOCK_NB, lockTimeoutMs) != 0) {
    SetErrorText(lastError, "%s stayed locked by another process", path);
    close(fd);
    return false;
  }
  LStringLongTemplate<char> text;
  bool ok = ReadAll(fd, text);
  // The message is made before close, which may change errno.
  if (!ok) SetErrorText(lastError, "Cannot read %s: %s", path, strerror(errno));
  close(fd);
  if (!ok) return false;
  record.ParseFields(text.GetText());
  return true;
}

// On success fd is open and exclusively locked, and SaveRecord writes to it and closes it. Both
// names of the record are set to the number.
bool LFileStoreDataStoreAppFolder::SaveNumbered(LFileStoreDataRecord& record, int& fd) {
  for (unsigned number = 1; number < 100000000; number++) {
    char name[32], path[260];
    snprintf(name, sizeof name, "%u", number);
    if (!MakeRecordPath(path, folder, name)) {
      SetErrorText(lastError, "The store folder path %s is too long", folder);
      return false;
    }
    // O_EXCL makes finding and taking a number one step, so two processes cannot get the same one.
    // With files 1, 2 and 4 present, the loop passes 1 and 2 and takes 3.
    fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      SetErrorText(lastError, "Cannot create %s: %s", path, strerror(errno));
      return false;
    }
    // A reader that opened the new file at once holds at most a shared lock
    // for a moment.
    if (flocktimed(fd, LOCK_EX | LOCK_NB, lockTimeoutMs) != 0) {
      SetErrorText(lastError, "%s stayed locked by another process", path);
      close(fd);
      fd = -1;
      return false;
    }
    utf8strlcpy(record.name, name, sizeof record.name);
    utf8strlcpy(record.storedName, name, sizeof record.storedName);
    return true;
  }
  SetErrorText(lastError, "No free record number in %s", folder);
  return false;
}

// Brings the file name up to date, locks the file, merges what others wrote, and then rewrites it.
// False leaves the reason in lastError.
bool LFileStoreDataStoreAppFolder::SaveRecord(LFileStoreDataRecord& record) {
  lastError[0] = 0;
  // 1. A renamed record moves its file, unless the new name is taken.
  if (record.storedName[0] && record.name[0] && strcmp(record.storedName, record.name) != 0) {
    char from[260], to[260];
    if (MakeRecordPath(from, folder, record.storedName) && MakeRecordPath(to, folder, record.name) &&
        MoveNoReplace(from, to))
      utf8strlcpy(record.storedName, record.name, sizeof record.storedName);
  }
  // After a refused rename storedName is still the old name, so the record is saved to its old
  // file.
  const char* chosen = record.storedName[0] ? record.storedName : record.name;

  int fd = -1;
  if (chosen[0]) {
    // 2. A named record: lock, merge the fields changed on disk meanwhile.
    char path[260];
    if (!MakeRecordPath(path, folder, chosen)) {
      SetErrorText(lastError, "No record file can be named \"%.200s\"", chosen);
      return false;
    }
    // O_TRUNC must not be added: it would empty the file before the lock is held and before
    // MergeFields has seen the stored fields.
    fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      SetErrorText(lastError, "Cannot open %s: %s", path, strerror(errno));
      return false;
    }
    if (flocktimed(fd, LOCK_EX | LOCK_NB, lockTimeoutMs) != 0) {
      SetErrorText(lastError, "%s stayed locked by another process; the record was not saved", path);
      close(fd);
      return false;
    }
    LStringLongTemplate<char> current;
    if (!ReadAll(fd, current)) {
      SetErrorText(lastError, "Cannot read %s: %s", path, strerror(errno));
      close(fd);
      return false;
    }
    // The exclusive lock is held from before the read until after the write, so no save that takes
    // the lock can slip in between and be lost.
    record.MergeFields(current.GetText());
    if (!record.storedName[0]) utf8strlcpy(record.storedName, chosen, sizeof record.storedName);
  } else if (!SaveNumbered(record, fd)) {
    // 3. An unnamed record takes the first free number.
    return false;
  }

  // 4, 5. Write the whole content from the start and cut what is left.
  LStringLongTemplate<char> content;
  record.BuildContent(content, false);
  bool ok = WriteAllAt(fd, content.GetText(), content.GetLength()) &&
            ftruncate(fd, off_t(content.GetLength())) == 0;
  // Kept now because the close below may overwrite errno.
  int failure = errno;
  // close can report a write error that was delayed until now, so a failure here also means that
  // the record is not saved. It releases the lock too and must come after the truncation.
  if (close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    SetErrorText(lastError, "Cannot write the record \"%.200s\": %s", record.storedName, strerror(failure));
    return false;
  }
  // Cleared only after a complete write, so a failed save leaves the fields marked for the next
  // attempt.
  for (LFileStoreDataRecordField* f = record.fields.head; f; f = f->next) f->dirty = false;
  return true;
}

// Closing the record before the first Next discards its old contents. The first record is loaded
// right here; the caller calls Next only for those that follow.
LFileStoreDataRecordEnumerator::LFileStoreDataRecordEnumerator(LFileStoreDataStoreAppFolder* owningStore,
                                                               LFileStoreDataRecord& record)
    : store(owningStore) {
  iterator.Open(store->folder, "*.dat");
  record.Close();
  record.owner = new LFileStoreDataRecordOwner(store);
  Next(record);
}

// Unsaved changes to the current record are written before its fields are freed. If that fails, a
// message goes to stderr and the enumeration goes on without them. A closed record marks the end.
void LFileStoreDataRecordEnumerator::Next(LFileStoreDataRecord& record) {
  if (record.modified && !record.Save())
    fprintf(stderr, "The record \"%s\" of %s cannot be saved\n", record.name, store->folder);
  while (iterator.IsOpen()) {
    record.FreeFields();
    record.modified = false;
    char fileName[260], name[260];
    LFile::_GetFileNameFromPath(fileName, iterator.GetName());
    LStringLongTemplate<char> decoded;
    LUrlDecodeAppend(&decoded, fileName, nullptr);
    utf8strlcpy(name, decoded.GetText(), sizeof name);
    // Advances before loading, with the name already copied, so a file that cannot be loaded is
    // passed over instead of being tried forever.
    iterator.Next();
    if (name[0] && store->LoadRecordFile(name, record)) {
      // Gives the record an owner again if it has lost the one set by the constructor.
      if (record.owner == nullptr) record.owner = new LFileStoreDataRecordOwner(store);
      utf8strlcpy(record.name, name, sizeof record.name);
      utf8strlcpy(record.storedName, name, sizeof record.storedName);
      return;
    }
  }
  record.Close();
}
