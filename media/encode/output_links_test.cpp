// Recordings in an output folder that another user can write: a symbolic
// link planted at the name of an output, of its recovery journal, of its
// clip information or of the repair's copy never lets a writer change the
// file it names; a final name that is a link is refused with a clear error.
// A named pipe, another user's file or a second name of one of the user's
// own files (a hard link) planted at the name gets nothing of the
// recording either, and the writer says why; a recovery journal passes the
// taken name over and is kept at its next name. A recording whose name is
// taken over while it records (renamed away, a link or a pipe put in its
// place) completes the file it began, and reads nothing from the name.
// test-labels: ffmpeg
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "core/diagnostics/fault_record.h"
#include "core/testing/planted_outputs.h"
#include "core/testing/test_support.h"
#include "media/encode/clip_info.h"
#include "media/encode/durable_output.h"
#include "media/encode/ffmpeg_encoder.h"
#include "media/encode/gif_sink.h"
#include "media/encode/mp4_writer.h"
#include "media/encode/output_settings.h"
#include "media/encode/recording_repair.h"
#include "media/encode/recording_test_support.h"
#include "media/encode/video_container_writer.h"
#include "media/encode/video_file_writer.h"
#include "media/encode/writer_sinks.h"
#include "media/image/video_format.h"

namespace {

using movra_testing::ReadCommand;
using movra_testing::ReadFile;
using movra_testing::WriteFile;

constexpr const char* kVictimText = "the victim's own text\n";

struct OutputWriter {
  const char* name;
  const char* output;  // the recording's name in the shared folder
  std::function<std::string(const std::string& output)> planted;  // the name something is planted at
  // Writes; answers the error reported (empty: the writer succeeded).
  std::function<std::string(const std::string& output)> write;
  bool explains;  // the writer reports why
  // The writer passes a taken name over and writes at its next name (a
  // recovery journal) instead of refusing it.
  bool passesOver = false;
};

bool IsOwnRegularFile(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

// The recording writers, each on its own output in the shared folder.
const OutputWriter kWriters[] = {
    {"container writers' output file", "rec.avi", [](const std::string& o) { return o; },
     [](const std::string& o) {
       LVideoOutputFile file;
       if (!file.Open(o.c_str())) return std::string(file.GetErrorText());
       return file.Write("RIFF", 4) && file.Close() ? std::string() : std::string("not written");
     },
     true},
    {"MP4 recovery journal", "rec.mp4", [](const std::string& o) { return LRecoveryJournalPathFor(o); },
     [](const std::string& o) {
       VideoOutputSettings settings;
       settings.SetFormat(kLOutputFormatMP4, "");
       LVideoOutputFile file;
       if (!file.Open(o.c_str())) return std::string(file.GetErrorText());
       LMP4FileWriter writer(&file, &settings);
       if (!writer.OpenRecoveryJournal(o.c_str())) return std::string("refused");
       // A file of the user's own at its first name or, that one taken, at
       // the next (looked at while the writer lives: it removes the
       // journal when it ends).
       return IsOwnRegularFile(LRecoveryJournalPathFor(o)) || IsOwnRegularFile(LRecoveryJournalPathFor(o) + ".1")
                  ? std::string()
                  : std::string("no journal at its names");
     },
     false, true},
    {"clip information", "rec.m2ts",
     [](const std::string& o) {
       char clpi[260];
       LClipInfoMakePath(clpi, o.c_str());
       return std::string(clpi);
     },
     [](const std::string& o) {
       char clpi[260], error[256];
       LClipInfoMakePath(clpi, o.c_str());
       LClipInfoInput input;
       input.sourcePackets = 32;
       return LClipInfoWrite(clpi, input, error) ? std::string() : std::string(error);
     },
     true},
    {"GIF recording", "rec.gif", [](const std::string& o) { return o; },
     [](const std::string& o) {
       LGIFVideoSink sink(LVideoFormat(LImageFormat(kLPixelFormatBGRA32, 16, 16), 10.0), o.c_str(), false);
       if (sink.HasError()) return std::string(sink.GetErrorText());
       LVideoFrame frame;
       EXPECT_TRUE(frame.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, 16, 16)));
       return sink.WriteFrame(frame) && sink.Finish() ? std::string() : std::string(sink.GetErrorText());
     },
     true},
    {"FFmpeg muxer output", "rec.mkv", [](const std::string& o) { return o; },
     [](const std::string& o) {
       VideoOutputSettings settings;
       settings.SetFormat(kLOutputFormatMKV, "");
       settings.videoCodec = kLCodecMPEG4;
       settings.audioCodec = kLCodecMP3;
       LFFMPEGEncoderPtr encoder(new LFFMPEGEncoder(settings));
       if (!encoder->CreateOutput(o.c_str())) return encoder->GetErrorText();
       if (!encoder->AddVideoStream(LVideoFormat(LImageFormat(kLPixelFormatI420, 160, 120), 30.0)).IsOK())
         return encoder->GetErrorText();
       const bool written = encoder->WriteHeader();
       std::string error = encoder->GetErrorText();
       (void)encoder->Close();
       return written ? std::string() : error;
     },
     true},
};

