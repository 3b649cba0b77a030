// LVideoFrame: one picture of a video stream with its time and flags.
#pragma once

#include <cstdint>

#include "media/image/image_buffer.h"

// Frame flag: the deinterlacing node leaves this frame as it is.
constexpr int32_t kVideoFrameFlagProgressive = 0x100000;
// Frame flag: every alpha byte of the picture is 255 (screen grabs), so
// flattening it over black would change nothing.
constexpr int32_t kVideoFrameFlagOpaque = 0x200000;
// Frame flag: the picture is opaque but its fourth bytes hold no alpha (a
// screen grab handed out without a copy); only a reader that asked for such
// frames gets them (kVideoControlAcceptUnsetAlpha) and reads them as opaque.
constexpr int32_t kVideoFrameFlagAlphaUnset = 0x400000;

class LVideoFrame {
 public:
  LVideoFrame() = default;
  LVideoFrame(const LVideoFrame&) = delete;
  LVideoFrame& operator=(const LVideoFrame&) = delete;
  LVideoFrame(LVideoFrame&& other) noexcept { TakeFrom(other); }
  LVideoFrame& operator=(LVideoFrame&& other) noexcept {
    TakeFrom(other);
    return *this;
  }

  bool IsValid() const { return m_image.IsValid(); }
  LImageBuffer& GetImage() { return m_image; }
  const LImageBuffer& GetImage() const { return m_image; }
  // Milliseconds on the clock of the stream.
  int64_t GetTime() const { return m_time; }
  void SetTime(int64_t timeMs) { m_time = timeMs; }
  int32_t GetFlags() const { return m_flags; }
  void SetFlags(int32_t flags) { m_flags = flags; }

  // Moves other's pixels in (copied when its store cannot move), takes its
  // time and flags and leaves other with time 0 and flags 0.
  void TakeFrom(LVideoFrame& other);
  // Deep copy of the pixels, time and flags; false when the pixels could not
  // be copied.
  bool CopyFrom(const LVideoFrame& other);
  // The same pixels as other (held together, not copied: see
  // LImageBuffer::ShareFrom), its time and flags; later time and flag
  // changes stay with each frame. False when the pixels could not be had.
  bool ShareFrom(const LVideoFrame& other);
  void Swap(LVideoFrame& other);
  // Frees the pixels; time and flags 0.
  void Reset();
  // With allocate, fresh pixels for format; without, the format only (the
  // present store is kept when it fits). Then the time is set. False when
  // pixels were asked and could not be had.
  bool Allocate(const LImageFormat& format, int64_t timeMs, bool allocate);
  // Wraps a pixel store received from elsewhere (the frame takes ownership).
  void AttachStore(const LImageFormat& format, LImageBufferStore* store, uint64_t rowBytes0, int64_t timeMs);
  void AttachStore(const LImageFormat& format, LImageBufferStore* store, uint64_t rowBytes0, uint64_t rowBytes1,
                   uint64_t rowBytes2, int64_t timeMs);

 private:
  // Time and flags of other, and its pixels through take (copied or shared).
  bool TakePixelsOf(const LVideoFrame& other, bool (LImageBuffer::*take)(const LImageBuffer&));

  LImageBuffer m_image;
  int64_t m_time = 0;
  int32_t m_flags = 0;
};
