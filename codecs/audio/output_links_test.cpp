// Sound and picture files written into a folder that another user can
// write: a symbolic link planted at the output's name is refused, and the
// file it names stays as it was; a named pipe or another user's file
// planted there gets nothing of the output either, also from the encoders
// that run as components (the system's Ogg Vorbis and Speex encoders).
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
#include "codecs/audio/sox_test_support.h"
#include "codecs/image/gif_writer.h"
#include "core/testing/planted_outputs.h"
#include "core/testing/test_support.h"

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
    {"Speex component", "take.spx",
     [](const char* path) {
       LSoundSink sink;
       LCreateSpeexSink(sink, path, SpeexEncoderSettings(), 16000, 1);
       return Encode(sink);
     }},
};

class CodecOutputLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = movra_testing::MakeTempFolder("movra-codec-links");
    ASSERT_FALSE(m_root.empty());
    // No components of the program's own: the system's encoders stand in.
    const std::string components = m_root + "/components";
    ASSERT_EQ(mkdir(components.c_str(), 0700), 0);
    LComponentSetFolder(components.c_str());
    ASSERT_NE(LComponentGetPath("oggenc3x64"), "");
    ASSERT_NE(LComponentGetPath("speexenc4x64"), "");
  }
  void TearDown() override {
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

}  // namespace
