/*
 * Builds the placeholder picture in a fixed order: load the image, allocate the buffer at its
 * size, paint it over opaque black, then draw the text in a fitted font. Each failing step returns
 * false before the next one relies on it. The installer hands this function to the capture code,
 * which calls it when it needs the picture.
 */
#include "gui/paint/capture_placeholder_painter.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include "gui/paint/gui_image.h"
#include "gui/paint/image_buffer_paint.h"
#include "media/image/image_buffer.h"
#include "media/video/capture_placeholder.h"

namespace {

// The font of the text: the given size, or the largest below it with which
// the whole text fits its band (the system face is wider than the one the
// band was measured for).
void FitTextFont(LPaintContext& paint) {
  const QRectF band(0, 0, kCapturePlaceholderTextWidth, kCapturePlaceholderTextHeight);
  const QString text = QString::fromUtf8(kCapturePlaceholderText);
  // Steps down one size at a time; at 8 or below the font is accepted even if the text does not
  // fit.
  for (double size = kCapturePlaceholderFontSize;; size -= 1.0) {
    paint.font.Create(nullptr, false, false, kCapturePlaceholderFontWeight, size);
    if (size <= 8.0) return;
    const QFontMetricsF metrics(paint.font.GetQFont(paint.GetPainter()->device()));
    const QRectF used = metrics.boundingRect(band, Qt::AlignCenter | Qt::TextWordWrap, text);
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    // The last condition rejects extra wrapping: text with one line break has two lines and must
    // stay under three line spacings.
    if (used.width() <= band.width() && used.height() <= band.height() &&
        used.height() < metrics.lineSpacing() * (lines + 1))
      return;
  }
}

}  // namespace

bool LPaintCapturePlaceholder(LImageBuffer& picture) {
  LGuiCocoaImage image;
  if (!image.LoadFromResourceID(kCapturePlaceholderImageId)) return false;
  LImageFormat format;
  format.Set(kLPixelFormatBGRA32, image.GetImage().width(), image.GetImage().height());
  if (!picture.Allocate(format)) return false;
  picture.Fill(0xFF000000u);
  LImageBufferPaintContext target(picture);
  LPaintContext& paint = target.paint;
  if (!paint.GetPainter()) return false;
  paint.DrawImage(image, 0, 0);
  // Without an application there are no fonts, so the picture goes out without text and still
  // counts as a success.
  if (qGuiApp) {
    FitTextFont(paint);
    paint.textColour = LGuiColorAlpha::FromBytes(0xE8, 0xEA, 0xED);
    paint.DrawTextInRect(kCapturePlaceholderText, kCapturePlaceholderTextLeft, kCapturePlaceholderTextTop,
                         kCapturePlaceholderTextWidth, kCapturePlaceholderTextHeight);
  }
  return true;
}

void LInstallCapturePlaceholderPainter() { LCaptureSetPlaceholderPainter(LPaintCapturePlaceholder); }
