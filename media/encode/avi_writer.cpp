/*
 * Turns encoded packets into RIFF chunks and keeps the indexes that let a player find them.
 * Streams are added first, then the header is written, because its size is fixed by the streams
 * present and the same bytes are overwritten at completion. Each packet first passes the check for
 * a due part, then becomes one or more chunks, and each chunk is entered in the indexes before its
 * bytes go out. m_position follows the end of the written data and is the source of chunk offsets
 * and part sizes. Completing the file flushes the open indexes, then goes back to fill in the
 * header and the part sizes.
 */
#include "media/encode/avi_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const uint32_t kIdx1KeyFrame = 0x10;
const uint32_t kSuperIndexBytes = 16000;  // 1000 entries of 16 bytes, always reserved
// The 24 bytes are the fixed fields that superIndex writes ahead of the entries: 2 + 1 + 1 + 4 + 4
// + 12.
const uint32_t kSuperIndexChunkSize = 24 + kSuperIndexBytes;

const char* ChunkId(int stream) { return stream == 0 ? "00dc" : "01wb"; }

}  // namespace

LAVIFileWriter::LAVIFileWriter(LVideoOutputFile* file) : LVideoContainerWriter(file) {}

// Finish uses m_file, so the file object must still exist when the writer is destroyed.
LAVIFileWriter::~LAVIFileWriter() { Finish(); }

int LAVIFileWriter::AddVideoStream(const LBitmapInfoHeader& header, double frameRate) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Written as a negated comparison so that a NaN rate is refused too.
  if (!(frameRate >= 0.01) || m_hasVideo || m_headerWritten) return -1;
  // The fraction is seconds per frame, so 30 frames per second gives 1/30: m_scale 1 and m_rate
  // 30. If the denominator exceeds 65535, the rate is cut down to two decimals and converted
  // again.
  LAVIRational r = LAVIRationalFromDouble(1.0 / frameRate, 1001000);
  if (r.den > 65535) r = LAVIRationalFromDouble(1.0 / (std::floor(frameRate * 100.0) / 100.0), 1001000);
  if (r.num <= 0 || r.den <= 0) r = {1, 30};
  // Frame time in units of 100 ns, rounded: 30 frames per second gives 333333. The range check
  // comes before any member is set, so a refused rate leaves the writer as it was.
  double duration = 1e7 / frameRate + 0.5;
  if (!(duration >= 1.0) || duration > 9.2e18) return -1;
  m_scale = r.num;
  m_rate = r.den;
  m_frameDuration = int64_t(duration);
  m_videoFormat = header;
  // BuildHeader writes exactly 40 bytes of this structure as the stream format, so the size it
  // states must agree.
  m_videoFormat.biSize = 40;
  m_hasVideo = true;
  return 0;
}

int LAVIFileWriter::AddAudioStream(const void* format, size_t size) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_hasAudio || m_headerWritten || !format || size < sizeof(LWaveFormatEx)) return -1;
  LWaveFormatEx wfx;
  memcpy(&wfx, format, sizeof(wfx));
  // cbSize comes from the caller's record and is checked against the readable size before the
  // extra bytes are copied.
  size_t total = sizeof(LWaveFormatEx) + wfx.cbSize;
  if (total > size) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(format);
  m_audioFormat.assign(p, p + total);
  m_audio = wfx;
  m_audioExtraSize = wfx.cbSize;
  if (wfx.wFormatTag == kLWaveFormatMP3 && wfx.cbSize >= 12) {
    LMPEGLayer3WaveFormat mp3;
    memcpy(&mp3, format, sizeof(mp3));
    m_blockSize = mp3.nBlockSize;
    // A nonzero block size makes WriteAudio cut the stream into chunks of exactly this many bytes.
    // The 8 added to the suggested buffer is the chunk header.
    if (m_blockSize) {
      if (m_audioSuggestedBuffer < uint32_t(m_blockSize) + 8) m_audioSuggestedBuffer = uint32_t(m_blockSize) + 8;
      m_block.assign(m_blockSize, 0);
    }
  }
  m_hasAudio = true;
  return 1;
}

// Once m_failed is set, Put refuses all further data, so m_position stays where it was until
// Complete tries to recover.
void LAVIFileWriter::Fail(const char* what) {
  m_failed = true;
  SetErrorWithFileReason(what);
}

