// The repair of recordings the program did not finish: an MP4 or MOV file
// and its recovery journal, taken as a power cut leaves them, repair into
// exactly the file the writer writes for the samples the journal proves;
// damaged journals are refused or read up to their last whole entry. The
// file is completed where it stands (on a small full disk, with the room of
// its index only; what the completion overwrites is kept in the journal
// until the file reads, so that a completion that fails, or is killed and
// put back by the next repair, leaves the file as it was), a repair that
// lacks room or finds its disk failing waits, and the copies a kill left
// beside a recording go. A recording renamed since it was written is
// repaired from the journal of its old name; a recording given up loses
// its journals.
// test-labels: ffmpeg
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/diagnostics/fault_record.h"
#include "core/diagnostics/log.h"
#include "core/testing/planted_outputs.h"
#include "core/testing/test_support.h"
#include "core/files/output_file.h"
#include "core/threads/process_interface.h"
#include "media/encode/durable_output.h"
#include "media/encode/fragmented_movie.h"
#include "media/encode/mp4_recovery_journal.h"
#include "media/encode/mp4_writer.h"
#include "media/encode/mp4_writer_test_support.h"
#include "media/encode/output_settings.h"
#include "media/encode/recording_repair.h"
#include "media/encode/video_container_writer.h"
#include "media/image/video_format.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Packet {
  const LTestPacket* packet;
  int stream;  // 0 video, 1 sound
};

class RecordingRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/movra-repair-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    // The user's private folder of journals is the test's own.
    setenv("HOME", m_dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (m_dir + "/data").c_str(), 1);
    LTestVideoOptions vo;
    vo.frames = 60;
    ASSERT_TRUE(LTestEncodeVideo(vo, m_video));
    ASSERT_TRUE(LTestEncodeAAC(48000, 90, m_audio));
    // The order the two threads deliver in: by time.
    size_t v = 0, a = 0;
    while (v < m_video.packets.size() || a < m_audio.packets.size()) {
      const bool video =
          a >= m_audio.packets.size() ||
          (v < m_video.packets.size() && double(m_video.packets[v].dts) / 30.0 <= double(a) * 1024 / 48000);
      if (video)
        m_order.push_back({&m_video.packets[v++], 0});
      else
        m_order.push_back({&m_audio.packets[a++], 1});
    }
  }
  void TearDown() override { LTestRun("rm -rf '" + m_dir + "'"); }
  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

  // Writes the first count packets to path. snapshotAt: after that many
  // packets, a durability step runs and the file and its journal are
  // copied to path + ".cut" and to the journal's name for it, as a power
  // cut would leave them; the writer then goes on to count and finishes
  // the file (finish false: it stops as a killed program does). journaled:
  // whether the writer keeps a journal (false: it cannot).
  void Write(bool mov, const std::string& path, size_t count, size_t snapshotAt = SIZE_MAX, bool finish = true,
             bool journaled = true) {
    VideoOutputSettings settings;
    settings.SetFormat(mov ? kLOutputFormatMOV : kLOutputFormatMP4, "");
    settings.videoCodec = kLCodecH264;
    settings.audioCodec = kLCodecAAC;
    LVideoOutputFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    std::unique_ptr<LMP4FileWriterBase> w;
    if (mov)
      w = std::make_unique<LMOVFileWriter>(&file, &settings);
    else
      w = std::make_unique<LMP4FileWriter>(&file, &settings);
    ASSERT_EQ(w->OpenRecoveryJournal(path.c_str()), journaled) << "the journal was refused or kept";
    ASSERT_EQ(w->AddVideoTrack(LVideoFormat(LImageFormat(9, 160, 96), 30.0)), 0);
    ASSERT_EQ(w->AddAudioTrack(48000, 2), 1);
    ASSERT_TRUE(w->SetAudioConfig(m_audio.config.data(), int(m_audio.config.size())));
    ASSERT_TRUE(w->WriteHeader());
    ASSERT_TRUE(w->SetVideoConfig(m_video.config.data(), int(m_video.config.size())));
    LEncodedPacket packet;
    for (size_t i = 0; i < count; i++) {
      m_order[i].packet->CopyTo(packet);
      ASSERT_TRUE(w->WritePacket(&packet, m_order[i].stream));
      // A durability step every 10 packets, as the thread's once a second.
      if ((i + 1) % 10 == 0 || i + 1 == snapshotAt) {
        ASSERT_TRUE(w->PrepareDurable());
        ASSERT_TRUE(LSyncFileData(file.GetDescriptor()));
        ASSERT_TRUE(w->CompleteDurable());
      }
      if (i + 1 == snapshotAt) {
        WriteBytes(path + ".cut", ReadBytes(path));
        WriteBytes(LRecoveryJournalPathFor(path + ".cut"), ReadBytes(LRecoveryJournalPathFor(path)));
      }
    }
    if (finish) {
      ASSERT_TRUE(w->Finish());
      // A completed file leaves no journal behind.
      EXPECT_NE(access(LRecoveryJournalPathFor(path).c_str(), F_OK), 0);
    } else {
      // The (child) process ends here: nothing completes the file.
      static LMP4FileWriterBase* abandoned = nullptr;
      abandoned = w.release();
      (void)abandoned;
    }
  }
  // The file the writer writes for the first count packets.
  std::vector<uint8_t> Reference(bool mov, size_t count) {
    const std::string path = Path("reference-" + std::to_string(count) + (mov ? ".mov" : ".mp4"));
    Write(mov, path, count);
    return ReadBytes(path);
  }
  // A process that writes the first count packets to path and is killed
  // (SIGKILL) right after: all of them journaled, the file as the last
  // durability step left it.
  void WriteKilled(bool mov, const std::string& path, size_t count) {
    const pid_t child = fork();
    if (child == 0) {
      LRDFaultSetStore([](const char*, const char*, const char*) {});
      Write(mov, path, count, SIZE_MAX, false);
      if (testing::Test::HasFailure()) _exit(1);
      raise(SIGKILL);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
  // Runs what in a child process that SIGKILLs itself once the files it
  // writes reach limit bytes (its first write beyond them): a kill while
  // it writes, whatever the machine's speed. (It writes no other file: no
  // log, no fault record, its output goes nowhere.)
  static void RunKilledAtSize(int64_t limit, const std::function<void()>& what) {
    const pid_t child = fork();
    if (child == 0) {
      LRDFaultSetStore([](const char*, const char*, const char*) {});
      LLogGetFile().enabled = false;
      const int null = ::open("/dev/null", O_WRONLY);
      (void)dup2(null, 1);
      (void)dup2(null, 2);
      signal(SIGXFSZ, [](int) { raise(SIGKILL); });
      const rlimit size = {rlim_t(limit), rlim_t(limit)};
      setrlimit(RLIMIT_FSIZE, &size);
      what();
      _exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "it was not killed while writing: " << status;
  }
  // Where the journaled media data of the recording at path end (its
  // movie box goes there).
  static int64_t JournaledEnd(const std::string& path) {
    const std::vector<uint8_t> journal = ReadBytes(LRecoveryJournalPathFor(path));
    LMP4RecoveryJournal read;
    if (!LMP4ReadRecoveryJournal(journal.data(), journal.size(), read)) return -1;
    return read.mdatPosition + 8 + read.mediaBytes;
  }
  // A killed recording (70 packets, all journaled, completed as expected)
  // whose completion reads only thanks to what follows its movie box: its
  // file type box is damaged to reach into the place of the movie box, and
  // after the place where that box ends the file holds the movie box the
  // writer wrote for those samples (as an earlier Finish could leave it).
  // Cut after its own movie box, the completed file holds no movie box a
  // reader finds ("moov atom not found").
  void WriteReadableOnlyWithItsTail(bool mov, const std::string& path, const std::vector<uint8_t>& expected) {
    WriteKilled(mov, path, 70);
    const int64_t end = JournaledEnd(path);
    std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_EQ(int64_t(bytes.size()), end);
    bytes.resize(expected.size(), 0);
    bytes.insert(bytes.end(), expected.begin() + end, expected.end());
    const uint32_t reach = uint32_t(end + 8);
    for (int i = 0; i < 4; i++) bytes[size_t(i)] = uint8_t(reach >> (24 - 8 * i));
    WriteBytes(path, bytes);
  }
  // An MKV file of the first count packets, cut in its last cluster (the
  // repair remuxes it into a copy).
  std::string CutMatroska(const std::string& name, size_t count) {
    const std::string mp4 = Path(name + "-source.mp4"), mkv = Path(name);
    Write(false, mp4, count);
    EXPECT_EQ(LTestRun("ffmpeg -nostdin -v error -i '" + mp4 + "' -c copy -f matroska '" + mkv + "' 2>&1"), "");
    std::vector<uint8_t> bytes = ReadBytes(mkv);
    bytes.resize(bytes.size() * 9 / 10);
    WriteBytes(mkv, bytes);
    return mkv;
  }
  static std::string DecodeErrors(const std::string& path) {
    int status = 0;
    std::string text = LTestRun("ffmpeg -v error -i '" + path + "' -f null - 2>&1", &status);
    return status ? text + " (status " + std::to_string(status) + ")" : text;
  }

  std::string m_dir;
  LTestStream m_video, m_audio;
  std::vector<Packet> m_order;
};

TEST_F(RecordingRepairTest, AJournaledFileRepairsToWhatTheWriterWritesForItsSamples) {
  for (bool mov : {false, true}) {
    SCOPED_TRACE(mov ? "MOV" : "MP4");
    const std::string path = Path(mov ? "rec.mov" : "rec.mp4");
    // Copied after 47 packets (the journal names all of them), then the
    // recording goes on to the end and is completed normally.
    Write(mov, path, m_order.size(), 47);
    const std::string cut = path + ".cut";
    const LRecordingRepairResult r = LRepairRecording(cut.c_str(), nullptr);
    ASSERT_EQ(r.status, kLRepairRecovered) << r.reason;
    EXPECT_EQ(ReadBytes(cut), Reference(mov, 47));
    EXPECT_NE(access(LRecoveryJournalPathFor(cut).c_str(), F_OK), 0) << "the journal outlived the repair";
    EXPECT_EQ(DecodeErrors(cut), "");
    // The time reported is the file's own.
    const double probed =
        atof(LTestRun("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + cut + "'").c_str());
    EXPECT_NEAR(double(r.durationMs) / 1000.0, probed, 0.002);
  }
}

// A track that starts after the other one: the repaired file places it
// where the completed one does.
TEST_F(RecordingRepairTest, ARepairedFileKeepsTheStartOfATrackThatStartsLate) {
  const LTestStream video = m_video, audio = m_audio;
  for (bool soundLate : {true, false}) {
    for (bool mov : {false, true}) {
      SCOPED_TRACE(std::string(mov ? "MOV" : "MP4") + (soundLate ? ", sound late" : ", video late"));
      m_video = video;
      m_audio = audio;
      // 0.5 s late, in the order the threads deliver in.
      if (soundLate) {
        for (size_t k = 0; k < m_audio.packets.size(); k++)
          m_audio.packets[k].pts = m_audio.packets[k].dts = 24000 + int64_t(k) * 1024;
      } else {
        for (LTestPacket& p : m_video.packets) {
          p.pts += 15;
          p.dts += 15;
        }
      }
      m_order.clear();
      size_t v = 0, a = 0;
      while (v < m_video.packets.size() || a < m_audio.packets.size()) {
        const bool takeVideo = a >= m_audio.packets.size() ||
                               (v < m_video.packets.size() &&
                                double(m_video.packets[v].dts) / 30.0 <= double(m_audio.packets[a].pts) / 48000.0);
        if (takeVideo)
          m_order.push_back({&m_video.packets[v++], 0});
        else
          m_order.push_back({&m_audio.packets[a++], 1});
      }
      const std::string path = Path(std::string("late-") + (soundLate ? "sound" : "video") + (mov ? ".mov" : ".mp4"));
      const size_t snapshot = m_order.size() * 3 / 4;
      Write(mov, path, m_order.size(), snapshot);
      const std::string cut = path + ".cut";
      const LRecordingRepairResult r = LRepairRecording(cut.c_str(), nullptr);
      ASSERT_EQ(r.status, kLRepairRecovered) << r.reason;
      EXPECT_EQ(ReadBytes(cut), Reference(mov, snapshot));
      EXPECT_EQ(DecodeErrors(cut), "");
      const std::string starts =
          LTestRun("ffprobe -v error -show_entries stream=codec_type,start_time -of csv=p=0 '" + cut + "'");
      EXPECT_EQ(starts, soundLate ? "video,0.000000\naudio,0.500000\n" : "video,0.500000\naudio,0.000000\n");
      // The time reported counts from 0, as the file's own does.
      const double probed =
          atof(LTestRun("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + cut + "'").c_str());
      EXPECT_NEAR(double(r.durationMs) / 1000.0, probed, 0.002);
    }
  }
}

TEST_F(RecordingRepairTest, AKilledWriterLeavesAFileThatRepairsToItsLastDurableSecond) {
  const std::string path = Path("killed.mp4");
  // A process killed after 75 packets: the steps ran at 10, 20 ... 70.
  const pid_t child = fork();
  if (child == 0) {
    Write(false, path, 75, SIZE_MAX, false);
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(status, 0);
  const LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
  ASSERT_EQ(r.status, kLRepairRecovered) << r.reason;
  EXPECT_EQ(ReadBytes(path), Reference(false, 70));
}

// A recording in a folder that others may write into (sticky, 1777), where
// another user took the journal's first name before it started (a pipe
// with a reader or without one, a link, a file of theirs): the killed
// writer kept its journal at the next name, where the repair finds it; the
// repair ends (no pipe holds it up), rebuilds the file and leaves what was
// planted as it was. With every one of the journal's names taken, the
// journal goes to the user's private folder, and the repair finds it
// there; only when that folder cannot hold it either does the writer go on
// without a journal, and the repair says why it cannot rebuild the file.
TEST_F(RecordingRepairTest, AKilledWriterBesideTakenJournalNamesIsRepairedOrToldWhyNot) {
  using movra_testing::PlantedKind;
  const std::vector<uint8_t> expected = Reference(false, 70);
  const struct {
    PlantedKind kind;
    bool everyName;       // at each of the journal's eight names (kinds in turn)
    bool privateRefused;  // the private folder's place is a link
  } cases[] = {
      {movra_testing::kPlantedPipeWithReader, false, false}, {movra_testing::kPlantedPipe, false, false},
      {movra_testing::kPlantedLink, false, false},           {movra_testing::kPlantedOtherUsersFile, false, false},
      {movra_testing::kPlantedPipeWithReader, true, false},  {movra_testing::kPlantedPipeWithReader, true, true}};
  for (size_t n = 0; n < sizeof cases / sizeof cases[0]; n++) {
    const auto& c = cases[n];
    SCOPED_TRACE(std::string(movra_testing::PlantedKindName(c.kind)) + (c.everyName ? " at every name" : "") +
                 (c.privateRefused ? ", the private folder refused" : ""));
    const std::string data = Path("data-" + std::to_string(n));
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    if (c.privateRefused) {
      ASSERT_EQ(LTestRun("mkdir -p '" + data + "/Movra' '" + Path("elsewhere") + "' && ln -s '" + Path("elsewhere") +
                         "' '" + data + "/Movra/Recovery' 2>&1"),
                "");
    }
    const std::string shared = Path("shared-" + std::to_string(n));
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string path = shared + "/killed.mp4";
    const std::string journal = LRecoveryJournalPathFor(path);
    std::vector<std::unique_ptr<movra_testing::PlantedObject>> planted;
    for (int i = 0; i < (c.everyName ? 8 : 1); i++) {
      const PlantedKind kind = c.everyName ? PlantedKind(i % 4) : c.kind;
      const std::string name = i == 0 ? journal : journal + "." + std::to_string(i);
      planted.push_back(std::make_unique<movra_testing::PlantedObject>(
          kind, name, Path("victim-" + std::to_string(n) + "-" + std::to_string(i))));
      if (!planted.back()->IsPlanted()) GTEST_SKIP() << "only root can give a file to another user";
    }
    const std::string privateJournal = LPrivateRecoveryJournalPathFor(path);
    // A process killed after 75 packets: the steps ran at 10, 20 ... 70.
    const pid_t child = fork();
    if (child == 0) {
      LRDFaultSetStore([](const char*, const char*, const char*) {});
      Write(false, path, 75, SIZE_MAX, false, !c.privateRefused);
      _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    if (c.everyName && !c.privateRefused) {
      EXPECT_EQ(privateJournal.rfind(data + "/Movra/Recovery/", 0), 0u) << privateJournal;
      EXPECT_EQ(access(privateJournal.c_str(), F_OK), 0) << "the journal is not in the private folder";
      struct stat folder;
      ASSERT_EQ(lstat((data + "/Movra/Recovery").c_str(), &folder), 0);
      EXPECT_EQ(folder.st_mode & 07777, 0700u);
    }
    const std::vector<uint8_t> before = ReadBytes(path);
    LRecordingRepairResult r;
    {
      movra_testing::HangGuard guard(60);
      r = LRepairRecording(path.c_str(), nullptr);
    }
    if (c.privateRefused) {
      EXPECT_EQ(r.status, kLRepairFailed);
      EXPECT_NE(r.reason.find("the journal's names"), std::string::npos) << r.reason;
      EXPECT_EQ(ReadBytes(path), before);
      EXPECT_EQ(movra_testing::CountEntriesStartingWith(Path("elsewhere"), ""), 2) << "the link was followed";
    } else {
      EXPECT_EQ(r.status, kLRepairRecovered) << r.reason;
      EXPECT_EQ(ReadBytes(path), expected);
      EXPECT_EQ(DecodeErrors(path), "");
      if (!c.everyName) {
        EXPECT_NE(access((journal + ".1").c_str(), F_OK), 0) << "the journal outlived the repair";
      }
      EXPECT_NE(access(privateJournal.c_str(), F_OK), 0) << "the journal outlived the repair";
    }
    for (const auto& p : planted) p->ExpectUntouched();
  }
}

// In a folder others may write into, another user renames the repair's
// copy away while it is being written and puts something at its name (a
// pipe nobody reads, one with a reader, a link to a file of the user's):
// the repair ends by itself, replaces the recording with a whole copy, and
// leaves what was planted as it was. (A cut Matroska file: its repair
// remuxes it into a copy; an MP4 of the own writer needs none.)
TEST_F(RecordingRepairTest, ARepairWhoseCopyIsRenamedAwayAndReplacedEndsAndTouchesNothingPlanted) {
  using movra_testing::PlantedKind;
  const PlantedKind kinds[] = {movra_testing::kPlantedPipe, movra_testing::kPlantedPipeWithReader,
                               movra_testing::kPlantedLink};
  for (size_t n = 0; n < sizeof kinds / sizeof kinds[0]; n++) {
    SCOPED_TRACE(movra_testing::PlantedKindName(kinds[n]));
    const std::string shared = Path("copy-taken-" + std::to_string(n));
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string cut = shared + "/rec.mkv";
    ASSERT_EQ(::rename(CutMatroska("rec-" + std::to_string(n) + ".mkv", m_order.size()).c_str(), cut.c_str()), 0);
    // At the repair's first progress its copy exists: it goes elsewhere,
    // and the planted object takes its name.
    struct TakeOver : LProcessInterfaceVoid {
      std::string folder, prefix, victim;
      std::unique_ptr<movra_testing::PlantedObject> planted;
      PlantedKind kind = movra_testing::kPlantedPipe;
      void SetProgress(double) override {
        if (planted) return;
        std::string copy;
        if (DIR* d = opendir(folder.c_str())) {
          while (const dirent* e = readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0) copy = folder + "/" + e->d_name;
          closedir(d);
        }
        if (copy.empty()) return;
        if (::rename(copy.c_str(), (folder + "/moved-away").c_str()) != 0) return;
        planted = std::make_unique<movra_testing::PlantedObject>(kind, copy, victim);
      }
    } job;
    job.folder = shared;
    job.prefix = ".rec.mkv.repairing.";
    job.victim = Path("victim-copy-" + std::to_string(n));
    job.kind = kinds[n];
    LRecordingRepairResult r;
    {
      movra_testing::HangGuard guard(60);
      r = LRepairRecording(cut.c_str(), &job);
    }
    ASSERT_TRUE(job.planted) << "the repair wrote no copy beside the recording";
    if (!job.planted->IsPlanted()) GTEST_SKIP() << "only root can give a file to another user";
    EXPECT_EQ(r.status, kLRepairRecovered) << r.reason;
    EXPECT_EQ(DecodeErrors(cut), "");
    EXPECT_GT(r.durationMs, 1000);
    job.planted->ExpectUntouched();
  }
}

TEST_F(RecordingRepairTest, AFileShorterThanItsJournalKeepsTheSamplesItHolds) {
  const std::string path = Path("short.mp4");
  Write(false, path, 40, 40);
  const std::string cut = path + ".cut";
  // The file was copied before the last sample reached it: cut it inside
  // its last sample's bytes.
  std::vector<uint8_t> bytes = ReadBytes(cut);
  const size_t drop = m_order[39].packet->data.size() / 2;
  ASSERT_GT(bytes.size(), drop);
  bytes.erase(bytes.end() - long(drop), bytes.end());
  WriteBytes(cut, bytes);
  const LRecordingRepairResult r = LRepairRecording(cut.c_str(), nullptr);
  ASSERT_EQ(r.status, kLRepairRecovered) << r.reason;
  EXPECT_EQ(ReadBytes(cut), Reference(false, 39));
}

TEST_F(RecordingRepairTest, AJournalCutInItsLastEntryStopsAtTheEntryBefore) {
  const std::string path = Path("cut.mp4");
  Write(false, path, 30, 30);
  const std::string cut = path + ".cut";
  const std::vector<uint8_t> journal = ReadBytes(LRecoveryJournalPathFor(cut));
  const std::vector<uint8_t> file = ReadBytes(cut);
  const std::vector<uint8_t> expected = Reference(false, 29);
  LMP4RecoveryJournal whole;
  ASSERT_TRUE(LMP4ReadRecoveryJournal(journal.data(), journal.size(), whole));
  ASSERT_EQ(whole.samples.size(), 30u);
  ASSERT_EQ(whole.wholeBytes, journal.size());
  // A sample entry is 31 bytes: cut at every offset inside the last one.
  for (size_t keep = journal.size() - 31; keep < journal.size(); keep++) {
    SCOPED_TRACE(keep);
    WriteBytes(cut, file);
    WriteBytes(LRecoveryJournalPathFor(cut), std::vector<uint8_t>(journal.begin(), journal.begin() + long(keep)));
    const LRecordingRepairResult r = LRepairRecording(cut.c_str(), nullptr);
    ASSERT_EQ(r.status, kLRepairRecovered) << r.reason;
    ASSERT_EQ(ReadBytes(cut), expected);
  }
}

TEST_F(RecordingRepairTest, DamagedJournalsAreRefusedAndTheFileStaysAsItWas) {
  const std::string path = Path("bad.mp4");
  Write(false, path, 30, 30);
  const std::string cut = path + ".cut";
  const std::vector<uint8_t> file = ReadBytes(cut);
  const std::vector<uint8_t> journal = ReadBytes(LRecoveryJournalPathFor(cut));
  std::mt19937 random(7);
  std::vector<uint8_t> noise(4000);
  for (uint8_t& b : noise) b = uint8_t(random());
  std::vector<uint8_t> flipped = journal;
  flipped[20] ^= 0x40;  // inside the description: its check fails
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"empty", {}},
               {"random bytes", noise},
               {"only the header", std::vector<uint8_t>(journal.begin(), journal.begin() + 12)},
               {"description damaged", flipped}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LMP4RecoveryJournal read;
    EXPECT_FALSE(LMP4ReadRecoveryJournal(c.bytes.data(), c.bytes.size(), read));
    WriteBytes(LRecoveryJournalPathFor(cut), c.bytes);
    const LRecordingRepairResult r = LRepairRecording(cut.c_str(), nullptr);
    EXPECT_EQ(r.status, kLRepairFailed);
    EXPECT_EQ(ReadBytes(cut), file);
    EXPECT_EQ(movra_testing::CountEntriesStartingWith(m_dir, ".bad.mp4.cut.repairing"), 0);
  }
}

// The completion record of a journal keeps what the completion overwrites:
// read back as written (the first one, when a second follows), with where
// it starts; one whose kept bytes do not span from its place to the length
// it names, or whose place lies in the header, ends the reading before it.
TEST_F(RecordingRepairTest, AJournalsCompletionRecordKeepsWhatTheCompletionOverwrites) {
  const std::string path = Path("record.mp4");
  Write(false, path, 30, 30);
  const std::vector<uint8_t> journal = ReadBytes(LRecoveryJournalPathFor(path + ".cut"));
  LMP4RecoveryJournal plain;
  ASSERT_TRUE(LMP4ReadRecoveryJournal(journal.data(), journal.size(), plain));
  ASSERT_FALSE(plain.hasUndo);
  LMP4JournalUndo undo;
  undo.moviePosition = plain.mdatPosition + 8 + plain.mediaBytes;
  undo.tail = {1, 2, 3, 4, 5};
  undo.fileSize = undo.moviePosition + 5;
  for (int i = 0; i < 16; i++) undo.head[i] = uint8_t(0xA0 + i);
  LMP4JournalUndo later = undo;
  later.tail = {9};
  later.fileSize = later.moviePosition + 1;
  LMP4JournalUndo wrongLength = undo;
  wrongLength.fileSize++;
  LMP4JournalUndo inTheHeader = undo;
  inTheHeader.moviePosition = plain.mdatPosition;
  inTheHeader.fileSize = inTheHeader.moviePosition + 5;
  const struct {
    const char* what;
    std::vector<LMP4JournalUndo> records;
    bool read;  // the first record is taken
  } cases[] = {{"one record", {undo}, true},
               {"a second record after it", {undo, later}, true},
               {"kept bytes short of the length named", {wrongLength}, false},
               {"a place in the header", {inTheHeader}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LMP4BoxBuffer records;
    for (const LMP4JournalUndo& u : c.records) LMP4PutJournalCompletion(records, u);
    std::vector<uint8_t> bytes = journal;
    bytes.insert(bytes.end(), records.GetData(), records.GetData() + records.GetSize());
    LMP4RecoveryJournal read;
    ASSERT_TRUE(LMP4ReadRecoveryJournal(bytes.data(), bytes.size(), read));
    EXPECT_EQ(read.samples.size(), plain.samples.size());
    ASSERT_EQ(read.hasUndo, c.read);
    if (!c.read) {
      EXPECT_EQ(read.wholeBytes, journal.size());
      EXPECT_EQ(read.completedAt, -1);
      continue;
    }
    EXPECT_EQ(read.wholeBytes, bytes.size());
    EXPECT_EQ(read.undoAt, journal.size());
    EXPECT_EQ(read.completedAt, undo.moviePosition);
    EXPECT_EQ(read.undo.moviePosition, undo.moviePosition);
    EXPECT_EQ(read.undo.fileSize, undo.fileSize);
    EXPECT_EQ(read.undo.tail, undo.tail);
    EXPECT_EQ(std::vector<uint8_t>(read.undo.head, read.undo.head + 16), std::vector<uint8_t>(undo.head, undo.head + 16));
  }
}

TEST_F(RecordingRepairTest, ACompletedFileWhoseJournalOutlivedItStaysAsItIs) {
  const std::string path = Path("done.mp4");
  Write(false, path, 40, 30);
  // Died between completing the file and removing the journal.
  WriteBytes(LRecoveryJournalPathFor(path), ReadBytes(LRecoveryJournalPathFor(path + ".cut")));
  const std::vector<uint8_t> before = ReadBytes(path);
  const LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
  EXPECT_EQ(r.status, kLRepairIntact) << r.reason;
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_NE(access(LRecoveryJournalPathFor(path).c_str(), F_OK), 0);
}

TEST_F(RecordingRepairTest, AWriterThatNeverWroteItsHeaderLeavesNoJournal) {
  const std::string path = Path("unused.mp4");
  LVideoOutputFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  VideoOutputSettings settings;
  settings.SetFormat(kLOutputFormatMP4, "");
  {
    LMP4FileWriter w(&file, &settings);
    ASSERT_TRUE(w.OpenRecoveryJournal(path.c_str()));
    ASSERT_EQ(access(LRecoveryJournalPathFor(path).c_str(), F_OK), 0);
    EXPECT_FALSE(w.Finish());
  }
  EXPECT_NE(access(LRecoveryJournalPathFor(path).c_str(), F_OK), 0);
}

TEST_F(RecordingRepairTest, ACancelledRepairLeavesTheFileAsItWas) {
  struct Stop : LProcessInterfaceVoid {
    bool IsToStop() override { return true; }
  } stop;
  const std::string path = Path("cancel.mp4");
  Write(false, path, 30, 30);
  const std::string cut = path + ".cut";
  const std::vector<uint8_t> before = ReadBytes(cut);
  EXPECT_EQ(LRepairRecording(cut.c_str(), &stop).status, kLRepairCancelled);
  EXPECT_EQ(ReadBytes(cut), before);
  EXPECT_EQ(access(LRecoveryJournalPathFor(cut).c_str(), F_OK), 0) << "the journal is needed for a later repair";
}

// A small file system of its own (tmpfs), mounted for a test and removed
// with it.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const char* size) : m_path(path) {
    int status = -1;
    if (mkdir(path.c_str(), 0700) != 0) return;
    LTestRun("mount -t tmpfs -o size=" + std::string(size) + " tmpfs '" + path + "' 2>&1", &status);
    m_mounted = status == 0;
  }
  ~SmallDisk() {
    if (m_mounted) LTestRun("umount '" + m_path + "' 2>&1");
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool IsMounted() const { return m_mounted; }
  // Mounts it again read-only (as a file system is after an error) or
  // writable.
  bool SetReadOnly(bool readOnly) const {
    int status = -1;
    LTestRun("mount -o remount," + std::string(readOnly ? "ro" : "rw") + " '" + m_path + "' 2>&1", &status);
    return status == 0;
  }
  // Fills the disk with a file at name until free bytes are left (whole
  // pages).
  void Fill(const std::string& name, int64_t free) const {
    struct statvfs disk;
    ASSERT_EQ(statvfs(m_path.c_str(), &disk), 0);
    const int64_t have = int64_t(disk.f_bavail) * int64_t(disk.f_frsize);
    ASSERT_GE(have, free);
    std::vector<uint8_t> filler(size_t(have - free), 0x5A);
    WriteBytes(m_path + "/" + name, filler);
    ASSERT_EQ(statvfs(m_path.c_str(), &disk), 0);
    ASSERT_LE(int64_t(disk.f_bavail) * int64_t(disk.f_frsize), free + 4096);
  }

 private:
  std::string m_path;
  bool m_mounted = false;
};

// A killed recording of the own writer on a disk that the recording
// filled: the repair completes it where it stands, so it needs the room of
// its index, not of a copy. With less room than the index takes, it waits
// for a later start and leaves the file as it was; once there is room, the
// next repair completes it.
TEST_F(RecordingRepairTest, ARecordingIsCompletedWhereItStandsWithTheRoomOfItsIndex) {
  const SmallDisk mounted(Path("disk"), "4m");
  if (!mounted.IsMounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  for (bool mov : {false, true}) {
    SCOPED_TRACE(mov ? "MOV" : "MP4");
    const std::vector<uint8_t> expected = Reference(mov, 70);
    const std::string killed = Path(mov ? "full.mov" : "full.mp4");
    WriteKilled(mov, killed, 70);
    // On the small disk, without the room the writer set aside (as a
    // recording that filled the disk has none left).
    const std::string path = Path("disk/") + (mov ? "full.mov" : "full.mp4");
    WriteBytes(path, ReadBytes(killed));
    WriteBytes(LRecoveryJournalPathFor(path), ReadBytes(LRecoveryJournalPathFor(killed)));
    const std::vector<uint8_t> before = ReadBytes(path);
    const std::vector<uint8_t> journal = ReadBytes(LRecoveryJournalPathFor(path));
    const int64_t end = JournaledEnd(path);
    ASSERT_EQ(end, int64_t(before.size())) << "the kill came right after a durability step";
    const int64_t index = int64_t(expected.size()) - end;
    ASSERT_GT(index, 0);
    // The room a copy would need is not there, nor that of the index (none
    // free: the index does not fit into what is left of the file's last
    // page).
    ASSERT_GT(int64_t(before.size()), index + 3 * 4096) << "the recording is too small to tell the two apart";
    ASSERT_GT(index, (4096 - end % 4096) % 4096) << "the index fits into the file's last page";
    mounted.Fill("filler", 0);
    LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
    EXPECT_EQ(r.status, kLRepairLater) << r.reason;
    EXPECT_GE(r.neededBytes, index);
    EXPECT_LT(r.neededBytes, index + 4 * 4096);
    EXPECT_NE(r.reason.find("The disk is full"), std::string::npos) << r.reason;
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(ReadBytes(LRecoveryJournalPathFor(path)), journal);
    // The index's room (and a page of the journal's), less than the copy's.
    ASSERT_EQ(::unlink(Path("disk/filler").c_str()), 0);
    mounted.Fill("filler", (index + 4095) / 4096 * 4096 + 2 * 4096);
    r = LRepairRecording(path.c_str(), nullptr);
    ASSERT_EQ(r.status, kLRepairRecovered) << r.reason;
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_EQ(DecodeErrors(path), "");
    const double probed =
        atof(LTestRun("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'").c_str());
    EXPECT_NEAR(double(r.durationMs) / 1000.0, probed, 0.002);
    EXPECT_NE(access(LRecoveryJournalPathFor(path).c_str(), F_OK), 0) << "the journal outlived the repair";
    EXPECT_EQ(movra_testing::CountEntriesStartingWith(Path("disk"), "."), 2)
        << LTestRun("ls -a '" + Path("disk") + "'");
    ASSERT_EQ(::unlink(Path("disk/filler").c_str()), 0);
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
}

// One track goes on after the other ended (what the encoder held back of
// the other was lost): the file completed where it stands leaves the
// overhang out of its index, its bytes where they lie in the media data,
// and reads as the copying repair's file does, decoded cleanly.
TEST_F(RecordingRepairTest, TracksEndTogetherInPlaceAsInTheCopy) {
  const std::vector<Packet> all = m_order;
  for (const int ending : {0, 1}) {
    SCOPED_TRACE(ending == 0 ? "the pictures end first" : "the sound ends first");
    // The track that ends first keeps its first second.
    const LTestStream& shorter = ending == 0 ? m_video : m_audio;
    const size_t kept = ending == 0 ? 30 : 47;
    m_order.clear();
    for (const Packet& p : all)
      if (p.stream != ending || p.packet < shorter.packets.data() + kept) m_order.push_back(p);
    const std::string path = Path("overhang-" + std::to_string(ending) + ".mp4");
    WriteKilled(false, path, m_order.size() / 10 * 10);
    const std::string copy = path + ".copy.mp4";
    const LRecordingRepairResult copied = LRepairMP4FromJournal(path, LRecoveryJournalPathFor(path), copy, nullptr);
    ASSERT_EQ(copied.status, kLRepairRecovered) << copied.reason;
    const LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
    ASSERT_EQ(r.status, kLRepairRecovered) << r.reason;
    EXPECT_EQ(r.durationMs, copied.durationMs);
    EXPECT_EQ(DecodeErrors(path), "");
    const std::string probe =
        "ffprobe -v error -count_packets -show_entries stream=codec_type,duration,nb_read_packets "
        "-show_entries format=duration -of csv=p=0 '";
    EXPECT_EQ(LTestRun(probe + path + "'"), LTestRun(probe + copy + "'"));
    // (The overhang's bytes are still in the media data.)
    EXPECT_GT(ReadBytes(path).size(), ReadBytes(copy).size());
  }
  m_order = all;
}

// A repair that copies (a remuxed Matroska file) on a disk with less free
// room than the copy takes waits for a later start: nothing is written, the
// file stays as it was.
TEST_F(RecordingRepairTest, ARepairThatCopiesWaitsForTheRoomOfItsCopy) {
  const SmallDisk mounted(Path("disk"), "1m");
  if (!mounted.IsMounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string path = Path("disk/cut.mkv");
  WriteBytes(path, ReadBytes(CutMatroska("cut.mkv", m_order.size())));
  const std::vector<uint8_t> before = ReadBytes(path);
  mounted.Fill("filler", int64_t(before.size()) / 2 / 4096 * 4096);
  LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
  EXPECT_EQ(r.status, kLRepairLater) << r.reason;
  EXPECT_GE(r.neededBytes, int64_t(before.size()) / 2 - 4096);
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(movra_testing::CountEntriesStartingWith(Path("disk"), ".cut.mkv."), 0);
  ASSERT_EQ(::unlink(Path("disk/filler").c_str()), 0);
  r = LRepairRecording(path.c_str(), nullptr);
  EXPECT_EQ(r.status, kLRepairRecovered) << r.reason;
  EXPECT_EQ(DecodeErrors(path), "");
}

// A completion in place killed at any point of its movie box: the next
// repair puts back what it overwrote (kept in the journal), then completes
// the file the same way, as the writer would have. A completion that fails
// (the file reads only thanks to what follows its movie box), killed while
// it writes its movie box or while it puts back the file it had cut, is put
// back by the next repair, which fails the same way: the recording and its
// journal are then as they were.
TEST_F(RecordingRepairTest, ACompletionKilledMidWayIsPutBackAndDoneAgainByTheNextRepair) {
  for (bool mov : {false, true}) {
    const std::vector<uint8_t> expected = Reference(mov, 70);
    for (bool fails : {false, true}) {
      const std::string source = Path(std::string(fails ? "failing" : "killed") + (mov ? ".mov" : ".mp4"));
      if (fails)
        WriteReadableOnlyWithItsTail(mov, source, expected);
      else
        WriteKilled(mov, source, 70);
      const int64_t end = JournaledEnd(source);
      ASSERT_GT(end, 0);
      const int64_t index = int64_t(expected.size()) - end;
      const std::vector<uint8_t> before = ReadBytes(source);
      const std::vector<uint8_t> journal = ReadBytes(LRecoveryJournalPathFor(source));
      // Killed 1 byte, half and all but a byte into its movie box; the
      // failing one also once it has cut the file after its movie box and
      // grows it again to put the old bytes back.
      std::vector<int64_t> limits = {end + 1, end + index / 2, end + index - 1};
      if (fails) limits.push_back(int64_t(expected.size()) + 1);
      for (const int64_t limit : limits) {
        SCOPED_TRACE(std::string(mov ? "MOV" : "MP4") + (fails ? ", failing" : ", completing") + ", killed at " +
                     std::to_string(limit - end) + " bytes past the media data");
        const std::string path = Path((fails ? "failing-" : "mid-") + std::to_string(limit) + (mov ? ".mov" : ".mp4"));
        WriteBytes(path, before);
        WriteBytes(LRecoveryJournalPathFor(path), journal);
        RunKilledAtSize(limit, [&] { (void)LRepairRecording(path.c_str(), nullptr); });
        const std::vector<uint8_t> left = ReadBytes(path);
        if (limit < int64_t(expected.size())) {
          // Its movie box written up to the kill.
          ASSERT_GE(int64_t(left.size()), limit);
          ASSERT_TRUE(std::equal(left.begin() + end, left.begin() + limit, expected.begin() + end))
              << "the kill came elsewhere";
          if (!fails) {
            ASSERT_EQ(int64_t(left.size()), limit);
          }
        } else {
          ASSERT_EQ(left.size(), expected.size()) << "it was not killed while it put back the file it had cut";
        }
        EXPECT_NE(ReadBytes(LRecoveryJournalPathFor(path)), journal) << "the journal holds no completion record";
        const LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
        if (fails) {
          EXPECT_EQ(r.status, kLRepairFailed) << r.reason;
          EXPECT_EQ(ReadBytes(path), before);
          EXPECT_EQ(ReadBytes(LRecoveryJournalPathFor(path)), journal);
          continue;
        }
        ASSERT_EQ(r.status, kLRepairRecovered) << r.reason;
        EXPECT_EQ(ReadBytes(path), expected);
        EXPECT_EQ(DecodeErrors(path), "");
        EXPECT_NE(access(LRecoveryJournalPathFor(path).c_str(), F_OK), 0) << "the journal outlived the repair";
      }
    }
  }
}

// A damaged recording whose completed file would read only thanks to the
// bytes after its movie box (read back before they were cut off, it was
// called recovered and left without a movie box a reader finds): the file
// is read back as it is left, so it is not called recovered, and the file
// and its journal are put back as they were.
TEST_F(RecordingRepairTest, ACompletionThatReadsOnlyThanksToWhatItCutsOffIsNotCalledRecovered) {
  for (bool mov : {false, true}) {
    SCOPED_TRACE(mov ? "MOV" : "MP4");
    const std::vector<uint8_t> expected = Reference(mov, 70);
    const std::string path = Path(mov ? "tail.mov" : "tail.mp4");
    WriteReadableOnlyWithItsTail(mov, path, expected);
    const std::vector<uint8_t> before = ReadBytes(path);
    const std::vector<uint8_t> journal = ReadBytes(LRecoveryJournalPathFor(path));
    // (Not readable as it is.)
    ASSERT_LT(LReadableDurationMs(path), 0);
    const LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
    EXPECT_EQ(r.status, kLRepairFailed) << r.reason;
    EXPECT_NE(r.reason.find("cannot be read"), std::string::npos) << r.reason;
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(ReadBytes(LRecoveryJournalPathFor(path)), journal);
  }
}

// A completion whose write of its movie box finds the disk full part-way
// (the file ends in room its file system never wrote, a hole, which the
// movie box has to take pages for; its journal on another disk, in the
// user's private folder): everything it wrote goes back, the hole stays a
// hole, the record leaves the journal, and the repair waits for the room.
// Once there is room the next repair completes the file.
TEST_F(RecordingRepairTest, ACompletionWhoseWriteFindsTheDiskFullPartWayPutsEverythingBack) {
  const SmallDisk mounted(Path("disk"), "4m");
  if (!mounted.IsMounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  for (bool mov : {false, true}) {
    SCOPED_TRACE(mov ? "MOV" : "MP4");
    const std::vector<uint8_t> expected = Reference(mov, 70);
    const std::string killed = Path(mov ? "hole.mov" : "hole.mp4");
    WriteKilled(mov, killed, 70);
    const int64_t end = JournaledEnd(killed);
    const int64_t index = int64_t(expected.size()) - end;
    ASSERT_GT(end % 4096 + index, 4096) << "the index fits into the file's last written page";
    const std::string path = Path("disk/") + (mov ? "hole.mov" : "hole.mp4");
    WriteBytes(path, ReadBytes(killed));
    ASSERT_EQ(::truncate(path.c_str(), off_t(end + index + 2 * 4096)), 0);
    const std::string journal = LPrivateRecoveryJournalPathFor(path);
    ASSERT_FALSE(journal.empty());
    WriteBytes(journal, ReadBytes(LRecoveryJournalPathFor(killed)));
    const std::vector<uint8_t> before = ReadBytes(path);
    const std::vector<uint8_t> journalBefore = ReadBytes(journal);
    struct stat holes;
    ASSERT_EQ(stat(path.c_str(), &holes), 0);
    mounted.Fill("filler", 0);
    LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
    EXPECT_EQ(r.status, kLRepairLater) << r.reason;
    EXPECT_GE(r.neededBytes, index);
    EXPECT_NE(r.reason.find("The disk is full"), std::string::npos) << r.reason;
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(ReadBytes(journal), journalBefore);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_blocks, holes.st_blocks) << "the hole was written";
    ASSERT_EQ(::unlink(Path("disk/filler").c_str()), 0);
    r = LRepairRecording(path.c_str(), nullptr);
    ASSERT_EQ(r.status, kLRepairRecovered) << r.reason;
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_NE(access(journal.c_str(), F_OK), 0) << "the journal outlived the repair";
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
}

// A disk mounted read-only (as a file system is after an error): neither
// the recording can be completed where it stands nor a copy be made, which
// a later start may do. The repair waits and says why (no room is wanting),
// and the file and its journal stay as they were; once the disk can be
// written again, the next repair repairs it.
TEST_F(RecordingRepairTest, ARepairOnADiskMountedReadOnlyWaitsForALaterStart) {
  const SmallDisk mounted(Path("disk"), "8m");
  if (!mounted.IsMounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string killed = Path("ro.mp4");
  WriteKilled(false, killed, 70);
  const std::string cut = CutMatroska("ro.mkv", m_order.size());
  const struct {
    const char* what;
    std::string source;
    bool journaled;
  } cases[] = {{"own MP4, completed in place", killed, true}, {"Matroska, remuxed into a copy", cut, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("disk/") + c.source.substr(c.source.rfind('/') + 1);
    WriteBytes(path, ReadBytes(c.source));
    if (c.journaled) WriteBytes(LRecoveryJournalPathFor(path), ReadBytes(LRecoveryJournalPathFor(c.source)));
    const std::vector<uint8_t> before = ReadBytes(path);
    const std::vector<uint8_t> journal = ReadBytes(LRecoveryJournalPathFor(path));
    ASSERT_TRUE(mounted.SetReadOnly(true));
    LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
    ASSERT_TRUE(mounted.SetReadOnly(false));
    EXPECT_EQ(r.status, kLRepairLater) << r.reason;
    EXPECT_EQ(r.neededBytes, 0);
    EXPECT_NE(r.reason.find("Read-only file system"), std::string::npos) << r.reason;
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(ReadBytes(LRecoveryJournalPathFor(path)), journal);
    r = LRepairRecording(path.c_str(), nullptr);
    EXPECT_EQ(r.status, kLRepairRecovered) << r.reason;
    EXPECT_EQ(DecodeErrors(path), "");
    EXPECT_EQ(movra_testing::CountEntriesStartingWith(Path("disk"), "."), 2) << LTestRun("ls -a '" + Path("disk") + "'");
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
}

// A fragmented movie whose copy finds the disk full while it is written
// (another program takes the room meanwhile): the repair waits for the
// room of a copy (it does not call the recording intact), removes its copy
// and leaves the recording as it was; with room, the next repair rewrites
// it.
TEST_F(RecordingRepairTest, AFragmentedMovieWhoseCopyFindsTheDiskFullWaitsForTheRoom) {
  const SmallDisk mounted(Path("disk"), "4m");
  if (!mounted.IsMounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string path = Path("disk/fragmented.mp4");
  ASSERT_EQ(LTestRun("ffmpeg -nostdin -v error -f lavfi -i testsrc=s=320x240:r=30:d=4 -c:v mpeg4 -q:v 2 -g 30 "
                     "-movflags frag_keyframe+empty_moov -frag_duration 1000000 '" +
                     path + "' 2>&1"),
            "");
  const std::vector<uint8_t> before = ReadBytes(path);
  ASSERT_GT(before.size(), 100000u);
  // At its first progress the copy has begun: the disk fills up.
  struct FillOnProgress : LProcessInterfaceVoid {
    const SmallDisk* disk = nullptr;
    bool filled = false;
    void SetProgress(double) override {
      if (filled) return;
      filled = true;
      disk->Fill("filler", 0);
    }
  } job;
  job.disk = &mounted;
  LRecordingRepairResult r = LRepairRecording(path.c_str(), &job);
  ASSERT_TRUE(job.filled) << "the repair wrote no copy";
  EXPECT_EQ(r.status, kLRepairLater) << r.reason;
  EXPECT_GE(r.neededBytes, int64_t(before.size()));
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(movra_testing::CountEntriesStartingWith(Path("disk"), ".fragmented.mp4."), 0)
      << LTestRun("ls -a '" + Path("disk") + "'");
  ASSERT_EQ(::unlink(Path("disk/filler").c_str()), 0);
  r = LRepairRecording(path.c_str(), nullptr);
  EXPECT_EQ(r.status, kLRepairRecovered) << r.reason;
  EXPECT_EQ(DecodeErrors(path), "");
}

// A recording that crossed 4 GiB, completed where it stands, gets the
// `mdat` header its size needs, as the writer's Finish writes it: the
// 64-bit size in the 16-byte header when the journaled data cross 4 GiB;
// and when only the last quarter second crossed it (a Finish wrote the
// 16-byte header for all of the data, then found no room for its index),
// the placeholder box and the 32-bit size again. The samples are read
// where they lie (past 4 GiB in the first case). A sparse file: the
// samples added to a real recording's journal, of the largest size the
// writer takes, are a hole.
TEST_F(RecordingRepairTest, ACompletionWritesTheMediaDataHeaderItsSizeNeedsAcross4GiB) {
  constexpr int64_t k4GiB = int64_t(1) << 32;
  const struct {
    const char* what;
    int64_t journaledTo;  // the journaled samples end before this
    int64_t fileSize;     // 0: where they end
    bool finishedHeader;  // the 16-byte header of a Finish for the whole file
  } cases[] = {{"the journaled data cross 4 GiB", k4GiB + (int64_t(40) << 20), 0, false},
               {"the last quarter second crossed 4 GiB", k4GiB - (int64_t(40) << 20), k4GiB + (int64_t(8) << 20),
                true}};
  for (size_t n = 0; n < sizeof cases / sizeof cases[0]; n++) {
    const auto& c = cases[n];
    SCOPED_TRACE(c.what);
    const std::string path = Path("large-" + std::to_string(n) + ".mp4");
    WriteKilled(false, path, 70);
    const std::string journalPath = LRecoveryJournalPathFor(path);
    std::vector<uint8_t> journal = ReadBytes(journalPath);
    LMP4RecoveryJournal read;
    ASSERT_TRUE(LMP4ReadRecoveryJournal(journal.data(), journal.size(), read));
    ASSERT_GE(read.videoTrack, 0);
    ASSERT_GE(read.audioTrack, 0);
    const LMP4JournalTrack& video = read.tracks[read.videoTrack];
    const LMP4JournalTrack& sound = read.tracks[read.audioTrack];
    int64_t last[2] = {0, 0};
    std::set<int64_t> videoAt;  // where each video sample lies
    int64_t end = read.mdatPosition + 8;
    for (const LMP4JournalSample& s : read.samples) {
      last[s.track] = s.dts;
      if (s.track == read.videoTrack) videoAt.insert(end);
      end += s.size;
    }
    LMP4BoxBuffer more;
    while (end + kLMP4MaxSampleSize <= c.journaledTo) {
      LMP4JournalSample s;
      s.track = read.videoTrack;
      s.keyFrame = 1;  // (a reader seeks to the last second from near it)
      s.size = kLMP4MaxSampleSize;
      s.dts = s.pts = last[s.track] += video.defaultDuration;
      LMP4PutJournalSample(more, s);
      videoAt.insert(end);
      end += s.size;
      // The sound up to the same time.
      while (double(last[read.audioTrack] + sound.defaultDuration) / sound.timescale <=
             double(last[read.videoTrack]) / video.timescale) {
        LMP4JournalSample a;
        a.track = read.audioTrack;
        a.keyFrame = 1;
        a.size = 400;
        a.dts = a.pts = last[a.track] += sound.defaultDuration;
        LMP4PutJournalSample(more, a);
        end += a.size;
      }
    }
    journal.insert(journal.end(), more.GetData(), more.GetData() + more.GetSize());
    WriteBytes(journalPath, journal);
    const int64_t fileSize = c.fileSize ? c.fileSize : end;
    ASSERT_EQ(::truncate(path.c_str(), off_t(fileSize)), 0);
    const int64_t headAt = read.mdatPosition - 8;
    if (c.finishedHeader) {
      LMP4BoxBuffer head;
      head.Put32(1);
      head.PutFourCC("mdat");
      head.Put64(uint64_t(fileSize - headAt));
      const int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_EQ(::pwrite(fd, head.GetData(), head.GetSize(), off_t(headAt)), ssize_t(head.GetSize()));
      ::close(fd);
    }
    const LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
    ASSERT_EQ(r.status, kLRepairRecovered) << r.reason;
    // The header: the 64-bit size when the journaled data cross 4 GiB,
    // else the placeholder box and the 32-bit size.
    const uint64_t total = uint64_t(end - (read.mdatPosition + 8));
    std::ifstream file(path, std::ios::binary);
    uint8_t written[16] = {};
    file.seekg(headAt);
    file.read(reinterpret_cast<char*>(written), 16);
    auto number = [&](int from, int bytes) {
      uint64_t v = 0;
      for (int i = from; i < from + bytes; i++) v = v << 8 | written[i];
      return v;
    };
    if (c.finishedHeader) {
      EXPECT_EQ(number(0, 4), 8u);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(written) + 4, 4), "free");
      EXPECT_EQ(number(8, 4), total + 8);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(written) + 12, 4), "mdat");
    } else {
      EXPECT_EQ(number(0, 4), 1u);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(written) + 4, 4), "mdat");
      EXPECT_EQ(number(8, 8), total + 16);
    }
    // The video packets of the last second read where their samples lie.
    const std::string positions =
        LTestRun("ffprobe -v error -select_streams v:0 -read_intervals " + std::to_string(r.durationMs / 1000 - 1) +
                 "% -show_entries packet=pos -of csv=p=0 '" + path + "' 2>/dev/null");
    std::istringstream lines(positions);
    int64_t highest = -1;
    int count = 0;
    for (std::string line; std::getline(lines, line); count++) {
      char* rest = nullptr;
      const int64_t at = strtoll(line.c_str(), &rest, 10);
      ASSERT_TRUE(!line.empty() && *rest == 0) << positions;
      EXPECT_EQ(videoAt.count(at), 1u) << "a packet read at " << at;
      highest = std::max(highest, at);
    }
    EXPECT_GT(count, 10) << positions;
    if (c.finishedHeader) {
      EXPECT_LT(highest, k4GiB);
    } else {
      EXPECT_GT(highest, k4GiB);
    }
    const double probed =
        atof(LTestRun("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'").c_str());
    EXPECT_NEAR(double(r.durationMs) / 1000.0, probed, 0.002);
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
}

// Copies that a kill left beside a recording (the end of a fragmented
// movie killed while it wrote its rewritten copy, a repair killed while it
// wrote its copy) go with the next repair of the recording, which repairs
// it whole.
TEST_F(RecordingRepairTest, CopiesAKillLeftBesideARecordingGoWithItsNextRepair) {
  // The stop's rewrite of a fragmented movie.
  const std::string fragmented = Path("fragmented.mp4");
  ASSERT_EQ(LTestRun("ffmpeg -nostdin -v error -f lavfi -i testsrc=s=320x240:r=30:d=4 -c:v mpeg4 -q:v 2 -g 30 "
                     "-movflags frag_keyframe+empty_moov -frag_duration 1000000 '" +
                     fragmented + "' 2>&1"),
            "");
  const int64_t size = int64_t(ReadBytes(fragmented).size());
  ASSERT_GT(size, 100000);
  RunKilledAtSize(size / 2, [&] {
    const int fd = LOpenOwnFileForReading(fragmented.c_str());
    std::string error;
    if (fd != -1) (void)LFinishFragmentedMovie(fragmented, fd, LMovieRewrite(), error);
  });
  EXPECT_EQ(movra_testing::CountEntriesStartingWith(m_dir, ".fragmented.mp4.finishing."), 1);
  LRecordingRepairResult r = LRepairRecording(fragmented.c_str(), nullptr);
  EXPECT_EQ(r.status, kLRepairRecovered) << r.reason;
  EXPECT_EQ(DecodeErrors(fragmented), "");
  EXPECT_NEAR(atof(LTestRun("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + fragmented + "'").c_str()),
              4.0, 0.15);
  EXPECT_EQ(movra_testing::CountEntriesStartingWith(m_dir, ".fragmented.mp4."), 0) << LTestRun("ls -a '" + m_dir + "'");

  // A repair that copies, killed while it wrote its copy.
  const std::string cut = CutMatroska("cut.mkv", m_order.size());
  const int64_t cutSize = int64_t(ReadBytes(cut).size());
  RunKilledAtSize(cutSize / 2, [&] { (void)LRepairRecording(cut.c_str(), nullptr); });
  EXPECT_EQ(movra_testing::CountEntriesStartingWith(m_dir, ".cut.mkv.repairing."), 1);
  r = LRepairRecording(cut.c_str(), nullptr);
  EXPECT_EQ(r.status, kLRepairRecovered) << r.reason;
  EXPECT_EQ(DecodeErrors(cut), "");
  EXPECT_EQ(movra_testing::CountEntriesStartingWith(m_dir, ".cut.mkv."), 0) << LTestRun("ls -a '" + m_dir + "'");
}

// At the names of the program's copies beside a recording, only the
// user's own regular files without other names go: another user's file, a
// file with a second name, a symbolic link and a folder stay as they were,
// and so does a name of another pattern. Also when the recording reads as
// it is.
TEST_F(RecordingRepairTest, OnlyTheUsersOwnLeftoverCopiesGo) {
  const std::string folder = Path("beside");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string path = folder + "/done.mp4";
  Write(false, path, 40);
  const std::string victim = Path("victim");
  WriteBytes(victim, {1, 2, 3});
  const std::string other = folder + "/.done.mp4.repairing.Abc123", linked = folder + "/.done.mp4.finishing.Def456",
                    link = folder + "/.done.mp4.repairing.Ghi789", sub = folder + "/.done.mp4.finishing.Jkl012",
                    mine = folder + "/.done.mp4.repairing.Mno345", mineToo = folder + "/.done.mp4.finishing.Pqr678",
                    shorter = folder + "/.done.mp4.repairing.Stu90", otherTag = folder + "/.done.mp4.new.Vwx123";
  for (const std::string& f : {other, mine, mineToo, shorter, otherTag}) WriteBytes(f, {4, 5, 6});
  if (chown(other.c_str(), movra_testing::kOtherUser, movra_testing::kOtherUser) != 0)
    GTEST_SKIP() << "only root can give a file to another user";
  ASSERT_EQ(::link(victim.c_str(), linked.c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  const LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
  EXPECT_EQ(r.status, kLRepairIntact) << r.reason;
  EXPECT_NE(access(mine.c_str(), F_OK), 0);
  EXPECT_NE(access(mineToo.c_str(), F_OK), 0);
  struct stat info;
  ASSERT_EQ(lstat(other.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode) && info.st_uid == movra_testing::kOtherUser);
  EXPECT_EQ(ReadBytes(other), std::vector<uint8_t>({4, 5, 6}));
  ASSERT_EQ(lstat(linked.c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 2u);
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(lstat(sub.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  ASSERT_EQ(lstat(victim.c_str(), &info), 0);
  EXPECT_EQ(ReadBytes(victim), std::vector<uint8_t>({1, 2, 3}));
  EXPECT_EQ(access(shorter.c_str(), F_OK), 0);
  EXPECT_EQ(access(otherTag.c_str(), F_OK), 0);
}

// In a folder others may write into, the recording or its journal is
// renamed away while the repair completes the recording, and another
// user's object is put at its name (a pipe with a reader, one without, a
// link, a file of theirs). The repair calls the recording recovered only
// while its name holds the completed file, removes the journal only by a
// name that still holds it, and leaves what was planted as it was.
TEST_F(RecordingRepairTest, ACompletionWhoseNamesAreTakenMeanwhileSaysSoAndTouchesNothingPlanted) {
  using movra_testing::PlantedKind;
  const std::vector<uint8_t> expected = Reference(false, 70);
  const PlantedKind kinds[] = {movra_testing::kPlantedPipeWithReader, movra_testing::kPlantedPipe,
                               movra_testing::kPlantedLink, movra_testing::kPlantedOtherUsersFile};
  int n = 0;
  for (const bool recordingTaken : {true, false}) {
    for (const PlantedKind kind : kinds) {
      SCOPED_TRACE(std::string(recordingTaken ? "the recording's" : "the journal's") + " name taken by " +
                   movra_testing::PlantedKindName(kind));
      const std::string shared = Path("names-" + std::to_string(n++));
      ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
      ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
      const std::string path = shared + "/rec.mp4";
      WriteKilled(false, path, 70);
      const std::string journal = LRecoveryJournalPathFor(path);
      const std::string taken = recordingTaken ? path : journal;
      const std::string moved = shared + (recordingTaken ? "/moved.mp4" : "/.moved.recovering");
      // Before the completion writes (its last look at the job), the name
      // goes to another user.
      struct TakeName : LProcessInterfaceVoid {
        std::function<void()> take;
        bool IsToStop() override {
          if (take) {
            const std::function<void()> now = std::move(take);
            take = nullptr;
            now();
          }
          return false;
        }
      } job;
      std::unique_ptr<movra_testing::PlantedObject> planted;
      job.take = [&] {
        ASSERT_EQ(::rename(taken.c_str(), moved.c_str()), 0);
        planted = std::make_unique<movra_testing::PlantedObject>(kind, taken, shared + "-victim");
      };
      LRecordingRepairResult r;
      {
        movra_testing::HangGuard guard(60);
        r = LRepairRecording(path.c_str(), &job);
      }
      ASSERT_TRUE(planted) << "the repair did not reach its completion";
      if (!planted->IsPlanted()) GTEST_SKIP() << "only root can give a file to another user";
      if (recordingTaken) {
        EXPECT_EQ(r.status, kLRepairFailed) << r.reason;
        EXPECT_NE(r.reason.find("took the recording's name"), std::string::npos) << r.reason;
        // The completed file is where it went; its journal is no longer needed.
        EXPECT_EQ(ReadBytes(moved), expected);
        EXPECT_NE(access(journal.c_str(), F_OK), 0);
      } else {
        EXPECT_EQ(r.status, kLRepairRecovered) << r.reason;
        EXPECT_EQ(ReadBytes(path), expected);
        EXPECT_EQ(access(moved.c_str(), F_OK), 0) << "the journal renamed away is not the repair's to remove";
      }
      planted->ExpectUntouched();
    }
  }
}

// A recording the user renamed or moved after it was written is repaired
// from the journal of the name it was written under (beside that name, or
// in the user's private folder for it), into the file the writer writes;
// that journal and the copies a killed stop left beside that name go.
// Without that name, its journal is not found.
TEST_F(RecordingRepairTest, ARenamedRecordingIsRepairedFromTheJournalOfTheNameItWasWrittenUnder) {
  const std::vector<uint8_t> expected = Reference(false, 70);
  const struct {
    const char* what;
    const char* now;  // its name now, in the test's folder
    bool privateJournal;
  } cases[] = {{"renamed in its folder", "written-0/renamed.mp4", false},
               {"moved to another folder", "elsewhere/rec.mp4", false},
               {"its journal in the private folder", "written-2/renamed.mp4", true}};
  ASSERT_EQ(mkdir(Path("elsewhere").c_str(), 0700), 0);
  for (size_t n = 0; n < sizeof cases / sizeof cases[0]; n++) {
    const auto& c = cases[n];
    SCOPED_TRACE(c.what);
    const std::string folder = Path("written-" + std::to_string(n));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string writtenAs = folder + "/rec.mp4";
    WriteKilled(false, writtenAs, 70);
    std::string journal = LRecoveryJournalPathFor(writtenAs);
    if (c.privateJournal) {
      const std::string privateJournal = LPrivateRecoveryJournalPathFor(writtenAs);
      ASSERT_EQ(::rename(journal.c_str(), privateJournal.c_str()), 0);
      journal = privateJournal;
    }
    const std::string leftover = folder + "/.rec.mp4.finishing.Abc123";
    WriteBytes(leftover, {1, 2, 3});
    const std::string now = Path(c.now);
    ASSERT_EQ(::rename(writtenAs.c_str(), now.c_str()), 0);
    const std::vector<uint8_t> before = ReadBytes(now);
    LRecordingRepairResult r = LRepairRecording(now.c_str(), nullptr);
    EXPECT_EQ(r.status, kLRepairFailed) << "a journal was found by the name it has now";
    EXPECT_EQ(ReadBytes(now), before);
    r = LRepairRecording(now.c_str(), nullptr, writtenAs.c_str());
    ASSERT_EQ(r.status, kLRepairRecovered) << r.reason;
    EXPECT_EQ(ReadBytes(now), expected);
    EXPECT_NE(access(journal.c_str(), F_OK), 0) << "the journal outlived the repair";
    EXPECT_NE(access(leftover.c_str(), F_OK), 0) << "the copy a kill left stays";
    EXPECT_NE(access(writtenAs.c_str(), F_OK), 0) << "something was made at the old name";
  }
}

// When the user gives a recording up, its journals and the copies a kill
// left beside the name it was written under go: the user's own regular
// files at those names (every journal name beside it, an M2TS writer's as
// well as an MP4 writer's, and in the private folder). What other users put
// at those names and the recording itself stay; a file of the user's own
// with another name stays too, and is told.
TEST_F(RecordingRepairTest, GivingARecordingUpRemovesOnlyTheUsersOwnJournalsAndCopies) {
  using movra_testing::PlantedKind;
  const std::string shared = Path("given-up");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string writtenAs = shared + "/rec.mp4";
  WriteKilled(false, writtenAs, 70);
  const std::vector<uint8_t> recording = ReadBytes(writtenAs);
  // The user's own: the MP4 journal at the first name, an M2TS journal at
  // the fifth, one in the private folder, two copies a kill left.
  const std::string privateJournal = LPrivateRecoveryJournalPathFor(writtenAs);
  const std::vector<std::string> own = {LRecoveryJournalPathFor(writtenAs), LRecoveryJournalPathFor(writtenAs, 4),
                                        privateJournal, shared + "/.rec.mp4.finishing.Def456",
                                        shared + "/.rec.mp4.repairing.Ghi789"};
  for (size_t i = 1; i < own.size(); i++) WriteBytes(own[i], {'M', 'O', 'V', 'R', 'A', 'M', '2', 'T'});
  // Other users' at the other names.
  const struct {
    PlantedKind kind;
    std::string name;
  } others[] = {{movra_testing::kPlantedPipeWithReader, LRecoveryJournalPathFor(writtenAs, 1)},
                {movra_testing::kPlantedLink, LRecoveryJournalPathFor(writtenAs, 2)},
                {movra_testing::kPlantedOtherUsersFile, LRecoveryJournalPathFor(writtenAs, 3)},
                {movra_testing::kPlantedOtherUsersFile, shared + "/.rec.mp4.repairing.Abc123"}};
  std::vector<std::unique_ptr<movra_testing::PlantedObject>> planted;
  for (const auto& o : others) {
    planted.push_back(
        std::make_unique<movra_testing::PlantedObject>(o.kind, o.name, Path("victim-" + std::to_string(planted.size()))));
    if (!planted.back()->IsPlanted()) GTEST_SKIP() << "only root can give a file to another user";
  }
  EXPECT_TRUE(LRemoveRecordingJournal(writtenAs));
  for (const std::string& name : own) EXPECT_NE(access(name.c_str(), F_OK), 0) << name << " stays";
  for (const auto& p : planted) p->ExpectUntouched();
  EXPECT_EQ(ReadBytes(writtenAs), recording);
  // A file of the user's own with a second name is not removed, and is
  // what is left.
  const std::string kept = Path("kept");
  WriteBytes(kept, {7});
  const std::string linked = LRecoveryJournalPathFor(writtenAs, 5);
  ASSERT_EQ(::link(kept.c_str(), linked.c_str()), 0);
  EXPECT_FALSE(LRemoveRecordingJournal(writtenAs));
  struct stat info;
  ASSERT_EQ(lstat(linked.c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 2u);
  EXPECT_EQ(ReadBytes(kept), std::vector<uint8_t>({7}));
  for (const auto& p : planted) p->ExpectUntouched();
}

TEST(RecoveredTime, MinutesAndSeconds) {
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {{0, "0:00"}, {2999, "0:02"}, {61000, "1:01"}, {3725000, "62:05"}, {-5, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(LFormatRecoveredTime(c.ms), c.text);
}

}  // namespace
