// TGA writer: picks the smallest of colour-mapped, true-colour and grey
// storage, and keeps run-length coding only when it is smaller.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/image/image_codec.h"
#include "codecs/image/tga_writer.h"
#include "core/base/memory.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "media/image/pixel_walker.h"

// Fills colours with up to 256 distinct pixel values, so the caller's array must hold that many.
// The result is their count, or 0xFFFFFFFF once a 257th value turns up. Up to 256 values come back
// sorted, which the binary search in TGAPixelStore::Put relies on. An image the walker cannot
// attach to gives 0.
uint32_t CountImageColors(const LImageBuffer& image, uint32_t* colours, bool& hasAlpha, bool& isGrey) {
  hasAlpha = false;
  isGrey = true;
  LImagePixelWalker walker;
  if (!walker.Attach(image, 0)) return 0;
  uint32_t count = 0;
  bool counting = true;
  const int format = image.GetPixelFormat();
  while (walker.HasMore()) {
    const uint32_t v = walker.ReadPixel();
    walker.Advance();
    if (isGrey && !((v & 0xFF) == ((v >> 8) & 0xFF) && (v & 0xFF) == ((v >> 16) & 0xFF))) isGrey = false;
    if (!hasAlpha && (v >> 24) < 255) hasAlpha = true;
    if (counting) {
      // The search covers stored entries only. At count 256 a new value still raises count to 257,
      // which ends the counting, but nothing is written past the array.
      const uint32_t stored = count < 256 ? count : 256;
      if (std::find(colours, colours + stored, v) == colours + stored) {
        if (count < 256) colours[count] = v;
        count++;
        if (count > 256) {
          counting = false;
          // The colour count is settled here, yet the grey and alpha answers may still change with
          // later pixels. The scan therefore stops early only when grey is ruled out and alpha is
          // either found or not looked for further in formats 1 and 2.
          if (!isGrey && (hasAlpha || format == 1 || format == 2)) break;
        }
      }
    }
  }
  if (!counting) return 0xFFFFFFFFu;
  if (count >= 2) std::sort(colours, colours + count);
  return count;
}

// Chooses the next packet from the front of pixels. Only three equal pixels in a row start a run;
// a pair stays inside the literal. For 7 5 5 5 the search stops at i = 1, so the result is a
// literal of one pixel and the run is left for the next call.
int FindTGAPacket(const uint32_t* pixels, int count, bool& isRun) {
  int i = 0;
  for (; i + 2 < count; i++)
    if (pixels[i] == pixels[i + 1] && pixels[i] == pixels[i + 2]) break;
  // No triple was found, which is also the outcome for fewer than three pixels, so the whole chunk
  // becomes one literal.
  if (i + 2 >= count) {
    isRun = false;
    return count;
  }
  if (i > 0) {
    isRun = false;
    return i;
  }
  int n = 0;
  while (n + 1 < count && pixels[n + 1] == pixels[0]) n++;
  isRun = true;
  return n;
}

namespace {

// How one pixel is stored, shared by both encoders so that run-length and raw data have the same
// pixel bytes. It borrows the colour array, which must stay alive and sorted while Put is used.
struct TGAPixelStore {
  int type;  // 1 colour-mapped, 2 true colour, 3 grey
  bool alpha;
  const uint32_t* colours;
  uint32_t colourCount;
  int Bytes() const { return type == 1 ? 1 : type == 3 ? (alpha ? 2 : 1) : (alpha ? 4 : 3); }
  uint8_t* Put(uint8_t* p, uint32_t v) const {
    if (type == 1) {
      *p++ = uint8_t(std::lower_bound(colours, colours + colourCount, v) - colours);
    } else if (type == 2) {
      *p++ = uint8_t(v);
      *p++ = uint8_t(v >> 8);
      *p++ = uint8_t(v >> 16);
      if (alpha) *p++ = uint8_t(v >> 24);
    } else {
      *p++ = uint8_t(v >> 16);
      if (alpha) *p++ = uint8_t(v >> 24);
    }
    return p;
  }
};

// 0 coded, 1 stopped, 2 not smaller than the budget.
int EncodeTGARunLength(LProcessInterface& job, const LImageBuffer& image, const TGAPixelStore& store,
                       uint8_t* buffer, uint64_t budget, uint64_t& length) {
  LImagePixelWalker walker;
  if (!walker.Attach(image, 0)) return 2;
  const int width = image.GetWidth(), height = image.GetHeight(), bpp = store.Bytes();
  uint64_t at = 0;
  uint32_t chunk[128];
  for (int y = 0; y < height; y++) {
    int x = 0;
    while (x < width) {
      // A packet can describe at most 128 pixels, and the chunk is also cut at the row end, so no
      // packet crosses into the next row.
      const int n = std::min(128, width - x);
      for (int i = 0; i < n; i++) {
        chunk[i] = walker.ReadPixel();
        walker.Advance();
      }
      bool run;
      const int packet = FindTGAPacket(chunk, n, run);
      // The whole chunk was read ahead, but the packet may cover less of it. A literal of 3 out of
      // 128 steps back 125 pixels, which keeps the walker in line with x.
      for (int i = packet; i < n; i++) walker.Back();
      // Tested before writing, so the output stays below budget, the size the buffer was allocated
      // with. A literal of 5 pixels at 3 bytes needs 16 bytes with its header.
      if (at + uint64_t(run ? 1 : packet) * bpp + 1 >= budget) return 2;
      // The top bit marks a run and the low seven bits hold the length minus one: a literal of 5
      // gives 0x04, and 128 pixels still fit as 0x7F.
      buffer[at++] = uint8_t((run ? 0x80 : 0) | (packet - 1));
      uint8_t* p = buffer + at;
      for (int i = 0; i < (run ? 1 : packet); i++) p = store.Put(p, chunk[i]);
      at = uint64_t(p - buffer);
      x += packet;
    }
    job.SetProgress(double(y) / height);
    if (job.IsToStop()) return 1;
  }
  length = at;
  return 0;
}

int EncodeTGARaw(LProcessInterface& job, const LImageBuffer& image, const TGAPixelStore& store, uint8_t* buffer,
                 uint64_t& length) {
  LImagePixelWalker walker;
  if (!walker.Attach(image, 0)) return 2;
  uint8_t* p = buffer;
  for (int y = 0; y < image.GetHeight(); y++) {
    for (int x = 0; x < image.GetWidth(); x++) {
      p = store.Put(p, walker.ReadPixel());
      walker.Advance();
    }
    job.SetProgress(double(y + 1) / image.GetHeight());
    if (job.IsToStop()) return 1;
  }
  length = uint64_t(p - buffer);
  return 0;
}

}  // namespace

