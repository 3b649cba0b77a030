/*
 * Runs the sound cache against a real temporary folder and judges it by what is left on disk, by
 * use counts and by how many frames a render pulled from its source. Most tests share one pattern:
 * movie.mov is written, a generated ramp is cached for it under a slot number, then the source,
 * the slot's files or the use count is changed and the cache is asked again. The cache object is
 * shared by the whole process, so a test releases what it allocates and points the cache at the
 * folder again after changing files by hand. Comparing the full folder listing catches leftover
 * files that a check of one path would miss.
 */
#include "media/sound/sound_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <thread>

#include "media/sound/tagged_file.h"
#include "media/sound/temp_file_sound.h"
#include "media/sound/testdata/sound_cache_test_util.h"

namespace {

// Replaces the whole file. An empty text still creates it, which is enough to occupy a slot number
// on disk.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The value of a top-level int64 chunk as walk_tagged_file.py lists it.
long long WalkedInt64(const std::string& walk, int tag) {
  // The newline and the level 0 in front tie the match to the start of a top-level line: tag 87
  // searches for "\n0 87 3 8 ", which a nested "\n1 86 3 8 " line cannot match. A missing chunk
  // gives -1, so the "greater than" checks on time stamps fail instead of passing by accident.
  const std::string key = "\n0 " + std::to_string(tag) + " 3 8 ";
  const size_t at = walk.find(key);
  return at == std::string::npos ? -1 : atoll(walk.c_str() + at + key.size());
}

class SoundCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_source = m_folder.Get() + "/movie.mov";
    WriteText(m_source, "recording one");
  }
  LSoundCache& Cache() { return LSoundCache::Get(); }

  LTestCacheFolder m_folder{"soundcache"};
  std::string m_source;
  LTestJob m_job;
};

}  // namespace

TEST(SoundCacheFolder, LiesInTheUserCacheFolder) {
  const std::string base = LTestMakeTempFolder("xdgcache");
  const char* old = getenv("XDG_CACHE_HOME");
  // The value is copied because the pointer from getenv may no longer be valid once setenv changes
  // the same variable.
  const std::string saved = old ? old : "";
  setenv("XDG_CACHE_HOME", base.c_str(), 1);
  // A cache of its own is needed here, since the shared one already works in a test folder.
  auto cache = std::make_unique<LSoundCache>();
  char folder[260];
  cache->GetFolder(folder);
  // The environment is restored before the first assertion, so a failing test cannot pass its
  // temporary folder on to later ones. GetSlotPath runs after this point and must still answer
  // with the temporary folder, which shows that the folder is remembered.
  if (old) setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(std::string(folder), base + "/Movra/SoundCache");
  struct stat st;
  ASSERT_EQ(stat(folder, &st), 0);
  // The mask drops the file type bits, leaving the permissions: full access for the owner and none
  // for anybody else.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  char path[260];
  cache->GetSlotPath(12, ".audinfo", path);
  EXPECT_EQ(std::string(path), base + "/Movra/SoundCache/12.audinfo");
  cache->GetSlotPath(kLSoundSlotNone, ".aud", path);
  EXPECT_EQ(std::string(path), "");
  LTestRemoveTree(base);
}

// A name without leading digits counts as slot 0, just like "0.grf". 65535 is the largest value a
// uint16_t holds; 65536 would wrap round to 0 and claim a wrong slot, so it must give
// kLSoundSlotUnavailable, as must a number too long for 64 bits.
TEST(SoundCacheNames, SlotNumbersFromFileNames) {
  struct Case {
    const char* name;
    uint16_t slot;
  } cases[] = {{"12.aud", 12}, {"abc.aud", 0}, {"0.grf", 0}, {"65533.aud", 65533}, {"65535.aud", 65535},
               {"65536.aud", kLSoundSlotUnavailable}, {"99999999999999999999.aud", kLSoundSlotUnavailable}};
  for (const Case& c : cases) EXPECT_EQ(LSoundCacheParseSlotNumber(c.name), c.slot) << c.name;
}

