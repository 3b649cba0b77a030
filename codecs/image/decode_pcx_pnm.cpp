// PCX (1-bit, 8-bit indexed and 24-bit three-plane pictures) and the
// portable anymap family P1 to P6, both into B,G,R images.
#include <cstring>
#include <vector>

#include "codecs/image/image_codec.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"

namespace {

// The offset is worked out in 64 bits, so that row times stride does not wrap for a large picture.
uint8_t* Row(LImageBuffer& image, int y) { return image.GetWritableData() + uint64_t(y) * image.GetStride(); }

// Data bytes of a PCX body, run-length decoded or plain.
class PCXByteSource {
 public:
  PCXByteSource(LImageReadStream& s, bool encoded) : m_s(s), m_encoded(encoded) {}
  // Hands out one data byte per call. In encoded data a byte of 0xC0 or more holds a count in its
  // low six bits and the next byte is the value: C3 41 gives 41 three times. A data byte of 0xC0
  // or more therefore has to be coded as a run itself. False when the stream ends, also between
  // count and value.
  bool Next(uint8_t& out) {
    // A loop and not a single test, because C0 is a run of no bytes: its value is read and
    // dropped, and another code is needed before there is a byte to return.
    while (m_run == 0) {
      uint8_t b;
      if (!m_s.ReadU8(b)) return false;
      if (m_encoded && b >= 0xC0) {
        if (!m_s.ReadU8(m_value)) return false;
        m_run = b & 0x3F;
      } else {
        out = b;
        return true;
      }
    }
    m_run--;
    out = m_value;
    return true;
  }
  // Lets the decoder see, after the last byte it needs, whether a run reaches past the picture.
  bool InRun() const { return m_run != 0; }

 private:
  LImageReadStream& m_s;
  bool m_encoded;
  uint8_t m_value = 0;
  int m_run = 0;
};

}  // namespace

int DecodePCX(LProcessInterface& job, LImageDecodeJob& rec) {
  LImageCodecSetDecodingStatus(job, "PCX");
  LImageReadStream& s = *rec.stream;
  uint8_t hdr[128];
  if (!s.ReadExact(hdr, sizeof hdr)) return 2;
  // Header words are little-endian: bytes 80 02 make 0x0280, or 640.
  auto word = [&](int at) { return int(hdr[at] | hdr[at + 1] << 8); };
  const int version = hdr[1], encoding = hdr[2], bitsPerPlane = hdr[3], planes = hdr[65];
  const int xmin = word(4), ymin = word(6), xmax = word(8), ymax = word(10);
  const int hdpi = word(12), vdpi = word(14), bytesPerLine = word(66);
  if (version == 1 || version > 5) return 2;
  if (bitsPerPlane != 1 && bitsPerPlane != 8) return 2;
  if (xmax < xmin || ymax < ymin) return 2;
  // The corners are inclusive, so xmin 0 and xmax 639 make 640 pixels. The test above keeps both
  // sizes at 1 or more.
  const int width = xmax - xmin + 1, height = ymax - ymin + 1;
  if (bitsPerPlane == 1 && (planes != 1 || bytesPerLine < (width + 7) / 8)) return 2;
  if (bitsPerPlane == 8 && ((planes != 1 && planes != 3) || bytesPerLine < width)) return 2;
  if (!LImageCodecCheckSize(rec, width, height)) return 2;
  // Every run of at most 63 bytes takes two bytes of data.
  const uint64_t lineBytes = uint64_t(bytesPerLine) * planes * height;
  if ((encoding ? lineBytes / 63 * 2 : lineBytes) > s.GetRemaining()) return 2;

  LImageBuffer& image = *rec.image;
  if (!LImageCodecAllocate(rec, 1, width, height)) return 2;
  // Dots per inch to dots per metre, with the fraction cut off: 300 / 0.0254 is 11811.02 and
  // becomes 11811.
  const uint32_t hppm = uint32_t(hdpi / 0.0254), vppm = uint32_t(vdpi / 0.0254);
  image.SetHorizontalResolution(hppm);
  image.SetVerticalResolution(vppm);
  if (hdpi && vdpi) image.SetPixelAspect(LRational{vdpi, hdpi});

  LImageRowProgress progress(job);
  if (!progress.Start()) return 1;
  // One source serves the whole picture, so a run may cross from one plane or line into the next.
  PCXByteSource src(s, encoding != 0);
  for (int y = 0; y < height; y++) {
    uint8_t* out = Row(image, y);
    for (int plane = 0; plane < planes; plane++) {
      for (int c = 0; c < bytesPerLine; c++) {
        uint8_t b;
        if (!src.Next(b)) return 2;
        if (bitsPerPlane == 1) {
          for (int bit = 0; bit < 8; bit++) {
            const int x = c * 8 + bit;
            // Bits past the width only fill up the line: 10 pixels take two bytes, and the last
            // six bits are dropped.
            if (x >= width) break;
            memset(out + x * 3, (b >> (7 - bit)) & 1 ? 255 : 0, 3);
          }
        } else if (c < width) {
          // Three planes come as red, green, blue and go to bytes 2, 1, 0. A single plane holds
          // palette indices, parked in byte 2 until the palette has been read.
          out[c * 3 + (planes == 1 ? 2 : 2 - plane)] = b;
        }
      }
    }
    if (y == height - 1 && src.InRun()) return 2;
    if (!progress.Update(double(y + 1) / height)) return 1;
  }
  // The palette must follow the pixel data directly. The byte source reads nothing ahead, so the
  // stream stands exactly at the marker here.
  if (bitsPerPlane == 8 && planes == 1) {
    uint8_t marker;
    if (!s.ReadU8(marker) || marker != 12) return 2;
    uint8_t palette[768];
    if (!s.ReadExact(palette, sizeof palette)) return 2;
    for (int y = 0; y < height; y++) {
      uint8_t* p = Row(image, y);
      for (int x = 0; x < width; x++, p += 3) {
        // The entry is looked up before the pixel is written, since p[2] holds the index and is
        // itself overwritten with red.
        const uint8_t* e = palette + p[2] * 3;
        p[0] = e[2];
        p[1] = e[1];
        p[2] = e[0];
      }
    }
  }
  rec.bitsPerPixel = bitsPerPlane * planes;
  return 0;
}