bool LAVIFileWriter::Put(const void* data, size_t size) {
  if (m_failed) return false;
  if (!m_file || !m_file->Write(data, size)) {
    Fail("The AVI file could not be written");
    return false;
  }
  // Only accepted writes are counted; Complete returns to this position after a failure.
  m_position += int64_t(size);
  return true;
}

// The size goes out little-endian, low byte first: 258 becomes 02 01 00 00. It counts the data
// only, without this header or a pad byte.
bool LAVIFileWriter::PutChunkHeader(const char* fourcc, uint32_t size) {
  uint8_t h[8];
  memcpy(h, fourcc, 4);
  for (int i = 0; i < 4; i++) h[4 + i] = uint8_t(size >> (8 * i));
  return Put(h, 8);
}

bool LAVIFileWriter::WriteHeader() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_headerWritten || !m_hasVideo) return false;
  if (!m_file || !m_file->IsOpen()) {
    SetError("The AVI file is not open");
    return false;
  }
  int audioFormatArea = m_hasAudio ? int(18 + m_audioExtraSize + (m_audioExtraSize & 1)) : 0;
  // The terms are the RIFF header, the hdrl list header, avih, the video stream list (strh, strf
  // and the super index) and the movi list header. A video-only file gets 16256 bytes. This must
  // match what BuildHeader produces, since the first chunk follows directly and the final header
  // is written over this one.
  m_headerSize = 12 + 12 + 64 + (12 + 64 + 48 + 8 + int(kSuperIndexChunkSize)) + 12;
  if (m_hasAudio) m_headerSize += 12 + 64 + 8 + audioFormatArea + 8 + int(kSuperIndexChunkSize);
  for (auto& index : m_index) {
    index.super.reserve(size_t(m_limits.superIndexEntries));
    index.entries.reserve(size_t(m_limits.standardIndexEntries));
  }
  // A provisional header (no frames counted, the `movi` list open to the
  // end of the file) until Complete writes the real one: a file whose
  // program died before that still names its streams and can be repaired.
  LRiffBuffer header;
  // With these arguments the movi size works out as 0: for 16256 header bytes, 16244 - 0 - 16256 +
  // 12.
  BuildHeader(header, m_headerSize - 12, 0);
  if (int(header.Size()) != m_headerSize) {
    SetError("The AVI header does not fit its room");
    return false;
  }
  m_position = 0;
  if (!Put(header.Data(), header.Size())) return false;
  m_headerWritten = true;
  return true;
}

// Records the part that ends here and opens the next with a 24-byte header. Both of its sizes are
// left 0 until Complete fills them in from m_parts. A part's size leaves out its first 8 bytes,
// the RIFF id and the size field itself.
bool LAVIFileWriter::StartAVIXPart() {
  m_parts.push_back({m_partStart + 4, m_position - m_partStart - 8});
  m_partStart = m_position;
  LRiffBuffer b;
  b.FourCC("RIFF");
  b.U32(0);
  b.FourCC("AVIX");
  b.FourCC("LIST");
  b.U32(0);
  b.FourCC("movi");
  return Put(b.Data(), b.Size());
}

bool LAVIFileWriter::WriteIdx1() {
  LRiffBuffer b;
  b.FourCC("idx1");
  b.U32(uint32_t(16 * m_idx1.size()));
  for (const Idx1Entry& e : m_idx1) {
    b.U32(e.chunkId);
    b.U32(e.flags);
    b.U32(e.offset);
    b.U32(e.size);
  }
  // Includes the 8-byte chunk header, because BuildHeader subtracts the whole idx1 chunk to find
  // where the movi list ends.
  m_idx1Size = int64_t(b.Size());
  return Put(b.Data(), b.Size());
}

