// A fragmented recording's finish (the stop) and its repair in a group
// folder without the sticky bit, while another member of the group swaps a
// file of theirs with the copy's name in a tight loop (their file holds
// that name for a moment, again and again): the copy takes the recording's
// place by an exchange of names, checked afterwards. A finish or repair
// that succeeds never leaves their file at the recording's name, one that
// does not says why, their file is never removed, and the recording is
// either replaced by its whole copy or still there.
// test-labels: ffmpeg
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <string>

#include "core/diagnostics/fault_record.h"
#include "core/files/output_file.h"
#include "core/testing/other_user.h"
#include "core/testing/test_support.h"
#include "media/encode/fragmented_movie.h"
#include "media/encode/recording_repair.h"

namespace {

using movra_testing::ReadCommand;
using movra_testing::ReadFile;
using movra_testing::WriteFile;

class NameSwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LRDFaultSetStore([](const char*, const char*, const char*) {});
    m_root = movra_testing::MakeTempFolder("movra-name-swap");
    ASSERT_FALSE(m_root.empty());
    ASSERT_EQ(chmod(m_root.c_str(), 0711), 0);
    m_group = m_root + "/group";
    ASSERT_EQ(mkdir(m_group.c_str(), 0700), 0);
    // A short fragmented movie, as the writers leave it before the stop.
    const std::string source = m_root + "/source.mp4";
    ASSERT_EQ(ReadCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=s=160x120:r=15:d=1 -f lavfi "
                          "-i sine=f=440:d=1 -c:v mpeg4 -c:a aac -movflags frag_keyframe+empty_moov "
                          "-frag_duration 500000 '" +
                          source + "' 2>&1"),
              "");
    m_fragmented = ReadFile(source);
    ASSERT_FALSE(m_fragmented.empty());
  }
  void TearDown() override { movra_testing::RemoveTree(m_root); }

  // Runs count rounds of what (a finish or a repair of the fragmented
  // recording at the path given, open at the descriptor given; true when
  // it says the copy took the place) while another member swaps their file
  // with every name containing marker.
  void RunWhileSwapped(const char* marker, int count, const std::function<bool(const std::string&, int)>& what) {
    if (!movra_testing::ShareWithOtherUsersGroup(m_group, 0770) ||
        !movra_testing::PlantOtherUsersFile(m_group + "/theirs", "their file"))
      GTEST_SKIP() << "only root can act as another user";
    const int theirs = open((m_group + "/theirs").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_NE(theirs, -1);
    movra_testing::NameSwapper swapper(m_group, "theirs", marker);
    ASSERT_TRUE(swapper.IsRunning());
    int replaced = 0, theirsAtName = 0;
    for (int i = 0; i < count; i++) {
      SCOPED_TRACE(i);
      // A name of its own each round: what an earlier round left beside
      // its recording is no copy of this one.
      const std::string path = m_group + "/rec-" + std::to_string(i) + ".mp4";
      WriteFile(path, m_fragmented);
      const int recording = LOpenOwnFileForReading(path.c_str());
      ASSERT_NE(recording, -1);
      const bool done = what(path, recording);
      // (The swapper never touches the recording's name: what it holds now
      // is what the finish or the repair left there.)
      const bool theirsThere = LNameHoldsOpenFile(path, theirs);
      theirsAtName += theirsThere;
      EXPECT_FALSE(done && theirsThere) << "their file took the recording's place unsaid";
      EXPECT_FALSE(theirsThere) << "their file took the recording's place";
      if (done) {
        // The recording's name holds its whole copy, the user's own.
        replaced++;
        const int copy = LOpenOwnFileForReading(path.c_str());
        EXPECT_NE(copy, -1) << "the copy is not at the recording's name";
        if (copy != -1) {
          EXPECT_FALSE(LIsFragmentedMovie(copy));
          EXPECT_FALSE(LNameHoldsOpenFile(path, recording));
          close(copy);
        }
      }
      movra_testing::SettleRound(swapper, m_group, theirs, marker, recording, done, path);
      close(recording);
      if (HasFatalFailure()) break;
    }
    swapper.Stop();
    // (They swapped the copies' names: a copy was there long enough.)
    EXPECT_GT(swapper.GetExchanges(), 0);
    RecordProperty("replaced", replaced);
    RecordProperty("theirsAtName", theirsAtName);
    std::cout << replaced << " of " << count << " copies took the recording's place\n";
    close(theirs);
  }

  std::string m_root, m_group, m_fragmented;
};

TEST_F(NameSwapTest, AFinishNeverLeavesTheirFileAtTheRecordingsNameUnsaid) {
  RunWhileSwapped(".finishing.", 300, [](const std::string& path, int recording) {
    std::string error;
    LMovieRewrite how;
    how.fastStart = true;
    const bool finished = LFinishFragmentedMovie(path, recording, how, error);
    EXPECT_TRUE(finished || !error.empty());
    return finished;
  });
}

TEST_F(NameSwapTest, ARepairNeverLeavesTheirFileAtTheRecordingsNameUnsaid) {
  RunWhileSwapped(".repairing.", 150, [](const std::string& path, int) {
    const LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
    EXPECT_TRUE(r.status == kLRepairRecovered || !r.reason.empty()) << r.status;
    return r.status == kLRepairRecovered;
  });
}

}  // namespace
