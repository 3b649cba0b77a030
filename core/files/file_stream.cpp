/*
 * Moves bytes between POSIX descriptors and memory, either directly or through an 8 KB buffer, and
 * splits text into lines. The loops around read and write retry calls interrupted by a signal and
 * continue after partial transfers, so callers see a short count or a failure only at end of file
 * or on an error. The unbuffered line readers fetch single bytes and step back with lseek, which
 * keeps the descriptor exactly behind the line. The buffered reader lets the descriptor run ahead,
 * and its seek and tell methods correct for the unread bytes.
 */
#include "core/files/file_stream.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/text/format.h"
#include "core/threads/process_interface.h"

namespace {

// One byte; false at end of file or on an error.
bool ReadByte(int fd, char& c) {
  for (;;) {
    ssize_t n = read(fd, &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Reads the byte after a line end; puts it back unless it completes the pair.
void FinishLineEnd(int fd, char first) {
  // At end of file there is nothing to put back. The step back needs a seekable descriptor. Two
  // equal line ends are no pair, so the second is returned to the file and later yields an empty
  // line.
  char next;
  if (!ReadByte(fd, next)) return;
  bool pair = (first == '\r' && next == '\n') || (first == '\n' && next == '\r');
  if (!pair) lseek(fd, -1, SEEK_CUR);
}

// Reads as much of size as the file gives; stops at end of file or an error.
uint64_t ReadFully(int fd, void* data, uint64_t size) {
  uint64_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, static_cast<char*>(data) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += uint64_t(n);
  }
  return done;
}

}  // namespace

bool LReadFileRef::ReadLine(char* out, unsigned long size) {
  unsigned long n = 0;
  out[0] = 0;
  if (fd < 0) return false;
  char c;
  while (ReadByte(fd, c)) {
    if (c == '\r' || c == '\n') {
      FinishLineEnd(fd, c);
      out[n] = 0;
      return true;
    }
    // Characters beyond the room are read but not stored, so the next call starts at the next line
    // and not in the middle of this one. One place is kept for the terminator.
    if (n + 1 < size) out[n++] = c;
  }
  out[n] = 0;
  return n > 0;
}

bool LReadFileRef::ReadLine(LStringLongTemplate<char>& out) {
  if (fd < 0) return false;
  out.Reserve(260);
  out.Empty();
  bool stored = false;
  char c;
  while (ReadByte(fd, c)) {
    if (c == '\r' || c == '\n') {
      FinishLineEnd(fd, c);
      return true;
    }
    // Room for the new character and its terminator is needed before storing. Asking for four
    // times the capacity keeps the number of reallocations small on long lines; when growth is
    // refused, reading goes on so that the line end is still found.
    if (out.length + 1 >= out.capacity) {
      if (out.capacity > 0x20000000 || !out.Reserve(out.capacity * 4)) continue;  // dropped
    }
    out.data[out.length++] = c;
    out.data[out.length] = 0;
    stored = true;
  }
  return stored;
}

bool LWriteFileRef::Write(const void* data, uint64_t size) {
  // The test for size comes before the one for the descriptor, so an empty write succeeds even
  // without a file. After a failure, bytes from earlier rounds stay written.
  if (size == 0) return true;
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= uint64_t(n);
  }
  return true;
}

// A null text counts as empty and succeeds, since Write returns before using the pointer.
bool LWriteFileRef::WriteString(const char* text) { return Write(text, text ? strlen(text) : 0); }

bool LWriteFileRef::WriteString(const LStringLongTemplate<char>& text) {
  return Write(text.GetText(), text.GetLength());
}

int fprintf(LWriteFileRef file, const char* format, ...) {
  LStringLongTemplate<char> text(260);
  va_list args;
  va_start(args, format);
  vsprintf(text, format, args);
  va_end(args);
  // A descriptor of -1 skips the write and still returns the formatted length, unlike a write that
  // was tried and failed.
  if (file.fd != -1 && !file.Write(text.GetText(), text.GetLength())) return -1;
  return int(text.GetLength());
}

// With size 0 the loop is not entered, so the result is 0 even for a stopped job and no division
// by zero occurs. For 25000 bytes the chunks are 10240, 10240 and 4520. When a chunk comes up
// short, its bytes may already be in data, but no progress is reported for it.
int LProcessFileRead(LProcessInterface& job, LReadFileRef& file, void* data, unsigned long size) {
  unsigned long done = 0;
  while (done < size) {
    if (job.IsToStop()) return 1;
    unsigned long chunk = size - done < 10240 ? size - done : 10240;
    if (file.fd < 0 || ReadFully(file.fd, static_cast<char*>(data) + done, chunk) != chunk) return 2;
    done += chunk;
    job.SetProgress(double(done) / double(size));
  }
  return 0;
}

// Chunks written before a stop or failure stay in the file, so the caller has to deal with a
// partial result.
int LProcessFileWrite(LProcessInterface& job, LWriteFileRef& file, const void* data, unsigned long size) {
  unsigned long done = 0;
  while (done < size) {
    if (job.IsToStop()) return 1;
    unsigned long chunk = size - done < 10240 ? size - done : 10240;
    if (file.fd < 0 || !file.Write(static_cast<const char*>(data) + done, chunk)) return 2;
    done += chunk;
    job.SetProgress(double(done) / double(size));
  }
  return 0;
}

// Discards whatever the buffer holds, so callers must have consumed it first (position == length).
// On failure both fields are 0, which still reads as an empty buffer.
bool LReadFileBuffered::Fill() {
  position = 0;
  length = 0;
  if (fd < 0) return false;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    length = uint64_t(n);
    return true;
  }
}

