// Writers of the simple formats: BMP (with its DIB), PCX, PNM, Sun raster
// and WBMP.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/image/image_codec.h"
#include "core/text/format.h"
#include "core/text/random.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "media/image/pixel_walker.h"

namespace {

// The horizontal resolution a writer stores: derived from the vertical one
// and the pixel aspect (den 0 counts as an endless ratio, giving 0).
double HorizontalFromAspect(const LImageBuffer& image, double vertical) {
  const LRational aspect = image.GetPixelAspect();
  const double ratio = aspect.denominator == 0 ? DBL_MAX : double(aspect.numerator) / aspect.denominator;
  // A vertical value of 3000 with an aspect of 2:1 gives 1500. A ratio of 0 or below falls through
  // to -1, which callers test as negative and replace with the image's stored horizontal value.
  if (ratio > 0) return vertical / ratio;
  return -1.0;  // the image's own value
}

// An image of the target pixel format (0, 1, 2) made from the source, with
// transparency laid over the background (targets without alpha) or made
// opaque (target 0). Returns the source itself when it already has the
// format.
const LImageBuffer* BringToFormat(const LImageBuffer& source, int target, const uint8_t background[3],
                                  LImageBuffer& holder) {
  // The result points either to source or to holder, so both must outlive its use. In this case
  // holder stays unallocated.
  if (source.GetPixelFormat() == target) return &source;
  if (!holder.Allocate(LImageFormat(target, source.GetWidth(), source.GetHeight()))) return nullptr;
  holder.SetHorizontalResolution(source.GetHorizontalResolution());
  holder.SetVerticalResolution(source.GetVerticalResolution());
  holder.SetPixelAspect(source.GetPixelAspect());
  LImagePixelWalker in;
  LImagePixelWriter out;
  if (!in.Attach(source, 0) || !out.Attach(holder, 0)) return nullptr;
  while (in.HasMore()) {
    const uint32_t v = in.ReadPixel();
    // ReadPixel packs blue in the lowest byte, then green, red and alpha, so background is in B,
    // G, R order too.
    uint8_t c[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 255};
    const unsigned a = v >> 24;
    // The shift divides by 256 rather than 255, so opaque pixels skip the blend to keep their
    // exact colours; 255 would otherwise turn into 254. A value of 200 with alpha 128 over black
    // gives 25600 >> 8 = 100.
    if (target != 0 && a < 255)
      for (int k = 0; k < 3; k++) c[k] = uint8_t((c[k] * a + (255 - a) * background[k]) >> 8);
    out.Write(c);
    in.Advance();
    out.Advance();
  }
  return &holder;
}

// Writes the info header and the pixel rows from the stream's current position, without a file
// header. pixelFormat only chooses between 32 and 24 bits; the pixels themselves come through the
// walker, whatever format the image has.
int EncodeDIBRows(LProcessInterface& job, const LImageBuffer& image, int pixelFormat, LImageWriteStream& stream) {
  LImageCodecSetEncodingStatus(job, "DIB");
  if (pixelFormat > 2) return 2;
  // The stream may already hold data, as it does for EncodeBMP, so the later patch is placed
  // relative to this position.
  const uint64_t headerAt = stream.Tell();
  const int width = image.GetWidth(), height = image.GetHeight();
  const int bits = pixelFormat == 0 ? 32 : 24;
  const uint32_t vertical = image.GetVerticalResolution();
  double horizontal = HorizontalFromAspect(image, vertical);
  const int32_t hppm = horizontal < 0 ? int32_t(image.GetHorizontalResolution()) : int32_t(std::lround(horizontal));
  // The 24-bit form has a plain 40-byte header. The 32-bit form needs channel masks to declare its
  // alpha, so it uses 124 bytes: these 40, then 20 of masks and colour space, then 64 zeros. The
  // image size is written as 0 here and filled in after the rows.
  bool ok = stream.WriteU32LE(bits == 32 ? 124 : 40) && stream.WriteU32LE(uint32_t(width)) &&
            stream.WriteU32LE(uint32_t(height)) && stream.WriteU16LE(1) && stream.WriteU16LE(uint16_t(bits)) &&
            stream.WriteU32LE(bits == 32 ? 3 : 0) && stream.WriteU32LE(0) && stream.WriteU32LE(uint32_t(hppm)) &&
            stream.WriteU32LE(vertical) && stream.WriteU32LE(0) && stream.WriteU32LE(0);
  if (ok && bits == 32)
    ok = stream.WriteU32LE(0x00FF0000) && stream.WriteU32LE(0x0000FF00) && stream.WriteU32LE(0x000000FF) &&
         stream.WriteU32LE(0xFF000000) && stream.WriteU32LE(0x73524742) && stream.WriteZeros(64);
  if (!ok) return 2;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and are stored in
  // 16. The padding stays zero because the pixel loop does not reach it.
  const uint64_t stride = ((uint64_t(bits) * width + 7) / 8 + 3) & ~uint64_t(3);
  std::vector<uint8_t> row(stride, 0);
  const uint64_t rowsAt = stream.Tell();
  LProcessInterfaceSubProcess sub(job, 0.2, 0.8);
  LImagePixelWalker walker;
  // The row order is entirely the walker's, set by its second argument; y below only counts rows.
  if (!walker.Attach(image, 5)) return 2;
  const int bpp = bits / 8;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const uint32_t v = walker.ReadPixel();
      walker.Advance();
      uint8_t* p = &row[uint64_t(x) * bpp];
      p[0] = uint8_t(v);
      p[1] = uint8_t(v >> 8);
      p[2] = uint8_t(v >> 16);
      if (bpp == 4) p[3] = uint8_t(v >> 24);
    }
    if (!stream.Write(row.data(), stride)) return 2;
    sub.SetProgress(double(y + 1) / height);
    if (sub.IsToStop()) return 1;
  }
  const uint64_t end = stream.Tell();
  // The image size field lies 20 bytes into the header. The stream then returns to the end, so
  // that a caller's Tell gives the full length.
  stream.Seek(headerAt + 20);
  if (!stream.WriteU32LE(uint32_t(end - rowsAt))) return 2;
  stream.Seek(end);
  return 0;
}

}  // namespace

