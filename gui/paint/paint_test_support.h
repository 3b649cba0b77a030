// Shared by the painting tests: a Qt application on the offscreen platform
// (or the X server of DISPLAY for tests labelled x11), images compared by
// PSNR, and SVG rendered by the reference renderer.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/testing/test_support.h"

namespace movra_paint_testing {

// The application of the test program, made on first use; without x11 the
// offscreen platform, so no display is needed.
inline QApplication* EnsureApplication(bool onX11 = false) {
  static QApplication* app = [onX11] {
    if (!onX11) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    unsetenv("QT_SCREEN_SCALE_FACTORS");
    static int argc = 1;
    static char name[] = "movra-test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return app;
}

// PSNR of the RGB channels of two images of one size composed over white.
inline double PSNR(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 0;
  const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      auto over = [](QRgb c, int channel) {
        const double alpha = qAlpha(c) / 255.0;
        return channel * alpha + 255 * (1 - alpha);
      };
      const double dr = over(p[col], qRed(p[col])) - over(q[col], qRed(q[col]));
      const double dg = over(p[col], qGreen(p[col])) - over(q[col], qGreen(q[col]));
      const double db = over(p[col], qBlue(p[col])) - over(q[col], qBlue(q[col]));
      sum += dr * dr + dg * dg + db * db;
    }
  }
  const double mse = sum / (3.0 * x.width() * x.height());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The reference rendering of an SVG document (rsvg-convert), null when it
// cannot be made.
inline QImage RenderSVG(const std::string& folder, const std::string& name, const std::string& svg) {
  const std::string in = folder + "/" + name + ".svg", out = folder + "/" + name + ".png";
  movra_testing::WriteFile(in, svg);
  int status = -1;
  movra_testing::ReadCommand("rsvg-convert -o '" + out + "' '" + in + "' 2>&1", &status);
  if (status != 0) return QImage();
  return QImage(QString::fromStdString(out));
}

}  // namespace movra_paint_testing
