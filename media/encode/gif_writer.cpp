/*
 * Turns a series of pictures into one GIF file, holding each picture back until its display time
 * is known. The sink keeps the latest frame and writes it when the next frame or the finish gives
 * its delay. Each image is brought to BGRA, reduced to a palette and one index per pixel,
 * LZW-coded into a byte buffer and written in a single call. The writer state carries the delay
 * totals, canvas size and image count from one image to the next. It must be initialised before
 * the first image, and finishing it writes the trailer and closes it to further images.
 */
#include "media/encode/gif_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "media/video/pixel_format_node.h"

namespace {

// ---- colour tables ----

struct GifPalette {
  // Entries from count onwards are left uninitialised; LGifWriteImage pads the table with black
  // instead of reading them.
  uint8_t rgb[256][3];
  int count = 0;
};

// Colours of one image: exact when it has at most 256 of them, otherwise a
// median cut of the 15-bit histogram (each box becomes the weighted mean of
// the true colours that fell into it).
class GifQuantiser {
 public:
  // pixels: B,G,R,A rows. Fills palette and one index per pixel.
  bool Run(const uint8_t* pixels, uint64_t stride, int width, int height, GifPalette& palette,
           std::vector<uint8_t>& indices) {
    // Both paths fill indices through a raw pointer, so the vector must have its full size first.
    indices.resize(size_t(width) * size_t(height));
    // A failed exact attempt leaves partial colours and indices behind. MedianCut starts over and
    // overwrites all of the indices and each palette entry it counts.
    if (TryExact(pixels, stride, width, height, palette, indices)) return true;
    MedianCut(pixels, stride, width, height, palette, indices);
    return true;
  }