// A recording of two seconds of card and tone at path whose name is taken
// over (replace) once its header is written; answers the error of its end
// ("" when it completed) and the pictures fed.
struct RecordingReplaced {
  const char* name;
  const char* videoName;  // as ffprobe names the codecs
  const char* audioName;
  std::function<std::string(const std::string& path, const std::function<void()>& replace, int& frames)> record;
};

constexpr double kRecordedSeconds = 2.0;
// Finishing waits for no one: a loaded machine completes these files well
// within it.
constexpr unsigned kFinishBoundSeconds = 60;

// Completes a recording; the call is interrupted, and fails, when it still
// waits after the bound.
std::string FinishWithin(const std::function<bool()>& finish, const std::function<std::string()>& error) {
  movra_testing::HangGuard guard(kFinishBoundSeconds);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = finish();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (took >= kFinishBoundSeconds) return "finishing waited " + std::to_string(took) + " s";
  return ok ? std::string() : "not finished: " + error();
}

// The two MP4 paths that move the index to the front at the end (fast
// start): the FFmpeg muxer under the video file writer (H.264 with a sound
// codec the own MP4 writer does not carry) and the FFmpeg encoder
// (MPEG-4 Part 2).
const RecordingReplaced kFastStartRecordings[] = {
    {"video file writer, H.264 and AC-3", "h264", "ac3",
     [](const std::string& path, const std::function<void()>& replace, int& frames) {
       VideoOutputSettings settings;
       settings.SetFormat(kLOutputFormatMP4, "");
       settings.realTime = true;
       settings.videoCodec = kLCodecH264;
       settings.audioCodec = kLCodecAC3;
       LVideoFileWriterPtr writer(new LVideoFileWriter(settings, false, path.c_str()));
       const auto error = [&] { return std::string(writer->GetErrorText()); };
       LVideoSinkPtr video =
           CreateWriterVideoSink(writer, LVideoFormat(LImageFormat(kLPixelFormatBGRA32, 320, 240), 30.0));
       LSoundSink sound = CreateWriterSoundSink(writer, 48000, 2);
       if (!video.IsOK() || sound->IsRefusing() || !writer->WriteHeader()) return "not started: " + error();
       replace();
       frames = movra_testing::FeedCardAndTone(video, sound, kRecordedSeconds, error);
       video.SetEndTime(int64_t(frames * 1000 / 30));
       video = LVideoSinkPtr();
       sound = LSoundSink();
       return FinishWithin([&] { return writer->Close(); }, error);
     }},
    {"FFmpeg encoder, MPEG-4 Part 2 and AAC", "mpeg4", "aac",
     [](const std::string& path, const std::function<void()>& replace, int& frames) {
       VideoOutputSettings settings;
       settings.SetFormat(kLOutputFormatMP4, "");
       settings.videoCodec = kLCodecMPEG4;
       settings.audioCodec = kLCodecAAC;
       LFFMPEGEncoderPtr encoder(new LFFMPEGEncoder(settings));
       const auto error = [&] { return encoder->GetErrorText(); };
       if (!encoder->CreateOutput(path.c_str())) return "not started: " + error();
       LVideoSinkPtr video = encoder->AddVideoStream(LVideoFormat(LImageFormat(kLPixelFormatBGRA32, 320, 240), 30.0));
       LSoundSink sound = encoder->AddSoundStream(48000, 2);
       if (!video.IsOK() || sound.IsNull() || !encoder->WriteHeader()) return "not started: " + error();
       replace();
       frames = movra_testing::FeedCardAndTone(video, sound, kRecordedSeconds, error);
       video = LVideoSinkPtr();
       sound = LSoundSink();
       return FinishWithin([&] { return encoder->Close(); }, error);
     }},
};