TEST_F(SoundCacheTest, AllocationCountsAndSaturation) {
  {
    LSoundCacheSlot first;
    EXPECT_EQ(first.Get(), 0);
    LSoundCacheSlot second;
    EXPECT_EQ(second.Get(), 1);
    EXPECT_EQ(Cache().GetUseCount(0), 1);
    LSoundCacheSlot copy = first;
    EXPECT_EQ(Cache().GetUseCount(0), 2);
    // Assigning a handle moves one use from the old slot to the new one: slot 0 falls from 2 to 1
    // and slot 1 rises from 1 to 2.
    copy = second;
    EXPECT_EQ(Cache().GetUseCount(0), 1);
    EXPECT_EQ(Cache().GetUseCount(1), 2);
    // The allocation claims the number on disk.
    EXPECT_TRUE(LTestFileExists(LTestSlotPath(0, ".aud")));
  }
  // The handles are gone with their scope. The slots had no recorded source, so the last release
  // also removed the files that claimed their numbers.
  EXPECT_EQ(Cache().GetUseCount(0), 0);
  EXPECT_FALSE(Cache().IsPresent(0));
  EXPECT_TRUE(LTestListFolder(m_folder.Get()) == std::set<std::string>{"movie.mov"});

  // Releasing the two "no slot" numbers changes nothing.
  const uint16_t slot = Cache().AllocateSlot();
  Cache().ReleaseSlot(kLSoundSlotUnavailable);
  Cache().ReleaseSlot(kLSoundSlotNone);
  Cache().AddUse(kLSoundSlotUnavailable);
  EXPECT_EQ(Cache().GetUseCount(slot), 1);
  EXPECT_EQ(Cache().GetUseCount(kLSoundSlotUnavailable), 0);
  EXPECT_EQ(Cache().GetUseCount(kLSoundSlotNone), 0);

  Cache().ReleaseSlot(slot);
  EXPECT_EQ(Cache().GetUseCount(slot), 0);

  // A count stops at 0xFFFE and then stays (a slot far above what the other
  // tests of this process use, since it is never free again).
  const uint16_t busy = 60000;
  // The file is written by hand so that its survival can be checked after the release below.
  WriteText(LTestSlotPath(busy, ".aud"), "");
  // 70000 calls go past the limit of 65534. From there the true number of users is unknown, so a
  // release must neither lower the count nor delete the files.
  for (int i = 0; i < 70000; ++i) Cache().AddUse(busy);
  EXPECT_EQ(Cache().GetUseCount(busy), 0xFFFE);
  Cache().ReleaseSlot(busy);
  EXPECT_EQ(Cache().GetUseCount(busy), 0xFFFE);
  EXPECT_TRUE(LTestFileExists(LTestSlotPath(busy, ".aud")));
}

TEST_F(SoundCacheTest, ScanSkipsNumbersAlreadyOnDisk) {
  WriteText(m_folder.Get() + "/abc.aud", "");
  WriteText(m_folder.Get() + "/1.aud", "");
  // The cache is pointed at the folder after the files were written, so it takes the used numbers
  // from disk. "abc.aud" parses as 0 and "1.aud" as 1, which leaves 2 as the lowest free slot.
  Cache().SetFolder(m_folder.Get().c_str());
  LSoundCacheSlot slot;
  EXPECT_EQ(slot.Get(), 2);
  EXPECT_TRUE(Cache().IsPresent(0));
}