int EncodeTGA(LProcessInterface& job, LImageEncodeJob& j) {
  LImageCodecSetEncodingStatus(job, "TGA");
  const LImageBuffer& image = *j.image;
  const int width = image.GetWidth(), height = image.GetHeight();
  // The header holds the sizes in 16-bit fields.
  if (width < 1 || height < 1 || width > 65535 || height > 65535) return 2;
  uint32_t colours[256];
  bool hasAlpha, isGrey;
  const uint32_t c = CountImageColors(image, colours, hasAlpha, isGrey);
  // The value of none exceeds 4 * 65535 * 65535, the largest true-colour size, so a storage kind
  // that does not apply cannot win the comparison.
  const uint64_t P = uint64_t(width) * height, none = 0xFFFFFFFFull * 4;
  const uint64_t greySize = isGrey ? (hasAlpha ? 2 * P : P) : none;
  const uint64_t trueSize = hasAlpha ? 4 * P : 3 * P;
  const uint64_t mapSize = c != 0xFFFFFFFFu ? (hasAlpha ? 4ull : 3ull) * c + P : none;
  // Colour-mapped is the starting choice and a tie keeps the earlier one. An opaque 100 x 100
  // image with 10 colours costs 10030 bytes mapped against 30000 in true colour; if it is grey,
  // 10000 wins.
  TGAPixelStore store{1, hasAlpha, colours, c};
  uint64_t budget = mapSize;
  if (trueSize < budget) {
    store.type = 2;
    budget = trueSize;
  }
  if (greySize < budget) {
    store.type = 3;
    budget = greySize;
  }
  uint8_t* buffer = static_cast<uint8_t*>(LMemoryLargeArrayNew(budget));
  if (!buffer) return 2;
  // Releases the pixel buffer on every return below, including stops and failed writes.
  struct Free {
    uint8_t* p;
    ~Free() { LMemoryLargeArrayDelete(p); }
  } freeBuffer{buffer};
  uint64_t length = 0;
  int type = store.type;
  int r;
  {
    LProcessInterfaceSubProcess sub(job, 0.0, 0.333);
    r = EncodeTGARunLength(sub, image, store, buffer, budget, length);
  }
  if (r == 1) return 1;
  if (r == 0) {
    // The run-length image types are the plain ones plus 8: 9 mapped, 10 true colour, 11 grey. The
    // header has to wait for this result, so nothing reaches the stream before the pixels are
    // coded.
    type += 8;
  } else {
    LProcessInterfaceSubProcess sub(job, 0.333, 0.333);
    if (EncodeTGARaw(sub, image, store, buffer, length) != 0) return 1;
  }
  const bool mapped = store.type == 1;
  uint8_t h[18] = {};
  h[1] = mapped ? 1 : 0;
  h[2] = uint8_t(type);
  if (mapped) {
    // A full table of 256 colours needs both bytes, 0x00 then 0x01.
    h[5] = uint8_t(c);
    h[6] = uint8_t(c >> 8);
    h[7] = hasAlpha ? 32 : 24;
  }
  h[12] = uint8_t(width);
  h[13] = uint8_t(width >> 8);
  h[14] = uint8_t(height);
  h[15] = uint8_t(height >> 8);
  h[16] = uint8_t(store.Bytes() * 8);
  // Bits per stored pixel, so 8 for a mapped image; the width of a table entry is in h[7].
  h[17] = uint8_t((hasAlpha ? 8 : 0) | 0x20);
  LImageWriteStream& s = *j.stream;
  if (!s.Write(h, sizeof h)) return 2;
  if (mapped)
    for (uint32_t i = 0; i < c; i++) {
      // Entries go out blue first and in sorted order, so entry i is the one Put refers to as
      // index i.
      const uint8_t e[4] = {uint8_t(colours[i]), uint8_t(colours[i] >> 8), uint8_t(colours[i] >> 16),
                            uint8_t(colours[i] >> 24)};
      if (!s.Write(e, hasAlpha ? 4 : 3)) return 2;
    }
  LProcessInterfaceSubProcess sub(job, 0.666, 0.333);
  for (uint64_t done = 0; done < length;) {
    // Small pieces let a stop take effect during a long write: 20000 bytes go out as 8192, 8192
    // and 3616.
    const uint64_t piece = std::min<uint64_t>(8192, length - done);
    if (!s.Write(buffer + done, piece)) return 2;
    done += piece;
    sub.SetProgress(double(done) / double(length));
    if (sub.IsToStop()) return 1;
  }
  return 0;
}
