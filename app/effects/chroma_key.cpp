/*
 * Makes pixels near a key colour transparent and lays the result over a colour, an image or one of
 * sixty stored frames. LChromaKeySource pulls a frame from upstream and passes it to the shared
 * helper, which builds a matcher from the settings, keys the frame in place, fits a background to
 * it and composites the two. A result of 2 sends the frame to a simpler pixel replacement. The
 * matcher must be given its key colour, then its mode, then its thresholds, since the mode picks
 * the scale the thresholds are stored in.
 */
#include "app/effects/chroma_key.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/effects/color_ops.h"
#include "app/effects/effect_gpu.h"
#include "app/effects/overlay_blend.h"
#include "codecs/image/image_scale.h"
#include "core/base/cpu_features.h"
#include "core/threads/process_interface.h"
#include "media/image/gpu/color_matrix.h"

// The weights sum to zero, so a grey gives 128 here and in ChromaCr. Division truncates toward
// zero: pure green gives (-3312641 * 255 - 5000000) / 10000000 = -84, hence Cb 44; its Cr comes to
// 21.
int LChromaKeyMatcher::ChromaCb(int r, int g, int b) {
  // Within 32 bits for channels 0..255 (at most 1.27e9 either way).
  return 128 + (5000000 * b - 1687359 * r - 3312641 * g - 5000000) / 10000000;
}

int LChromaKeyMatcher::ChromaCr(int r, int g, int b) {
  return 128 + (5000000 * r - 813124 * b - 4186876 * g - 5000000) / 10000000;
}

void LChromaKeyMatcher::Reset() {
  edgeSoftness = 0;
  keyB = 0, keyG = 255, keyR = 0;
  greyMode = false;
  // Must follow the key and precede the bounds: it computes the key's chroma and settles greyMode,
  // which selects their scale. 225 and 900 are 15 and 30 squared.
  UpdateMode(2);
  if (greyMode)
    low = 17280, high = 34560;
  else
    low = 225, high = 900;
}

// Leaves low and high alone, so SetThresholds must run again after a switch between grey and
// coloured. In grey mode keyCb and keyCr keep their earlier values; MatchPixel does not read them
// there.
void LChromaKeyMatcher::UpdateMode(int mode) {
  if (mode == 0) {
    greyMode = true;
    return;
  }
  if (mode == 1) {
    greyMode = false;
  } else {
    // A nearly neutral key has too little chroma to stand out from other greys, so it is judged on
    // B, G and R instead. Channels 126, 130 and 128 spread by 4 and count as grey; a spread of 5
    // does not.
    const int spread = std::max({keyB, keyG, keyR}) - std::min({keyB, keyG, keyR});
    greyMode = spread < 5;
    if (greyMode) return;
  }
  keyCb = ChromaCb(keyR, keyG, keyB);
  keyCr = ChromaCr(keyR, keyG, keyB);
}

// Does not reconsider greyMode: call UpdateMode afterwards, as a new key may be grey where the old
// one was not.
void LChromaKeyMatcher::SetKeyColor(int red, int green, int blue) {
  if (red == keyR && green == keyG && blue == keyB) return;
  keyR = uint8_t(red), keyG = uint8_t(green), keyB = uint8_t(blue);
  if (!greyMode) {
    keyCb = ChromaCb(keyR, keyG, keyB);
    keyCr = ChromaCr(keyR, keyG, keyB);
  }
}

void LChromaKeyMatcher::SetThresholds(int first, int second) {
  const int a = uint8_t(first), b = uint8_t(second);
  int lowSource, highSource;
  if (a < b) {
    lowSource = a, highSource = b;
  } else {
    // Equal or reversed inputs are put in order and the upper one raised by one, so high stays
    // above low and the gap can be divided by. 30 and 15 give 15 and 31; 255 and 255 give 254 and
    // 255.
    lowSource = std::min(b, 254), highSource = std::min(a, 254) + 1;
  }
  if (greyMode) {
    // Grey distances are weighted squares, at 1152 per step about ten times kChromaToleranceStep;
    // coloured ones are squared chroma distances, so the step itself is squared.
    low = 1152 * lowSource, high = 1152 * highSource;
  } else {
    low = lowSource * lowSource, high = highSource * highSource;
  }
}