 private:
  static uint32_t Rgb(const uint8_t* p) { return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
  // Keeps the top five bits of each component, red highest. Red 200, green 100, blue 50 become 25,
  // 12, 6 and so bucket 25 * 1024 + 12 * 32 + 6 = 25990. One bucket covers 8 * 8 * 8 = 512 true
  // colours.
  static int Bucket(const uint8_t* p) { return (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3); }

  // Numbers the colours in order of first appearance and gives up at the 257th. Alpha takes no
  // part in the comparison.
  bool TryExact(const uint8_t* pixels, uint64_t stride, int width, int height, GifPalette& palette,
                std::vector<uint8_t>& indices) {
    // Open addressing over 1024 slots for at most 256 colours.
    constexpr uint32_t kSlots = 1024, kEmpty = 0xFFFFFFFFu;
    // A key has 24 bits, so it can't equal the all-ones empty marker.
    uint32_t keys[kSlots];
    uint8_t values[kSlots];
    std::fill(keys, keys + kSlots, kEmpty);
    int count = 0;
    // Runs of one colour skip the table lookup. Starting at the empty marker makes the first pixel
    // do a real lookup.
    uint32_t lastKey = kEmpty;
    uint8_t lastIndex = 0;
    uint8_t* out = indices.data();
    for (int y = 0; y < height; ++y) {
      const uint8_t* p = pixels + uint64_t(y) * stride;
      for (int x = 0; x < width; ++x, p += 4) {
        const uint32_t key = Rgb(p);
        if (key != lastKey) {
          // The shift by 22 leaves the top 10 bits of the product, a slot from 0 to 1023. At least
          // 768 slots stay empty, so the probe below always ends.
          uint32_t slot = (key * 2654435761u) >> 22;
          while (keys[slot] != kEmpty && keys[slot] != key) slot = (slot + 1) & (kSlots - 1);
          if (keys[slot] == kEmpty) {
            if (count == 256) return false;
            keys[slot] = key;
            values[slot] = uint8_t(count);
            palette.rgb[count][0] = p[2];
            palette.rgb[count][1] = p[1];
            palette.rgb[count][2] = p[0];
            ++count;
          }
          lastKey = key;
          lastIndex = values[slot];
        }
        *out++ = lastIndex;
      }
    }
    // An image without pixels still gets one black entry, so the count is never 0.
    palette.count = std::max(count, 1);
    if (count == 0) memset(palette.rgb[0], 0, 3);
    return true;
  }

  struct Box {
    int lo[3], hi[3];  // inclusive 5-bit bounds, components r, g, b
    uint64_t population;
  };

  // Tightens the bounds to the occupied buckets and recounts the population. Split relies on this:
  // both end planes of each side then hold pixels, so a cut anywhere between them gives two
  // non-empty boxes. A box without pixels keeps its bounds and gets population 0.
  void Shrink(Box& box) {
    int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
    uint64_t population = 0;
    for (int r = box.lo[0]; r <= box.hi[0]; ++r)
      for (int g = box.lo[1]; g <= box.hi[1]; ++g)
        for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
          const uint32_t n = m_histogram[r << 10 | g << 5 | b];
          if (!n) continue;
          population += n;
          const int c[3] = {r, g, b};
          for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], c[i]);
            hi[i] = std::max(hi[i], c[i]);
          }
        }
    box.population = population;
    if (population) {
      std::copy(lo, lo + 3, box.lo);
      std::copy(hi, hi + 3, box.hi);
    }
  }

  // Splits box along its longest side at the median; false when it holds
  // one bucket only.
  bool Split(Box& box, Box& other) {
    // Only a strictly longer side replaces the choice, so ties go to red, then green.
    int axis = 0;
    for (int i = 1; i < 3; ++i)
      if (box.hi[i] - box.lo[i] > box.hi[axis] - box.lo[axis]) axis = i;
    if (box.hi[axis] == box.lo[axis]) return false;
    // Pixels per 5-bit value along the chosen axis, summed over the other two.
    uint64_t plane[32] = {};
    for (int r = box.lo[0]; r <= box.hi[0]; ++r)
      for (int g = box.lo[1]; g <= box.hi[1]; ++g)
        for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
          const int c[3] = {r, g, b};
          plane[c[axis]] += m_histogram[r << 10 | g << 5 | b];
        }
    uint64_t sum = 0;
    int cut = box.lo[axis];
    // The loop stops short of the upper bound, so the other box keeps at least the last plane.
    // With planes 2 to 5 holding 10, 0, 5 and 85 pixels, the sum reaches only 15 of 100 by plane
    // 4; the cut is then 4, giving boxes 2 to 4 and 5 to 5.
    for (int v = box.lo[axis]; v < box.hi[axis]; ++v) {
      sum += plane[v];
      cut = v;
      if (sum * 2 >= box.population) break;
    }
    other = box;
    box.hi[axis] = cut;
    other.lo[axis] = cut + 1;
    Shrink(box);
    Shrink(other);
    return true;
  }

  // Counts pixels per bucket, splits the most populous box until there are 256 or none can be
  // split, then averages each box and maps buckets to box numbers. The pixels are read twice: once
  // to count, once to look up their index.
  void MedianCut(const uint8_t* pixels, uint64_t stride, int width, int height, GifPalette& palette,
                 std::vector<uint8_t>& indices) {
    m_histogram.assign(32768, 0);
    m_sums.assign(32768 * 3, 0);
    for (int y = 0; y < height; ++y) {
      const uint8_t* p = pixels + uint64_t(y) * stride;
      for (int x = 0; x < width; ++x, p += 4) {
        const int k = Bucket(p);
        ++m_histogram[k];
        m_sums[k * 3] += p[2];
        m_sums[k * 3 + 1] += p[1];
        m_sums[k * 3 + 2] += p[0];
      }
    }
    std::vector<Box> boxes;
    boxes.reserve(256);
    Box all{{0, 0, 0}, {31, 31, 31}, 0};
    Shrink(all);
    boxes.push_back(all);
    // Marks boxes that are down to one bucket. Without it the most populous one would be picked
    // again for ever.
    std::vector<bool> done(1, false);
    while (boxes.size() < 256) {
      int best = -1;
      for (size_t i = 0; i < boxes.size(); ++i)
        if (!done[i] && (best < 0 || boxes[i].population > boxes[best].population)) best = int(i);
      // Over 256 true colours can share far fewer buckets, so the palette may end with fewer than
      // 256 entries.
      if (best < 0) break;
      Box other;
      if (!Split(boxes[best], other)) {
        done[best] = true;
        continue;
      }
      boxes.push_back(other);
      done.push_back(false);
    }
    m_map.assign(32768, 0);
    palette.count = int(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
      const Box& box = boxes[i];
      uint64_t s[3] = {0, 0, 0}, n = 0;
      for (int r = box.lo[0]; r <= box.hi[0]; ++r)
        for (int g = box.lo[1]; g <= box.hi[1]; ++g)
          for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
            const int k = r << 10 | g << 5 | b;
            if (!m_histogram[k]) continue;
            // Boxes never overlap, so each occupied bucket gets exactly one index, and 256 boxes
            // at most keep it within a byte.
            m_map[k] = uint8_t(i);
            n += m_histogram[k];
            for (int c = 0; c < 3; ++c) s[c] += m_sums[k * 3 + c];
          }
      // Adding half the divisor rounds to nearest: a sum of 11 over 2 pixels gives (11 + 1) / 2 =
      // 6.
      for (int c = 0; c < 3; ++c) palette.rgb[i][c] = n ? uint8_t((s[c] + n / 2) / n) : 0;
    }
    uint8_t* out = indices.data();
    for (int y = 0; y < height; ++y) {
      const uint8_t* p = pixels + uint64_t(y) * stride;
      for (int x = 0; x < width; ++x, p += 4) *out++ = m_map[Bucket(p)];
    }
  }

  // 32 bits are enough for the largest accepted image, 65535 * 65535 = 4294836225 pixels in one
  // bucket; the component sums need 64.
  std::vector<uint32_t> m_histogram;
  std::vector<uint64_t> m_sums;
  std::vector<uint8_t> m_map;
};

