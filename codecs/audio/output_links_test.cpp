// Sound and picture files written into a folder that another user can
// write: a symbolic link planted at the output's name is refused, and the
// file it names stays as it was; a named pipe, another user's file or a
// second name of one of the user's own files (a hard link) planted there
// gets nothing of the output either, also from the encoders that run as
// components (the system's Ogg Vorbis, Musepack and Speex encoders, the AMR
// encoder the build makes), and the writer chosen by the extension says why.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "codecs/audio/component_encoders.h"
#include "codecs/audio/component_process.h"
#include "codecs/audio/midi_file.h"
#include "codecs/audio/sound_file.h"
#include "codecs/audio/sound_file_sink.h"
#include "codecs/audio/sox_test_support.h"
#include "codecs/image/gif_writer.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/planted_outputs.h"
#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"

namespace {

constexpr const char* kTheirs = "the victim's own text\n";

// A component's sink fed one second of a tone; true when it took it.
bool Encode(LSoundSink& sink) {
  if (sink->IsRefusing()) return false;
  const std::vector<float> tone = TestTone(22050, sink->GetChannels());
  sink->Write(tone.data(), 22050);
  const bool taken = !sink->IsRefusing();
  sink.Reset();  // the component finishes its file
  return taken;
}

const struct {
  const char* name;
  const char* output;
  std::function<bool(const char* path)> write;  // true when the writer opened it
} kWriters[] = {
    {"sound file", "take.wav",
     [](const char* path) {
       const int fd = LOpenSoundFileForWriting(path, true);
       if (fd == -1) return false;
       EXPECT_TRUE(LWriteFully(fd, "RIFF", 4));
       close(fd);
       return true;
     }},
    {"MIDI file", "song.mid", [](const char* path) { return LMidiFileSave(LMidiSong(), path); }},
    {"GIF file", "movie.gif",
     [](const char* path) {
       LGIFWriter writer(16, 16, 0);
       return writer.Open(path) && writer.Finish();
     }},
    {"Ogg Vorbis component", "take.ogg",
     [](const char* path) {
       LSoundSink sink;
       LCreateOggVorbisSink(sink, path, OggEncoderSettings(), 22050, 2, nullptr);
       return Encode(sink);
     }},
    {"Musepack component", "take.mpc",
     [](const char* path) {
       LSoundSink sink;
       LCreateMusepackSink(sink, path, 5, 44100, 2);
       return Encode(sink);
     }},
    {"Speex component", "take.spx",
     [](const char* path) {
       LSoundSink sink;
       LCreateSpeexSink(sink, path, SpeexEncoderSettings(), 16000, 1);
       return Encode(sink);
     }},
#ifdef MOVRA_AMRENC3X64
    {"AMR component", "take.amr",
     [](const char* path) {
       LSoundSink sink;
       LCreateAMRSink(sink, path, 4);
       return Encode(sink);
     }},
#endif
};

// Keeps the last error text of a job.
class ErrorKeeper : public LProcessInterfaceVoid {
 public:
  void SetError(const char* text) override { error = text; }
  std::string error;
};

class CodecOutputLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The writers by extension read their settings; the Speex writer keeps
    // its WAV file among the caches.
    m_root = movra_testing::MakeFreshHome("movra-codec-links");
    ASSERT_FALSE(m_root.empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
    // No components of the program's own: the system's encoders stand in.
    const std::string components = m_root + "/components";
    ASSERT_EQ(mkdir(components.c_str(), 0700), 0);
    LComponentSetFolder(components.c_str());
    ASSERT_NE(LComponentGetPath("oggenc3x64"), "");
    ASSERT_NE(LComponentGetPath("mpcenc3x64"), "");
    ASSERT_NE(LComponentGetPath("speexenc4x64"), "");
#ifdef MOVRA_AMRENC3X64
    ASSERT_EQ(symlink(MOVRA_AMRENC3X64, (components + "/amrenc3x64").c_str()), 0);
#endif
  }
  void TearDown() override {
    LPrefsFlushCache();
    LComponentSetFolder(nullptr);
    movra_testing::RemoveTree(m_root);
  }
  std::string m_root;
};

TEST_F(CodecOutputLinks, WritersRefuseALinkAtTheirName) {
  const std::string victim = m_root + "/victim.txt";
  for (const auto& c : kWriters) {
    SCOPED_TRACE(c.name);
    const std::string path = m_root + "/" + c.output;
    // Without a link the writer writes.
    EXPECT_TRUE(c.write(path.c_str()));
    ASSERT_EQ(unlink(path.c_str()), 0);
    movra_testing::WriteFile(victim, kTheirs);
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    EXPECT_FALSE(c.write(path.c_str()));
    EXPECT_EQ(movra_testing::ReadFile(victim), kTheirs);
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    unlink(path.c_str());
  }
}

