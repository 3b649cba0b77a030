#include "gui/paint/image_button.h"

#include <new>

#include "gui/window/command.h"

bool LPaintImageButton::Create(LWindow* parent, int id) {
  if (!LPaintControl::Create(parent, id)) return false;
  const int s = GetImageSize();
  // A missing resource leaves its image empty: the button then draws nothing.
  (void)normalImage.LoadResourceIDSized(kLImageButtonNormalImage, s, s);
  (void)hotImage.LoadResourceIDSized(kLImageButtonHotImage, s, s);
  return true;
}

void LPaintImageButton::OnMouseLeave() {
  hot = false;
  Invalidate();
}

void LPaintImageButton::OnMouseMove(int, int) {
  hot = true;
  Invalidate();
}

void LPaintImageButton::OnLButtonDown(int, int) { (void)SendParentMessage(kLImageButtonPressedMessage, 0, 0); }

void LPaintImageButton::OnPaint(LPaintContext& context) {
  if (!context.GetPainter()) return;
  const float s = static_cast<float>(GetImageSize());
  GetShownImage().Draw(*context.GetPainter(), 0, 0, s, s);
}

LBitmapPaintContext::~LBitmapPaintContext() { Release(); }

void LBitmapPaintContext::Release() {
  if (m_painter) m_painter->end();
  context = nullptr;
  m_painter.reset();
  m_image.reset();
  m_pixels.reset();
}

bool LBitmapPaintContext::CreateBitmap(int width, int height) {
  Release();
  // Beyond what an image can address the pixels cannot be had.
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
  m_pixels.reset(new (std::nothrow) uint32_t[static_cast<size_t>(width) * static_cast<size_t>(height)]());
  if (!m_pixels) return false;
  m_image = std::make_unique<QImage>(reinterpret_cast<uchar*>(m_pixels.get()), width, height, width * 4,
                                     QImage::Format_RGBA8888_Premultiplied);
  m_painter = std::make_unique<QPainter>(m_image.get());
  // The image's origin is already the top left, so no flip is needed.
  Begin(m_painter.get(), nullptr, QRectF(0, 0, width, height));
  SetAntiAlias(false);
  return true;
}

QImage LBitmapPaintContext::GetImage() const { return m_image ? m_image->copy() : QImage(); }