// ---- LZW ----

class GifBitWriter {
 public:
  explicit GifBitWriter(std::vector<uint8_t>& out) : m_out(out) {}
  // Packs codes from the lowest bit up. Codes 4, 1 and 6 at 3 bits each make 4 + 8 + 384 = 396, so
  // byte 0x8C goes out and one bit, 1, waits for the next code. Fewer than 8 bits remain after
  // each call.
  void Put(uint32_t code, int bits) {
    m_bits |= uint64_t(code) << m_count;
    m_count += bits;
    while (m_count >= 8) {
      Byte(uint8_t(m_bits));
      m_bits >>= 8;
      m_count -= 8;
    }
  }
  // Pads the last byte with zero bits and fills in the length of a partly filled block. A block
  // that was just completed leaves m_blockSize at 0, so no empty block comes before the
  // terminator.
  void Finish() {
    if (m_count > 0) Byte(uint8_t(m_bits));
    m_bits = 0;
    m_count = 0;
    if (m_blockSize) {
      m_out[m_blockStart] = uint8_t(m_blockSize);
      m_blockSize = 0;
    }
    m_out.push_back(0);  // block terminator
  }

 private:
  // Data goes in sub-blocks of at most 255 bytes, each after its length.
  void Byte(uint8_t b) {
    if (m_blockSize == 0) {
      // Reserves the length byte and remembers its position as an index, because growing the
      // vector can move its storage.
      m_blockStart = m_out.size();
      m_out.push_back(0);
    }
    m_out.push_back(b);
    if (++m_blockSize == 255) {
      m_out[m_blockStart] = 255;
      m_blockSize = 0;
    }
  }
  std::vector<uint8_t>& m_out;
  uint64_t m_bits = 0;
  int m_count = 0;
  size_t m_blockStart = 0;
  int m_blockSize = 0;
};

// The string table: (prefix code, byte) -> code, open addressing over a
// table that is cheap to empty at each clear code.
class GifLzwTable {
 public:
  // The keys start as zeros, not as the empty marker, so Clear must run before the first Find;
  // LzwEncode does this for each image.
  GifLzwTable() : m_keys(kSize), m_codes(kSize) {}
  void Clear() { std::fill(m_keys.begin(), m_keys.end(), kEmpty); }
  // The slot of key: holds it, or is empty.
  uint32_t Find(uint32_t key) const {
    // Takes the top 13 bits of the product. The encoder clears the table when code 4095 is
    // assigned, so about half of the slots stay empty and probing ends.
    uint32_t slot = (key * 2654435761u) >> (32 - kBits);
    while (m_keys[slot] != kEmpty && m_keys[slot] != key) slot = (slot + 1) & (kSize - 1);
    return slot;
  }
  bool Holds(uint32_t slot) const { return m_keys[slot] != kEmpty; }
  uint16_t Code(uint32_t slot) const { return m_codes[slot]; }
  // slot must come from Find for the same key with no change to the table in between.
  void Put(uint32_t slot, uint32_t key, uint16_t code) {
    m_keys[slot] = key;
    m_codes[slot] = code;
  }

