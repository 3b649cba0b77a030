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
// Then the screen contents a recording mostly sees, drawn by a child X
// client, each recorded in alternating pairs by FFmpeg and the headless
// recorder (with damage tracking, and with it off): a still desktop (drawn
// once), a desktop (a terminal receiving text and a clock, about 2 % of the
// pixels changing per frame) and full motion (the whole screen changing
// every frame); a followed 1280 x 720 window showing the desktop's drawing;
// and the desktop again with as many busy processes as cores beside the
// recording. Prints medians and every ratio: CPU per frame, frames, peak
// memory, the longest gap in the first second, the longest gap and the
// longest run of lost frames; at the end the ratios that have a target
// (peak memory, CPU per frame of the still desktop and of full motion).
// FFmpeg is given the effective H.264 options of the headless recorder's
// own file and encodes each grabbed picture once (at its default constant
// rate it repeats pictures to fill the grid: one run of it per content
// shows how many).
//
//   DISPLAY=:n PULSE_SERVER=... bench/program_bench path/to/movra|- [seconds] [pairs] [contents]
// ("-" leaves the program's own run out; 0 pairs: three rounds of the
// program's run and no contents; contents, a comma-separated list of
// still, desktop, motion, window and busy, runs only those).
//   DISPLAY=:n PULSE_SERVER=... bench/program_bench --window path/to/movra [seconds] [rounds] [still,motion]
// (the program as a user runs it: started with its window shown and left
// ready a few seconds, then `movra -record` given to it, `-stop` and `-exit`
// `seconds` later; its CPU from the command to its end per picture and its
// peak memory, beside FFmpeg with the options of its file on the same drawn
// content, in alternating rounds; medians and ratios)
//   bench/program_bench --draw still|desktop|motion draws the content until killed
//   bench/program_bench --headless file.mp4 seconds records with the headless recorder
// (the two pieces alone, for a profiler beside an FFmpeg run; the recorder
// prints the pixels its screen grabs wrote).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_recorder.h"
#include "bench/program_home.h"
#include "core/settings/settings.h"
#include "core/threads/main_queue_poll.h"
#include "core/threads/queued_notify.h"
#include "media/encode/encoding_chain.h"
#include "media/encode/ffmpeg_video_encoder.h"
#include "media/encode/live_encoder_options.h"
#include "media/sound/sound_device.h"
#include "media/video/video_recorder.h"
#include "platform/sys/x11capture/x11capture.h"

