// Layered-image documents (the merged composite image only) and Sun raster
// files.
#include <cstring>
#include <vector>

#include "codecs/image/image_codec.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"

namespace {

// Gives the start of a row only; callers step along it by 3 or 4 bytes, depending on the pixel
// format.
uint8_t* Row(LImageBuffer& image, int y) { return image.GetWritableData() + uint64_t(y) * image.GetStride(); }

// Bytes of the composite image: one literal run, or PackBits packets whose
// state runs on across rows and channels.
class PSDByteSource {
 public:
  // For plain data literal is the size of the whole body and acts as its limit. For PackBits it
  // must be 0, or the first bytes would be handed out as data and not read as a packet header.
  PSDByteSource(LImageReadStream& s, bool packBits, uint64_t literal)
      : m_s(s), m_packBits(packBits), m_literal(literal) {}
  bool Next(uint8_t& out) {
    if (!m_packBits) {
      if (!m_literal) return false;
      m_literal--;
      return m_s.ReadU8(out);
    }
    // Each pass either returns a byte of the open packet or reads the next packet header and goes
    // round again.
    for (;;) {
      if (m_literal) {
        m_literal--;
        return m_s.ReadU8(out);
      }
      if (m_repeat) {
        m_repeat--;
        out = m_value;
        return true;
      }
      uint8_t h;
      if (!m_s.ReadU8(h)) return false;
      // The header is a signed count. 0 to 127 announces that many plus one literal bytes; -1 to
      // -127 repeats the next byte 1 - n times, so FE (-2) gives three copies. -128 does nothing
      // and another header is read.
      const int n = int8_t(h);
      if (n >= 0) {
        m_literal = uint64_t(n) + 1;
      } else if (n != -128) {
        if (!m_s.ReadU8(m_value)) return false;
        m_repeat = 1 - n;
      }
    }
  }

 private:
  LImageReadStream& m_s;
  bool m_packBits;
  uint64_t m_literal;
  int m_repeat = 0;
  uint8_t m_value = 0;
};

// Passes over a block led by its big-endian length. A length beyond the remaining data fails
// before anything is skipped; a length of 0 is accepted.
bool SkipSection(LImageReadStream& s) {
  uint32_t length;
  if (!s.ReadU32BE(length)) return false;
  if (length > s.GetRemaining()) return false;
  s.Skip(length);
  return true;
}

}  // namespace

