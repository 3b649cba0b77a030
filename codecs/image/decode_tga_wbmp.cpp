// TGA pictures (colour-mapped, true-colour and grey, plain or run-length
// coded, in any of the four origins) and wireless bitmaps.
#include <cstring>

#include "codecs/image/image_codec.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"

namespace {

// The top bits also fill the low ones, so 0 stays 0 and 31 becomes 255; 16 gives 128 | 4 = 132.
inline uint8_t Expand5(unsigned v) { return uint8_t((v << 3) | (v >> 2)); }

// The two bytes are little-endian with blue in the low five bits. Bit 15 is not used and alpha is
// set to 255, so 16-bit pixels and map entries come out opaque.
void From555(const uint8_t* p, uint8_t* bgra) {
  const unsigned v = p[0] | p[1] << 8;
  bgra[0] = Expand5(v & 31);
  bgra[1] = Expand5((v >> 5) & 31);
  bgra[2] = Expand5((v >> 10) & 31);
  bgra[3] = 255;
}

}  // namespace

int DecodeTGA(LProcessInterface& job, LImageDecodeJob& rec) {
  LImageCodecSetDecodingStatus(job, "TGA");
  LImageReadStream& s = *rec.stream;
  uint8_t h[18];
  if (!s.ReadExact(h, sizeof h)) return 2;
  const int idLength = h[0], mapType = h[1], imageType = h[2];
  const int firstIndex = h[3] | h[4] << 8, mapLength = h[5] | h[6] << 8, entrySize = h[7];
  const int width = h[12] | h[13] << 8, height = h[14] | h[15] << 8, depth = h[16], descriptor = h[17];
  if (imageType > 15 || !LImageCodecCheckSize(rec, width, height)) return 2;
  // Bit 3 marks run-length coding and the low three bits give the kind, so type 10 (8 | 2) is
  // run-length coded true colour.
  const int kind = imageType & 7;
  const bool rle = imageType & 8;
  const int alphaBits = descriptor & 15;
  bool alpha = false;
  int bytes;  // stored bytes per pixel
  if (kind == 1) {
    if (depth != 8 || mapType != 1 || mapLength == 0) return 2;
    alpha = entrySize == 32;
    bytes = 1;
  } else if (kind == 2) {
    if (depth == 15 || depth == 16) {
      bytes = 2;
    } else if (depth == 24) {
      bytes = 3;
    } else if (depth == 32) {
      // With no alpha bits declared the fourth byte is still read, but the picture is stored with
      // three channels.
      if (alphaBits != 0 && alphaBits != 8) return 2;
      alpha = alphaBits == 8;
      bytes = 4;
    } else {
      return 2;
    }
  } else if (kind == 3) {
    if (depth != 8 && depth != 16) return 2;
    alpha = depth == 16;
    bytes = depth / 8;
  } else {
    return 2;
  }
  s.Skip(idLength);
  if (mapType > 1 || (mapType == 0 && mapLength != 0)) return 2;

  // The colour map holds the entries of pixel indexes first index to first
  // index + length - 1, in that order; other indexes name no colour.
  uint8_t palette[256][4] = {};
  int paletteFirst = 0, paletteEnd = 0;
  if (mapType == 1) {
    const int entryBytes = (entrySize + 7) / 8;
    if (kind == 1) {
      if (entrySize != 15 && entrySize != 16 && entrySize != 24 && entrySize != 32) return 2;
      // Entries above index 255 are still read, because the pixel data starts only after the whole
      // map.
      for (int i = 0; i < mapLength; i++) {
        uint8_t e[4];
        if (!s.ReadExact(e, entryBytes)) return 2;
        const int index = firstIndex + i;
        if (index >= 256) continue;  // 8-bit indexes cannot name these
        if (entryBytes == 2) {
          From555(e, palette[index]);
        } else {
          memcpy(palette[index], e, entryBytes);
          if (entryBytes == 3) palette[index][3] = 255;
        }
      }
      paletteFirst = firstIndex;
      // With first index 16 and length 16 the valid indexes are 16 to 31. A first index of 256 or
      // more leaves an empty range, so convert refuses every pixel.
      paletteEnd = firstIndex + mapLength < 256 ? firstIndex + mapLength : 256;
    } else {
      s.Skip(uint64_t(mapLength) * entryBytes);
    }
  }
  const uint64_t pixels = uint64_t(width) * height;
  // A packet covers at most 128 pixels and takes at least a header and one value, so 300
  // run-length coded pixels of 3 bytes need no fewer than 2 * 4 = 8 bytes. The test comes before
  // the allocation, so a large size in the header with too little data behind it costs no memory.
  if ((rle ? pixels / 128 * (1 + bytes) : pixels * bytes) > s.GetRemaining()) return 2;

  LImageBuffer& image = *rec.image;
  const int pixelFormat = alpha ? 0 : 1;
  if (!LImageCodecAllocate(rec, pixelFormat, width, height)) return 2;
  const int bpp = alpha ? 4 : 3;
  const bool topDown = descriptor & 0x20, rightToLeft = descriptor & 0x10;

  LImageRowProgress progress(job);
  if (!progress.Start()) return 1;
  // One stored pixel value into B,G,R,A; false for an index outside the map.
  auto convert = [&](const uint8_t* p, uint8_t* bgra) -> bool {
    if (kind == 1) {
      if (p[0] < paletteFirst || p[0] >= paletteEnd) return false;
      memcpy(bgra, palette[p[0]], 4);
    } else if (kind == 2) {
      if (bytes == 2) {
        From555(p, bgra);
      } else {
        memcpy(bgra, p, bytes);
        if (bytes == 3) bgra[3] = 255;
      }
    } else {
      bgra[0] = bgra[1] = bgra[2] = p[0];
      bgra[3] = bytes == 2 ? p[1] : 255;
    }
    return true;
  };
  // The packet state lives outside the row loop because a packet may run on into the next row.
  // value keeps the last converted pixel, which a repeat packet reuses until runLeft is 0.
  int runLeft = 0;
  bool repeat = false;
  uint8_t value[4] = {0, 0, 0, 255};
  for (int y = 0; y < height; y++) {
    const int bufferRow = topDown ? y : height - 1 - y;
    uint8_t* row = image.GetWritableData() + uint64_t(bufferRow) * image.GetStride();
    for (int x = 0; x < width; x++) {
      uint8_t stored[4];
      if (rle) {
        if (runLeft == 0) {
          uint8_t header;
          if (!s.ReadU8(header)) return 2;
          // Header 0x83 repeats one stored value over 4 pixels; 0x03 announces 4 pixels stored one
          // by one.
          runLeft = (header & 0x7F) + 1;
          repeat = header & 0x80;
          if (repeat) {
            if (!s.ReadExact(stored, bytes) || !convert(stored, value)) return 2;
          }
        }
        if (!repeat) {
          if (!s.ReadExact(stored, bytes) || !convert(stored, value)) return 2;
        }
        runLeft--;
      } else if (!s.ReadExact(stored, bytes) || !convert(stored, value)) {
        return 2;
      }
      const int column = rightToLeft ? width - 1 - x : x;
      // With a bpp of 3 the alpha byte of value is dropped.
      memcpy(row + uint64_t(column) * bpp, value, bpp);
    }
    if (!progress.Update(double(y + 1) / height)) return 1;
  }
  rec.bitsPerPixel = depth;
  return 0;
}