// Writes the stream's pending entries as one index chunk and names that chunk in the super index.
// The chunk body is 24 fixed bytes plus 8 per entry, so three entries make 48, or 56 with the
// chunk header. If the write fails, the entries stay pending.
bool LAVIFileWriter::FlushStandardIndex(int stream) {
  StreamIndex& index = m_index[stream];
  if (index.entries.empty()) return true;
  if (int(index.super.size()) >= m_limits.superIndexEntries) return false;
  uint32_t n = uint32_t(index.entries.size());
  LRiffBuffer b;
  b.FourCC(stream == 0 ? "ix00" : "ix01");
  b.U32(24 + 8 * n);
  b.U16(2);
  b.U8(0);
  b.U8(1);
  b.U32(n);
  b.FourCC(ChunkId(stream));
  b.U64(uint64_t(index.base));
  b.U32(0);
  for (const StdEntry& e : index.entries) {
    b.U32(e.offset);
    b.U32(e.size);
  }
  int64_t chunkPosition = m_position;
  if (!Put(b.Data(), b.Size())) return false;
  // Video counts one frame per entry. Audio counts blocks: 176400 bytes with a block align of 4
  // give 44100.
  uint32_t duration = n;
  if (stream == 1) {
    uint32_t align = m_audio.nBlockAlign ? m_audio.nBlockAlign : 1;
    duration = uint32_t(index.bytesInEntries / align);
    m_audioBytesIndexed += index.bytesInEntries;
  }
  index.super.push_back({uint64_t(chunkPosition), 32 + 8 * n, duration});
  // Kept so that Complete can relabel these chunks if the file never grows past its first part.
  m_stdIndexPositions.push_back(chunkPosition);
  index.entries.clear();
  index.bytesInEntries = 0;
  // One stream running out of super index entries stops both, as WritePacket then refuses every
  // packet.
  if (int(index.super.size()) >= m_limits.superIndexEntries) m_indexFull = true;
  return true;
}

// The audio index is attempted even when the video index fails, so that as much as possible is
// indexed.
bool LAVIFileWriter::FlushStandardIndexes() {
  bool ok = FlushStandardIndex(0);
  return (!m_hasAudio || FlushStandardIndex(1)) && ok;
}

// Must run just before the chunk is written, since m_position is taken as the chunk's start. A
// flush in here writes index chunks and moves m_position, so the base is taken only afterwards.
bool LAVIFileWriter::AddIndexEntry(int stream, uint32_t size, bool keyFrame) {
  StreamIndex& index = m_index[stream];
  if (int(index.entries.size()) >= m_limits.standardIndexEntries && !FlushStandardIndexes()) return false;
  // A chunk that no index could name any more is not written.
  if (m_indexFull && index.entries.empty()) return false;
  if (index.entries.empty()) index.base = m_position;
  // Standard index offsets point at the data, past the 8-byte chunk header. The first entry has
  // offset 8; after a 1000-byte chunk the next has 1016. An offset beyond 32 bits closes the index
  // and starts another with a new base.
  int64_t offset = m_position - index.base + 8;
  if (offset > int64_t(UINT32_MAX)) {
    if (!FlushStandardIndexes()) return false;
    index.base = m_position;
    offset = 8;
  }
  uint32_t indexedSize = size;
  // The top bit of a standard index size marks a frame that is not a key frame, which leaves 31
  // bits for the size itself.
  if (stream == 0 && !keyFrame) indexedSize |= 0x80000000u;
  index.entries.push_back({uint32_t(offset), indexedSize});
  if (stream == 1) index.bytesInEntries += size;
  if (m_firstPart) {
    uint32_t id = LRiffFourCC(stream == 0 ? "00dc" : "01wb");
    // Unlike the standard index, idx1 holds the file position of the chunk header and a plain
    // size, with the key frame state in the flags. Audio chunks are always flagged as key frames.
    m_idx1.push_back({id, (keyFrame || stream == 1) ? kIdx1KeyFrame : 0, uint32_t(m_position), size});
    if (stream == 0) m_firstPartVideoChunks++;
  }
  if (stream == 0)
    m_videoChunks++;
  else
    m_audioChunks++;
  return true;
}

bool LAVIFileWriter::WriteChunk(int stream, const uint8_t* data, uint32_t size, bool keyFrame) {
  if (!AddIndexEntry(stream, size, keyFrame)) return false;
  uint8_t pad = 0;
  // RIFF chunks start on even offsets, so odd data gets a pad byte that the size field does not
  // count: 5 bytes of data take 8 + 5 + 1 = 14. An empty chunk is just its header.
  if (PutChunkHeader(ChunkId(stream), size) && (!size || Put(data, size)) && (!(size & 1) || Put(&pad, 1))) return true;
  // The chunk is not complete: its index entries go, so that no index
  // names bytes the file does not hold.
  StreamIndex& index = m_index[stream];
  if (!index.entries.empty()) {
    index.entries.pop_back();
    if (stream == 1) index.bytesInEntries -= size;
  }
  if (m_firstPart && !m_idx1.empty()) {
    m_idx1.pop_back();
    if (stream == 0) m_firstPartVideoChunks--;
  }
  if (stream == 0)
    m_videoChunks--;
  else
    m_audioChunks--;
  return false;
}

