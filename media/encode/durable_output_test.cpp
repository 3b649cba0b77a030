// The durability thread: its steps come once a period on a thread of their
// own, never faster (a slow step is followed at once), and Stop ends it
// after the step under way. A recovery journal in the user's private folder
// is kept only where no other user can move it out of the repair's reach.
#include "media/encode/durable_output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/testing/other_user.h"
#include "core/testing/test_support.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(DurabilityThread, StepsComeOnceAPeriodOnTheirOwnThreadAndEndWithStop) {
  std::atomic<int> steps{0};
  std::atomic<bool> ownThread{true};
  const std::thread::id caller = std::this_thread::get_id();
  const Clock::time_point start = Clock::now();
  LDurabilityThread thread(
      [&] {
        if (std::this_thread::get_id() == caller) ownThread = false;
        steps++;
      },
      200);
  const Clock::time_point deadline = start + std::chrono::seconds(20);
  while (steps < 3 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(steps.load(), 3);
  // Three steps take at least three periods.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(600));
  EXPECT_TRUE(ownThread);
  thread.Stop();
  thread.Stop();  // again: nothing
  // Stop waited for the step under way: every step that began has ended.
  EXPECT_EQ(thread.GetStepCount(), steps.load());
}

// A step slower than the period (a slow disk) is followed at once by the
// next one, not a period later, and only by one: missed steps are not
// caught up.
TEST(DurabilityThread, AStepSlowerThanThePeriodIsFollowedAtOnceButNotCaughtUp) {
  constexpr int kPeriodMs = 1000;
  std::mutex lock;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> steps;  // began, ended
  LDurabilityThread thread(
      [&] {
        const Clock::time_point began = Clock::now();
        bool first = false;
        {
          std::lock_guard<std::mutex> hold(lock);
          first = steps.empty();
        }
        if (first) std::this_thread::sleep_for(std::chrono::milliseconds(kPeriodMs * 3 / 2));
        std::lock_guard<std::mutex> hold(lock);
        steps.push_back({began, Clock::now()});
      },
      kPeriodMs);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (steps.size() >= 3) break;
    }
    ASSERT_LT(Clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  thread.Stop();
  std::lock_guard<std::mutex> hold(lock);
  // The second began well within a period of the slow one's end...
  EXPECT_LT(steps[1].first - steps[0].second, std::chrono::milliseconds(kPeriodMs * 4 / 5));
  // ...and the third a whole period after the second began.
  EXPECT_GE(steps[2].first - steps[1].first, std::chrono::milliseconds(kPeriodMs));
}

TEST(DurabilityThread, RecoveryJournalNamesAreHiddenBesideTheFile) {
  const struct {
    const char* path;
    const char* journal;
  } cases[] = {{"/a/b/Untitled 1.mp4", "/a/b/.Untitled 1.mp4.recovering"},
               {"rec.m2ts", ".rec.m2ts.recovering"},
               {"/rec.mov", "/.rec.mov.recovering"}};
  for (const auto& c : cases) EXPECT_EQ(LRecoveryJournalPathFor(c.path), c.journal);
}

TEST(DurabilityThread, SyncingAClosedDescriptorFails) {
  char path[] = "/tmp/movra-durable-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "x", 1), 1);
  EXPECT_TRUE(LSyncFileData(fd));
  close(fd);
  unlink(path);
  EXPECT_FALSE(LSyncFileData(fd));
  EXPECT_FALSE(LSyncFileData(-1));
}