namespace {

using movra_bench::Now;
using movra_bench::PrepareProgramHome;
using movra_bench::Run;
using movra_bench::Spawn;

double CpuSeconds(const rusage& r) {
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

void SleepUntil(double when) {
  while (Now() < when) usleep(2000);
}

std::string Probe(const std::string& path, const char* entries, const char* stream) {
  const std::string command = std::string("ffprobe -v error -count_packets -select_streams ") + stream +
                              " -show_entries stream=" + entries + " -of default=noprint_wrappers=1:nokey=1 '" + path +
                              "'";
  std::string out = movra_bench::ReadCommand(command);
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

// The headless recorder in this (child) process.
// window: a window to follow (its 1280 x 720 client area), 0 for the screen.
int RecordHeadless(const std::string& path, int seconds, int window = 0) {
  LPollMainQueue queue;
  queue.MakeCurrent();
  LBenchRecordingNotes notes;
  LBenchChainHelper helper;
  helper.settings.SetFormat(kLOutputFormatMP4, "");
  helper.settings.realTime = true;
  helper.path = path;
  MovraVideoRecorder recorder;
  recorder.SetHelpers(&notes, &helper);
  LStringLongTemplate<char> moniker;
  if (window != 0) {
    LFormatScreenCaptureMoniker(&moniker, LRectangle(0, 0, 1280, 720), 1, 0, 1280, 720, false, 30.0, false, true, false,
                                false, window);
  } else {
    LFormatScreenCaptureMoniker(&moniker, LRectangle(0, 0, 1920, 1080), 1, 1, 1920, 1080, false, 30.0, false, true,
                                false, false, 0);
  }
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

// ---- screen contents drawn by a child X client ----

// Draws until killed: a full-screen window showing `content` ("still": the
// desktop's first picture, drawn once and left as it is; "desktop":
// a terminal's lines of text arriving in a 480 x 80 block and a clock, about
// 2 % of the pixels per frame; "motion": the whole screen moving; "window":
// the desktop's drawing in a managed 1280 x 720 window whose id goes to
// `notify`), 30 times a second.
[[noreturn]] void DrawContent(const std::string& content, int width, int height, int notify) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) _exit(1);
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes = {};
  const bool followed = content == "window";
  attributes.override_redirect = !followed;
  attributes.background_pixel = 0x202020;
  if (followed) {
    width = 1280;
    height = 720;
  }
  const Window window = XCreateWindow(display, DefaultRootWindow(display), followed ? 100 : 0, followed ? 80 : 0,
                                      unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                      CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, window);
  GC gc = XCreateGC(display, window, 0, nullptr);
  XSync(display, False);
  if (notify >= 0) {
    const uint32_t id = uint32_t(window);
    if (write(notify, &id, sizeof id) != sizeof id) _exit(1);
    close(notify);
  }
  // Motion: a picture twice the screen's width, shown from a moving column.
  std::vector<uint32_t> pixels;
  XImage* image = nullptr;
  if (content == "motion") {
    pixels.resize(size_t(width) * 2 * size_t(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width * 2; ++x) {
        const int r = (x * 3 + y) & 255, g = ((x ^ y) + (x * y >> 9)) & 255, b = (y * 2 + (x >> 3)) & 255;
        pixels[size_t(y) * width * 2 + x] = uint32_t(r << 16 | g << 8 | b);
      }
    image = XCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)), ZPixmap, 0,
                         reinterpret_cast<char*>(pixels.data()), unsigned(width * 2), unsigned(height), 32, 0);
  }
  const double start = Now();
  const bool still = content == "still";
  for (long frame = 0;; ++frame) {
    if (still && frame > 0) {
      // Nothing changes after the first picture.
      SleepUntil(start + double(frame + 1) / 30.0);
      continue;
    }
    if (image) {
      const int shift = int((frame * 7) % width);
      XPutImage(display, window, gc, image, shift, 0, 0, 0, unsigned(width), unsigned(height));
    } else {
      // The next lines of output in a block of the terminal's area.
      const int block = int(frame % 10);
      const int bx = 40 + (block % 2) * 700, by = 60 + (block / 2) * (followed ? 120 : 180);
      XSetForeground(display, gc, 0x101010);
      XFillRectangle(display, window, gc, bx, by, 480, 80);
      XSetForeground(display, gc, 0x30E030);
      for (int line = 0; line < 5; ++line) {
        char text[80];
        const int n = snprintf(text, sizeof text, "%06ld: build step %ld of the project, %d files", frame,
                               frame * 5 + line, int((frame * 37 + line) % 997));
        XDrawString(display, window, gc, bx + 4, by + 14 + line * 15, text, n);
      }
      // The clock.
      char clock[32];
      const int n = snprintf(clock, sizeof clock, "%10.3f", Now() - start);
      XSetForeground(display, gc, 0x202020);
      XFillRectangle(display, window, gc, width - 140, 10, 120, 20);
      XSetForeground(display, gc, 0xFFFFFF);
      XDrawString(display, window, gc, width - 130, 25, clock, n);
    }
    XSync(display, False);
    SleepUntil(start + double(frame + 1) / 30.0);
  }
}

pid_t StartContent(const std::string& content, int width, int height, int* window = nullptr) {
  int fds[2] = {-1, -1};
  if (window && pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    if (window) close(fds[0]);
    DrawContent(content, width, height, fds[1]);
  }
  if (window) {
    close(fds[1]);
    uint32_t id = 0;
    *window = read(fds[0], &id, sizeof id) == sizeof id ? int(id) : 0;
    close(fds[0]);
  }
  usleep(500000);  // mapped and drawing
  return pid;
}

void StopChild(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The video packets' times in seconds, in order.
std::vector<double> PacketTimes(const std::string& path) {
  std::vector<double> times;
  const std::string command =
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + path + "'";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[64];
    while (fgets(line, sizeof line, pipe)) times.push_back(atof(line));
    pclose(pipe);
  }
  std::sort(times.begin(), times.end());
  return times;
}

struct ContentRun {
  int frames = 0;
  double cpuPerFrame = 0;  // ms
  double cpu = 0;          // s, the whole recording
  double peakMb = 0;
  double firstGap = 0;    // ms, the longest gap in the first second
  double longestGap = 0;  // ms
  int longestLoss = 0;    // frames lost in one run
  int lost = 0;           // frames lost in all
};