// Returns 0 when done, 2 for data it refuses and 1 when the row progress says not to go on. A
// failure inside the pixel loops leaves the image allocated and partly filled.
int DecodePSD(LProcessInterface& job, LImageDecodeJob& rec) {
  LImageCodecSetDecodingStatus(job, "PSD");
  LImageReadStream& s = *rec.stream;
  uint8_t sig[4], reserved[6];
  uint16_t version, channels, depth, mode;
  uint32_t height, width;
  if (!s.ReadExact(sig, 4) || !s.ReadU16BE(version) || !s.ReadExact(reserved, 6) || !s.ReadU16BE(channels) ||
      !s.ReadU32BE(height) || !s.ReadU32BE(width) || !s.ReadU16BE(depth) || !s.ReadU16BE(mode))
    return 2;
  if (memcmp(sig, "8BPS", 4) != 0 || version != 1) return 2;
  for (uint8_t b : reserved)
    if (b) return 2;
  if (channels < 1 || channels > 24 || height < 1 || height > 30000 || width < 1 || width > 30000) return 2;
  if (depth != 1 && depth != 8 && depth != 16) return 2;
  if (!LImageCodecCheckSize(rec, width, height)) return 2;

  uint8_t palette[768];
  uint32_t modeDataLength;
  if (!s.ReadU32BE(modeDataLength)) return 2;
  if (mode == 2) {
    if (modeDataLength != 768 || !s.ReadExact(palette, 768)) return 2;
  } else {
    if (modeDataLength > s.GetRemaining()) return 2;
    s.Skip(modeDataLength);
  }
  // Format 1 has three bytes per pixel, format 0 a fourth for alpha. decoded is how many leading
  // channels are read: mode 3 with six channels takes four, the fourth as alpha, and leaves the
  // other two unread.
  int pixelFormat, decoded;
  switch (mode) {
    case 1:
      if (depth == 1) return 2;
      pixelFormat = channels == 1 ? 1 : 0;
      decoded = channels < 2 ? channels : 2;
      break;
    case 2:
      if (depth != 8 || channels != 1) return 2;
      pixelFormat = 1;
      decoded = 1;
      break;
    case 3:
      if (depth == 1 || channels < 3) return 2;
      pixelFormat = channels == 3 ? 1 : 0;
      decoded = channels < 4 ? channels : 4;
      break;
    case 4:
      if (depth == 1 || channels < 4) return 2;
      pixelFormat = channels == 4 ? 1 : 0;
      decoded = channels < 5 ? channels : 5;
      break;
    default:
      return 2;
  }
  if (!SkipSection(s) || !SkipSection(s)) return 2;
  uint16_t compression;
  if (!s.ReadU16BE(compression) || compression > 1) return 2;
  const uint64_t rowBytes = (uint64_t(width) * depth + 7) / 8;
  const uint64_t body = rowBytes * decoded * height;
  if (compression == 1) {
    // The table of packed row lengths has two bytes for each row of every channel, decoded or not,
    // so channels and not decoded counts here. The rows are unpacked one after another, which
    // needs no lengths.
    const uint64_t table = 2ull * channels * height;
    // A two-byte packet gives at most 128 bytes, which sets the least the body can take: 30000
    // bytes need at least 234 * 2 = 468.
    if (table + body / 128 * 2 > s.GetRemaining()) return 2;
    s.Skip(table);
  } else if (body > s.GetRemaining()) {
    return 2;
  }

  LImageBuffer& image = *rec.image;
  if (!LImageCodecAllocate(rec, pixelFormat, width, height)) return 2;
  const int bpp = pixelFormat == 0 ? 4 : 3;
  if (pixelFormat == 0)  // channels that are not decoded leave the pixels opaque
    for (uint32_t y = 0; y < height; y++) memset(Row(image, int(y)), 255, uint64_t(width) * 4);
  LImageRowProgress progress(job);
  if (!progress.Start()) return 1;
  PSDByteSource src(s, compression == 1, compression == 1 ? 0 : body);
  const double rows = double(height) * decoded;
  // The body is planar: all rows of one channel, then all rows of the next. The picture is
  // therefore walked once per channel, each pass adding its part to the pixels.
  for (int k = 0; k < decoded; k++) {
    for (uint32_t y = 0; y < height; y++) {
      uint8_t* p = Row(image, int(y));
      for (uint32_t x = 0; x < width; x++, p += bpp) {
        uint8_t v, low;
        if (!src.Next(v)) return 2;
        // 16-bit samples come high byte first. The low byte is dropped, but must be read to stay
        // in step.
        if (depth == 16 && !src.Next(low)) return 2;
        switch (mode) {
          case 1:
            if (k == 0)
              p[0] = p[1] = p[2] = v;
            else
              p[3] = v;
            break;
          case 2:
            // The palette holds 256 reds, then 256 greens, then 256 blues.
            p[0] = palette[512 + v];
            p[1] = palette[256 + v];
            p[2] = palette[v];
            break;
          case 3:
            if (k < 3)
              p[2 - k] = v;
            else
              p[3] = v;
            break;
          case 4:
            if (k < 3) {
              p[2 - k] = v;
            } else if (k == 3) {
              // Black scales the colours already in place, so channels 0 to 2 must be done first.
              // Samples are stored inverted, 255 meaning no ink, so a plain product gives the
              // colour. The multiply and shift divide by 255: 200 with black 128 gives 6579455 >>
              // 16 = 100, and 255 with 255 stays 255.
              for (int c = 0; c < 3; c++) p[c] = uint8_t((uint32_t(p[c]) * v * 257 + 255) >> 16);
            } else {
              p[3] = v;
            }
            break;
        }
      }
      if (!progress.Update((double(k) * height + y + 1) / rows)) return 1;
    }
  }
  // Counts the channels the file declares, including those not decoded.
  rec.bitsPerPixel = depth * channels;
  return 0;
}

namespace {

// Rows of a type-2 (byte-encoded) raster; runs continue into the next row.
class RASByteSource {
 public:
  explicit RASByteSource(LImageReadStream& s) : m_s(s) {}
  // 0x80 is the escape byte: 80 00 stands for a single 80, and 80 04 FF for five bytes of FF.
  // Other bytes stand for themselves.
  bool Next(uint8_t& out) {
    if (m_repeat) {
      m_repeat--;
      out = m_value;
      return true;
    }
    uint8_t b;
    if (!m_s.ReadU8(b)) return false;
    if (b != 0x80) {
      out = b;
      return true;
    }
    uint8_t n;
    if (!m_s.ReadU8(n)) return false;
    if (n == 0) {
      out = 0x80;
      return true;
    }
    if (!m_s.ReadU8(m_value)) return false;
    m_repeat = n;  // n + 1 bytes in all, this one included
    out = m_value;
    return true;
  }

