// The stated-sample walk in front of every opening of a movie file, against
// libavformat's own opening of the same file (avformat_open_input and
// avformat_find_stream_info, without the walk): a recording of three hours
// (plain and fragmented, its tables in the file), and the files that state
// far more than they hold (1 MiB of huge time tables in three shapes, the
// 3 KB file stating 84 million samples behind a junk box). After the runs
// it prints walk / libavformat for each.
//
//   movie_samples_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/movie_samples.h"
#include "media/ffmpeg/movie_samples_test_support.h"

namespace {

using namespace movie_samples_testing;

bool Run(const std::string& command) { return system(command.c_str()) == 0; }

bool Write(const std::string& path, const std::string& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && written;
}

void Walk(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1) {
      state.SkipWithError("cannot open the file");
      return;
    }
    LMovieSamples found;
    benchmark::DoNotOptimize(LMovieSamplesFitDescriptor(fd, nullptr, &found));
    close(fd);
    state.counters["samples"] = double(found.samples);
  }
}

void Libavformat(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    if (LFFMPEG_avformat_open_input(&format, path.c_str()) == 0) {
      benchmark::DoNotOptimize(LFFMPEG_avformat_find_stream_info(format));
      LFFMPEG_avformat_close_input(&format);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat)) {
    fprintf(stderr, "the FFmpeg libraries are not loaded\n");
    return 2;
  }
  char folder[] = "/tmp/movie-samples-bench-XXXXXX";
  if (!mkdtemp(folder)) return 2;
  const std::string dir = folder;
  printf("making the files...\n");
  // Three hours of 10 s pieces copied one after the other: 324,000
  // pictures and 506,250 sound packets in the file's tables.
  const std::string piece = dir + "/piece.mp4", list = dir + "/list.txt";
  if (!Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=160x120:r=30:d=10 -f lavfi -i sine=d=10 "
           "-c:v libx264 -preset ultrafast -g 300 -c:a aac '" +
           piece + "'"))
    return 2;
  std::string pieces;
  for (int i = 0; i < 1080; i++) pieces += "file '" + piece + "'\n";
  if (!Write(list, pieces)) return 2;
  struct File {
    const char* name;
    std::string path;
    bool libavformat;  // timed in libavformat too (not the 2 GB one)
  };
  std::vector<File> files = {
      {"recording", dir + "/recording.mp4", true},
      {"fragmented", dir + "/fragmented.mp4", true},
      {"tracks_of_huge_time_tables", dir + "/tracks.mp4", true},
      {"track_of_many_time_tables", dir + "/tables.mp4", true},
      {"quicktime_nested_time_tables", dir + "/nested.mov", true},
      {"stated_behind_junk", dir + "/stated.mp4", getenv("MOVRA_BENCH_GIGABYTES") != nullptr},
  };
  if (!Run("ffmpeg -nostdin -v error -y -f concat -safe 0 -i '" + list + "' -c copy '" + files[0].path + "'") ||
      !Run("ffmpeg -nostdin -v error -y -f concat -safe 0 -i '" + list +
           "' -c copy -movflags frag_keyframe+empty_moov '" + files[1].path + "'") ||
      !Write(files[2].path, ManyTracksOneTimeTableEach(1 << 20)) ||
      !Write(files[3].path, OneTrackManyTimeTables(1 << 20)) ||
      !Write(files[4].path, NestedQuickTimeTimeTables(1 << 20)) || !Write(files[5].path, Box("junk") + StatedMovie()))
    return 2;
  for (const File& f : files) {
    benchmark::RegisterBenchmark((std::string("Walk/") + f.name).c_str(), Walk, f.path)->Unit(benchmark::kMillisecond);
    if (f.libavformat)
      benchmark::RegisterBenchmark((std::string("Libavformat/") + f.name).c_str(), Libavformat, f.path)
          ->Unit(benchmark::kMillisecond);
  }
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const File& f : files)
    reporter.PrintRatio("%-30s walk / libavformat = %.4f\n", f.name, std::string("Walk/") + f.name,
                        std::string("Libavformat/") + f.name);
  Run("rm -rf '" + dir + "'");
  return 0;
}
