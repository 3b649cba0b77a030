/*
 * Collects separate helpers: the process's run lock, Base64 output, audio channel tags and bit
 * rates, and the task that starts a related program. That task relies on two process-wide function
 * pointers, one mapping the program's name and one installing it when its executable is not found.
 * Without a mapper the name is used as given; without an installer a missing program ends with
 * result 2.
 */
#include "gui/window/shared_routines.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/base/arguments.h"
#include "core/files/file.h"
#include "core/os/os_utils.h"
#include "core/settings/base64.h"
#include "core/threads/child_process.h"

// --- run lock ---

LDebugRunLock& LDebugGetRunLock() {
  // Built on the first call, with the path filled in before any caller can see the lock.
  static LDebugRunLock lock = [] {
    LDebugRunLock l;
    LDebugRunLockPath(l);
    return l;
  }();
  return lock;
}

int LDebugHangDetectorInit(LWindowHandle view) {
  (void)view;
  return LDebugRunLockCheck(LDebugGetRunLock());
}

// --- Base64 lines ---

int Base64WriteLinesToFile(void* context, FILE* file, const void* data, size_t length) {
  (void)context;
  // A null file fails even with nothing to write; empty data with a valid file writes no line and
  // succeeds.
  if (!file) return 2;
  if (!data || length == 0) return 0;
  LStringLongTemplate<char> text;
  Base64EncodeString(static_cast<const unsigned char*>(data), length, text, LBase64NoLineBreaks);
  const char* p = text.data ? text.data : "";
  size_t left = text.data ? strlen(text.data) : 0;
  char line[80];
  while (left > 0) {
    // 60 bytes encode to 80 characters, which gives one line of 76 and one of 4. The buffer needs
    // 78 bytes for a full line with its CR LF.
    const size_t n = left < 76 ? left : 76;
    memcpy(line, p, n);
    line[n] = '\r', line[n + 1] = '\n';
    if (fwrite(line, 1, n + 2, file) != n + 2) return 2;
    p += n, left -= n;
  }
  // A full disk shows when the buffer goes out.
  return fflush(file) == 0 ? 0 : 2;
}

char* SetOggDecoderComponentName(char* name) {
  // Ten characters and the terminating null, so the caller's buffer must hold at least 11 bytes.
  memcpy(name, "oggdec3x64", 11);
  return name;
}

// --- audio writer settings ---

namespace {

// Tag(101, 2) gives 0x00650002.
constexpr uint32_t Tag(uint32_t layout, uint32_t channels) { return (layout << 16) | channels; }

}  // namespace

uint32_t AudioWriterChannelLayoutTag(uint8_t channels) {
  static const uint32_t tags[] = {Tag(100, 1), Tag(101, 2), Tag(131, 3), Tag(108, 4),
                                  Tag(118, 5), Tag(121, 6), Tag(125, 7), Tag(128, 8)};
  return channels >= 1 && channels <= 8 ? tags[channels - 1] : kLAudioChannelLayoutUnknown;
}

uint32_t AudioWriterAACChannelLayoutTag(uint8_t channels) {
  // Agrees with the table above for one and two channels and differs from three channels up.
  static const uint32_t tags[] = {Tag(100, 1), Tag(101, 2), Tag(114, 3), Tag(116, 4),
                                  Tag(120, 5), Tag(124, 6), Tag(142, 7), Tag(127, 8)};
  return channels >= 1 && channels <= 8 ? tags[channels - 1] : kLAudioChannelLayoutUnknown;
}

int AudioWriterBitRate(uint32_t formatId, uint32_t sampleRate, int channels, const void* settings) {
  (void)formatId, (void)sampleRate;
  uint16_t kbits = 0;
  // Copied bytewise because the record need not be aligned; settings must point to at least 4
  // bytes.
  memcpy(&kbits, static_cast<const unsigned char*>(settings) + 2, sizeof kbits);
  // A value of 256 gives 128 kbit/s per channel: 256000 for two channels, 768000 for six. An odd
  // value loses its half.
  return static_cast<int>(static_cast<uint32_t>(kbits >> 1) * static_cast<uint32_t>(channels) * 1000u);
}

// --- related programs ---

namespace {

LRelatedProgramInstaller g_installer = nullptr;
LRelatedProgramNameMapper g_nameMapper = nullptr;

}  // namespace

void LRelatedProgramSetInstaller(LRelatedProgramInstaller installer) { g_installer = installer; }
void LRelatedProgramSetNameMapper(LRelatedProgramNameMapper mapper) { g_nameMapper = mapper; }

// Every path returns true; the outcome is in result alone.
unsigned LRelatedProgramProgressDialog::RunTask() {
  if (!request || !request->programName) {
    result = 2;
    return true;
  }
  const char* name = g_nameMapper ? g_nameMapper(request->programName) : request->programName;
  if (!name) name = request->programName;
  char bundle[260];
  snprintf(bundle, sizeof bundle, "%s.app", name);
  char path[260] = {};
  if (!LFile::GetInstalledApplicationExePath(path, bundle)) {
    const int code = g_installer ? g_installer(*this, *request) : 2;
    if (code != 0) {
      result = code;
      return true;
    }
    // An installer's 0 is not taken as proof: the path is looked up again, which also fills it for
    // the start below.
    if (!LFile::GetInstalledApplicationExePath(path, bundle)) {
      result = 2;
      return true;
    }
  }
  // The argument text is split into a vector; no shell sees it.
  std::vector<std::string> words{path};
  LCommandLineArgumentStringExpander expander(request->arguments);
  while (expander.NextArgument()) words.emplace_back(expander.argument.data);
  // argv points into the strings of words, so it is built only when words is complete; adding a
  // word later could move them.
  std::vector<const char*> argv;
  for (auto& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  const pid_t pid = LSpawnProcess(argv.data(), LProcessDevNull, -1);
  if (pid < 0) {
    result = 2;
    return true;
  }
  // Waiting blocks this task until the program exits. Its exit code does not change result.
  if (request->wait) {
    SetStatusF(0, "Waiting for %s", name);
    SetStatusF(1, "%s will resume when %s has exited.", "Movra", name);
    int exitCode = -1;
    LWaitProcess(pid, &exitCode);
  }
  result = 0;
  return true;
}

void DeleteRelatedProgramTaskEntries(LRelatedProgramTaskItem** head) {
  while (head && *head) {
    // The head moves on before the item is deleted, so next is read while the item still exists. A
    // null head pointer is accepted.
    LRelatedProgramTaskItem* item = *head;
    *head = item->next;
    delete item;
  }
}
