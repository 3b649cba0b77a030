// Pull-model video sources: the source interface, its never-empty counted
// handle, the shared no-source object and the base of nodes that wrap one
// upstream source.
//
// A consumer thread pulls frames from the end of a chain with ReadFrame.
// Sources that must wait do so through the consumer's job context, so that a
// stop request of that thread ends every wait in the chain.
#pragma once

#include <cstdint>

#include "core/base/counted_ptr.h"
#include "media/image/video_format.h"
#include "media/video/sync_clock.h"
#include "media/video/video_frame.h"

class LProcessInterface;

// Error codes of sources and sinks.
enum : uint8_t {
  kVideoErrorNone = 0,
  kVideoErrorNoSource = 1,       // the shared null source
  kVideoErrorCannotDeliver = 2,  // cannot be opened, unsupported conversion, sink placeholder
  kVideoErrorFrameFailed = 7,    // a grab or a pixel conversion failed
  kVideoErrorOutOfMemory = 9,
  kVideoErrorNotAnswering = 11,  // the device does not answer for the moment; keep trying
};

// Control codes (second argument of Control).
enum : int {
  kVideoControlPositionSupported = 3,  // request null: true when the node answers code 4 itself
  kVideoControlPosition = 4,           // request LVideoControlPositionRequest
  // request LScreenCaptureEventList**: the screen capture source at the end of
  // the chain answers with its own event list (media/video/screen_capture.h).
  kVideoControlScreenCaptureEvents = 5,
  // request: the LVideoSourceBase* the asker reads from. The asker reads B,G,R,A
  // frames flagged kVideoFrameFlagAlphaUnset as opaque (it converts them to a
  // format without alpha), so a source that is that node may hand them out.
  kVideoControlAcceptUnsetAlpha = 6,
};

struct LVideoControlPositionRequest {
  LProcessInterface* owner = nullptr;  // for any waiting
  int32_t waitMs = 0;                  // the longest wait
  int64_t nextFrameTime = 0;           // the time of the next frame, 0 until answered
};

// Duration of live and unbounded sources.
constexpr int64_t kVideoDurationUnknown = 0x7FFFFFFF;
// ReadFrame's wait without limit.
constexpr uint32_t kVideoWaitForever = 0xFFFFFFFFu;

// Counted (core/base/counted_ptr.h): a new node holds no reference; handles
// take them.
class LVideoSourceBase : public LCountedObject {
 public:
  LVideoSourceBase();
  LVideoSourceBase(const LVideoSourceBase&) = delete;
  LVideoSourceBase& operator=(const LVideoSourceBase&) = delete;

  virtual bool HasError() { return m_error != kVideoErrorNone; }
  virtual uint8_t GetError() { return m_error; }
  virtual ~LVideoSourceBase();
  // On true frame holds the picture (its store moved in), time and flags.
  // On false nothing was delivered: with an error the source failed; without
  // one a file-like source ended or a live one had nothing within waitMs.
  virtual bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) = 0;
  virtual bool Seek(int64_t timeMs) = 0;
  // Live sources begin capturing and keep the clock until Stop.
  virtual bool Start(LSyncClockBase* clock);
  virtual bool Stop();
  virtual bool Control(int code, void* request);

  // Stores the code and makes the format invalid (frame rate back to 30).
  void SetError(uint8_t code);

  LVideoFormat& GetFormat() { return m_format; }
  const LVideoFormat& GetFormat() const { return m_format; }
  void SetFormat(const LVideoFormat& format) { m_format = format; }
  int64_t GetDuration() const { return m_duration; }
  void SetDuration(int64_t durationMs) { m_duration = durationMs; }

 protected:
  uint8_t m_error = kVideoErrorNone;
  LVideoFormat m_format;
  int64_t m_duration = 0;
};

// A source that delivers nothing and carries an error code.
class LVideoSourceNull : public LVideoSourceBase {
 public:
  explicit LVideoSourceNull(uint8_t error = kVideoErrorNoSource) { m_error = error; }
  // The code of a (category, item) pair: items above 26 count as 0; item +
  // 104 for category 0, + 32 for 1, + 80 for 2, + 56 for 3, else the item.
  LVideoSourceNull(int category, int item) { m_error = MakeErrorCode(category, item); }
  static uint8_t MakeErrorCode(int category, int item);

  bool ReadFrame(LProcessInterface*, LVideoFrame&, uint32_t) override { return false; }
  bool Seek(int64_t) override { return false; }

  // The one shared instance (error 1), made on first use and never freed.
  static LVideoSourceNull* GetShared();

 protected:
  // The shared instance is never deleted (its count starts high and is put
  // back should it ever reach zero).
  void OnLastRelease() override;
};

// Counted handle to a source; never empty (the shared null source stands for
// "none"). Copies may be made and released on several threads at once.
class LVideoSourcePtr {
 public:
  LVideoSourcePtr();
  // Takes a reference; null refers to the shared null source.
  explicit LVideoSourcePtr(LVideoSourceBase* source);
  LVideoSourcePtr(const LVideoSourcePtr& other) = default;
  LVideoSourcePtr& operator=(const LVideoSourcePtr& other) = default;
  ~LVideoSourcePtr() = default;

  // Both refer to the shared null source, releasing the source held.
  void InitNull();
  void SetNull();
  LVideoSourceBase* Get() const { return m_source.Get(); }
  LVideoSourceBase* operator->() const { return m_source.Get(); }
  bool IsNull() const { return m_source.Get() == LVideoSourceNull::GetShared(); }

  LVideoFormat& GetFormat() const { return m_source->GetFormat(); }
  void SetFormat(const LVideoFormat& format) const { m_source->SetFormat(format); }
  int64_t GetDuration() const { return m_source->GetDuration(); }
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) const {
    return m_source->ReadFrame(owner, frame, waitMs);
  }
  bool Seek(int64_t timeMs) const { return m_source->Seek(timeMs); }
  bool Start(LSyncClockBase* clock) const { return m_source->Start(clock); }
  bool Stop() const { return m_source->Stop(); }
  bool Control(int code, void* request) const { return m_source->Control(code, request); }
  bool HasError() const { return m_source->HasError(); }
  uint8_t GetError() const { return m_source->GetError(); }
  bool IsOK() const { return !m_source->HasError(); }

 private:
  LCountedPtr<LVideoSourceBase> m_source;
};

// Base of every node that wraps one upstream source. It starts with the
// upstream's format and duration and forwards everything to it.
class LVideoSourceFilter : public LVideoSourceBase {
 public:
  explicit LVideoSourceFilter(const LVideoSourcePtr& upstream);

  bool HasError() override;
  uint8_t GetError() override;
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
  bool Seek(int64_t timeMs) override;
  bool Start(LSyncClockBase* clock) override;
  bool Stop() override;
  bool Control(int code, void* request) override;

  const LVideoSourcePtr& GetUpstream() const { return m_upstream; }

 protected:
  // The upstream's ReadFrame; true only when a frame with a valid picture
  // came. When none came and this node's duration is unknown, it takes the
  // upstream's duration.
  bool ReadUpstream(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs);

  LVideoSourcePtr m_upstream;
};
