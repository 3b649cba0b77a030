/*
 * Writes images as a layered PSD whose colour planes are PackBits-compressed where that saves
 * space. The file lists the packed size of each layer channel ahead of the pixel data, so
 * LPSDWriter works in two passes: AddLayer packs an image just to learn its sizes, and
 * WriteLayerData packs it again and writes it. The calls must run in the order SetSize, AddLayer
 * for each layer, WriteLayerData for each layer in the same order, then WriteMergedImage.
 * EncodePSD does this with one image as both layer and merged picture. Results are 0 for success,
 * 1 for stopped and 2 for failure.
 */
#include <cstring>
#include <memory>

#include "codecs/image/image_codec.h"
#include "codecs/image/psd_writer.h"
#include "core/base/memory.h"
#include "core/text/format.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "media/image/pixel_walker.h"

namespace {

// Owns one large array and frees it on every way out of a scope, early returns included. Copying
// is disabled because two owners would free the same array twice.
struct LargeArray {
  uint8_t* p = nullptr;
  LargeArray() = default;
  ~LargeArray() { LMemoryLargeArrayDelete(p); }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;
};

// UTF-16 code units of a UTF-8 text (bytes that do not form a character
// count as themselves).
std::u16string ToUTF16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = uint8_t(text[i]);
    uint32_t c = b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // A sequence that would run past the end of the text is not decoded; its lead byte then counts
    // as one character.
    if (i + extra >= text.size() + (extra ? 0 : 1)) extra = 0;
    if (extra) {
      // The mask keeps the lead byte's data bits: five, four or three for 1, 2 or 3 further bytes.
      // E2 82 AC gives 0x20AC.
      c = b & (0x3F >> extra);
      for (int k = 1; k <= extra; k++) c = c << 6 | (uint8_t(text[i + k]) & 0x3F);
    }
    i += 1 + extra;
    // Characters above 0xFFFF take a surrogate pair: 0x1F600 becomes D83D DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

bool AcceptedFormat(int f) { return f == 0 || f == 1 || f == 2 || f == 3 || f == 5 || f == 6; }

// Splits image into four planes (R, G, B, A) and packs each into packed
// (plane k at k x width x height); lengths get the packed or raw sizes.
int SplitPSDChannels(LProcessInterface& job, const LImageBuffer& image, LargeArray& planes, LargeArray& packed,
                     uint32_t lengths[4]) {
  job.SetProgress(0);
  if (!image.IsValid() || !AcceptedFormat(image.GetPixelFormat())) return 2;
  const uint64_t n = uint64_t(image.GetWidth()) * image.GetHeight();
  // Channel lengths are stored in 32 bits, so the four planes together must fit as well.
  if (n * 4 > 0xFFFFFFFFull) return 2;
  planes.p = static_cast<uint8_t*>(LMemoryLargeArrayNew(n * 4));
  packed.p = static_cast<uint8_t*>(LMemoryLargeArrayNew(n * 4));
  if (!planes.p || !packed.p) return 2;
  LImagePixelWalker walker;
  if (!walker.Attach(image, 0)) return 2;
  for (uint64_t i = 0; i < n; i++) {
    const uint32_t v = walker.ReadPixel();
    walker.Advance();
    planes.p[i] = uint8_t(v >> 16);
    planes.p[n + i] = uint8_t(v >> 8);
    planes.p[2 * n + i] = uint8_t(v);
    planes.p[3 * n + i] = uint8_t(v >> 24);
  }
  job.SetProgress(0.2);
  for (int k = 0; k < 4; k++) {
    LProcessInterfaceSubProcess sub(job, 0.2 + 0.2 * k, 0.2);
    uint64_t length = 0;
    const int r = PackBitsRows(sub, planes.p + k * n, image.GetWidth(), image.GetHeight(), packed.p + k * n, length);
    if (r == 1) return 1;
    // PackBitsRows gives 2 when packing saves nothing, and the plane is then kept raw. A packed
    // length is always below n, so a length equal to n marks a raw plane, which WriteLayerData
    // relies on.
    if (r == 2) {
      memcpy(packed.p + k * n, planes.p + k * n, n);
      length = n;
    }
    lengths[k] = uint32_t(length);
  }
  job.SetProgress(1.0);
  return 0;
}

// SplitPSDChannels as a stage (offset, scale) of job, then a stop check.
int SplitStage(LProcessInterface& job, double offset, double scale, const LImageBuffer& image, LargeArray& planes,
               LargeArray& packed, uint32_t lengths[4]) {
  {
    LProcessInterfaceSubProcess sub(job, offset, scale);
    const int r = SplitPSDChannels(sub, image, planes, packed, lengths);
    if (r) return r;
  }
  return job.IsToStop() ? 1 : 0;
}

}  // namespace