ContentRun Measure(const std::string& path, double cpu, long peakKb) {
  ContentRun run;
  const std::vector<double> times = PacketTimes(path);
  run.frames = int(times.size());
  run.cpuPerFrame = run.frames ? cpu * 1000 / run.frames : 0;
  run.cpu = cpu;
  run.peakMb = double(peakKb) / 1024;
  for (size_t i = 1; i < times.size(); ++i) {
    const double gap = (times[i] - times[i - 1]) * 1000;
    // The first second: a recorder that starts up slowly shows it here.
    if (times[i] - times[0] <= 1.0) run.firstGap = std::max(run.firstGap, gap);
    run.longestGap = std::max(run.longestGap, gap);
    const int lost = std::max(0, int(std::lround(gap * 30 / 1000)) - 1);
    run.longestLoss = std::max(run.longestLoss, lost);
    run.lost += lost;
  }
  return run;
}

// The options the H.264 encoder wrote into a file ("key=value" words after
// "options: " in its version message), in order; empty when none.
std::vector<std::pair<std::string, std::string>> EncoderOptions(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> options;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return options;
  std::string data;
  char block[65536];
  for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0 && data.size() < (64u << 20);) data.append(block, n);
  fclose(f);
  const size_t core = data.find(" - core ");
  const size_t at = core == std::string::npos ? core : data.find("options: ", core);
  if (at == std::string::npos) return options;
  const size_t end = data.find('\0', at);
  const std::string text = data.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = text.find(' ', pos);
    if (next == std::string::npos) next = text.size();
    const std::string word = text.substr(pos, next - pos);
    const size_t eq = word.find('=');
    if (eq != std::string::npos) options.emplace_back(word.substr(0, eq), word.substr(eq + 1));
    pos = next + 1;
  }
  return options;
}

std::string OptionOf(const std::vector<std::pair<std::string, std::string>>& options, const char* key,
                     const char* fallback) {
  for (const auto& o : options)
    if (o.first == key) return o.second;
  return fallback;
}

// The encoder options that differ between the two files, "key ours/theirs".
std::string OptionDifferences(const std::string& ours, const std::string& theirs) {
  const auto a = EncoderOptions(ours), b = EncoderOptions(theirs);
  if (a.empty() || b.empty()) return "options not found";
  std::string out;
  for (const auto& o : a) {
    const std::string other = OptionOf(b, o.first.c_str(), "-");
    if (other != o.second) out += " " + o.first + " " + o.second + "/" + other;
  }
  return out.empty() ? "none" : out;
}

// What FFmpeg is given so that it does what the headless recorder did: the
// effective H.264 options read from the headless recorder's own file (frame
// threads, look-ahead, key-frame interval and its minimum), the bit rate the
// recorder sets for the screen's size (not what it reached) and the sound's
// rate, channels and bit rate.
struct FFmpegSettings {
  std::string videoBitRate = "8000000";
  std::string threads = "4";
  std::string x264Params = "sync-lookahead=0";
  std::string sampleRate = "48000";
  std::string channels = "2";
  std::string soundBitRate = "128000";
  // Constant rate: FFmpeg's default for MP4, which repeats and drops
  // pictures to keep the grid; otherwise every grabbed picture is encoded
  // once with its own grab time, as the headless recorder does.
  bool constantRate = false;
  std::string progress;  // file for -progress, or empty
};

FFmpegSettings SettingsLike(const std::string& ours) {
  FFmpegSettings s;
  VideoOutputSettings settings;
  settings.SetFormat(kLOutputFormatMP4, "");
  const int kbps = settings.videoRate.useQualityScale
                       ? LVTVideoEncoder::DeriveBitRate(1920, 1080, 30.0, settings.videoRate.qualityScale)
                       : settings.videoRate.bitrate;
  s.videoBitRate = std::to_string(int64_t(double(kbps) * 1024 * 1.1));
  const auto options = EncoderOptions(ours);
  s.threads = OptionOf(options, "threads", "4");
  s.x264Params = "keyint=" + OptionOf(options, "keyint", "300") +
                 ":min-keyint=" + OptionOf(options, "keyint_min", "30") +
                 ":rc-lookahead=" + OptionOf(options, "rc_lookahead", "5") + ":sync-lookahead=0";
  const std::string rate = Probe(ours, "sample_rate", "a:0"), channels = Probe(ours, "channels", "a:0");
  if (!rate.empty()) s.sampleRate = rate;
  if (!channels.empty()) s.channels = channels;
  // The AAC encoder reaches its rate within a few per cent: rounded to kbit/s.
  const long soundRate = atol(Probe(ours, "bit_rate", "a:0").c_str());
  if (soundRate > 0) s.soundBitRate = std::to_string((soundRate + 16000) / 32000 * 32000);
  return s;
}

