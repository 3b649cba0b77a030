/*
 * Finds optional components on disk and, when one is missing, downloads, checks and unpacks it.
 * LComponentGetPathInstallOnDemand looks first with LComponentFindPath, then calls
 * LComponentInstallLocked, which holds a system lock around LComponentDownloadAndInstall. That
 * step fetches a version document, downloads the archive, compares its SHA-256 with the document's
 * and hands it to LComponentInstallZip. Int results share one meaning: 0 done, 1 cancelled, 2
 * failed. Temporary files live in the components folder and are removed by scope objects.
 */
#include "app/services/components.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/services/service_hosts.h"
#include "codecs/audio/component_process.h"
#include "core/base/sha256.h"
#include "core/files/file.h"
#include "core/os/archive.h"
#include "core/settings/shared_settings.h"
#include "core/threads/process_interface.h"
#include "core/threads/system_lock.h"
#include "media/ffmpeg/ffmpeg_library.h"
#include "net/http_client.h"
#include "net/http_reader.h"
#include "net/oauth2.h"

namespace {

// A component archive is never larger than this; a larger download fails while it arrives.
constexpr uint64_t kComponentMaxBytes = uint64_t(1) << 30;

// Folder components: present when every listed file exists in the
// component's folder; the path answered is the first.
struct FolderComponent {
  const char* name;
  // Unused slots are nullptr. The first must be filled, because LComponentFindPath appends it to
  // the answer: 7za3x64 yields 7za3x64/7za3x64 under the components folder, provided 7z.so lies
  // beside it.
  const char* files[3];
};

constexpr FolderComponent kFolderComponents[] = {
    {"7za3x64", {"7za3x64", "7z.so", nullptr}},
    {"minizip2x64", {"libminizip.so", nullptr, nullptr}},
    {"zipextractingstub", {"zipextractingstub", nullptr, nullptr}},
};

// The library the FFmpeg binding loads (Debian's, never downloaded).
constexpr const char* kFFmpegLibrary = "libavcodec.so.59";
constexpr const char* kSystemLibraryFolders[] = {"/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib",
                                                 "/lib/x86_64-linux-gnu"};

// A component name is one short ASCII word.
bool IsComponentName(const char* name) {
  // With no slash or dot allowed, a name joins onto a folder as a single entry. The limit of 64
  // also fits the 300 byte path buffers below: the version path takes at most 21 + 64 + 8 = 93
  // characters.
  if (!name || !*name || strlen(name) > 64) return false;
  for (const char* p = name; *p; ++p) {
    const char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  }
  return true;
}

// lstat does not follow links, so a symbolic link counts as neither a file here nor a folder in
// IsFolder, whatever it points to.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FindFFmpeg(std::string& path) {
  char folder[260];
  LFFMPEGGetLibraryFolder(folder);
  // A folder set for the library is decisive: when the file is not readable there, the system
  // folders are not tried.
  if (folder[0]) {
    path = std::string(folder) + "/" + kFFmpegLibrary;
    return access(path.c_str(), R_OK) == 0;
  }
  for (const char* f : kSystemLibraryFolders) {
    path = std::string(f) + "/" + kFFmpegLibrary;
    if (access(path.c_str(), R_OK) == 0) return true;
  }
  path = std::string(kSystemLibraryFolders[0]) + "/" + kFFmpegLibrary;
  return false;
}

// Owns a file name and unlinks the file when the scope ends, on each way out. An empty path means
// that no file was made.
class ScopedFile {
 public:
  explicit ScopedFile(std::string path) : m_path(std::move(path)) {}
  ~ScopedFile() {
    if (!m_path.empty()) unlink(m_path.c_str());
  }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  const char* Path() const { return m_path.c_str(); }

 private:
  std::string m_path;
};