// dst receives a table of 2-byte row lengths followed by the packed rows, and needs room for width
// * rows bytes. A result of 2 means the packed form would not be smaller, and dst then holds
// unfinished data.
int PackBitsRows(LProcessInterface& job, const uint8_t* src, int width, int rows, uint8_t* dst, uint64_t& length) {
  job.SetProgress(0);
  if (width < 5) return 2;
  // The bytes still free before the output, table included, reaches the raw size. With width 10
  // and 4 rows it starts at 32; if 12 are left, the length is 40 - 12 = 28, of which 8 are the
  // table.
  int64_t budget = int64_t(rows) * (width - 2);
  uint8_t* out = dst + 2ull * rows;
  for (int y = 0; y < rows; y++) {
    const uint8_t* row = src + uint64_t(y) * width;
    int64_t rowBytes = 0;
    int x = 0;
    while (x < width) {
      int n = 1;
      while (n < 128 && x + n < width && row[x + n] == row[x]) n++;
      if (n >= 2) {
        if (budget < 3) return 2;
        *out++ = uint8_t(1 - n);
        *out++ = row[x];
        // A run takes two bytes, the count as 1 - n and the value; five equal bytes give 0xFC and
        // that value.
        budget -= 2;
        rowBytes += 2;
      } else {
        // A literal stops only where three equal bytes begin, since breaking it for a pair would
        // save nothing. The row 1 2 2 3 becomes 03 01 02 02 03.
        int p = x + 1;
        while (p - x < 128 && p < width && !(p + 2 < width && row[p] == row[p + 1] && row[p] == row[p + 2])) p++;
        n = p - x;
        if (budget <= n) return 2;
        *out++ = uint8_t(n - 1);
        memcpy(out, row + x, n);
        out += n;
        budget -= n + 1;
        rowBytes += n + 1;
      }
      x += n;
    }
    dst[2 * y] = uint8_t(rowBytes >> 8);
    dst[2 * y + 1] = uint8_t(rowBytes);
    job.SetProgress(double(y) / rows);
    if (job.IsToStop()) return 1;
  }
  // Ending with nothing left means the size equals the raw one, which also counts as no gain.
  if (budget <= 0) return 2;
  length = uint64_t(int64_t(rows) * width - budget);
  job.SetProgress(1.0);
  return 0;
}

int LPSDWriter::SetSize(LProcessInterface& /*job*/, const LImageBuffer& image) {
  // The size can be set only while both fields are -1, so a second call fails.
  if (m_width != -1 || m_height != -1) return 2;
  m_width = image.GetWidth();
  m_height = image.GetHeight();
  return 0;
}

// Only the size, name and channel lengths are kept; the packed data is dropped, so the caller must
// pass the same image again to WriteLayerData. Once the header is written no layer can be added.
int LPSDWriter::AddLayer(LProcessInterface& job, const LImageBuffer& image, const char* name) {
  job.SetProgress(0);
  if (m_headerWritten || !image.IsValid()) return 2;
  Layer layer;
  {
    LargeArray planes, packed;
    if (const int r = SplitStage(job, 0, 0.9, image, planes, packed, layer.lengths)) return r;
  }
  layer.width = image.GetWidth();
  layer.height = image.GetHeight();
  if (name) {
    layer.name = name;
  } else {
    char text[260];
    // Default names count from 0, so the first layer is "Layer 0".
    tsprintf(text, "Layer %d", int(m_layers.size()));
    layer.name = text;
  }
  m_layers.push_back(layer);
  job.SetProgress(1.0);
  return 0;
}