TEST_F(CodecOutputLinks, WritersPutNothingIntoANamedPipeAtTheirName) {
  for (const auto& c : kWriters) {
    SCOPED_TRACE(c.name);
    const std::string path = m_root + "/" + c.output;
    {
      movra_testing::PlantedPipe pipe(path);
      EXPECT_FALSE(c.write(path.c_str()));
      EXPECT_EQ(pipe.Received(), "");
      EXPECT_TRUE(pipe.IsAtItsName());
    }
    unlink(path.c_str());
  }
}

TEST_F(CodecOutputLinks, WritersLeaveAnotherUsersFileAtTheirNameAsItIs) {
  for (const auto& c : kWriters) {
    SCOPED_TRACE(c.name);
    const std::string path = m_root + "/" + c.output;
    if (!movra_testing::PlantOtherUsersFile(path, kTheirs)) GTEST_SKIP() << "only root can give a file to another user";
    EXPECT_FALSE(c.write(path.c_str()));
    EXPECT_TRUE(movra_testing::IsOtherUsersFileUntouched(path, kTheirs));
    unlink(path.c_str());
  }
}

// A second name of one of the user's own files planted at the output's
// name: the writer refuses it, and the file keeps its content and both
// names.
TEST_F(CodecOutputLinks, WritersLeaveAFileWithOtherNamesAtTheirNameAsItIs) {
  const std::string victim = m_root + "/victim.txt";
  for (const auto& c : kWriters) {
    SCOPED_TRACE(c.name);
    const std::string path = m_root + "/" + c.output;
    movra_testing::WriteFile(victim, kTheirs);
    ASSERT_EQ(link(victim.c_str(), path.c_str()), 0);
    EXPECT_FALSE(c.write(path.c_str()));
    EXPECT_EQ(movra_testing::ReadFile(victim), kTheirs);
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 2u);
    unlink(path.c_str());
  }
}

// The writer chosen by the extension, given a job, says why it refused the
// name: the component encoders as the writers of our own.
TEST_F(CodecOutputLinks, TheWriterOfAnExtensionSaysWhyItRefusesTheName) {
  const std::string victim = m_root + "/victim.txt";
  movra_testing::WriteFile(victim, kTheirs);
  const struct {
    const char* name;
    std::function<void(const std::string& path)> plant;
    const char* reason;
  } plants[] = {
      {"symbolic link", [&](const std::string& p) { ASSERT_EQ(symlink(victim.c_str(), p.c_str()), 0); },
       "it is a symbolic link, which is not followed"},
      {"hard link", [&](const std::string& p) { ASSERT_EQ(link(victim.c_str(), p.c_str()), 0); },
       "it has other names (hard links)"},
      {"folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }, "it is a folder"},
  };
  std::vector<std::string> extensions = {".ogg", ".mpc", ".spx", ".wav", ".flac", ".mp3"};
#ifdef MOVRA_AMRENC3X64
  extensions.push_back(".amr");
#endif
  for (const auto& p : plants)
    for (const std::string& extension : extensions) {
      SCOPED_TRACE(std::string(p.name) + " at " + extension);
      const std::string path = m_root + "/take" + extension;
      p.plant(path);
      ErrorKeeper job;
      LSoundSink sink;
      CreateSoundFileSink(sink, path.c_str(), 22050, 2, &job);
      EXPECT_TRUE(sink->IsRefusing());
      sink.Reset();
      EXPECT_EQ(job.error, "Cannot create the file \"" + path + "\": " + p.reason);
      EXPECT_EQ(movra_testing::ReadFile(victim), kTheirs);
      ASSERT_EQ(remove(path.c_str()), 0);
    }
  // A named pipe, with its reader waiting.
  const std::string path = m_root + "/take.ogg";
  {
    movra_testing::PlantedPipe pipe(path);
    ErrorKeeper job;
    LSoundSink sink;
    CreateSoundFileSink(sink, path.c_str(), 22050, 2, &job);
    EXPECT_TRUE(sink->IsRefusing());
    sink.Reset();
    EXPECT_EQ(job.error, "Cannot create the file \"" + path + "\": it is a named pipe");
    EXPECT_EQ(pipe.Received(), "");
  }
  // Nothing in the way: the writer writes and says nothing.
  ASSERT_EQ(unlink(path.c_str()), 0);
  ErrorKeeper job;
  LSoundSink sink;
  CreateSoundFileSink(sink, path.c_str(), 22050, 2, &job);
  EXPECT_FALSE(sink->IsRefusing());
  sink.Reset();
  EXPECT_EQ(job.error, "");
}

}  // namespace
