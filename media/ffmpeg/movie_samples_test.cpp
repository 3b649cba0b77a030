// test-labels: ffmpeg
// The samples a movie file states, weighed against its size: movies the
// ffmpeg program writes (plain and fragmented) are taken with the samples
// they hold; the same movies made to state millions of samples they cannot
// hold are refused with the reason, by the walk and by the FFmpeg opening,
// at once (libavformat would make room for every stated sample first).
#include "media/ffmpeg/movie_samples.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "core/testing/child_process.h"
#include "core/testing/test_support.h"
#include "media/ffmpeg/ffmpeg_calls.h"

namespace {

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
    const char* refusal;                       // "" when it fits
  } cases[] = {
      {"a movie as written", Pictures(10) + "-f mp4", nullptr, 10, ""},
      {"a fragmented movie as written", Pictures(10) + fragmented, nullptr, 10, ""},
      // 2,205 samples of 2 bytes each.
      {"a sound movie as written", "-f lavfi -i sine=d=0.05 -c:a pcm_s16le -f mov", nullptr, 2205, ""},
      {"a fragment stating 84,000,000 samples of their default size", Pictures(1) + fragmented,
       [](std::string& data) {
         const size_t trun = Content(data, "trun");
         if (!trun) return false;
         // Its own sizes and durations dropped: the defaults hold.
         Put32(data, trun, Get32(data, trun) & 0x000005);
         Put32(data, trun + 4, 84000000);
         return true;
       },
       84000000, "it states 84,000,000 samples, more than its %s can hold"},
      {"a sample size box stating 50,000,000 samples of 1000 bytes", Pictures(10) + "-f mp4",
       [](std::string& data) {
         const size_t stsz = Content(data, "stsz");
         if (!stsz) return false;
         Put32(data, stsz + 4, 1000);
         Put32(data, stsz + 8, 50000000);
         return true;
       },
       50000000, "it states 50,000,000 samples, more than its %s can hold"},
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
    std::string reason = c.refusal;
    if (const size_t at = reason.find("%s"); at != std::string::npos)
      reason.replace(at, 2, LMovieSizeText(data.size()));
    const bool fits = reason.empty();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_NE(fd, -1);
    std::string why = "unset";
    LMovieSamples found;
    EXPECT_EQ(LMovieSamplesFitDescriptor(fd, &why, &found), fits);
    close(fd);
    EXPECT_TRUE(found.movie);
    EXPECT_EQ(found.samples, c.samples);
    EXPECT_EQ(why, reason);
    if (!ffmpeg) continue;
    // The opening, in a child that is killed when it takes more than a
    // few seconds (libavformat alone takes a minute and gigabytes).
    const std::string answer = movra_testing::AnswerInChild(20, [&] {
      AVFormatContext* format = nullptr;
      std::string said;
      const int result = LFFMPEGOpenInputFile(&format, path.c_str(), &said);
      const std::string out = result == 0 && format ? "opened" : "refused: " + said;
      LFFMPEG_avformat_close_input(&format);
      return out + " | " + LFFMPEGOpenRefusalText(path.c_str());
    });
    std::string told = reason.empty() ? std::string() : reason + ".";
    if (!told.empty()) told[0] = 'I';
    EXPECT_EQ(answer, fits ? "opened | " : "refused: " + reason + " | " + told);
  }
}

// Files of other kinds are not walked; a walk over cut, looping or
// nonsense boxes ends and refuses nothing it cannot count.
TEST_F(MovieSamplesTest, OtherFilesAndBrokenBoxesAreLeftToTheirReaders) {
  const auto walk = [](const std::string& data, std::string* reason = nullptr) {
    LMovieSamples found;
    const bool fit = LMovieSamplesFit(
        [&](uint64_t offset, void* out, size_t count) {
          if (offset > data.size() || data.size() - offset < count) return false;
          memcpy(out, data.data() + offset, count);
          return true;
        },
        data.size(), reason, &found);
    return std::string(fit ? "fits" : "refused") + (found.movie ? " movie " : " other ") +
           std::to_string(found.samples);
  };
  const auto box = [](const char* type, const std::string& content) {
    std::string out(4, '\0');
    Put32(out, 0, uint32_t(8 + content.size()));
    return out + type + content;
  };
  const auto words = [](std::initializer_list<uint32_t> values) {
    std::string out;
    for (uint32_t v : values) {
      std::string word(4, '\0');
      Put32(word, 0, v);
      out += word;
    }
    return out;
  };
  const std::string ftyp = box("ftyp", "isom" + words({0x200}));
  const std::string trun = box("trun", words({0, 1000}));
  EXPECT_EQ(walk("ffconcat version 1.0\nfile seg.ts\n"), "fits other 0");
  EXPECT_EQ(walk(std::string(188, 'G')), "fits other 0");
  EXPECT_EQ(walk(""), "fits other 0");
  // A thousand samples of at least a byte in a file of less.
  std::string reason;
  EXPECT_EQ(walk(ftyp + box("moof", box("traf", trun)), &reason), "refused movie 1000");
  EXPECT_EQ(reason, "it states 1,000 samples, more than its 48 bytes can hold");
  // The same with room for them.
  EXPECT_EQ(walk(ftyp + box("moof", box("traf", trun)) + box("mdat", std::string(1000, 'x'))), "fits movie 1000");
  // A default size from the movie's track extends box, then the fragment's
  // own header.
  const std::string trex = box("mvex", box("trex", words({0, 7, 1, 0, 100, 0})));
  const std::string tfhd = box("tfhd", words({0, 7}));
  const std::string mdat = box("mdat", std::string(50000, 'x'));
  EXPECT_EQ(walk(ftyp + box("moov", trex) + box("moof", box("traf", tfhd + trun)) + mdat), "refused movie 1000");
  EXPECT_EQ(walk(ftyp + box("moov", trex) + box("moof", box("traf", box("tfhd", words({0x10, 7, 40})) + trun)) + mdat),
            "fits movie 1000");
  // A box smaller than its header, one cut by the file's end, one of size 0
  // (to the end): the walk ends.
  EXPECT_EQ(walk(ftyp + words({4}) + "moof" + box("traf", trun)), "fits movie 0");
  EXPECT_EQ(walk(ftyp + box("moof", box("traf", trun)).substr(0, 20)), "fits movie 0");
  std::string toEnd = box("moof", box("traf", trun));
  Put32(toEnd, 0, 0);
  EXPECT_EQ(walk(ftyp + toEnd), "refused movie 1000");
  // Nested sample tables deeper than a track has them are not walked.
  std::string nested = box("stsz", words({0, 1, 5000}));
  for (int i = 0; i < 10; i++) nested = box("stbl", nested);
  EXPECT_EQ(walk(ftyp + box("moov", box("trak", nested))), "fits movie 0");
  EXPECT_EQ(
      walk(ftyp + box("moov", box("trak", box("mdia", box("minf", box("stbl", box("stsz", words({0, 1, 5000})))))))),
      "refused movie 5000");
}

}  // namespace
