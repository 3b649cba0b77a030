// Sound and picture files written into a folder that another user can
// write: a symbolic link planted at the output's name is refused, and the
// file it names stays as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "codecs/audio/midi_file.h"
#include "codecs/audio/sound_file.h"
#include "codecs/image/gif_writer.h"
#include "core/testing/test_support.h"

namespace {

TEST(CodecOutputLinks, WritersRefuseALinkAtTheirName) {
  const std::string root = movra_testing::MakeTempFolder("movra-codec-links");
  ASSERT_FALSE(root.empty());
  const std::string victim = root + "/victim.txt";
  const struct {
    const char* name;
    const char* output;
    std::function<bool(const char* path)> write;  // true when the writer opened it
  } cases[] = {
      {"sound file", "take.wav",
       [](const char* path) {
         const int fd = LOpenSoundFileForWriting(path, true);
         if (fd != -1) close(fd);
         return fd != -1;
       }},
      {"MIDI file", "song.mid", [](const char* path) { return LMidiFileSave(LMidiSong(), path); }},
      {"GIF file", "movie.gif",
       [](const char* path) {
         LGIFWriter writer(16, 16, 0);
         return writer.Open(path);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = root + "/" + c.output;
    // Without a link the writer writes.
    EXPECT_TRUE(c.write(path.c_str()));
    ASSERT_EQ(unlink(path.c_str()), 0);
    movra_testing::WriteFile(victim, "the victim's own text\n");
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    EXPECT_FALSE(c.write(path.c_str()));
    EXPECT_EQ(movra_testing::ReadFile(victim), "the victim's own text\n");
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    unlink(path.c_str());
  }
  movra_testing::RemoveTree(root);
}

}  // namespace