// The durability step empties the muxers' interleaving queues, but DV's
// muxer builds each frame from a picture and its sound: pictures pushed out
// ahead of their sound replace one another and are lost. Five PAL pictures
// queued before any sound, a step, then their sound: all five frames are in
// the file.
TEST(DurableMuxer, DVKeepsEveryPictureWhoseSoundComesAfterAStep) {
  const LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  ASSERT_NE(library->av_interleaved_write_frame, nullptr) << library->error;
  char folder[] = "/tmp/movra-durable-dv-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/clip.dv";

  AVFormatContext* context = nullptr;
  ASSERT_GE(LFFMPEG_avformat_alloc_output_context2(&context, "dv", path.c_str()), 0);
  AVStream* video = LFFMPEG_avformat_new_stream(context, nullptr);
  AVStream* sound = LFFMPEG_avformat_new_stream(context, nullptr);
  ASSERT_TRUE(video && sound);
  video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  video->codecpar->codec_id = AV_CODEC_ID_DVVIDEO;
  video->codecpar->width = 720;
  video->codecpar->height = 576;
  video->codecpar->format = AV_PIX_FMT_YUV420P;
  video->time_base = AVRational{1, 25};
  video->avg_frame_rate = AVRational{25, 1};
  sound->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  sound->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  sound->codecpar->sample_rate = 48000;
  sound->codecpar->ch_layout = AVChannelLayout AV_CHANNEL_LAYOUT_STEREO;
  sound->time_base = AVRational{1, 48000};
  AVDictionary* options = nullptr;
  LFFMPEGSetDurableMuxerOptions("dv", &options);
  ASSERT_GE(LFFMPEG_avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(LFFMPEG_avformat_write_header(context, &options), 0);
  LFFMPEG_av_dict_free(&options);

  const int frames = 5;
  const int pictureBytes = 144000;  // one PAL frame
  const int soundSamples = 48000 / 25;
  std::vector<uint8_t> picture(pictureBytes, 0);
  std::vector<uint8_t> samples(size_t(soundSamples) * 4, 0);
  AVPacket* packet = LFFMPEG_av_packet_alloc();
  ASSERT_NE(packet, nullptr);
  auto write = [&](AVStream* stream, std::vector<uint8_t>& data, int64_t time) {
    packet->data = data.data();
    packet->size = int(data.size());
    packet->stream_index = stream->index;
    packet->pts = packet->dts = time;
    packet->duration = stream == video ? 1 : soundSamples;
    packet->flags = AV_PKT_FLAG_KEY;
    return library->av_interleaved_write_frame(context, packet);
  };
  for (int i = 0; i < frames; i++) ASSERT_GE(write(video, picture, i), 0);
  LFFMPEGFlushMuxer(context);
  for (int i = 0; i < frames; i++) ASSERT_GE(write(sound, samples, int64_t(i) * soundSamples), 0);
  LFFMPEG_av_packet_free(&packet);
  EXPECT_GE(LFFMPEG_av_write_trailer(context), 0);
  LFFMPEG_avio_closep(&context->pb);
  LFFMPEG_avformat_free_context(context);

  struct stat info = {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, int64_t(frames) * pictureBytes);
  unlink(path.c_str());
  rmdir(folder);
}

// The environment a test changes (HOME, XDG_DATA_HOME), put back after it.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : m_name(name) {
    const char* value = getenv(name);
    m_set = value != nullptr;
    if (value) m_value = value;
  }
  ~SavedVariable() {
    if (m_set)
      setenv(m_name, m_value.c_str(), 1);
    else
      unsetenv(m_name);
  }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

 private:
  const char* m_name;
  std::string m_value;
  bool m_set = false;
};