namespace {

// Text reading of the anymap header and plain bodies, with one byte of
// look-ahead.
class PNMText {
 public:
  explicit PNMText(LImageReadStream& s) : m_s(s) {}
  // The byte stays in the look-ahead, so repeated calls give the same one until Get takes it.
  bool Peek(uint8_t& b) {
    if (!m_have) {
      if (!m_s.ReadU8(m_next)) return false;
      m_have = true;
    }
    b = m_next;
    return true;
  }
  bool Get(uint8_t& b) {
    if (!Peek(b)) return false;
    m_have = false;
    return true;
  }
  // Whitespace (bytes below 33) and comments from '#' to the line feed.
  // False when the data ends.
  bool SkipSpace() {
    uint8_t b;
    for (;;) {
      if (!Peek(b)) return false;
      if (b == '#') {
        do {
          if (!Get(b)) return false;
        } while (b != '\n');
      } else if (b < 33) {
        Get(b);
      } else {
        return true;
      }
    }
  }
  // An unsigned decimal; the first non-digit stays unread. Values above
  // 2^31 - 1 fail.
  bool Number(uint32_t& v) {
    uint8_t b;
    if (!Peek(b) || b < '0' || b > '9') return false;
    uint64_t n = 0;
    // The end of the data also ends a number, so a last sample without a line feed is accepted.
    // The limit is tested at every digit, long before n could overflow.
    while (Peek(b) && b >= '0' && b <= '9') {
      Get(b);
      n = n * 10 + (b - '0');
      if (n > 0x7FFFFFFF) return false;
    }
    v = uint32_t(n);
    return true;
  }

 private:
  LImageReadStream& m_s;
  uint8_t m_next = 0;
  bool m_have = false;
};

}  // namespace

