// The media file reader against FFmpeg's own tools, each side timed in the
// same run on files made at the start:
//   - a 1920 x 1080 H.264 MP4 decoded to B,G,R,A through the file video
//     source, against `ffmpeg -i f -pix_fmt bgra -f null -`;
//   - the video index of an MPEG transport stream, against
//     `ffprobe -show_packets -select_streams v`;
//   - a 60 s conversion to Matroska through the encoder chain, against
//     `ffmpeg` with the codecs, bit rates, preset and key-frame interval our
//     file got.
// Prints wall and CPU time of both sides and ours / theirs.
//
//   bench/media_reader_bench [seconds of the 1080p file]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "codecs/audio/ffmpeg_reader.h"
#include "codecs/audio/video_index.h"
#include "codecs/convert/video_conversion.h"
#include "core/threads/process_interface.h"
#include "media/encode/encoding_chain.h"
#include "media/encode/output_format.h"
#include "media/encode/output_settings.h"
#include "media/image/image_buffer.h"

namespace {

struct Cost {
  double wall = 0, cpu = 0;
};

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double SelfCpu() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return Seconds(r.ru_utime) + Seconds(r.ru_stime);
}

// Runs a command line through /bin/sh in a child; its wall and CPU time.
Cost RunChild(const std::string& command) {
  const double start = Now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage r{};
  wait4(pid, &status, 0, &r);
  Cost cost{Now() - start, Seconds(r.ru_utime) + Seconds(r.ru_stime)};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fprintf(stderr, "failed: %s\n", command.c_str());
  return cost;
}

template <typename F>
Cost Measure(F&& work) {
  const double wall = Now(), cpu = SelfCpu();
  work();
  return Cost{Now() - wall, SelfCpu() - cpu};
}

void Print(const char* what, const Cost& ours, const Cost& theirs) {
  printf("%-34s ours %7.2f s wall %7.2f s CPU | ffmpeg %7.2f s wall %7.2f s CPU | ratio wall %.2f CPU %.2f\n", what,
         ours.wall, ours.cpu, theirs.wall, theirs.cpu, theirs.wall > 0 ? ours.wall / theirs.wall : 0.0,
         theirs.cpu > 0 ? ours.cpu / theirs.cpu : 0.0);
}

// The sum of a stream's packet sizes in kbit/s over its duration.
int KiloBitRate(const std::string& path, const char* stream, double seconds) {
  const std::string sizes = movra_bench::ReadCommand("ffprobe -v error -select_streams " + std::string(stream) +
                                   " -show_entries packet=size -of csv=p=0 '" + path + "'");
  double bytes = 0;
  for (size_t at = 0; at < sizes.size();) {
    bytes += atof(sizes.c_str() + at);
    const size_t end = sizes.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return int(bytes * 8 / 1000 / seconds + 0.5);
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? atoi(argv[1]) : 20;
  char folder[] = "/tmp/media-reader-bench-XXXXXX";
  if (!mkdtemp(folder)) return 2;
  const std::string dir = folder;
  const std::string hd = dir + "/hd.mp4", ts = dir + "/index.ts", in = dir + "/in.mp4";
  printf("making the files...\n");
  RunChild("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=" + std::to_string(seconds) +
           " -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + hd + "'");
  RunChild("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=320x240:r=25:d=600 -c:v mpeg2video -g 12 -f mpegts '" +
           ts + "'");
  RunChild(
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=640x360:r=30:d=60 -f lavfi -i sine=f=440:d=60 "
      "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac '" +
      in + "'");
  LProcessInterfaceVoid process;

  // 1080p H.264 to B,G,R,A.
  int frames = 0;
  const Cost decodeOurs = Measure([&] {
    LCountedPtr<LFFMPEGReader> reader(new LFFMPEGReader);
    if (!reader->Open(hd.c_str())) return;
    LVideoSourcePtr video = LFFMPEGInput::OpenVideoStream(LFFMPEGInputHandle(reader.Get()));
    if (!reader->InitVideoOutputFormat()) return;
    const LVideoFormat& format = video.GetFormat();
    LImageBuffer bgra;
    if (!bgra.Allocate(LImageFormat(kLPixelFormatBGRA32, format.GetWidth(), format.GetHeight()))) return;
    LVideoFrame frame;
    while (video.ReadFrame(&process, frame, kVideoWaitForever))
      if (bgra.ConvertFrom(frame.GetImage())) frames++;
  });
  const Cost decodeTheirs = RunChild("ffmpeg -nostdin -v error -i '" + hd + "' -pix_fmt bgra -f null -");
  printf("%d pictures of 1920x1080 decoded\n", frames);
  Print("1080p H.264 to B,G,R,A", decodeOurs, decodeTheirs);

  // The index of a 10-minute transport stream.
  LVideoIndex index;
  const Cost indexOurs = Measure([&] {
    VideoIndexRequest request{ts.c_str(), &index};
    if (BuildVideoIndex(&process, &request) != 0) fprintf(stderr, "the index failed\n");
  });
  const Cost indexTheirs = RunChild("ffprobe -v error -show_packets -select_streams v '" + ts + "' > /dev/null");
  printf("%lld index entries\n", (long long)index.entries.GetCount());
  Print("video index of a transport stream", indexOurs, indexTheirs);

  // 60 s to Matroska.
  const std::string ours = dir + "/ours.mkv", theirs = dir + "/theirs.mkv";
  const Cost convertOurs = Measure([&] {
    ConversionJob job;
    OpenVideoFileSources(&process, in.c_str(), job.videoSource, job.soundSource, true);
    VideoOutputSettings settings;
    settings.formatId = kLOutputFormatMKV;
    if (!BuildEncoderChain(&process, job.videoSource, job.soundSource, ours.c_str(), job.videoSink, job.soundSink,
                           settings, nullptr, true, -1)) {
      fprintf(stderr, "no encoder chain\n");
      return;
    }
    if (ConvertVideoFile(&process, job, nullptr, false) != 0) fprintf(stderr, "the conversion failed\n");
  });
  const std::string videoCodec =
      Trim(movra_bench::ReadCommand("ffprobe -v error -select_streams v -show_entries stream=codec_name -of csv=p=0 '" + ours + "'"));
  const std::string audioCodec =
      Trim(movra_bench::ReadCommand("ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 '" + ours + "'"));
  const std::string keys = movra_bench::ReadCommand(
      "ffprobe -v error -select_streams v -skip_frame nokey -show_entries frame=pts -of "
      "csv=p=0 '" +
      ours + "' | wc -l");
  const int keyCount = std::max(1, atoi(keys.c_str()));
  const std::string encoder = videoCodec == "h264" ? "libx264 -preset medium -bf 0" : videoCodec;
  const std::string command = "ffmpeg -nostdin -v error -y -i '" + in + "' -c:v " + encoder + " -g " +
                              std::to_string(1800 / keyCount) + " -b:v " + std::to_string(KiloBitRate(ours, "v", 60)) +
                              "k -c:a " + audioCodec + " -b:a " + std::to_string(KiloBitRate(ours, "a", 60)) + "k '" +
                              theirs + "'";
  const Cost convertTheirs = RunChild(command);
  printf("%s\n", command.c_str());
  Print("60 s conversion to Matroska", convertOurs, convertTheirs);

  RunChild("rm -rf '" + dir + "'");
  return 0;
}
