/*
 * Finds the streams and media chunks of an AVI file by walking its RIFF chunks, and tells from a
 * chunk's bytes whether it is a key frame. ReadHeader checks the header list, fills in the stream
 * formats and sets the position; Next then moves that position from chunk to chunk. Both read
 * through ReadAt, which fails on any range outside the file, so a cut file ends the walk. Until
 * ReadHeader has succeeded, Next returns false.
 */
#include "media/encode/avi_scan.h"

#include <cstring>
#include <utility>

namespace {

uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool Is(const uint8_t* p, const char* fourcc) { return memcmp(p, fourcc, 4) == 0; }

// A header list larger than this is not one of a recording.
constexpr uint32_t kMaxHeaderList = 1u << 20;

bool IsH264(uint32_t c) {
  return c == LRiffFourCC("H264") || c == LRiffFourCC("h264") || c == LRiffFourCC("X264") || c == LRiffFourCC("x264") ||
         c == LRiffFourCC("avc1");
}

bool IsMPEG4Part2(uint32_t c) {
  return c == LRiffFourCC("FMP4") || c == LRiffFourCC("fmp4") || c == LRiffFourCC("XVID") || c == LRiffFourCC("xvid") ||
         c == LRiffFourCC("DIVX") || c == LRiffFourCC("divx") || c == LRiffFourCC("DX50") || c == LRiffFourCC("MP4V") ||
         c == LRiffFourCC("mp4v");
}

}  // namespace

LAVIChunkScanner::LAVIChunkScanner(ReadFunction read, int64_t fileSize)
    : m_read(std::move(read)), m_size(fileSize < 0 ? 0 : fileSize) {}

bool LAVIChunkScanner::ReadAt(int64_t at, void* dst, size_t n) const {
  // Comparing n with the bytes left avoids adding it to the position, which could overflow. A
  // short read counts as a failure too.
  if (at < 0 || at > m_size || int64_t(n) > m_size - at) return false;
  return m_read(at, dst, n) == n;
}

// One "strl" list between at and end: its "strh" and "strf" chunks.
bool LAVIChunkScanner::ReadStreamList(int64_t at, int64_t end, LAVIScanStreams& streams, int& count) {
  uint8_t strh[56];
  bool haveHeader = false;
  std::vector<uint8_t> format;
  while (at + 8 <= end) {
    uint8_t h[8];
    if (!ReadAt(at, h, 8)) return false;
    const uint32_t size = LE32(h + 4);
    if (size > uint32_t(end - at - 8)) return false;
    if (Is(h, "strh")) {
      if (size < sizeof strh || !ReadAt(at + 8, strh, sizeof strh)) return false;
      haveHeader = true;
    } else if (Is(h, "strf")) {
      format.resize(size);
      if (size && !ReadAt(at + 8, format.data(), size)) return false;
    }
    at += 8 + int64_t(size) + (size & 1);
  }
  if (!haveHeader) return false;
  const int index = count++;
  if (index == 0) {
    // The video stream first.
    if (!Is(strh, "vids") || format.size() < sizeof(LBitmapInfoHeader)) return false;
    memcpy(&streams.video, format.data(), sizeof(LBitmapInfoHeader));
    // Scale over rate is the time of one frame: 1 and 25 give 40 ms. A zero in either gives no
    // usable frame time and is refused below.
    streams.scale = LE32(strh + 20);
    streams.rate = LE32(strh + 24);
    return streams.scale > 0 && streams.rate > 0;
  }
  if (index == 1) {
    if (!Is(strh, "auds") || format.size() < sizeof(LWaveFormatEx)) return false;
    LWaveFormatEx wfx;
    memcpy(&wfx, format.data(), sizeof wfx);
    // The extra bytes that cbSize announces must lie within the chunk; whatever follows them is
    // dropped.
    const size_t whole = sizeof(LWaveFormatEx) + wfx.cbSize;
    if (whole > format.size()) return false;
    format.resize(whole);
    streams.audioFormat = std::move(format);
    return true;
  }
  return false;
}