// What another user puts at the recording's name once they renamed the
// recording away.
enum class Takeover { kLinkToAReadableFile, kPipeNobodyReads, kPipeWithAReader };

class OutputLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LRDFaultSetStore([](const char*, const char*, const char*) {});
    m_root = movra_testing::MakeTempFolder("movra-output-links");
    ASSERT_FALSE(m_root.empty());
    m_shared = m_root + "/shared";
    m_victim = m_root + "/home/victim.txt";
    ASSERT_EQ(mkdir(m_shared.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((m_root + "/home").c_str(), 0700), 0);
    WriteFile(m_victim, kVictimText);
  }
  void TearDown() override { movra_testing::RemoveTree(m_root); }
  void Plant(const std::string& path) const { ASSERT_EQ(symlink(m_victim.c_str(), path.c_str()), 0) << path; }
  bool VictimUntouched() const { return ReadFile(m_victim) == kVictimText; }
  void ClearShared() const { ReadCommand("rm -f '" + m_shared + "'/* '" + m_shared + "'/.[!.]*"); }
  static bool IsRegular(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  }
  // The writer took the next name, or refused the planted one and, when
  // it reports why, said why.
  static void ExpectPassedOverOrRefused(const OutputWriter& c, const std::string& error, const char* why) {
    if (c.passesOver) {
      EXPECT_EQ(error, "");
      return;
    }
    EXPECT_FALSE(error.empty());
    if (c.explains) {
      EXPECT_NE(error.find(why), std::string::npos) << error;
    }
  }

  std::string m_root, m_shared, m_victim;
};

TEST_F(OutputLinksTest, WritersRefuseALinkAtTheirName) {
  for (const auto& c : kWriters) {
    SCOPED_TRACE(c.name);
    const std::string output = m_shared + "/" + c.output;
    // Without a link the writer writes.
    EXPECT_EQ(c.write(output), "");
    ReadCommand("rm -f '" + m_shared + "'/* '" + m_shared + "'/.[!.]*");
    const std::string planted = c.planted(output);
    Plant(planted);
    const std::string error = c.write(output);
    ExpectPassedOverOrRefused(c, error, "is a symbolic link");
    EXPECT_TRUE(VictimUntouched());
    ReadCommand("rm -f '" + m_shared + "'/* '" + m_shared + "'/.[!.]*");
  }
}

TEST_F(OutputLinksTest, WritersPutNothingIntoANamedPipeAtTheirName) {
  for (const auto& c : kWriters) {
    SCOPED_TRACE(c.name);
    const std::string output = m_shared + "/" + c.output;
    {
      movra_testing::PlantedPipe pipe(c.planted(output));
      const std::string error = c.write(output);
      ExpectPassedOverOrRefused(c, error, "it is a named pipe");
      EXPECT_EQ(pipe.Received(), "");
      EXPECT_TRUE(pipe.IsAtItsName());
    }
    ClearShared();
  }
}

TEST_F(OutputLinksTest, WritersLeaveAnotherUsersFileAtTheirNameAsItIs) {
  for (const auto& c : kWriters) {
    SCOPED_TRACE(c.name);
    const std::string output = m_shared + "/" + c.output, planted = c.planted(output);
    if (!movra_testing::PlantOtherUsersFile(planted, kVictimText))
      GTEST_SKIP() << "only root can give a file to another user";
    const std::string error = c.write(output);
    ExpectPassedOverOrRefused(c, error, "it belongs to another user");
    EXPECT_TRUE(movra_testing::IsOtherUsersFileUntouched(planted, kVictimText));
    ClearShared();
  }
}

