/*
 * Carries sound frames from a writing thread to a reading thread through a fixed ring of bytes.
 * Writing advances one offset and reading the other, and the distance between them tells how much
 * is buffered. A side that finds no room or no data sleeps on a signal the other side raises, and
 * the attached flags let it give up once the other end is gone. The sink and source ends convert
 * frames to bytes and keep the shared buffer alive.
 */
#include "media/sound/sound_pipe.h"

#include <cstring>
#include <new>

namespace {
constexpr unsigned kWriterWaitMs = 200;
constexpr unsigned kReaderWaitMs = 1000;
}  // namespace

LSoundPipeBuffer::LSoundPipeBuffer(int sampleRate, uchar channels, float peakBound, int64_t capacity)
    : LCountedObject(0),
      m_sampleRate(sampleRate),
      m_channels(channels == 0 ? 1 : channels),
      m_peakBound(peakBound),
      m_frameBytes(static_cast<int64_t>(m_channels) * 4),
      m_capacity(capacity < 2 ? 2 : capacity) {
  // A failed allocation leaves the pointer null instead of throwing; both ends test for this with
  // IsValid when they are built.
  m_bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(m_capacity)]);
  if (m_bytes.get()) memset(m_bytes.get(), 0, static_cast<size_t>(m_capacity));
}

LSoundPipeBuffer::~LSoundPipeBuffer() = default;

int64_t LSoundPipeBuffer::GetDataBytes() const {
  // A negative difference means the data wraps: with capacity 10, write offset 2 and read offset
  // 7, -5 becomes 5 bytes.
  const int64_t d = m_writeOffset.load(std::memory_order_acquire) - m_readOffset.load(std::memory_order_acquire);
  return d < 0 ? d + m_capacity : d;
}

int64_t LSoundPipeBuffer::GetFreeBytes() const {
  // One byte stays unused, so that equal offsets mean empty and never full. An empty ring of 10
  // gives -1, which becomes 9 free bytes.
  int64_t f = m_readOffset.load(std::memory_order_acquire) - m_writeOffset.load(std::memory_order_acquire) - 1;
  return f < 0 ? f + m_capacity : f;
}

void LSoundPipeBuffer::WriteBytes(const uint8_t* data, int64_t bytes) {
  if (!m_bytes) return;
  while (bytes > 0) {
    // Reset comes before the check: a signal raised between check and wait then still ends the
    // wait. Resetting after the check could wipe it out and cost the full timeout.
    m_spaceSignal.Reset();
    if (GetFreeBytes() == 0) {
      if (!m_readerAttached.load()) return;
      m_spaceSignal.WaitSignal(kWriterWaitMs);
      continue;
    }
    LLockObjectScope scope(m_lock);
    // Free space is taken under the lock, so that a reader stepping back
    // over read bytes never meets a copy in progress.
    const int64_t room = GetFreeBytes();
    // This can be 0 if the reader stepped back after the check above; nothing is copied and the
    // loop checks again.
    const int64_t n = bytes < room ? bytes : room;
    const int64_t at = m_writeOffset.load(std::memory_order_relaxed);
    // The copy splits at the end of the ring: with capacity 10, offset 8 and 5 bytes, 2 go to the
    // end and 3 to the start.
    const int64_t first = n < m_capacity - at ? n : m_capacity - at;
    memcpy(m_bytes.get() + at, data, static_cast<size_t>(first));
    if (n > first) memcpy(m_bytes.get(), data + first, static_cast<size_t>(n - first));
    // Published after the copy with release order, so a reader that sees the new offset also sees
    // the bytes.
    m_writeOffset.store((at + n) % m_capacity, std::memory_order_release);
    m_dataSignal.Signal();
    data += n;
    bytes -= n;
  }
}

void LSoundPipeBuffer::ReadBytes(uint8_t* data, int64_t bytes) {
  if (!m_bytes) {
    if (bytes > 0) memset(data, 0, static_cast<size_t>(bytes));
    return;
  }
  while (bytes > 0) {
    m_dataSignal.Reset();
    int64_t available = GetDataBytes();
    if (available == 0) {
      if (!m_writerAttached.load()) {
        // The writer may have put its last bytes in just before it left.
        available = GetDataBytes();
        if (available == 0) {
          memset(data, 0, static_cast<size_t>(bytes));
          return;
        }
      } else {
        m_dataSignal.WaitSignal(kReaderWaitMs);
        continue;
      }
    }
    const int64_t n = bytes < available ? bytes : available;
    const int64_t at = m_readOffset.load(std::memory_order_relaxed);
    const int64_t first = n < m_capacity - at ? n : m_capacity - at;
    memcpy(data, m_bytes.get() + at, static_cast<size_t>(first));
    if (n > first) memcpy(data + first, m_bytes.get(), static_cast<size_t>(n - first));
    // Frees the bytes for the writer, so it must follow the copy out of the ring.
    m_readOffset.store((at + n) % m_capacity, std::memory_order_release);
    m_spaceSignal.Signal();
    data += n;
    bytes -= n;
  }
}