int DecodePNM(LProcessInterface& job, LImageDecodeJob& rec) {
  LImageCodecSetDecodingStatus(job, "PNM");
  LImageReadStream& s = *rec.stream;
  PNMText t(s);
  uint8_t p, kindDigit;
  if (!t.Get(p) || p != 'P' || !t.Get(kindDigit) || kindDigit < '1' || kindDigit > '6') return 2;
  const int kind = kindDigit - '0';
  // Bitmaps have no maximum in their header; the 1 set here passes the range test below.
  uint32_t width, height, maxValue = 1;
  if (!t.SkipSpace() || !t.Number(width) || !t.SkipSpace() || !t.Number(height)) return 2;
  const bool bitmap = kind == 1 || kind == 4;
  if (!bitmap && (!t.SkipSpace() || !t.Number(maxValue))) return 2;
  if (maxValue == 0 || maxValue > 65535) return 2;
  if (kind >= 4) {
    // Exactly one whitespace byte parts the header from a binary body. Number left it in the
    // look-ahead; taking it here empties that, so the direct reads from s below start at the first
    // body byte. Skipping more would eat pixel bytes that look like whitespace.
    uint8_t b;
    if (!t.Get(b) || b >= 33) return 2;
  } else if (!t.SkipSpace()) {
    return 2;
  }
  if (!LImageCodecCheckSize(rec, width, height)) return 2;
  const int samples = kind == 3 || kind == 6 ? 3 : 1;
  const int sampleBytes = maxValue < 256 ? 1 : 2;
  const uint64_t pixels = uint64_t(width) * height;
  const uint64_t need = kind == 4 ? uint64_t((width + 7) / 8) * height
                        : kind >= 5 ? pixels * samples * sampleBytes
                                    : pixels * samples;  // at least one character per sample
  // The look-ahead may hold one byte of the body.
  if (need > s.GetRemaining() + 1) return 2;

  LImageBuffer& image = *rec.image;
  if (!LImageCodecAllocate(rec, 1, width, height)) return 2;
  // Scales to 0..255, rounding down: with a maximum of 1023, a sample of 512 gives 130560 / 1023 =
  // 127.
  auto scale = [&](uint32_t v) { return uint8_t(uint64_t(v) * 255 / maxValue); };
  LImageRowProgress progress(job);
  if (!progress.Start()) return 1;
  std::vector<uint8_t> raw(kind == 4 ? (width + 7) / 8 : kind >= 5 ? uint64_t(width) * samples * sampleBytes : 0);
  bool ended = false;  // a plain body whose trailing skip met the end of the data
  for (uint32_t y = 0; y < height; y++) {
    uint8_t* out = Row(image, int(y));
    if (kind >= 4 && !s.ReadExact(raw.data(), raw.size())) return 2;
    for (uint32_t x = 0; x < width; x++, out += 3) {
      // Data may end right after the last pixel, so the flag is tested only when another pixel is
      // due.
      if (ended) return 2;
      if (kind == 1) {
        uint8_t c;
        // P1 digits need no space between them, hence single bytes and not Number: 0110 is four
        // pixels.
        if (!t.Get(c) || (c != '0' && c != '1')) return 2;
        memset(out, c == '0' ? 255 : 0, 3);
        ended = !t.SkipSpace();
      } else if (kind == 2 || kind == 3) {
        uint32_t v[3];
        for (int k = 0; k < samples; k++) {
          if (k && !t.SkipSpace()) return 2;
          if (!t.Number(v[k])) return 2;
        }
        if (kind == 2) {
          memset(out, scale(v[0]), 3);
        } else {
          out[0] = scale(v[2]);
          out[1] = scale(v[1]);
          out[2] = scale(v[0]);
        }
        ended = !t.SkipSpace();
      } else if (kind == 4) {
        // A set bit is black here, the reverse of the PCX case; the leftmost pixel is in the top
        // bit.
        memset(out, (raw[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255, 3);
      } else {
        uint32_t v[3];
        for (int k = 0; k < samples; k++) {
          const uint8_t* q = &raw[(uint64_t(x) * samples + k) * sampleBytes];
          // Two-byte samples are stored high byte first.
          v[k] = sampleBytes == 1 ? q[0] : uint32_t(q[0] << 8 | q[1]);
        }
        if (kind == 5) {
          memset(out, scale(v[0]), 3);
        } else {
          out[0] = scale(v[2]);
          out[1] = scale(v[1]);
          out[2] = scale(v[0]);
        }
      }
    }
    if (!progress.Update(double(y + 1) / height)) return 1;
  }
  job.SetProgress(1.0);
  rec.bitsPerPixel = bitmap ? 1 : samples * 8 * sampleBytes;
  return 0;
}
