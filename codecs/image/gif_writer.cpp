/*
 * Builds GIF output one frame at a time, on a stream passed in or on a file it opens itself. Each
 * frame is reduced to a palette, LZW-coded and written behind a graphic control, and the first
 * frame also brings out the header. A global palette therefore has to be set before the first
 * frame, and Finish has to come last to add the trailer. The writer remembers where the latest
 * frame and its delay lie, so that frame can be retimed or, in its own file, removed. A screen
 * size given as 0 is collected from the frames and filled in by Finish.
 */
#include "codecs/image/gif_writer.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/files/output_file.h"
#include "codecs/image/indexed_color.h"
#include "codecs/image/lzw.h"
#include "core/base/memory.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"

// Bits needed to index n colours, at least 1 for a non-empty table: 1 and 2 give 1, 5 gives 3, 256
// gives 8. Subtracting one first keeps exact powers of two from taking an extra bit.
int GifBitsForColours(uint64_t n) {
  if (n == 0) return 0;
  int bits = 0;
  for (uint64_t v = n - 1; v; v >>= 1) bits++;
  return bits < 1 ? 1 : bits;
}

void GifInitScreenDescriptor(GifScreenDescriptor& d, uint16_t width, uint16_t height, uint64_t colours,
                             uint8_t background) {
  d.width = width;
  d.height = height;
  d.background = background;
  d.aspect = 0;
  // The size field holds the bit count minus one and goes in twice, as colour resolution and as
  // table size. 256 colours give n = 7 and 0xF7; 5 colours give n = 2 and 0xA2. With no colours n
  // is ignored and the byte is 0.
  const int n = (GifBitsForColours(colours) - 1) & 7;
  d.packed = colours ? uint8_t(0x80 + (n << 4) + n) : 0;
}

void GifInitImageDescriptor(GifImageDescriptor& d, uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                            uint64_t localColours) {
  d.left = left;
  d.top = top;
  d.width = width;
  d.height = height;
  // Like the screen descriptor but with the size in the low bits only, so 256 local colours give
  // 0x87. Zero colours mean the image uses the global table.
  d.packed = localColours ? uint8_t(0x80 + ((GifBitsForColours(localColours) - 1) & 7)) : 0;
}

void GifClearScreenDescriptor(GifScreenDescriptor& d) { d = GifScreenDescriptor(); }
void GifClearImageDescriptor(GifImageDescriptor& d) { d = GifImageDescriptor(); }
void GifDestroyImageBlock(GifImageBlock& block) { block.localTable.reset(); }

namespace {

bool WriteScreen(LImageWriteStream& s, const GifScreenDescriptor& d) {
  return s.WriteU16LE(d.width) && s.WriteU16LE(d.height) && s.WriteU8(d.packed) && s.WriteU8(d.background) &&
         s.WriteU8(d.aspect);
}

// count x 3 bytes and zero entries up to 1 << GifBitsForColours(count).
bool GifWriteColorTable(LImageWriteStream& s, const uint8_t* rgb, uint64_t count) {
  if (!s.Write(rgb, count * 3)) return false;
  // A reader works out the table length from the three-bit size field, so the table must be filled
  // up to a power of two. Five colours take 15 bytes and are followed by 9 zero bytes.
  const uint64_t full = uint64_t(1) << GifBitsForColours(count);
  return s.WriteZeros((full - count) * 3);
}

// Palette entries are held blue first, while GIF tables store red first, so the outer two bytes of
// each triple change places.
std::vector<uint8_t> SwapToRGB(const LColorPalette& palette) {
  std::vector<uint8_t> rgb(palette.count * 3);
  for (uint64_t i = 0; i < palette.count; i++) {
    rgb[i * 3] = palette.entries[i * 3 + 2];
    rgb[i * 3 + 1] = palette.entries[i * 3 + 1];
    rgb[i * 3 + 2] = palette.entries[i * 3];
  }
  return rgb;
}

}  // namespace

// Writes to a stream the caller keeps. No global table is announced until SetGlobalPalette is
// called, and a negative loopCount leaves out the loop extension.
LGIFWriter::LGIFWriter(LImageWriteStream& stream, uint16_t width, uint16_t height, int loopCount)
    : m_stream(&stream), m_runningWidth(width), m_runningHeight(height), m_loopCount(loopCount) {
  GifInitScreenDescriptor(m_screen, width, height, 0, 0);
  m_open = stream.IsAttached();
}

