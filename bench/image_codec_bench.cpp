// Encoding a 1920 x 1080 snapshot: ours through the save front end beside the
// reference libraries called directly on the same rows.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "codecs/image/gif_writer.h"
#include "codecs/image/image_codec.h"
#include "codecs/image/image_file.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"

// Handed to posix_spawnp so that ffmpeg inherits this process's environment.
extern char** environ;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Screen-like content: flat areas, gradients and some noisy text-like rows.
const LImageBuffer& Snapshot() {
  // Built on the first call and reused; IsValid tells whether that has happened. Benchmarks fetch
  // it before their loop, so the painting is not timed.
  static LImageBuffer image;
  if (!image.IsValid()) {
    image.Allocate(LImageFormat(0, kWidth, kHeight));
    // A fixed start value gives the same pixels in every run, so sizes and times stay comparable.
    uint32_t state = 1;
    for (int y = 0; y < kHeight; y++) {
      uint8_t* p = image.GetWritableData() + uint64_t(y) * image.GetStride();
      for (int x = 0; x < kWidth; x++, p += 4) {
        state = state * 1664525u + 1013904223u;
        // Text bands are 16 rows high and come every 48 rows (0 to 15, 48 to 63); within them,
        // stretches of 300 columns alternate between text and background (0 to 299, then 600 to
        // 899).
        const bool text = (y / 16) % 3 == 0 && (x / 300) % 2 == 0;
        // The shift binds before the mask, so this keeps the top bit of state and yields 0 or 128.
        // All three channels get the same value, which makes the text black or mid grey. Outside
        // the text x / 8 reaches 239 and y / 5 reaches 215, so the gradients fit a byte without
        // wrapping.
        p[0] = uint8_t(text ? (state >> 24 & 0x80) : x / 8);
        p[1] = uint8_t(text ? (state >> 24 & 0x80) : y / 5);
        p[2] = uint8_t(text ? (state >> 24 & 0x80) : 128);
        p[3] = 255;
      }
    }
  }
  return image;
}

void Ours(benchmark::State& state, int type) {
  const LImageBuffer& image = Snapshot();
  LImageSaveOptions options;
  // Has to match the 90 given to jpeg_set_quality in ReferenceJPEG, or the two JPEG times would
  // not compare like with like.
  options.SetJpegQuality(90);
  for (auto _ : state) {
    // Starts empty in every iteration, so growing the output is part of the measured time, as it
    // is for both references.
    LSizedArray<uint8_t> out;
    if (SaveImageToMemory(image, out, type, options) != 0) state.SkipWithError("save failed");
    benchmark::DoNotOptimize(out.data);
  }
}

void ReferenceJPEG(benchmark::State& state) {
  const LImageBuffer& image = Snapshot();
  for (auto _ : state) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    // With a null buffer and zero length the library allocates the memory itself and enlarges it
    // as needed.
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 4;
    // A libjpeg-turbo extension that reads our 4-byte pixels directly and ignores the fourth byte.
    // It must be set before jpeg_set_defaults, which chooses the file's colour space from it.
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    // Comes after jpeg_set_defaults, which would otherwise put its own quality back.
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
    while (info.next_scanline < info.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(image.GetData() + uint64_t(info.next_scanline) * image.GetStride());
      jpeg_write_scanlines(&info, &row, 1);
    }
    // Writes out the remaining data and stores the final address in buffer, so buffer may not be
    // used before this call.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    benchmark::DoNotOptimize(buffer);
    // jpeg_destroy_compress does not release the output memory; it belongs to the caller.
    free(buffer);
  }
}

