/*
 * Reads and writes uncompressed sample data in files, converting blocks of at most
 * kLSoundBlockFrames through a byte buffer. The reader takes over a descriptor already placed at
 * the first sample and presents the data as an endless line of frames, with silence before the
 * start and after the end. The writer calls its header function twice, once to reserve the space
 * and once at the end when the frame count is known. Both follow the descriptor's own file offset,
 * so whatever moves it must keep it in step with the frame counters.
 */
#include "codecs/audio/sound_file.h"
#include "core/files/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

// A result below count means end of file or a read error; an interrupted call is simply repeated.
int64_t LReadFully(int fd, void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, static_cast<uint8_t*>(buffer) + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

// Handles the part of a request that lies before frame 0 and moves all three arguments past it.
// With position -3, 10 frames and 2 channels, 6 floats are cleared, leaving 7 frames at position
// 0.
void LFillLeadingSilence(float*& out, int64_t& frames, int64_t& position, int channels) {
  if (position >= 0 || frames <= 0) return;
  const int64_t n = std::min(frames, -position);
  std::fill(out, out + n * channels, 0.0f);
  out += n * channels;
  frames -= n;
  position += n;
}

namespace {

// Bytes written of count; stops at the first failure.
int64_t WriteSome(int fd, const void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = write(fd, static_cast<const uint8_t*>(buffer) + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace

bool LWriteFully(int fd, const void* buffer, int64_t count) { return WriteSome(fd, buffer, count) == count; }

int LOpenSoundFileForWriting(const char* path, bool truncate) {
  const int fd = LOpenOutputFile(path, O_RDWR | O_CREAT, 0666);
  if (fd < 0) return -1;
  // Locked before truncating, so a file that another process holds exclusively is not emptied.
  // EINVAL and ENOLCK are let through, so a file on which no lock can be had is still written.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno != EINVAL && errno != ENOLCK) {
    close(fd);
    return -1;
  }
  if (truncate && ftruncate(fd, 0) != 0) {
    struct stat st;
    // Devices cannot be truncated; they are still written to.
    if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

LSoundFileReader::LSoundFileReader(int* descriptor, int sampleRate, uchar channels, LSampleEncoding encoding,
                                   uint64_t dataSize, float peakBound)
    : LSoundSourceBase(sampleRate, channels, peakBound), m_encoding(encoding) {
  // Ownership passes here even if the constructor then fails: the caller's variable becomes -1 and
  // the destructor closes the file.
  m_fd = *descriptor;
  *descriptor = -1;
  m_bytesPerFrame = int64_t(LSampleEncodingBytes(encoding)) * GetChannels();
  if (m_fd < 0) {
    SetError(LSoundErrorOpen);
    return;
  }
  // The current offset counts as the start of the data, so the caller must have read past any
  // header.
  const off_t start = lseek(m_fd, 0, SEEK_CUR);
  m_dataStart = start < 0 ? 0 : start;
  // A larger size is not taken as a length. An incomplete last frame is not counted: 4410 bytes at
  // 4 per frame give 1102 frames.
  if (dataSize <= 0xFFFFFF00u) m_length = int64_t(dataSize) / m_bytesPerFrame;
  m_buffer.reset(new (std::nothrow) uint8_t[size_t(m_bytesPerFrame * kLSoundBlockFrames)]);
  if (!m_buffer) SetError(LSoundErrorMemory);
}

LSoundFileReader::~LSoundFileReader() {
  if (m_fd >= 0) close(m_fd);
}

int64_t LSoundFileReader::GetLength() {
  if (m_fd < 0) return 0;
  if (m_length >= 0) return m_length;
  struct stat st;
  // With no fixed length the file is measured on each call, so the result follows a file that is
  // still growing.
  if (fstat(m_fd, &st) != 0 || st.st_size < m_dataStart) return 0;
  return (st.st_size - m_dataStart) / m_bytesPerFrame;
}

void LSoundFileReader::SetPosition(int64_t frame) {
  m_position = frame;
  if (m_fd < 0) return;
  // Only the file offset is limited to the data; m_position keeps the requested frame, and Read
  // turns the difference into silence.
  const int64_t offset = m_dataStart + (frame > 0 ? std::min(frame, GetLength()) * m_bytesPerFrame : 0);
  lseek(m_fd, offset, SEEK_SET);
}

// Always fills the whole request. From position -100, with 300 frames asked and a length of 150,
// it clears 100 frames, reads 150 and clears the last 50.
void LSoundFileReader::Read(float* out, int64_t frames) {
  const int channels = GetChannels();
  while (frames > 0) {
    const int64_t n = std::min(frames, kLSoundBlockFrames);
    const int64_t old = m_position;
    m_position = old + n;
    float* dst = out;
    int64_t wanted = n;
    if (m_position <= 0 || m_fd < 0 || !m_buffer) {
      wanted = 0;
    } else if (old < 0) {
      // old is negative here, so subtracting it moves forward.
      std::fill(dst, dst - old * channels, 0.0f);
      dst -= old * channels;
      wanted = m_position;
    }
    int64_t toRead = wanted;
    if (wanted > 0 && m_length >= 0 && m_position > m_length)
      toRead = std::max<int64_t>(0, m_length - (m_position - wanted));
    int64_t samples = 0;
    if (toRead > 0) {
      const int64_t bytes = LReadFully(m_fd, m_buffer.get(), toRead * m_bytesPerFrame);
      samples = bytes / LSampleEncodingBytes(m_encoding);
      LDecodeSamples(m_encoding, dst, m_buffer.get(), samples);
    }
    std::fill(dst + samples, out + n * channels, 0.0f);
    out += n * channels;
    frames -= n;
  }
}

LSoundSource LOpenSoundFileReader(int* descriptor, int sampleRate, uchar channels, LSampleEncoding encoding,
                                  uint64_t dataSize, float peakBound) {
  auto* reader = new LSoundFileReader(descriptor, sampleRate, channels, encoding, dataSize, peakBound);
  if (reader->GetError() != LSoundErrorNone) {
    // Fetched before the reader is deleted, which also closes the descriptor; the null source then
    // carries the error to the caller.
    const uchar error = reader->GetError();
    delete reader;
    return LSoundSourceNull::Create(error);
  }
  return LSoundSource(reader);
}

LSoundFileWriter::LSoundFileWriter(const char* path, int sampleRate, uchar channels, LSampleEncoding encoding,
                                   HeaderWriter header)
    : LSoundSinkBase(sampleRate, channels), m_encoding(encoding), m_header(std::move(header)) {
  m_bytesPerFrame = int64_t(LSampleEncodingBytes(encoding)) * GetChannels();
  m_buffer.reset(new (std::nothrow) uint8_t[size_t(m_bytesPerFrame * kLSoundBlockFrames)]);
  // Checked before the file is opened, so an encoding without an encoder does not cost an existing
  // file its content.
  if (!m_buffer || encoding == LSampleEncoding::S24LE || encoding == LSampleEncoding::S32LE) {
    m_flags |= LSoundSinkFlagRefuses;
    return;
  }
  m_fd = LOpenSoundFileForWriting(path, true);
  if (m_fd < 0) {
    m_flags |= LSoundSinkFlagRefuses;
    return;
  }
  // The header function returns the offset at which the samples begin, or a negative value on
  // failure.
  m_dataOffset = m_header ? m_header(*this, false) : 0;
  if (m_dataOffset < 0) {
    m_dataOffset = 0;
    m_flags |= LSoundSinkFlagRefuses;
  }
}

LSoundFileWriter::~LSoundFileWriter() {
  if (m_fd < 0) return;
  // The second call rewrites the header from offset 0 with the final m_framesWritten; it is
  // skipped where the file cannot seek.
  if (m_header && lseek(m_fd, 0, SEEK_SET) == 0) (void)m_header(*this, true);
  close(m_fd);
}

void LSoundFileWriter::Write(const float* frames, int64_t count) {
  if (m_fd < 0 || IsRefusing()) return;
  const int channels = GetChannels();
  while (count > 0) {
    const int64_t n = std::min(count, kLSoundBlockFrames);
    (void)LEncodeSamples(m_encoding, m_buffer.get(), frames, n * channels);
    const int64_t bytes = n * m_bytesPerFrame;
    const int64_t written = WriteSome(m_fd, m_buffer.get(), bytes);
    // A partly written frame is not counted: 30 bytes at 4 per frame add 7 frames, and the cut
    // below drops the other 2 bytes.
    m_framesWritten += written / m_bytesPerFrame;
    if (written != bytes) {
      // Keep whole frames only; the header will count exactly those.
      m_flags |= LSoundSinkFlagRefuses;
      const int64_t end = m_dataOffset + m_framesWritten * m_bytesPerFrame;
      if (ftruncate(m_fd, end) != 0) {
        // A device: nothing to cut.
      }
      lseek(m_fd, end, SEEK_SET);
      return;
    }
    frames += n * channels;
    count -= n;
  }
}

// Can only shorten: a count above what was written changes nothing, and a negative one counts as
// 0.
void LSoundFileWriter::Truncate(int64_t frames) {
  if (m_fd < 0 || frames > m_framesWritten) return;
  m_framesWritten = std::max<int64_t>(frames, 0);
  const int64_t end = m_dataOffset + m_framesWritten * m_bytesPerFrame;
  if (ftruncate(m_fd, end) != 0) m_flags |= LSoundSinkFlagRefuses;
  // ftruncate leaves the offset alone, so without this seek the next Write would leave a gap after
  // the cut.
  lseek(m_fd, end, SEEK_SET);
}