LGIFWriter::LGIFWriter(uint16_t width, uint16_t height, int loopCount)
    : m_runningWidth(width), m_runningHeight(height), m_loopCount(loopCount) {
  GifInitScreenDescriptor(m_screen, width, height, 0, 0);
}

LGIFWriter::~LGIFWriter() {
  // Only a file opened by Open is closed here, and no trailer is written; that is left to Finish.
  if (m_ownFile && m_ownFile->fd != -1) close(m_ownFile->fd);
}

void LGIFWriter::SetGlobalPalette(const LColorPalette& palette) {
  m_globalPalette = palette;
  // Recomputes the packed byte from the palette size and keeps the other screen fields.
  // WriteHeader uses both the descriptor and the palette, so they have to change together.
  GifInitScreenDescriptor(m_screen, m_screen.width, m_screen.height, palette.count, m_screen.background);
}

bool LGIFWriter::Open(const char* path) {
  if (m_ownFile && m_ownFile->fd != -1) close(m_ownFile->fd);
  m_ownFile = std::make_unique<LFileDescriptorStream>();
  m_stream = m_ownFile.get();
  const int fd = LOpenOutputFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  // The lock attempt does not wait: if another holder has the file, Open fails at once. The
  // descriptor is handed to the stream only after the lock is taken.
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    m_open = false;
    return false;
  }
  m_ownFile->fd = fd;
  m_open = fd >= 0;
  return m_open;
}

bool LGIFWriter::WriteHeader() {
  LImageWriteStream& s = *m_stream;
  if (!s.Write("GIF", 3) || !s.Write(m_version == 1 ? "87a" : "89a", 3) || !WriteScreen(s, m_screen)) return false;
  if (m_globalPalette.count) {
    const std::vector<uint8_t> rgb = SwapToRGB(m_globalPalette);
    if (!GifWriteColorTable(s, rgb.data(), m_globalPalette.count)) return false;
  }
  if (m_loopCount >= 0) {
    // The loop count is stored low byte first, so 300 becomes 0x2C 0x01. Zero is written too and
    // means endless repetition.
    const uint8_t loop[19] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                              'E',  '2',  '.', '0', 3,   1,   uint8_t(m_loopCount), uint8_t(m_loopCount >> 8), 0};
    if (!s.Write(loop, sizeof loop)) return false;
  }
  return true;
}

int LGIFWriter::WriteImageData(LProcessInterface& job, const GifImageBlock& block, const uint8_t* indices,
                               uint64_t count) {
  LSizedArray<uint8_t> coded;
  // All indices are coded before the image block is begun, so a stop or failure in the coder
  // leaves no half-written image descriptor.
  const int r = LZWEncode(LZWCoderParams::FromMinimumCodeSize(block.minimumCodeSize), job, coded, indices, count);
  if (r) return r;
  LImageWriteStream& s = *m_stream;
  const GifImageDescriptor& d = block.descriptor;
  if (!s.WriteU8(0x2C) || !s.WriteU16LE(d.left) || !s.WriteU16LE(d.top) || !s.WriteU16LE(d.width) ||
      !s.WriteU16LE(d.height) || !s.WriteU8(d.packed))
    return 2;
  if (block.localTable && !GifWriteColorTable(s, block.localTable->rgb.data(), uint64_t(block.localTable->count)))
    return 2;
  if (!s.WriteU8(block.minimumCodeSize)) return 2;
  for (uint64_t done = 0; done < coded.count;) {
    // A sub-block length is one byte, so 600 coded bytes go out as 255, 255 and 90. The zero byte
    // after the loop ends the chain.
    const uint64_t piece = std::min<uint64_t>(255, coded.count - done);
    if (!s.WriteU8(uint8_t(piece)) || !s.Write(coded.data + done, piece)) return 2;
    done += piece;
    if (job.IsToStop()) return 1;
  }
  return s.WriteU8(0) ? 0 : 2;
}

