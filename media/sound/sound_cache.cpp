/*
 * Keeps rendered sound in numbered slots on disk and finds it again by the path, time, size and
 * variant of its source. CacheSourceFile runs the whole path: FindSource searches the information
 * files, and on a miss a slot is allocated, RenderToSlot writes it through a sink and WriteInfo
 * records the source. That order matters, because the release that drops a slot's last use deletes
 * files whose information names no current source. m_useCount and m_present are this process's
 * view of the folder. m_lock guards them and the folder name, and is let go before slot files are
 * touched. LSoundCacheSlot ties a use to the lifetime of an object.
 */
#include "media/sound/sound_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "core/files/file.h"
#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"
#include "media/sound/sound_render.h"
#include "media/sound/tagged_file.h"
#include "media/sound/temp_file_sound.h"

namespace {

// Current size and modification time of a file; false when it is missing.
bool StatSource(const char* path, int64_t* modificationTime, int64_t* size) {
  struct stat st;
  if (path == nullptr || path[0] == 0 || stat(path, &st) != 0) {
    *modificationTime = 0;
    *size = 0;
    return false;
  }
  *modificationTime = static_cast<int64_t>(st.st_mtime);
  *size = static_cast<int64_t>(st.st_size);
  return true;
}

// Answers -1 for a missing path or anything but a regular file, which keeps "no file" apart from
// an empty file of 0 bytes; SlotFilesConsistent accepts the second for a sound without frames.
int64_t FileSize(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

// What an information file holds.
struct InfoContent {
  bool good = false;  // the whole file read back, end marker included
  int32_t rate = 0;
  int32_t channels = 0;
  int64_t frames = -1;  // -1: not recorded
  // One entry per source chunk: WriteInfo appends, so a slot may carry several descriptions.
  std::vector<LSoundCacheSourceInfo> sources;
};

// Fields whose chunk is absent keep their zero defaults. The time may come as a 64-bit or a 32-bit
// chunk; both fill the same field, so with both present the later one in the file counts.
void ReadSourceDescription(LTaggedFileReader& reader, const LChunkHeader& container, LSoundCacheSourceInfo* info) {
  for (LChunkReader child(reader, container); child.IsValid(); child.Next()) {
    switch (child.GetTag()) {
      case kLSoundInfoTagSourcePath:
        child.ReadString(info->path, sizeof info->path);
        break;
      case kLSoundInfoTagSourceTime:
        info->modificationTime = child.ReadInt64();
        break;
      case kLSoundInfoTagSourceTime32:
        info->modificationTime = child.ReadInt32();
        break;
      case kLSoundInfoTagSourceSize:
        info->size = child.ReadInt64();
        break;
      case kLSoundInfoTagSourceVariant:
        info->variant = child.ReadInt32();
        break;
      default:
        child.Skip();
        break;
    }
  }
}

// Reads n.audinfo under a shared lock of 3000 ms. False when the file cannot
// be opened or locked; content.good tells whether it read back whole.
bool ReadInfoFile(const char* path, InfoContent* content) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A writer holds the exclusive lock while it appends, so a reader that gets the shared one does
  // not see a half-written source. A lock that cannot be had in time is reported like a file that
  // cannot be opened.
  if (flocktimed(fd, LOCK_SH | LOCK_NB, kLSoundCacheLockMs) != 0) {
    close(fd);
    return false;
  }
  LTaggedFileReader reader;
  if (reader.Open(fd, kLSoundInfoKind)) {
    for (LChunkReader root(reader, reader.GetRoot()); root.IsValid(); root.Next()) {
      switch (root.GetTag()) {
        case kLSoundInfoTagRate:
          content->rate = root.ReadInt32();
          break;
        case kLSoundInfoTagChannels:
          content->channels = root.ReadInt32();
          break;
        case kLSoundInfoTagFrames:
          content->frames = root.ReadInt64(-1);
          break;
        case kLSoundInfoTagSource:
          if (root.GetType() == LChunkTypeContainer) {
            LSoundCacheSourceInfo info;
            ReadSourceDescription(reader, root.GetChild(), &info);
            content->sources.push_back(info);
          }
          root.Skip();
          break;
        default:
          root.Skip();
          break;
      }
    }
    if (reader.IsGood()) {
      // The root must end where the end marker starts, and the marker be
      // there: a file cut anywhere fails one of the two.
      const uint64_t end = reader.GetRoot().payloadStart + reader.GetRoot().size;
      uint8_t marker[4] = {};
      struct stat st;
      // With a root payload that ends at byte 120, the file must be exactly 124 bytes long and its
      // last four must be the magic. Extra bytes after the marker fail the test as well.
      content->good = fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == end + 4 &&
                      pread(fd, marker, 4, static_cast<off_t>(end)) == 4 &&
                      memcmp(marker, kLTaggedFileMagic, 4) == 0;
    }
  }
  close(fd);
  return true;
}

// The three files of a slot agree with its information: a format, a sound
// file of whole frames (of the recorded count when there is one) and one
// peak record per 256 frames.
bool SlotFilesConsistent(LSoundCache& cache, uint16_t slot, const InfoContent& info) {
  // The channel count is checked before it serves as a divisor below.
  if (!info.good || info.rate < 1 || info.channels < 1 || info.channels > 255) return false;
  char path[260];
  cache.GetSlotPath(slot, ".aud", path);
  const int64_t audBytes = FileSize(path);
  cache.GetSlotPath(slot, ".grf", path);
  const int64_t grfBytes = FileSize(path);
  if (audBytes < 0 || grfBytes < 0) return false;
  const int64_t bytesPerFrame = 4 * static_cast<int64_t>(info.channels);
  if (audBytes % bytesPerFrame != 0) return false;
  const int64_t frames = audBytes / bytesPerFrame;
  if (info.frames >= 0 && frames != info.frames) return false;
  // Rounded up, so a last partial block has a record too. For 1000 stereo frames n.aud has 8000
  // bytes, (1000 + 255) / 256 gives 4 records, and n.grf must have 4 * 2 * 2 = 16 bytes. With no
  // frames both files must exist and be empty.
  const int64_t records = (frames + kLSoundPeakBlockFrames - 1) / kLSoundPeakBlockFrames;
  return grfBytes == records * 2 * info.channels;
}

}  // namespace

