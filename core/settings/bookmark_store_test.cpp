// The bookmark store over a private settings domain: list choice, keys kept
// across restarts and between processes, reference counts.
#include "core/settings/bookmark_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

namespace {

// Gives each test its own temporary home and configuration folder, holding one real file and one
// real folder, because the store sorts paths by what is on disk. The manager is not created here,
// so a test can first prepare stored values.
class BookmarkStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = movra_testing::MakeTempFolder("movra-bookmarks");
    ASSERT_FALSE(m_root.empty());
    setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
    setenv("HOME", m_root.c_str(), 1);
    // Comes after the environment changes, so that nothing remembered from an earlier test's
    // settings is used.
    LPrefsFlushCache();
    m_file = m_root + "/clip.mp4";
    std::ofstream(m_file) << "x";
    m_folder = m_root + "/shots";
    ASSERT_EQ(mkdir(m_folder.c_str(), 0755), 0);
  }
  void TearDown() override {
    // Destroy comes first, because the manager's destructor still writes its keys to the settings
    // under m_root.
    LSandboxBookmarkManager::Destroy();
    LPrefsFlushCache();
    movra_testing::RemoveTree(m_root);
  }
  // Stands in for a new run of the program: the destructor stores the keys, the flush forgets
  // cached values, and Create restores from what was stored.
  void Restart() {
    LSandboxBookmarkManager::Destroy();
    LPrefsFlushCache();
    LSandboxBookmarkManager::Create();
  }
  // Valid only between Create and Destroy, as it dereferences pInstance unchecked.
  static LSandboxBookmarkManager& Store() { return *LSandboxBookmarkManager::pInstance; }
  static std::string Stored(const char* key) {
    LStringLongTemplate<char> value;
    LPrefsCopyValue(LSettingGetDomain(), key, value);
    return value.GetText();
  }

  std::string m_root, m_file, m_folder;
};