// FFmpeg recording the screen and the default source like the headless
// recorder (see FFmpegSettings).
pid_t SpawnFFmpegRecording(const std::string& path, const char* display, int seconds, const FFmpegSettings& s) {
  std::vector<std::string> args = {
      "ffmpeg",      "-v",        "error",    "-f",           "x11grab",    "-framerate",   "30",
      "-video_size", "1920x1080", "-i",       display,        "-f",         "pulse",        "-sample_rate",
      s.sampleRate,  "-channels", s.channels, "-i",           "default",    "-t",           std::to_string(seconds),
      "-c:v",        "libx264",   "-preset",  "veryfast",     "-b:v",       s.videoBitRate, "-bf",
      "0",           "-threads",  s.threads,  "-x264-params", s.x264Params, "-pix_fmt",     "yuv420p",
      "-c:a",        "aac",       "-ar",      s.sampleRate,   "-ac",        s.channels,     "-b:a",
      s.soundBitRate};
  if (!s.constantRate) args.insert(args.end(), {"-fps_mode", "passthrough", "-enc_time_base", "-1"});
  if (!s.progress.empty()) args.insert(args.end(), {"-progress", s.progress});
  args.insert(args.end(), {"-y", path});
  return Spawn(args);
}

ContentRun RecordWithFFmpeg(const std::string& path, const char* display, int seconds, const FFmpegSettings& s) {
  const pid_t pid = SpawnFFmpegRecording(path, display, seconds, s);
  int status = 0;
  rusage usage;
  wait4(pid, &status, 0, &usage);
  return Measure(path, CpuSeconds(usage), usage.ru_maxrss);
}

// The last value of `key` in an FFmpeg -progress file, or -1.
long ProgressValue(const std::string& path, const char* key) {
  long value = -1;
  if (FILE* f = fopen(path.c_str(), "r")) {
    char line[256];
    const size_t n = strlen(key);
    while (fgets(line, sizeof line, f))
      if (strncmp(line, key, n) == 0 && line[n] == '=') value = atol(line + n + 1);
    fclose(f);
  }
  return value;
}

ContentRun RecordWithHeadless(const std::string& path, int seconds, bool damage, int window = 0) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!damage) setenv("MOVRA_CAPTURE_DAMAGE", "0", 1);
    _exit(RecordHeadless(path, seconds, window));
  }
  int status = 0;
  rusage usage;
  wait4(pid, &status, 0, &usage);
  return Measure(path, CpuSeconds(usage), usage.ru_maxrss);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename F>
double MedianOf(const std::vector<ContentRun>& runs, F field) {
  std::vector<double> values;
  for (const ContentRun& run : runs) values.push_back(double(field(run)));
  return Median(values);
}

void PrintRuns(const char* name, const std::vector<ContentRun>& runs) {
  printf("  %-18s %7.0f %12.2f %9.1f %10.0f %10.0f %9.0f %8.0f\n", name,
         MedianOf(runs, [](const ContentRun& r) { return r.frames; }),
         MedianOf(runs, [](const ContentRun& r) { return r.cpuPerFrame; }),
         MedianOf(runs, [](const ContentRun& r) { return r.peakMb; }),
         MedianOf(runs, [](const ContentRun& r) { return r.firstGap; }),
         MedianOf(runs, [](const ContentRun& r) { return r.longestGap; }),
         MedianOf(runs, [](const ContentRun& r) { return r.longestLoss; }),
         MedianOf(runs, [](const ContentRun& r) { return r.lost; }));
}

// The ratio of the medians of one field, ours over theirs.
template <typename F>
void PrintRatio(const char* what, const std::vector<ContentRun>& ours, const std::vector<ContentRun>& theirs, F field) {
  const double a = MedianOf(ours, field), b = MedianOf(theirs, field);
  if (b > 0) printf("  ratio %-40s %.2f\n", what, a / b);
}

// The medians of a content's runs, ours over FFmpeg's (0: not measured).
struct ContentRatios {
  double cpuPerFrame = 0;
  double peakMemory = 0;
};

