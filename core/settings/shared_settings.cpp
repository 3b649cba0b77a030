// SharedSettings.xml: whole-file loads and locked atomic rewrites.
#include "core/settings/shared_settings.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "core/text/text_load.h"
#include "core/files/file.h"
#include "core/text/escape.h"
#include "core/text/string_short.h"
#include "core/text/text_load.h"
#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"

namespace {

constexpr unsigned kLockTimeoutMs = 5000;
constexpr const char* kFileName = "SharedSettings.xml";
constexpr const char* kLockName = "SharedSettings.lock";

thread_local char lastError[520];

void SetError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(lastError, sizeof lastError, format, args);
  va_end(args);
}

void GetFolder(char* out) {
  LFile::GetSharedDataFolderApp(out);
  // A folder that cannot be made fails the save that follows, which reports.
  if (!LFolderExists(out)) (void)LFile::CreateFolderTree(out);
}

// Threads of this process queue here before the file lock, which is
// polled: competing for it among themselves they could each be refused.
std::mutex& ProcessLock() {
  static std::mutex mutex;
  return mutex;
}

// Holds the exclusive lock of the shared settings for a scope.
class ExclusiveLock {
 public:
  ExclusiveLock() : process(ProcessLock()) {
    char folder[260], path[260];
    GetFolder(folder);
    LFile::_MakeFilePath(path, folder, kLockName, "");
    fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      SetError("Cannot open the lock file %s: %s", path, strerror(errno));
      return;
    }
    if (flocktimed(fd, LOCK_EX | LOCK_NB, kLockTimeoutMs) != 0) {
      SetError("The shared settings stayed locked by another process");
      close(fd);
      fd = -1;
    }
  }
  ~ExclusiveLock() {
    if (fd >= 0) close(fd);
  }
  bool IsHeld() const { return fd >= 0; }

 private:
  std::lock_guard<std::mutex> process;
  int fd = -1;
};

// Sections and keys become element names: a name the XML reader would not
// take back would make the whole file unreadable (and every later write be
// refused). Letters, '_', ':' and bytes of non-ASCII characters begin a
// name; digits, '-' and '.' may follow.
bool IsElementName(const char* name) {
  if (!name || !name[0]) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++) {
    const unsigned char c = *p;
    const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
    const bool follow = (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!start && !(follow && p != reinterpret_cast<const unsigned char*>(name))) return false;
  }
  return true;
}

// Values holding a character below 0x20 (which XML cannot carry as it is)
// go percent-encoded in "pvalue" instead of "value", as in the preferences
// files.
constexpr const char* kValueName = "value";
constexpr const char* kEncodedValueName = "pvalue";

// Texts that would not read back unchanged from an attribute (control
// characters, bytes that are not UTF-8) are stored percent-encoded.
bool NeedsEncoding(const char* text) { return !LXMLIsPlainText(text); }

void SetValue(LXMLElement* keyElement, const char* value) {
  if (NeedsEncoding(value)) {
    LStringLongTemplate<char> encoded;
    LUrlEncodeAppend(&encoded, value);
    keyElement->attributes.RemoveKey(kValueName);
    keyElement->attributes.SetAt(kEncodedValueName, encoded.GetText());
  } else {
    keyElement->attributes.RemoveKey(kEncodedValueName);
    keyElement->attributes.SetAt(kValueName, value);
  }
}

bool SaveLocked(const LXMLDocument& doc) {
  char path[260];
  LSharedSettingsGetPath(path);
  if (!doc.SaveToFile(path, 0600)) {
    SetError("Cannot write %s: %s", path, strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

void LSharedSettingsGetPath(char* out) {
  char folder[260];
  GetFolder(folder);
  LFile::_MakeFilePath(out, folder, kFileName, "");
}

bool LSharedSettingsLoad(LXMLDocument& doc) {
  lastError[0] = 0;
  doc.DeleteChildren();
  char path[260];
  LSharedSettingsGetPath(path);
  struct stat info;
  if (stat(path, &info) != 0) {
    if (errno == ENOENT) return true;
    SetError("Cannot read %s: %s", path, strerror(errno));
    return false;
  }
  LStringLongTemplate<char> text;
  if (!LLoadTextAutoChar(path, text)) {
    SetError("Cannot read %s: %s", path, strerror(errno));
    return false;
  }
  // The forgiving reader makes something of almost any text: a file that
  // is not a well-formed sequence of elements is damaged, whatever it made.
  char error[260] = {};
  LXMLCheckWellFormed(text.GetText(), text.GetLength(), LXMLCheckMode::ElementSequence, error);
  char readerError[260] = {};
  doc.LoadFromBuffer(text.GetText(), readerError);
  if (error[0] || readerError[0]) {
    SetError("Cannot read %s: %s", path, error[0] ? error : readerError);
    return false;
  }
  return true;
}

bool LSharedSettingsSave(LXMLDocument const& doc) {
  ExclusiveLock lock;
  if (!lock.IsHeld()) return false;
  return SaveLocked(doc);
}

bool LSharedSettingSetString(const char* section, const char* key, const char* value) {
  if (!section || !section[0] || !key || !key[0]) {
    SetError("A shared setting needs a section and a key");
    return false;
  }
  if (!IsElementName(section) || !IsElementName(key)) {
    SetError("\"%.100s\" / \"%.100s\" is not a valid section and key name for the shared settings", section, key);
    return false;
  }
  ExclusiveLock lock;
  if (!lock.IsHeld()) return false;
  LXMLDocument doc;
  if (!LSharedSettingsLoad(doc)) {
    char reason[520];
    memcpy(reason, lastError, sizeof reason);
    SetError("%s; the file is left as it is and the setting was not saved", reason);
    return false;
  }
  LXMLElement* sectionElement = doc.GetElement(section);
  if (!sectionElement) sectionElement = doc.AddElement(section);
  LXMLElement* keyElement = sectionElement->GetElement(key);
  if (!keyElement) keyElement = sectionElement->AddElement(key);
  SetValue(keyElement, value ? value : "");
  return SaveLocked(doc);
}

bool _LSharedSettingGetString(const char* section, const char* key, const char* def, char* out) {
  LXMLDocument doc;
  LSharedSettingsLoad(doc);
  const LXMLElement* sectionElement = section ? doc.GetElement(section) : nullptr;
  const LXMLElement* keyElement = (sectionElement && key) ? sectionElement->GetElement(key) : nullptr;
  const char* encoded = keyElement ? keyElement->attributes.Lookup(kEncodedValueName, nullptr) : nullptr;
  const char* value = keyElement ? keyElement->attributes.Lookup(kValueName, nullptr) : nullptr;
  LStringLongTemplate<char> decoded;
  if (encoded) {
    LUrlDecodeAppend(&decoded, encoded, nullptr);
    value = decoded.GetText();
  }
  utf8strlcpy(out, value ? value : (def ? def : ""), 260);
  return value != nullptr;
}

const char* LSharedSettingsGetLastError() { return lastError; }
