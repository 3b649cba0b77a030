// Tagged chunk files: a 12-byte file header, one root container chunk and
// an end marker; chunks carry a 16-bit tag, a 16-bit type and a 64-bit
// payload size and nest to any depth. All numbers are little-endian.
#pragma once

#include <cstdint>
#include <vector>

#include "core/files/file_stream.h"

enum LChunkType : uint16_t {
  LChunkTypeContainer = 0,
  LChunkTypeUInt8 = 1,
  LChunkTypeInt32 = 2,
  LChunkTypeInt64 = 3,
  LChunkTypeString = 6,
  LChunkTypeRaw = 7,
};

// A deleted chunk: free space every reader skips.
constexpr uint16_t kLChunkTagDeleted = 0xFFFF;
// "lsdf"
constexpr uint8_t kLTaggedFileMagic[4] = {0x6C, 0x73, 0x64, 0x66};
constexpr int kLTaggedFileHeaderBytes = 12;
constexpr int kLChunkHeaderBytes = 12;
// Header, root chunk header and end marker.
constexpr int kLTaggedFileMinimumBytes = 28;

// Writes through a descriptor opened for writing (the owner closes it).
// Every operation does nothing once the writer is no longer open; an
// operation that cannot write all its bytes leaves it failed.
class LTaggedFileWriter {
public:
  LTaggedFileWriter() = default;
  LTaggedFileWriter(const LTaggedFileWriter&) = delete;
  LTaggedFileWriter& operator=(const LTaggedFileWriter&) = delete;

  // The file header, then the root chunk (tag 0, container). True while open.
  bool BeginFile(int fd, uint32_t kind, uint16_t contentVersion);
  // Positions over the end marker of an existing file of at least 28 bytes,
  // with the root open, so that new top-level chunks are appended and Close
  // patches the root size. A shorter file leaves the writer failed.
  bool OpenForAppend(int fd);

  bool BeginChunk(uint16_t tag, uint16_t type);
  // Patches the innermost chunk's size; the tag is not checked.
  bool EndChunk(uint16_t tag);
  bool EndContainer(uint16_t tag) { return EndChunk(tag); }

  bool WriteUInt8Chunk(uint16_t tag, uint8_t value);
  bool WriteInt32Chunk(uint16_t tag, int32_t value);
  bool WriteInt64Chunk(uint16_t tag, int64_t value);
  // The bytes and the terminating NUL.
  bool WriteStringChunk(uint16_t tag, const char* text);
  bool WriteRawChunk(uint16_t tag, const void* bytes, uint64_t size);

  // Ends every chunk still open (the root last) and writes the end marker;
  // the writer is closed afterwards. False when that failed; a writer that
  // is already closed or failed answers true and writes nothing.
  [[nodiscard]] bool Close();

  bool IsOpen() const { return m_open; }

private:
  struct OpenChunk {
    uint16_t tag;
    uint16_t type;
    int64_t payloadStart;
  };
  bool WriteAll(const void* data, uint64_t size);

  int m_fd = -1;
  bool m_open = false;
  uint16_t m_contentVersion = 0;
  std::vector<OpenChunk> m_stack;  // innermost last
};

// One chunk header as read: payload start is the file position right after
// the header.
struct LChunkHeader {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint64_t payloadStart = 0;
  uint64_t size = 0;
};

class LTaggedFileReader {
public:
  LTaggedFileReader() = default;
  LTaggedFileReader(const LTaggedFileReader&) = delete;
  LTaggedFileReader& operator=(const LTaggedFileReader&) = delete;

  // Checks the magic, header version 1 and the expected kind, keeps the
  // content version and reads the root header (tag 0, container). False and
  // not good on any mismatch or short read.
  bool Open(int fd, uint32_t expectedKind);

  bool IsGood() const { return m_good; }
  void SetBad() { m_good = false; }
  uint16_t GetHeaderVersion() const { return m_headerVersion; }
  uint16_t GetContentVersion() const { return m_contentVersion; }
  const LChunkHeader& GetRoot() const { return m_root; }
  LReadFileBuffered& GetFile() { return m_file; }

private:
  LReadFileBuffered m_file;
  bool m_good = false;
  uint16_t m_headerVersion = 0;
  uint16_t m_contentVersion = 0;
  LChunkHeader m_root;
};

// Iterates the children of one container. After handling the current child
// the caller reads its payload (the Read calls below leave the file after
// it) or calls Skip, then Next. A container child is walked with a nested
// LChunkReader over GetChild().
class LChunkReader {
public:
  // Over the root or a container child; a chunk that is not a container
  // yields no children.
  LChunkReader(LTaggedFileReader& reader, const LChunkHeader& container);

  bool IsValid() const { return m_valid; }
  // The next child's header, or false at the container's end (or on a short
  // read, or a child larger than what is left of the container, either of
  // which makes the reader not good).
  bool NextChild();
  // NextChild while the iterator is valid and the reader good.
  bool Next();

  const LChunkHeader& GetChild() const { return m_child; }
  uint16_t GetTag() const { return m_child.tag; }
  uint16_t GetType() const { return m_child.type; }
  uint64_t GetSize() const { return m_child.size; }
  int GetCount() const { return m_count; }

  // Value reads of the current child. A payload too short for the value
  // gives the default; the file is left after the payload in every case.
  // A file that ends inside the payload gives the default too and makes the
  // reader not good (as do ReadString, ReadBytes and Skip).
  int32_t ReadInt32(int32_t fallback = 0);
  int64_t ReadInt64(int64_t fallback = 0);
  uint8_t ReadUInt8(uint8_t fallback = 0);
  bool ReadFlag(bool fallback = false) { return ReadUInt8(fallback ? 1 : 0) != 0; }
  // At most capacity - 1 bytes and a NUL; the rest is read and discarded.
  void ReadString(char* out, uint64_t capacity);
  // Up to capacity bytes of the payload; returns how many were stored.
  uint64_t ReadBytes(void* out, uint64_t capacity);
  void Skip();

private:
  void MoveToPayloadEnd();
  // Reads size bytes of the payload; fewer (the file was cut) makes the
  // reader not good.
  bool ReadPayload(void* out, uint64_t size);

  LTaggedFileReader& m_reader;
  LChunkHeader m_child;
  int m_count = 0;
  uint64_t m_start = 0;
  uint64_t m_end = 0;
  bool m_valid = false;
};

// Replaces one top-level chunk of the file at path without rewriting it:
// the payload in place when the size is the same; otherwise the old chunk
// becomes free space, and the new one takes a free chunk of its size or
// goes at the end of the root. Under an exclusive lock (3000 ms). False
// when nothing or not everything could be written.
bool LTaggedFileUpdateChunk(const char* path, uint16_t tag, uint16_t type, const void* payload, uint64_t size);
bool LTaggedFileUpdateInt64Chunk(const char* path, uint16_t tag, int64_t value);