int EncodeBMP(LProcessInterface& job, LImageEncodeJob& j) {
  LImageCodecSetEncodingStatus(job, "BMP");
  const LImageSaveOptions& o = *j.options;
  // 13 stands for an unknown mode and is refused below.
  const int target = o.bmpMode == 0 ? 2 : o.bmpMode == 1 ? 1 : o.bmpMode == 2 ? 0 : 13;
  if (target == 13) return 2;
  LImageBuffer converted;
  const LImageBuffer* image = BringToFormat(*j.image, target, o.bmpBackground, converted);
  if (!image) return 2;
  LImageWriteStream& s = *j.stream;
  const uint64_t start = s.Tell();
  // The 12 bytes after the signature are zero for now. The file size at offset 2 and the pixel
  // offset at 10 are written once the DIB is complete.
  const uint8_t header[14] = {'B', 'M'};
  if (!s.Write(header, sizeof header)) return 2;
  // Formats 1 and 2 both give 24-bit rows, so 2 is passed as 1.
  const int r = EncodeDIBRows(job, *image, target == 2 ? 1 : target, s);
  if (r != 0) return r;
  // image may point to converted, so nothing after this may read it.
  converted.Release();
  const uint64_t end = s.Tell();
  s.Seek(start + 2);
  if (!s.WriteU32LE(uint32_t(end - start))) return 2;
  s.Seek(start + 10);
  // The pixels start after the 14-byte file header and the DIB header: 14 + 124 = 138 or 14 + 40 =
  // 54.
  if (!s.WriteU32LE(target == 0 ? 138 : 54)) return 2;
  s.Seek(end);
  return 0;
}

// ---------------------------------------------------------------------------
// PCX

namespace {

// Packs one colour plane line by line. PutByte gathers equal bytes into a pending run, FlushRun
// moves that run to the buffer, and WriteLine sends the buffer out and leaves the object ready for
// the next line.
class PCXPacker {
 public:
  // At worst each byte takes two, when no two neighbours match and all are 0xC0 or above; the
  // extra one is for the padding byte.
  explicit PCXPacker(uint64_t lineBytes) : m_buffer(2 * lineBytes + 1) {}
  void PutByte(uint8_t b) {
    m_fed++;
    // A run length of 0 means that no run is pending and m_runByte is stale, so it must be tested
    // first.
    if (m_runLength && b == m_runByte) {
      // The count shares its byte with the two mark bits, which leaves six bits and a limit of 63.
      if (++m_runLength == 63) FlushRun();
      return;
    }
    FlushRun();
    m_runByte = b;
    m_runLength = 1;
  }
  void FlushRun() {
    if (!m_runLength) return;
    // A reader takes any byte from 0xC0 up as a count, so only lower values may stand alone. A
    // single 0xC5 is written as C1 C5, and five times 0x20 as C5 20.
    if (m_runLength == 1 && m_runByte <= 0xBF) {
      m_buffer[m_position++] = m_runByte;
    } else {
      m_buffer[m_position++] = uint8_t(0xC0 | m_runLength);
      m_buffer[m_position++] = m_runByte;
    }
    m_runLength = 0;
  }
  bool WriteLine(LImageWriteStream& s) {
    // The pending run is flushed first, so no run crosses from one line into the next.
    FlushRun();
    // An odd line gets a zero byte to match the even line length in the header: width 5 unpacks to
    // 6 bytes. Zero is below 0xC0 and needs no count.
    if (m_fed & 1) m_buffer[m_position++] = 0;
    m_fed = 0;
    const bool ok = s.Write(m_buffer.data(), m_position);
    m_position = 0;
    return ok;
  }