int LPSDWriter::WriteHeaderAndLayers(LProcessInterface& job) {
  LImageCodecSetEncodingStatus(job, "PSD");
  LImageWriteStream& s = m_stream;
  const uint8_t zeros[6] = {};
  if (!s.Write("8BPS", 4) || !s.WriteU16BE(1) || !s.Write(zeros, 6) || !s.WriteU16BE(4) ||
      !s.WriteU32BE(uint32_t(m_height)) || !s.WriteU32BE(uint32_t(m_width)) || !s.WriteU16BE(8) ||
      !s.WriteU16BE(3) || !s.WriteU32BE(0) || !s.WriteU32BE(0))
    return 2;
  // Starts with the inner length field (4) and the layer count (2). The 111 added per layer are
  // the fixed record bytes (103) and a 2-byte compression word for each of 4 channels.
  uint64_t L = 6;
  for (const Layer& layer : m_layers) {
    // The length byte, name and padding together fill a multiple of 4: 7 characters need no
    // padding, 5 need 2. The loop below must cut and pad in the same way, or L would be wrong.
    const uint64_t n = layer.name.size() > 255 ? 255 : layer.name.size(), p = 3 - n % 4;
    const uint64_t u = ToUTF16(layer.name).size();
    L += uint64_t(layer.lengths[0]) + layer.lengths[1] + layer.lengths[2] + layer.lengths[3] + n + p + 2 * u + 111;
  }
  if (L > 0xFFFFFFFFull) return 2;
  if (!s.WriteU32BE(uint32_t(L)) || !s.WriteU32BE(uint32_t(L - 4)) || !s.WriteU16BE(uint16_t(m_layers.size())))
    return 2;
  for (const Layer& layer : m_layers) {
    const std::string name = layer.name.substr(0, 255);
    const uint32_t n = uint32_t(name.size()), p = 3 - n % 4;
    const std::u16string wide = ToUTF16(layer.name);
    const uint32_t u = uint32_t(wide.size());
    // Top and left are 0, so each layer sits in the upper left corner at its own size.
    bool ok = s.WriteU32BE(0) && s.WriteU32BE(0) && s.WriteU32BE(uint32_t(layer.height)) &&
              s.WriteU32BE(uint32_t(layer.width)) && s.WriteU16BE(4);
    const uint16_t ids[4] = {0, 1, 2, 0xFFFF};
    // Channel 0xFFFF is the alpha. Each length includes the 2-byte compression word before the
    // data.
    for (int k = 0; k < 4 && ok; k++) ok = s.WriteU16BE(ids[k]) && s.WriteU32BE(layer.lengths[k] + 2);
    const uint8_t blend[4] = {255, 0, 0, 0};
    // The 45 are the fixed bytes after this length field: two empty blocks (8), the name's length
    // byte (1), and the fixed parts of the Unicode name (16) and label colour (20) blocks.
    ok = ok && s.Write("8BIMnorm", 8) && s.Write(blend, 4) && s.WriteU32BE(2 * u + n + p + 45) && s.WriteU32BE(0) &&
         s.WriteU32BE(0) && s.WriteU8(uint8_t(n)) && s.Write(name.data(), n) && s.WriteZeros(p) &&
         s.Write("8BIMluni", 8) && s.WriteU32BE(4 + 2 * u) && s.WriteU32BE(u);
    for (char16_t c : wide) ok = ok && s.WriteU16BE(uint16_t(c));
    ok = ok && s.Write("8BIMlclr", 8) && s.WriteU32BE(8) && s.WriteZeros(8);
    if (!ok) return 2;
  }
  job.SetProgress(1.0);
  return 0;
}

