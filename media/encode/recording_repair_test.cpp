// The repair of recordings the program did not finish: an MP4 or MOV file
// and its recovery journal, taken as a power cut leaves them, repair into
// exactly the file the writer writes for the samples the journal proves;
// damaged journals are refused or read up to their last whole entry.
// test-labels: ffmpeg
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/diagnostics/fault_record.h"
#include "core/testing/planted_outputs.h"
#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"
#include "media/encode/durable_output.h"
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
// writer goes on without a journal and the repair says why it cannot
// rebuild the file.
TEST_F(RecordingRepairTest, AKilledWriterBesideTakenJournalNamesIsRepairedOrToldWhyNot) {
  using movra_testing::PlantedKind;
  const std::vector<uint8_t> expected = Reference(false, 70);
  const struct {
    PlantedKind kind;
    bool everyName;  // at each of the journal's eight names (kinds in turn)
  } cases[] = {{movra_testing::kPlantedPipeWithReader, false},
               {movra_testing::kPlantedPipe, false},
               {movra_testing::kPlantedLink, false},
               {movra_testing::kPlantedOtherUsersFile, false},
               {movra_testing::kPlantedPipeWithReader, true}};
  for (size_t n = 0; n < sizeof cases / sizeof cases[0]; n++) {
    const auto& c = cases[n];
    SCOPED_TRACE(std::string(movra_testing::PlantedKindName(c.kind)) + (c.everyName ? " at every name" : ""));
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
    // A process killed after 75 packets: the steps ran at 10, 20 ... 70.
    const pid_t child = fork();
    if (child == 0) {
      LRDFaultSetStore([](const char*, const char*, const char*) {});
      Write(false, path, 75, SIZE_MAX, false, !c.everyName);
      _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> before = ReadBytes(path);
    LRecordingRepairResult r;
    {
      movra_testing::HangGuard guard(60);
      r = LRepairRecording(path.c_str(), nullptr);
    }
    if (c.everyName) {
      EXPECT_EQ(r.status, kLRepairFailed);
      EXPECT_NE(r.reason.find("the journal's names"), std::string::npos) << r.reason;
      EXPECT_EQ(ReadBytes(path), before);
    } else {
      EXPECT_EQ(r.status, kLRepairRecovered) << r.reason;
      EXPECT_EQ(ReadBytes(path), expected);
      EXPECT_NE(access((journal + ".1").c_str(), F_OK), 0) << "the journal outlived the repair";
    }
    for (const auto& p : planted) p->ExpectUntouched();
  }
}

// In a folder others may write into, another user renames the repair's
// copy away while it is being written and puts something at its name (a
// pipe nobody reads, one with a reader, a link to a file of the user's):
// the repair ends by itself, replaces the recording with the file the
// writer writes for the journaled samples, and leaves what was planted
// as it was.
TEST_F(RecordingRepairTest, ARepairWhoseCopyIsRenamedAwayAndReplacedEndsAndTouchesNothingPlanted) {
  using movra_testing::PlantedKind;
  const std::vector<uint8_t> expected = Reference(false, 47);
  const PlantedKind kinds[] = {movra_testing::kPlantedPipe, movra_testing::kPlantedPipeWithReader,
                               movra_testing::kPlantedLink};
  for (size_t n = 0; n < sizeof kinds / sizeof kinds[0]; n++) {
    SCOPED_TRACE(movra_testing::PlantedKindName(kinds[n]));
    const std::string shared = Path("copy-taken-" + std::to_string(n));
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string path = shared + "/rec.mp4";
    Write(false, path, m_order.size(), 47);
    const std::string cut = path + ".cut";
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
    job.prefix = ".rec.mp4.cut.repairing.";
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
    EXPECT_EQ(ReadBytes(cut), expected);
    EXPECT_EQ(DecodeErrors(cut), "");
    EXPECT_NE(access(LRecoveryJournalPathFor(cut).c_str(), F_OK), 0) << "the journal outlived the repair";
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

TEST(RecoveredTime, MinutesAndSeconds) {
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {{0, "0:00"}, {2999, "0:02"}, {61000, "1:01"}, {3725000, "62:05"}, {-5, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(LFormatRecoveredTime(c.ms), c.text);
}

}  // namespace
