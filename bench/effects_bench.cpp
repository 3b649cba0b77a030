// The live effects beside reference libraries doing comparable work on a
// 1920 x 1080 B,G,R,A picture on one core (the formulas differ; the work per
// pixel is the same kind): libyuv's colour, mirror and blend rows, pixman's
// OVER, libavfilter's colorkey plus overlay, and the caption's text drawn
// with QPainter from scratch. Prints ours / reference at the end, and the
// time of one frame with every effect on.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <libyuv/planar_functions.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include "app/effects/chroma_key.h"
#include "app/effects/color_ops.h"
#include "app/effects/mirror.h"
#include "app/effects/overlay_blend.h"
#include "app/effects/text_overlay.h"
#include "app/effects/watermark.h"
#include "bench/bench_ratio.h"
#include "media/image/image_buffer.h"

namespace {

// Runs the effects and library counterparts over the same generated picture and divides their
// times. The BENCHMARK lines register the functions before main starts, the reporter collects
// times under the function names, and the table in main looks them up by those names, so a renamed
// function has to be renamed there too. Most pairs go through RunOp and RunYuv, which refill a
// work picture before each call. The caption pair instead pulls frames from PictureSource, and the
// keying pair starts from GreenScreen.
const int kW = 1920, kH = 1080;

// Built on the first call and shared from then on, so callers copy from it and must not write into
// it. Byte i is the low eight bits of (i * 2654435761) >> 13, the same in each run: byte 0 is 0
// and byte 1 is 187. Alpha bytes come from the same formula, so the picture is partly transparent.
LImageBuffer& Picture() {
  static LImageBuffer image(LImageFormat(0, kW, kH), true);
  static bool filled = [] {
    uint8_t* p = image.GetWritableData();
    for (uint64_t i = 0; i < image.GetStride() * kH; ++i) p[i] = uint8_t((i * 2654435761u) >> 13);
    return true;
  }();
  (void)filled;
  return image;
}

// Op needs a Process(LImageBuffer&), whose result is ignored. The effects work in place, so the
// picture is copied in again before each call; otherwise an effect would be fed its own output.
// That copy is timed here and in RunYuv alike, which pulls the ratios towards 1: with a 1 ms copy,
// 1 ms of work against 2 ms reads as 2 / 3 = 0.67 and not 0.50.
template <typename Op>
void RunOp(benchmark::State& state, Op& op) {
  LImageBuffer work(LImageFormat(0, kW, kH), true);
  for (auto _ : state) {
    (void)work.CopyFrom(Picture());
    op.Process(work);
  }
}
// The counterpart of RunOp for a library call: f gets the first byte and the stride in bytes, and
// the copy before it is timed in the same way.
template <typename F>
void RunYuv(benchmark::State& state, F f) {
  LImageBuffer work(LImageFormat(0, kW, kH), true);
  for (auto _ : state) {
    (void)work.CopyFrom(Picture());
    f(work.GetWritableData(), int(work.GetStride()));
  }
}

void OursGray(benchmark::State& s) {
  LImageProcessBlackAndWhite op;
  RunOp(s, op);
}
void YuvGray(benchmark::State& s) {
  RunYuv(s, [](uint8_t* p, int st) { libyuv::ARGBGray(p, st, 0, 0, kW, kH); });
}
void OursSepia(benchmark::State& s) {
  LImageProcessSepia op;
  RunOp(s, op);
}
void YuvSepia(benchmark::State& s) {
  RunYuv(s, [](uint8_t* p, int st) { libyuv::ARGBSepia(p, st, 0, 0, kW, kH); });
}
void OursHue(benchmark::State& s) {
  LImgProHue op;
  op.SetAngle(40);
  RunOp(s, op);
}
void YuvColorMatrix(benchmark::State& s) {
  // Coefficients are in 1/64 steps, four for each output channel in B, G, R, A order. Each colour
  // row adds up to 64 (50 + 10 + 4), so a grey pixel keeps its value, and the last row passes
  // alpha through.
  static const int8_t matrix[16] = {50, 10, 4, 0, 4, 50, 10, 0, 10, 4, 50, 0, 0, 0, 0, 64};
  RunYuv(s, [](uint8_t* p, int st) { libyuv::ARGBColorMatrix(p, st, p, st, matrix, kW, kH); });
}
void OursTone(benchmark::State& s) {
  LImgProBCGEffect op;
  op.SetValues(20, 10, 1.4);
  RunOp(s, op);
}
void YuvColorTable(benchmark::State& s) {
  static uint8_t table[256 * 4];
  // The table holds four bytes for each input value, one per channel, so i / 4 is the input value:
  // bytes 40 to 43 belong to input 10 and hold 245. A lookup costs the same whatever the table
  // contains, which is why this run serves as the reference for both the tone and the negative
  // rows.
  for (int i = 0; i < 1024; ++i) table[i] = uint8_t(255 - i / 4);
  RunYuv(s, [](uint8_t* p, int st) { libyuv::ARGBColorTable(p, st, table, 0, 0, kW, kH); });
}
void OursMirror(benchmark::State& s) {
  // Gives the free function the Process member that RunOp calls.
  struct Mirror {
    int Process(LImageBuffer& i) { return ApplyMirror(i, 1) ? 0 : 2; }
  } op;
  RunOp(s, op);
}
void YuvMirror(benchmark::State& s) {
  LImageBuffer out(LImageFormat(0, kW, kH), true);
  RunYuv(s, [&out](uint8_t* p, int st) {
    // Written to a second picture and for 960 of the 1920 pixels of each row, which is the
    // "(half)" in the printed label.
    libyuv::ARGBMirror(p, st, out.GetWritableData(), int(out.GetStride()), kW / 2, kH);
  });
}
void OursBlend(benchmark::State& s) {
  // Static because a member function of a local struct cannot use the automatic variables of the
  // function around it. It also keeps the overlay alive for the pointer that the placement holds.
  static LImageBuffer overlay(LImageFormat(0, kW, kH), true);
  (void)overlay.CopyFrom(Picture());
  struct Blend {
    int Process(LImageBuffer& i) {
      LImageOverlayPlacement p;
      p.SetFullFrame(&overlay);
      return BlendImageOverlay(p, i);
    }
  } op;
  RunOp(s, op);
}
void YuvBlend(benchmark::State& s) {
  static LImageBuffer overlay(LImageFormat(0, kW, kH), true);
  (void)overlay.CopyFrom(Picture());
  // The overlay is static, so the lambda can use it without a capture.
  RunYuv(s, [](uint8_t* p, int st) {
    libyuv::ARGBBlend(overlay.GetData(), int(overlay.GetStride()), p, st, p, st, kW, kH);
  });
}
void OursKey(benchmark::State& s) {
  struct Key {
    LChromaKeyMatcher matcher;
    int Process(LImageBuffer& i) {
      LChromaKeyImageBGRA(matcher, i);
      return 0;
    }
  } op;
  RunOp(s, op);
}

void OursNegative(benchmark::State& s) {
  LImgProNegative op;
  RunOp(s, op);
}
void OursSaturation(benchmark::State& s) {
  LImgProSaturation op;
  op.SetValue(40);
  RunOp(s, op);
}

// pixman's OVER of a premultiplied picture of the overlay's size at (x, y).
void PixmanOver(benchmark::State& state, const LImageBuffer& overlay, int x, int y) {
  LImageBuffer work(LImageFormat(0, kW, kH), true);
  // Both pixman images wrap the buffers' own memory without a copy, so the buffers must outlive
  // them. The target is wrapped once before the loop, which relies on CopyFrom refilling the same
  // memory. The const_cast is there for pixman's signature; a source image is only read.
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, overlay.GetWidth(), overlay.GetHeight(),
                                                 reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(overlay.GetData())),
                                                 int(overlay.GetStride()));
  pixman_image_t* dst = pixman_image_create_bits(
      PIXMAN_a8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(work.GetWritableData()), int(work.GetStride()));
  for (auto _ : state) {
    (void)work.CopyFrom(Picture());
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, x, y, overlay.GetWidth(),
                             overlay.GetHeight());
  }
  // This releases pixman's wrappers; the pixels still belong to the buffers.
  pixman_image_unref(src);
  pixman_image_unref(dst);
}
// A picture whose colours do not exceed its alpha (valid premultiplied).
LImageBuffer Premultiplied(int w, int h) {
  LImageBuffer image(LImageFormat(0, w, h), true);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = image.GetWritableData() + y * image.GetStride();
    // Reads the top left w x h part of the shared picture, so w and h must not exceed 1920 and
    // 1080.
    const uint8_t* from = Picture().GetData() + y * Picture().GetStride();
    for (int x = 0; x < w; ++x) {
      const int a = from[4 * x + 3];
      // The division truncates, and a colour is at most 255, so the result cannot pass the alpha:
      // 200 with alpha 128 gives 25600 / 255 = 100.
      for (int c = 0; c < 3; ++c) row[4 * x + c] = uint8_t(from[4 * x + c] * a / 255);
      row[4 * x + 3] = uint8_t(a);
    }
  }
  return image;
}
void PixmanOverFull(benchmark::State& s) {
  // Static, so the per-pixel preparation is done once and before the timed loop.
  static const LImageBuffer overlay = Premultiplied(kW, kH);
  PixmanOver(s, overlay, 0, 0);
}

