// Recordings in an output folder that another user can write: a symbolic
// link planted at the name of an output, of its recovery journal, of its
// clip information or of the repair's copy never lets a writer change the
// file it names; a final name that is a link is refused with a clear error.
// A named pipe, another user's file or a second name of one of the user's
// own files (a hard link) planted at the name gets nothing of the
// recording either, and the writer says why.
// test-labels: ffmpeg
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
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
#include "media/encode/video_container_writer.h"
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
  bool explains;  // the writer reports why (a journal is only refused)
};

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
       return writer.OpenRecoveryJournal(o.c_str()) ? std::string() : std::string("refused");
     },
     false},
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
    EXPECT_FALSE(error.empty());
    if (c.explains) {
      EXPECT_NE(error.find("is a symbolic link"), std::string::npos) << error;
    }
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
      EXPECT_FALSE(error.empty());
      if (c.explains) {
        EXPECT_NE(error.find("it is a named pipe"), std::string::npos) << error;
      }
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
    EXPECT_FALSE(error.empty());
    if (c.explains) {
      EXPECT_NE(error.find("it belongs to another user"), std::string::npos) << error;
    }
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
    EXPECT_FALSE(error.empty());
    if (c.explains) {
      EXPECT_NE(error.find("it has other names (hard links)"), std::string::npos) << error;
    }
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

}  // namespace
