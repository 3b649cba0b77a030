// test-labels: ffmpeg
// Every opening of a sound file the user names ends within seconds whatever
// has the name: a named pipe without a writer, a link to /dev/zero, or a
// regular file of endless zeros that FFmpeg's container probing would read
// for ever. A table of (what has the name x opening): the readers, the
// FFmpeg sound stream and the system's audio file services, the Dart
// loader and the opener, each run in a child that is killed when it does
// not answer in time, each answer checked with its reason. FFmpeg's opening
// also opens no name a file holds (a list of files, a playlist) and waits
// for a slow medium that keeps delivering, but not for one that stalled
// (core/testing/slow_medium.h slows this program's reads of one file).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "codecs/audio/aiff_file.h"
#include "codecs/audio/au_file.h"
#include "codecs/audio/audio_open.h"
#include "codecs/audio/component_decoders.h"
#include "codecs/audio/ffmpeg_reader.h"
#include "codecs/audio/flac_file.h"
#include "codecs/audio/gsm_file.h"
#include "codecs/audio/midi_file.h"
#include "codecs/audio/mp3_file.h"
#include "codecs/audio/plugin_decode.h"
#include "codecs/audio/system_audio_file.h"
#include "codecs/audio/voc_file.h"
#include "codecs/audio/wav_file.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/child_process.h"
#include "core/testing/planted_outputs.h"
#include "core/testing/slow_medium.h"
#include "core/testing/slow_medium_mount.h"
#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"
#include "media/ffmpeg/ffmpeg_calls.h"

namespace {

class Errors : public LProcessInterfaceVoid {
 public:
  void SetError(const char* text) override { texts += std::string(texts.empty() ? "" : " | ") + text; }
  std::string texts;
};

// What a reader's source says: its error and the text the user is shown.
std::string Told(const LSoundSource& source, const std::string& path) {
  Errors job;
  LReportSoundFileOpenError(&job, &source, path.c_str(), nullptr);
  return "error " + std::to_string(source.IsNull() ? -1 : int(source->GetError())) + ": " + job.texts;
}

class NamedFileOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = movra_testing::MakeFreshHome("movra-named-open");
    ASSERT_FALSE(m_home.empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
  }
  std::string m_home;
};

struct Opening {
  const char* name;  // the file's name, whose extension picks the reader
  std::function<std::string(const std::string& path, const std::string& home)> open;
  std::string refused;  // the answer for a pipe or a device, "%s" the path
};

std::string Format(const std::string& pattern, const std::string& path, const std::string& reason) {
  std::string out = pattern;
  for (size_t at; (at = out.find("%s")) != std::string::npos;) out.replace(at, 2, path);
  for (size_t at; (at = out.find("%r")) != std::string::npos;) out.replace(at, 2, reason);
  return out;
}

const char* const kReaderRefusal = "error 4: Cannot open the file \"%s\" because %r.";
const char* const kOpenerRefusal = "2 error 4: Cannot open the file \"%s\" because %r.";

std::vector<Opening> Openings() {
  return {
      {"x.flac", [](const std::string& p, const std::string&) { return Told(LFlacFileOpen(p.c_str()), p); },
       kReaderRefusal},
      {"x.flac", [](const std::string& p, const std::string&) { return std::string(LIsFlacFile(p.c_str()) ? "yes" : "no"); },
       "no"},
      {"x.wav",
       [](const std::string& p, const std::string&) {
         LSoundSource s;
         return Told(OpenWavSoundSource(s, p.c_str()), p);
       },
       kReaderRefusal},
      {"x.wav",
       [](const std::string& p, const std::string&) {
         return std::string(LWavFormatInfo().Load(p.c_str()) ? "yes" : "no");
       },
       "no"},
      {"x.aiff", [](const std::string& p, const std::string&) { return Told(OpenAIFFSoundFile(p.c_str()), p); },
       kReaderRefusal},
      {"x.au",
       [](const std::string& p, const std::string&) {
         LSoundSource s;
         return Told(OpenAuSoundFile(s, p.c_str()), p);
       },
       kReaderRefusal},
      {"x.voc",
       [](const std::string& p, const std::string&) {
         LSoundSource s;
         return Told(OpenCreativeVoiceFile(s, p.c_str()), p);
       },
       kReaderRefusal},
      {"x.gsm", [](const std::string& p, const std::string&) { return Told(LGSMFileOpen(p.c_str()), p); },
       kReaderRefusal},
      {"x.mp3", [](const std::string& p, const std::string&) { return Told(LMP3FileOpen(p.c_str()), p); },
       kReaderRefusal},
      {"x.raw",
       [](const std::string& p, const std::string&) {
         return Told(OpenRawSoundFile(p.c_str(), LLoadRawAudioFormat(false)), p);
       },
       kReaderRefusal},
      {"x.mid",
       [](const std::string& p, const std::string&) {
         LMidiSong song;
         return std::to_string(LMidiFileLoad(song, nullptr, p.c_str()));
       },
       "2"},
      {"x.flac",
       [](const std::string& p, const std::string&) {
         LSoundSource s;
         return Told(LOpenFFmpegSoundStream(s, p.c_str(), -1, true), p);
       },
       "error 1: Cannot open the file \"%s\" because %r."},
      {"x.flac",
       [](const std::string& p, const std::string&) {
         LSoundSource s;
         return Told(OpenSystemAudioFileSource(s, p.c_str()), p);
       },
       "error 1: Cannot open the file \"%s\" because %r."},
      {"x.dart",
       [](const std::string& p, const std::string& home) {
         Errors job;
         return std::to_string(LoadDartFile(job, p.c_str(), (home + "/dart.wav").c_str()));
       },
       "2"},
  };
}