// The watermark: 400 x 200 at the bottom right, half opacity.
const int kMarkW = 400, kMarkH = 200, kMarkX = kW - kMarkW - 20, kMarkY = kH - kMarkH - 20;
void OursWatermark(benchmark::State& s) {
  LImageBuffer mark(LImageFormat(0, kMarkW, kMarkH), true);
  // Copied row by row because the two pictures have different widths and so different strides.
  for (int y = 0; y < kMarkH; ++y)
    memcpy(mark.GetWritableData() + y * mark.GetStride(), Picture().GetData() + y * Picture().GetStride(),
           size_t(kMarkW) * 4);
  LWatermarkState state(kW, kH);
  // The rectangle runs from (1500, 860) to (1900, 1060): the mark's own size, 20 pixels away from
  // the right and bottom edges.
  state.SetImage(mark, LRectangle(kMarkX, kMarkY, kMarkX + kMarkW, kMarkY + kMarkH), 0.5f);
  state.Enable(true);
  // A local struct cannot reach the automatic variable around it, so it carries a pointer to the
  // watermark state.
  struct Blend {
    LWatermarkState* state;
    int Process(LImageBuffer& i) {
      state->Blend(i);
      return 0;
    }
  } op{&state};
  RunOp(s, op);
}
void PixmanOverMark(benchmark::State& s) {
  static const LImageBuffer overlay = Premultiplied(kMarkW, kMarkH);
  PixmanOver(s, overlay, kMarkX, kMarkY);
}
void YuvBlendMark(benchmark::State& s) {
  static const LImageBuffer overlay = Premultiplied(kMarkW, kMarkH);
  RunYuv(s, [](uint8_t* p, int st) {
    // First byte of the mark's place in the picture: 860 rows down and 1500 * 4 = 6000 bytes in.
    // Source and target of the blend share this place and stride, so it is done in place.
    uint8_t* at = p + kMarkY * st + kMarkX * 4;
    libyuv::ARGBBlend(overlay.GetData(), int(overlay.GetStride()), at, st, at, st, kMarkW, kMarkH);
  });
}

