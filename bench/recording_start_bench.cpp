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

#include "core/threads/main_queue_poll.h"
#include "core/threads/queued_notify.h"
#include "media/encode/encoding_chain.h"
#include "media/video/video_recorder.h"

namespace {

class Notes : public LQueuedNotifyDataHandler {
 public:
  ~Notes() override { QueuedNotifyDataHandlerDestroy(); }
  void EvQueuedNotifyData(unsigned code, const void*, unsigned long length) override {
    if (code == 522) time = int64_t(length);
  }
  int64_t time = -1;
};

class Helper : public LVideoRecorderHelper {
 public:
  bool CreateRecordingSink(LProcessInterface* owner, const LVideoFormat& format, int rate, uint8_t channels,
                           LVideoSinkPtr* video, LSoundSink* sound) override {
    return BuildEncoderSinkChain(owner, format, rate, channels, path.c_str(), *video, *sound, settings, true);
  }
  VideoOutputSettings settings;
  std::string path;
};

// The pictures' presentation times in ms, in order.
std::vector<double> PictureTimes(const std::string& path) {
  const std::string command =
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + path + "' 2>/dev/null";
  std::vector<double> times;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return times;
  char line[128];
  while (fgets(line, sizeof line, pipe))
    if (line[0] >= '0' && line[0] <= '9') times.push_back(atof(line) * 1000.0);
  pclose(pipe);
  std::sort(times.begin(), times.end());
  return times;
}

struct Start {
  double firstGap = 0;  // widest gap in the first second (ms)
  double restGap = 0;   // widest gap after it (ms)
  int first = 0;        // pictures in the first second
};

Start Measure(const std::vector<double>& times) {
  Start s;
  for (size_t i = 1; i < times.size(); i++) {
    const double gap = times[i] - times[i - 1];
    if (times[i] - times[0] <= 1000.0) {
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
      Notes notes;
      Helper helper;
      helper.settings.SetFormat(format, "");
      helper.settings.realTime = true;
      helper.path = std::string(folder) + "/start" + helper.settings.GetExtension();
      MovraVideoRecorder recorder;
      recorder.SetHelpers(&notes, &helper);
      LStringLongTemplate<char> moniker;
      LFormatScreenCaptureMoniker(&moniker, LRectangle(600, 300, 920, 540), 1, 1, 320, 240, false, 30.0, false, false,
                                  false, false, 0);
      recorder.SetDevices(LVideoCaptureDevice(moniker.GetText(), -1, LAspectRatio()), "");
      recorder.StartRecording(false, 1, kCaptureSoundOn);
      queue.RunUntil([&] { return notes.time >= seconds * 1000 || !recorder.IsRunning(); }, seconds * 10000);
      recorder.StopCapture();
      queue.RunPending();
      const Start s = Measure(PictureTimes(helper.path));
      worstExcess = std::max(worstExcess, s.firstGap - std::max(s.restGap, 1000.0 / 30.0));
      const char* extension = helper.settings.GetExtension();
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
