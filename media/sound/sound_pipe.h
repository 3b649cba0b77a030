// The sound pipe: a push-model writer on one thread and a pull-model reader
// on another share one bounded byte ring.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/base/counted_ptr.h"
#include "core/threads/lock_object.h"
#include "core/threads/signal_object.h"
#include "media/sound/sound_sink.h"
#include "media/sound/sound_source.h"

class LSoundPipeBuffer : public LCountedObject {
public:
  static constexpr int64_t kCapacity = 1234801;

  // 0 channels become 1. A new buffer holds no reference: each end takes
  // one, and the last end to go deletes it. The capacity is for tests.
  LSoundPipeBuffer(int sampleRate, uchar channels, float peakBound = kLSoundPCM16Bound,
                   int64_t capacity = kCapacity);
  ~LSoundPipeBuffer();
  LSoundPipeBuffer(const LSoundPipeBuffer&) = delete;
  LSoundPipeBuffer& operator=(const LSoundPipeBuffer&) = delete;

  int GetSampleRate() const { return m_sampleRate; }
  uchar GetChannels() const { return m_channels; }
  float GetPeakBound() const { return m_peakBound; }
  int64_t GetFrameBytes() const { return m_frameBytes; }
  int64_t GetCapacity() const { return m_capacity; }
  bool IsValid() const { return m_bytes.get() != nullptr; }

  int64_t GetDataBytes() const;
  int64_t GetFreeBytes() const;

  // Ring write: waits in 200 ms steps for room while a reader is attached;
  // with no reader the bytes that do not fit are dropped.
  void WriteBytes(const uint8_t* data, int64_t bytes);
  // Ring read: waits in 1000 ms steps for data while a writer is attached;
  // with no writer the rest of the request is zeros.
  void ReadBytes(uint8_t* data, int64_t bytes);
  // Moves the read offset back over bytes already read (at most the free
  // space) or forward over unread data (at most what is buffered), in whole
  // frames. Returns the bytes moved, negative for back.
  int64_t MoveReadOffset(int64_t delta);

  void SetWriterAttached(bool attached);
  void SetReaderAttached(bool attached);
  bool IsWriterAttached() const { return m_writerAttached.load(); }
  bool IsReaderAttached() const { return m_readerAttached.load(); }

  const LSignalObject& GetDataSignal() const { return m_dataSignal; }

private:
  int m_sampleRate;
  uchar m_channels;
  float m_peakBound;
  int64_t m_frameBytes;
  std::atomic<bool> m_writerAttached{false};
  std::atomic<bool> m_readerAttached{false};
  int64_t m_capacity;
  std::unique_ptr<uint8_t[]> m_bytes;
  // Each side changes only its own offset; the other reads it.
  std::atomic<int64_t> m_readOffset{0};
  std::atomic<int64_t> m_writeOffset{0};
  LSignalObject m_dataSignal;
  LSignalObject m_spaceSignal;
  LLockObject m_lock;  // the writer's copy, and stepping the reader back
};

// The writing end: attaches as the writer; its destruction detaches and
// wakes a waiting reader.
class LSoundPipeSink : public LSoundSinkBase {
public:
  explicit LSoundPipeSink(LSoundPipeBuffer* buffer);
  ~LSoundPipeSink() override;

  void Write(const float* frames, int64_t count) override;
  void Truncate(int64_t) override {}

private:
  LCountedPtr<LSoundPipeBuffer> m_buffer;
};

// The reading end: live while the writer is attached; its destruction
// detaches and wakes a waiting writer.
class LSoundPipeSource : public LSoundSourceBase {
public:
  explicit LSoundPipeSource(LSoundPipeBuffer* buffer);
  ~LSoundPipeSource() override;

  void Read(float* buffer, int64_t frames) override;
  int64_t GetPosition() override { return m_position; }
  // Position plus the frames buffered.
  int64_t GetLength() override;
  void SetPosition(int64_t frame) override;
  bool IsLive() override { return m_buffer->IsWriterAttached(); }
  void WaitForData(unsigned ms) override;

private:
  int64_t m_position = 0;
  LCountedPtr<LSoundPipeBuffer> m_buffer;
};

// Writes what fits into buffer through its writing end sink without waiting
// (for a capture thread that must never block); the frames dropped.
int64_t LSoundPipeWriteWithoutWait(LSoundSinkBase* sink, LSoundPipeBuffer* buffer, const float* frames,
                                   int64_t count);

// A buffer at the rate and channel count given, with its two ends.
void LSoundPipeCreate(int sampleRate, uchar channels, float peakBound, LSoundSink* sinkEnd,
                      LSoundSource* sourceEnd);
