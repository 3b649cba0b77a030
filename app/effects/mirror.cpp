#include "app/effects/mirror.h"

#include <cstring>

#include "media/image/image_buffer.h"

namespace {

int BytesPerPixel(int code) {
  switch (code) {
    case 0:
    case 5:
      return 4;
    case 1:
      return 3;
    case 2:
    case 3:
    case 4:
      return 2;
    default:
      return 0;
  }
}

// One row of a horizontal mirror, pixels of B bytes (a constant, so each
// pixel moves as one load and store).
template <int B>
void MirrorRow(uint8_t* row, int width, int h, int mode) {
  if (mode == 1) {
    for (int x = h; x < width; ++x) memcpy(row + size_t(x) * B, row + size_t(2 * h - 1 - x) * B, B);
  } else {
    for (int x = 0; x < h; ++x) {
      int source = 2 * h - 1 - x;
      if (source > width - 1) source = width - 1;
      memcpy(row + size_t(x) * B, row + size_t(source) * B, B);
    }
  }
}

}  // namespace

bool ApplyMirror(LImageBuffer& image, int mode) {
  if (mode < 0 || mode > 4) return false;
  if (mode == 0 || !image.IsValid()) return true;
  const int bpp = BytesPerPixel(image.GetPixelFormat());
  if (bpp == 0) return true;
  const int width = image.GetWidth(), height = image.GetHeight();
  LImageBuffer::RowIterator rows(image);
  if (!rows.IsValid()) return true;
  uint8_t* first = rows.GetRow();
  const uint64_t stride = rows.GetStep();
  if (mode == 3 || mode == 4) {
    // Row i and row height - 1 - i are a pair; the middle row of an odd
    // height stays.
    for (int i = 0; i < height / 2; ++i) {
      uint8_t* top = first + uint64_t(i) * stride;
      uint8_t* bottom = first + uint64_t(height - 1 - i) * stride;
      if (mode == 3)
        memcpy(bottom, top, size_t(width) * bpp);
      else
        memcpy(top, bottom, size_t(width) * bpp);
    }
    return true;
  }
  // The mirrored half is h = round(width / 2) columns wide. "Left to right"
  // copies column 2h - 1 - x into each column x >= h; "Right to left" copies
  // it into each column x < h. On an odd width the right-to-left copy would
  // read one column past the edge for column 0: that column takes the last
  // column, its neighbour's source.
  const int h = int(width * 0.5 + 0.5);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = first + uint64_t(y) * stride;
    switch (bpp) {
      case 4:
        MirrorRow<4>(row, width, h, mode);
        break;
      case 3:
        MirrorRow<3>(row, width, h, mode);
        break;
      default:
        MirrorRow<2>(row, width, h, mode);
        break;
    }
  }
  return true;
}

LMirrorEffectSource::LMirrorEffectSource(const LVideoSourcePtr& upstream,
                                         std::shared_ptr<MovraMirrorEffectSettings> settings)
    : LVideoSourceFilter(upstream), m_settings(std::move(settings)) {}

bool LMirrorEffectSource::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (!m_upstream.ReadFrame(owner, frame, waitMs)) return false;
  const int mode = m_settings ? m_settings->GetMode() : 0;
  if (mode == 0) return true;
  return ApplyMirror(frame.GetImage(), mode);
}

LMirrorEffectSource* CreateMirrorEffectSource(const LVideoSourcePtr& upstream,
                                              std::shared_ptr<MovraMirrorEffectSettings> settings) {
  return new LMirrorEffectSource(upstream, std::move(settings));
}