void LChromaKeyMatcher::MatchPixel(const uint8_t in[4], uint8_t out[4]) const {
  const int B = in[0], G = in[1], R = in[2], A = in[3];
  int d;
  if (greyMode) {
    d = 3 * (B - keyB) * (B - keyB) + 4 * (G - keyG) * (G - keyG) + 2 * (R - keyR) * (R - keyR);
  } else {
    const int cb = ChromaCb(R, G, B), cr = ChromaCr(R, G, B);
    d = (keyCb - cb) * (keyCb - cb) + (keyCr - cr) * (keyCr - cr);
  }
  if (d < low) {
    memset(out, 0, 4);
    return;
  }
  if (d >= high) {
    // Callers may key in place, and memcpy must not be given overlapping ranges.
    if (out != in) memcpy(out, in, 4);
    return;
  }
  const int f = greyMode ? 255 - int((255LL * d + 584970) / 585225) : int(int64_t(d - low) * 255 / (high - low));
  // Colour is scaled by both f and the incoming alpha; 65025 is 255 squared. With a coloured key
  // and bounds 225 and 900, d = 300 gives f = 75 * 255 / 675 = 28, and an opaque B of 200 becomes
  // 21. The product cannot exceed min(f, A), so no channel ends above the stored alpha.
  out[0] = uint8_t(B * f * A / 65025);
  out[1] = uint8_t(G * f * A / 65025);
  out[2] = uint8_t(R * f * A / 65025);
  out[3] = uint8_t(std::min(f, A));
}

void LChromaKeyMatcher::AddUniforms(LColorMatrix& uniforms) const {
  // Brings distances to channels of 0..1: 585225 is (3 + 4 + 2) * 255 * 255, the largest grey
  // distance. The default bounds become about 0.0035 and 0.0138, and the first row's last value,
  // one over the band's width, about 96.3.
  const double n = greyMode ? 585225.0 : 65025.0;
  const double l = low / n, h = high / n;
  uniforms.AddRow(float(l), float(h), greyMode ? 1.0f : 0.0f, float(1.0 / (h - l)));
  uniforms.AddRow(keyR / 255.0f, keyG / 255.0f, keyB / 255.0f, 1.0f);
  uniforms.AddRow(keyCb / 255.0f, keyCr / 255.0f, 0.0f, 1.0f);
}

void LChromaKeyImageBGRA(const LChromaKeyMatcher& matcher, LImageBuffer& image) {
  if (image.IsOnGPU()) {
    LColorMatrix uniforms;
    matcher.AddUniforms(uniforms);
    // A GPU run that reports failure falls through to the row loop below.
    if (LGPURunEffect(LGPUChromaKeySet(), uniforms, image)) return;
  }
  const int width = image.GetWidth();
  LImageBuffer::RowIterator rows(image);
  if (!rows.IsValid()) return;
  const auto row = LCPUHasFeature(kLCPUFeatureAVX2) ? LChromaKeyRowBGRAAVX2 : LChromaKeyRowBGRAPlain;
  do {
    row(matcher, rows.GetRow(), width);
  } while (rows.Next());
}

void LChromaKeyRowBGRAPlain(const LChromaKeyMatcher& matcher, uint8_t* p, int n) {
  for (int x = 0; x < n; ++x, p += 4) matcher.MatchPixel(p, p);
}