int LPSDWriter::WriteLayerData(LProcessInterface& job, const LImageBuffer& image) {
  job.SetProgress(0);
  if (m_layersWritten >= m_layers.size() || !image.IsValid()) return 2;
  // The first call writes the header, with the layers added so far.
  if (!m_headerWritten) {
    LProcessInterfaceSubProcess sub(job, 0, 0.1);
    const int r = WriteHeaderAndLayers(sub);
    if (r) return r;
    if (job.IsToStop()) return 1;
    m_headerWritten = true;
  }
  const Layer& layer = m_layers[m_layersWritten];
  LargeArray planes, packed;
  uint32_t lengths[4];
  if (const int r = SplitStage(job, 0.1, 0.8, image, planes, packed, lengths)) return r;
  // The header already holds the lengths from AddLayer, so an image that packs differently would
  // shift all data after it; it is refused before any of it is written.
  if (memcmp(lengths, layer.lengths, sizeof lengths) != 0 || image.GetWidth() != layer.width ||
      image.GetHeight() != layer.height)
    return 2;
  const uint64_t n = uint64_t(layer.width) * layer.height;
  for (int k = 0; k < 4; k++)
    if (!m_stream.WriteU16BE(lengths[k] < n ? 1 : 0) || !m_stream.Write(packed.p + k * n, lengths[k])) return 2;
  m_layersWritten++;
  job.SetProgress(1.0);
  return 0;
}

int LPSDWriter::WriteMergedImage(LProcessInterface& job, const LImageBuffer& image) {
  job.SetProgress(0);
  // The header is written only by WriteLayerData, so at least one layer is needed before the
  // merged image.
  if (m_mergedWritten || m_layersWritten != m_layers.size() || !m_headerWritten || image.GetWidth() != m_width ||
      image.GetHeight() != m_height)
    return 2;
  LargeArray planes, packed;
  uint32_t lengths[4];
  if (const int r = SplitStage(job, 0, 0.4, image, planes, packed, lengths)) return r;
  const uint64_t n = uint64_t(m_width) * m_height;
  uint64_t length = 0;
  int r;
  {
    LProcessInterfaceSubProcess sub(job, 0.4, 0.6);
    // The merged image has one compression word and one row table for all channels, so the four
    // planes are packed again as a single picture of four times the height. This overwrites the
    // per-channel result in packed.
    r = PackBitsRows(sub, planes.p, m_width, m_height * 4, packed.p, length);
  }
  if (r == 1) return 1;
  const bool ok = r == 2 ? m_stream.WriteU16BE(0) && m_stream.Write(planes.p, 4 * n)
                         : m_stream.WriteU16BE(1) && m_stream.Write(packed.p, length);
  if (!ok) return 2;
  m_mergedWritten = true;
  job.SetProgress(1.0);
  return 0;
}

int EncodePSD(LProcessInterface& job, LImageEncodeJob& j) {
  const LImageBuffer& image = *j.image;
  LPSDWriter writer(*j.stream);
  int r;
  {
    // Each step reports into its own share of the progress, and the inner scope ends that share
    // before job is asked about a stop.
    LProcessInterfaceSubProcess sub(job, 0, 0.1);
    r = writer.SetSize(sub, image);
  }
  if (r) return r;
  if (job.IsToStop()) return 1;
  {
    LProcessInterfaceSubProcess sub(job, 0.1, 0.3);
    r = writer.AddLayer(sub, image, nullptr);
  }
  if (r) return r;
  if (job.IsToStop()) return 1;
  {
    LProcessInterfaceSubProcess sub(job, 0.4, 0.3);
    r = writer.WriteLayerData(sub, image);
  }
  if (r) return r;
  if (job.IsToStop()) return 1;
  {
    LProcessInterfaceSubProcess sub(job, 0.7, 0.3);
    r = writer.WriteMergedImage(sub, image);
  }
  if (r) return r;
  return job.IsToStop() ? 1 : 0;
}
