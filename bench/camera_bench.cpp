// Decoding one 1920 x 1080 motion-JPEG camera frame per iteration: ours
// (libjpeg-turbo's sample planes, chroma rows paired to 4:2:0) beside
// libavcodec's mjpeg decoder through our binding, alone (it stops at 4:2:2)
// and with libswscale's conversion to 4:2:0 (the same result as ours). The
// ratios are printed at the end (ours / theirs: below 1 means we are faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "bench/bench_ratio.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"
#include "media/video/jpeg_frame.h"

namespace {

const int kW = 1920, kH = 1080;

// One frame of ffmpeg's moving test pattern, coded as a camera does.
const std::string& Picture() {
  // The static local runs ffmpeg once, on the first call, and later calls return the same bytes.
  // Both benchmark bodies call this before their loops, so the child process is never part of a
  // timed iteration. If the pipe cannot be opened, the empty string is what stays cached.
  static const std::string picture = [] {
    std::string out;
    FILE* pipe = popen(
        "ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=1 -frames:v 1 -pix_fmt yuvj422p "
        "-q:v 4 -f mjpeg -",
        "r");
    if (!pipe) return out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
  }();
  return picture;
}

void Ours(benchmark::State& state) {
  const std::string& jpeg = Picture();
  for (auto _ : state) {
    // Declared inside the loop so that each iteration decodes into a new frame, and its setup and
    // release count in our time.
    LVideoFrame frame;
    if (!LDecodeJPEGFrame(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), 0, frame)) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(frame.GetImage().GetData());
  }
}

// libavcodec's decoder, optionally followed by the conversion to 4:2:0.
void FFmpeg(benchmark::State& state, bool convert) {
  LFFMPEGLibrary* lib = LFFMPEGLibrary::Get();
  const AVCodec* codec = LFFMPEG_avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* context = codec ? LFFMPEG_avcodec_alloc_context3(codec) : nullptr;
  if (!context || LFFMPEG_avcodec_open2(context, codec, nullptr) < 0 || !lib->avcodec_send_packet) {
    state.SkipWithError("no mjpeg decoder");
    return;
  }
  const std::string& jpeg = Picture();
  AVPacket* packet = LFFMPEG_av_packet_alloc();
  AVFrame* frame = LFFMPEG_av_frame_alloc();
  // The packet only borrows the bytes of the static string, which outlives it; the const_cast is
  // there because AVPacket::data is not const.
  packet->data = reinterpret_cast<uint8_t*>(const_cast<char*>(jpeg.data()));
  packet->size = int(jpeg.size());
  LImageBuffer i420(LImageFormat(kLPixelFormatI420Full, kW, kH), true);
  SwsContext* scaler = nullptr;
  for (auto _ : state) {
    // Each motion-JPEG picture stands alone, so one packet in gives one frame out, and the same
    // packet and open context serve every iteration. Receiving drops the frame's previous picture
    // first.
    if (lib->avcodec_send_packet(context, packet) < 0 || lib->avcodec_receive_frame(context, frame) < 0) {
      state.SkipWithError("decode failed");
      break;
    }
    if (convert) {
      // The source pixel format is known only once a frame is decoded, so the scaler is made in
      // the first iteration and then reused. Width and height stay the same; from 4:2:2 only the
      // chroma rows shrink, 1080 to 540.
      if (!scaler)
        scaler = LFFMPEG_sws_getContext(kW, kH, AVPixelFormat(frame->format), kW, kH, AV_PIX_FMT_YUVJ420P, SWS_POINT);
      uint8_t* const planes[3] = {i420.GetWritableData(), i420.GetPlaneUData(), i420.GetPlaneVData()};
      const int strides[3] = {int(i420.GetStride()), int(i420.GetStrideU()), int(i420.GetStrideV())};
      LFFMPEG_sws_scale(scaler, frame->data, frame->linesize, 0, kH, planes, strides);
    }
    benchmark::DoNotOptimize(frame->data[0]);
  }
  if (scaler) LFFMPEG_sws_freeContext(scaler);
  LFFMPEG_av_frame_free(&frame);
  // Detaches the borrowed bytes before the packet is freed, since the string still owns them.
  packet->data = nullptr;
  packet->size = 0;
  LFFMPEG_av_packet_free(&packet);
  LFFMPEG_avcodec_free_context(&context);
}

// BENCHMARK registers functions that take only the state, so these two fix the convert flag.
void FFmpegDecode(benchmark::State& state) { FFmpeg(state, false); }
void FFmpegDecodeTo420(benchmark::State& state) { FFmpeg(state, true); }

BENCHMARK(Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(FFmpegDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(FFmpegDecodeTo420)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The last two arguments must equal the registered function names, the keys the reporter stores
  // times under. With 4 ms for Ours and 8 ms for FFmpegDecode it prints 0.50; if a filter left
  // either out, the ratio is 0 and no line appears.
  reporter.PrintRatio("%s: %.2f\n", "1080p MJPEG to 4:2:0, ours / libavcodec decode", "Ours", "FFmpegDecode");
  reporter.PrintRatio("%s: %.2f\n", "1080p MJPEG to 4:2:0, ours / libavcodec decode + libswscale", "Ours",
                      "FFmpegDecodeTo420");
  return 0;
}
