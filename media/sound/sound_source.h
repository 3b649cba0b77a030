// Pull-model sound sources over interleaved 32-bit float frames (one frame
// is one sample per channel) and the never-empty counted handle to them.
#pragma once

#include <cstdint>

#include "core/base/counted_ptr.h"

typedef unsigned char uchar;

// Error codes carried by sources; 0 means usable.
enum {
  LSoundErrorNone = 0,
  LSoundErrorEmpty = 1,          // the shared silent source: no source at all
  LSoundErrorInner = 2,          // a filter's inner source has an error
  LSoundErrorFormat = 3,         // invalid or unsupported format
  LSoundErrorOpen = 4,           // the file cannot be opened
  LSoundErrorUnsupported = 5,    // the format or codec is not supported
  LSoundErrorEncoding = 7,       // the file's encoding variant is not supported
  LSoundErrorMemory = 9,         // no memory for the working buffers
  LSoundErrorInfoFile = 19,      // the information file of a raw temporary file is missing
  LSoundErrorRateChanges = 20,   // the stream's sample rate changes within it
};

// Questions passed down a chain of filters with Query.
enum {
  LSoundQueryOutputToInputPosition = 1,
  LSoundQueryHeldBack = 4,
  LSoundQueryAdjustOffset = 6,
  LSoundQueryIgnoreLength = 8,
};

// Every sound object falls back to this rate.
constexpr int kLSoundDefaultRate = 44100;
// Sound moves in blocks of at most this many frames.
constexpr int64_t kLSoundBlockFrames = 8192;
// The length of a source whose length is unknown or endless.
constexpr int64_t kLSoundUnknownLength = 0x7fffffff;
// The largest sample a 16-bit writer takes: 32767/32768.
constexpr float kLSoundPCM16Bound = 0.9999695f;
// The peak bound of a source that knows nothing better.
constexpr float kLSoundUnknownPeak = 16.0f;

// Counted (core/base/counted_ptr.h): a new source holds no reference; handles
// take them.
class LSoundSourceBase : public LCountedObject {
public:
  // A rate below 1 becomes 44100 and 0 channels become 1; both set error 3.
  LSoundSourceBase(int sampleRate, uchar channels, float peakBound = kLSoundUnknownPeak);
  virtual ~LSoundSourceBase();
  LSoundSourceBase(const LSoundSourceBase&) = delete;
  LSoundSourceBase& operator=(const LSoundSourceBase&) = delete;

  // Fills frames x channels floats at the current position and advances it.
  virtual void Read(float* buffer, int64_t frames) = 0;
  // Position in frames at the source's own rate.
  virtual int64_t GetPosition() = 0;
  // Length in frames; for a live source what can be read without waiting;
  // kLSoundUnknownLength when unknown or endless.
  virtual int64_t GetLength() = 0;
  virtual void SetPosition(int64_t frame);
  // A question passed down a chain; the base answers false and leaves the
  // value alone.
  virtual bool Query(int code, int64_t* value);
  // True for capture sources whose data arrive in real time.
  virtual bool IsLive();
  // Waits up to ms for more data of a live source; the base sleeps the whole
  // time.
  virtual void WaitForData(unsigned ms);

  int GetSampleRate() const { return m_sampleRate; }
  uchar GetChannels() const { return m_channels; }
  float GetPeakBound() const { return m_peakBound; }
  uchar GetError() const { return m_error; }

  void SetSampleRate(int sampleRate);
  void SetChannels(uchar channels);
  void SetPeakBound(float peakBound) { m_peakBound = peakBound; }
  void SetError(uchar error) { m_error = error; }

private:
  int m_sampleRate;
  uchar m_channels;
  float m_peakBound;
  uchar m_error = LSoundErrorNone;
};

// The handle: one pointer, never null. An empty handle points at the shared
// silent source.
class LSoundSource {
public:
  LSoundSource();
  // Takes a reference to a new source object; null stands for the shared
  // silent source.
  LSoundSource(LSoundSourceBase* source);
  LSoundSource(const LSoundSource& other);
  ~LSoundSource();
  LSoundSource& operator=(const LSoundSource& other);
  LSoundSource& operator=(LSoundSourceBase* source);

  // Points at the shared silent source and releases the old source.
  void Reset();

  LSoundSourceBase* Get() const { return m_source.Get(); }
  LSoundSourceBase* operator->() const { return m_source.Get(); }
  LSoundSourceBase& operator*() const { return *m_source; }
  bool IsNull() const;

private:
  LCountedPtr<LSoundSourceBase> m_source;
};

// Silence: 11025 Hz, mono, peak bound 16, the error code given. Reads zeros
// (one channel), position and length 0.
class LSoundSourceNull : public LSoundSourceBase {
public:
  explicit LSoundSourceNull(uchar error);

  // The shared instance with error 1: created on first use, kept for the
  // life of the program with one reference of its own.
  static LSoundSourceBase* GetShared();
  // A new silent source carrying the code: how readers and factories report
  // a failure.
  static LSoundSource Create(uchar error);

  void Read(float* buffer, int64_t frames) override;
  int64_t GetPosition() override { return 0; }
  int64_t GetLength() override { return 0; }
  void SetPosition(int64_t) override {}

protected:
  // The shared instance's count goes back to 1 instead of deleting it.
  void OnLastRelease() override;
};

// A source that processes one inner source. It takes the inner source's
// rate, channels and peak bound (44100, 1 and 16 without one) and carries
// error 2 when the inner source carries any error. Timing operations go to
// the inner source unchanged.
class LSoundSourceFilter : public LSoundSourceBase {
public:
  explicit LSoundSourceFilter(const LSoundSource& inner);

  int64_t GetPosition() override;
  int64_t GetLength() override;
  void SetPosition(int64_t frame) override;
  bool Query(int code, int64_t* value) override;
  bool IsLive() override;
  void WaitForData(unsigned ms) override;

  const LSoundSource& GetInner() const { return m_inner; }

protected:
  LSoundSource m_inner;
};