 private:
  std::vector<uint8_t> m_buffer;
  uint64_t m_position = 0;
  // Bytes put in since the last WriteLine, before packing; only its parity matters.
  uint64_t m_fed = 0;
  uint8_t m_runByte = 0;
  int m_runLength = 0;
};

}  // namespace

int EncodePCX(LProcessInterface& job, LImageEncodeJob& j) {
  LImageCodecSetEncodingStatus(job, "PCX");
  const LImageBuffer& image = *j.image;
  const int width = image.GetWidth(), height = image.GetHeight();
  // The header holds the sizes in 16-bit fields.
  if (width > 65535 || height > 65535) return 2;
  // Resolutions are held per metre and PCX stores them per inch: 3780 * 0.0254 = 96.01, cut to 96.
  const double vdpi = image.GetVerticalResolution() * 0.0254;
  const double h = HorizontalFromAspect(image, vdpi);
  const double hdpi = h < 0 ? image.GetHorizontalResolution() * 0.0254 : h;
  const int lineBytes = width + (width & 1);
  uint8_t hdr[128] = {10, 5, 1, 8};
  auto put16 = [&](int at, unsigned v) {
    hdr[at] = uint8_t(v);
    hdr[at + 1] = uint8_t(v >> 8);
  };
  // The window corners are inclusive, so width - 1 and height - 1 are stored, and the upper left
  // corner stays at 0, 0.
  put16(8, unsigned(width - 1));
  put16(10, unsigned(height - 1));
  put16(12, unsigned(hdpi > 65535 ? 65535 : hdpi));
  put16(14, unsigned(vdpi > 65535 ? 65535 : vdpi));
  hdr[65] = 3;
  // Width 65535 passes the first size check but rounds up to 65536 here, so the widest picture
  // that can be written is 65534.
  if (lineBytes > 65535) return 2;
  put16(66, unsigned(lineBytes));
  put16(68, 1);
  LImageWriteStream& s = *j.stream;
  if (!s.Write(hdr, sizeof hdr)) return 2;
  // Pixels arrive with their colours together while PCX stores each line as separate planes, so
  // each colour has its own packer.
  PCXPacker red(lineBytes), green(lineBytes), blue(lineBytes);
  LImagePixelWalker walker;
  if (!walker.Attach(image, 0)) return 2;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const uint32_t v = walker.ReadPixel();
      walker.Advance();
      red.PutByte(uint8_t(v >> 16));
      green.PutByte(uint8_t(v >> 8));
      blue.PutByte(uint8_t(v));
    }
    // Readers tell the planes apart by position alone: red, green, blue.
    if (!red.WriteLine(s) || !green.WriteLine(s) || !blue.WriteLine(s)) return 2;
    job.SetProgress(double(y + 1) / height);
    if (job.IsToStop()) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// PNM

namespace {

// Grey = (76 R + 155 G + 25 B) >> 8.
inline uint8_t Grey(uint32_t v) {
  // The weights add up to 256, so white stays 255 and the sum fits before the shift.
  return uint8_t((76 * ((v >> 16) & 255) + 155 * ((v >> 8) & 255) + 25 * (v & 255)) >> 8);
}

}  // namespace

// Works in place on 4-byte pixels with red first, and leaves the alpha byte as it was. Any other
// pixel format returns 2 with the image unchanged.
int GreyscaleRGBA32(void* /*context*/, LImageBuffer& image) {
  if (!image.IsValid() || image.GetHeight() < 1 || image.GetPixelFormat() != 5) return 2;
  for (int y = 0; y < image.GetHeight(); y++) {
    uint8_t* p = image.GetWritableData() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < image.GetWidth(); x++, p += 4) p[0] = p[1] = p[2] = uint8_t((76 * p[0] + 155 * p[1] + 25 * p[2]) >> 8);
  }
  return 0;
}