int64_t LSoundPipeBuffer::MoveReadOffset(int64_t delta) {
  if (delta < 0) {
    LLockObjectScope scope(m_lock);
    m_spaceSignal.Reset();
    int64_t c = GetFreeBytes();
    if (-delta < c) c = -delta;
    // Cut to whole frames, or later reads would start inside a sample: with 8-byte frames, 20
    // bytes become 16.
    c -= c % m_frameBytes;
    const int64_t at = m_readOffset.load(std::memory_order_relaxed);
    // The inner remainder can be negative, hence the added capacity: with capacity 100, offset 4
    // and 8 bytes back, -4 becomes 96.
    m_readOffset.store(((at - c) % m_capacity + m_capacity) % m_capacity, std::memory_order_release);
    m_spaceSignal.Signal();
    return -c;
  }
  m_dataSignal.Reset();
  int64_t c = GetDataBytes();
  if (delta < c) c = delta;
  c -= c % m_frameBytes;
  const int64_t at = m_readOffset.load(std::memory_order_relaxed);
  m_readOffset.store((at + c) % m_capacity, std::memory_order_release);
  m_dataSignal.Signal();
  return c;
}

void LSoundPipeBuffer::SetWriterAttached(bool attached) {
  m_writerAttached.store(attached);
  // Wakes a waiting reader at once, so that it sees the cleared flag without sitting out its
  // timeout.
  if (!attached) m_dataSignal.Signal();
}

void LSoundPipeBuffer::SetReaderAttached(bool attached) {
  m_readerAttached.store(attached);
  if (!attached) m_spaceSignal.Signal();
}

// ---------------------------------------------------------------------------

LSoundPipeSink::LSoundPipeSink(LSoundPipeBuffer* buffer)
    : LSoundSinkBase(buffer->GetSampleRate(), buffer->GetChannels(), -1) {
  m_buffer.Share(buffer);
  m_buffer->SetWriterAttached(true);
  if (!m_buffer->IsValid()) m_flags |= LSoundSinkFlagRefuses;
}

LSoundPipeSink::~LSoundPipeSink() {
  // Runs before the member reference is released, so the buffer still exists here.
  m_buffer->SetWriterAttached(false);
}

void LSoundPipeSink::Write(const float* frames, int64_t count) {
  if (!frames || count < 1) return;
  m_buffer->WriteBytes(reinterpret_cast<const uint8_t*>(frames), count * m_buffer->GetFrameBytes());
  m_framesWritten += count;
}

LSoundPipeSource::LSoundPipeSource(LSoundPipeBuffer* buffer)
    : LSoundSourceBase(buffer->GetSampleRate(), buffer->GetChannels(), buffer->GetPeakBound()) {
  m_buffer.Share(buffer);
  m_buffer->SetReaderAttached(true);
  if (!m_buffer->IsValid()) SetError(LSoundErrorMemory);
}

LSoundPipeSource::~LSoundPipeSource() {
  m_buffer->SetReaderAttached(false);
}

void LSoundPipeSource::Read(float* buffer, int64_t frames) {
  if (!buffer || frames < 1) return;
  m_buffer->ReadBytes(reinterpret_cast<uint8_t*>(buffer), frames * m_buffer->GetFrameBytes());
  // Zeros filled in after the writer has left count towards the position too.
  m_position += frames;
}

int64_t LSoundPipeSource::GetLength() {
  // Reset before counting, so that data arriving after the count still wakes a following
  // WaitForData.
  m_buffer->GetDataSignal().Reset();
  return m_position + m_buffer->GetDataBytes() / m_buffer->GetFrameBytes();
}

void LSoundPipeSource::SetPosition(int64_t frame) {
  // The position follows what was really moved: at frame 100 with 50 buffered, a seek to 500 ends
  // at 150.
  const int64_t moved = m_buffer->MoveReadOffset((frame - m_position) * m_buffer->GetFrameBytes());
  m_position += moved / m_buffer->GetFrameBytes();
}

void LSoundPipeSource::WaitForData(unsigned ms) { m_buffer->GetDataSignal().WaitSignal(ms); }

int64_t LSoundPipeWriteWithoutWait(LSoundSinkBase* sink, LSoundPipeBuffer* buffer, const float* frames,
                                   int64_t count) {
  // Limiting the write to the free whole frames keeps WriteBytes from waiting, as long as the
  // reader does not step back in between. With 100 frames and room for 60, 60 are written and 40
  // returned.
  const int64_t room = buffer->GetFreeBytes() / buffer->GetFrameBytes();
  const int64_t n = count < room ? count : room;
  if (n > 0) sink->Write(frames, n);
  return count > n ? count - n : 0;
}

void LSoundPipeCreate(int sampleRate, uchar channels, float peakBound, LSoundSink* sinkEnd,
                      LSoundSource* sourceEnd) {
  // Held while the two ends are made; each end takes its own reference.
  LCountedPtr<LSoundPipeBuffer> buffer;
  buffer.Share(new LSoundPipeBuffer(sampleRate, channels, peakBound));
  if (sinkEnd) *sinkEnd = new LSoundPipeSink(buffer.Get());
  if (sourceEnd) *sourceEnd = new LSoundPipeSource(buffer.Get());
}
