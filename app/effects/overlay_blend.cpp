/*
 * Blends one overlay picture onto a frame, or onto a separate base with the result going to a
 * destination. The public functions check the format and the job, then reach BlendPlaced, which
 * has the placement record work out the visible rectangle and runs RowBlend over it row by row.
 * The record is both input and output: Place writes the position and clipping back into it, so one
 * record must not serve two blends at the same time.
 */
#include "app/effects/overlay_blend.h"

#include <algorithm>
#include <cstring>

#include "app/effects/color_ops.h"
#include "app/effects/color_rows.h"
#include "core/settings/settings.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"

namespace {

const char kOverlaySection[] = "OverlayEffect";

// Callers have already limited code to 0 to 5, so whatever is left over here is one of the 16-bit
// formats.
int BytesPerPixel(int code) { return code == 0 || code == 5 ? 4 : code == 1 ? 3 : 2; }

// memcpy lets a 16-bit pixel be read from any byte address without an alignment or aliasing
// problem.
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

// RGB555 widened by bit replication (the composite's own form).
inline LRgb8 Replicate555(uint32_t p) {
  // Copying the top bits into the low ones makes the range reach both ends: 31 gives 248 | 7 =
  // 255, and 16 gives 128 | 4 = 132.
  const int r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
  return {(r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2)};
}

// Blends a run of pixels in one format. Straight overlays weigh the overlay by alpha times pixel
// alpha out of 65025 (255 x 255); premultiplied ones are first laid over the base, and that result
// is then mixed with the base by alpha out of 255.
struct RowBlend {
  int code;
  bool premultiplied;
  int alpha;
  bool replicate555;  // format 4 widened by bit replication (the composite)

