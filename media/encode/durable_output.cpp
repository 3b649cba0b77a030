#include "media/encode/durable_output.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/files/file.h"
#include "core/files/output_file.h"
#include "core/files/special_folders.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"

std::string LRecoveryJournalPathFor(const std::string& path, int index) {
  const size_t slash = path.rfind('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  std::string journal = path.substr(0, name) + "." + path.substr(name) + ".recovering";
  if (index > 0) journal += "." + std::to_string(index);
  return journal;
}

namespace {

// The recording's folder as an absolute path without links, and its name.
std::string AbsolutePathOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char resolved[PATH_MAX];
  if (realpath(folder.c_str(), resolved)) {
    folder = resolved;
  } else if (folder[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) folder = std::string(cwd) + "/" + folder;
  }
  return (folder == "/" ? "" : folder) + "/" + name;
}

// The user's private folder of journals, "<Application Support>/<the
// program's folder>/Recovery", opened through a way of folders that only
// the user (and root above the user's own) may change (LOpenPrivateFolder),
// made 0700 when missing and create is set; folder gets its path. -1 when
// the way or the folder is not so.
int OpenPrivateJournalFolder(bool create, std::string& folder) {
  char data[260];
  LFile::GetUserDataFolder(data);
  return LOpenPrivateFolder(std::string(data) + "/" + LFileGetProgramDataFolderName() + "/Recovery", create, folder);
}

// The journal's name in that folder.
std::string PrivateJournalName(const std::string& path) {
  const std::string absolute = AbsolutePathOf(path);
  // FNV-1a of the absolute path: one recording, one name.
  uint64_t hash = 14695981039346656037ull;
  for (const char c : absolute) hash = (hash ^ uint8_t(c)) * 1099511628211ull;
  char hex[17];
  snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  const std::string name = absolute.substr(absolute.rfind('/') + 1).substr(0, 200);
  return std::string(hex) + "-" + name + ".recovering";
}

}  // namespace

std::string LPrivateRecoveryJournalPathFor(const std::string& path) {
  std::string folder;
  const int fd = OpenPrivateJournalFolder(true, folder);
  if (fd == -1) return "";
  ::close(fd);
  return folder + "/" + PrivateJournalName(path);
}

int LCreateRecoveryJournal(const std::string& path, int flags, std::string& journal) {
  journal.clear();
  for (int i = 0; i < kLRecoveryJournalNames; i++) {
    const std::string name = LRecoveryJournalPathFor(path, i);
    const int fd = LOpenOutputFile(name.c_str(), flags | O_CREAT | O_TRUNC, 0600);
    if (fd == -1) {
      // Taken by a link, a pipe or a file that is not the user's (or one
      // the user may not write): the next name.
      if (errno == EEXIST || errno == ELOOP || errno == EACCES || errno == EPERM) continue;
      return -1;
    }
    // (A device, which only the system places, is no journal either.)
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      continue;
    }
    journal = name;
    return fd;
  }
  // Every name beside it is taken: the user's private folder holds it,
  // created relative to the folder opened at the end of the checked way.
  std::string folder;
  const int dir = OpenPrivateJournalFolder(true, folder);
  const std::string name = PrivateJournalName(path);
  const int fd = dir == -1 ? -1 : LOpenOutputFileAt(dir, name.c_str(), flags | O_CREAT | O_TRUNC, 0600);
  if (dir != -1) ::close(dir);
  struct stat info;
  if (fd != -1 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    journal = folder + "/" + name;
    return fd;
  }
  if (fd != -1) ::close(fd);
  errno = EEXIST;
  return -1;
}

int LOpenRecoveryJournal(const std::string& path, std::string& journal, bool* passedOver) {
  journal.clear();
  if (passedOver) *passedOver = false;
  for (int i = 0; i < kLRecoveryJournalNames; i++) {
    const std::string name = LRecoveryJournalPathFor(path, i);
    const int fd = LOpenOwnFileForReading(name.c_str());
    if (fd != -1) {
      journal = name;
      return fd;
    }
    if (errno != ENOENT && passedOver) *passedOver = true;
  }
  // (A recording whose every name beside it was taken: found through the
  // same checked way of folders, nothing made on it.)
  std::string folder;
  const int dir = OpenPrivateJournalFolder(false, folder);
  const std::string name = PrivateJournalName(path);
  const int fd = dir == -1 ? -1 : LOpenOwnFileForReadingAt(dir, name.c_str());
  if (dir != -1) ::close(dir);
  if (fd != -1) {
    journal = folder + "/" + name;
    return fd;
  }
  errno = ENOENT;
  return -1;
}