TEST_F(BookmarkStoreTest, PathsChooseTheirList) {
  LSandboxBookmarkManager::Create();
  const std::string missing = m_root + "/gone.mp4";
  struct Case {
    std::string path;
    bool found;   // a look-up by the path's own list finds it
    bool parent;  // it is a folder that holds what lies in it
  } cases[] = {{m_file, true, false},
               {m_folder, true, true},
               // A missing path goes to the files; a look-up of it
               // searches the folders.
               {missing, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The null key is fine here because save is false, so no key is ever looked at.
    ASSERT_TRUE(LSandboxBookmarkManager::AddFilePath(c.path.c_str(), true, false, nullptr));
    EXPECT_EQ(Store().InstanceGetBookmark(c.path.c_str()) != nullptr, c.found);
    EXPECT_EQ(Store().InstanceGetParentBookmark(c.path.c_str()) != nullptr, c.parent);
  }
  EXPECT_TRUE(LSandboxBookmarkManager::IsAccessStarted(m_file.c_str()));
  // The file inside the folder does not exist; being covered by the folder's path is enough.
  EXPECT_TRUE(LSandboxBookmarkManager::IsAccessStarted((m_folder + "/inside.png").c_str()));
  // A folder covers what lies in it, not a neighbour that shares its name.
  EXPECT_FALSE(LSandboxBookmarkManager::IsAccessStarted((m_folder + "-old/a.png").c_str()));
  EXPECT_FALSE(LSandboxBookmarkManager::IsAccessStarted((m_root + "/other.mp4").c_str()));
  // The user folders come from the user's own folders.
  EXPECT_EQ(Store().GetMusicFolder(), m_root + "/Music");
}

TEST_F(BookmarkStoreTest, KeysSurviveARestartOnceEach) {
  LSandboxBookmarkManager::Create();
  ASSERT_TRUE(LSandboxBookmarkManager::AddFilePath(m_file.c_str(), true, true, "LastFile"));
  ASSERT_TRUE(LSandboxBookmarkManager::AddFilePath(m_folder.c_str(), true, true, "OutputFolder"));
  // The same path again: one item, one key.
  ASSERT_TRUE(LSandboxBookmarkManager::AddFilePath(m_file.c_str(), true, true, "LastFile"));
  // Succeeds although the item already has this key: the path is written again, and neither the
  // item nor the key list takes a duplicate.
  ASSERT_TRUE(LSandboxBookmarkManager::AddFilePathToSettings(m_file.c_str(), false, "LastFile"));
  EXPECT_EQ(Stored(kLBookmarkKeysKey), "LastFile\nOutputFolder");
  EXPECT_EQ(Stored("LastFile"), m_file);
  EXPECT_EQ(Store().InstanceGetBookmark(m_file.c_str())->GetKeys(), std::vector<std::string>{"LastFile"});

  Restart();
  EXPECT_EQ(Store().GetKeys(), (std::vector<std::string>{"LastFile", "OutputFolder"}));
  LSandboxBookmarkItem* file = Store().InstanceGetBookmark(m_file.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->IsAccessing());
  EXPECT_TRUE(file->IsSaved());
  // The one reference comes from the AddKey call during the restore; counts are not stored between
  // runs.
  EXPECT_EQ(file->GetReferenceCount(), 1u);
  ASSERT_NE(Store().InstanceGetBookmark(m_folder.c_str()), nullptr);

  // A path deleted between runs is gone after the restore, with its key.
  ASSERT_EQ(unlink(m_file.c_str()), 0);
  Restart();
  EXPECT_EQ(Store().InstanceGetBookmark(m_file.c_str()), nullptr);
  EXPECT_EQ(Store().GetKeys(), std::vector<std::string>{"OutputFolder"});
  EXPECT_EQ(Stored(kLBookmarkKeysKey), "OutputFolder");
  // LPrefsCopyValue leaves an empty text for the removed entry, the same result that makes the
  // store forget a key without a path.
  EXPECT_EQ(Stored("LastFile"), "");
}

TEST_F(BookmarkStoreTest, EmptyStoredDataIsDropped) {
  // "Empty" is listed without an entry of its own, so its path reads as empty and the restore must
  // drop it while keeping "Kept".
  ASSERT_TRUE(LPrefsSetValue(LSettingGetDomain(), kLBookmarkKeysKey, "Empty\nKept"));
  ASSERT_TRUE(LPrefsSetValue(LSettingGetDomain(), "Kept", m_folder.c_str()));
  LSandboxBookmarkManager::Create();
  EXPECT_EQ(Store().GetKeys(), std::vector<std::string>{"Kept"});
  EXPECT_EQ(Stored(kLBookmarkKeysKey), "Kept");
}

// Saving under a key gives the first reference and Retain the second, so the item must survive one
// Release and vanish at the next.
TEST_F(BookmarkStoreTest, ReleaseToZeroRemovesTheItem) {
  LSandboxBookmarkManager::Create();
  ASSERT_TRUE(LSandboxBookmarkManager::AddFilePath(m_folder.c_str(), true, true, "Folder"));
  LSandboxBookmarkManager::Retain(m_folder.c_str());
  EXPECT_EQ(Store().InstanceGetBookmark(m_folder.c_str())->GetReferenceCount(), 2u);
  LSandboxBookmarkManager::Release(m_folder.c_str());
  ASSERT_NE(Store().InstanceGetBookmark(m_folder.c_str()), nullptr);
  EXPECT_EQ(Store().InstanceGetBookmark(m_folder.c_str())->GetReferenceCount(), 1u);
  LSandboxBookmarkManager::Release(m_folder.c_str());
  EXPECT_EQ(Store().InstanceGetBookmark(m_folder.c_str()), nullptr);
  EXPECT_FALSE(LSandboxBookmarkManager::IsAccessStarted(m_folder.c_str()));
}

TEST_F(BookmarkStoreTest, CopyKeepsEverythingAndMarksTheCopy) {
  LSandboxBookmarkManager::Create();
  // The user flag is false here because a new item starts with true; only a real copy can make the
  // later check pass.
  ASSERT_TRUE(LSandboxBookmarkManager::AddFilePath(m_file.c_str(), false, true, "A"));
  LSandboxBookmarkItem copy;
  copy.CopyFrom(*Store().InstanceGetBookmark(m_file.c_str()));
  EXPECT_TRUE(copy.IsCopied());
  EXPECT_EQ(copy.GetPath(), m_file);
  EXPECT_TRUE(copy.IsAccessing());
  EXPECT_FALSE(copy.GetUserFlag());
  EXPECT_EQ(copy.GetKeys(), std::vector<std::string>{"A"});
  EXPECT_EQ(copy.GetReferenceCount(), 1u);
  // Both refusals must leave the count at 1, which the step from 1 to 0 after RemoveKey confirms.
  EXPECT_FALSE(copy.AddKey("A"));
  EXPECT_FALSE(copy.AddKey("two\nlines"));
  EXPECT_TRUE(copy.RemoveKey("A"));
  EXPECT_EQ(copy.GetReferenceCount(), 0u);
}

// Two child processes each add 15 keys, P0K0 to P0K14 and P1K0 to P1K14, to the same settings. An
// edit based on an outdated list would lose keys of the other process, and the total of 30 would
// not be reached.
TEST_F(BookmarkStoreTest, ProcessesAddingAtOnceKeepEveryKey) {
  constexpr int kPerProcess = 15;
  pid_t children[2];
  for (int c = 0; c < 2; c++) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      // Drops whatever cached settings the child inherited from the parent through fork.
      LPrefsFlushCache();
      LSandboxBookmarkManager::Create();
      for (int i = 0; i < kPerProcess; i++) {
        const std::string key = "P" + std::to_string(c) + "K" + std::to_string(i);
        const std::string path = m_root + "/" + key;
        std::ofstream(path) << "x";
        // Leaving with _exit keeps the child out of the rest of the test program, including
        // TearDown, which would delete the folder that the other process still uses.
        if (!LSandboxBookmarkManager::AddFilePath(path.c_str(), true, true, key.c_str())) _exit(1);
      }
      // Must be called by hand, since _exit runs no destructors and the manager's destructor is
      // part of what is tested.
      LSandboxBookmarkManager::Destroy();
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    // Both children must have finished before the parent reads the settings, or the count could be
    // taken too early.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  LPrefsFlushCache();
  LSandboxBookmarkManager::Create();
  EXPECT_EQ(Store().GetKeys().size(), 2u * kPerProcess);
  for (int c = 0; c < 2; c++)
    for (int i = 0; i < kPerProcess; i++) {
      const std::string key = "P" + std::to_string(c) + "K" + std::to_string(i);
      EXPECT_NE(Store().InstanceGetBookmark((m_root + "/" + key).c_str()), nullptr) << key;
    }
}

}  // namespace