namespace {

// A multi-byte integer of 7 bits per byte, most significant group first;
// false at the end of the data or above 2^31 - 1.
bool ReadWBMPInteger(LImageReadStream& s, uint32_t& v) {
  // n is checked after each group, so it is below 2^31 before a shift and the 64 bits cannot
  // overflow. The bytes 0x81 0x00 give 1 * 128 + 0 = 128.
  uint64_t n = 0;
  for (;;) {
    uint8_t b;
    if (!s.ReadU8(b)) return false;
    n = n << 7 | (b & 0x7F);
    if (n > 0x7FFFFFFF) return false;
    if (!(b & 0x80)) break;
  }
  v = uint32_t(n);
  return true;
}

}  // namespace

int DecodeWBMP(LProcessInterface& job, LImageDecodeJob& rec) {
  LImageCodecSetDecodingStatus(job, "WBMP");
  LImageReadStream& s = *rec.stream;
  uint32_t type, width, height;
  uint8_t fixed;
  if (!ReadWBMPInteger(s, type) || type != 0) return 2;
  if (!s.ReadU8(fixed) || fixed != 0) return 2;
  if (!ReadWBMPInteger(s, width) || !ReadWBMPInteger(s, height)) return 2;
  if (!LImageCodecCheckSize(rec, width, height)) return 2;
  LImageRowProgress progress(job);
  if (!progress.Start()) return 1;
  const uint64_t rowBytes = (uint64_t(width) + 7) / 8;
  if (rowBytes * height > s.GetRemaining()) return 2;
  LImageBuffer& image = *rec.image;
  if (!LImageCodecAllocate(rec, 1, width, height)) return 2;
  // A fixed buffer serves any width: rows longer than it are read in pieces, and done keeps the
  // byte position within the row.
  uint8_t line[4096];
  for (uint32_t y = 0; y < height; y++) {
    uint8_t* out = image.GetWritableData() + uint64_t(y) * image.GetStride();
    uint64_t done = 0;
    while (done < rowBytes) {
      const uint64_t piece = rowBytes - done < sizeof line ? rowBytes - done : sizeof line;
      if (!s.ReadExact(line, piece)) return 2;
      for (uint64_t i = 0; i < piece * 8; i++) {
        const uint64_t x = done * 8 + i;
        // The unused low bits of a row's last byte are padding; width 10 takes 2 bytes, of which 6
        // bits are ignored.
        if (x >= width) break;
        memset(out + x * 3, (line[i / 8] >> (7 - i % 8)) & 1 ? 255 : 0, 3);
      }
      done += piece;
    }
    if (!progress.Update(double(y + 1) / height)) return 1;
  }
  rec.bitsPerPixel = 2;
  return 0;
}