// The opener, through each kind of its readers and converters.
std::vector<Opening> OpenerOpenings() {
  std::vector<Opening> list;
  for (const char* name : {"x.flac", "x.wav", "x.dart", "x.mp4"})
    list.push_back({name,
                    [](const std::string& p, const std::string& home) {
                      LSoundSource s;
                      Errors job;
                      const int result = ProcessAudioOpen(s, p.c_str(), &job, false, home.c_str());
                      return std::to_string(result) + " error " +
                             std::to_string(s.IsNull() ? -1 : int(s->GetError())) + ": " + job.texts;
                    },
                    kOpenerRefusal});
  return list;
}

TEST_F(NamedFileOpenTest, APipeOrADeviceAtTheNameIsRefusedAtOnceWithWhatItIs) {
  std::vector<Opening> openings = Openings();
  for (Opening& o : OpenerOpenings()) openings.push_back(o);
  int n = 0;
  for (const movra_testing::PlantedInput& what : movra_testing::PlantedInputs())
    for (const Opening& opening : openings) {
      const std::string folder = m_home + "/case" + std::to_string(++n);
      ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
      const std::string path = folder + "/" + opening.name;
      SCOPED_TRACE(std::string(what.what) + " at " + opening.name + " (case " + std::to_string(n) + ")");
      ASSERT_TRUE(what.plant(path));
      const std::string home = m_home;
      const std::string answer = movra_testing::AnswerInChild(30, [&] { return opening.open(path, home); });
      EXPECT_EQ(answer, Format(opening.refused, path, what.reason));
    }
}

// A regular file of endless zeros named as a lossless file: one still being
// written (a recording, a download) that grows faster than it is read.
// FFmpeg's container probing finds nothing in it and would read on as
// long as it grows; past the bound on time, having read far more than the
// file held when its opening began, the opening stops and fails. The
// opener, whose openings come one after another (each reading about what
// the file holds), gets 2 GiB of zeros that do not grow, and gives up.
TEST_F(NamedFileOpenTest, FFmpegsProbingOfAnEndlessRegularFileStopsAtItsBound) {
  if (!LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat)) GTEST_SKIP() << "no FFmpeg libraries";
  const std::string path = m_home + "/endless.flac";
  const std::string home = m_home;
  const int bound = int(kLFFMPEGProbeSeconds);
  const struct {
    const char* opening;
    std::function<std::string()> open;
    int limit;
    std::string answer;
    bool grows;
  } cases[] = {
      {"FFmpeg sound stream",
       [&] {
         LSoundSource s;
         LOpenFFmpegSoundStream(s, path.c_str(), -1, true);
         return "error " + std::to_string(int(s->GetError()));
       },
       bound * 4, "error 1", true},
      {"FFmpeg open with its reason",
       [&] {
         AVFormatContext* format = nullptr;
         std::string reason;
         const int result = LFFMPEGOpenInputFile(&format, path.c_str(), &reason);
         return std::string(result < 0 && !format ? "refused: " : "opened: ") + reason;
       },
       bound * 4, "refused: reading its streams took too long", true},
      // Our reader refuses it (no stream marker); the system's services
      // and the FFmpeg decoding each stop at the bound.
      {"opener",
       [&] {
         LSoundSource s;
         Errors job;
         return std::to_string(ProcessAudioOpen(s, path.c_str(), &job, true, home.c_str()));
       },
       bound * 6, "2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opening);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_NE(fd, -1);
    ASSERT_EQ(ftruncate(fd, c.grows ? off_t(1) << 20 : off_t(2) << 30), 0);
    const double start = movra_testing::SteadySeconds();
    // The opening, in the child: a growing file holds 1 MiB when it begins
    // and is then grown sparse (no disk space taken) by 256 MiB every 10 ms,
    // far faster than anything reads it.
    const auto openWhileGrowing = [&] {
      std::atomic<bool> opened{false};
      std::thread grower([&] {
        for (off_t size = off_t(1) << 20; c.grows && !opened && size < (off_t(8) << 40); size += off_t(1) << 28) {
          usleep(10000);
          if (ftruncate(fd, size) != 0) break;
        }
      });
      const std::string answer = c.open();
      opened = true;
      grower.join();
      return answer;
    };
    EXPECT_EQ(movra_testing::AnswerInChild(c.limit, openWhileGrowing), c.answer);
    // It gave up at the bound, not at the end of the file.
    if (c.grows) EXPECT_GE(movra_testing::SteadySeconds() - start, kLFFMPEGProbeSeconds * 0.9);
    close(fd);
  }
}

