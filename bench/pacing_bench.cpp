// The playback controller's pacing: a clip with sound (25 pictures a
// second, 60 s unless the first argument gives other seconds) plays to the
// default sound output while a sampling thread notes, for every picture the
// controller shows, the sound clock at that moment minus the picture's own
// time. Prints the spread of that lateness (the jitter) and its ratio to
// the 5 ms goal. Needs a sound server (a null sink does).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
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
  std::atomic<bool> stop{false};
  std::vector<double> lateness;
  lateness.reserve(size_t(seconds) * 30);
  std::thread sampler([&] {
    int64_t last = -1;
    while (!stop.load()) {
      const int64_t position = controller.GetPosition();
      if (position != last && position % 40 == 0) {
        const int64_t clock = controller.GetSoundClock();
        if (clock >= 0 && position > 0) lateness.push_back(double(clock - position));
        last = position;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  queue.RunUntil([&] { return ends.ended; }, unsigned(seconds + 60) * 1000);
  stop = true;
  sampler.join();
  controller.Detach();
  (void)system((std::string("rm -rf '") + folder + "'").c_str());
  if (lateness.size() < 10) {
    fprintf(stderr, "too few pictures seen: %zu\n", lateness.size());
    return 1;
  }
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
  printf("pictures %zu over %d s: lateness against the sound clock mean %.2f ms, 99th percentile %.2f ms\n",
         lateness.size(), seconds, mean, p99);
  printf("  jitter (standard deviation) %.2f ms, largest deviation %.2f ms\n", jitter, worst);
  printf("  ratio jitter / 5 ms goal = %.2f\n", jitter / 5.0);
  return 0;
}
