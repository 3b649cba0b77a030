// How soon a termination signal ends a recording: `movra -record` records
// the X server's 1920 x 1080 screen at 30 fps with the sound server's
// default input, and after a few seconds gets SIGTERM (log-out), SIGINT
// (Ctrl+C) or SIGHUP (the terminal closed); the time from kill() to the
// end of the process (waitpid) is the benchmark's time. Beside it FFmpeg
// records the same screen and sound with libx264 and AAC into the same
// container and gets SIGTERM and SIGINT (it finishes its file on both).
// Each file is then read to its end: its length against the time recorded,
// and its last second decoded without an error. Prints the ratios
// movra / FFmpeg and the slowest end of the program against 0.35 s.
//
//   DISPLAY=:n PULSE_SERVER=... bench/signal_stop_bench path/to/movra [rounds] [seconds]
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/program_home.h"

namespace {

using movra_bench::Now;
using movra_bench::ReadCommand;
using movra_bench::Spawn;

std::string g_program, g_home, g_videos;
double g_seconds = 3;
double g_slowest = 0;

struct Signal {
  int number;
  const char* name;
};

const Signal kSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

// The one file in the recordings folder with more than its header, or "".
std::string RecordedFile() {
  std::string found;
  if (DIR* dir = opendir(g_videos.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const std::string path = g_videos + "/" + entry->d_name;
      struct stat st;
      if (stat(path.c_str(), &st) == 0 && st.st_size > 1024) found = path;
    }
    closedir(dir);
  }
  return found;
}

void ClearRecordings() { (void)!system(("rm -f '" + g_videos + "'/*").c_str()); }

// The file read to its end: its video stream's length in seconds and the
// pictures of its last second decoded; errors holds what the decoder said.
struct Whole {
  double duration = 0;
  int lastFrames = 0;
  std::string errors;
};

Whole ReadToEnd(const std::string& path) {
  Whole w;
  w.duration = atof(ReadCommand("ffprobe -v error -select_streams v:0 -show_entries format=duration -of "
                                "default=noprint_wrappers=1:nokey=1 '" +
                                path + "'")
                        .c_str());
  const std::string frames =
      ReadCommand("ffmpeg -nostdin -v error -sseof -1 -i '" + path + "' -map 0:v:0 -f framecrc - 2>" + g_home + "/err");
  for (size_t at = 0; at < frames.size(); at = frames.find('\n', at) + 1) {
    if (frames[at] != '#') ++w.lastFrames;
    if (frames.find('\n', at) == std::string::npos) break;
  }
  w.errors = ReadCommand("cat '" + g_home + "/err'");
  return w;
}

pid_t StartProgram(const std::string& extension) {
  (void)!LUserSettingSetString("ScreenVideoSettings", "Format", extension.c_str());
  return Spawn({g_program, "-record"});
}

pid_t StartFFmpeg(const std::string& extension) {
  const char* display = getenv("DISPLAY");
  return Spawn({"ffmpeg",      "-nostdin",  "-v",         "error",
                "-f",          "x11grab",   "-framerate", "30",
                "-video_size", "1920x1080", "-i",         display ? display : ":0",
                "-f",          "pulse",     "-i",         "default",
                "-c:v",        "libx264",   "-preset",    "veryfast",
                "-bf",         "0",         "-pix_fmt",   "yuv420p",
                "-c:a",        "aac",       "-y",         g_videos + "/ffmpeg" + extension});
}

// One recording per iteration, ended by the signal; the manual time is
// kill() to waitpid().
void BM_SignalStop(benchmark::State& state, bool ours, std::string extension, Signal signal) {
  double slowest = 0, shortfall = 0;
  int frames = 0, damaged = 0;
  for (auto _ : state) {
    ClearRecordings();
    const pid_t pid = ours ? StartProgram(extension) : StartFFmpeg(extension);
    std::string file;
    const double limit = Now() + 60;
    while ((file = RecordedFile()).empty() && Now() < limit) usleep(5000);
    if (file.empty()) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      state.SkipWithError("the recording did not start");
      return;
    }
    const double begun = Now();
    while (Now() < begun + g_seconds) usleep(5000);
    const double sent = Now();
    kill(pid, signal.number);
    int status = 0;
    waitpid(pid, &status, 0);
    const double ended = Now();
    state.SetIterationTime(ended - sent);
    slowest = std::max(slowest, ended - sent);
    if (!WIFEXITED(status) || (ours && WEXITSTATUS(status) != 0)) {
      state.SkipWithError("the program did not end well");
      return;
    }
    const Whole whole = ReadToEnd(file);
    // The file holds at least what was recorded after its first data.
    shortfall = std::max(shortfall, (sent - begun) - whole.duration);
    frames += whole.lastFrames;
    if (whole.lastFrames < 15 || !whole.errors.empty()) {
      ++damaged;
      fprintf(stderr, "%s: %d pictures in the last second, %s\n", file.c_str(), whole.lastFrames, whole.errors.c_str());
    }
  }
  if (ours) g_slowest = std::max(g_slowest, slowest);
  state.counters["slowest_ms"] = slowest * 1000;
  state.counters["short_ms"] = std::max(shortfall, 0.0) * 1000;
  state.counters["last_s_frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
  state.counters["damaged"] = damaged;
}

std::string Name(bool ours, const std::string& extension, const Signal& signal) {
  return std::string(ours ? "movra" : "ffmpeg") + "/" + extension.substr(1) + "/" + signal.name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s path/to/movra [rounds] [seconds]\n", argv[0]);
    return 2;
  }
  g_program = argv[1];
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  if (argc > 3) g_seconds = std::max(1.0, atof(argv[3]));
  if (!getenv("DISPLAY")) {
    fprintf(stderr, "DISPLAY is not set\n");
    return 2;
  }
  g_home = movra_bench::PrepareProgramHome("signal-stop-bench");
  if (g_home.empty()) return 2;
  g_videos = g_home + "/Videos/Movra";
  const std::string extensions[] = {".mp4", ".mkv"};
  for (const std::string& extension : extensions)
    for (const Signal& signal : kSignals)
      for (const bool ours : {true, false}) {
        // FFmpeg dies of SIGHUP without finishing its file.
        if (!ours && signal.number == SIGHUP) continue;
        benchmark::RegisterBenchmark(Name(ours, extension, signal).c_str(), BM_SignalStop, ours, extension, signal)
            ->UseManualTime()
            ->Iterations(rounds)
            ->Unit(benchmark::kMillisecond);
      }
  int benchArgc = 1;
  benchmark::Initialize(&benchArgc, argv);
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printf("\nkill() to waitpid(), mean of %d, movra / ffmpeg:\n", rounds);
  for (const std::string& extension : extensions)
    for (const Signal& signal : kSignals) {
      if (signal.number == SIGHUP) continue;
      const std::string label = extension.substr(1) + " " + signal.name;
      // The reporter keys the runs by their full names.
      const std::string suffix = "/iterations:" + std::to_string(rounds) + "/manual_time";
      reporter.PrintRatio("  %-14s %.2f\n", label.c_str(), Name(true, extension, signal) + suffix,
                          Name(false, extension, signal) + suffix);
    }
  printf("slowest end of movra: %.3f s (target at most 0.35 s: %s)\n", g_slowest, g_slowest <= 0.35 ? "met" : "over");
  return system(("rm -rf '" + g_home + "'").c_str()) == 0 ? 0 : 1;
}