// Every one of a recording's journal names beside it is taken (files of
// another user in a shared folder), so its journal goes to the user's
// private folder, $XDG_DATA_HOME/Movra/Recovery. Another member of a group
// that may write a folder on the way there puts a link of theirs in place
// of a folder before the journal is made, or renames a folder away after:
// the journal is then never made (the recording has no journal, and nothing
// is made through their link), and where the way is the user's alone it is
// made, and the repair's look finds it there, byte for byte.
TEST(PrivateRecoveryJournal, IsKeptOnlyWhereNoOtherUserCanMoveItOutOfReach) {
  const struct {
    const char* name;
    const char* setup;   // shell commands in the test's folder (home: ./home)
    const char* data;    // XDG_DATA_HOME below the test's folder; "": unset
    const char* link;    // their link made before (at this name, to ./theirs)
    const char* from;    // what they rename away after (to <from>-gone)
    bool kept;
  } cases[] = {
      {"a home of the user's own", "mkdir -m 700 home", "", nullptr, nullptr, true},
      {"a data folder outside the home, the user's own", "mkdir -m 700 home data", "/data", nullptr, nullptr, true},
      {"a group-writable home, their link in place of .local made before",
       "mkdir -m 775 home && chgrp 65534 home", "", "home/.local", "home/.local", false},
      {"a group-writable home, .local renamed away after",
       "mkdir -m 775 home && chgrp 65534 home && mkdir -p home/.local/share && chmod -R 700 home/.local", "",
       nullptr, "home/.local", false},
      {"a group-writable folder lower on the way, Movra renamed away after",
       "mkdir -m 711 home && mkdir -p -m 711 home/.local && mkdir -m 770 home/.local/share && chgrp 65534 "
       "home/.local/share && mkdir -m 700 home/.local/share/Movra",
       "", nullptr, "home/.local/share/Movra", false},
      {"a data folder outside the home in a group-writable folder, renamed away after",
       "mkdir -m 700 home && mkdir -m 770 shared-data && chgrp 65534 shared-data && mkdir -m 700 shared-data/data",
       "/shared-data/data", nullptr, "shared-data/data", false},
  };
  if (geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
  const SavedVariable home("HOME"), data("XDG_DATA_HOME");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = movra_testing::MakeTempFolder("movra-private-journal");
    ASSERT_FALSE(root.empty());
    ASSERT_EQ(chmod(root.c_str(), 0711), 0);
    ASSERT_EQ(system(("cd '" + root + "' && " + c.setup + " && mkdir -m 777 theirs && chown 65534 theirs && "
                      "mkdir -m 1777 shared")
                         .c_str()),
              0);
    setenv("HOME", (root + "/home").c_str(), 1);
    if (c.data[0])
      setenv("XDG_DATA_HOME", (root + c.data).c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    const std::string path = root + "/shared/rec-" + std::to_string(n++) + ".mp4";
    for (int i = 0; i < kLRecoveryJournalNames; i++)
      ASSERT_TRUE(movra_testing::PlantOtherUsersFile(LRecoveryJournalPathFor(path, i), "theirs"));
    if (c.link) {
      const std::string target = root + "/theirs", at = root + "/" + c.link;
      ASSERT_TRUE(movra_testing::RunAsOtherUser([&] { return symlink(target.c_str(), at.c_str()) == 0; }));
    }
    std::string journal = "(untouched)";
    const int fd = LCreateRecoveryJournal(path, O_WRONLY, journal);
    EXPECT_EQ(fd != -1, c.kept) << journal;
    const std::string text = "journal of " + path;
    if (fd != -1) {
      EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
      close(fd);
      // In the folder the way leads to, which nobody else may change.
      const std::string folder = root + (c.data[0] ? c.data : "/home/.local/share") + "/Movra/Recovery/";
      EXPECT_EQ(journal.rfind(folder, 0), 0u) << journal;
      EXPECT_EQ(journal, LPrivateRecoveryJournalPathFor(path));
    } else {
      EXPECT_EQ(journal, "");
    }
    // Nothing was made through their link.
    EXPECT_EQ(movra_testing::CountEntriesStartingWith(root + "/theirs", ""), 2);
    if (c.from) {
      const std::string from = root + "/" + c.from, to = from + "-gone";
      ASSERT_TRUE(movra_testing::RunAsOtherUser([&] { return rename(from.c_str(), to.c_str()) == 0; }));
    }
    // The repair's look: the journal where it was made, or none.
    std::string found = "(untouched)";
    const int reopened = LOpenRecoveryJournal(path, found);
    // A journal that was made is never out of the repair's reach.
    EXPECT_TRUE(fd == -1 || reopened != -1) << "the journal " << journal << " went out of reach";
    EXPECT_EQ(reopened != -1, c.kept) << found;
    if (reopened != -1) {
      EXPECT_EQ(found, journal);
      char back[512] = {};
      EXPECT_EQ(read(reopened, back, sizeof back), ssize_t(text.size()));
      EXPECT_EQ(std::string(back), text);
      close(reopened);
    }
    movra_testing::RemoveTree(root);
  }
}

}  // namespace