TEST_F(SoundCacheTest, CachesOnceWhileTheSourceIsUnchanged) {
  // The ramp adds the frames it delivers to this shared counter. A total that stays at 3000 after
  // the second call proves that nothing was rendered again.
  auto reads = std::make_shared<int64_t>(0);
  const uint16_t slot = Cache().CacheSourceFile(m_job, m_source.c_str(), LTestRamp(44100, 2, 3000, 0, reads), 0);
  ASSERT_EQ(slot, 0) << m_job.m_error;
  EXPECT_EQ(*reads, 3000);
  EXPECT_EQ(Cache().GetUseCount(slot), 0);
  // The second number is the count of 256-frame blocks, rounded up: 3000 / 256 is about 11.7,
  // giving 12.
  EXPECT_EQ(LTestCheckSlot(slot, 2, 0, 3000), "ok 3000 12");
  const std::string walk = LTestWalkInfo(slot);
  struct stat st;
  ASSERT_EQ(stat(m_source.c_str(), &st), 0);
  const std::string description = "\n0 80 0 ";
  ASSERT_NE(walk.find(description), std::string::npos) << walk;
  // The path's length includes its terminating zero, hence the + 1. The 13 is the size in bytes of
  // "recording one", and the modification time comes from the file itself.
  EXPECT_NE(walk.find("\n1 81 6 " + std::to_string(m_source.size() + 1) + " '" + m_source + "'\n1 86 3 8 " +
                      std::to_string(st.st_mtime) + "\n1 83 3 8 13\n1 85 2 4 0\n"),
            std::string::npos)
      << walk;
  EXPECT_GT(WalkedInt64(walk, 87), 1000000000LL);

  // Again: found, not rendered, its time stamp renewed.
  ASSERT_TRUE(LTaggedFileUpdateInt64Chunk(LTestSlotPath(slot, ".audinfo").c_str(), kLSoundInfoTagLastUse, 1));
  EXPECT_EQ(Cache().CacheSourceFile(m_job, m_source.c_str(), LTestRamp(44100, 2, 3000, 0, reads), 0), slot);
  EXPECT_EQ(*reads, 3000);
  EXPECT_GT(WalkedInt64(LTestWalkInfo(slot), 87), 1000000000LL);

  // Another variant of the same file is another slot.
  const uint16_t other = Cache().CacheSourceFile(m_job, m_source.c_str(), LTestRamp(44100, 1, 500, 7), 3);
  EXPECT_EQ(other, 1);
  EXPECT_EQ(Cache().FindSource(m_source.c_str(), 3), other);
  EXPECT_EQ(Cache().FindSource(m_source.c_str(), 0), slot);
  // Names that differ in case are other files here.
  std::string upper = m_source;
  upper.replace(upper.size() - 3, 3, "MOV");
  EXPECT_EQ(Cache().FindSource(upper.c_str(), 0), kLSoundSlotUnavailable);
}

TEST_F(SoundCacheTest, ChangedSourceIsRenderedAgainAndOldSlotGoes) {
  const uint16_t slot = Cache().CacheSourceFile(m_job, m_source.c_str(), LTestRamp(44100, 2, 1000), 0);
  ASSERT_EQ(slot, 0);
  // A use and its release keep the files of an unchanged source.
  { LSoundCacheSlot use(slot); }
  EXPECT_TRUE(LTestFileExists(LTestSlotPath(slot, ".aud")));
  EXPECT_TRUE(LTestFileExists(LTestSlotPath(slot, ".audinfo")));

  // The new text has 21 bytes instead of 13, so the change shows in the size even when both writes
  // fall within the same second.
  WriteText(m_source, "recording one, edited");
  auto reads = std::make_shared<int64_t>(0);
  const uint16_t again = Cache().CacheSourceFile(m_job, m_source.c_str(), LTestRamp(44100, 2, 1200, 0, reads), 0);
  // The old slot's files are still on disk at this point, so the new render has to take another
  // number.
  EXPECT_NE(again, slot);
  EXPECT_EQ(*reads, 1200);
  EXPECT_EQ(LTestCheckSlot(again, 2, 0, 1200), "ok 1200 5");
  // The old slot's source changed: its next release deletes it.
  { LSoundCacheSlot use(slot); }
  EXPECT_FALSE(LTestFileExists(LTestSlotPath(slot, ".aud")));
  EXPECT_FALSE(LTestFileExists(LTestSlotPath(slot, ".grf")));
  EXPECT_FALSE(LTestFileExists(LTestSlotPath(slot, ".audinfo")));
  EXPECT_TRUE(LTestFileExists(LTestSlotPath(again, ".aud")));

  // A source file that is gone keeps nothing either.
  unlink(m_source.c_str());
  EXPECT_EQ(Cache().FindSource(m_source.c_str(), 0), kLSoundSlotUnavailable);
  { LSoundCacheSlot use(again); }
  EXPECT_TRUE(LTestListFolder(m_folder.Get()).empty());
}

