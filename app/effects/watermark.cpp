/*
 * Blends a watermark into the frames that pass through a video node. SetImage does the costly work
 * once, scaling the image and multiplying its colours by their alpha, so that Blend needs one
 * multiplication per channel for each frame. ReadFrame pulls a frame from upstream and hands it to
 * the shared state, whose lock guards the image and its rectangle. LWatermarkPlacement works out
 * from the settings a rectangle of the kind SetImage takes.
 */
#include "app/effects/watermark.h"

#include <algorithm>
#include <cstring>

#include "app/effects/color_rows.h"
#include "codecs/image/image_scale.h"
#include "core/settings/settings.h"
#include "media/video/pixel_format_node.h"

LWatermarkSource2::LWatermarkSource2(const LVideoSourcePtr& upstream)
    : LVideoSourceFilter(upstream),
      m_state(std::make_shared<LWatermarkState>(m_format.GetWidth(), m_format.GetHeight())) {
  // Blending works on B,G,R,A and B,G,R: other upstreams deliver B,G,R,A
  // through the format adapter (this node's own format keeps the copy).
  if (upstream.GetFormat().GetPixelFormat() > 1) m_upstream = CreatePixelFormatSource(upstream, kLPixelFormatBGRA32);
}

LWatermarkSource2* CreateWatermarkSource(const LVideoSourcePtr& upstream) { return new LWatermarkSource2(upstream); }

LRectangle LWatermarkState::GetRect() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  LRectangle r;
  r.left = m_left, r.top = m_top, r.right = m_right, r.bottom = m_bottom;
  return r;
}

void LWatermarkState::SetImage(const LImageBuffer& image, const LRectangle& r, float opacity) {
  if (!image.IsValid() || r.left >= r.right || r.top >= r.bottom) return;
  int frameW, frameH;
  {
    // The lock is held only to read the frame size and, at the end, to swap in the result. Scaling
    // and premultiplying run outside it, so Blend on another thread is not held up by them.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    frameW = m_frameWidth, frameH = m_frameHeight;
  }
  const int w = std::min(frameW, r.right - r.left), h = std::min(frameH, r.bottom - r.top);
  if (w < 1 || h < 1) return;
  // A rectangle that sticks out is moved inside, not cropped: in a frame 640 wide, 600..700 keeps
  // its width of 100 and becomes 540..640. The left and top edges therefore never go negative.
  const int left = r.left < 0 ? 0 : r.right > frameW ? frameW - w : r.left;
  const int top = r.top < 0 ? 0 : r.bottom > frameH ? frameH - h : r.top;
  LImageBuffer scaled;
  if (!LImageBufferScale(image, scaled, w, h, false, kLImageScaleSmooth)) return;
  LImageBuffer prepared;
  if (scaled.GetPixelFormat() == kLPixelFormatBGRA32) {
    prepared = std::move(scaled);
  } else if (!prepared.Allocate(LImageFormat(kLPixelFormatBGRA32, w, h)) || !prepared.ConvertFrom(scaled)) {
    return;
  }
  // The clamp keeps v below within 0..255, which the byte casts rely on.
  const float k = std::clamp(opacity, 0.0f, 1.0f);
  LImageBuffer::RowIterator rows(prepared);
  if (!rows.IsValid()) return;
  do {
    uint8_t* p = rows.GetRow();
    for (int x = 0; x < w; ++x, p += 4) {
      // With alpha 200 and opacity 0.5, v is 100: a channel of 255 is stored as 100 and the alpha
      // byte as 155. Over a frame value of 100, LWatermarkBlend then gives 100 + 100 x 155 / 255 =
      // 160.
      const int v = int(p[3] * k);
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] * v / 255);
      p[3] = uint8_t(255 - v);
    }
  } while (rows.Next());
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Image and rectangle change under one lock, because Blend finds the overlay's rows from m_top
  // and would otherwise pair new pixels with an old position.
  m_image = std::move(prepared);
  m_left = left, m_top = top, m_right = left + w, m_bottom = top + h;
}

bool LWatermarkSource2::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  const bool ok = m_upstream.ReadFrame(owner, frame, waitMs);
  if (!ok || !IsEnabled()) return ok;
  m_state->Blend(frame.GetImage());
  return true;
}

