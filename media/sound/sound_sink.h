// Push-model sound sinks over interleaved 32-bit float frames and the
// never-empty counted handle to them.
#pragma once

#include <cstdint>

#include "core/base/counted_ptr.h"

typedef unsigned char uchar;

enum {
  // The sink accepts no sound (the null sink, 0 channels at construction, a
  // writer that failed).
  LSoundSinkFlagRefuses = 1,
};

// Counted (core/base/counted_ptr.h): a new sink holds no reference; handles
// take them.
class LSoundSinkBase : public LCountedObject {
public:
  // 0 channels become 1 and set LSoundSinkFlagRefuses.
  LSoundSinkBase(int sampleRate, uchar channels, int tag = -1);
  virtual ~LSoundSinkBase();
  LSoundSinkBase(const LSoundSinkBase&) = delete;
  LSoundSinkBase& operator=(const LSoundSinkBase&) = delete;

  virtual void Write(const float* frames, int64_t count) = 0;
  // The base does nothing; converter sinks forward it downstream.
  virtual void Truncate(int64_t frames);

  int64_t GetFramesWritten() const { return m_framesWritten; }
  int GetSampleRate() const { return m_sampleRate; }
  uchar GetChannels() const { return m_channels; }
  uchar GetFlags() const { return m_flags; }
  bool IsRefusing() const { return (m_flags & LSoundSinkFlagRefuses) != 0; }
  int GetTag() const { return m_tag; }

protected:
  int64_t m_framesWritten = 0;
  int m_sampleRate;
  uchar m_channels;
  uchar m_flags = 0;
  int m_tag;
};

// Discards everything: 44100 Hz, mono, LSoundSinkFlagRefuses set.
class LSoundSinkNull : public LSoundSinkBase {
public:
  LSoundSinkNull();
  // One instance for every empty handle: created on first use, kept for the
  // life of the program with one reference of its own. It keeps no state
  // that writes change, so every thread may share it.
  static LSoundSinkBase* GetShared();
  void Write(const float*, int64_t) override {}

protected:
  // The shared instance's count goes back to 1 instead of deleting it.
  void OnLastRelease() override;
};

// The handle: one pointer, never null; an empty handle points at the shared
// null sink.
class LSoundSink {
public:
  LSoundSink();
  LSoundSink(LSoundSinkBase* sink);
  LSoundSink(const LSoundSink& other);
  ~LSoundSink();
  LSoundSink& operator=(const LSoundSink& other);
  LSoundSink& operator=(LSoundSinkBase* sink);

  void Reset();

  LSoundSinkBase* Get() const { return m_sink.Get(); }
  LSoundSinkBase* operator->() const { return m_sink.Get(); }
  LSoundSinkBase& operator*() const { return *m_sink; }
  bool IsNull() const;

private:
  LCountedPtr<LSoundSinkBase> m_sink;
};
