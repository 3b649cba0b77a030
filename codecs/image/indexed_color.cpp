/*
 * Turns a picture into palette indexes, one byte per pixel. ConvertToIndexed checks its inputs,
 * allocates the destination and reads the source once from top to bottom, asking a colour cache
 * for the nearest entry; the cache runs the full search for colours it has not met. In mode 1 the
 * matching error moves on to neighbours not yet written, so pixels must be handled in order.
 * Palette entries are three bytes: B, G, R.
 */
#include "codecs/image/indexed_color.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/base/memory.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "media/image/pixel_walker.h"

int FindNearestPaletteColor(const LColorPalette& palette, int b, int g, int r) {
  // Stays -1 also when the transparent entry is the only one.
  int best = -1;
  int64_t bestDistance = INT64_MAX;
  for (uint64_t i = 0; i < palette.count; i++) {
    if (int(i) == palette.transparentIndex) continue;
    const uint8_t* e = &palette.entries[i * 3];
    const int64_t db = b - e[0], dg = g - e[1], dr = r - e[2];
    const int64_t d = db * db + dg * dg + dr * dr;
    if (d < bestDistance) {
      bestDistance = d;
      best = int(i);
      if (d == 0) break;
    }
  }
  return best;
}

namespace {

// Remembers the nearest entry of every exact colour already looked up.
class NearestColorCache {
 public:
  explicit NearestColorCache(const LColorPalette& palette) : m_palette(palette) {
    // A table of pointers: the size of a pointer is meant.
    m_cells = static_cast<Node**>(LMemoryLargeArrayNew(0x40000 * sizeof(Node*)));  // NOLINT(bugprone-sizeof-expression)
    if (m_cells) memset(m_cells, 0, 0x40000 * sizeof(Node*));  // NOLINT(bugprone-sizeof-expression)
  }
  ~NearestColorCache() {
    if (!m_cells) return;
    for (uint32_t i = 0; i < 0x40000; i++) delete m_cells[i];
    LMemoryLargeArrayDelete(m_cells);
  }
  NearestColorCache(const NearestColorCache&) = delete;
  NearestColorCache& operator=(const NearestColorCache&) = delete;

  // The top six bits of each channel choose one of 0x40000 cells, the low two bits one of 64 slots
  // in its node. For b 200, g 100, r 50 that is cell 50 << 12 | 25 << 6 | 12 = 206412 and slot 2.
  // When memory for the table or a node is lacking, the full search answers and nothing is kept.
  int Find(int b, int g, int r) {
    if (!m_cells) return FindNearestPaletteColor(m_palette, b, g, r);
    Node*& node = m_cells[uint32_t(b >> 2) << 12 | uint32_t(g >> 2) << 6 | uint32_t(r >> 2)];
    if (!node) {
      node = new (std::nothrow) Node();
      if (!node) return FindNearestPaletteColor(m_palette, b, g, r);
    }
    const int entry = (b & 3) << 4 | (g & 3) << 2 | (r & 3);
    if (node->known >> entry & 1) return node->index[entry];
    const int index = FindNearestPaletteColor(m_palette, b, g, r);
    node->index[entry] = uint8_t(index);
    node->known |= uint64_t(1) << entry;
    return index;
  }

 private:
  struct Node {
    // One bit per slot, needed because index 0 is a valid answer and cannot mark an empty slot.
    uint64_t known = 0;
    uint8_t index[64] = {};
  };
  // Held by reference: a palette changed during the cache's life would leave stale answers.
  const LColorPalette& m_palette;
  Node** m_cells = nullptr;
};

}  // namespace