class ScopedFolder {
 public:
  explicit ScopedFolder(std::string path) : m_path(std::move(path)) {}
  ~ScopedFolder() {
    if (!m_path.empty()) LFile::DeleteFolderTreeAlways(m_path.c_str());
  }
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// A private (0600) empty file in folder; empty when none could be made.
std::string MakePrivateFile(const std::string& folder, const char* stem) {
  // The leading dot keeps these names apart from components, since IsComponentName refuses a dot.
  // mkostemp fills in the six X in place, so it needs a writable, terminated copy.
  std::string templ = folder + "/." + stem + "-XXXXXX";
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  const int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return {};
  close(fd);
  return buffer.data();
}

std::string MakePrivateFolder(const std::string& folder, const char* stem) {
  std::string templ = folder + "/." + stem + "-XXXXXX";
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

int g_transferFloorMs = kLHttpTransferFloorMs;
int g_stallWindowMs = kLHttpStallWindowMs;

// 0 done, 1 cancelled, 2 failed (404 and every other failure included),
// with why in failure.
int DownloadFromHost(LProcessInterface& job, LServiceHost host, const char* name, const char* destination,
                     std::string& failure) {
  char path[300];
  snprintf(path, sizeof path, "/components/mac/%si.zip", name);
  const std::string url = LServiceUrl(host, path, failure);
  return url.empty() ? 2 : LComponentDownloadArchive(job, url, destination, kComponentMaxBytes, failure);
}

int FetchVersionDocument(LProcessInterface& job, const char* name, double* version, std::string& sha256,
                         std::string& failure) {
  char path[300];
  snprintf(path, sizeof path, "/versions/components/%s_mac.txt", name);
  const std::string url = LServiceUrl(LServiceHost::Update, path, failure);
  return url.empty() ? 2 : LComponentFetchVersionDocument(job, url, version, sha256, failure);
}

void DropWriteBits(const std::string& path, int depth) {
  struct stat st;
  // Links are skipped because chmod would follow them and change a file that may lie outside the
  // tree. The depth limit bounds the recursion.
  if (depth > 32 || lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
  // Keeps the mode except group and other write, set-user-ID and set-group-ID: 0775 becomes 0755,
  // and so does 04777.
  const mode_t wanted = st.st_mode & ~mode_t(S_IWGRP | S_IWOTH | S_ISUID | S_ISGID) & 07777;
  if (wanted != (st.st_mode & 07777)) chmod(path.c_str(), wanted);
  if (!S_ISDIR(st.st_mode)) return;
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    DropWriteBits(path + "/" + e->d_name, depth + 1);
  }
  closedir(dir);
}

}  // namespace

bool LComponentsFolderGet(std::string& path) {
  path = LComponentGetFolder();
  if (path.empty()) return false;
  if (!IsFolder(path)) {
    char parent[260];
    LFile::_GetFolderFromPath(parent, path.c_str());
    if (parent[0] && !LFolderExists(parent)) (void)LFile::CreateFolderTree(parent);
    // EEXIST is no failure, as another process may have made the folder since the check; the final
    // IsFolder still refuses a file or link of that name.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return IsFolder(path);
}

// On false, path may still hold the place that was looked at, so callers must go by the result and
// not by an empty path.
bool LComponentFindPath(const char* name, std::string& path) {
  path.clear();
  if (!name || !*name) return false;
  // Both prefixes are matched without regard to case and before the components folder is touched,
  // so a name such as ffmpeg24bx64i goes to FindFFmpeg and is not looked for in that folder.
  if (strncasecmp(name, "infozip", 7) == 0) {
    path = "/usr/bin/unzip";
    return access(path.c_str(), X_OK) == 0;
  }
  if (strncasecmp(name, "ffmpeg", 6) == 0) return FindFFmpeg(path);
  std::string folder;
  if (!LComponentsFolderGet(folder)) {
    path = folder;
    return false;
  }
  if (!IsComponentName(name)) return false;
  path = folder + "/" + name;
  if (IsRegularFile(path)) return true;
  // A folder that exists settles the answer: if it is not in the table, or one listed file is
  // missing, the result is false and the system's programs are not asked.
  if (IsFolder(path)) {
    for (const FolderComponent& c : kFolderComponents) {
      if (strcmp(c.name, name) != 0) continue;
      for (const char* file : c.files)
        if (file && !IsRegularFile(path + "/" + file)) return false;
      path += std::string("/") + c.files[0];
      return true;
    }
    return false;
  }
  // Programs the system provides for a component name.
  const std::string program = LComponentGetPath(name);
  if (!program.empty()) {
    path = program;
    return true;
  }
  return false;
}

std::string LSha256FileHex(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st;
  // Checked on the open descriptor, so the type and size belong to the very file that is read,
  // even if the name is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return {};
  }
  // Block by block: a file of any size takes 64 KiB of memory.
  LSha256State digest;
  std::vector<uint8_t> block(65536);
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      if (n < 0) return {};
      break;
    }
    digest.Add(block.data(), size_t(n));
    total += uint64_t(n);
  }
  // A file that changed its length while it was read has no one digest.
  if (total != uint64_t(st.st_size)) return {};
  return digest.FinishHex();
}

