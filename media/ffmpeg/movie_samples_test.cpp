// test-labels: ffmpeg
// The samples a movie file states, weighed against its size: movies the
// ffmpeg program writes (plain, fragmented, QuickTime, three hours long)
// are taken with the samples they hold; movies made to state millions of
// samples they cannot hold are refused with the reason, by the walk and by
// the FFmpeg opening, at once and without the memory libavformat would
// take, wherever their boxes stand; files that state huge tables in many
// small boxes are answered at once.
#include "media/ffmpeg/movie_samples.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "core/testing/child_process.h"
#include "core/testing/test_support.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/movie_samples_test_support.h"

namespace {

using namespace movie_samples_testing;

// A movie made by the ffmpeg program from what the options ask of it; ""
// when it could not be made.
std::string MakeMovie(const std::string& path, const std::string& options) {
  int status = -1;
  movra_testing::ReadCommand("ffmpeg -nostdin -loglevel error -y " + options + " '" + path + "' 2>&1", &status);
  return status == 0 ? movra_testing::ReadFile(path) : std::string();
}

// frames 16x16 pictures.
std::string Pictures(int frames) {
  return "-f lavfi -i color=c=red:s=16x16:r=25 -frames:v " + std::to_string(frames) + " -c:v mpeg4 ";
}

void Put32(std::string& data, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) data[at + size_t(i)] = char(value >> (24 - 8 * i));
}
uint32_t Get32(const std::string& data, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; i++) value = value << 8 | uint8_t(data[at + size_t(i)]);
  return value;
}

// Where the content of the first box of the type begins (after its type).
size_t Content(const std::string& data, const char* type) {
  const size_t at = data.find(type);
  return at == std::string::npos ? 0 : at + 4;
}

// "it states N samples, more than its <size> can hold".
std::string Refusal(uint64_t samples, size_t size) {
  std::string digits = std::to_string(samples);
  for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
  return "it states " + digits + " samples, more than its " + LMovieSizeText(size) + " can hold";
}

// The walk over bytes in memory: "fits"/"refused", whether it found a
// movie, and the samples it counted.
std::string WalkOver(const std::string& data, std::string* reason = nullptr) {
  LMovieSamples found;
  const bool fit = LMovieSamplesFit(
      [&](uint64_t offset, void* out, size_t count) {
        if (offset > data.size() || data.size() - offset < count) return false;
        memcpy(out, data.data() + offset, count);
        return true;
      },
      data.size(), reason, &found);
  return std::string(fit ? "fits" : "refused") + (found.movie ? " movie " : " other ") + std::to_string(found.samples);
}

// The FFmpeg opening of path, in a child killed when it takes more than
// seconds: "opened" or "refused: <reason>", then how much the child's peak
// memory grew while it opened ("| 12 MB").
std::string OpenInChild(const std::string& path, int seconds) {
  return movra_testing::AnswerInChild(seconds, [&] {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    AVFormatContext* format = nullptr;
    std::string said;
    const int result = LFFMPEGOpenInputFile(&format, path.c_str(), &said);
    const std::string out = result == 0 && format ? "opened" : "refused: " + said;
    LFFMPEG_avformat_close_input(&format);
    getrusage(RUSAGE_SELF, &after);
    return out + " | " + std::to_string((after.ru_maxrss - before.ru_maxrss) / 1024) + " MB";
  });
}

// The growth of the peak memory an answer of OpenInChild tells (-1 when
// none).
long GrowthMegabytes(const std::string& answer) {
  const size_t bar = answer.rfind(" | ");
  return bar == std::string::npos ? -1 : atol(answer.c_str() + bar + 3);
}

class MovieSamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = movra_testing::MakeFreshHome("movra-movie-samples");
    ASSERT_FALSE(m_home.empty());
  }
  std::string m_home;
};