 private:
  static constexpr int kBits = 13;  // 8192 slots for at most 4096 codes
  static constexpr uint32_t kSize = 1u << kBits;
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  std::vector<uint32_t> m_keys;
  std::vector<uint16_t> m_codes;
};

// Extends the current string while the table knows it, otherwise writes its code and adds the
// longer string. Each index must be below 1 << minCodeSize. Indices 1, 1, 1, 1 with size 2 give
// the codes 4 (clear), 1, 6, 1, 5 (end): 6 is the pair 1, 1 learnt on the way.
void LzwEncode(const std::vector<uint8_t>& indices, int minCodeSize, std::vector<uint8_t>& out, GifLzwTable& table) {
  const uint32_t clear = 1u << minCodeSize;
  table.Clear();
  out.push_back(uint8_t(minCodeSize));
  GifBitWriter bits(out);
  int codeSize = minCodeSize + 1;
  // The last code in use. The clear code and the end code after it are reserved, so the first
  // string gets clear + 2.
  uint32_t maxCode = clear + 1;
  bits.Put(clear, codeSize);
  if (indices.empty()) {
    bits.Put(clear + 1, codeSize);
    bits.Finish();
    return;
  }
  uint32_t current = indices[0];
  for (size_t i = 1; i < indices.size(); ++i) {
    const uint8_t next = indices[i];
    // The prefix code stays below 4096, so the key fits in 20 bits and never equals the empty
    // marker.
    const uint32_t key = current << 8 | next;
    const uint32_t slot = table.Find(key);
    if (table.Holds(slot)) {
      current = table.Code(slot);
      continue;
    }
    bits.Put(current, codeSize);
    table.Put(slot, key, uint16_t(++maxCode));
    // The width grows only when the newest code no longer fits. With minimum size 2, codes are 3
    // bits wide until string 8 is added; the code just written still used 3 bits, as a decoder
    // expects.
    if (maxCode >= (1u << codeSize)) ++codeSize;
    // GIF codes have at most 12 bits, so 4095 is the last one. The clear code must go out at the
    // old width before the width and numbering restart, or a decoder would lose its place.
    if (maxCode == 4095) {
      bits.Put(clear, codeSize);
      table.Clear();
      codeSize = minCodeSize + 1;
      maxCode = clear + 1;
    }
    current = next;
  }
  bits.Put(current, codeSize);
  bits.Put(clear + 1, codeSize);
  bits.Finish();
}

void PutLE16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(uint8_t(v & 0xFF));
  out.push_back(uint8_t((v >> 8) & 0xFF));
}

bool WriteBytes(LVideoOutputFile* file, const void* data, size_t size) {
  return file && file->IsOpen() && file->Write(data, size);
}

}  // namespace

void LGifInitWriter(GifWriterState& writer, LVideoOutputFile* file, int width, int height, int32_t loopCount) {
  writer.file = file;
  writer.frameCount = 0;
  writer.version = 2;
  writer.screenDescriptor.reset(new LGifScreenDescriptor);
  writer.screenDescriptor->width = uint16_t(width);
  writer.screenDescriptor->height = uint16_t(height);
  // No global colour table; 8 bits of colour resolution.
  writer.screenDescriptor->packed = 0x70;
  writer.canvasWidth = uint16_t(width);
  writer.canvasHeight = uint16_t(height);
  writer.loopCount = loopCount;
  // Both totals start together; LGifWriteImage takes the difference between them for each delay.
  writer.delayMsWritten = writer.delayCsWritten = 0;
  writer.open = file && file->IsOpen();
}

bool WriteGifHeader(int32_t version, LVideoOutputFile* file) {
  return WriteBytes(file, version == 1 ? "GIF87a" : "GIF89a", 6);
}

bool WriteGifScreenDescriptor(const LGifScreenDescriptor& d, LVideoOutputFile* file) {
  const uint8_t bytes[7] = {uint8_t(d.width & 0xFF),
                            uint8_t(d.width >> 8),
                            uint8_t(d.height & 0xFF),
                            uint8_t(d.height >> 8),
                            d.packed,
                            d.background,
                            d.aspect};
  return WriteBytes(file, bytes, sizeof bytes);
}

