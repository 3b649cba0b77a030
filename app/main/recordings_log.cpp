#include "app/main/recordings_log.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/files/file.h"
#include "core/files/file_times.h"
#include "core/text/xml.h"
#include "core/threads/flock_timed.h"

namespace {

const char* const kChildren[] = {"FileName", "FileTime", "Device", "Duration"};

// A descriptor closed at the end of its scope.
struct ScopedFd {
  int fd = -1;
  ~ScopedFd() {
    if (fd >= 0) close(fd);
  }
};

bool IsOnlyText(const LXMLElement& element) {
  for (const LXMLElement* child = element.children.head; child; child = child->next)
    if (!child->IsText()) return false;
  return true;
}

bool HasOnlyPlainChildren(const LXMLElement& element) {
  if (element.attributes.First()) return false;
  for (const LXMLElement* child = element.children.head; child; child = child->next) {
    if (child->IsText()) continue;
    if (child->name[0] == '!' || child->name[0] == '?' || child->attributes.First() || !IsOnlyText(*child))
      return false;
  }
  return true;
}

// The text element as the log writes it: "<n>text</n>" and a line break,
// or "<n/>" without one when the text is empty.
void AppendTextElement(std::string& out, const char* name, const char* text) {
  if (!text[0]) {
    out += "<";
    out += name;
    out += "/>";
    return;
  }
  LStringLongTemplate<char> escaped;
  LXMLEscapeAppend(escaped, text);
  out += "<";
  out += name;
  out += ">";
  out.append(escaped.GetText(), escaped.GetLength());
  out += "</";
  out += name;
  out += ">\n";
}

void AppendEntry(std::string& out, const LRecordingsLogEntry& entry) {
  out += "<Recording>";
  const std::string* fields[] = {&entry.fileName, &entry.fileTime, &entry.device, &entry.duration};
  for (size_t i = 0; i < 4; ++i) AppendTextElement(out, kChildren[i], fields[i]->c_str());
  out += "</Recording>\n";
}

// An element kept from the old file: a Recording (or any element of text
// children) in the log's own layout, anything else as the XML writer puts
// it on one line.
void AppendKeptElement(std::string& out, const LXMLElement& element) {
  if (element.name[0] != '!' && element.name[0] != '?' && HasOnlyPlainChildren(element)) {
    out += "<";
    out += element.name;
    out += ">";
    for (const LXMLElement* child = element.children.head; child; child = child->next)
      if (!child->IsText()) AppendTextElement(out, child->name, child->GetElementData());
    out += "</";
    out += element.name;
    out += ">\n";
    return;
  }
  LStringLongTemplate<char> text;
  if (!element.SaveToBuffer(text, -1)) return;
  out.append(text.GetText(), text.GetLength());
  out += "\n";
}

bool ReadWholeFile(const char* path, std::string& text, bool* missing) {
  *missing = false;
  text.clear();
  ScopedFd file;
  file.fd = open(path, O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) {
    *missing = errno == ENOENT;
    return *missing;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(file.fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, size_t(n));
  }
}

bool WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  return true;
}

// Writes text to a temporary file beside path, syncs it and renames it over
// path; the folder is synced after the rename. On failure the temporary
// file is removed and path is untouched.
bool ReplaceFile(const char* path, const std::string& text, std::string* error) {
  std::string temp = std::string(path) + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::string("Cannot create a file beside ") + path + ": " + strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(temp.c_str(), path) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    if (error) *error = std::string("Cannot write ") + path + ": " + strerror(saved);
    errno = saved;
    return false;
  }
  std::string folder(path);
  const size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)fsync(dir);  // the rename is done; a folder that cannot be synced changes nothing of it
    close(dir);
  }
  return true;
}

}  // namespace

void LRecordingsLogGetPath(char* out) {
  char folder[260];
  LFile::GetUserDataFolderApp(folder);
  const std::string path = std::string(folder) + "/recordings.log";
  // A data folder too long for the path leaves it empty: no log is written.
  if (path.size() < 260)
    memcpy(out, path.c_str(), path.size() + 1);
  else
    out[0] = 0;
}

void LRecordingsLogFormatDuration(int64_t ms, char* out) {
  if (ms < 0) ms = 0;
  snprintf(out, 32, "%.2lld:%.2d:%.2d.%.3d", (long long)(ms / 3600000), int(ms % 3600000 / 60000),
           int(ms % 60000 / 1000), int(ms % 1000));
}

void LRecordingsLogFormatFileTime(const char* path, char* out) {
  out[0] = 0;
  LFileTime created;
  if (!LGetFileCreationTime(path, &created)) return;
  const time_t t = time_t(created.seconds);
  struct tm local;
  if (!localtime_r(&t, &local)) return;
  snprintf(out, 32, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
           local.tm_hour, local.tm_min, local.tm_sec);
}

void LRecordingsLogParse(const char* text, std::vector<LRecordingsLogEntry>& entries) {
  entries.clear();
  LXMLDocument document;
  char error[260] = {};
  document.LoadFromBuffer(text ? text : "", error);
  for (LXMLElement::ConstNamedElementIterator it(document, "Recording"); it; it.Next()) {
    const auto field = [&](const char* name) {
      const LXMLElement* child = it->GetElement(name);
      return std::string(child ? child->GetElementData() : "");
    };
    entries.push_back({field("FileName"), field("FileTime"), field("Device"), field("Duration")});
  }
}

bool LRecordingsLogRead(const char* logPath, std::vector<LRecordingsLogEntry>& entries) {
  entries.clear();
  std::string text;
  bool missing = false;
  if (!ReadWholeFile(logPath, text, &missing)) return false;
  LRecordingsLogParse(text.c_str(), entries);
  return true;
}