TEST_F(MovieSamplesTest, StatedSamplesThatCannotFitAreRefusedAtOnceByTheOpening) {
  const bool ffmpeg = LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat) != nullptr;
  const std::string fragmented = " -movflags frag_keyframe+empty_moov -f mp4";
  const struct {
    const char* what;
    std::string options;
    std::function<bool(std::string&)> change;  // null: the movie as written
    uint64_t samples;                          // stated
    bool fits;
  } cases[] = {
      {"a movie as written", Pictures(10) + "-f mp4", nullptr, 10, true},
      {"a fragmented movie as written", Pictures(10) + fragmented, nullptr, 10, true},
      {"a fragmented 3GP movie as written", Pictures(10) + " -movflags frag_keyframe+empty_moov -f 3gp", nullptr, 10,
       true},
      // Its one time step is one sample: indexed by chunks.
      {"a sound movie as written", "-f lavfi -i sine=d=0.05 -c:a pcm_s16le -f mov", nullptr, 2205, true},
      // Packets of 64 samples in 34 bytes.
      {"a QuickTime movie of compressed sound", "-f lavfi -i sine=d=2 -c:a adpcm_ima_qt -f mov", nullptr, 1379, true},
      // Three hours at 25 pictures a second, its tables in the file.
      {"a recording of three hours", Pictures(270000) + "-g 250 -f mp4", nullptr, 270000, true},
      {"a fragment stating 84,000,000 samples of their default size", Pictures(1) + fragmented,
       [](std::string& data) {
         const size_t trun = Content(data, "trun");
         if (!trun) return false;
         // Its own sizes and durations dropped: the defaults hold.
         Put32(data, trun, Get32(data, trun) & 0x000005);
         Put32(data, trun + 4, 84000000);
         return true;
       },
       84000000, false},
      {"a sample size box stating 50,000,000 samples of 1000 bytes", Pictures(10) + "-f mp4",
       [](std::string& data) {
         const size_t stsz = Content(data, "stsz");
         if (!stsz) return false;
         Put32(data, stsz + 4, 1000);
         Put32(data, stsz + 8, 50000000);
         return true;
       },
       50000000, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = m_home + "/movie" + std::to_string(++n) + ".mp4";
    std::string data = MakeMovie(path, c.options);
    ASSERT_FALSE(data.empty()) << "the ffmpeg program made no movie";
    if (c.change) {
      ASSERT_TRUE(c.change(data));
      movra_testing::WriteFile(path, data);
    }
    const std::string reason = c.fits ? "" : Refusal(c.samples, data.size());
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_NE(fd, -1);
    std::string why = "unset";
    LMovieSamples found;
    EXPECT_EQ(LMovieSamplesFitDescriptor(fd, &why, &found), c.fits);
    close(fd);
    EXPECT_TRUE(found.movie);
    EXPECT_EQ(found.samples, c.samples);
    EXPECT_EQ(why, reason);
    if (!ffmpeg) continue;
    if (c.fits) {
      // What the ffmpeg program wrote reads back whole.
      int status = -1;
      const std::string probed = movra_testing::ReadCommand(
          "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + path + "' 2>&1",
          &status);
      EXPECT_EQ(status, 0) << probed;
      EXPECT_NE(probed, "") << "no stream";
    }
    // The opening, in a child that is killed when it takes more than a
    // few seconds (libavformat alone takes a minute and gigabytes).
    const std::string answer = movra_testing::AnswerInChild(60, [&] {
      AVFormatContext* format = nullptr;
      std::string said;
      const int result = LFFMPEGOpenInputFile(&format, path.c_str(), &said);
      const std::string out = result == 0 && format ? "opened" : "refused: " + said;
      LFFMPEG_avformat_close_input(&format);
      return out + " | " + LFFMPEGOpenRefusalText(path.c_str());
    });
    std::string told = reason.empty() ? std::string() : reason + ".";
    if (!told.empty()) told[0] = 'I';
    EXPECT_EQ(answer, c.fits ? "opened | " : "refused: " + reason + " | " + told);
  }
}

// The files that state 84 million samples in 3 KB, with their tables where
// libavformat's movie reader finds them (after any first box, in boxes it
// goes into, in fragments), are refused by the opening without taking
// the gigabytes libavformat would.
TEST_F(MovieSamplesTest, StatedSamplesAreWeighedWhereverTheirBoxesStand) {
  if (!LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat)) GTEST_SKIP() << "no FFmpeg";
  const std::string movie = StatedMovie();
  const std::string headless = movie.substr(FileType().size());
  const struct {
    const char* what;
    std::string data;
    uint64_t samples;
  } cases[] = {
      {"behind a junk box", Box("junk") + movie, kManySamples},
      {"behind a picture box", Box("pict") + movie, kManySamples},
      {"behind a user data box", Box("udta") + movie, kManySamples},
      {"behind a box of its own kind", Box("uuid", std::string(16, '\0')) + movie, kManySamples},
      {"with no file type box", headless, kManySamples},
      {"its sizes in the track's edits", StatedMovie(SizesIn::kEdits), kManySamples},
      {"its sizes in the track's user data", StatedMovie(SizesIn::kUserData), kManySamples},
      {"its sizes in the data information", StatedMovie(SizesIn::kDataInformation), kManySamples},
      {"a fragment after the movie, behind a junk box", Box("junk") + StatedFragment(false), kManySamples},
      {"a fragment inside the movie box", StatedFragment(true), kManySamples},
      {"sound of one-byte samples each indexed", StatedSound(), kManySamples},
      {"sound of chunks indexed in pieces", StatedSoundChunks(), uint64_t(100) * 800000 * 1024},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reason;
    EXPECT_EQ(WalkOver(c.data, &reason), "refused movie " + std::to_string(c.samples));
    EXPECT_EQ(reason, Refusal(c.samples, c.data.size()));
    const std::string path = m_home + "/stated" + std::to_string(++n) + ".mp4";
    movra_testing::WriteFile(path, c.data);
    const std::string answer = OpenInChild(path, 60);
    EXPECT_EQ(answer.substr(0, answer.rfind(" | ")), "refused: " + reason) << answer;
    // libavformat takes 2 to 2.7 GB for each.
    const long growth = GrowthMegabytes(answer);
    EXPECT_GE(growth, 0) << answer;
    EXPECT_LT(growth, 512) << answer;
  }
}