int GreyscaleRGB555(void* /*context*/, LImageBuffer& image) {
  if (!image.IsValid() || image.GetHeight() < 1 || image.GetPixelFormat() != 4) return 2;
  for (int y = 0; y < image.GetHeight(); y++) {
    uint8_t* p = image.GetWritableData() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < image.GetWidth(); x++, p += 2) {
      const unsigned v = p[0] | p[1] << 8;
      auto w = [](unsigned c) { return (c << 3) | (c >> 2); };
      const unsigned sum = 76 * w((v >> 10) & 31) + 155 * w((v >> 5) & 31) + 25 * w(v & 31);
      // The channels are widened to 8 bits before weighting, so the sum is at most 255 * 256 =
      // 65280, and shifting by 11 gives five bits, at most 31. Pure red gives 76 * 255 >> 11 = 9.
      // Bit 15 is carried over unchanged.
      const unsigned g = sum >> 11;
      const unsigned out = (v & 0x8000) | g << 10 | g << 5 | g;
      p[0] = uint8_t(out);
      p[1] = uint8_t(out >> 8);
    }
  }
  return 0;
}

int EncodePNM(LProcessInterface& job, LImageEncodeJob& j) {
  LImageCodecSetEncodingStatus(job, "PNM");
  const LImageBuffer& image = *j.image;
  const int type = j.options->pnmType, threshold = j.options->pnmThreshold;
  if (type < 0 || type > 5) return 2;
  // Types 0 to 2 become the text forms P1 to P3 and types 3 to 5 the binary P4 to P6. Type 4 gives
  // magic 5 and kind 2, a binary greymap.
  const int magic = type + 1, kind = magic % 3;  // 1 bitmap, 2 greymap, 0 pixmap
  const bool ascii = type < 3;
  const int width = image.GetWidth(), height = image.GetHeight();
  char header[260];
  // A bitmap has no maximum sample value, so its header lacks the 255 line.
  tsprintf(header, kind == 1 ? "P%d\n%d %d\n" : "P%d\n%d %d\n255\n", magic, width, height);
  LImageWriteStream& s = *j.stream;
  if (!s.Write(header, strlen(header))) return 2;
  LImagePixelWalker walker;
  if (!walker.Attach(image, 0)) return 2;
  const int samples = kind == 0 ? 3 : 1;
  // One byte per sample, even for bitmaps; these are packed into bits only when binary output is
  // written.
  std::vector<uint8_t> row(uint64_t(width) * samples);
  std::vector<uint8_t> packed((uint64_t(width) + 7) / 8);
  std::string text;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const uint32_t v = walker.ReadPixel();
      walker.Advance();
      if (kind == 0) {
        row[uint64_t(x) * 3] = uint8_t(v >> 16);
        row[uint64_t(x) * 3 + 1] = uint8_t(v >> 8);
        row[uint64_t(x) * 3 + 2] = uint8_t(v);
      } else {
        const uint8_t g = Grey(v);
        // In a PNM bitmap 1 is black, so greys below the threshold become 1.
        row[x] = kind == 2 ? g : (g < threshold ? 1 : 0);
      }
    }
    bool ok;
    if (ascii) {
      text.clear();
      char number[8];
      for (size_t i = 0; i < row.size(); i++) {
        snprintf(number, sizeof number, i ? " %d" : "%d", row[i]);
        text += number;
      }
      text += '\n';
      ok = s.Write(text.data(), text.size());
    } else if (kind == 1) {
      // Bits are only ever set below, so the previous row must be cleared first. The leftmost
      // pixel goes into the top bit.
      std::fill(packed.begin(), packed.end(), 0);
      for (int x = 0; x < width; x++)
        if (row[x]) packed[x / 8] |= uint8_t(0x80 >> (x % 8));
      ok = s.Write(packed.data(), packed.size());
    } else {
      ok = s.Write(row.data(), row.size());
    }
    if (!ok) return 2;
    job.SetProgress(double(y + 1) / height);
    if (job.IsToStop()) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Sun raster and WBMP

namespace {

// Like BringToFormat, the result points to source or holder, but the conversion is left to
// ConvertFrom and takes no background colour.
const LImageBuffer* BringToBGR(const LImageBuffer& source, LImageBuffer& holder) {
  if (source.GetPixelFormat() == 1) return &source;
  if (!holder.Allocate(LImageFormat(1, source.GetWidth(), source.GetHeight())) || !holder.ConvertFrom(source))
    return nullptr;
  return &holder;
}

}  // namespace

