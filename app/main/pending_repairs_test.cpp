#include "app/main/pending_repairs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

// Where a record's recording is found: at its name while the file there is
// the one recorded (or nothing tells otherwise), else by its identity under
// another name in its folder; nowhere when it is in neither.
TEST(PendingRepairsTest, ARecordingIsFoundAtItsNameOrRenamedInItsFolder) {
  char pattern[] = "/tmp/movra-pending-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string path = folder + "/clip.mp4";
  const std::string other = folder + "/kept-by-the-user.mp4";
  struct Case {
    const char* name;
    bool identityKept;      // the record has the file's identity
    const char* renamedTo;  // the recording renamed (nullptr: stays at its name)
    bool otherAtName;       // another file put at the recording's name
    const char* foundAt;    // "path", "other" or "" (not found)
  };
  const Case cases[] = {
      {"at its name", true, nullptr, false, "path"},
      {"at its name, no identity", false, nullptr, false, "path"},
      {"renamed", true, "other", false, "other"},
      {"renamed, no identity", false, "other", false, ""},
      {"renamed, another file at its name", true, "other", true, "other"},
      {"gone, another file at its name", true, "gone", true, "path"},
      {"gone", true, "gone", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, "the recording");
    LPendingRepair entry;
    entry.id = "1";
    entry.path = path;
    if (c.identityKept) entry.identity = LReadFileIdentity(path);
    ASSERT_EQ(entry.identity.inode != 0, c.identityKept);
    // Another file, unrelated, stays in the folder all along.
    WriteFile(folder + "/unrelated.mp4", "another recording");
    if (c.renamedTo) {
      if (std::string(c.renamedTo) == "gone")
        ASSERT_EQ(unlink(path.c_str()), 0);
      else
        ASSERT_EQ(rename(path.c_str(), other.c_str()), 0);
    }
    if (c.otherAtName) WriteFile(path, "a file the user put there");
    const std::string want = std::string(c.foundAt) == "path" ? path : std::string(c.foundAt) == "other" ? other : "";
    EXPECT_EQ(LLocatePendingRecording(entry), want);
    unlink(path.c_str());
    unlink(other.c_str());
  }
  // A link at the name is not the recording.
  WriteFile(other, "the recording");
  LPendingRepair entry;
  entry.path = path;
  ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0);
  EXPECT_EQ(LLocatePendingRecording(entry), "");
  unlink(path.c_str());
  unlink(other.c_str());
  unlink((folder + "/unrelated.mp4").c_str());
  rmdir(folder.c_str());
}

}  // namespace