TEST_F(OutputLinksTest, WritersLeaveAFileWithOtherNamesAtTheirNameAsItIs) {
  for (const auto& c : kWriters) {
    SCOPED_TRACE(c.name);
    const std::string output = m_shared + "/" + c.output, planted = c.planted(output);
    ASSERT_EQ(link(m_victim.c_str(), planted.c_str()), 0) << planted;
    const std::string error = c.write(output);
    ExpectPassedOverOrRefused(c, error, "it has other names (hard links)");
    EXPECT_TRUE(VictimUntouched());
    struct stat info;
    ASSERT_EQ(lstat(m_victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 2u);
    ClearShared();
  }
}

// A recording cut short (a killed program), with a link planted where the
// repair's copy used to be made: the repair writes a copy of its own, the
// file it names stays as it was, and the recording is a file again.
TEST_F(OutputLinksTest, TheRepairNeverWritesThroughALinkBesideTheRecording) {
  for (const char* name : {"Killed.mkv", "Killed.avi"}) {
    SCOPED_TRACE(name);
    const std::string path = m_shared + "/" + name;
    int status = -1;
    ReadCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440 -t 3 "
                "-c:v mpeg4 -c:a pcm_s16le '" + path + "' && truncate -s $(( $(stat -c %s '" + path +
                    "') * 6 / 10 )) '" + path + "'",
                &status);
    ASSERT_EQ(status, 0);
    Plant(m_shared + "/." + name + ".repairing");
    const LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
    EXPECT_EQ(r.status, kLRepairRecovered) << r.reason;
    EXPECT_TRUE(VictimUntouched());
    EXPECT_TRUE(IsRegular(path));
    EXPECT_GT(LReadableDurationMs(path), 1000);
    // Only the planted link is left beside it.
    EXPECT_EQ(movra_testing::CountEntriesStartingWith(m_shared, std::string(".") + name + ".repairing"), 1);
  }
}

// A recording in the shared folder that the other user renames away once
// its header is written, putting a link to a file of the recording user's
// (a large one, so that reading it back would copy some of it) or a named
// pipe at its name. At the end the recording completes in the file it
// began, which reads whole and holds nothing of the linked file; the linked
// file and the pipe get nothing; finishing does not wait for the pipe.
TEST_F(OutputLinksTest, ARecordingWhoseNameIsTakenOverCompletesItsOwnFile) {
  const std::string secret = m_root + "/home/secret.txt";
  std::string secretText;
  for (int i = 0; secretText.size() < 1024 * 1024; i++) secretText += "secret line " + std::to_string(i) + "\n";
  WriteFile(secret, secretText);
  const struct {
    const char* name;
    Takeover takeover;
  } takeovers[] = {
      {"a link to a readable file", Takeover::kLinkToAReadableFile},
      {"a named pipe nobody reads", Takeover::kPipeNobodyReads},
      {"a named pipe with a reader", Takeover::kPipeWithAReader},
  };
  for (const RecordingReplaced& recording : kFastStartRecordings) {
    for (const auto& t : takeovers) {
      SCOPED_TRACE(std::string(recording.name) + ", " + t.name);
      const std::string output = m_shared + "/rec.mp4", taken = m_shared + "/taken.mp4";
      std::optional<movra_testing::PlantedPipe> pipe;
      const auto replace = [&] {
        ASSERT_EQ(rename(output.c_str(), taken.c_str()), 0);
        if (t.takeover == Takeover::kLinkToAReadableFile) {
          ASSERT_EQ(symlink(secret.c_str(), output.c_str()), 0);
        } else if (t.takeover == Takeover::kPipeNobodyReads) {
          ASSERT_EQ(mkfifo(output.c_str(), 0666), 0);
        } else {
          pipe.emplace(output);
        }
      };
      int frames = 0;
      EXPECT_EQ(recording.record(output, replace, frames), "");

      // The name still holds what was put there, and got nothing.
      struct stat info;
      ASSERT_EQ(lstat(output.c_str(), &info), 0);
      EXPECT_EQ(S_ISLNK(info.st_mode), t.takeover == Takeover::kLinkToAReadableFile);
      EXPECT_EQ(S_ISFIFO(info.st_mode), t.takeover != Takeover::kLinkToAReadableFile);
      if (pipe) {
        EXPECT_EQ(pipe->Received(), "");
      }
      EXPECT_EQ(ReadFile(secret), secretText);

      // The file renamed away is the whole recording and nothing else.
      ASSERT_TRUE(IsRegular(taken));
      EXPECT_EQ(ReadFile(taken).find("secret line"), std::string::npos);
      auto probe = movra_testing::ProbeStreams(taken);
      EXPECT_EQ(probe["errors"], "");
      EXPECT_EQ(probe["video.codec_name"], recording.videoName);
      EXPECT_EQ(probe["audio.codec_name"], recording.audioName);
      EXPECT_EQ(probe["video.nb_read_frames"], std::to_string(frames));
      movra_testing::ExpectPicturesSpan(taken, probe, kRecordedSeconds, 30.0);
      EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + taken + "' -f null - 2>&1"), "");
      pipe.reset();
      ClearShared();
    }
  }
}

}  // namespace