int LGifWriteImage(GifWriterState& writer, LProcessInterface* owner, const LImageBuffer& image, int x, int y,
                   int delayMs, int disposal) {
  // Both this check and the stop request come before any output, so a stop never leaves half an
  // image in the file.
  if (!writer.open || !writer.file || !writer.file->IsOpen()) return 2;
  if (owner && owner->IsToStop()) return 1;
  const LImageBuffer* bgra = &image;
  LImageBuffer converted;
  if (image.GetPixelFormat() != kLPixelFormatBGRA32) {
    LImageFormat format(kLPixelFormatBGRA32, image.GetWidth(), image.GetHeight());
    if (!converted.Allocate(format) || !LVideoConvertImage(converted, image)) return 2;
    bgra = &converted;
  }
  const int width = bgra->GetWidth(), height = bgra->GetHeight();
  const uint8_t* pixels = bgra->GetData();
  // The image descriptor stores width and height in 16 bits.
  if (!pixels || width < 1 || height < 1 || width > 65535 || height > 65535) return 2;

  // One scratch set per thread: frames of one recording reuse it.
  thread_local GifQuantiser quantiser;
  thread_local std::vector<uint8_t> indices;
  thread_local std::vector<uint8_t> out;
  thread_local GifLzwTable table;
  GifPalette palette;
  quantiser.Run(pixels, bgra->GetStride(), width, height, palette, indices);
  // Keeps the capacity from earlier images while dropping their bytes.
  out.clear();

  // The header and screen descriptor go straight to the file, ahead of the buffered bytes. The
  // loop extension shares the buffer with the first image and so precedes it.
  if (writer.frameCount == 0) {
    if (!WriteGifHeader(writer.version, writer.file) ||
        !WriteGifScreenDescriptor(*writer.screenDescriptor, writer.file))
      return 2;
    if (writer.loopCount >= 0) {
      static const uint8_t kLoop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S',  'C',
                                      'A',  'P',  'E',  '2', '.', '0', 0x03, 0x01};
      out.insert(out.end(), kLoop, kLoop + sizeof kLoop);
      PutLE16(out, unsigned(writer.loopCount));
      out.push_back(0);
    }
  }
  // Graphic control extension: the delay in hundredths, carried so that the
  // hundredths written follow the milliseconds written.
  const int64_t totalMs = writer.delayMsWritten + std::max(delayMs, 0);
  // Rounding the running total keeps errors from adding up. Three images of 33 ms reach 33, 66 and
  // 99 ms, rounded to 3, 7 and 10 hundredths, so they are written as 3, 4 and 3.
  const int64_t totalCs = (totalMs + 5) / 10;
  // Players show an image of less than 2 hundredths for a tenth of a
  // second: no image is made that short, later ones make up for it.
  const int64_t delayCs = std::clamp<int64_t>(totalCs - writer.delayCsWritten, 2, 65535);
  // The disposal method sits in bits 2 to 4 of the packed byte, so background disposal (2) gives
  // 0x08.
  out.insert(out.end(), {0x21, 0xF9, 0x04, uint8_t((disposal & 7) << 2)});
  PutLE16(out, unsigned(delayCs));
  out.insert(out.end(), {0x00, 0x00});
  // Image descriptor with its local colour table.
  int tableBits = 1;
  while ((1 << tableBits) < palette.count) ++tableBits;
  out.push_back(0x2C);
  PutLE16(out, unsigned(x));
  PutLE16(out, unsigned(y));
  PutLE16(out, unsigned(width));
  PutLE16(out, unsigned(height));
  // The top bit announces a local colour table, and the low bits hold its size exponent less one.
  // Five colours need 3 bits: the field holds 2 and the table has 8 entries, three of them
  // padding.
  out.push_back(uint8_t(0x80 | (tableBits - 1)));
  for (int i = 0; i < (1 << tableBits); ++i) {
    if (i < palette.count)
      out.insert(out.end(), palette.rgb[i], palette.rgb[i] + 3);
    else
      out.insert(out.end(), {0, 0, 0});
  }
  // GIF allows no minimum code size below 2, so a two-colour image uses 2 although its table needs
  // one bit.
  LzwEncode(indices, std::max(2, tableBits), out, table);
  if (!WriteBytes(writer.file, out.data(), out.size())) return 2;

  // The totals and the image count move on only after the write succeeded, so a failed image
  // leaves them as they were.
  writer.delayMsWritten = totalMs;
  writer.delayCsWritten += delayCs;
  writer.canvasWidth = uint16_t(std::max<int>(writer.canvasWidth, x + width));
  writer.canvasHeight = uint16_t(std::max<int>(writer.canvasHeight, y + height));
  ++writer.frameCount;
  return 0;
}

