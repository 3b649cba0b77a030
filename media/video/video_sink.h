// Push-model video sinks: the sink interface, the error sink, the
// never-empty counted sink handle and the base of sink nodes that forward to
// one downstream sink.
#pragma once

#include <cstdint>

#include "core/base/counted_ptr.h"
#include "core/threads/atomic_counter.h"
#include "media/video/video_source.h"

// Counted (core/base/counted_ptr.h): a new sink holds no reference; handles
// take them.
class LVideoSinkBase : public LCountedObject {
 public:
  LVideoSinkBase();
  LVideoSinkBase(const LVideoSinkBase&) = delete;
  LVideoSinkBase& operator=(const LVideoSinkBase&) = delete;

  virtual bool HasError() { return m_error != kVideoErrorNone; }
  virtual uint8_t GetError() { return m_error; }
  virtual ~LVideoSinkBase();
  // True when the frame was taken.
  [[nodiscard]] virtual bool WriteFrame(const LVideoFrame& frame) = 0;
  // True only for sinks that hand frames to a preview callback.
  virtual bool IsCallbackSink() { return false; }
  // The end time of the stream, told before the sink is released.
  virtual void SetEndTime(int64_t timeMs) { (void)timeMs; }
  virtual LAtomicCounter* GetCounter() { return &m_counter; }
  // Completes the output now (an encoder sink finishes its file): false when
  // it could not be completed. Later frames are refused. The base has
  // nothing to complete.
  virtual bool Close() { return !HasError(); }
  // Why the sink failed, in words ("" when it does not know).
  virtual const char* GetErrorText() { return ""; }

  void SetError(uint8_t code) { m_error = code; }
  LVideoFormat& GetFormat() { return m_format; }
  const LVideoFormat& GetFormat() const { return m_format; }
  void SetFormat(const LVideoFormat& format) { m_format = format; }
  int64_t GetLastFrameTime() const { return m_lastFrameTime; }

 protected:
  uint8_t m_error = kVideoErrorNone;
  LVideoFormat m_format;
  int64_t m_lastFrameTime = 0;
  LAtomicCounter m_counter;
};

// A sink that only carries an error code and takes no frame.
class LVideoSinkError : public LVideoSinkBase {
 public:
  explicit LVideoSinkError(uint8_t code) { m_error = code; }
  [[nodiscard]] bool WriteFrame(const LVideoFrame&) override { return false; }
};

// Counted handle to a sink; never empty: made from a sink or from an error
// code (an LVideoSinkError; code 2 is the placeholder before a real sink).
class LVideoSinkPtr {
 public:
  // Takes a reference; null becomes an error sink with code 2.
  explicit LVideoSinkPtr(LVideoSinkBase* sink);
  explicit LVideoSinkPtr(uint8_t errorCode = kVideoErrorCannotDeliver);
  LVideoSinkPtr(const LVideoSinkPtr& other) = default;
  LVideoSinkPtr& operator=(const LVideoSinkPtr& other) = default;
  virtual ~LVideoSinkPtr() = default;
  virtual void SetEndTime(int64_t timeMs) { m_sink->SetEndTime(timeMs); }

  LVideoSinkBase* Get() const { return m_sink.Get(); }
  LVideoSinkBase* operator->() const { return m_sink.Get(); }
  LVideoFormat& GetFormat() const { return m_sink->GetFormat(); }
  void SetFormat(const LVideoFormat& format) const { m_sink->SetFormat(format); }
  int64_t GetLastFrameTime() const { return m_sink->GetLastFrameTime(); }
  [[nodiscard]] bool WriteFrame(const LVideoFrame& frame) const { return m_sink->WriteFrame(frame); }
  bool HasError() const { return m_sink->HasError(); }
  uint8_t GetError() const { return m_sink->GetError(); }
  bool IsOK() const { return !m_sink->HasError(); }
  // Releases the sink and points at a new error sink with code 2.
  void SetError();

 private:
  LCountedPtr<LVideoSinkBase> m_sink;
};

// Base of every sink node in front of one downstream sink. It starts with the
// downstream's format; its error state is the downstream's.
class LVideoSinkFilter : public LVideoSinkBase {
 public:
  explicit LVideoSinkFilter(const LVideoSinkPtr& downstream);

  bool HasError() override { return m_downstream.HasError(); }
  uint8_t GetError() override { return m_downstream.GetError(); }
  bool WriteFrame(const LVideoFrame& frame) override;
  bool IsCallbackSink() override { return false; }
  void SetEndTime(int64_t timeMs) override { m_downstream.SetEndTime(timeMs); }
  bool Close() override { return m_downstream->Close(); }
  const char* GetErrorText() override { return m_downstream->GetErrorText(); }

  const LVideoSinkPtr& GetDownstream() const { return m_downstream; }

 protected:
  // Writes to the downstream and takes its last frame time.
  [[nodiscard]] bool WriteDownstream(const LVideoFrame& frame);

  LVideoSinkPtr m_downstream;
};