// The results 65534 and 65535 are the two special values, not slots, so callers that need a real
// slot compare with kLSoundSlotLast. A negative number gives kLSoundSlotUnavailable, and so does
// one too long for strtol, which clamps it to the limits of long.
uint16_t LSoundCacheParseSlotNumber(const char* fileName) {
  char* end = nullptr;
  const long value = strtol(fileName, &end, 10);
  if (value > 65535 || value < 0) return kLSoundSlotUnavailable;
  return static_cast<uint16_t>(value);
}

LSoundCache::LSoundCache() = default;

LSoundCache& LSoundCache::Get() {
  // Never deleted, so slot handles destroyed late in the program's exit can still release their
  // use here.
  static LSoundCache* cache = new LSoundCache();
  return *cache;
}

void LSoundCache::SetFolder(const char* folder) {
  LLockObjectScope scope(m_lock);
  snprintf(m_folder, sizeof m_folder, "%s", folder ? folder : "");
  m_folderChosen = true;
  // The marks describe the old folder; clearing them and asking for a scan makes the next
  // FindFreeSlot learn what the new one holds.
  m_notScanned = true;
  memset(m_present, 0, sizeof m_present);
  // A folder that cannot be made fails the first file made in it, which reports.
  if (m_folder[0]) (void)LFile::CreateFolderTree(m_folder);
}

// Picks the default folder once, unless SetFolder has already chosen one. The choice stands even
// when the folder cannot be made, so creation is not tried again here. Methods that need the
// folder name call this before they take m_lock themselves.
void LSoundCache::EnsureFolder() {
  LLockObjectScope scope(m_lock);
  if (m_folderChosen) return;
  char base[260];
  LFile::GetTempFolder(base);
  LFile::_MakeFilePath(m_folder, base, "SoundCache", "");
  // Only the default folder is made private; one given to SetFolder keeps the permissions it has.
  if (LFile::CreateFolderTree(m_folder)) chmod(m_folder, 0700);
  m_folderChosen = true;
}