// A video of the pictures (16x16 red ones unless told) made by the ffmpeg
// program; false when it could not be made.
bool MakeVideo(const std::string& path, const std::string& options,
               const std::string& pictures = "color=c=red:s=16x16") {
  int status = -1;
  movra_testing::ReadCommand(
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i " + pictures + " -c:v mpeg4 " + options + " '" + path + "' 2>&1",
      &status);
  return status == 0;
}

// FFmpeg's opening of path in a child killed after seconds: "opened" or
// "refused: <reason>", then the sentence a box shows under its text.
std::string OpenInChild(const std::string& path, int seconds, const std::function<void()>& before = nullptr) {
  return movra_testing::AnswerInChild(seconds, [&] {
    if (before) before();
    AVFormatContext* format = nullptr;
    std::string reason;
    const int result = LFFMPEGOpenInputFile(&format, path.c_str(), &reason);
    const std::string out = result == 0 && format ? "opened" : "refused: " + reason;
    LFFMPEG_avformat_close_input(&format);
    return out + " | " + LFFMPEGOpenRefusalText(path.c_str());
  });
}

std::string Refused(const std::string& reason) {
  std::string sentence = reason + ".";
  sentence[0] = char(toupper(sentence[0]));
  return "refused: " + reason + " | " + sentence;
}

// A movie whose index is at its end, on a medium that brings 2 KB a read and
// takes half a second for each: the whole opening takes longer than
// the bound, each read far less; it opens. A medium that stops answering
// (inside the movie's index, or while a stream's container is probed) is
// given up after the bound, with the reason.
TEST_F(NamedFileOpenTest, FFmpegsOpeningWaitsForASlowMediumButNotForAStalledOne) {
  if (!LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat)) GTEST_SKIP() << "no FFmpeg libraries";
  const std::string movie = m_home + "/long.mp4", stream = m_home + "/stream.mkv";
  // 12,000 small pictures: an index of about 100 KB.
  ASSERT_TRUE(MakeVideo(movie, "-r 1000 -t 12 -g 12000 -f mp4"));
  // Its first picture alone takes more than 4 KB.
  ASSERT_TRUE(MakeVideo(stream, "-r 25 -t 1 -f matroska", "testsrc=s=320x240"));
  {
    const double start = movra_testing::SteadySeconds();
    EXPECT_EQ(OpenInChild(movie, 120, [&] { ASSERT_TRUE(movra_testing::SetSlowMedium(movie, 0.5, 2048)); }),
              "opened | ");
    // It took longer than the bound in all.
    EXPECT_GT(movra_testing::SteadySeconds() - start, kLFFMPEGProbeSeconds * 1.2);
  }
  const std::string stalled =
      Refused("nothing could be read from it for " + std::to_string(int(kLFFMPEGProbeSeconds)) + " seconds");
  struct stat info;
  ASSERT_EQ(stat(movie.c_str(), &info), 0);
  const struct {
    std::string path;
    uint64_t stallAt;
  } stalls[] = {
      // In the movie's index at its end: while its stated samples are read.
      {movie, uint64_t(info.st_size) / 2},
      // Past what the look at its first boxes reads: in FFmpeg's probing.
      {stream, 4096},
  };
  for (const auto& c : stalls) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(OpenInChild(c.path, int(kLFFMPEGProbeSeconds) * 3,
                          [&] { ASSERT_TRUE(movra_testing::SetSlowMedium(c.path, 0.05, 2048, c.stallAt)); }),
              stalled);
  }
}