namespace {

inline LRgb8 Replicate555(uint32_t p) {
  // The top bits are repeated in the empty low bits so that full scale stays full: 31 becomes 255
  // and 16 becomes 132. A plain shift would stop at 248.
  const int r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
  return {(r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2)};
}
inline LRgb8 Replicate565(uint32_t p) {
  const int r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
  return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

// The keying driver of formats 1 to 5 (format 0 keys whole pictures).
void KeyRows(const LChromaKeyMatcher& m, LImageBuffer& image) {
  const int code = image.GetPixelFormat(), width = image.GetWidth();
  LImageBuffer::RowIterator rows(image);
  if (!rows.IsValid()) return;
  do {
    uint8_t* p = rows.GetRow();
    for (int x = 0; x < width; ++x) {
      uint8_t px[4];
      switch (code) {
        case 5:
          px[0] = p[2], px[1] = p[1], px[2] = p[0], px[3] = p[3];
          m.MatchPixel(px, px);
          p[0] = px[2], p[1] = px[1], p[2] = px[0], p[3] = px[3];
          p += 4;
          break;
        case 1:
          // There is no alpha to store, so the pixel is keyed as opaque and its new alpha dropped:
          // a fully keyed pixel ends black.
          px[0] = p[0], px[1] = p[1], px[2] = p[2], px[3] = 255;
          m.MatchPixel(px, px);
          memcpy(p, px, 3);
          p += 3;
          break;
        default: {
          uint16_t v;
          memcpy(&v, p, 2);
          const LRgb8 c = code == 2 ? Replicate565(v) : Replicate555(v);
          px[0] = uint8_t(c.b), px[1] = uint8_t(c.g), px[2] = uint8_t(c.r);
          // Format 3 reads the top bit as alpha 0 or 255 and sets it again when the keyed alpha is
          // at least 128. Format 4 carries the bit through untouched.
          px[3] = code == 3 ? ((v & 0x8000) ? 255 : 0) : 255;
          m.MatchPixel(px, px);
          if (code == 2)
            v = LPack565(px[2], px[1], px[0]);
          else if (code == 3)
            v = uint16_t(LPack555(px[2], px[1], px[0]) | (px[3] & 0x80 ? 0x8000 : 0));
          else
            v = uint16_t(LPack555(px[2], px[1], px[0]) | (v & 0x8000));
          memcpy(p, &v, 2);
          p += 2;
          break;
        }
      }
    }
  } while (rows.Next());
}

// The background at the frame's size: scaled (once) and stored back.
bool FitToFrame(LImageBuffer& background, const LImageBuffer& frame) {
  if (!background.IsValid()) return false;
  if (background.IsSameSize(frame) && background.IsSamePixelFormat(frame)) return true;
  // Work goes on in local buffers, so a failure leaves the stored background as it was. After
  // success the original size is gone, and a frame of another size is scaled from this copy.
  LImageBuffer scaled;
  if (!LImageBufferScale(background, scaled, frame.GetWidth(), frame.GetHeight(), false, kLImageScaleSmooth))
    return false;
  if (!scaled.IsSamePixelFormat(frame)) {
    LImageBuffer converted;
    if (!converted.Allocate(LImageFormat(frame.GetPixelFormat(), frame.GetWidth(), frame.GetHeight())) ||
        !converted.ConvertFrom(scaled))
      return false;
    scaled = std::move(converted);
  }
  background = std::move(scaled);
  return true;
}

}  // namespace

LChromaKeyEffectSettings::LChromaKeyEffectSettings() {
  if (backgroundImage.Allocate(LImageFormat(kLPixelFormatBGRA32, 100, 100))) (void)backgroundImage.Fill(0xFFFFFFFFu);
}

void LChromaKeyHelper::SetEnabled(bool on) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_settings->enabled = on;
}

void LChromaKeyHelper::SetMode(int mode) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_settings->mode = mode;
}

void LChromaKeyHelper::SetBackgroundColour(const LGuiColor& colour) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_settings->backgroundColor = colour;
}

void LChromaKeyHelper::SetKeyColour(const LGuiColor& colour) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_settings->keyColor = colour;
  // Key and ReplaceFallback read these bytes, not keyColor, so both forms must change together.
  m_settings->keyPixel[0] = colour.GetBlue8();
  m_settings->keyPixel[1] = colour.GetGreen8();
  m_settings->keyPixel[2] = colour.GetRed8();
}