void ReferencePNG(benchmark::State& state) {
  const LImageBuffer& image = Snapshot();
  for (auto _ : state) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Sends the compressed bytes to the vector: its address travels as the io pointer, and the
    // callback appends every piece libpng hands over.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
          auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
          v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG stores R,G,B,A while our rows are B,G,R,A; libpng swaps red and blue as each row is
    // written. It must be set before the first row.
    png_set_bgr(png);
    for (int y = 0; y < kHeight; y++)
      png_write_row(png, const_cast<png_bytep>(image.GetData() + uint64_t(y) * image.GetStride()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    benchmark::DoNotOptimize(out.data());
  }
}

// An animation of kGifFrames moving frames: the snapshot scrolled by 8
// pixels a frame, as a screen recording of a scrolling page would be.
constexpr int kGifFrames = 10;

const std::vector<LImageBuffer>& Frames() {
  static std::vector<LImageBuffer> frames;
  if (frames.empty()) {
    const LImageBuffer& base = Snapshot();
    frames.resize(kGifFrames);
    for (int i = 0; i < kGifFrames; i++) {
      frames[i].Allocate(LImageFormat(0, kWidth, kHeight));
      // Frame i takes its row y from snapshot row y + 8 * i, wrapping at the bottom: in frame 9,
      // shifted by 72, row 1079 comes from row 71. Rows are copied singly because each buffer has
      // its own stride.
      for (int y = 0; y < kHeight; y++)
        memcpy(frames[i].GetWritableData() + uint64_t(y) * frames[i].GetStride(),
               base.GetData() + uint64_t((y + 8 * i) % kHeight) * base.GetStride(), size_t(kWidth) * 4);
    }
  }
  return frames;
}

// The same frames as one raw B,G,R,A file for the reference command.
const std::string& FramesFile() {
  static std::string path;
  if (path.empty()) {
    // A writable array, because mkstemp replaces the X characters in place with the name it chose.
    char name[] = "/tmp/movra-gif-bench-XXXXXX";
    const int fd = mkstemp(name);
    // The path stays empty on failure, which the caller tests for, and a later call tries again.
    if (fd < 0) return path;
    // Writes the pixels without row padding, as rawvideo expects: 10 frames of 8294400 bytes,
    // 82944000 in all. A short write aborts the program, so no benchmark runs on a cut file.
    for (const LImageBuffer& frame : Frames())
      for (int y = 0; y < kHeight; y++)
        if (write(fd, frame.GetData() + uint64_t(y) * frame.GetStride(), size_t(kWidth) * 4) != kWidth * 4) abort();
    close(fd);
    // Set only once the file is complete, since a non-empty path means it is ready.
    path = name;
  }
  return path;
}

// Our animation: a palette per frame (median cut), error diffusion, LZW.
void OursGIFAnimation(benchmark::State& state) {
  const std::vector<LImageBuffer>& frames = Frames();
  for (auto _ : state) {
    // The order of these declarations matters: the stream refers to out and the writer to the
    // stream, and they are destroyed in reverse.
    LSizedArray<uint8_t> out;
    LMemoryWriteStream stream;
    if (!stream.Attach(out)) state.SkipWithError("no stream");
    LGIFWriter writer(stream, kWidth, kHeight, 0);
    LProcessInterfaceVoid job;
    for (const LImageBuffer& frame : frames)
      if (writer.WriteFrame(job, frame, 0, 0, 100, false, 256, 2) != 0) state.SkipWithError("frame failed");
    // Called once after the last frame. It returns true on success, whereas WriteFrame returns 0.
    if (!writer.Finish()) state.SkipWithError("finish failed");
    benchmark::DoNotOptimize(out.data);
  }
}

// ffmpeg's GIF output of the same frames, started as a process per
// iteration (its start-up is a few per cent of the work). filter is empty
// for its plain conversion to its fixed 8-bit palette.
void FfmpegGIFAnimation(benchmark::State& state, const char* filter) {
  // Fetched before the loop, so writing the raw file is not timed.
  const std::string& input = FramesFile();
  if (input.empty()) state.SkipWithError("no frames file");
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  // As raw video describes nothing itself, format, size and rate stand before -i. Decoding,
  // encoding and filtering are each held to one thread.
  std::vector<std::string> words = {"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size,
                                    "-r", "10", "-i", input, "-threads", "1", "-filter_threads", "1"};
  if (*filter) words.insert(words.end(), {"-vf", filter});
  // The format has to be named because /dev/null has no extension to derive it from.
  words.insert(words.end(), {"-f", "gif", "-y", "/dev/null"});
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change from here until the last
  // process has been started.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = -1;
    int status = 0;
    // The tests run in order: waitpid only after a successful start, and status is read only once
    // waitpid has filled it. A child that is killed or exits with a non-zero code counts as a
    // failure.
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("ffmpeg failed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The part before the slash names the task and the part after it the side; the summary below
  // rebuilds these names to find the times.
  benchmark::RegisterBenchmark("jpeg1080p/ours", Ours, int(kLImageTypeJPEG))->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("jpeg1080p/reference", ReferenceJPEG)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("png1080p/ours", Ours, int(kLImageTypePNG))->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("png1080p/reference", ReferencePNG)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("gif1080p/ours", Ours, int(kLImageTypeGIF))->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("gifanim/ours", OursGIFAnimation)->Unit(benchmark::kMillisecond);
  // stats_mode=single makes a palette for each frame and new=1 applies it to that frame, which
  // matches our writer's palette per frame.
  benchmark::RegisterBenchmark("gifanim/ffmpeg-palette", FfmpegGIFAnimation,
                               "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1")
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("gifanim/ffmpeg-plain", FfmpegGIFAnimation, "")->Unit(benchmark::kMillisecond);
  // The defaults come before the caller's arguments, so a flag repeated on the command line
  // overrides them.
  std::vector<char*> args = {argv[0], const_cast<char*>("--benchmark_repetitions=3"),
                             const_cast<char*>("--benchmark_min_time=0.5")};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  movra_bench::FastestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"jpeg1080p", "png1080p"}) {
    const double o = reporter.times[std::string(name) + "/ours"], r = reporter.times[std::string(name) + "/reference"];
    if (o > 0 && r > 0) std::printf("fastest repetition: %s ours %.1f ms, reference %.1f ms, ours / reference %.2f\n", name,
                                    o, r, o / r);
  }
  // The single GIF has no reference benchmark, so only its own time is printed.
  const double g = reporter.times["gif1080p/ours"];
  if (g > 0) std::printf("fastest repetition: gif1080p ours %.1f ms (palette, diffusion, LZW)\n", g);
  const double a = reporter.times["gifanim/ours"];
  // Our one animation time is set against both ffmpeg variants; below 1 means ours is faster.
  for (const char* reference : {"gifanim/ffmpeg-palette", "gifanim/ffmpeg-plain"}) {
    const double r = reporter.times[reference];
    if (a > 0 && r > 0)
      std::printf("fastest repetition: %d frames of 1080p GIF, ours %.1f ms, %s %.1f ms, ours / reference %.2f\n",
                  kGifFrames, a, reference, r, a / r);
  }
  // Removed only after all runs, because both ffmpeg variants and all their repetitions read the
  // same file.
  if (!FramesFile().empty()) unlink(FramesFile().c_str());
  benchmark::Shutdown();
  return 0;
}