bool FinishGif(GifWriterState& writer) {
  if (!writer.open || !writer.file || !writer.file->IsOpen()) {
    writer.open = false;
    return false;
  }
  // Cleared before the writes, so a second call returns false and adds no second trailer, even if
  // this one fails.
  writer.open = false;
  const uint8_t trailer = 0x3B;
  if (!WriteBytes(writer.file, &trailer, 1)) return false;
  const LGifScreenDescriptor& old = *writer.screenDescriptor;
  if (old.width != 0 && old.height != 0) return true;
  // Fills in only the dimension that was 0. The header and descriptor have the same 13 bytes as
  // before, so rewriting them at the start leaves the image data untouched.
  LGifScreenDescriptor d = old;
  if (!d.width) d.width = writer.canvasWidth;
  if (!d.height) d.height = writer.canvasHeight;
  return writer.file->Seek(0, SEEK_SET) == 0 && WriteGifHeader(writer.version, writer.file) &&
         WriteGifScreenDescriptor(d, writer.file);
}

// ---- the sink ----

LGIFVideoSink::LGIFVideoSink(const LVideoFormat& format, const char* path, bool loopForever) {
  LVideoFormat own = format;
  if (own.GetPixelFormat() > kLPixelFormatOther32) {
    own.Set(kLPixelFormatBGRA32, own.GetWidth(), own.GetHeight());
  }
  m_format = own;
  if (!m_file.Open(path)) {
    m_error = kVideoErrorCannotDeliver;
  }
  // Runs even when the file did not open: the state then has open false, and Finish can use it as
  // usual.
  LGifInitWriter(m_writer, &m_file, own.GetWidth(), own.GetHeight(), loopForever ? 0 : -1);
}

LGIFVideoSink::~LGIFVideoSink() { (void)Finish(); }

bool LGIFVideoSink::WriteKept(int64_t delayMs) {
  LProcessInterfaceVoid inert;
  // Limits a very long delay to the int range before the narrowing cast.
  const int delay = int(std::min<int64_t>(delayMs, 0x7FFFFFFF));
  if (LGifWriteImage(m_writer, &inert, m_kept.GetImage(), 0, 0, delay, kGifDisposalBackground) != 0) {
    m_file.SetError("The animation image could not be written");
    m_error = kVideoErrorCannotDeliver;
    return false;
  }
  return true;
}

bool LGIFVideoSink::WriteFrame(const LVideoFrame& frame) {
  if (HasError() || m_finished) return false;
  // The arriving frame's time tells how long the kept one was shown, so writing runs one frame
  // behind. This must come before CopyFrom, which replaces the kept picture.
  if (m_kept.IsValid() && !WriteKept(frame.GetTime() - m_lastTime)) return false;
  if (!m_kept.CopyFrom(frame)) {
    m_error = kVideoErrorOutOfMemory;
    return false;
  }
  m_lastTime = frame.GetTime();
  m_lastFrameTime = m_lastTime;
  return true;
}

bool LGIFVideoSink::Finish() {
  // The destructor calls Finish too, so after an explicit Close the stored result is returned and
  // nothing is written twice.
  if (m_finished) return m_finishResult;
  m_finished = true;
  bool ok = !HasError();
  if (ok && m_writer.open && m_kept.IsValid()) {
    int64_t delay = 0;
    if (m_endTime >= 1) {
      delay = m_endTime - m_lastTime;
    } else {
      const double rate = m_format.GetFrameRate();
      // Without an end time the last frame lasts one frame interval, 40 ms at 25 frames a second.
      // A rate of practically zero gives 0 instead of a division by it.
      delay = std::fabs(rate) <= 2.220446049250313e-16 ? 0 : int64_t(1000.0 / rate);
    }
    if (delay > 0) ok = WriteKept(delay);
  }
  m_kept.Reset();
  // Nothing written means no animation: the file is not a GIF.
  if (m_writer.frameCount == 0) {
    m_writer.open = false;
    ok = false;
  } else if (!FinishGif(m_writer)) {
    ok = false;
  }
  // Closed on each path, including after errors, and a failed close also makes the result false.
  if (!m_file.Close()) ok = false;
  m_finishResult = ok;
  return ok;
}