void LSoundCache::GetFolder(char* out) {
  EnsureFolder();
  LLockObjectScope scope(m_lock);
  memcpy(out, m_folder, sizeof m_folder);
}

// An empty result stands for "no path": ReadInfo and HasCurrentSource test for it and answer
// false.
void LSoundCache::GetSlotPath(uint16_t slot, const char* ext, char* out) {
  out[0] = 0;
  if (slot == kLSoundSlotNone) return;
  EnsureFolder();
  char name[32];
  snprintf(name, sizeof name, "%d%s", static_cast<int>(slot), ext);
  LLockObjectScope scope(m_lock);
  LFile::_MakeFilePath(out, m_folder, name, "");
}

// Rebuilds m_present from the folder. Only n.aud marks a number as taken, the same file
// FindFreeSlot creates to claim one. Slots in use need no mark to stay reserved, since their use
// count already keeps them from being handed out.
void LSoundCache::ScanFolder() {
  EnsureFolder();
  char folder[260];
  {
    LLockObjectScope scope(m_lock);
    memset(m_present, 0, sizeof m_present);
    // The name is copied so that the walk over the folder runs without the lock; it is taken again
    // briefly for each file found.
    memcpy(folder, m_folder, sizeof folder);
  }
  struct stat st;
  if (stat(folder, &st) == 0 && S_ISDIR(st.st_mode)) {
    for (LFile::FolderIterator it(folder, "*.aud"); it.IsOpen(); it.Next()) {
      const uint16_t slot = LSoundCacheParseSlotNumber(it.GetName());
      LLockObjectScope scope(m_lock);
      // Any value the parser returns is a valid index, because the table has 65536 entries, the
      // two special numbers included.
      m_present[slot] = 1;
    }
  }
  LLockObjectScope scope(m_lock);
  m_notScanned = false;
}

// Reserves a number in two steps: first in the tables, against other threads, then on disk,
// against other processes. Say 0 and 1 are present and another process has made 2.aud since the
// scan: 2 is picked, the exclusive open fails, 2 keeps its present mark, and the next pass picks
// 3. Each failed pass marks one more number, so the loop ends.
uint16_t LSoundCache::FindFreeSlot() {
  bool scan;
  {
    LLockObjectScope scope(m_lock);
    scan = m_notScanned;
  }
  if (scan) ScanFolder();
  for (;;) {
    uint16_t slot = kLSoundSlotUnavailable;
    {
      LLockObjectScope scope(m_lock);
      for (unsigned i = 0; i <= kLSoundSlotLast; ++i) {
        // Both tables must agree: a slot may be in use without files, or have files without a use.
        // Test and marking happen under one lock, or two threads could pick the same number.
        if (m_useCount[i] == 0 && !m_present[i]) {
          slot = static_cast<uint16_t>(i);
          m_useCount[i] = 1;
          m_present[i] = 1;
          break;
        }
      }
    }
    if (slot == kLSoundSlotUnavailable) return slot;
    // Claim the number on disk as well, so that another process with its own
    // tables never hands out the same slot: n.aud is made exclusively.
    char path[260];
    GetSlotPath(slot, ".aud", path);
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return slot;
    }
    if (errno != EEXIST) return slot;  // the sink will report why it cannot write
    // Taken by someone else since the scan: keep it marked and look further.
    LLockObjectScope scope(m_lock);
    // Only the use is given back. m_present stays set, and that is what moves the next pass on to
    // another number.
    m_useCount[slot] = 0;
  }
}

// Cleaning up costs sounds that are still valid and would have to be rendered again, so it waits
// until no number is free; then there is one more try.
uint16_t LSoundCache::AllocateSlot() {
  uint16_t slot = FindFreeSlot();
  if (slot == kLSoundSlotUnavailable) {
    CleanUpWhenFull();
    slot = FindFreeSlot();
  }
  return slot;
}

