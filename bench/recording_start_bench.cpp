// How evenly a live recording's first second is filled, with the encoders
// that take longest to start: records a 320 x 240 area of the X server's
// screen at 30 fps to MP4 and MKV, several times each, and prints the widest
// gap between pictures in the first second against the widest in the rest,
// and the pictures of the first second. On an idle machine the first
// second's widest gap stays within a frame or two of the rest's; the tests
// check only the hole a sink made late would leave, which a busy machine
// cannot blur.
//
//   DISPLAY=:n bench/recording_start_bench [seconds] [rounds]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_recorder.h"

namespace {

struct Start {
  double firstGap = 0;  // widest gap in the first second (ms)
  double restGap = 0;   // widest gap after it (ms)
  int first = 0;        // pictures in the first second
};

Start Measure(const std::vector<LBenchPicture>& pictures) {
  Start s;
  for (size_t i = 1; i < pictures.size(); i++) {
    const double gap = pictures[i].ms - pictures[i - 1].ms;
    if (pictures[i].ms - pictures[0].ms <= 1000.0) {
      s.firstGap = std::max(s.firstGap, gap);
      s.first++;
    } else {
      s.restGap = std::max(s.restGap, gap);
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 3;
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  if (!getenv("DISPLAY")) {
    fprintf(stderr, "DISPLAY is not set\n");
    return 2;
  }
  char folder[] = "/tmp/recording-start-bench-XXXXXX";
  if (!mkdtemp(folder)) return 2;
  LPollMainQueue queue;
  queue.MakeCurrent();
  printf("%d s of 320x240 at 30 fps, %d rounds; widest gap between pictures (ms)\n", seconds, rounds);
  printf("%-6s %5s %12s %12s %16s\n", "format", "round", "first second", "the rest", "first second has");
  for (int format : {kLOutputFormatMP4, kLOutputFormatMKV}) {
    double worstExcess = 0;
    for (int round = 0; round < rounds; round++) {
      VideoOutputSettings settings;
      settings.SetFormat(format, "");
      const std::string path = std::string(folder) + "/start" + settings.GetExtension();
      const std::string error =
          RecordBenchScreen(queue, settings, path, LRectangle(600, 300, 920, 540), seconds * 1000, seconds * 10000);
      if (!error.empty()) fprintf(stderr, "%s\n", error.c_str());
      const Start s = Measure(ReadBenchPictures(path));
      worstExcess = std::max(worstExcess, s.firstGap - std::max(s.restGap, 1000.0 / 30.0));
      const char* extension = settings.GetExtension();
      if (*extension == '.') extension++;
      printf("%-6s %5d %12.1f %12.1f %12d pictures\n", extension, round + 1, s.firstGap, s.restGap, s.first);
    }
    printf("worst excess of the first second's widest gap over the rest's: %.1f ms\n", worstExcess);
  }
  const std::string cleanup = std::string("rm -rf '") + folder + "'";
  if (system(cleanup.c_str()) != 0) return 1;
  LSetCurrentMainQueue(nullptr);
  return 0;
}