// Records `content` in alternating pairs: FFmpeg, the headless recorder with
// damage tracking and with it off (skipped when `withoutDamage` is false).
ContentRatios BenchContent(const std::string& home, const char* display, const std::string& content, int seconds,
                           int pairs, int busy, bool withoutDamage) {
  int window = 0;
  const pid_t drawer = StartContent(content, 1920, 1080, content == "window" ? &window : nullptr);
  std::vector<pid_t> loaders;
  for (int i = 0; i < busy; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }
    loaders.push_back(pid);
  }
  std::vector<ContentRun> ffmpeg, damage, plain;
  FFmpegSettings like;
  std::string differences;
  double load[3] = {};
  for (int pair = 0; pair < pairs; ++pair) {
    const std::string ours = home + "/headless-" + content + ".mp4";
    damage.push_back(RecordWithHeadless(ours, seconds, true, window));
    if (pair == 0) like = SettingsLike(ours);
    if (withoutDamage) plain.push_back(RecordWithHeadless(home + "/plain-" + content + ".mp4", seconds, false, window));
    const std::string theirs = home + "/ffmpeg-" + content + ".mp4";
    ffmpeg.push_back(RecordWithFFmpeg(theirs, display, seconds, like));
    if (pair == 0) differences = OptionDifferences(ours, theirs);
    if (pair == pairs / 2 && getloadavg(load, 3) < 0) load[0] = -1;
  }
  // FFmpeg as it runs by default (constant rate): how many of its pictures
  // are repeats that fill the grid rather than grabs.
  FFmpegSettings constant = like;
  constant.constantRate = true;
  constant.progress = home + "/progress.txt";
  const ContentRun padded = RecordWithFFmpeg(home + "/ffmpeg-cfr-" + content + ".mp4", display, seconds, constant);
  const long dup = ProgressValue(constant.progress, "dup_frames"),
             drop = ProgressValue(constant.progress, "drop_frames");
  for (pid_t pid : loaders) StopChild(pid);
  StopChild(drawer);
  printf(
      "\n%s content, %d s per recording, %d pairs%s, load average %.1f (H.264 veryfast %s bit/s, threads %s, %s;"
      " AAC %s Hz x %s, %s bit/s), medians:\n",
      content.c_str(), seconds, pairs, busy ? (", " + std::to_string(busy) + " busy processes beside").c_str() : "",
      load[0], like.videoBitRate.c_str(), like.threads.c_str(), like.x264Params.c_str(), like.sampleRate.c_str(),
      like.channels.c_str(), like.soundBitRate.c_str());
  printf("  H.264 options that differ (headless/ffmpeg):%s%s\n", differences == "none" ? " " : "", differences.c_str());
  printf("  %-18s %7s %12s %9s %10s %10s %9s %8s\n", "", "frames", "CPU ms/frame", "peak MB", "1st s gap", "max gap ms",
         "max loss", "lost");
  PrintRuns("headless", damage);
  if (withoutDamage) PrintRuns("headless, no damage", plain);
  PrintRuns("ffmpeg", ffmpeg);
  auto cpu = [](const ContentRun& r) { return r.cpuPerFrame; };
  auto frames = [](const ContentRun& r) { return double(r.frames); };
  auto peak = [](const ContentRun& r) { return r.peakMb; };
  auto firstGap = [](const ContentRun& r) { return r.firstGap; };
  auto loss = [](const ContentRun& r) { return double(r.longestLoss); };
  PrintRatio("headless/ffmpeg CPU per frame", damage, ffmpeg, cpu);
  // A recorder that loses pictures spreads its start-up over fewer of them:
  // the CPU of the whole recording beside the frames it got.
  PrintRatio("headless/ffmpeg CPU per recording", damage, ffmpeg, [](const ContentRun& r) { return r.cpu; });
  PrintRatio("headless/ffmpeg frames", damage, ffmpeg, frames);
  PrintRatio("headless/ffmpeg peak memory", damage, ffmpeg, peak);
  PrintRatio("headless/ffmpeg longest gap in the first second", damage, ffmpeg, firstGap);
  PrintRatio("headless/ffmpeg frames lost", damage, ffmpeg, [](const ContentRun& r) { return double(r.lost); });
  printf("  longest run of lost frames (median): headless %.0f, ffmpeg %.0f\n", MedianOf(damage, loss),
         MedianOf(ffmpeg, loss));
  printf(
      "  ffmpeg at constant rate (its default): %d pictures, %ld repeated and %ld dropped to keep the grid,"
      " so %ld grabbed\n",
      padded.frames, dup, drop, dup >= 0 ? long(padded.frames) - dup + std::max(drop, 0L) : -1L);
  if (withoutDamage) {
    PrintRatio("headless no damage/ffmpeg CPU per frame", plain, ffmpeg, cpu);
    PrintRatio("headless damage/no damage CPU per frame", damage, plain, cpu);
  }
  fflush(stdout);
  ContentRatios ratios;
  const double theirCpu = MedianOf(ffmpeg, cpu), theirPeak = MedianOf(ffmpeg, peak);
  if (theirCpu > 0) ratios.cpuPerFrame = MedianOf(damage, cpu) / theirCpu;
  if (theirPeak > 0) ratios.peakMemory = MedianOf(damage, peak) / theirPeak;
  return ratios;
}