// Every kind of damage makes the look-up refuse the slot, drop its files and
// render the sound again.
TEST_F(SoundCacheTest, DamagedOrCutFilesAreRefusedAndRebuilt) {
  // A stereo frame takes 8 bytes here, so cutting 4 leaves half a frame, while 256 * 8 removes
  // exactly 256 frames. The latter leaves 1744 of 2000 frames, which need 7 peak blocks instead of
  // 8; the case that also shortens the peak file checks that sound and peaks cannot vouch for each
  // other.
  struct Damage {
    const char* name;
    const char* ext;
    long long cut;  // bytes cut from the end; -1 deletes, -2 overwrites the header
  } damages[] = {
      {"sound cut inside a frame", ".aud", 4},
      {"sound cut by whole blocks", ".aud", 256 * 8},
      {"sound cut with its peaks", ".aud", 256 * 8},
      {"peak record cut", ".grf", 2},
      {"peaks missing", ".grf", -1},
      {"information without end marker", ".audinfo", 4},
      {"information header overwritten", ".audinfo", -2},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    auto reads = std::make_shared<int64_t>(0);
    const uint16_t slot = Cache().CacheSourceFile(m_job, m_source.c_str(), LTestRamp(8000, 2, 2000, 0, reads), 0);
    ASSERT_NE(slot, kLSoundSlotUnavailable) << m_job.m_error;
    const std::string path = LTestSlotPath(slot, d.ext);
    if (d.cut == -1) {
      unlink(path.c_str());
    } else if (d.cut == -2) {
      WriteText(path, std::string(40, 'x'));
    } else {
      ASSERT_EQ(truncate(path.c_str(), LTestFileSize(path) - d.cut), 0);
      if (std::string(d.name) == "sound cut with its peaks") {
        const std::string grf = LTestSlotPath(slot, ".grf");
        ASSERT_EQ(truncate(grf.c_str(), LTestFileSize(grf) - 4), 0);
      }
    }
    EXPECT_EQ(Cache().FindSource(m_source.c_str(), 0), kLSoundSlotUnavailable);
    const uint16_t rebuilt = Cache().CacheSourceFile(m_job, m_source.c_str(), LTestRamp(8000, 2, 2000, 0, reads), 0);
    ASSERT_NE(rebuilt, kLSoundSlotUnavailable);
    // Two full renders of 2000 frames: the first one and the rebuild.
    EXPECT_EQ(*reads, 4000);
    EXPECT_EQ(LTestCheckSlot(rebuilt, 2, 0, 2000), "ok 2000 8");
    EXPECT_EQ(Cache().FindSource(m_source.c_str(), 0), rebuilt);
    // Clean slate for the next kind of damage.
    for (const std::string& name : LTestListFolder(m_folder.Get()))
      if (name != "movie.mov") unlink((m_folder.Get() + "/" + name).c_str());
    // The files were removed without the cache's knowledge, so it has to take up the folder afresh
    // before the next round.
    Cache().SetFolder(m_folder.Get().c_str());
  }
}