void LChromaKeyHelper::SetTolerance(int step) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Step 15 is stored as about 1728. Key divides by the same constant to get the step back, while
  // ReplaceFallback compares its weighted squared distance with the stored value directly.
  m_settings->tolerance = float(std::clamp(step, 0, 255) * kChromaToleranceStep);
}

void LChromaKeyHelper::SetBackgroundImage(LImageBuffer& image) {
  if (!image.IsValid()) return;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_settings->backgroundImage.TakeFrom(image);
}

void LChromaKeyHelper::SetBackgroundFrame(int n, LImageBuffer& image) {
  if (n < 0 || n > 59 || !image.IsValid()) return;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  LImageBuffer& frame = m_settings->backgroundFrames[n];
  // Emptied first, so that a failed conversion leaves an empty slot and not the old frame.
  frame.Reset();
  if (image.GetPixelFormat() == kLPixelFormatBGRA32) {
    frame.TakeFrom(image);
  } else if (frame.Allocate(LImageFormat(kLPixelFormatBGRA32, image.GetWidth(), image.GetHeight()))) {
    if (!frame.ConvertFrom(image)) frame.Reset();
  }
}

// Results 1 (stopped) and 2 (unusable buffer or format) are returned before any pixel changes.
int LChromaKeyHelper::Key(LProcessInterface* job, LImageBuffer& frame) {
  LChromaKeyMatcher matcher;
  matcher.SetKeyColor(m_settings->keyPixel[2], m_settings->keyPixel[1], m_settings->keyPixel[0]);
  matcher.UpdateMode(2);
  const int t = int(std::trunc(m_settings->tolerance / kChromaToleranceStep));
  // Must come after UpdateMode. Step 15 gives 15 and 16, so with a coloured key the soft edge
  // covers distances 225 to 255.
  matcher.SetThresholds(t, t + 1);
  if (job && job->IsToStop()) return 1;
  const int code = frame.GetPixelFormat();
  if (code < 0 || code > 5 || !frame.IsValid() || frame.IsPlanar()) return 2;
  if (code == 0)
    LChromaKeyImageBGRA(matcher, frame);
  else
    KeyRows(matcher, frame);
  if (job) job->SetProgress(1.0);
  return 0;
}

bool LChromaKeyHelper::PrepareBackground(LProcessInterface* job, const LImageBuffer& frame, int mode,
                                         LImageBuffer& colourFill, const LImageBuffer** background) {
  *background = nullptr;
  if (mode == 1) {
    const LGuiColor c = m_settings->backgroundColor;
    const uint8_t colour[4] = {c.GetBlue8(), c.GetGreen8(), c.GetRed8(), 255};
    uint32_t packed;
    memcpy(&packed, colour, 4);
    // The fill of an earlier frame serves while nothing changed.
    if (&colourFill == &m_colourFill && colourFill.IsValid() && colourFill.IsSameSize(frame) &&
        colourFill.IsSamePixelFormat(frame) && packed == m_fillColour) {
      *background = &colourFill;
      return true;
    }
    colourFill.Reset();
    if (!colourFill.Allocate(LImageFormat(frame.GetPixelFormat(), frame.GetWidth(), frame.GetHeight()))) return false;
    if (colourFill.FillWithProgress(job, colour) != 0) {
      // Dropped so that a half-painted buffer cannot pass for a finished one on the next frame.
      colourFill.Reset();
      return false;
    }
    m_fillColour = packed;
    *background = &colourFill;
    return true;
  }
  LImageBuffer* stored = nullptr;
  if (mode == 0) {
    stored = &m_settings->backgroundImage;
  } else {
    const int i = m_ring;
    // The ring advances before the slot is tried, so an empty slot uses up its turn too; after 59
    // comes 0.
    m_ring = (m_ring + 1) % 60;
    stored = &m_settings->backgroundFrames[i];
  }
  if (!FitToFrame(*stored, frame)) return false;
  *background = stored;
  return true;
}