namespace {
std::mutex gNotedLock;
std::set<std::string>& LeftForRepair() {
  static std::set<std::string> paths;
  return paths;
}
std::set<std::string>& WithoutJournal() {
  static std::set<std::string> paths;
  return paths;
}
std::set<std::string>& SoundLeftOut() {
  static std::set<std::string> paths;
  return paths;
}
void NotePath(std::set<std::string>& paths, const std::string& path, bool on) {
  const std::lock_guard<std::mutex> hold(gNotedLock);
  if (on)
    paths.insert(path);
  else
    paths.erase(path);
}
bool IsPathNoted(const std::set<std::string>& paths, const std::string& path) {
  const std::lock_guard<std::mutex> hold(gNotedLock);
  return paths.count(path) != 0;
}
}  // namespace

void LSetRecordingLeftForRepair(const std::string& path, bool left) { NotePath(LeftForRepair(), path, left); }

bool LIsRecordingLeftForRepair(const std::string& path) { return IsPathNoted(LeftForRepair(), path); }

void LSetRecordingWithoutJournal(const std::string& path, bool without) { NotePath(WithoutJournal(), path, without); }

bool LIsRecordingWithoutJournal(const std::string& path) { return IsPathNoted(WithoutJournal(), path); }

void LSetRecordingSoundLeftOut(const std::string& path, bool leftOut) { NotePath(SoundLeftOut(), path, leftOut); }

bool LIsRecordingSoundLeftOut(const std::string& path) { return IsPathNoted(SoundLeftOut(), path); }

namespace {
std::atomic<bool> gDurability{true};
std::atomic<int> gPeriodMs{kLDurabilityPeriodMs};
}  // namespace

void LSetRecordingDurability(bool on) { gDurability = on; }
bool LGetRecordingDurability() { return gDurability; }

void LSetRecordingDurabilityPeriod(int periodMs) { gPeriodMs = periodMs > 0 ? periodMs : kLDurabilityPeriodMs; }
int LGetRecordingDurabilityPeriod() { return gPeriodMs; }

bool LSyncFileData(int fd) {
  if (fd < 0) return false;
  while (fdatasync(fd) != 0)
    if (errno != EINTR) return false;
  return true;
}

LDurabilityThread::LDurabilityThread(std::function<void()> step, int periodMs)
    : m_step(std::move(step)), m_periodMs(periodMs > 0 ? periodMs : LGetRecordingDurabilityPeriod()) {
  m_thread = std::thread([this] { Run(); });
}

LDurabilityThread::~LDurabilityThread() { Stop(); }

void LDurabilityThread::Stop() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stopping = true;
  }
  m_wake.notify_all();
  std::lock_guard<std::mutex> joining(m_joinLock);
  if (m_thread.joinable()) m_thread.join();
}

int LDurabilityThread::GetStepCount() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_steps;
}

void LDurabilityThread::Run() {
  auto next = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> hold(m_lock);
  for (;;) {
    next += std::chrono::milliseconds(m_periodMs);
    if (m_wake.wait_until(hold, next, [this] { return m_stopping; })) return;
    const auto began = std::chrono::steady_clock::now();
    hold.unlock();
    m_step();
    hold.lock();
    m_steps++;
    // The next step comes one period after this one began: at once after a
    // step that took longer (a slow disk), so what is not yet durable stays
    // within a period and a step; no missed steps are caught up.
    next = began;
  }
}

namespace {
// DV's muxer builds each frame from a picture and the sound that goes with
// it: a picture that reaches it before its sound replaces the one waiting,
// which is lost. Its interleaving queue is never cut short.
bool NeedsSoundBeforeEachPicture(const char* muxer) { return strcmp(muxer, "dv") == 0; }
}  // namespace

void LFFMPEGSetDurableMuxerOptions(const std::string& muxer, AVDictionary** options) {
  LFFMPEG_av_dict_set(options, "flush_packets", "1", 0);
  // The interleaving queue holds at most a second of one stream while the
  // other lags behind (sound comes in bursts).
  if (!NeedsSoundBeforeEachPicture(muxer.c_str())) LFFMPEG_av_dict_set(options, "max_interleave_delta", "1000000", 0);
  if (muxer.rfind("matroska", 0) == 0 || muxer.rfind("webm", 0) == 0)
    LFFMPEG_av_dict_set(options, "cluster_time_limit", "500", 0);
}

void LFFMPEGFlushMuxer(AVFormatContext* context) {
  const LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!context || !context->oformat) return;
  // The interleaving queue, which holds one stream's packets while the
  // other's lag behind (sound comes in bursts). A later packet of the
  // lagging stream then comes before what was written: each stream stays in
  // order, which the muxers take, except ASF's, which stops the program on
  // it; there the queue stays (it holds at most a second, above). DV's
  // muxer needs each picture's sound first; there it stays too.
  if (strncmp(context->oformat->name, "asf", 3) != 0 && !NeedsSoundBeforeEachPicture(context->oformat->name) &&
      library->av_interleaved_write_frame)
    (void)library->av_interleaved_write_frame(context, nullptr);
  if ((context->oformat->flags & AVFMT_ALLOW_FLUSH) && library->av_write_frame)
    (void)library->av_write_frame(context, nullptr);
  LFFMPEG_avio_flush(context->pb);
}
