/*
 * Moves bytes between codecs and memory or files, and holds the small helpers that decoders and
 * encoders share. Integer reads and writes assemble their bytes here and go through the virtual
 * Read or Write, so a new stream type only supplies the raw transfer and positioning. Reading past
 * the end gives a short count, which the exact reads turn into false. The memory writer owns no
 * block itself: it grows the caller's array and tracks position and capacity beside it. The later
 * helpers report progress, refuse sizes before allocation and convert resolutions.
 */
#include "codecs/image/image_codec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/memory.h"
#include "core/files/file_stream.h"
#include "core/text/format.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "platform/sys/imagelibs/imagelibs.h"

// ---------------------------------------------------------------------------
// Read streams

bool LImageReadStream::ReadU16LE(uint16_t& v) {
  // Shifting bytes gives the same value on hosts of either byte order: 4A 01 becomes 0x014A, 330.
  // If the data ends early, v keeps its old value, though the bytes that were there have been
  // consumed.
  uint8_t b[2];
  if (!ReadExact(b, 2)) return false;
  v = uint16_t(b[0] | b[1] << 8);
  return true;
}

bool LImageReadStream::ReadU32LE(uint32_t& v) {
  uint8_t b[4];
  if (!ReadExact(b, 4)) return false;
  // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would not
  // fit after moving 24 bits.
  v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

bool LImageReadStream::ReadU16BE(uint16_t& v) {
  uint8_t b[2];
  if (!ReadExact(b, 2)) return false;
  v = uint16_t(b[0] << 8 | b[1]);
  return true;
}

bool LImageReadStream::ReadU32BE(uint32_t& v) {
  uint8_t b[4];
  if (!ReadExact(b, 4)) return false;
  v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
  return true;
}

uint64_t LImageReadStream::GetRemaining() {
  const uint64_t size = GetSize(), at = Tell();
  // The comparison keeps the unsigned subtraction from wrapping to a huge count when the position
  // lies past the end.
  return at < size ? size - at : 0;
}

LMemoryReadStream::LMemoryReadStream(const void* block, uint64_t length)
    : data(static_cast<const uint8_t*>(block)), size(block ? length : 0), current(data), remaining(size) {}

// Reading and moving keep current + remaining at the end of the block; Tell relies on this,
// deriving the offset from remaining alone.
uint64_t LMemoryReadStream::Read(void* destination, uint64_t n) {
  if (n > remaining) n = remaining;
  if (n) {
    memcpy(destination, current, n);
    current += n;
    remaining -= n;
  }
  return n;
}

void LMemoryReadStream::Seek(uint64_t offset) {
  if (offset > size) offset = size;
  current = data + offset;
  remaining = size - offset;
}

void LMemoryReadStream::Skip(uint64_t n) {
  if (n > remaining) n = remaining;
  current += n;
  remaining -= n;
}

bool LFileReadStream::HasData() const { return m_file.fd != -1; }
uint64_t LFileReadStream::Read(void* destination, uint64_t n) {
  uint64_t done = 0;
  // The buffered reader takes unsigned long counts; move in pieces of 1 GB.
  while (done < n) {
    const unsigned long piece = static_cast<unsigned long>(n - done > (1ull << 30) ? (1ull << 30) : n - done);
    const unsigned long got = m_file.Read(static_cast<uint8_t*>(destination) + done, piece);
    done += got;
    // A short piece is taken as the end of the data, and the bytes gathered so far are still
    // counted.
    if (got < piece) break;
  }
  return done;
}
uint64_t LFileReadStream::Tell() { return m_file.Tell64(); }
void LFileReadStream::Seek(uint64_t offset) {
  if (offset > (1ull << 62)) offset = 1ull << 62;
  m_file.Seek64(offset);
}
void LFileReadStream::Skip(uint64_t n) {
  // The limit keeps the signed conversion below from turning a huge forward skip into a negative
  // one.
  if (n > (1ull << 62)) n = 1ull << 62;
  m_file.SeekOffset64(static_cast<long long>(n));
}
uint64_t LFileReadStream::GetSize() { return m_file.GetFileSizeBytes64(); }
int LFileReadStream::GetDescriptor() const { return m_file.fd; }

// ---------------------------------------------------------------------------
// Write streams

bool LImageWriteStream::WriteU16LE(uint16_t v) {
  const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  return Write(b, 2);
}
bool LImageWriteStream::WriteU32LE(uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return Write(b, 4);
}
bool LImageWriteStream::WriteU16BE(uint16_t v) {
  const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
  return Write(b, 2);
}
bool LImageWriteStream::WriteU32BE(uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  return Write(b, 4);
}
bool LImageWriteStream::WriteZeros(uint64_t n) {
  static const uint8_t zeros[256] = {};
  while (n) {
    // A run goes out in blocks of at most 256: 600 zeros are written as 256, 256 and 88.
    const uint64_t piece = n < sizeof zeros ? n : sizeof zeros;
    if (!Write(zeros, piece)) return false;
    n -= piece;
  }
  return true;
}

bool LFileDescriptorStream::Write(const void* bytes, uint64_t n) {
  if (fd == -1 || (bytes == nullptr && n)) return false;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (n) {
    const ssize_t w = ::write(fd, p, n > (1u << 30) ? (1u << 30) : n);
    // An interrupted call wrote nothing, so the same piece is tried again. A result of 0 fails
    // instead, or the loop could spin forever.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= uint64_t(w);
  }
  return true;
}
uint64_t LFileDescriptorStream::Tell() {
  const off_t at = fd == -1 ? -1 : lseek(fd, 0, SEEK_CUR);
  return at < 0 ? 0 : uint64_t(at);
}
void LFileDescriptorStream::Seek(uint64_t offset) {
  if (fd != -1) lseek(fd, off_t(offset), SEEK_SET);
}
void LFileDescriptorStream::SeekOffset(int64_t delta) {
  if (fd != -1) lseek(fd, off_t(delta), SEEK_CUR);
}

// Capacity 0 makes the first non-empty Write allocate. The stream keeps only a pointer, so the
// array must outlive its use.
bool LMemoryWriteStream::Attach(LSizedArray<uint8_t>& array) {
  array.Free();
  m_target = &array;
  m_capacity = 0;
  m_position = 0;
  return true;
}

bool LMemoryWriteStream::Write(const void* bytes, uint64_t n) {
  if (bytes == nullptr || m_target == nullptr) return false;
  // Refuses a length whose end offset would wrap, since the capacity test below would then pass
  // wrongly.
  if (n > UINT64_MAX - m_position) return false;
  if (m_position + n > m_capacity) {
    uint64_t grown = uint64_t(double(float(m_capacity)) * 1.5);
    // Growth is by half, or to the exact need if that is more: from 100 full bytes, adding 10
    // gives 150, adding 100 gives 200. This also covers capacity 0 and rounding in the float.
    if (grown < m_position + n) grown = m_position + n;
    uint8_t* block = static_cast<uint8_t*>(LMemoryLargeArrayNew(grown));
    // Failing here leaves the old block, count and position as they were.
    if (block == nullptr) return false;
    if (m_target->count) memcpy(block, m_target->data, m_target->count);
    delete[] m_target->data;
    m_target->data = block;
    m_capacity = grown;
  }
  if (n) memcpy(m_target->data + m_position, bytes, n);
  m_position += n;
  // Overwriting earlier bytes must not shorten the data: with 13 bytes written, 4 bytes at offset
  // 6 move the position to 10 and the count stays 13.
  if (m_position > m_target->count) m_target->count = m_position;
  return true;
}

// A target past the written bytes is ignored, not clamped, so no gap of unset bytes can arise.
void LMemoryWriteStream::Seek(uint64_t offset) {
  if (m_target && offset <= m_target->count) m_position = offset;
}

void LMemoryWriteStream::SeekOffset(int64_t delta) {
  if (!m_target) return;
  const int64_t to = int64_t(m_position) + delta;
  if (to >= 0 && uint64_t(to) <= m_target->count) m_position = uint64_t(to);
}

// ---------------------------------------------------------------------------
// Conventions

void LImageCodecSetDecodingStatus(LProcessInterface& job, const char* word) {
  char text[260];
  tsprintf(text, "Decoding %s image", word);
  job.SetStatus(text, 0);
}

void LImageCodecSetEncodingStatus(LProcessInterface& job, const char* word) {
  char text[260];
  tsprintf(text, "Encoding %s image", word);
  job.SetStatus(text, 0);
}

bool LImageRowProgress::Start() {
  m_job.SetProgress(0.0);
  m_last = 0.0;
  return !m_job.IsToStop();
}

bool LImageRowProgress::Update(double fraction) {
  // Small steps return before the stop check, so a stop is noticed only at the next report. With
  // 1000 rows that is about every tenth row.
  if (fraction - m_last < 0.01) return true;
  m_last = fraction;
  if (m_job.IsToStop()) return false;
  m_job.SetProgress(fraction);
  return true;
}

bool LImageCodecCheckSize(LImageDecodeJob& rec, int64_t width, int64_t height) {
  // Must come before the unsigned casts, which would turn -1 into a huge size. This refusal leaves
  // rec.error untouched.
  if (width < 1 || height < 1) return false;
  if (LImageSizeAllowed(uint64_t(width), uint64_t(height))) return true;
  char text[160];
  snprintf(text, sizeof text, "The image is too large to load: %lld x %lld pixels (at most %llu).",
           static_cast<long long>(width), static_cast<long long>(height),
           static_cast<unsigned long long>(kLImageMaxPixels));
  rec.error = text;
  return false;
}

bool LImageCodecAllocate(LImageDecodeJob& rec, int pixelFormat, int64_t width, int64_t height) {
  if (!LImageCodecCheckSize(rec, width, height)) return false;
  const LImageFormat format(pixelFormat, int(width), int(height));
  return rec.image->Allocate(format) && rec.image->GetWritableData() != nullptr;
}

// The first pass leaves at the first non-zero alpha, so a single such pixel keeps the whole image
// unchanged; only then does the second pass write.
void LImageCodecMakeOpaqueWhenAlphaEmpty(LImageBuffer& image) {
  if (image.GetPixelFormat() != 0 || !image.GetWritableData()) return;
  const int width = image.GetWidth(), height = image.GetHeight();
  for (int y = 0; y < height; y++) {
    const uint8_t* p = image.GetData() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < width; x++)
      if (p[x * 4 + 3]) return;
  }
  for (int y = 0; y < height; y++) {
    uint8_t* p = image.GetWritableData() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < width; x++) p[x * 4 + 3] = 255;
  }
}

uint32_t LImageDpiToPixelsPerMetre(double dpi) {
  // Written as a negation so that NaN also gives 0. For 72 dpi the sum below is 2835.147, giving
  // 2835; values beyond 32 bits are capped because converting them would be undefined.
  if (!(dpi > 0)) return 0;
  const double v = dpi * 39.3701 + 0.5;
  return v >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(v);
}

void LImageCodecSetAspectFromResolution(LImageBuffer& image, uint32_t horizontal, uint32_t vertical) {
  if (horizontal == 0 || vertical == 0 || horizontal > 0x7FFFFFFF || vertical > 0x7FFFFFFF) return;
  // The order is swapped because a higher resolution means smaller pixels: 200 across and 100 down
  // gives 100:200, a pixel half as wide as it is tall.
  image.SetPixelAspect(LRational{int(vertical), int(horizontal)});
}
