// Small paint-control pieces: the hover image button (bundle images 599 and,
// while the pointer moves over it, 601; a press sends message 57 to its
// window) and a paint context over an offscreen 32-bit bitmap.
#pragma once

#include <QImage>
#include <QPainter>
#include <memory>

#include "gui/paint/gui_image.h"
#include "gui/paint/paint_control.h"

enum : int32_t { kLImageButtonPressedMessage = 57, kLImageButtonNormalImage = 599, kLImageButtonHotImage = 601 };

class LPaintImageButton : public LPaintControl {
 public:
  bool Create(LWindow* parent, int id) override;
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnPaint(LPaintContext& context) override;
  // The image the next painting shows.
  const LGuiImage& GetShownImage() const { return hot ? hotImage : normalImage; }
  int GetImageSize() const { return DluToPixelsX(2.667); }

  bool hot = false;
  LGuiImage normalImage;
  LGuiImage hotImage;
};

// A paint context that draws into its own bitmap: 8 bits per channel, red,
// green, blue, premultiplied alpha, top-left origin, anti-aliasing off.
class LBitmapPaintContext : public LPaintContext {
 public:
  LBitmapPaintContext() = default;
  ~LBitmapPaintContext() override;
  // Replaces the bitmap by one of width x height pixels; false (and no
  // bitmap, so drawing does nothing) when the pixels cannot be had.
  bool CreateBitmap(int width, int height);
  bool HasBitmap() const { return m_painter != nullptr; }
  // A copy of the pixels drawn so far (null without a bitmap).
  QImage GetImage() const;

 private:
  void Release();
  std::unique_ptr<uint32_t[]> m_pixels;
  std::unique_ptr<QImage> m_image;
  std::unique_ptr<QPainter> m_painter;
};