  // n pixels of overlay o over base b into d (d may be b or o).
  void Run(uint8_t* d, const uint8_t* b, const uint8_t* o, int n) const {
    const int A = alpha;
    switch (code) {
      case 0:
      case 5:
        if (!premultiplied) {
          LGetColorRows().blend(d, b, o, n, A);
          break;
        }
        if (A == 255) {
          LGetColorRows().over(d, b, o, n);
          break;
        }
        // With alpha 128, base 200, overlay colour 100 and overlay alpha 100, k is 155, s is 121 +
        // 100 = 221 and the result is 210. The min catches colours larger than their own alpha
        // allows. k is read before d is written, which matters when d is o.
        for (int i = 0; i < n; ++i, d += 4, b += 4, o += 4) {
          const int k = 255 - o[3];
          for (int c = 0; c < 3; ++c) {
            const int s = std::min(255, k * b[c] / 255 + o[c]);
            d[c] = uint8_t((A * s + (255 - A) * b[c]) / 255);
          }
          d[3] = 255;
        }
        break;
      case 1:
        for (int i = 0; i < n; ++i, d += 3, b += 3, o += 3) {
          if (!premultiplied) {
            // These pixels carry no alpha and count as 255, so alpha 128 gives a weight of 32640
            // out of 65025, and 255 over 0 becomes 128.
            const int c = A * 255;
            for (int k = 0; k < 3; ++k) d[k] = uint8_t((c * o[k] + (65025 - c) * b[k]) / 65025);
          } else {
            for (int k = 0; k < 3; ++k) d[k] = uint8_t(A == 255 ? o[k] : (A * o[k] + (255 - A) * b[k]) / 255);
          }
        }
        break;
      case 2:
        for (int i = 0; i < n; ++i, d += 2, b += 2, o += 2) {
          const uint16_t op = Load16(o), bp = Load16(b);
          // An opaque overlay replaces the pixel, so the word is copied whole without being
          // unpacked and packed again.
          if (premultiplied && A == 255) {
            Store16(d, op);
            continue;
          }
          const LRgb8 oc = LExpand565(op), bc = LExpand565(bp);
          int r, g, bl;
          if (!premultiplied) {
            const int c = A * 255, e = 65025 - c;
            r = (oc.r * c + bc.r * e) / 65025, g = (oc.g * c + bc.g * e) / 65025, bl = (oc.b * c + bc.b * e) / 65025;
          } else {
            r = (A * oc.r + bc.r * (255 - A)) / 255, g = (A * oc.g + bc.g * (255 - A)) / 255,
            bl = (A * oc.b + bc.b * (255 - A)) / 255;
          }
          Store16(d, LPack565(r, g, bl));
        }
        break;
      case 3:
        for (int i = 0; i < n; ++i, d += 2, b += 2, o += 2) {
          const uint16_t op = Load16(o), bp = Load16(b);
          const LRgb8 oc = LExpand555(op), bc = LExpand555(bp);
          const bool opaque = (op & 0x8000) != 0;
          int r, g, bl;
          if (!premultiplied) {
            // The top bit is the pixel's whole alpha: when it is clear the weight is 0 and the
            // base colour stays.
            const int c = (opaque ? 255 : 0) * A, e = 65025 - c;
            r = (oc.r * c + bc.r * e) / 65025, g = (oc.g * c + bc.g * e) / 65025, bl = (oc.b * c + bc.b * e) / 65025;
          } else {
            // A clear top bit adds the base to the overlay colour, a set one hides the base; the
            // sum is capped at 255.
            const int sr = std::min(255, oc.r + (opaque ? 0 : bc.r));
            const int sg = std::min(255, oc.g + (opaque ? 0 : bc.g));
            const int sb = std::min(255, oc.b + (opaque ? 0 : bc.b));
            if (A == 255) {
              r = sr, g = sg, bl = sb;
            } else {
              r = (A * sr + bc.r * (255 - A)) / 255, g = (A * sg + bc.g * (255 - A)) / 255,
              bl = (A * sb + bc.b * (255 - A)) / 255;
            }
          }
          Store16(d, uint16_t(LPack555(r, g, bl) | 0x8000));
        }
        break;
      default:  // 4
        for (int i = 0; i < n; ++i, d += 2, b += 2, o += 2) {
          const uint16_t op = Load16(o), bp = Load16(b);
          if (premultiplied && A == 255) {
            // This path keeps the top bit already in the destination, while the mixing path below
            // sets it. It is read before the store because both touch the same word.
            const uint16_t own = Load16(d) & 0x8000;
            Store16(d, uint16_t((op & 0x7FFF) | own));
            continue;
          }
          const LRgb8 oc = replicate555 ? Replicate555(op) : LExpand555(op);
          const LRgb8 bc = replicate555 ? Replicate555(bp) : LExpand555(bp);
          int r, g, bl;
          if (!premultiplied) {
            const int c = A * 255, e = 65025 - c;
            r = (oc.r * c + bc.r * e) / 65025, g = (oc.g * c + bc.g * e) / 65025, bl = (oc.b * c + bc.b * e) / 65025;
          } else {
            r = (A * oc.r + bc.r * (255 - A)) / 255, g = (A * oc.g + bc.g * (255 - A)) / 255,
            bl = (A * oc.b + bc.b * (255 - A)) / 255;
          }
          Store16(d, uint16_t(LPack555(r, g, bl) | 0x8000));
        }
        break;
    }
  }
};

// The blend of one placed overlay; base and destination share a size and
// the overlay's pixel format must be theirs.
int BlendPlaced(LImageOverlayPlacement& p, LImageBuffer& destination, const LImageBuffer& base, bool composite) {
  // The format test comes before Place, so a refused overlay leaves the record's position fields
  // untouched.
  if (!destination.IsValid() || !base.IsValid()) return 2;
  const LImageBuffer* overlay = p.image;
  if (!overlay || !overlay->IsValid()) return 0;
  const int code = base.GetPixelFormat();
  if (code < 0 || code > 5) return int(code);
  if (overlay->GetPixelFormat() != code || destination.GetPixelFormat() != code) return 0;
  // The smaller of both sizes bounds the clipping, so no row or column runs past either buffer.
  const int width = std::min(base.GetWidth(), destination.GetWidth());
  const int height = std::min(base.GetHeight(), destination.GetHeight());
  if (!p.Place(width, height)) return 0;
  uint8_t* d0 = destination.GetWritableData();
  const uint8_t* b0 = base.GetData();
  const uint8_t* o0 = overlay->GetData();
  if (!d0 || !b0 || !o0) return 2;
  const int bpp = BytesPerPixel(code);
  // An alpha outside 0 to 255 would make one of the two weights negative, hence the clamp.
  const RowBlend blend{code, p.premultiplied, std::clamp(p.alpha, 0, 255), composite && code == 4};
  for (int row = 0; row < p.visibleHeight; ++row) {
    const uint64_t frameRow = uint64_t(p.drawY + row), overlayRow = uint64_t(p.sourceY + row);
    blend.Run(d0 + frameRow * destination.GetStride() + uint64_t(p.drawX) * bpp,
              b0 + frameRow * base.GetStride() + uint64_t(p.drawX) * bpp,
              o0 + overlayRow * overlay->GetStride() + uint64_t(p.sourceX) * bpp, p.visibleWidth);
  }
  return 0;
}

// The frame serves as both base and destination, which works because each pixel is read before it
// is overwritten.
int BlendOfFormat(LImageOverlayPlacement& placement, LImageBuffer& frame, int code) {
  if (!frame.IsValid()) return 2;
  if (frame.GetPixelFormat() != code) return int(frame.GetPixelFormat());
  return BlendPlaced(placement, frame, frame, false);
}

}  // namespace

void LImageOverlayPlacement::LoadFromOverlayEffect(const LImageBuffer* overlay) {
  *this = LImageOverlayPlacement();
  image = overlay;
  alpha = std::clamp(LUserSettingGetInt(kOverlaySection, "Alpha", 255), 0, 255);
  // Only the upper end is limited: a stored 5 counts as 2, right or bottom.
  horizontalAlign = std::min(LUserSettingGetInt(kOverlaySection, "HorizontalAlign", 2), 2);
  verticalAlign = std::min(LUserSettingGetInt(kOverlaySection, "VerticalAlign", 2), 2);
  marginX = LUserSettingGetInt(kOverlaySection, "MarginXPercent", 0);
  marginY = LUserSettingGetInt(kOverlaySection, "MarginYPercent", 0);
  char text[64] = {};
  // Any text except an empty one or "0" turns the alignment step off.
  keepPosition =
      _LUserSettingGetString(kOverlaySection, "OverrideAlign", "", text) && text[0] && strcmp(text, "0") != 0;
}