// One line of the summary: a ratio against the most it may be.
void PrintTarget(const char* what, double ratio, double most) {
  if (ratio <= 0) {
    printf("  %-52s not measured\n", what);
    return;
  }
  printf("  %-52s %.2f (at most %.2f: %s)\n", what, ratio, most, ratio <= most ? "met" : "over");
}

int AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

// The peak memory of one round of the program's own run, over FFmpeg's.
struct ProgramRatios {
  double movra = 0;     // movra -record / ffmpeg
  double headless = 0;  // the headless recorder / ffmpeg
};

// One round: `movra -record` for `seconds` in the folder `videos` (emptied
// first), then FFmpeg with the options of the program's file and the
// headless recorder; prints the figures of each.
ProgramRatios RecordProgram(const std::string& program, const std::string& home, const std::string& videos,
                            const char* display, int seconds) {
  ProgramRatios ratios;
  if (system(("rm -f '" + videos + "'/*").c_str()) != 0) return ratios;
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
      return ratios;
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
    const pid_t pid = SpawnFFmpegRecording(theirs, display, seconds, SettingsLike(file));
    rusage child;
    wait4(pid, &status, 0, &child);
    Result ffmpeg{"ffmpeg", Frames(theirs), CpuSeconds(child), child.ru_maxrss};

    // The headless recorder.
    const std::string headlessFile = home + "/headless.mp4";
    const pid_t headlessPid = fork();
    if (headlessPid == 0) _exit(RecordHeadless(headlessFile, seconds));
    wait4(headlessPid, &status, 0, &child);
    Result headless{"headless", Frames(headlessFile), CpuSeconds(child), child.ru_maxrss};

    double load[3] = {};
    if (getloadavg(load, 3) < 0) load[0] = -1;
    printf(
        "recording %d s of the 1920x1080 screen at 30 fps with sound to H.264/AAC MP4 (veryfast, %s bit/s),"
        " load average %.1f\n",
        seconds, bitRate.c_str(), load[0]);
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
    if (ffmpeg.peakKb > 0) {
      ratios.movra = double(ours.peakKb) / double(ffmpeg.peakKb);
      ratios.headless = double(headless.peakKb) / double(ffmpeg.peakKb);
    }
    if (ffmpeg.peakKb > 0)
      printf("ratio movra/ffmpeg peak memory: %.2f, headless/ffmpeg %.2f\n",
             double(ours.peakKb) / double(ffmpeg.peakKb), double(headless.peakKb) / double(ffmpeg.peakKb));
    if (PerFrame(headless) > 0)
      printf("ratio movra/headless CPU per frame: %.2f\n", PerFrame(ours) / PerFrame(headless));
    // Pictures lost: gaps in each file's times on the 30-a-second grid.
    const ContentRun lostOurs = Measure(file, 0, 0), lostTheirs = Measure(theirs, 0, 0),
                     lostHeadless = Measure(headlessFile, 0, 0);
    printf(
        "frames lost (longest run, longest gap in the first second): movra %d (%d, %.0f ms), ffmpeg %d (%d, %.0f"
        " ms), headless %d (%d, %.0f ms)\n",
        lostOurs.lost, lostOurs.longestLoss, lostOurs.firstGap, lostTheirs.lost, lostTheirs.longestLoss,
        lostTheirs.firstGap, lostHeadless.lost, lostHeadless.longestLoss, lostHeadless.firstGap);
    printf("movra resident MB each second:");
    for (long kb : resident) printf(" %.1f", kb / 1024.0);
    printf("\n");
    if (resident.size() >= 3)
      printf("resident growth from second 2 to the end: %.1f MB\n", (resident.back() - resident[1]) / 1024.0);
  }
  return ratios;
}

// The newest file in a folder, or "".
std::string FileIn(const std::string& folder) {
  std::string file;
  if (FILE* ls = popen(("ls -t '" + folder + "' 2>/dev/null").c_str(), "r")) {
    char name[512];
    if (fgets(name, sizeof name, ls)) {
      name[strcspn(name, "\n")] = 0;
      file = folder + "/" + name;
    }
    pclose(ls);
  }
  return file;
}

