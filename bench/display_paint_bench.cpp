// The video display's CPU path per new 1920 x 1080 B,G,R,A frame in a
// 1280 x 720 control: the frame is taken from the mailbox, scaled once to
// the display rectangle and drawn (what a paint of the whole control does
// after a put), beside pixman's bilinear scaled composite and libswscale's
// bilinear scale of the same frame to 1280 x 720, which take each frame
// from a mailbox of their own the same way. The put (a copy of the frame
// into the mailbox, which a producer does on its own thread) is not timed. Ours and the reference run in alternating
// rounds in one run; prints ours / reference.
//
// Rows: the control's paint into a control-sized picture of each format a
// window's backing store has; the same through a clipped painter (which the
// scale cannot write past: scaled into the display image, then drawn); the
// same through the window's own repaint
// (host view, backing store and all); a paint of a quarter of the control
// with no new frame (an uncovered part: drawn from the display image); our
// scale alone, with the vector rows and with the plain ones, against pixman
// scaling one frame over and over.
//
//   display_paint_bench [rounds]
#include <pixman.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/bench_alternate.h"
#include "gui/video/display_scale.h"
#include "gui/video/video_display_control.h"
#include "gui/window/views.h"
#include "gui/window/window.h"

namespace {

const int kW = 1920, kH = 1080, kCW = 1280, kCH = 720;

const LImageBuffer& Frame() {
  static LImageBuffer image(LImageFormat(kLPixelFormatBGRA32, kW, kH), true);
  static bool filled = [] {
    uint8_t* p = image.GetWritableData();
    for (uint64_t i = 0; i < image.GetStride() * kH; ++i) p[i] = uint8_t((i * 2654435761u) >> 13);
    for (uint64_t i = 3; i < image.GetStride() * kH; i += 4) p[i] = 255;
    return true;
  }();
  (void)filled;
  return image;
}

// pixman's bilinear composite (source operator) of a 1920 x 1080 picture
// scaled to 1280 x 720 into the target.
class Pixman {
 public:
  explicit Pixman(QImage& target) {
    m_target = pixman_image_create_bits(PIXMAN_a8r8g8b8, target.width(), target.height(),
                                        reinterpret_cast<uint32_t*>(target.bits()), int(target.bytesPerLine()));
    pixman_transform_init_scale(&m_transform, pixman_double_to_fixed(double(kW) / kCW),
                                pixman_double_to_fixed(double(kH) / kCH));
  }
  ~Pixman() { pixman_image_unref(m_target); }
  void Composite(const LImageBuffer& frame, int x, int y, int w, int h) {
    pixman_image_t* source = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(frame.GetData())),
        int(frame.GetStride()));
    pixman_image_set_transform(source, &m_transform);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, m_target, x, y, 0, 0, x, y, w, h);
    pixman_image_unref(source);
  }

 private:
  pixman_image_t* m_target;
  pixman_transform_t m_transform;
};

// The reference's own mailbox: it takes each new frame as the control does.
class Box : public LVideoFrameMailbox {
 public:
  void EvThreadQueuedNotify() override {}
  const LImageBuffer& Take() {
    (void)TakePending();
    return GetCurrent();
  }
};