unsigned long LReadFileBuffered::Read(void* data, unsigned long size) {
  char* out = static_cast<char*>(data);
  unsigned long total = 0;
  while (total < size) {
    unsigned long wanted = size - total;
    if (position == length) {
      // The bytes go straight to the caller and the buffer stays empty, so Tell64 remains right
      // without any bookkeeping. ReadFully already continues to end of file, so its count is
      // final.
      if (wanted > 256) {
        if (fd < 0) return total;
        return total + static_cast<unsigned long>(ReadFully(fd, out + total, wanted));
      }
      if (!Fill()) return total;
    }
    uint64_t available = length - position;
    unsigned long n = wanted < available ? wanted : static_cast<unsigned long>(available);
    const char* from = buffer + position;
    // Constant sizes let the compiler turn memcpy into a plain move; the result is the same as in
    // the default case.
    switch (n) {
      case 1: out[total] = *from; break;
      case 2: memcpy(out + total, from, 2); break;
      case 4: memcpy(out + total, from, 4); break;
      case 8: memcpy(out + total, from, 8); break;
      default: memcpy(out + total, from, n); break;
    }
    position += n;
    total += n;
  }
  return total;
}

bool LReadFileBuffered::ReadLine(char* out, unsigned long size) {
  unsigned long n = 0;
  out[0] = 0;
  for (;;) {
    if (position == length && !Fill()) {
      out[n] = 0;
      return n > 0;
    }
    char c = buffer[position++];
    if (c == '\n') break;
    if (c == '\r') {
      // The CR may be the last buffered byte, and a refill is then needed to see whether LF
      // follows. At end of file Fill leaves the buffer empty, the next test fails and the CR alone
      // ends the line.
      if (position == length) Fill();
      if (position < length && buffer[position] == '\n') position++;
      break;
    }
    if (n + 1 < size) out[n++] = c;
  }
  out[n] = 0;
  return true;
}

uint64_t LReadFileBuffered::GetFileSizeBytes64() const {
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return 0;
  return uint64_t(info.st_size);
}

uint64_t LReadFileBuffered::Tell64() const {
  off_t at = fd < 0 ? -1 : lseek(fd, 0, SEEK_CUR);
  if (at < 0) at = 0;
  // The descriptor stands behind the buffered block. After a first fill of 8192 bytes with 7
  // consumed, this gives 8192 + 7 - 8192 = 7.
  return uint64_t(at) + position - length;
}

void LReadFileBuffered::Seek64(unsigned long long offset) {
  if (static_cast<long long>(offset) >= 0 && fd >= 0) lseek(fd, off_t(offset), SEEK_SET);
  position = 0;
  length = 0;
}

void LReadFileBuffered::SeekOffset64(long long delta) {
  // The descriptor stands length - position bytes ahead of the reader; a
  // move that no file offset can express is not made.
  long long move = 0;
  // With 7 of 8192 bytes consumed, a delta of -7 becomes -7 - 8185 = -8192, back to the file's
  // start. The overflow exit comes before the buffer is emptied, so the reader keeps its place.
  if (__builtin_sub_overflow(delta, static_cast<long long>(length - position), &move)) return;
  if (fd >= 0) lseek(fd, off_t(move), SEEK_CUR);
  position = 0;
  length = 0;
}