int ConvertToIndexed(LProcessInterface& job, const LIndexedConversion& c) {
  job.SetStatus("Converting to indexed color", 0);
  const LImageBuffer* source = c.source;
  if (!source || !source->IsValid()) {
    job.SetError("Invalid source image");
    return 2;
  }
  if (!c.palette || c.palette->count == 0 || c.palette->entries.size() < c.palette->count * 3 ||
      c.palette->count > 256) {
    job.SetError("Invalid color palette");
    return 2;
  }
  const int width = source->GetWidth(), height = source->GetHeight();
  if (!c.destination || !c.destination->Allocate(LImageFormat(13, width, height)) ||
      !c.destination->GetWritableData()) {
    job.SetError("Invalid destination image");
    return 2;
  }
  const LColorPalette& palette = *c.palette;
  NearestColorCache cache(palette);
  LImagePixelWalker walker;
  if (!walker.Attach(*source, 0)) return 2;
  uint8_t* out = c.destination->GetWritableData();
  const uint64_t stride = c.destination->GetStride();
  const int transparent = palette.transparentIndex;

  if (c.mode != 1) {
    for (int y = 0; y < height; y++) {
      if (job.IsToStop()) return 1;
      job.SetProgress(double(y) / height);
      uint8_t* row = out + uint64_t(y) * stride;
      for (int x = 0; x < width; x++) {
        const uint32_t v = walker.ReadPixel();
        walker.Advance();
        // Just alpha 0 goes to the transparent entry; a pixel with alpha 1 is matched by its
        // colour alone.
        row[x] = transparent >= 0 && (v >> 24) == 0 ? uint8_t(transparent)
                                                     : uint8_t(cache.Find(v & 255, v >> 8 & 255, v >> 16 & 255));
      }
    }
    return 0;
  }

  std::vector<uint8_t> current(uint64_t(width) * 4), next(uint64_t(width) * 4);
  for (int x = 0; x < width; x++) {
    const uint8_t black[4] = {0, 0, 0, 255};
    memcpy(&current[uint64_t(x) * 4], black, 4);
    memcpy(&next[uint64_t(x) * 4], black, 4);
  }
  auto readRow = [&](std::vector<uint8_t>& row) {
    for (int x = 0; x < width; x++) {
      const uint32_t v = walker.ReadPixel();
      walker.Advance();
      memcpy(&row[uint64_t(x) * 4], &v, 4);  // little-endian: B, G, R, A
    }
  };
  readRow(current);
  if (height == 1) next = current;
  for (int y = 0; y < height; y++) {
    if (job.IsToStop()) return 1;
    job.SetProgress(double(y) / height);
    // The swap makes the row that already received errors current. It must come before readRow,
    // which overwrites the other buffer with source pixels.
    if (y > 0) current.swap(next);
    if (y + 1 < height) readRow(next);
    uint8_t* row = out + uint64_t(y) * stride;
    for (int x = 0; x < width; x++) {
      uint8_t* p = &current[uint64_t(x) * 4];
      // Error that earlier pixels spread into a transparent one ends here. Diffusion touches just
      // B, G and R, so alpha still has its source value.
      if (transparent >= 0 && p[3] == 0) {
        row[x] = uint8_t(transparent);
        continue;
      }
      const int index = cache.Find(p[0], p[1], p[2]);
      row[x] = uint8_t(index);
      const uint8_t* e = &palette.entries[uint64_t(index) * 3];
      const int err[3] = {p[0] - e[0], p[1] - e[1], p[2] - e[2]};
      if (err[0] <= 0 && err[1] <= 0 && err[2] <= 0) continue;
      for (int k = 0; k < 3; k++) {
        const int ek = err[k];
        // The shares are 7, 3, 5 and 1 sixteenths: an error of 20 sends 8 right, 3 below left, 6
        // below and 1 below right, and the remaining 2 are dropped. Clamping keeps the result
        // within a byte.
        auto spread = [&](uint8_t* q, int part) { q[k] = uint8_t(std::clamp(int(q[k]) + part, 0, 255)); };
        if (x + 1 < width) spread(&current[uint64_t(x + 1) * 4], (7 * ek) >> 4);
        if (y + 1 < height) {
          if (x > 0) spread(&next[uint64_t(x - 1) * 4], (3 * ek) >> 4);
          spread(&next[uint64_t(x) * 4], (5 * ek) >> 4);
          if (x + 1 < width) spread(&next[uint64_t(x + 1) * 4], ek >> 4);
        }
      }
    }
  }
  return 0;
}