bool LRecordingsLogChangeText(const char* oldText, const LRecordingsLogEntry& entry, std::string& newText) {
  newText.clear();
  const std::string* fields[] = {&entry.fileName, &entry.fileTime, &entry.device, &entry.duration};
  for (const std::string* field : fields)
    if (field->find('\0') != std::string::npos || !LXMLIsWritableText(field->c_str())) return false;
  LXMLDocument document;
  char error[260] = {};
  document.LoadFromBuffer(oldText ? oldText : "", error);
  std::vector<LRecordingsLogEntry> kept;
  bool removed = false;
  for (const LXMLElement* node = document.children.head; node; node = node->next) {
    // Comments, declarations and text between the elements are not part of
    // the list; readers skip them, so the rewrite leaves them out.
    if (node->IsText() || node->name[0] == '!' || node->name[0] == '?') continue;
    const bool recording = strcmp(node->name, "Recording") == 0;
    if (recording) {
      const auto field = [&](const char* name) {
        const LXMLElement* child = node->GetElement(name);
        return std::string(child ? child->GetElementData() : "");
      };
      const LRecordingsLogEntry old{field("FileName"), field("FileTime"), field("Device"), field("Duration")};
      if (!removed && old.fileName == entry.fileName) {
        removed = true;
        continue;
      }
      kept.push_back(old);
    }
    if (LXMLIsWritable(*node)) {
      AppendKeptElement(newText, *node);
    } else if (recording) {
      // A damaged entry keeps what readers take from it.
      AppendEntry(newText, kept.back());
    }
  }
  AppendEntry(newText, entry);
  // What the damaged parts of a list might still do to a reader (swallow
  // the entries after them) is checked: the list must read back as the
  // entries kept and the new one last, else it is written from those alone.
  std::vector<LRecordingsLogEntry> check;
  LRecordingsLogParse(newText.c_str(), check);
  if (check.size() == kept.size() + 1 && check.back().fileName == entry.fileName &&
      check.back().duration == entry.duration)
    return true;
  newText.clear();
  for (const LRecordingsLogEntry& old : kept) AppendEntry(newText, old);
  AppendEntry(newText, entry);
  return true;
}

namespace {

// Runs change over the log's text under the writers' lock and writes its
// result in place of the file.
template <typename Change>
bool ChangeLogFile(const char* logPath, unsigned lockWaitMs, std::string* error, Change change) {
  const std::string lockPath = std::string(logPath) + ".lock";
  ScopedFd lock;
  lock.fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock.fd < 0) {
    if (error) *error = "Cannot open " + lockPath + ": " + strerror(errno);
    return false;
  }
  if (flocktimed(lock.fd, LOCK_EX | LOCK_NB, lockWaitMs) != 0) {
    if (error) *error = std::string("Another writer holds ") + logPath;
    return false;
  }
  std::string oldText;
  bool missing = false;
  if (!ReadWholeFile(logPath, oldText, &missing)) {
    if (error) *error = std::string("Cannot read ") + logPath + ": " + strerror(errno);
    return false;
  }
  std::string newText;
  bool write = true;
  if (!change(oldText, newText, write)) {
    if (error) *error = "The recording's path cannot be written to " + std::string(logPath);
    return false;
  }
  return !write || ReplaceFile(logPath, newText, error);
  // The lock ends when the descriptor closes.
}

}  // namespace

bool LRecordingsLogRemoveText(const char* oldText, const char* fileName, std::string& newText, bool* removed) {
  // The change appends its entry last: the text with a stand-in entry,
  // less that entry's own text, is the text without the removed one.
  const LRecordingsLogEntry standIn{fileName, "", "", ""};
  std::string standInText;
  if (!LRecordingsLogChangeText("", standIn, standInText)) return false;
  if (!LRecordingsLogChangeText(oldText, standIn, newText)) return false;
  if (newText.size() < standInText.size() ||
      newText.compare(newText.size() - standInText.size(), std::string::npos, standInText) != 0)
    return false;
  newText.resize(newText.size() - standInText.size());
  std::vector<LRecordingsLogEntry> before, after;
  LRecordingsLogParse(oldText ? oldText : "", before);
  LRecordingsLogParse(newText.c_str(), after);
  if (removed) *removed = after.size() < before.size();
  return true;
}

bool LRecordingsLogAppend(const char* logPath, const LRecordingsLogEntry& entry, unsigned lockWaitMs,
                          std::string* error) {
  return ChangeLogFile(logPath, lockWaitMs, error, [&](const std::string& oldText, std::string& newText, bool&) {
    return LRecordingsLogChangeText(oldText.c_str(), entry, newText);
  });
}

bool LRecordingsLogRemove(const char* logPath, const char* fileName, unsigned lockWaitMs, bool* removed,
                          std::string* error) {
  if (removed) *removed = false;
  return ChangeLogFile(logPath, lockWaitMs, error, [&](const std::string& oldText, std::string& newText, bool& write) {
    bool gone = false;
    if (!LRecordingsLogRemoveText(oldText.c_str(), fileName, newText, &gone)) return false;
    write = gone;
    if (removed) *removed = gone;
    return true;
  });
}

bool LRecordingsLogReplace(const char* logPath, const char* oldFileName, const LRecordingsLogEntry& entry,
                           unsigned lockWaitMs, std::string* error) {
  return ChangeLogFile(logPath, lockWaitMs, error, [&](const std::string& oldText, std::string& newText, bool&) {
    std::string without;
    return LRecordingsLogRemoveText(oldText.c_str(), oldFileName, without, nullptr) &&
           LRecordingsLogChangeText(without.c_str(), entry, newText);
  });
}