// Fills the gap before a picture with empty chunks, so that its chunk number equals its frame
// number. At 30 frames per second, a stamp of 100 in a 1/1000 time base is frame 3; with one chunk
// written so far, two empty ones go first. A stamp at or behind the count adds none, and a packet
// without a usable stamp or time base is simply appended.
bool LAVIFileWriter::WriteVideo(const LEncodedPacket& packet) {
  int64_t stamp = packet.pts != kLNoTimeStamp ? packet.pts : packet.dts;
  if (stamp != kLNoTimeStamp && packet.timeBaseNum > 0 && packet.timeBaseDen > 0) {
    int64_t frame = LAVIRescaleNearest(stamp, {packet.timeBaseNum, packet.timeBaseDen}, {m_scale, m_rate});
    while (frame != INT64_MIN && m_videoChunks < frame) {
      if (!WriteChunk(0, nullptr, 0, false)) return false;
    }
  }
  uint32_t size = uint32_t(packet.size);
  if (!WriteChunk(0, packet.data, size, packet.IsKeyFrame())) return false;
  uint32_t padded = size + (size & 1) + 8;
  if (m_videoSuggestedBuffer < padded) m_videoSuggestedBuffer = padded;
  return true;
}

// Without a block size each packet becomes one chunk. Otherwise packet borders are ignored: with
// blocks of 400, a 1000-byte packet gives two chunks and leaves 200 bytes in m_block, which the
// first 200 bytes of the next packet complete.
bool LAVIFileWriter::WriteAudio(const LEncodedPacket& packet) {
  const uint8_t* data = packet.data;
  size_t left = size_t(packet.size);
  if (!m_blockSize) {
    uint32_t size = uint32_t(left);
    if (!WriteChunk(1, data, size, true)) return false;
    uint32_t padded = size + (size & 1) + 8;
    if (m_audioSuggestedBuffer < padded) m_audioSuggestedBuffer = padded;
    return true;
  }
  while (left > 0) {
    // Whole blocks are written straight from the packet only while nothing is pending; otherwise
    // the bytes would leave in the wrong order.
    if (m_blockFill == 0 && left >= m_blockSize) {
      if (!WriteChunk(1, data, m_blockSize, true)) return false;
      data += m_blockSize;
      left -= m_blockSize;
      continue;
    }
    size_t take = m_blockSize - m_blockFill;
    if (take > left) take = left;
    memcpy(m_block.data() + m_blockFill, data, take);
    m_blockFill += take;
    data += take;
    left -= take;
    if (m_blockFill == m_blockSize) {
      m_blockFill = 0;
      if (!WriteChunk(1, m_block.data(), m_blockSize, true)) return false;
    }
  }
  return true;
}

bool LAVIFileWriter::StartPartWhenDue() {
  if (m_firstPart) {
    // The idx1 chunk still has to fit in this part, so its future size counts: 8 bytes plus 16 per
    // entry, or 16008 for 1000 entries.
    if (m_position + int64_t(16 * m_idx1.size() + 8) >= m_limits.firstPartLimit) {
      if (!WriteIdx1()) return false;
      // Cleared only after idx1 is written. From here AddIndexEntry stops collecting idx1 entries,
      // and BuildHeader labels the super indexes as real ones.
      m_firstPart = false;
      if (!StartAVIXPart()) return false;
    }
  } else if (m_position - m_partStart >= m_limits.laterPartLimit) {
    if (!StartAVIXPart()) return false;
  }
  return true;
}

bool LAVIFileWriter::WriteEmptyVideoChunksTo(int64_t chunks) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_videoChunks >= chunks) return true;
  if (!m_hasVideo || !m_headerWritten || m_completed || m_failed || m_indexFull) return false;
  if (!m_file || !m_file->IsOpen()) return false;
  m_file->SetBuffered(true);
  bool ok = true;
  while (ok && m_videoChunks < chunks) ok = StartPartWhenDue() && WriteChunk(0, nullptr, 0, false);
  if (!m_file->Flush()) {
    // An error from the chunk writes is not replaced by this one.
    if (ok) Fail("The AVI file could not be written");
    return false;
  }
  return ok;
}

