// The whole program at work: `movra -record` on the X server's 1920 x 1080
// screen with the sound server's default input for a number of seconds,
// stopped with `movra -stop` and ended with `movra -exit` as later starts,
// beside
//   - FFmpeg grabbing the same screen (x11grab) and sound (pulse) into H.264
//     and AAC with the same encoder, preset, bit rate, key-frame interval
//     and no B-frames, and
//   - the headless recorder (the recorder and its encoder chain without the
//     program's window) recording the same screen and sound,
// each in a child process of its own. Prints CPU time per frame and the
// ratios, and the program's resident memory once a second while it records.
//
//   DISPLAY=:n PULSE_SERVER=... bench/program_bench path/to/movra [seconds]
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/settings/settings.h"
#include "core/threads/main_queue_poll.h"
#include "core/threads/queued_notify.h"
#include "media/encode/encoding_chain.h"
#include "media/sound/sound_device.h"
#include "media/video/video_recorder.h"

namespace {

double CpuSeconds(const rusage& r) {
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void SleepUntil(double when) {
  while (Now() < when) usleep(2000);
}

std::string Probe(const std::string& path, const char* entries, const char* stream) {
  const std::string command = std::string("ffprobe -v error -count_packets -select_streams ") + stream +
                              " -show_entries stream=" + entries + " -of default=noprint_wrappers=1:nokey=1 '" + path +
                              "'";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

int Frames(const std::string& path) { return atoi(Probe(path, "nb_read_packets", "v:0").c_str()); }

// The process's resident memory in kB (0 when it cannot be read).
long ResidentKb(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  long kb = 0;
  if (FILE* f = fopen(path.c_str(), "r")) {
    char line[256];
    while (fgets(line, sizeof line, f))
      if (sscanf(line, "VmRSS: %ld", &kb) == 1) break;
    fclose(f);
  }
  return kb;
}

// The process's CPU seconds so far, all threads (from /proc/pid/stat).
double ProcessCpu(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  double seconds = 0;
  if (FILE* f = fopen(path.c_str(), "r")) {
    char text[2048] = {};
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
    const char* p = strrchr(text, ')');
    unsigned long utime = 0, stime = 0;
    if (p && sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
      seconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  }
  return seconds;
}

pid_t Spawn(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int Run(const std::vector<std::string>& args) {
  int status = 0;
  const pid_t pid = Spawn(args);
  waitpid(pid, &status, 0);
  return status;
}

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

// The headless recorder in this (child) process.
int RecordHeadless(const std::string& path, int seconds) {
  LPollMainQueue queue;
  queue.MakeCurrent();
  Notes notes;
  Helper helper;
  helper.settings.SetFormat(kLOutputFormatMP4, "");
  helper.settings.realTime = true;
  helper.path = path;
  MovraVideoRecorder recorder;
  recorder.SetHelpers(&notes, &helper);
  LStringLongTemplate<char> moniker;
  LFormatScreenCaptureMoniker(&moniker, LRectangle(0, 0, 1920, 1080), 1, 1, 1920, 1080, false, 30.0, false, true, false,
                              false, 0);
  char sound[260] = {};
  int index = -1;
  if (!LSoundInputDevice::GetDefault(&index, sound)) sound[0] = 0;
  recorder.SetDevices(LVideoCaptureDevice(moniker.GetText(), -1, LAspectRatio()), sound);
  recorder.StartRecording(false, 1, kCaptureSoundOn);
  queue.RunUntil([&] { return notes.time >= seconds * 1000 - 33 || !recorder.IsRunning(); }, seconds * 3000);
  recorder.StopCapture();
  LSetCurrentMainQueue(nullptr);
  return 0;
}

struct Result {
  const char* name;
  int frames = 0;
  double cpu = 0;  // seconds, whole process
  long peakKb = 0;
};

void Print(const Result& r) {
  printf("%-10s %8d %14.2f %10.1f\n", r.name, r.frames, r.frames ? r.cpu * 1000 / r.frames : 0.0, r.peakKb / 1024.0);
}

double PerFrame(const Result& r) { return r.frames ? r.cpu / r.frames : 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s path/to/movra [seconds]\n", argv[0]);
    return 2;
  }
  const std::string program = argv[1];
  const int seconds = argc > 2 ? atoi(argv[2]) : 10;
  const char* display = getenv("DISPLAY");
  if (!display) {
    fprintf(stderr, "DISPLAY is not set\n");
    return 2;
  }
  char folder[] = "/tmp/program-bench-XXXXXX";
  if (!mkdtemp(folder)) return 2;
  const std::string home = folder;
  // A private home and runtime folder for the program; its settings preset
  // as a first user's would be after answering the one-time prompts.
  setenv("HOME", home.c_str(), 1);
  const struct {
    const char* variable;
    const char* folder;
  } folders[] = {{"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"}, {"XDG_CACHE_HOME", ".cache"},
                 {"XDG_VIDEOS_DIR", "Videos"},   {"XDG_PICTURES_DIR", "Pictures"},  {"XDG_RUNTIME_DIR", "run"}};
  for (const auto& f : folders) {
    const std::string path = home + "/" + f.folder;
    mkdir(path.c_str(), 0700);
    setenv(f.variable, path.c_str(), 1);
  }
  setenv("MOVRA_SECRET_SERVICE", "0", 1);
  LSettingSetDomain(kLSettingApplicationDomain);
  const struct {
    const char* key;
    const char* value;
  } presets[] = {{"WarnGameCapture", "0"},       {"WarnMinimizingMovra", "0"},   {"WarnShortMovie", "1"},
                 {"CaptureMode", "0"},           {"DisplayCountdownTimer", "0"}, {"ScreenCaptureFPS", "30"},
                 {"ScreenCaptureLeft", "0"},     {"ScreenCaptureTop", "0"},      {"ScreenCaptureRight", "1920"},
                 {"ScreenCaptureBottom", "1080"}};
  for (const auto& p : presets)
    if (!LUserSettingSetString("Settings", p.key, p.value)) return 2;
  if (!LUserSettingSetString("FindPlay", "DefaultRecordFolder", (home + "/Videos/Movra").c_str())) return 2;

  // The program.
  const std::string videos = home + "/Videos/Movra";
  mkdir(videos.c_str(), 0700);
  Result ours{"movra"};
  std::vector<long> resident;
  double steadyCpu = 0, steadySeconds = 0;
  {
    const pid_t first = Spawn({program, "-record"});
    // Recording has begun once a file appears in the folder.
    std::string file;
    const double limit = Now() + 20;
    while (file.empty() && Now() < limit) {
      usleep(20000);
      if (FILE* ls = popen(("ls '" + videos + "' 2>/dev/null").c_str(), "r")) {
        char name[512];
        if (fgets(name, sizeof name, ls)) {
          name[strcspn(name, "\n")] = 0;
          file = videos + "/" + name;
        }
        pclose(ls);
      }
    }
    if (file.empty()) {
      fprintf(stderr, "the program did not start recording\n");
      kill(first, SIGKILL);
      waitpid(first, nullptr, 0);
      return 1;
    }
    const double start = Now();
    const double cpuAtStart = ProcessCpu(first);
    for (int s = 1; s <= seconds; ++s) {
      SleepUntil(start + s);
      resident.push_back(ResidentKb(first));
    }
    steadyCpu = ProcessCpu(first) - cpuAtStart;
    steadySeconds = Now() - start;
    Run({program, "-stop"});
    Run({program, "-exit"});
    int status = 0;
    rusage usage;
    wait4(first, &status, 0, &usage);
    ours.cpu = CpuSeconds(usage);
    ours.peakKb = usage.ru_maxrss;
    ours.frames = Frames(file);
    ours.name = "movra";
    const std::string bitRate = Probe(file, "bit_rate", "v:0");
    const double duration = atof(Probe(file, "duration", "v:0").c_str());
    // FFmpeg with the same encoder settings.
    const std::string theirs = home + "/ffmpeg.mp4";
    const pid_t pid = Spawn({"ffmpeg",
                             "-v",
                             "error",
                             "-f",
                             "x11grab",
                             "-framerate",
                             "30",
                             "-video_size",
                             "1920x1080",
                             "-i",
                             display,
                             "-f",
                             "pulse",
                             "-i",
                             "default",
                             "-t",
                             std::to_string(seconds),
                             "-c:v",
                             "libx264",
                             "-preset",
                             "veryfast",
                             "-b:v",
                             bitRate.empty() ? "8M" : bitRate,
                             "-g",
                             "3",
                             "-bf",
                             "0",
                             "-pix_fmt",
                             "yuv420p",
                             "-c:a",
                             "aac",
                             "-y",
                             theirs});
    rusage child;
    wait4(pid, &status, 0, &child);
    Result ffmpeg{"ffmpeg", Frames(theirs), CpuSeconds(child), child.ru_maxrss};

    // The headless recorder.
    const std::string headlessFile = home + "/headless.mp4";
    const pid_t headlessPid = fork();
    if (headlessPid == 0) _exit(RecordHeadless(headlessFile, seconds));
    wait4(headlessPid, &status, 0, &child);
    Result headless{"headless", Frames(headlessFile), CpuSeconds(child), child.ru_maxrss};

    printf("recording %d s of the 1920x1080 screen at 30 fps with sound to H.264/AAC MP4 (veryfast, %s bit/s)\n",
           seconds, bitRate.c_str());
    printf("%-10s %8s %14s %10s\n", "", "frames", "CPU ms/frame", "peak MB");
    Print(ours);
    Print(ffmpeg);
    Print(headless);
    // The frames of the measured window, at the file's own rate.
    const double windowFrames = duration > 0 ? ours.frames * steadySeconds / duration : 0;
    if (windowFrames > 0)
      printf("movra while recording (start-up and stop left out): %.2f ms CPU per frame\n",
             steadyCpu * 1000 / windowFrames);
    if (PerFrame(ffmpeg) > 0) printf("ratio movra/ffmpeg CPU per frame: %.2f\n", PerFrame(ours) / PerFrame(ffmpeg));
    if (PerFrame(headless) > 0)
      printf("ratio movra/headless CPU per frame: %.2f\n", PerFrame(ours) / PerFrame(headless));
    printf("movra resident MB each second:");
    for (long kb : resident) printf(" %.1f", kb / 1024.0);
    printf("\n");
    if (resident.size() >= 3)
      printf("resident growth from second 2 to the end: %.1f MB\n", (resident.back() - resident[1]) / 1024.0);
  }
  const std::string cleanup = std::string("rm -rf '") + folder + "'";
  return system(cleanup.c_str()) == 0 ? 0 : 1;
}