int LComponentInstallZip(const char* name, const char* zipPath) {
  std::string folder;
  if (!IsComponentName(name) || !LComponentsFolderGet(folder)) return 2;
  // Unpacking inside the components folder normally keeps source and target on one file system,
  // which rename needs. What is not moved out is deleted on return.
  ScopedFolder work(MakePrivateFolder(folder, "unpack"));
  if (work.Path().empty()) return 2;
  if (!LUnzipFile(zipPath, work.Path().c_str())) return 2;
  // The entry is looked for under three names in turn: the component's name, the archive's stem,
  // the name plus i. For a download called .download-Ab12Cd the stem starts with a dot and is
  // passed over, so minizip2x64 falls to minizip2x64i.
  std::string entry = work.Path() + "/" + name;
  if (!IsRegularFile(entry) && !IsFolder(entry)) {
    // The archive's stem: ffmpeg24bx64i for ffmpeg24bx64i.zip.
    const char* base = strrchr(zipPath, '/');
    std::string stem = base ? base + 1 : zipPath;
    if (stem.size() > 4 && strcasecmp(stem.c_str() + stem.size() - 4, ".zip") == 0) stem.resize(stem.size() - 4);
    entry = work.Path() + "/" + stem;
    if (stem.empty() || stem[0] == '.' || (!IsRegularFile(entry) && !IsFolder(entry))) {
      // A private download file is named after no component: the name plus i.
      entry = work.Path() + "/" + name + "i";
      if (!IsRegularFile(entry) && !IsFolder(entry)) return 2;
    }
  }
  const std::string target = folder + "/" + name;
  // rename cannot replace a folder that has content, so an older one is removed first.
  if (IsFolder(target)) LFile::DeleteFolderTreeAlways(target.c_str());
  if (rename(entry.c_str(), target.c_str()) != 0) return 2;
  DropWriteBits(target, 0);
  return IsRegularFile(target) || IsFolder(target) ? 0 : 2;
}

void LComponentsSetTransferFloorMs(int ms) { g_transferFloorMs = ms > 0 ? ms : kLHttpTransferFloorMs; }

void LComponentsSetStallWindowMs(int ms) { g_stallWindowMs = ms > 0 ? ms : kLHttpStallWindowMs; }

int LComponentDownloadArchive(LProcessInterface& job, const std::string& url, const char* destination,
                              uint64_t maxBytes, std::string& failure) {
  LHttpLimits limits{maxBytes};
  limits.transferFloorMs = g_transferFloorMs;
  limits.stallWindowMs = g_stallWindowMs;
  return LHttpsDownloadToFile(job, url.c_str(), destination, false, limits, &failure);
}

int LComponentFetchVersionDocument(LProcessInterface& job, const std::string& url, double* version, std::string& sha256,
                                   std::string& failure) {
  char text[2048];
  text[0] = '\0';
  const int r = LHttpsGetToMemory(job, url.c_str(), text, sizeof text, 25000, &failure);
  if (r != 0) return r;
  if (LComponentParseVersionDocument(text, version, sha256) == 0) return 0;
  // The answer's status when it was not a success, else the document's fault.
  char host[260], path[8];
  LSplitHostAndPath(url.c_str(), host, path, sizeof path);
  int status = 0;
  const char* end = strpbrk(text, "\r\n");
  // From "HTTP/1.1 404 Not Found" the nine characters "HTTP/1.1 " are cut, which leaves "404 Not
  // Found" for failure; min keeps substr from throwing on a shorter line.
  const std::string statusLine(text, end ? size_t(end - text) : strlen(text));
  if (LHttpScanStatusLine(statusLine.c_str(), &status) && (status < 200 || status > 299))
    failure = std::string(host) + ": answered " + statusLine.substr(std::min<size_t>(9, statusLine.size()), 100);
  else
    failure = std::string(host) + ": the version document is not valid";
  return 2;
}