void LSoundCache::AddUse(uint16_t slot) {
  if (slot >= kLSoundSlotUnavailable) return;
  LLockObjectScope scope(m_lock);
  // The count stops at 65534 instead of wrapping to 0, which would make a slot in use look free.
  // ReleaseSlot leaves a count at that limit alone, so such a slot stays held as long as the
  // process runs.
  if (m_useCount[slot] != kLSoundSlotUnavailable) ++m_useCount[slot];
}

// The special numbers are ignored, so empty handles can be released like others. The information
// file is consulted only when the last use goes; a slot that has no source recorded by then loses
// its files.
void LSoundCache::ReleaseSlot(uint16_t slot) {
  if (slot >= kLSoundSlotUnavailable) return;
  {
    LLockObjectScope scope(m_lock);
    if (m_useCount[slot] >= 2) {
      if (m_useCount[slot] != kLSoundSlotUnavailable) --m_useCount[slot];
      return;
    }
    m_useCount[slot] = 0;
  }
  char path[260];
  GetSlotPath(slot, ".audinfo", path);
  if (!HasCurrentSource(path, nullptr)) DeleteSlotFiles(slot);
}

void LSoundCache::DeleteSlotFiles(uint16_t slot) {
  if (slot >= kLSoundSlotUnavailable) return;
  static const char* const kExtensions[] = {".aud", ".grf", ".audinfo"};
  for (const char* ext : kExtensions) {
    char path[260];
    GetSlotPath(slot, ext, path);
    unlink(path);
  }
  LLockObjectScope scope(m_lock);
  // Cleared even if a file could not be removed: should n.aud still be there, the exclusive open
  // in FindFreeSlot fails and marks the number again.
  m_present[slot] = 0;
}

// Adds to an information file that already has content: one shorter than kLTaggedFileMinimumBytes,
// such as an empty one just created by the open, gets no source and the answer is false. The
// rendering therefore has to come first. The result also depends on the last-use stamp.
bool LSoundCache::WriteInfo(uint16_t slot, const char* sourcePath, int64_t modificationTime, int64_t size,
                            int32_t variant) {
  if (slot >= kLSoundSlotUnavailable) return false;
  char path[260];
  GetSlotPath(slot, ".audinfo", path);
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = false;
  struct stat st;
  if (flocktimed(fd, LOCK_EX | LOCK_NB, kLSoundCacheLockMs) == 0 && fstat(fd, &st) == 0 &&
      st.st_size >= kLTaggedFileMinimumBytes) {
    LTaggedFileWriter writer;
    ok = writer.OpenForAppend(fd);
    ok = ok && writer.BeginChunk(kLSoundInfoTagSource, LChunkTypeContainer);
    ok = ok && writer.WriteStringChunk(kLSoundInfoTagSourcePath, sourcePath);
    ok = ok && writer.WriteInt64Chunk(kLSoundInfoTagSourceTime, modificationTime);
    ok = ok && writer.WriteInt64Chunk(kLSoundInfoTagSourceSize, size);
    ok = ok && writer.WriteInt32Chunk(kLSoundInfoTagSourceVariant, variant);
    ok = ok && writer.EndContainer(kLSoundInfoTagSource);
    // Close stands first so that it runs even after a failed write, and its own failure counts
    // too.
    ok = writer.Close() && ok;
    if (!ok) {
      // Cut half-way (a full volume): the file no longer reads back whole,
      // so no look-up trusts it; drop it rather than leave it.
      unlink(path);
    }
  }
  close(fd);
  if (ok) ok = TouchTimeStamp(slot);
  return ok;
}

bool LSoundCache::TouchTimeStamp(uint16_t slot) {
  if (slot >= kLSoundSlotUnavailable) return false;
  char path[260];
  GetSlotPath(slot, ".audinfo", path);
  return LTaggedFileUpdateInt64Chunk(path, kLSoundInfoTagLastUse, static_cast<int64_t>(time(nullptr)));
}

bool LSoundCache::ReadFormat(uint16_t slot, int* rate, uchar* channels) {
  *rate = 0;
  *channels = 0;
  char path[260];
  GetSlotPath(slot, ".audinfo", path);
  return ReadInfo(path, rate, channels);
}

