/*
 * Records interleaved float frames into the files of a cache slot and plays them back. The sink
 * appends each write to .aud, folds the stored frames into running per-channel extremes and adds
 * one record to .grf per block. Its destructor flushes the last partial block and only then writes
 * .audinfo, provided nothing has failed. A failure sets the refusing flag, which stops later
 * writes and keeps .audinfo from being written. The source keeps its position in two parts, a byte
 * offset inside the file and a count of frames outside it, so silence before and after the sound
 * needs no stored data.
 */
#include "media/sound/temp_file_sound.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core/threads/flock_timed.h"
#include "media/sound/tagged_file.h"

namespace {

// Writes all bytes, continuing after partial writes and EINTR. Returns the
// bytes written; errno holds the reason when fewer.
int64_t WriteFully(int fd, const void* data, int64_t size) {
  const char* p = static_cast<const char*>(data);
  int64_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, p + done, static_cast<size_t>(size - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done;
    }
    // A zero result leaves errno unset, so a reason is supplied here; retrying instead could loop
    // forever.
    if (n == 0) {
      errno = ENOSPC;
      return done;
    }
    done += n;
  }
  return done;
}

// Read-write, created, shared-locked, then emptied (the lock is taken before
// the old content goes, so a reader holding a lock never sees it cut).
int OpenSlotFile(const char* path, int lockOperation) {
  const int fd = open(path, O_RDWR | O_NONBLOCK | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (flocktimed(fd, lockOperation | LOCK_NB, kLSoundCacheLockMs) != 0 || ftruncate(fd, 0) != 0) {
    // close may overwrite errno, and the caller builds its message from it.
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

uint8_t LSoundPeakMaxByte(float maximum) {
  if (maximum == 0.0f) return 0;
  if (maximum >= 1.0f) return 255;
  const int v = static_cast<int>(maximum * 255.0f);
  // Truncation gives 127 for 0.5 (127.5). A value such as 0.001 gives 0.255, which would become 0,
  // so it is raised to 1 and a very quiet block stays distinct from silence.
  return static_cast<uint8_t>(v < 1 ? 1 : v);
}

// Expects an extreme at or below zero; the factor -255 turns -0.5 into 127, mirroring the maximum.
uint8_t LSoundPeakMinByte(float minimum) {
  if (minimum == 0.0f) return 0;
  if (minimum <= -1.0f) return 255;
  const int v = static_cast<int>(minimum * -255.0f);
  return static_cast<uint8_t>(v < 1 ? 1 : v);
}

// Continues from the values already in maximum and minimum, so the caller sets them before a block
// and may feed the block in pieces. NaN samples fail both comparisons and leave the extremes
// alone.
void LSoundMinMaxRow_C(const float* frames, int64_t count, int channels, float* maximum, float* minimum) {
  for (int64_t f = 0; f < count; ++f) {
    const float* frame = frames + f * channels;
    for (int c = 0; c < channels; ++c) {
      const float s = frame[c];
      if (s > maximum[c]) maximum[c] = s;
      if (s < minimum[c]) minimum[c] = s;
    }
  }
}

// ---------------------------------------------------------------------------
// LSoundCacheFileSink

void LSoundCacheFileSink::Create(LSoundSink& out, int rate, uchar channels, const LSoundCacheSlot& slot,
                                 int64_t* frames) {
  out = new LSoundCacheFileSink(rate, channels, slot, frames);
}

// The extremes start at 0, so each recorded range includes zero: a block of constant 0.5 has
// maximum 0.5 and minimum 0. When opening fails, the object still exists but refuses, and the
// destructor closes whatever was opened.
LSoundCacheFileSink::LSoundCacheFileSink(int rate, uchar channels, const LSoundCacheSlot& slot, int64_t* frames)
    : LSoundSinkBase(rate, channels, -1),
      m_maximum(m_channels, 0.0f),
      m_minimum(m_channels, 0.0f),
      m_slot(slot),
      m_framesOut(frames) {
  if (!m_slot.IsReal()) {
    m_flags |= LSoundSinkFlagRefuses;
    snprintf(m_errorText, sizeof m_errorText, "No sound cache slot is available.");
    return;
  }
  char path[260];
  LSoundCache::Get().GetSlotPath(m_slot.Get(), ".aud", path);
  m_audFd = OpenSlotFile(path, LOCK_SH);
  if (m_audFd < 0) {
    Fail("create", path, errno);
    return;
  }
  LSoundCache::Get().GetSlotPath(m_slot.Get(), ".grf", path);
  m_grfFd = OpenSlotFile(path, LOCK_SH);
  if (m_grfFd < 0) Fail("create", path, errno);
}

void LSoundCacheFileSink::Fail(const char* what, const char* path, int error) {
  m_flags |= LSoundSinkFlagRefuses;
  // Only the first failure is described; later ones usually follow from it.
  if (m_errorText[0] == 0)
    snprintf(m_errorText, sizeof m_errorText, "Cannot %s the sound cache file \"%s\": %s", what, path,
             strerror(error));
}

bool LSoundCacheFileSink::WritePeakRecord() {
  // Room for a maximum and a minimum byte for each of the 255 channels a uchar can count.
  uint8_t record[2 * 255];
  for (int c = 0; c < m_channels; ++c) {
    record[2 * c] = LSoundPeakMaxByte(m_maximum[c]);
    record[2 * c + 1] = LSoundPeakMinByte(m_minimum[c]);
    // Each record covers its own block only, so the extremes return to 0 before the next one.
    m_maximum[c] = 0.0f;
    m_minimum[c] = 0.0f;
  }
  const int64_t size = 2 * static_cast<int64_t>(m_channels);
  if (WriteFully(m_grfFd, record, size) != size) {
    char path[260];
    LSoundCache::Get().GetSlotPath(m_slot.Get(), ".grf", path);
    Fail("write", path, errno);
    return false;
  }
  return true;
}

void LSoundCacheFileSink::Write(const float* frames, int64_t count) {
  if (IsRefusing() || count <= 0 || frames == nullptr) return;
  const int channels = m_channels;
  const int64_t bytesPerFrame = 4 * static_cast<int64_t>(channels);
  const int64_t bytes = count * bytesPerFrame;
  const int64_t written = WriteFully(m_audFd, frames, bytes);
  int64_t stored = count;
  if (written != bytes) {
    // Saved before the truncation, seek and path calls below, which may change errno.
    const int error = errno;
    // Keep whole frames only, so the file still holds what it claims.
    stored = written / bytesPerFrame;
    // With two channels a frame is 8 bytes: if 1500 frames are stored and 388 more bytes fit, 48
    // whole frames count and the file is cut at 1548 * 8 = 12384.
    const off_t end = static_cast<off_t>((m_framesWritten + stored) * bytesPerFrame);
    // ftruncate does not move the file offset, so it is set back to the new end as well.
    if (ftruncate(m_audFd, end) == 0) lseek(m_audFd, end, SEEK_SET);
    char path[260];
    LSoundCache::Get().GetSlotPath(m_slot.Get(), ".aud", path);
    Fail("write", path, error);
  }
  m_framesWritten += stored;

  // Only stored frames reach the peaks, so .grf describes what .aud holds even after a short
  // write.
  int64_t done = 0;
  while (done < stored) {
    // A step never crosses a block border. With blocks of 256, writes of 100 and 500 frames give
    // steps of 100, 156, 256 and 88; the last 88 wait for the next write or the destructor.
    const int64_t step = std::min(stored - done, kLSoundPeakBlockFrames - m_blockFrames);
    LSoundMinMaxDispatch(frames + done * channels, step, channels, m_maximum.data(), m_minimum.data());
    m_blockFrames += step;
    done += step;
    if (m_blockFrames > kLSoundPeakBlockFrames - 1) {
      if (m_grfFd >= 0 && !WritePeakRecord()) break;
      m_blockFrames -= kLSoundPeakBlockFrames;
    }
  }
}

void LSoundCacheFileSink::WriteInfoFile() {
  char path[260];
  LSoundCache::Get().GetSlotPath(m_slot.Get(), ".audinfo", path);
  const int fd = OpenSlotFile(path, LOCK_EX);
  if (fd < 0) {
    Fail("create", path, errno);
    return;
  }
  LTaggedFileWriter writer;
  bool ok = writer.BeginFile(fd, kLSoundInfoKind, 1);
  ok = ok && writer.WriteInt32Chunk(kLSoundInfoTagRate, m_sampleRate);
  ok = ok && writer.WriteInt32Chunk(kLSoundInfoTagChannels, m_channels);
  ok = ok && writer.WriteInt64Chunk(kLSoundInfoTagFrames, m_framesWritten);
  // Close comes first in the expression so that it runs even after a failed chunk, and its own
  // failure counts too.
  ok = writer.Close() && ok;
  if (!ok) {
    // A cut information file must not make the set look complete.
    const int error = errno;
    unlink(path);
    Fail("write", path, error);
  }
  close(fd);
}

LSoundCacheFileSink::~LSoundCacheFileSink() {
  // The final record may cover fewer frames than a block. This must precede the refusal test
  // below, so that a failure here also prevents the information file.
  if (m_blockFrames > 0 && m_grfFd >= 0) {
    (void)WritePeakRecord();  // a failure is recorded (Fail) and the set stays incomplete
    m_blockFrames = 0;
  }
  // The caller's counter is written during destruction, so it must outlive the sink.
  if (m_framesOut) *m_framesOut = m_framesWritten;
  // A sink that could not store everything leaves an incomplete set, which
  // no look-up trusts.
  if (m_audFd >= 0 && m_grfFd >= 0 && !IsRefusing()) WriteInfoFile();
  if (m_audFd >= 0) close(m_audFd);
  if (m_grfFd >= 0) close(m_grfFd);
  m_audFd = m_grfFd = -1;
  // The slot is given up last, after its number was needed for paths and both files are closed.
  m_slot = LSoundCacheSlot::None();
}

// ---------------------------------------------------------------------------
// LSoundCacheFileSource

LSoundCacheFileSource::LSoundCacheFileSource(uint16_t slot, int rate, uchar channels, float gain)
    : LSoundSourceBase(rate, channels, kLSoundUnknownPeak), m_gain(gain) {
  m_bytesPerFrame = 4 * static_cast<int64_t>(GetChannels());
  char path[260];
  LSoundCache::Get().GetSlotPath(slot, ".aud", path);
  OpenFile(path);
}

LSoundCacheFileSource::LSoundCacheFileSource(const char* path, int rate, uchar channels, float gain)
    : LSoundSourceBase(rate, channels, kLSoundUnknownPeak), m_gain(gain) {
  m_bytesPerFrame = 4 * static_cast<int64_t>(GetChannels());
  OpenFile(path);
}

void LSoundCacheFileSource::OpenFile(const char* path) {
  m_fd = path[0] ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  // An error already set by the base class is kept.
  if (m_fd < 0 && GetError() == LSoundErrorNone) SetError(LSoundErrorOpen);
}

LSoundCacheFileSource::~LSoundCacheFileSource() {
  if (m_fd >= 0) close(m_fd);
}

// Asks the file each time, so a changed size is noticed. Bytes of an incomplete last frame are not
// counted.
int64_t LSoundCacheFileSource::GetLength() {
  if (m_bytesPerFrame == 0 || m_fd < 0) return 0;
  struct stat st;
  if (fstat(m_fd, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size) / m_bytesPerFrame;
}

int64_t LSoundCacheFileSource::GetPosition() {
  if (m_bytesPerFrame == 0) return m_pending;
  return m_fileOffset / m_bytesPerFrame + m_pending;
}

// Splits the position: m_pending is negative before the start, positive past the end and 0 inside
// the file. With 1000 frames, position 1050 becomes an offset of 1000 frames plus 50 pending, and
// -100 becomes offset 0 with -100 pending.
void LSoundCacheFileSource::SetPosition(int64_t frame) {
  if (frame >= 0) {
    const int64_t length = GetLength();
    if (frame > length) {
      m_pending = frame - length;
      m_fileOffset = length * m_bytesPerFrame;
    } else {
      m_pending = 0;
      m_fileOffset = frame * m_bytesPerFrame;
    }
  } else {
    m_pending = frame;
    m_fileOffset = 0;
  }
}

void LSoundCacheFileSource::Read(float* buffer, int64_t frames) {
  if (frames <= 0 || buffer == nullptr) return;
  const int64_t channels = GetChannels();
  float* out = buffer;
  int64_t left = frames;
  // Silence before the start is used up first: reading 300 frames from -100 gives 100 zero frames,
  // then 200 from the file.
  if (m_pending < 0) {
    const int64_t n = std::min(-m_pending, left);
    memset(out, 0, static_cast<size_t>(n * channels) * sizeof(float));
    m_pending += n;
    out += n * channels;
    left -= n;
  }
  while (left > 0) {
    const int64_t available = m_fd < 0 ? 0 : GetLength() - GetPosition();
    if (available <= 0) {
      memset(out, 0, static_cast<size_t>(left * channels) * sizeof(float));
      // Silence after the end still advances the position; without an open file it stays put here.
      if (m_fd >= 0) m_pending += left;
      return;
    }
    const int64_t m = std::min(available, left);
    const int64_t bytes = m * m_bytesPerFrame;
    int64_t got = 0;
    while (got < bytes) {
      // pread may return less than asked, so the loop goes on from m_fileOffset + got; the offset
      // itself moves only once the outcome is known.
      const ssize_t n = pread(m_fd, reinterpret_cast<char*>(out) + got, static_cast<size_t>(bytes - got),
                              static_cast<off_t>(m_fileOffset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
    // Whatever the file did not give (it shrank meanwhile) reads as zeros;
    // the position still moves over it.
    if (got < bytes) memset(reinterpret_cast<char*>(out) + got, 0, static_cast<size_t>(bytes - got));
    if (m_gain != 1.0f)
      for (int64_t i = 0; i < m * channels; ++i) out[i] *= m_gain;
    // The two parts must together advance by m. If 20 bytes of five 8-byte frames arrive, the
    // offset moves 16 bytes (two frames) and the other three become pending.
    if (got < bytes) {
      m_fileOffset += got - got % m_bytesPerFrame;
      m_pending += m - got / m_bytesPerFrame;
    } else {
      m_fileOffset += bytes;
    }
    out += m * channels;
    left -= m;
  }
}