// Keying: the left half of the picture is a noisy green screen.
LImageBuffer& GreenScreen() {
  static LImageBuffer image(LImageFormat(0, kW, kH), true);
  static bool filled = [] {
    (void)image.CopyFrom(Picture());
    // Low four bits of the old bytes serve as noise: blue and red end up in 0 to 15 and green in
    // 240 to 255. The first pixel's green byte, 187, becomes 240 + 11 = 251. The right half keeps
    // the picture's own colours and alpha.
    for (int y = 0; y < kH; ++y) {
      uint8_t* row = image.GetWritableData() + y * image.GetStride();
      for (int x = 0; x < kW / 2; ++x) {
        row[4 * x + 0] = uint8_t(row[4 * x] & 15);
        row[4 * x + 1] = uint8_t(240 + (row[4 * x + 1] & 15));
        row[4 * x + 2] = uint8_t(row[4 * x + 2] & 15);
        row[4 * x + 3] = 255;
      }
    }
    return true;
  }();
  (void)filled;
  return image;
}
// Keyed over a white background, as the green screen's colour mode does.
void OursKeyComposite(benchmark::State& state) {
  LChromaKeyEffect effect;
  effect.helper.SetEnabled(true);
  effect.helper.SetMode(1);
  // White, to match the background frame that the filter graph is given.
  effect.helper.SetBackgroundColour(LGuiColor::FromBytes(255, 255, 255));
  LImageBuffer work(LImageFormat(0, kW, kH), true);
  for (auto _ : state) {
    (void)work.CopyFrom(GreenScreen());
    effect.helper.KeyAndComposite(nullptr, work, 1);
  }
}
// The same through a filter graph: colorkey on the picture, overlay onto a
// white frame.
void FilterKeyComposite(benchmark::State& state) {
  AVFilterGraph* graph = avfilter_graph_alloc();
  // Holds the graph to one thread for a one-core comparison; it has to be set before filters are
  // added.
  graph->nb_threads = 1;
  const char args[] = "video_size=1920x1080:pix_fmt=bgra:time_base=1/25:pixel_aspect=1/1";
  AVFilterContext *fg = nullptr, *bg = nullptr, *sink = nullptr;
  bool ok =
      avfilter_graph_create_filter(&fg, avfilter_get_by_name("buffer"), "fg", args, nullptr, graph) >= 0 &&
      avfilter_graph_create_filter(&bg, avfilter_get_by_name("buffer"), "bg", args, nullptr, graph) >= 0 &&
      avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) >= 0;
  // The lists are named from the side of the filters that already exist: the two sources have open
  // outputs, which feed [fg] and [bg], and the sink has an open input, which takes [out].
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* second = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  // The names are heap copies because avfilter_inout_free releases them with the list.
  outputs->name = av_strdup("fg");
  outputs->filter_ctx = fg;
  outputs->next = second;
  second->name = av_strdup("bg");
  second->filter_ctx = bg;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sink;
  // Overlay takes its base from the first input and the picture on top from the second, so the
  // keyed frame goes over the white one. The short circuit skips parsing when one of the filters
  // could not be created.
  ok = ok &&
       avfilter_graph_parse_ptr(graph, "[fg]colorkey=0x00FF00:0.1:0.05[k];[bg][k]overlay=format=rgb:eof_action=pass",
                                &inputs, &outputs, nullptr) >= 0 &&
       avfilter_graph_config(graph, nullptr) >= 0;
  // The parser leaves in these pointers whatever it did not link, so both lists are freed on
  // success and on failure.
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  if (!ok) {
    state.SkipWithError("the filter graph did not build");
    avfilter_graph_free(&graph);
    return;
  }
  AVFrame* out = av_frame_alloc();
  int64_t pts = 0;
  const auto fill = [](AVFrame* f, const uint8_t* data, int stride) {
    // Format and size must be set before av_frame_get_buffer, which works out the allocation from
    // them.
    f->format = AV_PIX_FMT_BGRA;
    f->width = kW;
    f->height = kH;
    (void)av_frame_get_buffer(f, 0);
    if (data) {
      av_image_copy_plane(f->data[0], f->linesize[0], data, stride, kW * 4, kH);
    } else {
      // Without data the frame becomes opaque white: all four bytes of each pixel are 255. Rows
      // are filled one at a time since linesize may be larger than the 7680 bytes of pixels.
      for (int y = 0; y < kH; ++y) memset(f->data[0] + y * f->linesize[0], 255, size_t(kW) * 4);
    }
  };
  for (auto _ : state) {
    AVFrame* a = av_frame_alloc();
    AVFrame* b = av_frame_alloc();
    fill(a, GreenScreen().GetData(), int(GreenScreen().GetStride()));
    fill(b, nullptr, 0);
    // Overlay pairs its two inputs by timestamp, so both frames get the same one, and it rises by
    // one for each pair.
    a->pts = b->pts = pts++;
    const bool added = av_buffersrc_add_frame(fg, a) >= 0 && av_buffersrc_add_frame(bg, b) >= 0;
    // A source that accepts a frame takes over its data and leaves an empty shell to free; after a
    // refusal the same call releases the data too.
    av_frame_free(&a);
    av_frame_free(&b);
    if (!added) {
      state.SkipWithError("the filter graph refused a frame");
      break;
    }
    while (av_buffersink_get_frame(sink, out) >= 0) av_frame_unref(out);
  }
  av_frame_free(&out);
  avfilter_graph_free(&graph);
}