// The reset leaves alignment and margins at 0, which is what puts the overlay at the top-left
// corner.
void LImageOverlayPlacement::SetFullFrame(const LImageBuffer* overlay) {
  *this = LImageOverlayPlacement();
  image = overlay;
  alpha = 255;
}

// For a 200 x 100 overlay on 1920 x 1080, aligned right and bottom with margins of 5, x is 1920 -
// 200 - 96 = 1624 and y is 1080 - 100 - 54 = 926. Custom coordinates replace either axis on its
// own, even when keepPosition is set.
bool LImageOverlayPlacement::Place(int W, int H) {
  if (!image) return false;
  const int w = image->GetWidth(), h = image->GetHeight();
  sourceX = 0, visibleWidth = w, sourceY = 0, visibleHeight = h;
  if (!keepPosition) {
    const double my = marginY * (H / 100.0), mx = marginX * (W / 100.0);
    if (verticalAlign == 0)
      y = int(my);
    else if (verticalAlign == 2)
      y = H - h - int(my);
    else if (verticalAlign == 1)
      y = (H >> 1) - (h >> 1);
    if (horizontalAlign == 0)
      x = int(mx);
    else if (horizontalAlign == 2)
      x = W - w - int(mx);
    else if (horizontalAlign == 1)
      x = (W >> 1) - (w >> 1);
  }
  drawX = customXUsed ? customX : x;
  drawY = customYUsed ? customY : y;
  // Clipping: what lies left of or above the frame is skipped in the
  // overlay; what lies right of or below it is cut. A placement wholly
  // outside leaves nothing to draw.
  if (drawX < 0) sourceX = -drawX, drawX = 0;
  if (drawY < 0) sourceY = -drawY, drawY = 0;
  // Needs the adjusted source and draw offsets: 300 columns at x -30 on a frame 100 wide skip 30
  // and show min(270, 100) = 100. Beyond the right edge the width turns negative and is raised to
  // 0 below.
  visibleWidth = std::min(w - sourceX, W - drawX);
  visibleHeight = std::min(h - sourceY, H - drawY);
  if (drawX > W) drawX = W;
  if (drawY > H) drawY = H;
  if (visibleWidth <= 0 || visibleHeight <= 0) {
    visibleWidth = std::max(visibleWidth, 0), visibleHeight = std::max(visibleHeight, 0);
    return false;
  }
  return true;
}

int BlendOverlayBGRA(LImageOverlayPlacement& p, LImageBuffer& frame) { return BlendOfFormat(p, frame, 0); }
int BlendOverlayBGR(LImageOverlayPlacement& p, LImageBuffer& frame) { return BlendOfFormat(p, frame, 1); }
int BlendOverlayRGB565(LImageOverlayPlacement& p, LImageBuffer& frame) { return BlendOfFormat(p, frame, 2); }
int BlendOverlayARGB1555(LImageOverlayPlacement& p, LImageBuffer& frame) { return BlendOfFormat(p, frame, 3); }
int BlendOverlayRGB555(LImageOverlayPlacement& p, LImageBuffer& frame) { return BlendOfFormat(p, frame, 4); }
int BlendOverlayRGBA(LImageOverlayPlacement& p, LImageBuffer& frame) { return BlendOfFormat(p, frame, 5); }

// An unsupported format returns its own code here, whereas the job form returns 2.
int BlendImageOverlay(LImageOverlayPlacement& placement, LImageBuffer& frame) {
  if (!frame.IsValid()) return 2;
  const int code = frame.GetPixelFormat();
  if (code < 0 || code > 5) return code;
  return BlendOfFormat(placement, frame, code);
}

// The stop request is looked at once, before blending; progress reaches 1.0 even if nothing was
// drawn.
int BlendImageOverlayJob(LImageBuffer& frame, LImageOverlayPlacement& placement, LProcessInterface* job) {
  const int code = frame.GetPixelFormat();
  if (code < 0 || code > 5) return 2;
  if (job && job->IsToStop()) return 1;
  const int result = BlendOfFormat(placement, frame, code);
  if (job) job->SetProgress(1.0);
  return result;
}

// Unlike the in-place blends, this passes true for composite, so format 4 is widened by bit
// replication wherever its pixels are mixed.
int Composite(LProcessInterface* job, LImageBuffer& destination, const LImageBuffer& base, LImageOverlayBlend& record) {
  if (job && job->IsToStop()) return 1;
  const int code = base.GetPixelFormat();
  if (code < 0 || code > 5) return 2;
  const int result = BlendPlaced(record, destination, base, true);
  if (job) job->SetProgress(1.0);
  return result;
}
