// Loading and saving whole XML documents.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/memory.h"
#include "core/text/text_load.h"
#include "core/text/xml.h"
#include "core/threads/process_interface.h"

// Moves a document between text and its tree. Both loads clear error before parsing and run
// LoadData over an LXMLLoader, which leaves the first complaint there, so LoadFromFile can return
// 0 (text read) with a non-empty error; 2 means no text was obtained and 1 that the job asked to
// stop. Saving renders the whole tree in memory, then replaces the target through a temporary
// file.
int LXMLDocument::LoadFromFile(LProcessInterface& job, const char* path, char* error) {
  struct stat info;
  if (path == nullptr || path[0] == 0 || stat(path, &info) != 0) {
    snprintf(error, 260, "File does not exist: %s", path ? path : "");
    return 2;
  }
  // With 1000 MB free, a file of 50 MB or more is refused.
  if (uint64_t(info.st_size) * 20 >= LMemoryGetFreeHeapSize()) {
    snprintf(error, 260, "Conversion failed. Low memory. The file is too large to convert.");
    return 2;
  }
  if (job.IsToStop()) return 1;
  LStringLongTemplate<char> text;
  if (!LLoadTextAutoChar(path, text)) {
    snprintf(error, 260, "Cannot open xml file: %s", path);
    return 2;
  }
  if (!job.IsToStop()) {
    error[0] = 0;
    LXMLLoader loader(text.GetText(), error, &job);
    LoadData(loader);
  }
  return job.IsToStop() ? 1 : 0;
}

void LXMLDocument::LoadFromBuffer(const char* text, char* error) {
  LProcessInterfaceVoid job;
  error[0] = 0;
  LXMLLoader loader(text, error, &job);
  LoadData(loader);
}

bool LXMLDocument::SaveToFile(const char* path, unsigned mode) const {
  if (path == nullptr || path[0] == 0) return false;
  LStringLongTemplate<char> out;
  if (!SaveToBuffer(out, 0)) {
    errno = EILSEQ;
    return false;
  }
  // The temporary name beside the file, as long as the path needs.
  LStringLongTemplate<char> tempName(path);
  tempName.Append(".XXXXXX");
  char* temp = tempName.data;
  // mkostemp fills in the X's in place, so temp names the real file from here on.
  int fd = mkostemp(temp, O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0;
  const char* p = out.GetText();
  uint64_t left = out.GetLength();
  while (ok && left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= uint64_t(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the target incomplete.
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(temp, path) == 0;
  if (!ok) unlink(temp);
  return ok;
}