// A recording of three hours cut into a fragment a second (each picture
// with an index of its own, as a recording's file is after a kill), 54 MB,
// on a medium of 4 MB/s, as a USB stick is (a FUSE mount,
// core/testing/slow_medium_mount.h): its opening reads the fragments one
// after another, for far longer than the bound on time and through more
// than a fixed allowance of bytes, but not much more than the file holds.
// It opens.
TEST_F(NamedFileOpenTest, FFmpegOpensALongFragmentedMovieFromASlowMedium) {
  if (!LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat)) GTEST_SKIP() << "no FFmpeg libraries";
  const std::string movie = m_home + "/fragments.mp4";
  ASSERT_TRUE(MakeVideo(movie, "-t 10800 -q:v 2 -g 1 -movflags frag_keyframe+empty_moov -f mp4",
                        "'nullsrc=s=64x64:r=1,geq=random(1)*255:128:128'"));
  struct stat info;
  ASSERT_EQ(stat(movie.c_str(), &info), 0);
  ASSERT_GT(uint64_t(info.st_size), kLFFMPEGProbeBytes);
  movra_testing::LSlowMediumMount medium;
  std::string why;
  ASSERT_TRUE(medium.Mount(movie, m_home + "/stick", 4e6, &why)) << why;
  const double start = movra_testing::SteadySeconds();
  EXPECT_EQ(OpenInChild(medium.GetPath(), 900), "opened | ");
  EXPECT_GT(movra_testing::SteadySeconds() - start, kLFFMPEGProbeSeconds);
}

// A list of files and a playlist naming seg.ts, whatever has that name: the
// opening ends at once and is refused with the reason; FFmpeg opens no name
// the file holds, a regular file's included.
TEST_F(NamedFileOpenTest, FFmpegOpensNoNameAFileHolds) {
  if (!LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat)) GTEST_SKIP() << "no FFmpeg libraries";
  const std::string segment = m_home + "/segment.ts";
  ASSERT_TRUE(MakeVideo(segment, "-r 25 -t 1 -f mpegts"));
  const struct {
    const char* what;
    std::function<bool(const std::string&)> plant;
  } named[] = {
      {"named pipe without a writer", [](const std::string& p) { return mkfifo(p.c_str(), 0666) == 0; }},
      // The writer is this test's and its children's; it writes nothing.
      {"named pipe with a writer",
       [](const std::string& p) { return mkfifo(p.c_str(), 0666) == 0 && open(p.c_str(), O_RDWR | O_CLOEXEC) != -1; }},
      {"link to /dev/zero", [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; }},
      {"folder", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }},
      {"regular file", [&](const std::string& p) { return link(segment.c_str(), p.c_str()) == 0; }},
  };
  const struct {
    const char* name;
    const char* text;
    std::string reason;
  } lists[] = {
      {"list.mp4", "ffconcat version 1.0\nfile seg.ts\n", "it is a list of other files, which are not opened"},
      {"list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nseg.ts\n#EXT-X-ENDLIST\n",
       "it names another file (\"seg.ts\"), which is not opened"},
  };
  int n = 0;
  for (const auto& list : lists)
    for (const auto& what : named) {
      const std::string folder = m_home + "/list" + std::to_string(++n);
      ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
      SCOPED_TRACE(std::string(list.name) + " naming a " + what.what);
      ASSERT_TRUE(what.plant(folder + "/seg.ts"));
      const std::string path = folder + "/" + list.name;
      movra_testing::WriteFile(path, list.text);
      EXPECT_EQ(OpenInChild(path, 10), Refused(list.reason));
    }
}

// Playlists, streaming presentations and network sessions whose entries
// FFmpeg refuses before any is opened (a segment's name outside the media
// extensions, another protocol, a presentation's or session's parts
// through a protocol of their own): refused as lists of other files, not
// as data FFmpeg cannot read.
TEST_F(NamedFileOpenTest, PlaylistsPresentationsAndSessionsAreRefusedAsListsOfOtherFiles) {
  if (!LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat)) GTEST_SKIP() << "no FFmpeg libraries";
  const struct {
    const char* name;
    const char* text;
  } lists[] = {
      {"segments.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nseg.txt\n#EXT-X-ENDLIST\n"},
      {"remote.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nrtmp://example.com/seg\n#EXT-X-ENDLIST\n"},
      {"presentation.mpd",
       "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
       "mediaPresentationDuration=\"PT2S\" minBufferTime=\"PT1S\" "
       "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\">\n<Period><AdaptationSet mimeType=\"video/mp4\">"
       "<Representation id=\"1\" bandwidth=\"1000\" codecs=\"avc1.42c01e\" width=\"16\" height=\"16\">"
       "<BaseURL>seg.mp4</BaseURL></Representation></AdaptationSet></Period>\n</MPD>\n"},
      {"session.sdp",
       "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=video 5004 RTP/AVP 96\n"
       "a=rtpmap:96 H264/90000\n"},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.name);
    const std::string path = m_home + "/" + list.name;
    movra_testing::WriteFile(path, list.text);
    EXPECT_EQ(OpenInChild(path, 10), Refused("it is a list of other files, which are not opened"));
  }
}

}  // namespace
