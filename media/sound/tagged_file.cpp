/*
 * Encodes nested chunks to a descriptor, walks them back, and patches single top-level chunks in
 * an existing file. The writer keeps a stack of open chunks: a header goes out with size 0, the
 * payload follows, and ending the chunk goes back to fill in the size, so the descriptor must be
 * seekable. The reader and the nested iterators over it share one file position and one good flag;
 * a payload has to be read or skipped before the next header is read. The update path works with
 * absolute offsets under a file lock and writes the root's size last.
 */
#include "media/sound/tagged_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/threads/flock_timed.h"

namespace {
constexpr unsigned kLockMs = 3000;

void PutLE(uint8_t* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLE(const uint8_t* in, int bytes) {
  uint64_t value = 0;
  // The cast comes before the shift: a plain uint8_t promotes to int, and shifting that by 32 or
  // more is undefined. Bytes 44 AC 00 00 give 0x44 + 0xAC00 = 44100.
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

void PutHeader(uint8_t* out, uint16_t tag, uint16_t type, uint64_t size) {
  PutLE(out, tag, 2);
  PutLE(out + 2, type, 2);
  PutLE(out + 4, size, 8);
}

void GetHeader(const uint8_t* in, LChunkHeader* header) {
  header->tag = static_cast<uint16_t>(GetLE(in, 2));
  header->type = static_cast<uint16_t>(GetLE(in + 2, 2));
  header->size = GetLE(in + 4, 8);
}

// Writes at an absolute offset and leaves the descriptor's own position alone, which lets EndChunk
// patch a size and carry on writing at the end. Short writes are continued; zero bytes written
// counts as failure.
bool PWriteAll(int fd, const void* data, uint64_t size, int64_t offset) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = pwrite(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<uint64_t>(n);
    offset += n;
  }
  return true;
}

bool PReadAll(int fd, void* data, uint64_t size, int64_t offset) {
  uint8_t* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = pread(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<uint64_t>(n);
    offset += n;
  }
  return true;
}
}  // namespace

// ---------------------------------------------------------------------------

bool LTaggedFileWriter::WriteAll(const void* data, uint64_t size) {
  if (!m_open) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(m_fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Some bytes may already be out, so the position no longer matches the chunk layout; closing
      // here makes the later calls refuse.
      m_open = false;
      return false;
    }
    p += n;
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

bool LTaggedFileWriter::BeginFile(int fd, uint32_t kind, uint16_t contentVersion) {
  m_fd = fd;
  m_open = fd >= 0;
  m_contentVersion = contentVersion;
  m_stack.clear();
  uint8_t header[kLTaggedFileHeaderBytes];
  memcpy(header, kLTaggedFileMagic, 4);
  PutLE(header + 4, 1, 2);
  PutLE(header + 6, kind, 4);
  PutLE(header + 10, contentVersion, 2);
  WriteAll(header, sizeof(header));
  BeginChunk(0, LChunkTypeContainer);
  return m_open;
}

bool LTaggedFileWriter::OpenForAppend(int fd) {
  m_fd = fd;
  m_open = false;
  m_stack.clear();
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < kLTaggedFileMinimumBytes) return false;
  // The first new chunk overwrites the old end marker, so Close has to follow, to write another
  // one and to count the new chunks into the root.
  if (lseek(fd, st.st_size - 4, SEEK_SET) < 0) return false;
  // The root's payload starts at 12 + 12 = 24, as it does after BeginFile, so ending it patches
  // the size field at 16.
  m_stack.push_back({0, LChunkTypeContainer, kLTaggedFileHeaderBytes + kLChunkHeaderBytes});
  m_open = true;
  return true;
}

bool LTaggedFileWriter::BeginChunk(uint16_t tag, uint16_t type) {
  if (!m_open) return false;
  uint8_t header[kLChunkHeaderBytes];
  PutHeader(header, tag, type, 0);
  if (!WriteAll(header, sizeof(header))) return false;
  const off_t start = lseek(m_fd, 0, SEEK_CUR);
  if (start < 0) {
    m_open = false;
    return false;
  }
  m_stack.push_back({tag, type, static_cast<int64_t>(start)});
  return true;
}

bool LTaggedFileWriter::EndChunk(uint16_t) {
  if (!m_open || m_stack.empty()) return false;
  const OpenChunk chunk = m_stack.back();
  m_stack.pop_back();
  const off_t end = lseek(m_fd, 0, SEEK_CUR);
  uint8_t size[8];
  PutLE(size, static_cast<uint64_t>(end - chunk.payloadStart), 8);
  // The size field is the last 8 bytes of the 12-byte header, right before the payload. A chunk
  // with its payload at 36 and the position at 40 gets size 4, written at 28. A failed lseek makes
  // end negative, and testing that first keeps the meaningless size out of the file.
  if (end < 0 || !PWriteAll(m_fd, size, 8, chunk.payloadStart - 8)) {
    m_open = false;
    return false;
  }
  return true;
}

bool LTaggedFileWriter::WriteUInt8Chunk(uint16_t tag, uint8_t value) {
  return BeginChunk(tag, LChunkTypeUInt8) && WriteAll(&value, 1) && EndChunk(tag);
}

bool LTaggedFileWriter::WriteInt32Chunk(uint16_t tag, int32_t value) {
  uint8_t bytes[4];
  PutLE(bytes, static_cast<uint32_t>(value), 4);
  return BeginChunk(tag, LChunkTypeInt32) && WriteAll(bytes, 4) && EndChunk(tag);
}

bool LTaggedFileWriter::WriteInt64Chunk(uint16_t tag, int64_t value) {
  uint8_t bytes[8];
  PutLE(bytes, static_cast<uint64_t>(value), 8);
  return BeginChunk(tag, LChunkTypeInt64) && WriteAll(bytes, 8) && EndChunk(tag);
}

bool LTaggedFileWriter::WriteStringChunk(uint16_t tag, const char* text) {
  if (!text) text = "";
  return BeginChunk(tag, LChunkTypeString) && WriteAll(text, strlen(text) + 1) && EndChunk(tag);
}

bool LTaggedFileWriter::WriteRawChunk(uint16_t tag, const void* bytes, uint64_t size) {
  // Refused before the header goes out, so the file is unchanged and the writer stays open for the
  // next chunk.
  if (!bytes && size > 0) return false;
  return BeginChunk(tag, LChunkTypeRaw) && (size == 0 || WriteAll(bytes, size)) && EndChunk(tag);
}

bool LTaggedFileWriter::Close() {
  if (!m_open) return true;
  // A chunk left open would leave the root's size at 0 and hide every
  // chunk: end them all.
  bool ended = !m_stack.empty();
  while (!m_stack.empty() && ended) ended = EndChunk(m_stack.back().tag);
  m_stack.clear();
  // An open writer with an empty stack has had its root ended by a surplus EndChunk; ended is then
  // false, no marker is written and Close returns false.
  const bool written = ended && WriteAll(kLTaggedFileMagic, 4);
  m_open = false;
  return written;
}

// ---------------------------------------------------------------------------

bool LTaggedFileReader::Open(int fd, uint32_t expectedKind) {
  m_file = LReadFileBuffered(fd);
  m_good = false;
  uint8_t header[kLTaggedFileHeaderBytes];
  if (m_file.Read(header, sizeof(header)) != sizeof(header)) return false;
  if (memcmp(header, kLTaggedFileMagic, 4) != 0) return false;
  m_headerVersion = static_cast<uint16_t>(GetLE(header + 4, 2));
  if (m_headerVersion != 1 || GetLE(header + 6, 4) != expectedKind) return false;
  m_contentVersion = static_cast<uint16_t>(GetLE(header + 10, 2));
  uint8_t root[kLChunkHeaderBytes];
  if (m_file.Read(root, sizeof(root)) != sizeof(root)) return false;
  GetHeader(root, &m_root);
  m_root.payloadStart = m_file.Tell64();
  if (m_root.tag != 0 || m_root.type != LChunkTypeContainer) return false;
  m_good = true;
  return true;
}

// The file must already stand at the container's payload, since NextChild reads from the current
// position and not from payloadStart. That holds for the root right after Open, and for a child as
// long as none of its payload was read.
LChunkReader::LChunkReader(LTaggedFileReader& reader, const LChunkHeader& container) : m_reader(reader) {
  m_start = container.payloadStart;
  m_end = container.payloadStart + container.size;
  if (m_end < m_start) m_end = UINT64_MAX;  // a size that wraps runs to the end of the file
  if (reader.IsGood() && container.type == LChunkTypeContainer) m_valid = NextChild();
}

bool LChunkReader::NextChild() {
  LReadFileBuffered& file = m_reader.GetFile();
  const uint64_t at = file.Tell64();
  if (at >= m_end) return false;
  uint8_t header[kLChunkHeaderBytes];
  if (m_end - at < sizeof(header) || file.Read(header, sizeof(header)) != sizeof(header)) {
    m_reader.SetBad();
    return false;
  }
  GetHeader(header, &m_child);
  m_child.payloadStart = at + sizeof(header);
  // A payload must fit in what is left of its container: a larger size
  // would move the reader past the container, or wrap back onto this very
  // header and read it for ever.
  if (m_child.size > m_end - m_child.payloadStart) {
    m_reader.SetBad();
    return false;
  }
  ++m_count;
  return true;
}

bool LChunkReader::Next() {
  if (!m_valid) return false;
  // A nested iterator over the same reader may have found damage; the position is then unreliable
  // and the outer walk stops too.
  if (!m_reader.IsGood()) {
    m_valid = false;
    return false;
  }
  m_valid = NextChild();
  return m_valid;
}

void LChunkReader::MoveToPayloadEnd() {
  LReadFileBuffered& file = m_reader.GetFile();
  const uint64_t end = m_child.payloadStart + m_child.size;
  const uint64_t at = file.Tell64();
  if (end == at) return;
  // A payload the file was cut inside is a short read too, though a seek
  // does not notice it.
  if (end > at && end > file.GetFileSizeBytes64()) m_reader.SetBad();
  // The difference is unsigned; the cast turns a wrapped value back into a negative one, so a
  // position past the end moves back.
  file.SeekOffset64(static_cast<long long>(end - at));
}

bool LChunkReader::ReadPayload(void* out, uint64_t size) {
  if (m_reader.GetFile().Read(out, size) == size) return true;
  m_reader.SetBad();
  return false;
}

void LChunkReader::Skip() { MoveToPayloadEnd(); }

int32_t LChunkReader::ReadInt32(int32_t fallback) {
  uint8_t bytes[4];
  int32_t value = fallback;
  // A longer payload is accepted: 8 bytes holding 4294967301 give their low 4 bytes, 5. A shorter
  // one gives the fallback and leaves the reader good unless the file ends inside it.
  if (m_child.size >= 4 && ReadPayload(bytes, 4)) value = static_cast<int32_t>(GetLE(bytes, 4));
  MoveToPayloadEnd();
  return value;
}

int64_t LChunkReader::ReadInt64(int64_t fallback) {
  uint8_t bytes[8];
  int64_t value = fallback;
  if (m_child.size >= 8 && ReadPayload(bytes, 8)) value = static_cast<int64_t>(GetLE(bytes, 8));
  MoveToPayloadEnd();
  return value;
}

uint8_t LChunkReader::ReadUInt8(uint8_t fallback) {
  uint8_t value = fallback;
  if (m_child.size >= 1 && !ReadPayload(&value, 1)) value = fallback;
  MoveToPayloadEnd();
  return value;
}

void LChunkReader::ReadString(char* out, uint64_t capacity) {
  if (!out || capacity == 0) {
    Skip();
    return;
  }
  LReadFileBuffered& file = m_reader.GetFile();
  // One byte is reserved for the NUL: a 31-byte payload with capacity 6 keeps 5 and leaves 26 to
  // discard.
  uint64_t keep = m_child.size < capacity - 1 ? m_child.size : capacity - 1;
  const uint64_t wanted = keep;
  keep = file.Read(out, keep);
  out[keep] = '\0';
  if (keep != wanted) {
    m_reader.SetBad();
    return;
  }
  // The rest goes in pieces, so the file ends up after the chunk.
  uint64_t rest = m_child.size - keep;
  char discard[1560];
  while (rest > 0) {
    const uint64_t n = rest < sizeof(discard) ? rest : sizeof(discard);
    if (!ReadPayload(discard, n)) break;
    rest -= n;
  }
}

uint64_t LChunkReader::ReadBytes(void* out, uint64_t capacity) {
  uint64_t n = m_child.size < capacity ? m_child.size : capacity;
  if (out && n > 0) {
    const uint64_t wanted = n;
    n = m_reader.GetFile().Read(out, n);
    if (n != wanted) m_reader.SetBad();
  } else {
    n = 0;
  }
  MoveToPayloadEnd();
  return n;
}

// ---------------------------------------------------------------------------

bool LTaggedFileUpdateChunk(const char* path, uint16_t tag, uint16_t type, const void* payload, uint64_t size) {
  if (!payload || !path) return false;
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }  // closing drops the lock too
  } closer{fd};
  // Taken before the first read, so that the sizes and offsets gathered below stay valid against
  // other updates, which take the same lock.
  if (flocktimed(fd, LOCK_EX | LOCK_NB, kLockMs) != 0) return false;

  uint8_t magic[4];
  if (!PReadAll(fd, magic, 4, 0) || memcmp(magic, kLTaggedFileMagic, 4) != 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);

  uint8_t header[kLChunkHeaderBytes];
  LChunkHeader chunk;
  if (!PReadAll(fd, header, sizeof(header), kLTaggedFileHeaderBytes)) return false;
  GetHeader(header, &chunk);
  uint64_t pos = kLTaggedFileHeaderBytes + kLChunkHeaderBytes;
  // The end of the root payload; a root that claims more than the file
  // holds is damaged, and nothing is written to it.
  const uint64_t limit = pos + chunk.size;
  // The first test catches a sum that wraps: a size of 2^64 - 1 makes limit 23, which the second
  // test alone would accept.
  if (chunk.size > fileSize || limit > fileSize) return false;

  while (pos < limit) {
    if (limit - pos < kLChunkHeaderBytes || !PReadAll(fd, header, sizeof(header), static_cast<int64_t>(pos)))
      return false;
    GetHeader(header, &chunk);
    // A chunk that runs past the root's end: the file is damaged.
    if (chunk.size > limit - pos - kLChunkHeaderBytes) return false;
    if (chunk.tag == tag && chunk.size == size)
      return PWriteAll(fd, payload, size, static_cast<int64_t>(pos + kLChunkHeaderBytes));
    if (chunk.tag == tag) {
      uint8_t deleted[2];
      // Only the tag is overwritten. The old size stays, so a walk can still step over the
      // payload.
      PutLE(deleted, kLChunkTagDeleted, 2);
      if (!PWriteAll(fd, deleted, 2, static_cast<int64_t>(pos))) return false;
    } else if (chunk.tag == kLChunkTagDeleted && chunk.size == size) {
      break;
    }
    pos += kLChunkHeaderBytes + chunk.size;
  }

  PutHeader(header, tag, type, size);
  if (!PWriteAll(fd, header, sizeof(header), static_cast<int64_t>(pos))) return false;
  const bool written = PWriteAll(fd, payload, size, static_cast<int64_t>(pos + kLChunkHeaderBytes));
  // Inside the root the free chunk's bytes were already counted, so the root's size and the marker
  // stand.
  if (pos < limit || !written) return written;
  // At the end of the root: a new end marker and the root's new size.
  const uint64_t end = pos + kLChunkHeaderBytes + size;
  uint8_t rootSize[8];
  PutLE(rootSize, end - (kLTaggedFileHeaderBytes + kLChunkHeaderBytes), 8);
  // The root's size goes last: until then readers stop at the old end and do not see the new
  // chunk. A 15-byte payload in a chunk added at 199 ends at 226, so the marker goes there and the
  // root's size becomes 226 - 24 = 202.
  return PWriteAll(fd, kLTaggedFileMagic, 4, static_cast<int64_t>(end)) &&
         PWriteAll(fd, rootSize, 8, kLTaggedFileHeaderBytes + 4);
}

bool LTaggedFileUpdateInt64Chunk(const char* path, uint16_t tag, int64_t value) {
  uint8_t bytes[8];
  PutLE(bytes, static_cast<uint64_t>(value), 8);
  return LTaggedFileUpdateChunk(path, tag, LChunkTypeInt64, bytes, 8);
}