// Files of about 1 MiB whose boxes state time tables of 0x0FFFFFFF entries
// in 16 bytes each, tens of thousands of them: the walk reads no table past
// its box, and the opening answers (libavformat refuses them at once).
TEST_F(MovieSamplesTest, ManySmallBoxesStatingHugeTablesAreAnsweredAtOnce) {
  if (!LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat)) GTEST_SKIP() << "no FFmpeg";
  constexpr size_t kBytes = 1 << 20;
  const struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"many tracks of one time table each", ManyTracksOneTimeTableEach(kBytes)},
      {"one track of many time tables", OneTrackManyTimeTables(kBytes)},
      {"QuickTime tracks with their tables in media boxes", NestedQuickTimeTimeTables(kBytes)},
      // libavformat itself takes seconds here, reading the file again for
      // each table: refused.
      {"tables running on to just before the file's end", TimeTablesToTheEnd(kBytes)},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reason;
    const std::string walked = WalkOver(c.data, &reason);
    if (reason.empty())
      EXPECT_EQ(walked, "fits movie 0");
    else
      EXPECT_EQ(reason.substr(0, reason.find(" past")), "its tables run 21.3 GB") << reason;
    const std::string path = m_home + "/tables" + std::to_string(++n) + ".mp4";
    movra_testing::WriteFile(path, c.data);
    // A generous bound: the walk that read each table to the file's end
    // took minutes.
    const std::string answer = OpenInChild(path, 30);
    EXPECT_TRUE(answer.rfind("opened |", 0) == 0 || answer.rfind("refused: ", 0) == 0) << answer;
  }
}