// One round of the program as a user runs it: started with its window, left
// ready for a few seconds, then `-record`, and `seconds` later `-stop` and
// `-exit`. The CPU from the command to the program's end; the peak memory of
// its whole run.
ContentRun RecordWithWindow(const std::string& program, const std::string& videos, int seconds, std::string* file) {
  file->clear();
  if (system(("rm -f '" + videos + "'/*").c_str()) != 0) return ContentRun();
  const pid_t pid = Spawn({program});
  // Its window shown, its preview running and its sound inputs open.
  SleepUntil(Now() + 4);
  const double cpuBefore = ProcessCpu(pid);
  Run({program, "-record"});
  const double limit = Now() + 20;
  while (file->empty() && Now() < limit) {
    usleep(20000);
    *file = FileIn(videos);
  }
  SleepUntil(Now() + seconds);
  Run({program, "-stop"});
  Run({program, "-exit"});
  int status = 0;
  rusage usage;
  wait4(pid, &status, 0, &usage);
  if (file->empty()) {
    fprintf(stderr, "the program did not start recording\n");
    return ContentRun();
  }
  return Measure(*file, CpuSeconds(usage) - cpuBefore, usage.ru_maxrss);
}

// The program with its window against FFmpeg on drawn contents.
int BenchWindow(const std::string& program, const char* display, int seconds, int rounds, const std::string& list) {
  const std::string home = PrepareProgramHome("program-bench-window");
  if (home.empty()) return 2;
  const std::string videos = home + "/Videos/Movra";
  double cpuRatio[2] = {}, peakRatio[2] = {};
  int index = 0;
  for (const char* content : {"still", "motion"}) {
    if (("," + list + ",").find("," + std::string(content) + ",") == std::string::npos) {
      ++index;
      continue;
    }
    const pid_t drawer = StartContent(content, 1920, 1080);
    std::vector<ContentRun> ours, theirs;
    double load[3] = {};
    for (int round = 0; round < rounds; ++round) {
      std::string file;
      ours.push_back(RecordWithWindow(program, videos, seconds, &file));
      if (file.empty()) {
        StopChild(drawer);
        return 1;
      }
      theirs.push_back(RecordWithFFmpeg(home + "/ffmpeg.mp4", display, seconds, SettingsLike(file)));
      if (round == rounds / 2 && getloadavg(load, 3) < 0) load[0] = -1;
    }
    StopChild(drawer);
    printf("\n%s content, the program with its window then -record, %d s, %d rounds, load average %.1f, medians:\n",
           content, seconds, rounds, load[0]);
    printf("  %-18s %7s %12s %9s %10s %10s %9s %8s\n", "", "frames", "CPU ms/frame", "peak MB", "1st s gap",
           "max gap ms", "max loss", "lost");
    PrintRuns("movra, window", ours);
    PrintRuns("ffmpeg", theirs);
    auto cpu = [](const ContentRun& r) { return r.cpuPerFrame; };
    auto peak = [](const ContentRun& r) { return r.peakMb; };
    PrintRatio("movra window/ffmpeg CPU per frame", ours, theirs, cpu);
    PrintRatio("movra window/ffmpeg peak memory", ours, theirs, peak);
    printf("  every round (movra CPU ms/frame, peak MB; ffmpeg):");
    for (size_t i = 0; i < ours.size(); ++i)
      printf(" %.2f %.0f; %.2f %.0f |", ours[i].cpuPerFrame, ours[i].peakMb, theirs[i].cpuPerFrame, theirs[i].peakMb);
    printf("\n");
    fflush(stdout);
    if (MedianOf(theirs, cpu) > 0) cpuRatio[index] = MedianOf(ours, cpu) / MedianOf(theirs, cpu);
    if (MedianOf(theirs, peak) > 0) peakRatio[index] = MedianOf(ours, peak) / MedianOf(theirs, peak);
    ++index;
  }
  printf("\nthe program with its window against ffmpeg x11grab + libx264 and pulse + aac, medians of %d rounds:\n",
         rounds);
  PrintTarget("peak memory, still desktop", peakRatio[0], 1.1);
  PrintTarget("peak memory, full motion", peakRatio[1], 1.1);
  PrintTarget("CPU per frame, full motion", cpuRatio[1], 0.9);
  const std::string cleanup = "rm -rf '" + home + "'";
  return system(cleanup.c_str()) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The pieces alone, for a profiler: the drawn content until killed, or one
  // recording by the headless recorder.
  if (argc >= 3 && strcmp(argv[1], "--draw") == 0) DrawContent(argv[2], 1920, 1080, -1);
  if (argc >= 4 && strcmp(argv[1], "--headless") == 0) {
    const int status = RecordHeadless(argv[2], atoi(argv[3]));
    // What the screen grabs copied (the file's frames: ffprobe).
    fprintf(stderr, "screen grabs wrote %llu pixels\n",
            static_cast<unsigned long long>(LX11CaptureGrabbedPixelCount(LX11CaptureShared())));
    return status;
  }
  if (argc >= 3 && strcmp(argv[1], "--window") == 0) {
    const char* display = getenv("DISPLAY");
    if (!display) {
      fprintf(stderr, "DISPLAY is not set\n");
      return 2;
    }
    return BenchWindow(argv[2], display, argc > 3 ? atoi(argv[3]) : 10, argc > 4 ? std::max(1, atoi(argv[4])) : 5,
                       argc > 5 ? argv[5] : "still,motion");
  }
  if (argc < 2) {
    fprintf(stderr, "usage: %s path/to/movra|- [seconds] [pairs] [still,desktop,motion,window,busy]\n", argv[0]);
    return 2;
  }
  const std::string program = argv[1];
  const int seconds = argc > 2 ? atoi(argv[2]) : 10;
  const int pairs = argc > 3 ? std::max(0, atoi(argv[3])) : 5;
  const char* display = getenv("DISPLAY");
  if (!display) {
    fprintf(stderr, "DISPLAY is not set\n");
    return 2;
  }
  const std::string home = PrepareProgramHome("program-bench");
  if (home.empty()) return 2;

  // The program.
  const std::string videos = home + "/Videos/Movra";
  mkdir(videos.c_str(), 0700);
  // The program's own run; "0" pairs: three rounds of it and nothing else.
  ProgramRatios programPeak;
  if (program != "-") {
    const int rounds = pairs == 0 ? 3 : 1;
    std::vector<double> movraPeak, headlessPeak;
    for (int round = 0; round < rounds; ++round) {
      const ProgramRatios r = RecordProgram(program, home, videos, display, seconds);
      if (r.movra <= 0) return 1;
      movraPeak.push_back(r.movra);
      headlessPeak.push_back(r.headless);
    }
    programPeak.movra = Median(movraPeak);
    programPeak.headless = Median(headlessPeak);
  }
  const std::string contents = argc > 4 ? "," + std::string(argv[4]) + "," : ",still,desktop,motion,window,busy,";
  const auto chosen = [&](const char* name) {
    return pairs > 0 && contents.find("," + std::string(name) + ",") != std::string::npos;
  };
  ContentRatios still, motion;
  if (chosen("still")) still = BenchContent(home, display, "still", seconds, pairs, 0, false);
  if (chosen("desktop")) BenchContent(home, display, "desktop", seconds, pairs, 0, true);
  if (chosen("motion")) motion = BenchContent(home, display, "motion", seconds, pairs, 0, true);
  // A followed window (FFmpeg grabs the whole screen beside it).
  if (chosen("window")) BenchContent(home, display, "window", seconds, pairs, 0, true);
  if (chosen("busy")) BenchContent(home, display, "desktop", seconds, pairs, AvailableCores(), false);
  double load[3] = {};
  if (getloadavg(load, 3) < 0) load[0] = load[1] = load[2] = -1;
  printf(
      "\nagainst ffmpeg x11grab + libx264 and pulse + aac with the same options (load average now %.1f %.1f %.1f):\n",
      load[0], load[1], load[2]);
  PrintTarget("peak memory, movra -record 1080p30 H.264 + AAC", programPeak.movra, 1.1);
  PrintTarget("peak memory, headless recorder beside it", programPeak.headless, 1.1);
  if (pairs > 0) {
    printf("the headless recorder, medians of %d pairs:\n", pairs);
    PrintTarget("peak memory, 1080p30 H.264 + AAC, still desktop", still.peakMemory, 1.1);
    PrintTarget("peak memory, 1080p30 H.264 + AAC, full motion", motion.peakMemory, 1.1);
    PrintTarget("CPU per frame, still desktop", still.cpuPerFrame, 0.6);
    PrintTarget("CPU per frame, full motion", motion.cpuPerFrame, 0.9);
  }
  const std::string cleanup = "rm -rf '" + home + "'";
  return system(cleanup.c_str()) == 0 ? 0 : 1;
}