int LGIFWriter::WriteFrame(LProcessInterface& job, const LImageBuffer& image, uint16_t left, uint16_t top,
                           int delayMs, bool useGlobalPalette, uint64_t maxColours, int disposal) {
  if (!IsUsable()) return 2;
  if (useGlobalPalette && (m_globalPalette.count < 2 || m_globalPalette.count > 256)) return 2;
  const uint64_t start = m_stream->Tell();
  // Position 0 marks the first frame. Since start is taken before the header, removing that frame
  // cuts the header off as well, and the next WriteFrame writes it again.
  if (start == 0 && !WriteHeader()) return 2;
  if (job.IsToStop()) return 2;
  // A GIF colour table holds at most 256 entries.
  if (maxColours > 256) maxColours = 256;
  LColorPalette local;
  const LColorPalette* palette = &m_globalPalette;
  double offset = 0;
  // A frame without the global palette gets one made from its own pixels, and that step takes the
  // first half of the progress.
  if (!useGlobalPalette) {
    LPaletteRequest request;
    request.source = &image;
    request.maxColours = maxColours;
    request.method = m_paletteMethod;
    request.ignoreTransparency = false;
    request.palette = &local;
    LProcessInterfaceSubProcess sub(job, 0, 0.5);
    const int r = GeneratePalette(sub, request);
    if (r) return r;
    palette = &local;
    offset = 0.5;
  }
  if (palette->count < 1 || palette->count > 256) return 2;
  LImageBuffer indexed;
  {
    LIndexedConversion conversion{&image, palette, &indexed, m_conversionMode};
    LProcessInterfaceSubProcess sub(job, offset, 0.25);
    const int r = ConvertToIndexed(sub, conversion);
    if (r) return r;
  }
  const int width = indexed.GetWidth(), height = indexed.GetHeight();
  // The right and bottom edges must also fit 16 bits, because the running screen size is stored in
  // that width.
  if (left + width > 65535 || top + height > 65535) return 2;
  const int transparent = palette->transparentIndex;
  // GIF counts delays in hundredths of a second and the division drops the rest, so 105 ms becomes
  // 10.
  const unsigned delay = unsigned(delayMs) / 10;
  const uint64_t at = m_stream->Tell();
  // The delay follows the introducer, label, block size and flags, so a control at 800 has its
  // delay at 804. SetLastFrameDelay patches it there.
  const uint64_t delayOffset = at ? at + 4 : 0;  // 0: the stream cannot tell
  // The disposal method sits in bits 2 to 4 and bit 0 says whether the transparent index counts.
  // Disposal 2 with transparency gives 0x09; without transparency the index is written as 0.
  const uint8_t control[8] = {0x21, 0xF9, 4, uint8_t(((disposal << 2) & 0x1C) | (transparent >= 0 ? 1 : 0)),
                              uint8_t(delay), uint8_t(delay >> 8), uint8_t(transparent >= 0 ? transparent : 0), 0};
  (void)m_stream->Write(control, sizeof control);  // a failing stream fails the next writes

  GifImageBlock block;
  const uint64_t localCount = useGlobalPalette ? 0 : palette->count;
  GifInitImageDescriptor(block.descriptor, left, top, uint16_t(width), uint16_t(height), localCount);
  if (localCount) {
    block.localTable = std::make_unique<GifColorTable>();
    block.localTable->rgb = SwapToRGB(*palette);
    block.localTable->count = int(localCount);
  }
  // GIF does not allow a minimum code size below 2, so a two-colour image, which needs just one
  // bit per pixel, still uses 2.
  block.minimumCodeSize = uint8_t(std::max(2, GifBitsForColours(palette->count)));

  const uint64_t count = uint64_t(width) * height;
  const uint8_t* pixels = indexed.GetData();
  LSizedArray<uint8_t> packed;
  // The coder takes one unbroken array of indices. If rows are padded, say width 5 with stride 8,
  // they are first copied together so that the padding is not coded as pixels.
  if (indexed.GetStride() != uint64_t(width)) {
    uint8_t* block8 = static_cast<uint8_t*>(LMemoryLargeArrayNew(count));
    if (!block8) return 2;
    packed.data = block8;
    packed.count = count;
    for (int y = 0; y < height; y++) memcpy(block8 + uint64_t(y) * width, pixels + uint64_t(y) * indexed.GetStride(), width);
    pixels = block8;
  }
  const int r = WriteImageData(job, block, pixels, count);
  // Updated only after a complete frame. The previous running size is saved before it grows, so
  // RemoveLastFrame can restore it.
  if (r == 0) {
    m_lastFrameStart = start;
    m_lastDelayOffset = delayOffset;
    m_widthBeforeLast = m_runningWidth;
    m_heightBeforeLast = m_runningHeight;
    if (m_screen.width == 0) m_runningWidth = uint16_t(std::max<int>(m_runningWidth, left + width));
    if (m_screen.height == 0) m_runningHeight = uint16_t(std::max<int>(m_runningHeight, top + height));
    m_frames++;
  }
  job.SetProgress(1.0);
  GifDestroyImageBlock(block);
  return r;
}

