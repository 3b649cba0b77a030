#include "gui/paint/capture_placeholder_painter.h"

#include <QGuiApplication>

#include "gui/paint/gui_image.h"
#include "gui/paint/image_buffer_paint.h"
#include "media/image/image_buffer.h"
#include "media/video/capture_placeholder.h"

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
  if (qGuiApp) {
    paint.font.Create(nullptr, false, false, kCapturePlaceholderFontWeight, kCapturePlaceholderFontSize);
    paint.textColour = LGuiColorAlpha::FromBytes(0xE8, 0xEA, 0xED);
    paint.DrawTextInRect(kCapturePlaceholderText, kCapturePlaceholderTextLeft, kCapturePlaceholderTextTop,
                         kCapturePlaceholderTextWidth, kCapturePlaceholderTextHeight);
  }
  return true;
}

void LInstallCapturePlaceholderPainter() { LCaptureSetPlaceholderPainter(LPaintCapturePlaceholder); }