bool LAVIFileWriter::WritePacket(LEncodedPacket* packet, int streamIndex) {
  if (!packet || (streamIndex != 0 && streamIndex != 1)) return false;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_hasVideo || !m_headerWritten || m_completed || m_failed || m_indexFull) return false;
  if (streamIndex == 1 && !m_hasAudio) return false;
  if (!m_file || !m_file->IsOpen()) return false;
  // A packet of size 0 is accepted and writes nothing; a negative size, or data missing for a
  // positive size, is refused.
  if (packet->size <= 0 || !packet->data) return packet->size == 0;
  if (!StartPartWhenDue()) return false;
  // A packet's chunk header, data and padding reach the file in one write.
  m_file->SetBuffered(true);
  const bool ok = streamIndex == 0 ? WriteVideo(*packet) : WriteAudio(*packet);
  if (!m_file->Flush()) {
    if (ok) Fail("The AVI file could not be written");
    return false;
  }
  return ok;
}

// Produces the same number of bytes for the provisional and the final header; only values and the
// super index label differ. The final call relies on the indexes having been flushed, as the super
// entries and the audio length come from there.
void LAVIFileWriter::BuildHeader(LRiffBuffer& b, int64_t firstPartSize, int64_t idx1Size) {
  bool junk = m_firstPart;
  b.FourCC("RIFF");
  b.U32(uint32_t(firstPartSize));
  b.FourCC("AVI ");
  b.FourCC("LIST");
  // Leaves out the 20 bytes up to the end of this size field and the 12 bytes of the movi list
  // header.
  b.U32(uint32_t(m_headerSize - 32));
  b.FourCC("hdrl");

  b.FourCC("avih");
  b.U32(56);
  // From units of 100 ns to microseconds: 333333 becomes 33333.
  b.U32(uint32_t(m_frameDuration / 10));
  b.U32(0);
  b.U32(2);
  b.U32(0x10810);
  // The main header counts the frames of the first part only; the video stream header below counts
  // those of the whole file.
  b.U32(uint32_t(m_firstPartVideoChunks > UINT32_MAX ? UINT32_MAX : m_firstPartVideoChunks));
  b.U32(0);
  b.U32(m_hasAudio ? 2 : 1);
  b.U32(0x100000);
  b.U32(uint32_t(m_videoFormat.biWidth < 0 ? 0 : m_videoFormat.biWidth));
  b.U32(uint32_t(std::abs(m_videoFormat.biHeight)));
  b.Zeros(16);

  auto superIndex = [&](int stream) {
    const StreamIndex& index = m_index[stream];
    b.FourCC(junk ? "JUNK" : "indx");
    b.U32(kSuperIndexChunkSize);
    b.U16(4);
    b.U8(0);
    b.U8(0);
    b.U32(uint32_t(index.super.size()));
    b.FourCC(ChunkId(stream));
    b.Zeros(12);
    for (const SuperEntry& e : index.super) {
      b.U64(e.offset);
      b.U32(e.size);
      b.U32(e.duration);
    }
    // Unused entries are zeroed to keep the chunk at its reserved size, which requires at most
    // 1000 super entries.
    b.Zeros(kSuperIndexBytes - 16 * index.super.size());
  };

  b.FourCC("LIST");
  b.U32(4 + 64 + 48 + 8 + kSuperIndexChunkSize);
  b.FourCC("strl");
  b.FourCC("strh");
  b.U32(56);
  b.FourCC("vids");
  b.U32(m_videoFormat.biCompression);
  b.U32(0);
  b.U16(0);
  b.U16(0);
  b.U32(0);
  b.U32(uint32_t(m_scale));
  b.U32(uint32_t(m_rate));
  b.U32(0);
  b.U32(uint32_t(m_videoChunks > UINT32_MAX ? UINT32_MAX : m_videoChunks));
  b.U32(m_videoSuggestedBuffer);
  b.U32(0);
  b.U32(0);
  b.Zeros(8);
  b.FourCC("strf");
  b.U32(40);
  b.Bytes(&m_videoFormat, 40);
  superIndex(0);

  if (m_hasAudio) {
    uint32_t formatSize = uint32_t(m_audioFormat.size());
    uint32_t formatArea = formatSize + (formatSize & 1);
    b.FourCC("LIST");
    b.U32(4 + 64 + 8 + formatArea + 8 + kSuperIndexChunkSize);
    b.FourCC("strl");
    b.FourCC("strh");
    b.U32(56);
    b.FourCC("auds");
    b.U32(0);
    b.U32(0);
    b.U16(0);
    b.U16(0);
    b.U32(0);
    // Rate divided by scale is blocks per second: 176400 over 4 gives 44100. The length below is
    // in the same blocks, or in bytes when no block align is given.
    uint32_t scale = m_audio.nBlockAlign, rate = m_audio.nAvgBytesPerSec;
    if (!scale || !rate) {
      scale = 1;
      rate = 15;
    }
    b.U32(scale);
    b.U32(rate);
    b.U32(0);
    int64_t length = m_audio.nBlockAlign ? m_audioBytesIndexed / m_audio.nBlockAlign : m_audioBytesIndexed;
    b.U32(uint32_t(length > UINT32_MAX ? UINT32_MAX : length));
    b.U32(m_audioSuggestedBuffer);
    b.U32(0);
    b.U32(m_audio.nBlockAlign);
    b.Zeros(8);
    b.FourCC("strf");
    b.U32(formatSize);
    b.Bytes(m_audioFormat.data(), formatSize);
    b.Zeros(formatArea - formatSize);
    superIndex(1);
  }

  b.FourCC("LIST");
  // The list size runs from the movi id to the start of idx1. With 16256 header bytes, 1000 bytes
  // of chunks and no idx1, the part size is 17248 and this gives 1004.
  b.U32(uint32_t(firstPartSize - idx1Size - m_headerSize + 12));
  b.FourCC("movi");
}