// Overwrites the two delay bytes in place and returns to the end, so further frames still append.
// It refuses when no frame's delay position is known, as after RemoveLastFrame.
bool LGIFWriter::SetLastFrameDelay(int delayMs) {
  if (!IsUsable() || m_frames == 0 || m_lastDelayOffset == 0) return false;
  const unsigned delay = unsigned(delayMs) / 10;
  const uint64_t end = m_stream->Tell();
  if (end < m_lastDelayOffset + 2) return false;
  m_stream->Seek(m_lastDelayOffset);
  const bool ok = m_stream->Tell() == m_lastDelayOffset && m_stream->WriteU16LE(uint16_t(delay));
  // Done even if the patch failed, since the next write would otherwise land in the middle of the
  // file.
  m_stream->Seek(end);
  return ok && m_stream->Tell() == end;
}

bool LGIFWriter::RemoveLastFrame() {
  // Cutting the file needs a descriptor, so this works only for a file from Open. Clearing the
  // delay offset below makes a second removal fail until another frame has been written.
  if (!IsUsable() || m_frames == 0 || !m_ownFile || m_lastDelayOffset == 0) return false;
  if (ftruncate(m_ownFile->fd, off_t(m_lastFrameStart)) != 0) return false;
  m_stream->Seek(m_lastFrameStart);
  if (m_stream->Tell() != m_lastFrameStart) return false;
  m_runningWidth = m_widthBeforeLast;
  m_runningHeight = m_heightBeforeLast;
  m_frames--;
  // Only the last frame's place is known.
  m_lastDelayOffset = 0;
  return true;
}

bool LGIFWriter::Finish() {
  if (!m_open) return false;
  // Cleared first, so a second call returns false and cannot add another trailer.
  m_open = false;
  bool ok = m_stream && m_stream->WriteU8(0x3B);
  if (ok && !(m_screen.width && m_screen.height)) {
    m_stream->Seek(0);
    GifScreenDescriptor d;
    // Recovers the table size from the packed byte so that the rewritten byte comes out the same:
    // 0xA2 gives 8 colours, which again encode as 0xA2. The new signature and descriptor cover
    // exactly the old ones, leaving the global table behind them untouched.
    const uint64_t colours = m_screen.packed & 0x80 ? uint64_t(1) << ((m_screen.packed & 7) + 1) : 0;
    GifInitScreenDescriptor(d, m_screen.width ? m_screen.width : m_runningWidth,
                            m_screen.height ? m_screen.height : m_runningHeight, colours, m_screen.background);
    ok = m_stream->Write("GIF", 3) && m_stream->Write(m_version == 1 ? "87a" : "89a", 3) && WriteScreen(*m_stream, d);
  }
  // A file of our own is closed here; a failed close may be a lost write.
  if (m_ownFile && m_ownFile->fd != -1) {
    if (close(m_ownFile->fd) != 0) ok = false;
    // Marks the file as closed so that the destructor does not close the same descriptor number
    // again.
    m_ownFile->fd = -1;
  }
  return ok;
}

int EncodeGIF(LProcessInterface& job, LImageEncodeJob& j) {
  LImageCodecSetEncodingStatus(job, "GIF");
  const LImageBuffer& image = *j.image;
  // Checked before the casts below, which would silently cut a larger size down to 16 bits.
  if (image.GetWidth() > 65535 || image.GetHeight() > 65535) return 2;
  LGIFWriter writer(*j.stream, uint16_t(image.GetWidth()), uint16_t(image.GetHeight()), -1);
  const int r = writer.WriteFrame(job, image, 0, 0, 100, false, 256, 0);
  // Finish runs whatever the frame returned. Its failure turns a success into 2, while a stop or
  // an earlier failure keeps its own code.
  if (!writer.Finish() && r == 0) return 2;
  return r;
}
