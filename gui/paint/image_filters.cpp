/*
 * Both filters hand a per-pixel function to one shared loop, which works on unpremultiplied
 * channels scaled to 0..1 and returns a new image.
 */
#include "gui/paint/image_filters.h"

#include <algorithm>
#include <cmath>

namespace {

template <typename F>
QImage MapPixels(const QImage& image, F&& f) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    // The non-const scanLine detaches shared pixels, so the caller's image stays unchanged even
    // when the conversion had nothing to convert.
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      float c[4] = {qRed(row[x]) / 255.0f, qGreen(row[x]) / 255.0f, qBlue(row[x]) / 255.0f, qAlpha(row[x]) / 255.0f};
      f(c);
      auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
      row[x] = qRgba(byte(c[0]), byte(c[1]), byte(c[2]), byte(c[3]));
    }
  }
  return out;
}

}  // namespace

void LMakeDarkenedImage(const LGuiImage& source, LGuiCocoaImage& target) {
  target.Release();
  if (!source.IsValid()) return;
  constexpr float saturation = 0.25f, brightness = -0.35f, contrast = 0.25f;
  target.SetImage(MapPixels(source.GetImage(), [](float c[4]) {
    const float luma = 0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2];
    for (int i = 0; i < 3; ++i) {
      // White has luma 1, so v is 1 - 0.35 = 0.65 and ends as 0.15 * 0.25 + 0.5 = 0.5375, byte
      // 137; black ends as 73.
      float v = luma + saturation * (c[i] - luma);
      v += brightness;
      c[i] = (v - 0.5f) * contrast + 0.5f;
    }
  }));
}

QImage LMakeGreyscaleImageRep(const QImage& image, float alphaFactor, float wr, float wg, float wb) {
  return MapPixels(image, [=](float c[4]) {
    const float grey = wr * c[0] + wg * c[1] + wb * c[2];
    c[0] = c[1] = c[2] = grey;
    c[3] *= alphaFactor;
  });
}
