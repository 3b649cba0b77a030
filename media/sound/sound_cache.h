// The sound cache: decoded sound kept on disk in numbered slots of one
// folder. A slot is three files named by its decimal number: n.aud (raw
// interleaved 32-bit float frames), n.grf (peak records) and n.audinfo (a
// tagged chunk file of kind 43 with the format and the source files the sound
// came from). Slots carry use counts; a released slot keeps its files while
// the source file its information names is unchanged, so a later look-up of
// the same source finds it again.
#pragma once

#include <cstdint>

#include "core/threads/lock_object.h"
#include "media/sound/sound_source.h"

class LProcessInterface;

// No slot at all (a gap of silence, an empty handle).
constexpr uint16_t kLSoundSlotNone = 0xFFFF;
// No slot could be had.
constexpr uint16_t kLSoundSlotUnavailable = 0xFFFE;
// Real slots are 0 to this number.
constexpr uint16_t kLSoundSlotLast = 0xFFFD;

// Chunks of the information file.
enum : uint16_t {
  kLSoundInfoKind = 43,
  kLSoundInfoTagRate = 16,
  kLSoundInfoTagChannels = 17,
  // int64 frame count of n.aud, written by the sink; checked against the
  // sound and peak files before a slot is trusted.
  kLSoundInfoTagFrames = 18,
  kLSoundInfoTagSource = 80,
  kLSoundInfoTagSourcePath = 81,
  kLSoundInfoTagSourceTime32 = 82,
  kLSoundInfoTagSourceSize = 83,
  kLSoundInfoTagSourceVariant = 85,
  kLSoundInfoTagSourceTime = 86,
  kLSoundInfoTagLastUse = 87,
};

// Frames per peak record of n.grf.
constexpr int64_t kLSoundPeakBlockFrames = 256;
// Locks on cache files wait at most this long.
constexpr unsigned kLSoundCacheLockMs = 3000;
// Room kept free on the cache's volume beyond the sound itself.
constexpr int64_t kLSoundCacheSpareBytes = 104857600;

struct LSoundCacheSourceInfo {
  char path[260] = {};
  int64_t modificationTime = 0;
  int64_t size = 0;
  int32_t variant = 0;
};

class LSoundCache {
public:
  LSoundCache();
  LSoundCache(const LSoundCache&) = delete;
  LSoundCache& operator=(const LSoundCache&) = delete;

  // The one cache of the process. Its folder is "SoundCache" in the user's
  // cache folder ($XDG_CACHE_HOME/Movra/SoundCache), made private (0700) on
  // first use.
  static LSoundCache& Get();

  // Moves the cache to another folder (created when missing); the folder is
  // scanned again at the next allocation. Use counts stay: call it before
  // slots are handed out.
  void SetFolder(const char* folder);
  void GetFolder(char* out);

  // The folder, the slot number and the extension (".aud", ".grf",
  // ".audinfo"); empty for kLSoundSlotNone. out: 260 bytes.
  void GetSlotPath(uint16_t slot, const char* ext, char* out);

  // A free slot with use count 1, or kLSoundSlotUnavailable.
  uint16_t AllocateSlot();
  void AddUse(uint16_t slot);
  // Drops one use; at none left the slot's files are deleted unless its
  // information names a source file that is still unchanged.
  void ReleaseSlot(uint16_t slot);
  void DeleteSlotFiles(uint16_t slot);

  // Appends a source description to n.audinfo and stamps its last use.
  [[nodiscard]] bool WriteInfo(uint16_t slot, const char* sourcePath, int64_t modificationTime, int64_t size, int32_t variant);
  bool TouchTimeStamp(uint16_t slot);
  // The rate and channel count recorded in n.audinfo; true when both are
  // set.
  bool ReadFormat(uint16_t slot, int* rate, uchar* channels);
  // The same of the information file at a path.
  static bool ReadInfo(const char* infoPath, int* rate, uchar* channels);
  // True when a source description of the information file names a file
  // that exists with the recorded size and modification time; the matching
  // description goes to info when given.
  bool HasCurrentSource(const char* infoPath, LSoundCacheSourceInfo* info);
  // True when the slot's information records the wanted source, its source
  // file is unchanged and its sound and peak files are complete. A slot whose
  // files are damaged or cut short answers false and, when unused, is
  // deleted.
  bool MatchesSource(uint16_t slot, const LSoundCacheSourceInfo& wanted);
  // The slot holding an earlier rendering of the unchanged file, or
  // kLSoundSlotUnavailable.
  uint16_t FindSource(const char* sourcePath, int32_t variant);
  // Finds the file's slot or renders the source into a new one. The slot is
  // returned without a use of its own: a caller that keeps it takes one
  // (LSoundCacheSlot from the number). kLSoundSlotUnavailable on failure.
  uint16_t CacheSourceFile(LProcessInterface& job, const char* sourcePath, const LSoundSource& source,
                           int32_t variant);
  // Renders the source into the slot's files. 0 done, 1 cancelled, 2 failed
  // (not enough room on the volume, files that cannot be made or written).
  int RenderToSlot(LProcessInterface& job, const LSoundSource& source, uint16_t slot, int64_t* frames);

  // Test and diagnostics view of the tables.
  uint16_t GetUseCount(uint16_t slot);
  bool IsPresent(uint16_t slot);
  // Deletes incomplete sets, then every file of an unused slot.
  void CleanUpWhenFull();

private:
  void EnsureFolder();
  void ScanFolder();
  uint16_t FindFreeSlot();

  char m_folder[260] = {};
  bool m_folderChosen = false;
  bool m_notScanned = true;
  LLockObject m_lock;
  uint16_t m_useCount[65536] = {};
  uint8_t m_present[65536] = {};
};

// The slot number of a cache file name ("12.aud" -> 12): base-10 digits
// from the start, 0 without them, kLSoundSlotUnavailable above 65535.
uint16_t LSoundCacheParseSlotNumber(const char* fileName);

// Holds one use of a slot of the process's cache.
class LSoundCacheSlot {
public:
  // Allocates a new slot (kLSoundSlotUnavailable when none is free).
  LSoundCacheSlot();
  // Adds a use of an existing slot; kLSoundSlotNone holds nothing.
  explicit LSoundCacheSlot(uint16_t slot);
  LSoundCacheSlot(const LSoundCacheSlot& other);
  LSoundCacheSlot(LSoundCacheSlot&& other) noexcept;
  LSoundCacheSlot& operator=(const LSoundCacheSlot& other);
  LSoundCacheSlot& operator=(LSoundCacheSlot&& other) noexcept;
  ~LSoundCacheSlot();

  static LSoundCacheSlot None() { return LSoundCacheSlot(kLSoundSlotNone); }

  uint16_t Get() const { return m_slot; }
  bool IsReal() const { return m_slot <= kLSoundSlotLast; }

private:
  uint16_t m_slot;
};