void LWatermarkState::Blend(LImageBuffer& image) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const int code = image.GetPixelFormat();
  if (!image.IsValid() || !m_image.IsValid() || (code != 0 && code != 1)) return;
  const int bpp = code == 0 ? 4 : 3;
  // The rectangle as it lies on this frame: clipped to the frame's own
  // width, height and row bytes, whatever size the node was set up for.
  const int right = std::min({m_right, image.GetWidth(), int(image.GetStride() / bpp)});
  const int bottom = std::min(m_bottom, image.GetHeight());
  // Only the right and bottom edges need clipping to the frame, since SetImage keeps the left and
  // top ones at 0 or more.
  if (m_left >= right || m_top >= bottom) return;
  uint8_t* base = image.GetWritableData();
  const uint8_t* overlay = m_image.GetData();
  if (!base || !overlay) return;
  const auto row = LGetColorRows().watermark;
  for (int y = m_top; y < bottom; ++y) {
    uint8_t* f = base + uint64_t(y) * image.GetStride() + uint64_t(m_left) * bpp;
    const uint8_t* o = overlay + uint64_t(y - m_top) * m_image.GetStride();
    if (bpp == 4) {
      row(f, o, right - m_left);
      continue;
    }
    for (int x = m_left; x < right; ++x, f += bpp, o += 4) {
      const int a = o[3];
      f[0] = LWatermarkBlend(o[0], f[0], a);
      f[1] = LWatermarkBlend(o[1], f[1], a);
      f[2] = LWatermarkBlend(o[2], f[2], a);
      if (bpp == 4) f[3] = 255;
    }
  }
}

// While the lock is held, a blend or an image swap on another thread waits until the upstream call
// returns. Seek takes it even when the watermark is off; Start and Stop take it only when it is
// on.
bool LWatermarkSource2::Seek(int64_t timeMs) {
  std::lock_guard<std::recursive_mutex> lock(m_state->GetLock());
  return m_upstream.Seek(timeMs);
}

bool LWatermarkSource2::Start(LSyncClockBase* clock) {
  if (!IsEnabled()) return m_upstream.Start(clock);
  std::lock_guard<std::recursive_mutex> lock(m_state->GetLock());
  return m_upstream.Start(clock);
}

bool LWatermarkSource2::Stop() {
  if (!IsEnabled()) return m_upstream.Stop();
  std::lock_guard<std::recursive_mutex> lock(m_state->GetLock());
  return m_upstream.Stop();
}

LRectangle LWatermarkPlacement(int W, int H, int imageWidth, int imageHeight) {
  const char* section = "OverlayEffect";
  char type[64] = {};
  (void)_LUserSettingGetString(section, "SettingsType", "Percent", type);  // missing: the default
  if (strcmp(type, "Percent") != 0) {
    const int w = LUserSettingGetInt(section, "WatermarkWidth", 100);
    const int h = LUserSettingGetInt(section, "WatermarkHeight", 100);
    const int x = LUserSettingGetInt(section, "WatermarkPositionX", 5);
    const int y = LUserSettingGetInt(section, "WatermarkPositionY", 5);
    return LRectangle(x, y, x + w, y + h);
  }
  const int a = std::min(LUserSettingGetInt(section, "HorizontalAlign", 2), 2);
  const int v = std::min(LUserSettingGetInt(section, "VerticalAlign", 2), 2);
  const int mx = LUserSettingGetInt(section, "MarginXPercent", 0);
  const int my = LUserSettingGetInt(section, "MarginYPercent", 0);
  const int r = LUserSettingGetInt(section, "ResizeValue", 10);
  // By default, in a 1920 x 1080 frame with a 400 x 200 image, w is 192 and h is 96, and the
  // rectangle is 1728, 984, 1920, 1080.
  const int w = W * r / 100;
  int h;
  // An image width of 0 gives height 0 instead of a division by zero; SetImage ignores such an
  // empty rectangle.
  if (LUserSettingGetInt(section, "KeepAspectRatio", 1) == 0)
    h = r * H / 100;
  else
    h = imageWidth ? w * imageHeight / imageWidth : 0;
  // Alignment 0 measures the margin from the left or top edge, 1 centres without a margin, and 2
  // measures from the right or bottom edge.
  const int x = a == 0 ? mx * W / 100 : a == 1 ? W / 2 - W * r / 200 : a == 2 ? W - mx * W / 100 - w : 0;
  const int y = v == 0 ? my * H / 100 : v == 1 ? H / 2 - h / 2 : v == 2 ? H - my * H / 100 - h : 0;
  return LRectangle(x, y, x + w, y + h);
}