 private:
  LImageReadStream& m_s;
  int m_repeat = 0;
  uint8_t m_value = 0;
};

}  // namespace

int DecodeRAS(LProcessInterface& job, LImageDecodeJob& rec) {
  LImageCodecSetDecodingStatus(job, "RAS");
  LImageReadStream& s = *rec.stream;
  uint32_t magic, width, height, depth, length, type, mapType, mapLength;
  if (!s.ReadU32BE(magic) || !s.ReadU32BE(width) || !s.ReadU32BE(height) || !s.ReadU32BE(depth) ||
      !s.ReadU32BE(length) || !s.ReadU32BE(type) || !s.ReadU32BE(mapType) || !s.ReadU32BE(mapLength))
    return 2;
  if (magic != 0x59A66A95 || type > 3) return 2;
  if (depth == 8 && mapType > 1) return 2;
  if ((depth == 24 || depth == 32) && mapType != 0) return 2;
  if (!LImageCodecCheckSize(rec, width, height)) return 2;
  // Rows of other depths could not be converted: refused rather than
  // allocated as a picture of nothing.
  if (depth != 1 && depth != 8 && depth != 24 && depth != 32) return 2;
  // Tested before the vector is made, so that a wrong length cannot ask for gigabytes.
  if (mapLength > s.GetRemaining()) return 2;
  std::vector<uint8_t> map(mapLength);
  if (!s.ReadExact(map.data(), mapLength)) return 2;
  // A map too short for one whole entry counts as none, and the pixels are then read as black and
  // white or grey.
  const bool hasMap = mapType == 1 && mapLength >= 3;
  const uint32_t entries = mapLength / 3;
  // Rows are padded to 16 bits: 5 pixels of 24 bits are 15 bytes, stored as 16.
  const uint64_t rowBytes = (uint64_t(width) * depth + 15) / 16 * 2;
  // Three coded bytes give at most 256, hence the smaller bound for type 2.
  if ((type == 2 ? rowBytes * height / 256 * 3 : rowBytes * height) > s.GetRemaining()) return 2;

  LImageBuffer& image = *rec.image;
  const int pixelFormat = depth == 32 ? 0 : 1;
  if (!LImageCodecAllocate(rec, pixelFormat, width, height)) return 2;
  const int bpp = pixelFormat == 0 ? 4 : 3;
  // Type 3 rows hold R,G,B; the others B,G,R. 32-bit pixels carry their
  // fourth byte first.
  const bool rgbOrder = type == 3;
  std::vector<uint8_t> row(rowBytes);
  RASByteSource encoded(s);
  LImageRowProgress progress(job);
  progress.Start();
  for (uint32_t y = 0; y < height; y++) {
    if (type == 2) {
      // The row padding is encoded too, so it is decoded along with the pixels.
      for (uint64_t i = 0; i < rowBytes; i++)
        if (!encoded.Next(row[i])) return 2;
    } else if (!s.ReadExact(row.data(), rowBytes)) {
      return 2;
    }
    uint8_t* out = Row(image, int(y));
    for (uint32_t x = 0; x < width; x++, out += bpp) {
      if (depth == 1 || depth == 8) {
        const unsigned v = depth == 1 ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x];
        if (hasMap) {
          // The map may hold fewer colours than the depth can name.
          if (v >= entries) return 2;
          // The map is stored as all reds, all greens, then all blues: with 768 bytes there are
          // 256 entries, and the blue of v is at 512 + v.
          out[0] = map[2 * entries + v];
          out[1] = map[entries + v];
          out[2] = map[v];
        } else if (depth == 1) {
          memset(out, v ? 0 : 255, 3);
        } else {
          memset(out, v, 3);
        }
      } else {
        const uint8_t* p = &row[uint64_t(x) * (depth / 8)];
        if (depth == 32) {
          // Stepping past this byte lets 24-bit and 32-bit pixels share the copy below.
          out[3] = p[0];
          p++;
        }
        out[0] = rgbOrder ? p[2] : p[0];
        out[1] = p[1];
        out[2] = rgbOrder ? p[0] : p[2];
      }
    }
    if (!progress.Update(double(y + 1) / height)) return 1;
  }
  LImageCodecMakeOpaqueWhenAlphaEmpty(image);  // a pad byte that carries nothing
  rec.bitsPerPixel = 24;
  return 0;
}