bool LAVIChunkScanner::ReadHeader(LAVIScanStreams& streams) {
  m_ready = false;
  uint8_t h[12];
  if (!ReadAt(0, h, 12) || !Is(h, "RIFF") || !Is(h + 8, "AVI ")) return false;
  if (!ReadAt(12, h, 12) || !Is(h, "LIST") || !Is(h + 8, "hdrl")) return false;
  const uint32_t listSize = LE32(h + 4);
  // The size counts from offset 20 and includes the hdrl code, so the first chunk inside starts at
  // 24. The upper limit also lets the remaining lengths below fit in 32 bits.
  if (listSize < 4 || listSize > kMaxHeaderList || int64_t(listSize) > m_size - 20) return false;
  const int64_t listEnd = 20 + int64_t(listSize);
  int count = 0;
  for (int64_t at = 24; at + 8 <= listEnd;) {
    if (!ReadAt(at, h, 12)) return false;
    const uint32_t size = LE32(h + 4);
    if (size > uint32_t(listEnd - at - 8)) return false;
    if (Is(h, "LIST") && size >= 4 && Is(h + 8, "strl") &&
        !ReadStreamList(at + 12, at + 8 + int64_t(size), streams, count))
      return false;
    at += 8 + int64_t(size) + (size & 1);
  }
  if (count < 1) return false;
  // What comes between the header list and the `movi` list (JUNK, INFO)
  // was written before any media data, so its sizes hold.
  int64_t at = listEnd + (listSize & 1);
  for (;;) {
    if (!ReadAt(at, h, 12)) return false;
    const uint32_t size = LE32(h + 4);
    if (Is(h, "LIST") && Is(h + 8, "movi")) break;
    // Ends the search at a chunk larger than 1 MiB or one that starts more than 1 MiB past the
    // header list. The movi list is recognised before this, so its own size does not matter.
    if (size > kMaxHeaderList || at - listEnd > int64_t(kMaxHeaderList)) return false;
    at += 8 + int64_t(size) + (size & 1);
  }
  streams.moviData = at + 12;
  m_position = streams.moviData;
  m_hasAudio = !streams.audioFormat.empty();
  m_ready = true;
  return true;
}

bool LAVIChunkScanner::Next(LAVIScanChunk& chunk) {
  if (!m_ready) return false;
  uint8_t h[12];
  while (ReadAt(m_position, h, 8)) {
    const uint32_t size = LE32(h + 4);
    if (Is(h, "RIFF") || Is(h, "LIST")) {
      // A later part ("RIFF" size "AVIX") or a `movi` list: its chunks
      // follow its 12 bytes, whatever its size field says.
      if (!ReadAt(m_position, h, 12)) return false;
      const bool open = Is(h, "RIFF") ? Is(h + 8, "AVIX") : (Is(h + 8, "movi") || Is(h + 8, "rec "));
      if (!open) return false;
      m_position += 12;
      continue;
    }
    // A code that matches nothing below ends the walk, for example a block of zeros, or 01wb in a
    // file without an audio stream.
    int stream = -1;
    if (Is(h, "00dc") || Is(h, "00db"))
      stream = 0;
    else if (m_hasAudio && Is(h, "01wb"))
      stream = 1;
    else if (!Is(h, "ix00") && !Is(h, "ix01") && !Is(h, "idx1") && !Is(h, "JUNK"))
      return false;
    // Only chunks the file holds whole.
    if (size > kMaxChunkSize || int64_t(size) > m_size - m_position - 8) return false;
    const int64_t data = m_position + 8;
    // Chunks are padded to an even length: with 7 bytes in a chunk at 100, the data starts at 108
    // and the next chunk at 116.
    m_position = data + int64_t(size) + (size & 1);
    if (m_position > m_size) m_position = m_size;  // the last padding byte may be missing
    if (stream < 0) continue;
    chunk.stream = stream;
    chunk.position = data;
    // This may be 0: an empty chunk is still returned, since it holds a frame's time.
    chunk.size = size;
    return true;
  }
  return false;
}

bool LAVIIsKeyFrame(uint32_t compression, const uint8_t* data, size_t size) {
  if (!data || size == 0) return false;
  if (IsH264(compression)) {
    // Annex B: an IDR slice anywhere in the access unit.
    for (size_t i = 0; i + 3 < size; i++) {
      if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
      // The low five bits are the NAL unit type, and 5 is an IDR slice: 0x65 gives 5, while 0x41
      // gives 1.
      if ((data[i + 3] & 0x1F) == 5) return true;
      // With the loop's own step this moves past the three-byte start code.
      i += 2;
    }
    return false;
  }
  if (IsMPEG4Part2(compression)) {
    // The first video object plane: coding type 0 is intra.
    for (size_t i = 0; i + 4 < size; i++) {
      // The top two bits after the start code are the coding type: 0x10 gives 0, a key frame, and
      // 0x50 gives 1, a predicted one. Later planes in the chunk are not looked at.
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6) return (data[i + 4] >> 6) == 0;
    }
    return false;
  }
  return true;
}