TEST_F(SoundCacheTest, TooLittleRoomRendersNothing) {
  const uint16_t slot = Cache().AllocateSlot();
  // Starts at -1 so that the 0 expected below must have been written by the call.
  int64_t frames = -1;
  // Two channels of 2^50 frames cannot fit any volume here.
  const int result = Cache().RenderToSlot(m_job, LTestRamp(44100, 2, int64_t(1) << 50), slot, &frames);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(frames, 0);
  EXPECT_NE(m_job.m_error.find("Not enough free space"), std::string::npos) << m_job.m_error;
  // The number was allocated by the test, so the failed render leaves it to the test to release.
  // CacheSourceFile allocates its own slot and has to give it back itself, which the second half
  // checks.
  Cache().ReleaseSlot(slot);
  EXPECT_TRUE(LTestListFolder(m_folder.Get()) == std::set<std::string>{"movie.mov"});

  EXPECT_EQ(Cache().CacheSourceFile(m_job, m_source.c_str(), LTestRamp(44100, 2, int64_t(1) << 50), 0),
            kLSoundSlotUnavailable);
  EXPECT_TRUE(LTestListFolder(m_folder.Get()) == std::set<std::string>{"movie.mov"});
}

// A volume that fills up while rendering: the render fails with the reason,
// the cache keeps no slot for the source and a later attempt renders again.
TEST_F(SoundCacheTest, FullVolumeWhileRenderingFailsCleanly) {
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past the file size limit raises this signal, which would end the process. Once
  // ignored, the write fails with an error that the cache can report.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // The 40000 stereo frames need 320000 bytes, so the limit strikes in the middle of the render.
  // Lowering just the soft limit allows it to be raised again afterwards.
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const uint16_t slot = Cache().CacheSourceFile(m_job, m_source.c_str(), LTestRamp(44100, 2, 40000), 0);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(slot, kLSoundSlotUnavailable);
  EXPECT_NE(m_job.m_error.find("Cannot write the sound cache file"), std::string::npos) << m_job.m_error;
  EXPECT_TRUE(LTestListFolder(m_folder.Get()) == std::set<std::string>{"movie.mov"});

  const uint16_t again = Cache().CacheSourceFile(m_job, m_source.c_str(), LTestRamp(44100, 2, 40000), 0);
  ASSERT_NE(again, kLSoundSlotUnavailable);
  EXPECT_EQ(LTestCheckSlot(again, 2, 0, 40000), "ok 40000 157");
}

TEST_F(SoundCacheTest, CancelledRenderLeavesNothing) {
  // The stop is requested before the render begins; the slot claimed for it must still be given
  // up.
  m_job.m_stop = true;
  EXPECT_EQ(Cache().CacheSourceFile(m_job, m_source.c_str(), LTestRamp(44100, 2, 40000), 0), kLSoundSlotUnavailable);
  EXPECT_TRUE(LTestListFolder(m_folder.Get()) == std::set<std::string>{"movie.mov"});
}

TEST_F(SoundCacheTest, CleanUpWhenFullDropsIncompleteAndUnusedSets) {
  const uint16_t kept = Cache().CacheSourceFile(m_job, m_source.c_str(), LTestRamp(44100, 1, 300), 0);
  ASSERT_EQ(kept, 0);
  // Set 12 has no peak file and set 13 has nothing but one, so both are incomplete.
  WriteText(m_folder.Get() + "/12.audinfo", "");
  WriteText(m_folder.Get() + "/12.aud", "");
  WriteText(m_folder.Get() + "/13.grf", "");
  // This slot has a lone .aud file and is incomplete as well, but its use count of 1 must protect
  // it from the clean-up.
  LSoundCacheSlot inUse;
  ASSERT_EQ(inUse.Get(), 1);
  Cache().CleanUpWhenFull();
  // Slot 12 lacked its peak file; everything without a user went, slot 0
  // too (its sound is rendered again when asked for).
  EXPECT_TRUE((LTestListFolder(m_folder.Get()) == std::set<std::string>{"movie.mov", "1.aud"}));
  EXPECT_TRUE(Cache().IsPresent(1));
  EXPECT_FALSE(Cache().IsPresent(12));
}