int EncodeRAS(LProcessInterface& job, LImageEncodeJob& j) {
  LImageCodecSetEncodingStatus(job, "RAS");
  LImageBuffer holder;
  const LImageBuffer* image = BringToBGR(*j.image, holder);
  if (!image) return 2;
  const int width = image->GetWidth(), height = image->GetHeight();
  LImageWriteStream& s = *j.stream;
  const uint32_t header[8] = {0x59A66A95, uint32_t(width), uint32_t(height), 24, 0, 1, 0, 0};
  for (uint32_t v : header)
    if (!s.WriteU32BE(v)) return 2;
  const uint64_t pixelBytes = uint64_t(width) * 3;
  // Rows are padded to an even length. Three bytes per pixel give an odd count just when the width
  // is odd: width 5 takes 15 bytes and one zero.
  std::vector<uint8_t> row(pixelBytes + (width & 1), 0);
  for (int y = 0; y < height; y++) {
    memcpy(row.data(), image->GetData() + uint64_t(y) * image->GetStride(), pixelBytes);
    if (!s.Write(row.data(), row.size())) return 2;
  }
  return 0;
}

// Writes the form that ReadWBMPInteger reads, with the high bit set on all bytes but the last. 300
// = 2 * 128 + 44 becomes 0x82 0x2C, and 0 still takes one byte. Four groups hold values below
// 2^28.
bool WriteWBMPInteger(LImageWriteStream& s, uint32_t value) {
  uint8_t groups[4];
  for (int g = 0; g < 4; g++) groups[g] = uint8_t((value >> (7 * g)) & 0x7F);
  int top = 3;
  while (top > 0 && groups[top] == 0) top--;
  for (int g = top; g >= 0; g--)
    if (!s.WriteU8(uint8_t(groups[g] | (g ? 0x80 : 0)))) return false;
  return true;
}

int EncodeWBMP(LProcessInterface& job, LImageEncodeJob& j) {
  LImageCodecSetEncodingStatus(job, "WBMP");
  LImageBuffer holder;
  const LImageBuffer* image = BringToBGR(*j.image, holder);
  if (!image) return 2;
  const int width = image->GetWidth(), height = image->GetHeight();
  LImageWriteStream& s = *j.stream;
  if (!WriteWBMPInteger(s, 0) || !s.WriteU8(0) || !WriteWBMPInteger(s, uint32_t(width)) ||
      !WriteWBMPInteger(s, uint32_t(height)))
    return 2;
  std::vector<uint8_t> packed((uint64_t(width) + 7) / 8);
  // Pixels in the rows already finished, so the dither pattern runs on across rows instead of
  // restarting at each one.
  uint64_t n = 0;
  for (int y = 0; y < height; y++) {
    std::fill(packed.begin(), packed.end(), 0);
    const uint8_t* p = image->GetData() + uint64_t(y) * image->GetStride();
    for (int i = 0; i < width; i++, p += 3) {
      const int r = LRandomInt();
      // Brightness from 0 to 1. Values up to 0.1 and from 0.9 become plain black and white; those
      // between are dithered, with a coin toss choosing one of two ways for each pixel.
      const double f = p[2] / 255.0 * 0.3 + p[1] / 255.0 * 0.59 + p[0] / 255.0 * 0.11;
      bool white;
      if (f <= 0.1) {
        white = false;
      } else if (f >= 0.9) {
        white = true;
      } else {
        // a and b are the white and black shares of a repeating pattern, the smaller being 1.
        // Brightness 0.25 gives a = 1 and b = 3, one white pixel in 4.
        const double a = f < 0.5 ? 1.0 : f / (1 - f);
        const double b = f < 0.5 ? (1 - f) / f : 1.0;
        if (LRandomCoinToss()) {
          const double h = double(n + uint64_t(i));
          const int32_t t = int32_t(h / (a + b));
          // The position within the pattern is compared with the white share. At brightness 0.25,
          // pixel 4 has position 0 and is white; pixel 5 has position 1 and is black.
          white = a > h - t * (a + b);
        } else {
          // As r % 1000 goes from 0 to 999, the threshold goes from 0.25 to 0.75.
          white = f > ((r % 1000) / 999.0 - 0.5) * 0.5 + 0.5;
        }
      }
      if (white) packed[i / 8] |= uint8_t(0x80 >> (i % 8));
    }
    n += uint64_t(width);
    if (!s.Write(packed.data(), packed.size())) return 2;
  }
  return 0;
}
