// Windows bitmap reader: the 14-byte file header, then the device-independent
// bitmap (core and 40-byte-and-longer information headers, colour tables,
// plain, bit-field and run-length pixel data).
#include <cstring>
#include <vector>

#include "codecs/image/bit_field_channel.h"
#include "codecs/image/image_codec.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"

namespace {

struct DIBHeader {
  uint32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t coloursUsed = 0;
  uint32_t coloursImportant = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
};

bool ReadI32(LImageReadStream& s, int32_t& v) {
  uint32_t u;
  if (!s.ReadU32LE(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

// 0 or 2.
int ReadDIBHeader(LImageReadStream& s, DIBHeader& h) {
  if (!s.ReadU32LE(h.size)) return 2;
  if (h.size == 12) {
    uint16_t w, ht;
    if (!s.ReadU16LE(w) || !s.ReadU16LE(ht) || !s.ReadU16LE(h.planes) || !s.ReadU16LE(h.bitCount)) return 2;
    h.width = w;
    h.height = ht;
    h.coloursUsed = h.bitCount <= 8 ? 1u << h.bitCount : 0;
    return 0;
  }
  if (h.size < 40) return 2;
  if (!ReadI32(s, h.width) || !ReadI32(s, h.height) || !s.ReadU16LE(h.planes) || !s.ReadU16LE(h.bitCount) ||
      !s.ReadU32LE(h.compression) || !s.ReadU32LE(h.imageSize) || !ReadI32(s, h.xPelsPerMeter) ||
      !ReadI32(s, h.yPelsPerMeter) || !s.ReadU32LE(h.coloursUsed) || !s.ReadU32LE(h.coloursImportant))
    return 2;
  if (h.coloursUsed == 0 && h.bitCount <= 8) h.coloursUsed = 1u << h.bitCount;
  // Masks: after a 40-byte header of bit-field data the red, green and blue
  // masks follow it; longer headers hold them at bytes 40 to 51 (52 bytes
  // and more) and the alpha mask at 52 to 55 (56 bytes and more).
  const uint32_t maskCount = h.size == 40 ? (h.compression == 3 ? 3 : 0) : h.size >= 56 ? 4 : h.size >= 52 ? 3 : 0;
  for (uint32_t i = 0; i < maskCount; i++)
    if (!s.ReadU32LE(h.masks[i])) return 2;
  if (h.size > 40) s.Skip(h.size - 40 - 4 * maskCount);
  return 0;
}

uint8_t* Row(LImageBuffer& image, int y) { return image.GetWritableData() + uint64_t(y) * image.GetStride(); }

}  // namespace

int DecodeBMP(LProcessInterface& job, LImageDecodeJob& rec) {
  LImageCodecSetDecodingStatus(job, "BMP");
  LImageReadStream& s = *rec.stream;
  const uint64_t start = s.Tell();
  uint16_t signature;
  uint32_t fileSize, offset;
  if (!s.ReadU16LE(signature) || !s.ReadU32LE(fileSize)) return 2;
  s.Skip(4);
  if (!s.ReadU32LE(offset) || signature != 0x4D42) return 2;
  LProcessInterfaceSubProcess sub(job, 0.0, 1.0);
  return DecodeDIB(sub, rec, start + offset);
}

int DecodeDIB(LProcessInterface& job, LImageDecodeJob& rec, uint64_t pixelDataOffset) {
  LImageCodecSetDecodingStatus(job, "DIB");
  LImageReadStream& s = *rec.stream;
  DIBHeader h;
  if (ReadDIBHeader(s, h) != 0) return 2;
  const uint32_t bits = h.bitCount;
  if (h.compression > 3 || h.coloursUsed >= 257) return 2;
  if (h.compression == 1 && bits != 8) return 2;
  if (h.compression == 2 && bits != 4) return 2;
  if (h.compression == 3 && bits != 16 && bits != 32) return 2;
  if ((h.compression == 0 || h.compression == 3) && bits != 1 && bits != 4 && bits != 8 && bits != 16 &&
      bits != 24 && bits != 32)
    return 2;
  // Alpha comes only from an alpha mask that the header declares (for
  // bit-field data, and for plain 32-bit rows); without one the fourth byte
  // of a 32-bit pixel is unused and the picture opaque.
  const bool alphaDeclared = h.masks[3] != 0 && (bits == 32 || h.compression == 3);
  if (h.compression == 3) {
    for (int i = 0; i < 4; i++) {
      if (bits == 16 && h.masks[i] > 0xFFFF) return 2;
      for (int k = i + 1; k < 4; k++)
        if (h.masks[i] & h.masks[k]) return 2;
    }
  } else if (bits == 16) {
    h.masks[0] = 0x7C00;
    h.masks[1] = 0x03E0;
    h.masks[2] = 0x001F;
    h.masks[3] = 0;
  }
  if (h.width < 1 || h.height == 0 || h.height == INT32_MIN) return 2;
  const bool topDown = h.height < 0;
  const int width = h.width;
  const int height = topDown ? -h.height : h.height;
  if (topDown && (h.compression == 1 || h.compression == 2)) return 2;

  uint8_t table[256][4] = {};
  const uint32_t entrySize = h.size == 12 ? 3 : 4;
  for (uint32_t i = 0; i < h.coloursUsed; i++) {
    uint8_t e[4];
    if (!s.ReadExact(e, entrySize)) return 2;
    memcpy(table[i], e, 3);
    table[i][3] = 255;
  }
  if (pixelDataOffset) {
    const uint64_t at = s.Tell();
    if (at > pixelDataOffset) return 2;
    if (at < pixelDataOffset) s.Seek(pixelDataOffset);
  }

  if (!LImageCodecCheckSize(rec, width, height)) return 2;
  LImageBuffer& image = *rec.image;
  const int pixelFormat = bits == 32 || alphaDeclared ? 0 : 1;
  // The data must be able to hold the picture before it is allocated: whole
  // rows, or for run-length data one two-byte command per 255 pixels.
  {
    const uint64_t stored = (uint64_t(width) * bits + 7) / 8;
    const uint64_t rowBytes = (stored + 3) & ~uint64_t(3);
    const uint64_t need = h.compression == 1 || h.compression == 2 ? uint64_t(width) * height / 255 * 2
                                                                   : rowBytes * (height - 1) + stored;
    if (need > s.GetRemaining()) return 2;
  }
  if (!LImageCodecAllocate(rec, pixelFormat, width, height)) return 2;
  const int bpp = pixelFormat == 0 ? 4 : 3;
  auto bufferRow = [&](int storedRow) { return Row(image, topDown ? storedRow : height - 1 - storedRow); };

  LImageRowProgress progress(job);
  if (!progress.Start()) return 1;

  if (h.compression == 0 || h.compression == 3) {
    const uint64_t stored = (uint64_t(width) * bits + 7) / 8;
    const uint64_t padding = ((stored + 3) & ~uint64_t(3)) - stored;
    std::vector<uint8_t> line(stored);
    LBitFieldChannel channels[4];
    for (int i = 0; i < 4; i++) channels[i].SetMask(h.masks[i]);
    for (int y = 0; y < height; y++) {
      uint8_t* out = bufferRow(y);
      if (!s.ReadExact(line.data(), stored)) return 2;
      s.Skip(padding);
      if (h.compression == 0 && (bits == 24 || bits == 32)) {
        memcpy(out, line.data(), uint64_t(width) * bpp);
        if (bits == 32 && !alphaDeclared)
          for (int x = 0; x < width; x++) out[uint64_t(x) * 4 + 3] = 255;
      } else if (bits == 16 || bits == 32) {
        for (int x = 0; x < width; x++) {
          const uint8_t* p = &line[uint64_t(x) * (bits / 8)];
          const uint32_t v = bits == 16 ? uint32_t(p[0] | p[1] << 8)
                                        : uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                              uint32_t(p[3]) << 24;
          uint8_t px[4] = {0, 0, 0, 255};
          if (channels[2].IsSet()) px[0] = channels[2].Extract(v);
          if (channels[1].IsSet()) px[1] = channels[1].Extract(v);
          if (channels[0].IsSet()) px[2] = channels[0].Extract(v);
          if (channels[3].IsSet()) px[3] = channels[3].Extract(v);
          memcpy(out + uint64_t(x) * bpp, px, bpp);
        }
      } else {
        const int perByte = 8 / bits;
        const unsigned mask = (1u << bits) - 1;
        for (int x = 0; x < width; x++) {
          const unsigned index = (line[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & mask;
          if (index >= h.coloursUsed) return 2;
          memcpy(out + uint64_t(x) * 3, table[index], 3);
        }
      }
      if (!progress.Update(double(y + 1) / height)) return 1;
    }
  } else {
    // Run-length data: x pixels of line y done. Some writers code the row
    // padding as pixels too: pixels past the width are dropped, but a line
    // must reach the width before it ends.
    int64_t x = 0;
    int y = 0;
    const bool rle4 = h.compression == 2;
    auto put = [&](unsigned index) -> bool {
      if (index >= h.coloursUsed || y >= height) return false;
      if (x < width) memcpy(bufferRow(y) + uint64_t(x) * 3, table[index], 3);
      x++;
      return true;
    };
    for (;;) {
      uint8_t cmd[2];
      if (!s.ReadExact(cmd, 2)) return 2;
      if (cmd[0] > 0) {
        for (int i = 0; i < cmd[0]; i++) {
          const unsigned index = rle4 ? (i & 1 ? cmd[1] & 15 : cmd[1] >> 4) : cmd[1];
          if (!put(index)) return 2;
        }
      } else if (cmd[1] == 0) {
        if (x < width) return 2;
        x = 0;
        y++;
        if (!progress.Update(double(y) / height)) return 1;
      } else if (cmd[1] == 1) {
        if (y < height && !(y == height - 1 && x >= width)) return 2;
        break;
      } else if (cmd[1] == 2) {
        return 2;
      } else {
        const int n = cmd[1];
        const int bytes = rle4 ? (n + 1) / 2 : n;
        uint8_t run[256];
        if (!s.ReadExact(run, bytes)) return 2;
        for (int i = 0; i < n; i++) {
          const unsigned index = rle4 ? (i & 1 ? run[i / 2] & 15 : run[i / 2] >> 4) : run[i];
          if (!put(index)) return 2;
        }
        if (bytes & 1) s.Skip(1);
      }
      // A line may carry at most its padding (3 bytes, or 7 nibbles) beyond the width.
      if (x > int64_t(width) + 8 || y > height) return 2;
    }
  }

  image.SetHorizontalResolution(uint32_t(h.xPelsPerMeter));
  image.SetVerticalResolution(uint32_t(h.yPelsPerMeter));
  LImageCodecSetAspectFromResolution(image, uint32_t(h.xPelsPerMeter), uint32_t(h.yPelsPerMeter));
  LImageCodecMakeOpaqueWhenAlphaEmpty(image);
  rec.bitsPerPixel = bits;
  return 0;
}