std::string LComponentFailureText(const char* text, const std::vector<std::string>& failures) {
  std::string out = text;
  for (const std::string& failure : failures) out += "\n" + failure;
  return out;
}

int LComponentDownloadAndInstall(LProcessInterface& job, const char* name) {
  job.SetStatus("Download install-on-demand", 0);
  job.SetStatus(name ? name : "", 1);
  std::string path;
  if (LComponentFindPath(name, path)) return 0;
  std::string folder;
  if (!IsComponentName(name) || !LComponentsFolderGet(folder)) {
    job.SetErrorF("Error downloading component %s", name ? name : "");
    return 2;
  }
  double version = 0;
  std::string sha256;
  // What went wrong on each host tried, said after the error's text.
  std::vector<std::string> failures(1);
  // failures.back() is the slot of the step in progress. The first archive host uses this one
  // again, as a fetched document leaves nothing to report.
  int r = FetchVersionDocument(job, name, &version, sha256, failures.back());
  if (r == 0) {
    ScopedFile archive(MakePrivateFile(folder, "download"));
    if (!*archive.Path()) {
      r = 2;
      failures.back() = "no file for the download could be made in " + folder;
    } else {
      LServiceHost host = LServiceHost::Component;
      r = DownloadFromHost(job, host, name, archive.Path(), failures.back());
      // Only a failure moves on to the second host; a cancel ends the attempt. A new slot keeps
      // the first host's reason for the final message.
      if (r == 2) {
        failures.emplace_back();
        host = LServiceHost::MainWeb;
        r = DownloadFromHost(job, host, name, archive.Path(), failures.back());
      }
      // Must come before unpacking, so that an archive whose digest differs does not reach
      // LComponentInstallZip. A mismatch is final: no other host is tried after it.
      if (r == 0 && LSha256FileHex(archive.Path()) != sha256) {
        r = 2;
        failures.back() = LServiceHostGet(host) + ": the archive does not match its version document";
      }
      if (r == 0 && LComponentInstallZip(name, archive.Path()) != 0) {
        r = 2;
        failures.back() = "the archive could not be unpacked into " + folder;
      }
    }
  }
  if (r == 0) {
    char text[32];
    snprintf(text, sizeof text, "%.2f", version);
    (void)LSharedSettingSetString("ComponentVersions", name, text);
    return 0;
  }
  if (r != 1) {
    char text[300];
    snprintf(text, sizeof text, "Error downloading component %s", name);
    job.SetError(LComponentFailureText(text, failures).c_str());
  }
  return r;
}

int LComponentInstallLocked(LProcessInterface& job, const char* name) {
  LSystemLockMutexScope lock(job, kLComponentInstallLockName);
  if (!lock.IsLocked()) return job.IsToStop() ? 1 : 2;
  std::string path;
  // Looks again under the lock, since another process may have installed the component while this
  // one waited.
  if (LComponentFindPath(name, path)) return 0;
  const int r = LComponentDownloadAndInstall(job, name);
  if (r == 1) return 1;
  // What is on disk decides, not r: an install that reported 0 but left a listed file missing
  // gives 2.
  return LComponentFindPath(name, path) ? 0 : 2;
}

bool LComponentGetPathInstallOnDemand(LProcessInterface& job, const char* name, std::string& path) {
  if (LComponentFindPath(name, path)) return true;
  // LComponentFindPath may have left the expected place in path; a failed install returns it
  // empty.
  path.clear();
  if (LComponentInstallLocked(job, name) != 0) return false;
  return LComponentFindPath(name, path);
}

void LComponentsInstallHooks() {
  LComponentSetInstaller([](LProcessInterface& job, const char* name) {
    std::string path;
    return LComponentGetPathInstallOnDemand(job, name, path);
  });
}

void LComponentsMakeAccessible() {
  std::string folder;
  // Covers the folder and up to 32 levels below it. LComponentsFolderGet creates the folder when
  // it is absent, so a first run is no special case.
  if (LComponentsFolderGet(folder)) DropWriteBits(folder, 0);
}