bool LSoundCache::ReadInfo(const char* path, int* rate, uchar* channels) {
  *rate = 0;
  *channels = 0;
  if (path[0] == 0 || !LFileExists(path)) return false;
  InfoContent info;
  if (!ReadInfoFile(path, &info) || !info.good) return false;
  // Checked before the value is narrowed to a byte: 257 would otherwise turn into 1 channel.
  if (info.channels < 0 || info.channels > 255) return false;
  *rate = info.rate;
  *channels = static_cast<uchar>(info.channels);
  return *rate != 0 && *channels != 0;
}

// Judges the source files only, not the slot's sound and peak files, and does not look at the
// variant; MatchesSource is the stricter test. One matching description is enough.
bool LSoundCache::HasCurrentSource(const char* infoPath, LSoundCacheSourceInfo* out) {
  InfoContent info;
  if (infoPath == nullptr || infoPath[0] == 0 || !ReadInfoFile(infoPath, &info)) return false;
  for (const LSoundCacheSourceInfo& source : info.sources) {
    int64_t time, size;
    // A missing file is never the recorded one, whatever was recorded.
    if (!StatSource(source.path, &time, &size)) continue;
    if (time == source.modificationTime && size == source.size) {
      if (out) *out = source;
      return true;
    }
  }
  return false;
}

bool LSoundCache::MatchesSource(uint16_t slot, const LSoundCacheSourceInfo& wanted) {
  if (slot > kLSoundSlotLast) return false;
  char path[260];
  GetSlotPath(slot, ".audinfo", path);
  InfoContent info;
  if (!ReadInfoFile(path, &info)) return false;  // missing, or locked too long
  for (const LSoundCacheSourceInfo& source : info.sources) {
    // Paths are compared exactly: names that differ only in case are other
    // files here.
    if (strcmp(source.path, wanted.path) != 0 || source.modificationTime != wanted.modificationTime ||
        source.size != wanted.size || source.variant != wanted.variant)
      continue;
    // Tested only once a description matches, so a search does not examine the sound files of each
    // slot it passes.
    if (!SlotFilesConsistent(*this, slot, info)) {
      // Damaged or cut short: never trusted. Nobody here uses it, so it goes
      // and the sound is rendered again.
      bool unused;
      {
        LLockObjectScope scope(m_lock);
        // A slot in use keeps its files, damaged or not, because a holder may have them open. It
        // still answers false, and the caller then renders into another slot.
        unused = m_useCount[slot] == 0;
      }
      if (unused) DeleteSlotFiles(slot);
      return false;
    }
    int64_t time, size;
    // The wanted time and size are the caller's and may be out of date, so the file on disk is
    // asked once more.
    if (StatSource(source.path, &time, &size) && time == source.modificationTime && size == source.size)
      return true;
  }
  return false;
}

uint16_t LSoundCache::FindSource(const char* sourcePath, int32_t variant) {
  LSoundCacheSourceInfo wanted;
  // A path of 260 bytes or more would be cut by the copy below and might then name another file,
  // so it counts as not cached.
  if (sourcePath == nullptr || strlen(sourcePath) >= sizeof wanted.path) return kLSoundSlotUnavailable;
  snprintf(wanted.path, sizeof wanted.path, "%s", sourcePath);
  wanted.variant = variant;
  if (!StatSource(sourcePath, &wanted.modificationTime, &wanted.size)) return kLSoundSlotUnavailable;
  char folder[260];
  GetFolder(folder);
  // There is no index in memory: each search goes through the information files on disk, which is
  // how it also finds slots written by earlier runs or other processes.
  for (LFile::FolderIterator it(folder, "*.audinfo"); it.IsOpen(); it.Next()) {
    const uint16_t slot = LSoundCacheParseSlotNumber(it.GetName());
    if (slot > kLSoundSlotLast) continue;
    // Only names that are the slot's own ("7.audinfo", not "07.audinfo").
    char expected[32];
    snprintf(expected, sizeof expected, "%d.audinfo", static_cast<int>(slot));
    if (strcmp(expected, it.GetName()) != 0) continue;
    if (MatchesSource(slot, wanted)) {
      // The stamp is a side effect only; the slot is returned even when it cannot be written. No
      // use is added.
      TouchTimeStamp(slot);
      return slot;
    }
  }
  return kLSoundSlotUnavailable;
}