// The caption: 10 % of the height (108 px) with a 3 px outline, centred at
// the bottom, as the caption node draws it with its kept shape.
const char kCaption[] = "Movra caption 12:34:56";
LTextOverlaySourceSettings CaptionSettings() {
  LTextOverlaySourceSettings settings;
  settings.text = kCaption;
  settings.face = "DejaVu Sans";
  settings.outline = true;
  settings.outlineColor = LGuiColor::FromBytes(0, 0, 0);
  settings.textColor = LGuiColor::FromBytes(255, 255, 255);
  return settings;
}
// An endless source for the caption runs. Each read copies the picture in again, which wipes the
// caption drawn on the previous frame, so text does not pile up in a reused frame.
class PictureSource : public LVideoSourceBase {
 public:
  PictureSource() {
    m_format.Set(0, kW, kH);
    m_duration = kVideoDurationUnknown;
  }
  bool ReadFrame(LProcessInterface*, LVideoFrame& frame, uint32_t) override {
    // Allocates when the width does not match, as with a fresh frame; later reads reuse the same
    // memory.
    if (frame.GetImage().GetWidth() != kW && !frame.Allocate(m_format, m_time, true)) return false;
    (void)frame.GetImage().CopyFrom(Picture());
    // Time advances before it is stored, so the frames carry 40, 80, 120 and so on.
    frame.SetTime(m_time += 40);
    return true;
  }
  bool Seek(int64_t) override { return true; }

