// The playback controller's pacing: a clip with sound (25 pictures a
// second, 60 s unless the first argument gives other seconds) plays to the
// default sound output while a sampling thread notes when each picture
// appears and when the output's played frames move. A line fitted through
// the played frames over the whole run is the sound clock; each picture's
// lateness is that clock at its appearance minus its own time. Prints the
// spread of the lateness (the jitter) over steady play, from 5 s on, and its
// ratio to the 5 ms goal, and how long the output took to play its first
// second. Needs a sound server (a null sink does).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codecs/audio/ffmpeg_reader.h"
#include "codecs/audio/playback_controller.h"
#include "core/threads/main_queue_poll.h"

namespace {

class Mailbox : public LVideoFrameMailbox {
 public:
  void EvThreadQueuedNotify() override {}
};

class Ends : public LVideoPlaybackNotify {
 public:
  void OnPlaybackEnded(int reserved) override {
    (void)reserved;
    ended = true;
  }
  bool ended = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 60;
  char folder[] = "/tmp/movra-pacing-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string clip = std::string(folder) + "/clip.mkv";
  const std::string make =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=320x240:r=25:d=" + std::to_string(seconds) +
      " -f lavfi -i sine=f=440:sample_rate=48000:d=" + std::to_string(seconds) +
      " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le '" + clip + "'";
  if (system(make.c_str()) != 0) {
    fprintf(stderr, "ffmpeg could not make the clip\n");
    return 1;
  }
  LPollMainQueue queue;
  queue.MakeCurrent();
  LCountedPtr<LFFMPEGReader> reader(new LFFMPEGReader);
  if (!reader->Open(clip.c_str())) return 1;
  LVideoSourcePtr video = LFFMPEGInput::OpenVideoStream(LFFMPEGInputHandle(reader.Get()));
  LSoundSource sound = LFFMPEGReader::OpenAudioDecoder(reader, -1, true);
  reader->SetAudioDrop(reader->GetAudioDecoderDelay());
  if (!reader->InitVideoOutputFormat()) return 1;

  Mailbox mailbox;
  mailbox.Enable();
  LVideoPlaybackController controller(&mailbox);
  Ends ends;
  controller.SetNotify(&ends);
  controller.SetVideoSource(video);
  controller.SetSoundSource(sound);
  if (!controller.Play()) {
    fprintf(stderr, "playback could not start (no sound server?)\n");
    return 1;
  }
  // The sound clock's readings whenever they change (the moments the server
  // takes frames) and the moments pictures appear, both on the monotonic
  // clock; the line fitted through the sound readings over the whole run is
  // the reference each picture's lateness is taken against.
  std::atomic<bool> stop{false};
  std::vector<std::pair<double, double>> soundAt, pictureAt;
  soundAt.reserve(size_t(seconds) * 200);
  pictureAt.reserve(size_t(seconds) * 30);
  const auto start = std::chrono::steady_clock::now();
  std::thread sampler([&] {
    int64_t lastPosition = -1, lastClock = -1;
    while (!stop.load()) {
      const double now = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      const int64_t clock = controller.GetSoundClock();
      if (clock > 0 && clock != lastClock) soundAt.emplace_back(now, double(clock));
      lastClock = clock;
      const int64_t position = controller.GetPosition();
      if (position != lastPosition && position % 40 == 0 && position > 0) pictureAt.emplace_back(now, double(position));
      lastPosition = position;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  queue.RunUntil([&] { return ends.ended; }, unsigned(seconds + 60) * 1000);
  stop = true;
  sampler.join();
  controller.Detach();
  (void)system((std::string("rm -rf '") + folder + "'").c_str());
  if (pictureAt.size() < 10 || soundAt.size() < 10) {
    fprintf(stderr, "too few readings: %zu pictures, %zu sound\n", pictureAt.size(), soundAt.size());
    return 1;
  }
  // The start is timed on its own: how long the output took to play its
  // first second. Jitter is measured over steady play, from 5 s on.
  double firstSecond = -1;
  for (const auto& [x, y] : soundAt)
    if (y >= 1000) {
      firstSecond = x - soundAt.front().first;
      break;
    }
  constexpr double kSteadyFrom = 5000;
  // Least squares: sound ms = slope x monotonic ms + intercept.
  double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
  for (const auto& [x, y] : soundAt)
    if (y >= kSteadyFrom) sx += x, sy += y, sxx += x * x, sxy += x * y, n += 1;
  if (n < 10) {
    fprintf(stderr, "too little steady play\n");
    return 1;
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), intercept = (sy - slope * sx) / n;
  if (getenv("MOVRA_PACING_DUMP")) {
    for (const auto& [x, y] : soundAt) fprintf(stderr, "sound %.2f %.0f\n", x, y);
    for (const auto& [x, t] : pictureAt) fprintf(stderr, "picture %.2f %.0f\n", x, t);
  }
  std::vector<double> lateness;
  for (const auto& [x, t] : pictureAt)
    if (t >= kSteadyFrom) lateness.push_back(slope * x + intercept - t);
  double mean = 0;
  for (double l : lateness) mean += l;
  mean /= double(lateness.size());
  double variance = 0, worst = 0;
  for (double l : lateness) {
    variance += (l - mean) * (l - mean);
    worst = std::max(worst, std::fabs(l - mean));
  }
  const double jitter = std::sqrt(variance / double(lateness.size()));
  std::sort(lateness.begin(), lateness.end());
  const double p99 = lateness[size_t(double(lateness.size() - 1) * 0.99)];
  printf("the output played its first second in %.0f ms\n", firstSecond);
  printf("pictures %zu from 5 s to %d s (sound clock %.4f ms per ms over %.0f readings)\n", lateness.size(), seconds,
         slope, n);
  printf("  lateness against the fitted sound clock: mean %.2f ms, 99th percentile %.2f ms\n", mean, p99);
  printf("  jitter (standard deviation) %.2f ms, largest deviation %.2f ms\n", jitter, worst);
  printf("  ratio jitter / 5 ms goal = %.2f\n", jitter / 5.0);
  return 0;
}