// The uses run like this for a new slot: AllocateSlot gives 1, AddUse makes it 2, and the release
// after rendering brings it back to 1, so the slot is still held while WriteInfo runs.
uint16_t LSoundCache::CacheSourceFile(LProcessInterface& job, const char* sourcePath, const LSoundSource& source,
                                      int32_t variant) {
  const uint16_t found = FindSource(sourcePath, variant);
  if (found != kLSoundSlotUnavailable) return found;
  const uint16_t slot = AllocateSlot();
  if (slot == kLSoundSlotUnavailable) {
    job.SetError("The sound cache has no free slot.");
    return kLSoundSlotUnavailable;
  }
  AddUse(slot);
  int64_t frames = 0;
  const int result = RenderToSlot(job, source, slot, &frames);
  ReleaseSlot(slot);
  uint16_t answer = kLSoundSlotUnavailable;
  if (result == 0) {
    int64_t time, size;
    if (StatSource(sourcePath, &time, &size) && WriteInfo(slot, sourcePath, time, size, variant))
      answer = slot;
    else
      job.SetError("The sound cache could not record the source of the sound.");
  }
  // Drops the last use. After a success HasCurrentSource finds the source just recorded and the
  // files stay; after a failed or cancelled rendering none is recorded and the files are deleted.
  ReleaseSlot(slot);
  return answer;
}

// An empty source is rendered as a sound of no frames with one channel at the default rate, so the
// source is not asked for anything when it is null.
int LSoundCache::RenderToSlot(LProcessInterface& job, const LSoundSource& source, uint16_t slot, int64_t* frames) {
  if (frames) *frames = 0;
  if (slot > kLSoundSlotLast) return 2;
  const bool empty = source.IsNull();
  const int rate = empty ? kLSoundDefaultRate : source->GetSampleRate();
  const uchar channels = empty ? 1 : source->GetChannels();
  const int64_t length = empty ? 0 : source->GetLength();

  char folder[260];
  GetFolder(folder);
  struct statfs fs;
  // Stays 0 when the volume cannot be asked, and the rendering is then refused for lack of room.
  int64_t freeBytes = 0;
  // The blocks an unprivileged writer may still use (the reserve for root
  // excluded).
  if (statfs(LFolderExists(folder) ? folder : "/", &fs) == 0)
    freeBytes = static_cast<int64_t>(fs.f_bsize) * static_cast<int64_t>(fs.f_bavail);
  // Four bytes per sample plus the spare room. A minute of stereo at 48000 frames a second needs 2
  // * 2880000 * 4 = 23040000 bytes, with the spare 127897600. The peak and information files are
  // not counted separately; they draw on the spare part.
  const int64_t needed = static_cast<int64_t>(channels) * length * 4 + kLSoundCacheSpareBytes;
  if (freeBytes < needed) {
    job.SetErrorF("Not enough free space for the sound cache in \"%s\".", folder);
    return 2;
  }

  int result;
  {
    // The block ends the sink's lifetime before the result is returned, so the caller goes on to
    // WriteInfo only after this handle on the sink is gone.
    LSoundSink sink;
    LSoundCacheFileSink::Create(sink, rate, channels, LSoundCacheSlot(slot), frames);
    auto* fileSink = static_cast<LSoundCacheFileSink*>(sink.Get());
    if (sink->IsRefusing()) {
      job.SetError(fileSink->GetErrorText());
      return 2;
    }
    LSoundRenderToSinkParams params;
    params.title = "Process Audio";
    params.source = source;
    params.sink = sink.Get();
    params.crossfade = false;
    params.limit = true;
    result = LSoundRenderToSink(&job, params);
    // Only a failure takes the sink's text; a cancelled rendering (1) leaves the job without an
    // error from here.
    if (result == 2 && fileSink->GetErrorText()[0]) job.SetError(fileSink->GetErrorText());
  }
  return result;
}