 private:
  int64_t m_time = 0;
};
void OursCaption(benchmark::State& state) {
  // One chain serves all iterations, so what the caption node keeps between frames carries over,
  // unlike the drawing in QtCaption.
  const LVideoSourcePtr chain(new LTextOverlaySource(LVideoSourcePtr(new PictureSource), CaptionSettings()));
  LVideoFrame frame;
  for (auto _ : state) chain.ReadFrame(nullptr, frame, 0);
}
void QtCaption(benchmark::State& state) {
  LVideoFrame frame;
  PictureSource source;
  for (auto _ : state) {
    // The same source as in OursCaption, so the picture copy is in both times.
    source.ReadFrame(nullptr, frame, 0);
    LImageBuffer& image = frame.GetImage();
    // Wraps the frame's memory, so the painter draws straight into it. The painter is declared
    // after the canvas and is therefore destroyed first, as Qt requires.
    QImage canvas(image.GetWritableData(), kW, kH, int(image.GetStride()), QImage::Format_ARGB32);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QFont font("DejaVu Sans");
    font.setPixelSize(108);
    QPainterPath path;
    path.addText(0, 0, font, QString::fromUtf8(kCaption));
    const QRectF box = path.boundingRect();
    // The path was laid out with its baseline at the origin, so the box's own left and bottom are
    // taken off. The text ends up centred, with its lower edge at 1080 - 32.4 = 1047.6.
    path.translate((kW - box.width()) / 2 - box.left(), kH - kH * 0.03 - box.bottom());
    QPen pen(QColor(0, 0, 0));
    pen.setWidthF(3);
    // A stroke lies half on each side of the contour. The fill comes second and covers the inner
    // half, which leaves 1.5 pixels of outline outside the letters.
    painter.strokePath(path, pen);
    painter.fillPath(path, QColor(255, 255, 255));
  }
}

// Every effect on at once (one colour effect, tone, hue, saturation,
// mirror, caption, keying over white, watermark): the time of one frame.
void AllEffects(benchmark::State& state) {
  LImageProcessSepia sepia;
  LImgProBCGEffect tone;
  tone.SetValues(20, 10, 1.4);
  LImgProHue hue;
  hue.SetAngle(40);
  LImgProSaturation saturation;
  saturation.SetValue(40);
  LChromaKeyEffect key;
  key.helper.SetEnabled(true);
  key.helper.SetMode(1);
  LImageBuffer mark(LImageFormat(0, kMarkW, kMarkH), true);
  (void)mark.CopyFrom(Premultiplied(kMarkW, kMarkH));
  LWatermarkState watermark(kW, kH);
  watermark.SetImage(mark, LRectangle(kMarkX, kMarkY, kMarkX + kMarkW, kMarkY + kMarkH), 0.5f);
  watermark.Enable(true);
  const LVideoSourcePtr caption(new LTextOverlaySource(LVideoSourcePtr(new PictureSource), CaptionSettings()));
  LVideoFrame frame;
  for (auto _ : state) {
    // The caption is drawn as the frame is read, so the effects below work on it as well; each one
    // changes the same picture in place and feeds the next.
    caption.ReadFrame(nullptr, frame, 0);
    LImageBuffer& image = frame.GetImage();
    sepia.Process(image);
    tone.Process(image);
    hue.Process(image);
    saturation.Process(image);
    (void)ApplyMirror(image, 1);
    key.helper.KeyAndComposite(nullptr, image, 1);
    watermark.Blend(image);
  }
}