int LChromaKeyHelper::KeyAndComposite(LProcessInterface* job, LImageBuffer& frame, int mode) {
  const int keyed = Key(job, frame);
  if (keyed != 0) return keyed;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const LImageBuffer* background = nullptr;
  if (!PrepareBackground(job, frame, mode, m_colourFill, &background)) {
    // Tells an interrupted fill from a missing background: a 2 here would make ReadFrame start
    // ReplaceFallback after a stop.
    if (job && job->IsToStop()) return 1;
    // An empty ring slot: the keyed pixels stay as the matcher left them.
    return mode == 2 ? 0 : 2;
  }
  // The keyed frame covers its background exactly: a full-frame placement,
  // premultiplied as the matcher leaves its pixels.
  LImageOverlayBlend record;
  record.SetFullFrame(&frame);
  record.premultiplied = true;
  return Composite(job, frame, *background, record);
}

// Decides yes or no for each pixel, with no soft edge. Mode 1 takes the colour straight from the
// settings, so no fill is prepared for it.
int LChromaKeyHelper::ReplaceFallback(LImageBuffer& frame, int mode) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const int code = frame.GetPixelFormat();
  if (!frame.IsValid() || (code != 0 && code != 1)) return 2;
  LImageBuffer colourFill;
  const LImageBuffer* background = nullptr;
  if (mode != 1 && !PrepareBackground(nullptr, frame, mode, colourFill, &background)) return 2;
  const int bpp = code == 0 ? 4 : 3;
  const int kB = m_settings->keyPixel[0], kG = m_settings->keyPixel[1], kR = m_settings->keyPixel[2];
  const LGuiColor c = m_settings->backgroundColor;
  const float tolerance = m_settings->tolerance;
  uint8_t* base = frame.GetWritableData();
  const uint8_t* back = background ? background->GetData() : nullptr;
  if (!base || (background && !back)) return 2;
  for (int y = 0; y < frame.GetHeight(); ++y) {
    uint8_t* p = base + uint64_t(y) * frame.GetStride();
    const uint8_t* q = back ? back + uint64_t(y) * background->GetStride() : nullptr;
    for (int x = 0; x < frame.GetWidth(); ++x, p += bpp) {
      const int B = p[0], G = p[1], R = p[2];
      // Blue and red trade weights once the two reds sum to 256. With a green key and step 15,
      // B,G,R of 40,215,40 gives 0.9 * 1600 = 1440, under 1728 and replaced; 50,205,50 gives 2250
      // and stays.
      const float wB = kR + R < 256 ? 0.3f : 0.2f, wR = kR + R < 256 ? 0.2f : 0.3f;
      const float d =
          wB * float((B - kB) * (B - kB)) + 0.4f * float((G - kG) * (G - kG)) + wR * float((R - kR) * (R - kR));
      if (d > tolerance) continue;
      if (q) {
        memcpy(p, q + size_t(x) * bpp, size_t(bpp));
      } else {
        p[0] = c.GetBlue8(), p[1] = c.GetGreen8(), p[2] = c.GetRed8();
        if (bpp == 4) p[3] = 255;
      }
    }
  }
  return 0;
}

// Returns false only when the upstream read fails; a frame that cannot or should not be keyed is
// passed on as delivered.
bool LChromaKeySource::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (!m_upstream.ReadFrame(owner, frame, waitMs)) return false;
  if (!m_helper || !m_helper->IsEnabled()) return true;
  LImageBuffer& image = frame.GetImage();
  const int code = image.GetPixelFormat();
  if (code != 0 && code != 1) return true;
  const int mode = m_helper->GetMode();
  if (mode == 0 && !m_helper->HasBackgroundImage()) return true;
  if (m_helper->KeyAndComposite(owner, image, mode) == 2) (void)m_helper->ReplaceFallback(image, mode);
  return true;
}