uint16_t LSoundCache::GetUseCount(uint16_t slot) {
  LLockObjectScope scope(m_lock);
  return m_useCount[slot];
}

bool LSoundCache::IsPresent(uint16_t slot) {
  LLockObjectScope scope(m_lock);
  return m_present[slot] != 0;
}

// Works in two passes: sets with an information file but without one of the other two go first,
// then the files of slots this process does not use, whether or not their source is still current.
// The second pass also catches sound and peak files that have no information file.
void LSoundCache::CleanUpWhenFull() {
  char folder[260];
  GetFolder(folder);
  {
    // Incomplete sets.
    for (LFile::FolderIterator it(folder, "*.audinfo"); it.IsOpen(); it.Next()) {
      const uint16_t slot = LSoundCacheParseSlotNumber(it.GetName());
      if (slot > kLSoundSlotLast) continue;
      static const char* const kExtensions[] = {".aud", ".audinfo", ".grf"};
      for (const char* ext : kExtensions) {
        char path[260];
        GetSlotPath(slot, ext, path);
        if (!LFileExists(path)) {
          DeleteSlotFiles(slot);
          break;
        }
      }
    }
  }
  static const char* const kPatterns[] = {"*.aud", "*.grf", "*.audinfo"};
  for (const char* pattern : kPatterns) {
    for (LFile::FolderIterator it(folder, pattern); it.IsOpen(); it.Next()) {
      const uint16_t slot = LSoundCacheParseSlotNumber(it.GetName());
      if (slot == kLSoundSlotUnavailable) continue;
      bool unused;
      {
        LLockObjectScope scope(m_lock);
        // Read afresh for each file, because the lock is not held during the walk and a slot may
        // come into use meanwhile.
        unused = m_useCount[slot] == 0;
      }
      if (!unused) continue;
      char path[260];
      if (!it.GetPath(path)) continue;
      // Linux has no file flags that block unlinking a writable folder's
      // entry, so a file without write access is unlinked as it is.
      if (unlink(path) == 0 || errno == ENOENT) {
        LLockObjectScope scope(m_lock);
        m_present[slot] = 0;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// LSoundCacheSlot

LSoundCacheSlot::LSoundCacheSlot() : m_slot(LSoundCache::Get().AllocateSlot()) {}

// AddUse ignores the special numbers, so a handle made from kLSoundSlotNone changes no count.
LSoundCacheSlot::LSoundCacheSlot(uint16_t slot) : m_slot(slot) { LSoundCache::Get().AddUse(slot); }

LSoundCacheSlot::LSoundCacheSlot(const LSoundCacheSlot& other) : m_slot(other.m_slot) {
  LSoundCache::Get().AddUse(m_slot);
}

// The use changes hands without touching the count; the emptied handle then releases nothing when
// it is destroyed.
LSoundCacheSlot::LSoundCacheSlot(LSoundCacheSlot&& other) noexcept : m_slot(other.m_slot) {
  other.m_slot = kLSoundSlotNone;
}

LSoundCacheSlot& LSoundCacheSlot::operator=(const LSoundCacheSlot& other) {
  const uint16_t old = m_slot;
  m_slot = other.m_slot;
  // The new use is added before the old one is released. In a self-assignment a count of 1 goes to
  // 2 and back to 1; the other way round it would reach 0 and the files could be deleted.
  LSoundCache::Get().AddUse(m_slot);
  LSoundCache::Get().ReleaseSlot(old);
  return *this;
}

LSoundCacheSlot& LSoundCacheSlot::operator=(LSoundCacheSlot&& other) noexcept {
  // Without this test a self-move would set the slot to none and then release the use it still
  // needs.
  if (this != &other) {
    const uint16_t old = m_slot;
    m_slot = other.m_slot;
    other.m_slot = kLSoundSlotNone;
    LSoundCache::Get().ReleaseSlot(old);
  }
  return *this;
}

LSoundCacheSlot::~LSoundCacheSlot() { LSoundCache::Get().ReleaseSlot(m_slot); }