bool LAVIFileWriter::Complete() {
  // After a failed write the file ends where the writer's own count says;
  // what follows is overwritten by the indexes.
  if (m_failed && m_file->Seek(m_position, SEEK_SET) == m_position) m_failed = false;
  bool indexed = !m_failed && FlushStandardIndexes();
  if (indexed && m_firstPart) indexed = WriteIdx1();
  // WriteIdx1 sets this size before its write succeeds, so a failure must clear it or the movi
  // size would come out too small.
  if (!indexed && m_firstPart) m_idx1Size = 0;
  // Even without its last indexes the header goes in, so that what the
  // file holds stays readable; the failure is reported all the same.
  m_parts.push_back({m_partStart + 4, m_position - m_partStart - 8});
  if (m_firstPart) {
    // In a single-part file idx1 is the index in use, so only the four id bytes of each standard
    // index are overwritten. These writes bypass Put because they change existing bytes and must
    // not advance m_position.
    for (int64_t pos : m_stdIndexPositions) {
      if (pos >= m_position) continue;
      if (m_file->Seek(pos, SEEK_SET) != pos || !m_file->Write("JUNK", 4)) {
        Fail("The AVI file could not be written");
        return false;
      }
    }
  }
  LRiffBuffer header;
  BuildHeader(header, m_parts.front().size, m_idx1Size);
  if (int(header.Size()) != m_headerSize) {
    Fail("The AVI header does not fit its room");
    return false;
  }
  if (m_file->Seek(0, SEEK_SET) != 0 || !m_file->Write(header.Data(), header.Size())) {
    Fail("The AVI header could not be written");
    return false;
  }
  // Part 0 has its sizes in the header just written. In later parts the list size sits 12 bytes
  // after the RIFF size and is 12 smaller, as it does not cover the AVIX id, the LIST id and its
  // own field.
  for (size_t i = 1; i < m_parts.size(); i++) {
    LRiffBuffer b;
    b.U32(uint32_t(m_parts[i].size));
    LRiffBuffer m;
    m.U32(uint32_t(m_parts[i].size - 12));
    int64_t at = m_parts[i].sizeFieldPosition;
    if (m_file->Seek(at, SEEK_SET) != at || !m_file->Write(b.Data(), 4) || m_file->Seek(at + 12, SEEK_SET) != at + 12 ||
        !m_file->Write(m.Data(), 4)) {
      Fail("The AVI file could not be written");
      return false;
    }
  }
  return indexed;
}

bool LAVIFileWriter::Finish() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_completed) return m_completeResult;
  // Set before the work starts, so a second call, such as the destructor's, returns the stored
  // result instead of completing again.
  m_completed = true;
  bool ok = false;
  if (!m_headerWritten || !m_hasVideo || !m_file || !m_file->IsOpen()) {
    if (m_headerWritten)
      SetError("The AVI file is not open");
    else if (m_error.empty())
      SetError("The AVI file has no header");
  } else {
    ok = Complete();
    if (m_file->IsOpen() && !m_file->Close()) ok = false;
    if (m_videoChunks == 0 && m_audioChunks == 0) {
      SetError(kNothingRecorded);
      ok = false;
    } else {
      // Chunks without their indexes: readable only by a reader that walks
      // the file, so it is left for the repair.
      m_leftForRepair = !ok;
    }
  }
  m_completeResult = ok && !HasFailed();
  return m_completeResult;
}
