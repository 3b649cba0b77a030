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

// Which rows of a frame's picture changed since the picture before it from
// the same producer (the screen source, a node that keeps its output). A
// reader may rely on it only when it read the frame straight from that
// producer and saw the picture the list is counted from (AppliesAfter);
// everything else treats the frame as wholly changed, which is also the
// list of every frame nobody described.
struct LVideoFrameDamage {
  static constexpr int kMaxSpans = 16;
  struct Span {
    int top = 0, bottom = 0;  // rows [top, bottom)
  };
  const void* producer = nullptr;  // who made the list; null: unknown
  uint64_t serial = 0;             // this picture's number (LVideoFrameDamageSerial)
  uint64_t since = 0;              // the picture the list is counted from
  int count = -1;                  // spans in use; -1: every row changed
  Span spans[kMaxSpans];
  // The pixels the producer lent with the list (null: not said). A frame
  // whose picture still starts there holds the very store the list speaks
  // of: a write into a store its producer still holds takes a copy first.
  const void* pixels = nullptr;

  bool IsWhole() const { return count < 0; }
  void SetWhole() {
    producer = nullptr;
    serial = since = 0;
    count = -1;
    pixels = nullptr;
  }
  // Nothing changed since picture `since` (a repeat of it).
  void SetEmpty(const void* by, uint64_t number, uint64_t from) {
    producer = by;
    serial = number;
    since = from;
    count = 0;
  }
  // Adds rows [top, bottom): spans stay in order, touching ones merge, and
  // past kMaxSpans the two closest merge (rows between them count too).
  void Add(int top, int bottom);
  // This frame's list once the frame before it (`dropped`, of the same
  // producer) is taken out of the stream: counted from where dropped's was,
  // with its rows too; whole when either list does not say.
  void TakeDropped(const LVideoFrameDamage& dropped);
  // Whether the list tells a reader what changed: it read the frame straight
  // from `upstream` and its last picture from there was number `last`.
  bool AppliesAfter(const void* upstream, uint64_t last) const {
    return count >= 0 && producer != nullptr && producer == upstream && serial != 0 && since == last;
  }
};
// A new picture number, unique in the process (never 0).
uint64_t LVideoFrameDamageSerial();

// The lists of a node that hands its upstream's pictures out, some more than
// once or some not at all (the frame-rate nodes): a picture shown again lists
// nothing, the next picture of the upstream lists what the upstream listed
// when it follows the picture shown last, and any other frame is wholly
// changed but named, so that a reader may keep its work for the repeats.
class LVideoFrameDamageRelay {
 public:
  // damage: the list of the frame about to go out, as the upstream gave it.
  void Relay(LVideoFrameDamage& damage, const void* upstream, const void* self);
  // After a seek: nothing shown yet.
  void Reset() { m_shown = m_out = 0; }

 private:
  uint64_t m_shown = 0;  // the upstream's number of the picture shown last
  uint64_t m_out = 0;    // the number the last frame went out with
};

// The lists of a producer's last frames, so that a picture kept from an
// older frame can be brought up to date: the rows changed from one picture
// number to a later one, following each list back to the one it counts from.
class LVideoFrameDamageHistory {
 public:
  static constexpr int kFrames = 16;
  // Keeps the rows changed between pictures `since` and `serial` (a whole
  // list ends every way back through it); the oldest kept list goes.
  void Add(uint64_t serial, uint64_t since, const LVideoFrameDamage& rows);
  // Adds the rows changed from picture `from` to picture `to` to rows;
  // false when a list on the way is whole or no longer kept.
  bool RowsSince(uint64_t from, uint64_t to, LVideoFrameDamage& rows) const;
  void Clear();

 private:
  struct Entry {
    uint64_t serial = 0, since = 0;
    LVideoFrameDamage rows;
  };
  Entry m_entries[kFrames];
  int m_next = 0;
};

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
  // The rows changed since the producer's picture before (see above); moves,
  // copies and shares carry it, Reset makes it whole.
  LVideoFrameDamage& GetDamage() { return m_damage; }
  const LVideoFrameDamage& GetDamage() const { return m_damage; }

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
  LVideoFrameDamage m_damage;
};