TEST_F(SoundCacheTest, ReadFormatNeedsAWholeInformationFile) {
  const uint16_t slot = Cache().CacheSourceFile(m_job, m_source.c_str(), LTestRamp(32000, 3, 10), 0);
  int rate = 0;
  uchar channels = 0;
  EXPECT_TRUE(Cache().ReadFormat(slot, &rate, &channels));
  EXPECT_EQ(rate, 32000);
  EXPECT_EQ(channels, 3);
  EXPECT_FALSE(Cache().ReadFormat(slot + 1, &rate, &channels));
  // Four bytes replace the whole information file, so a reader that merely checks for its
  // existence would fail here.
  WriteText(LTestSlotPath(slot, ".audinfo"), "lsdf");
  EXPECT_FALSE(Cache().ReadFormat(slot, &rate, &channels));
}

TEST_F(SoundCacheTest, RenderLimitsSourcesThatMayExceedTheBound) {
  const uint16_t slot = Cache().AllocateSlot();
  int64_t frames = 0;
  ASSERT_EQ(Cache().RenderToSlot(m_job, LTestRamp(44100, 2, 5000, 0, nullptr, 16.0f), slot, &frames), 0);
  EXPECT_EQ(frames, 5000);
  LSoundSource back(new LSoundCacheFileSource(slot, 44100, 2));
  const std::vector<float> got = LTestReadAll(back, 5000);
  float peak = 0.0f;
  for (float s : got) peak = std::max(peak, std::fabs(s));
  EXPECT_LE(peak, kLSoundPCM16Bound);
  // The lower limit catches a render that would stay within the bound by writing near silence.
  EXPECT_GT(peak, 0.5f);
  // The peak file still describes what was written.
  EXPECT_EQ(LTestCheckSlot(slot, 2), "ok 5000 20");
  Cache().ReleaseSlot(slot);
}

TEST_F(SoundCacheTest, MissingSourceRecordedAsEmptyIsNotCurrent) {
  const uint16_t slot = Cache().AllocateSlot();
  int64_t frames = 0;
  ASSERT_EQ(Cache().RenderToSlot(m_job, LTestRamp(44100, 1, 100), slot, &frames), 0);
  const std::string missing = m_folder.Get() + "/gone.wav";
  // Size and times of 0 must not pass as a match for a file that does not exist. Since the source
  // is not current, the release below deletes the slot's files.
  ASSERT_TRUE(Cache().WriteInfo(slot, missing.c_str(), 0, 0, 0));
  EXPECT_FALSE(Cache().HasCurrentSource(LTestSlotPath(slot, ".audinfo").c_str(), nullptr));
  Cache().ReleaseSlot(slot);
  EXPECT_TRUE(LTestListFolder(m_folder.Get()) == std::set<std::string>{"movie.mov"});
}

TEST_F(SoundCacheTest, ThreadsAllocateDistinctSlots) {
  constexpr int kThreads = 6;
  constexpr int kEach = 40;
  std::vector<std::vector<uint16_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread appends to its own inner vector and the outer one has its final size, so the
      // test needs no lock and any clash comes from the cache.
      for (int i = 0; i < kEach; ++i) got[t].push_back(Cache().AllocateSlot());
    });
  for (std::thread& t : threads) t.join();
  std::set<uint16_t> all;
  for (const auto& list : got)
    for (uint16_t slot : list) {
      EXPECT_LE(slot, kLSoundSlotLast);
      all.insert(slot);
    }
  // A number handed out twice would collapse in the set and leave fewer than 6 * 40 = 240 entries.
  EXPECT_EQ(all.size(), size_t(kThreads * kEach));
  for (uint16_t slot : all) Cache().ReleaseSlot(slot);
  EXPECT_TRUE(LTestListFolder(m_folder.Get()) == std::set<std::string>{"movie.mov"});
}
