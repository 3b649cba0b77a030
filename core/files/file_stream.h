// Stream classes over POSIX descriptors that somebody else opens and closes:
// line readers, a text writer, chunked transfers under a job context and an
// 8 KB buffered reader for the parsers of structured files.
#pragma once

#include <cstdint>

#include "core/base/string_long.h"

class LProcessInterface;

// A descriptor opened for reading; -1 reads as end of file.
class LReadFileRef {
 public:
  int fd = -1;

  LReadFileRef() = default;
  explicit LReadFileRef(int descriptor) : fd(descriptor) {}

  // One line without its end (CR, LF, CRLF or LFCR) into out, at most
  // size - 1 characters (the rest of a longer line is dropped). True at a
  // line end, and at end of file when something was stored.
  bool ReadLine(char* out, unsigned long size);
  // The same into a growable string (it stops growing above 2^29 bytes).
  bool ReadLine(LStringLongTemplate<char>& out);
};

// A descriptor opened for writing; -1 accepts only empty texts.
class LWriteFileRef {
 public:
  int fd = -1;

  LWriteFileRef() = default;
  explicit LWriteFileRef(int descriptor) : fd(descriptor) {}

  // True when every byte was written.
  [[nodiscard]] bool WriteString(const char* text);
  [[nodiscard]] bool WriteString(const LStringLongTemplate<char>& text);
  [[nodiscard]] bool WriteStringUTF8(const char* text) { return WriteString(text); }
  // Writes size bytes, continuing after partial writes; true when all were
  // written.
  [[nodiscard]] bool Write(const void* data, uint64_t size);
};

// Formats with the library formatter and writes the text. Returns the
// formatted length, or -1 when the text could not be written whole.
int fprintf(LWriteFileRef file, const char* format, ...);

// Move exactly size bytes in chunks of at most 10240 bytes, asking IsToStop
// before each chunk and reporting SetProgress after it. 0 done, 1 stopped,
// 2 failed (a chunk that cannot be moved whole, end of file included).
int LProcessFileRead(LProcessInterface& job, LReadFileRef& file, void* data, unsigned long size);
[[nodiscard]] int LProcessFileWrite(LProcessInterface& job, LWriteFileRef& file, const void* data, unsigned long size);

inline constexpr uint64_t kLReadFileBufferSize = 8192;

// Reads through an 8 KB buffer held in the object; reads of more than 256
// bytes bypass it when it is empty.
class LReadFileBuffered {
 public:
  int fd = -1;
  char buffer[kLReadFileBufferSize];
  uint64_t position = 0;  // next unread byte of the buffer
  uint64_t length = 0;    // valid bytes in the buffer

  LReadFileBuffered() = default;
  explicit LReadFileBuffered(int descriptor) : fd(descriptor) {}

  // Copies up to size bytes; fewer only at end of file or on a read error.
  unsigned long Read(void* data, unsigned long size);
  // One line; CR, LF and CRLF each end a line (LF CR is two line ends).
  bool ReadLine(char* out, unsigned long size);
  // st_size from fstat; 0 without a file.
  uint64_t GetFileSizeBytes64() const;
  // The logical position of the next byte to be delivered.
  uint64_t Tell64() const;
  // Moves to offset (ignored when negative as a signed number); the buffer
  // is emptied in any case.
  void Seek64(unsigned long long offset);
  // Moves relative to the logical position; the buffer is emptied. A move
  // that no file offset can express changes nothing.
  void SeekOffset64(long long delta);

 private:
  bool Fill();
};