// Files of other kinds hold no movie; a walk over cut, looping or nonsense
// boxes ends and refuses nothing it cannot count; tables are counted where
// libavformat reads them and as it reads them.
TEST_F(MovieSamplesTest, TheWalkCountsWhatTheMovieReaderReads) {
  const std::string ftyp = FileType();
  const std::string trun = FullBox("trun", 0, Words({1000}));
  const std::string mdat = Box("mdat", std::string(50000, 'x'));
  const auto track = [](const std::string& inside) { return Box("trak", TrackHeader(1) + inside); };
  const auto sizes = [](uint32_t size, uint32_t count) { return FullBox("stsz", 0, Words({size, count})); };
  const auto table = [&](const std::string& inside) { return Box("mdia", Box("minf", Box("stbl", inside))); };
  std::string toEnd = Box("moof", Box("traf", trun));
  Put32(toEnd, 0, 0);
  std::string tooDeep = sizes(0, 5000);
  for (int i = 0; i < 10; i++) tooDeep = Box("stbl", tooDeep);
  const struct {
    const char* what;
    std::string data;
    const char* walked;
  } cases[] = {
      {"a list of files", "ffconcat version 1.0\nfile seg.ts\n", "fits other 0"},
      {"transport packets", std::string(188, 'G'), "fits other 0"},
      {"nothing", "", "fits other 0"},
      {"a thousand samples of a byte in less", ftyp + Box("moof", Box("traf", trun)), "refused movie 1000"},
      {"the same with room for them", ftyp + Box("moof", Box("traf", trun)) + Box("mdat", std::string(1000, 'x')),
       "fits movie 1000"},
      {"a default size of the movie's extends box",
       ftyp + Box("moov", Box("mvex", FullBox("trex", 0, Words({7, 1, 0, 100, 0})))) +
           Box("moof", Box("traf", FullBox("tfhd", 0, Words({7})) + trun)) + mdat,
       "refused movie 1000"},
      {"the fragment's own default size",
       ftyp + Box("moov", Box("mvex", FullBox("trex", 0, Words({7, 1, 0, 100, 0})))) +
           Box("moof", Box("traf", FullBox("tfhd", 0x10, Words({7, 40})) + trun)) + mdat,
       "fits movie 1000"},
      {"a box smaller than its header", ftyp + Words({4}) + "moof" + Box("traf", trun), "fits other 0"},
      {"a box cut by the file's end", ftyp + Box("moof", Box("traf", trun)).substr(0, 20), "fits movie 0"},
      {"a box of size 0 (to the end)", ftyp + toEnd, "refused movie 1000"},
      {"tables nested deeper than libavformat reads", ftyp + Box("moov", track(tooDeep)), "fits movie 0"},
      {"a track's sample table", ftyp + Box("moov", track(table(sizes(0, 5000)))), "refused movie 5000"},
      {"a track at the top level", ftyp + track(table(sizes(0, 5000))), "refused movie 5000"},
      {"a track in a box that ends at tracks", ftyp + Box("moov", Box("udta", track(table(sizes(0, 5000))))),
       "fits movie 0"},
      {"a table in a track's metadata, after its handler",
       ftyp + Box("moov", track(Box("meta", Words({0}) + Handler("mdir") + sizes(0, 5000)))), "refused movie 5000"},
      {"a table in a picture description's own boxes",
       ftyp + Box("moov",
                  track(Box("mdia", Handler("vide") + table(FullBox("stsd", 0,
                                                                    Words({1}) + Box("mp4v", std::string(78, '\0') +
                                                                                                 sizes(0, 5000))))))),
       "refused movie 5000"},
      {"only the first movie box", ftyp + Box("moov", track(sizes(1, 10))) + Box("moov", track(sizes(0, 5000))),
       "fits movie 10"},
      {"a free box opening as a movie, without one",
       ftyp + Box("free", FullBox("mvhd", 0, std::string(96, '\0')) + track(sizes(0, 5000))), "refused movie 5000"},
      {"a free box beside a movie box",
       ftyp + Box("moov", track(sizes(1, 10))) +
           Box("free", FullBox("mvhd", 0, std::string(96, '\0')) + track(sizes(0, 5000))),
       "fits movie 10"},
      {"tables after the track's end", ftyp + Box("moov", track(sizes(1, 10)) + Box("udta", sizes(1, 5000))),
       "fits movie 10"},
      {"sound of one step per sample, by chunks of 160",
       ftyp + Box("moov", track(Box("mdia", Handler("soun") +
                                                table(FullBox("stts", 0, Words({1, 16000, 1})) +
                                                      FullBox("stsc", 0, Words({1, 1, 1600, 1})) + sizes(1, 16000) +
                                                      FullBox("stco", 0, Words({10}) + std::string(40, '\0')))))),
       "fits movie 16000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WalkOver(c.data), c.walked);
  }
}

// Sound tracks whose one description states its own boxes up to the end of
// a tail of small boxes, which a skip box reaches: libavformat reads the
// whole tail again for each track. The walk's work is bounded by the file's
// size: it refuses the file.
TEST_F(MovieSamplesTest, BoxesReadOverAndOverSpendTheWalksBudget) {
  constexpr uint32_t kTracks = 2000, kTail = 50000;
  // The description's sound fields (36 bytes from its start), then a skip
  // box: both sizes set below.
  const std::string entry = Words({0}) + "mp4a" + std::string(28, '\0') + Words({0}) + "skip";
  const std::string track =
      Box("trak", Box("mdia", Handler("soun") + Box("minf", Box("stbl", FullBox("stsd", 0, Words({1}) + entry)))));
  const size_t first = FileType().size() + 8, inTrack = track.find("mp4a") - 4;
  const size_t tail = first + size_t(kTracks) * track.size(), end = tail + size_t(kTail) * 8;
  std::string tracks = Repeated(track, kTracks);
  for (size_t i = 0; i < kTracks; i++) {
    const size_t at = i * track.size() + inTrack, from = first + at;
    Put32(tracks, at, uint32_t(end - from));
    Put32(tracks, at + 36, uint32_t(tail - from - 36));
  }
  const std::string data = FileType() + Box("moov", tracks) + Repeated(Box("free"), kTail) + Box("free", "after");
  std::string reason;
  EXPECT_EQ(WalkOver(data, &reason), "refused movie 0");
  EXPECT_EQ(reason, "its boxes are too many for its " + LMovieSizeText(data.size()) + " to be weighed");
}

}  // namespace