class Swscale {
 public:
  Swscale() : m_target(LImageFormat(kLPixelFormatBGRA32, kCW, kCH), true) {
    m_context =
        sws_getContext(kW, kH, AV_PIX_FMT_BGRA, kCW, kCH, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  }
  ~Swscale() { sws_freeContext(m_context); }
  void Scale(const LImageBuffer& frame) {
    const uint8_t* sp[4] = {frame.GetData(), nullptr, nullptr, nullptr};
    const int ss[4] = {int(frame.GetStride()), 0, 0, 0};
    uint8_t* dp[4] = {m_target.GetWritableData(), nullptr, nullptr, nullptr};
    const int ds[4] = {int(m_target.GetStride()), 0, 0, 0};
    sws_scale(m_context, sp, ss, 0, kH, dp, ds);
  }

 private:
  LImageBuffer m_target;
  SwsContext* m_context;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 21;

  // The control in a window of its own, the CPU path only.
  LWindow window;
  if (!window.CreateDialogWindow(kCW, kCH) || !window.ShowModeless(nullptr, 2, true)) {
    fprintf(stderr, "no window\n");
    return 1;
  }
  LCocoaPaintControlImpl* view = LCreatePaintControlView(&window, 700, 0, 0, kCW, kCH);
  LVideoDisplayControlBase display;
  display.SetGPUAllowed(false);
  if (!view || !display.Create(&window, 700)) {
    fprintf(stderr, "no control\n");
    return 1;
  }
  for (int i = 0; i < 50 && (display.GetWidth() != kCW || !window.IsReady()); ++i) QApplication::processEvents();
  if (display.GetWidth() != kCW || display.GetHeight() != kCH) {
    fprintf(stderr, "the control is %d x %d\n", display.GetWidth(), display.GetHeight());
    return 1;
  }

  const auto put = [&] {
    if (!display.PutCopy(Frame())) {
      fprintf(stderr, "put failed\n");
      exit(1);
    }
  };
  const auto paintInto = [&](QImage& target, const LRectangle& area) {
    QPainter painter(&target);
    display.Paint(painter, area);
  };
  const LRectangle whole(0, 0, kCW, kCH);

  QImage rgb32(kCW, kCH, QImage::Format_RGB32), argb32(kCW, kCH, QImage::Format_ARGB32_Premultiplied);
  QImage pixmanTarget(kCW, kCH, QImage::Format_ARGB32_Premultiplied);
  Pixman pixman(pixmanTarget);
  Swscale swscale;
  // The references get each frame as the control does: put into a mailbox
  // (not timed), taken, then scaled.
  Box box;
  box.Enable();
  const auto putReference = [&] {
    if (!box.PutCopy(Frame())) {
      fprintf(stderr, "put failed\n");
      exit(1);
    }
  };
  const movra_bench::AlternateSide pixmanNew{putReference, [&] { pixman.Composite(box.Take(), 0, 0, kCW, kCH); }};
  const movra_bench::AlternateSide swscaleNew{putReference, [&] { swscale.Scale(box.Take()); }};
  const movra_bench::AlternateSide pixmanWhole{nullptr, [&] { pixman.Composite(Frame(), 0, 0, kCW, kCH); }};

  printf("1080p B,G,R,A frame into a 1280x720 control, %d rounds\n", rounds);
  movra_bench::PrintAlternatingHeader();
  const movra_bench::AlternateSide paintRgb32{put, [&] { paintInto(rgb32, whole); }};
  const movra_bench::AlternateSide paintArgb32{put, [&] { paintInto(argb32, whole); }};
  movra_bench::PrintAlternating("new frame painted (RGB32 picture) vs pixman",
                                movra_bench::RunAlternating(paintRgb32, pixmanNew, rounds));
  movra_bench::PrintAlternating("new frame painted (ARGB32 premult. picture) vs pixman",
                                movra_bench::RunAlternating(paintArgb32, pixmanNew, rounds));
  // A painter with a clip of its own cannot be written past: the frame is
  // scaled into the display image, which is then drawn.
  const movra_bench::AlternateSide paintClipped{put, [&] {
                                                  QPainter painter(&rgb32);
                                                  painter.setClipRect(0, 0, kCW, kCH);
                                                  display.Paint(painter, whole);
                                                }};
  movra_bench::PrintAlternating("new frame via the display image (clipped) vs pixman",
                                movra_bench::RunAlternating(paintClipped, pixmanNew, rounds));
  movra_bench::PrintAlternating("new frame painted (RGB32 picture) vs libswscale",
                                movra_bench::RunAlternating(paintRgb32, swscaleNew, rounds));
  if (display.GetDisplayRect().right != kCW || display.GetDisplayRect().bottom != kCH) {
    fprintf(stderr, "the frame does not fill the control\n");
    return 1;
  }

  // The window's own repaint: host view, backing store, flush.
  for (int i = 0; i < 200 && !(view->window()->windowHandle() && view->window()->windowHandle()->isExposed()); ++i)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  put();
  view->repaint();
  if (display.HasPending()) {
    fprintf(stderr, "the window does not repaint (visible %d, ready %d, exposed %d)\n", int(view->isVisible()),
            int(window.IsReady()), int(view->window()->windowHandle() && view->window()->windowHandle()->isExposed()));
    return 1;
  }
  printf("  (the window's repaint scales %s)\n",
         display.LastPaintScaledInPlace() ? "straight into the backing store" : "into the display image");
  const movra_bench::AlternateSide repaint{put, [&] { view->repaint(); }};
  movra_bench::PrintAlternating("new frame, window repaint vs pixman",
                                movra_bench::RunAlternating(repaint, pixmanNew, rounds));

  // An uncovered quarter with no new frame: drawn from the display image.
  const LRectangle quarter(kCW / 4, kCH / 4, kCW * 3 / 4, kCH * 3 / 4);
  const movra_bench::AlternateSide paintQuarter{nullptr, [&] { paintInto(rgb32, quarter); }};
  const movra_bench::AlternateSide pixmanQuarter{
      nullptr, [&] { pixman.Composite(Frame(), quarter.left, quarter.top, quarter.GetWidth(), quarter.GetHeight()); }};
  movra_bench::PrintAlternating("quarter repainted, no new frame vs pixman quarter",
                                movra_bench::RunAlternating(paintQuarter, pixmanQuarter, rounds));

  // The scale alone, into a picture of the control's size.
  LImageBuffer target(LImageFormat(kLPixelFormatBGRA32, kCW, kCH), true);
  LDisplayScaler scaler;
  const auto scaleSide = [&](LSimdLevel level) {
    return movra_bench::AlternateSide{nullptr, [&, level] {
                                        scaler.Scale(Frame().GetData(), kW, kH, Frame().GetStride(),
                                                     target.GetWritableData(), kCW, kCH, target.GetStride(), level);
                                      }};
  };
  movra_bench::PrintAlternating("scale alone (vector rows) vs pixman",
                                movra_bench::RunAlternating(scaleSide(LGetSimdLevel()), pixmanWhole, rounds));
  movra_bench::PrintAlternating("scale alone (plain rows) vs pixman",
                                movra_bench::RunAlternating(scaleSide(kSimdNone), pixmanWhole, rounds));
  window.Destroy();
  return 0;
}