BENCHMARK(OursGray)->Unit(benchmark::kMillisecond);
BENCHMARK(YuvGray)->Unit(benchmark::kMillisecond);
BENCHMARK(OursSepia)->Unit(benchmark::kMillisecond);
BENCHMARK(YuvSepia)->Unit(benchmark::kMillisecond);
BENCHMARK(OursHue)->Unit(benchmark::kMillisecond);
BENCHMARK(YuvColorMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(OursTone)->Unit(benchmark::kMillisecond);
BENCHMARK(YuvColorTable)->Unit(benchmark::kMillisecond);
BENCHMARK(OursMirror)->Unit(benchmark::kMillisecond);
BENCHMARK(YuvMirror)->Unit(benchmark::kMillisecond);
BENCHMARK(OursBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(YuvBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(OursKey)->Unit(benchmark::kMillisecond);
BENCHMARK(OursNegative)->Unit(benchmark::kMillisecond);
BENCHMARK(OursSaturation)->Unit(benchmark::kMillisecond);
BENCHMARK(PixmanOverFull)->Unit(benchmark::kMillisecond);
BENCHMARK(OursWatermark)->Unit(benchmark::kMillisecond);
BENCHMARK(PixmanOverMark)->Unit(benchmark::kMillisecond);
BENCHMARK(YuvBlendMark)->Unit(benchmark::kMillisecond);
BENCHMARK(OursKeyComposite)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterKeyComposite)->Unit(benchmark::kMillisecond);
BENCHMARK(OursCaption)->Unit(benchmark::kMillisecond);
BENCHMARK(QtCaption)->Unit(benchmark::kMillisecond);
BENCHMARK(AllEffects)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Text needs a GUI application; no display is needed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The platform variable must be set before this line, because Qt chooses its platform plugin
  // while constructing the application. The 0 passed to setenv keeps a value the user has already
  // set.
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printf("\nratio ours / reference (formulas differ; below 1: ours faster; goal 1.5, keying 1.0)\n");
  // Each row holds the label, our benchmark and the reference. Several references serve more than
  // one row.
  const char* rows[][3] = {{"black and white vs ARGBGray", "OursGray", "YuvGray"},
                           {"sepia vs ARGBSepia", "OursSepia", "YuvSepia"},
                           {"hue vs ARGBColorMatrix", "OursHue", "YuvColorMatrix"},
                           {"brightness/contrast/gamma vs ARGBColorTable", "OursTone", "YuvColorTable"},
                           {"mirror vs ARGBMirror (half)", "OursMirror", "YuvMirror"},
                           {"overlay blend vs ARGBBlend", "OursBlend", "YuvBlend"},
                           {"negative vs ARGBColorTable", "OursNegative", "YuvColorTable"},
                           {"saturation vs ARGBColorMatrix", "OursSaturation", "YuvColorMatrix"},
                           {"overlay blend vs pixman OVER", "OursBlend", "PixmanOverFull"},
                           {"watermark vs pixman OVER", "OursWatermark", "PixmanOverMark"},
                           {"watermark vs ARGBBlend", "OursWatermark", "YuvBlendMark"},
                           {"keying alone vs ARGBColorMatrix", "OursKey", "YuvColorMatrix"},
                           {"keying + composite vs colorkey + overlay", "OursKeyComposite", "FilterKeyComposite"},
                           {"caption (kept shape) vs QPainter from scratch", "OursCaption", "QtCaption"}};
  for (const auto& row : rows) reporter.PrintRatio("  %-48s %6.2f\n", row[0], row[1], row[2]);
  // Looked up with find, so a run whose filter leaves this benchmark out prints no line for it.
  const auto all = reporter.times.find("AllEffects");
  if (all != reporter.times.end()) printf("  %-48s %6.2f ms (goal < 20)\n", "every effect on, one frame", all->second);
  benchmark::Shutdown();
  return 0;
}
