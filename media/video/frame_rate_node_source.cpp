/*
 * Changes the timing of a frame stream by comparing the frame in hand with the time of the
 * upstream's next one, and then passing, dropping, repeating or restamping it. The next time comes
 * from control code 4, which the factories make answerable by putting a look-ahead node below
 * where needed. Nodes that keep a held frame between calls go to the upstream again once it is
 * empty. A seek has to go through the node, because it also resets the held frame and the slot or
 * last time.
 */
#include "media/video/frame_rate_node.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/threads/process_interface.h"

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Hands a kept frame out: a GPU image is swapped (its texture stays on its
// device), anything else moved.
void HandOut(LVideoFrame& held, LVideoFrame& frame) {
  if (held.GetImage().IsOnGPU())
    frame.Swap(held);
  else
    frame.TakeFrom(held);
  // After a swap, held carries whatever the caller's frame had before; the reset drops that, so
  // held counts as empty on both paths.
  held.Reset();
}

// The upstream's next frame time (code 4); its duration when it does not
// answer. *answered tells which.
int64_t AskNextTime(const LVideoSourcePtr& upstream, LProcessInterface* owner, uint32_t waitMs, bool* answered) {
  LVideoControlPositionRequest request;
  request.owner = owner;
  // The request's field is signed and the look-ahead node reads a negative value as waiting
  // forever, so larger waits are clipped to 2147483647 instead of wrapping.
  request.waitMs = int32_t(std::min<uint32_t>(waitMs, uint32_t(std::numeric_limits<int32_t>::max())));
  const bool ok = upstream.Control(kVideoControlPosition, &request);
  if (answered != nullptr) *answered = ok;
  return ok ? request.nextFrameTime : upstream.GetDuration();
}

}  // namespace

int64_t LFrameRateSlotInterval(double rate) {
  if (std::fabs(rate) <= kEpsilon) return 0;
  // Rounds to the nearest millisecond: 29.97 gives 33.37 and so 33, 2000 gives 1, and a rate above
  // 2000 gives 0.
  return int64_t(std::floor(1000.0 / rate + 0.5));
}

int64_t LFrameRateSlotTime(int64_t slot, double rate) {
  if (std::fabs(rate) <= kEpsilon) return 0;
  // Each slot is rounded from its own number, so errors do not add up: at 30 the slots start at 0,
  // 33, 67 and 100, where adding 33 three times would give 99.
  return int64_t(std::floor(double(slot) * 1000.0 / rate + 0.5));
}

// ---- look-ahead ----

bool LVideoSourcePeekAhead::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  bool read = false;
  if (m_hasHeld) {
    m_hasHeld = false;
    if (m_held.IsValid()) {
      HandOut(m_held, frame);
      read = true;
    }
  }
  if (!read && !ReadUpstream(owner, frame, waitMs)) return false;
  // Every frame passes once, in order: the upstream's list holds here too.
  LVideoFrameDamage& damage = frame.GetDamage();
  // A list that names another producer, or none, keeps its mark.
  if (damage.producer != nullptr && damage.producer == m_upstream.Get()) damage.producer = this;
  return true;
}

bool LVideoSourcePeekAhead::Seek(int64_t timeMs) {
  m_hasHeld = false;
  // A GPU frame stays in m_held, but with the flag off it is neither handed out nor asked for its
  // time; the next look-ahead reads over it.
  if (!m_held.GetImage().IsOnGPU()) m_held.Reset();
  return m_upstream.Seek(timeMs);
}

bool LVideoSourcePeekAhead::Control(int code, void* request) {
  if (code == kVideoControlPositionSupported) return true;
  if (code != kVideoControlPosition) return m_upstream.Control(code, request);
  if (request == nullptr) return false;
  auto* position = static_cast<LVideoControlPositionRequest*>(request);
  // Asking again before a read gives the same answer and takes no further frame from the upstream.
  if (m_hasHeld && m_held.IsValid()) {
    position->nextFrameTime = m_held.GetTime();
    return true;
  }
  const uint32_t waitMs = position->waitMs < 0 ? kVideoWaitForever : uint32_t(position->waitMs);
  if (ReadUpstream(position->owner, m_held, waitMs)) {
    position->nextFrameTime = m_held.GetTime();
    m_hasHeld = true;
    return true;
  }
  m_held.Reset();
  m_hasHeld = false;
  // No frame is a failure only when the upstream has an error. Otherwise the duration is the
  // answer, which the frame-rate limit takes as the end of the stream.
  if (m_upstream.HasError()) return false;
  position->nextFrameTime = m_upstream.GetDuration();
  return true;
}

// ---- frame-rate limit ----

LVideoSourceFrameRateLimit::LVideoSourceFrameRateLimit(const LVideoSourcePtr& upstream, double rate)
    : LVideoSourceFilter(upstream) {
  if (rate == 0.0) rate = 30.0;
  rate = std::min(rate, 1000000.0);
  m_interval = LFrameRateSlotInterval(rate);
  m_format.SetFrameRate(rate);
}

bool LVideoSourceFrameRateLimit::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (m_passFirst) {
    if (!ReadUpstream(owner, frame, waitMs)) return false;
    // m_lastTime is not set here: the first boundary counts from 0 or from the seek target, not
    // from this frame's time.
    m_passFirst = false;
    return true;
  }
  const int64_t boundary = m_lastTime + m_interval;
  const int64_t duration = m_upstream.GetDuration();
  int64_t next;
  // Reads on while the next frame still fits before the boundary. With interval 33, last time 0
  // and upstream frames at 17, 33, 50 and 67, frame 17 is dropped and 33 goes out; for boundary
  // 66, frame 50 goes out as 66. A next time equal to the duration ends the loop, so the last
  // frame is not dropped for one that never comes.
  do {
    if (owner != nullptr && owner->IsToStop()) return false;
    if (!ReadUpstream(owner, frame, waitMs)) return false;
    next = AskNextTime(m_upstream, owner, waitMs, nullptr);
  } while (next <= boundary && next != duration);
  if (frame.GetTime() < boundary) frame.SetTime(boundary);
  m_lastTime = frame.GetTime();
  return true;
}

bool LVideoSourceFrameRateLimit::Seek(int64_t timeMs) {
  m_passFirst = true;
  m_lastTime = timeMs;
  return m_upstream.Seek(timeMs);
}

bool LVideoSourceFrameRateLimit::Control(int code, void* request) {
  const bool answered = m_upstream.Control(code, request);
  if (code == kVideoControlPosition && answered && request != nullptr) {
    auto* position = static_cast<LVideoControlPositionRequest*>(request);
    // Once the first frame has passed, none goes out before this boundary, so an earlier upstream
    // time is raised to it.
    position->nextFrameTime = std::max(position->nextFrameTime, m_lastTime + m_interval);
  }
  return answered;
}

// ---- minimum frame rate ----

LVideoSourceMinFrameRate::LVideoSourceMinFrameRate(const LVideoSourcePtr& upstream, int64_t windowStart,
                                                   int64_t windowEnd, double minRate)
    : LVideoSourceFilter(upstream), m_windowStart(windowStart), m_windowEnd(windowEnd) {
  // Written as a negation so that NaN fails too. m_maxGap stays 0, which makes ReadFrame return
  // false.
  if (!(minRate > 0.0)) {
    SetError(kVideoErrorCannotDeliver);
    return;
  }
  // Above 2000 frames per second the slot rule gives a gap of 0 ms, and the
  // catch-up loops would not advance.
  minRate = std::min(minRate, 2000.0);
  m_maxGap = LFrameRateSlotInterval(minRate);
  // The advertised rate is only ever raised: a minimum of 30 turns 25 into 30 but leaves 60 alone.
  if (minRate > m_format.GetFrameRate()) m_format.SetFrameRate(minRate);
}

bool LVideoSourceMinFrameRate::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (m_maxGap <= 0) return false;
  if (m_lastTime < m_windowStart || m_lastTime >= m_windowEnd) {
    m_held.Reset();
    if (!ReadUpstream(owner, frame, waitMs)) return false;
    // Outside the window frames pass without repeats, but their times still may not run backwards.
    if (frame.GetTime() <= m_lastTime)
      frame.SetTime(m_lastTime);
    else
      m_lastTime = frame.GetTime();
    m_damage.Relay(frame.GetDamage(), m_upstream.Get(), this);
    return true;
  }

  if (!m_held.IsValid()) {
    // Read straight into the held frame: the output is made from it below.
    if (!ReadUpstream(owner, m_held, waitMs)) {
      m_held.Reset();
      return false;
    }
    // A first frame that comes too late is pulled forward to close the gap: with last time 1000
    // and gap 40, a frame at 1100 becomes 1040.
    if (m_held.GetTime() > m_lastTime + m_maxGap) m_held.SetTime(m_lastTime + m_maxGap);
  }
  // Asked only once a frame is held, so the answer is the time of the frame after it.
  const int64_t next = AskNextTime(m_upstream, owner, waitMs, nullptr);
  if (!m_held.IsValid()) return false;
  if (next > m_windowStart && next - m_held.GetTime() > m_maxGap) {
    // A repeat: the held frame stays for the next slot; the output shares
    // its pixels.
    if (!frame.ShareFrom(m_held)) return false;
    m_held.SetTime(m_held.GetTime() + m_maxGap);
  } else {
    HandOut(m_held, frame);
  }
  // Moves a frame that lies far behind the last output up in whole gaps: with last time 1000 and
  // gap 40, 900 becomes 940 and then 980. The held frame follows. The loop ends because m_maxGap
  // is at least 1 here.
  while (m_lastTime - frame.GetTime() >= m_maxGap) {
    frame.SetTime(frame.GetTime() + m_maxGap);
    if (m_held.IsValid()) m_held.SetTime(frame.GetTime());
  }
  m_lastTime = frame.GetTime();
  m_damage.Relay(frame.GetDamage(), m_upstream.Get(), this);
  return true;
}

bool LVideoSourceMinFrameRate::Seek(int64_t timeMs) {
  m_held.Reset();
  m_damage.Reset();
  // This time also decides whether the next read counts as inside the window.
  m_lastTime = timeMs;
  return m_upstream.Seek(timeMs);
}

bool LVideoSourceMinFrameRate::Control(int code, void* request) {
  if (code != kVideoControlPosition) return m_upstream.Control(code, request);
  if (request == nullptr || !m_upstream.Control(code, request)) return false;
  auto* position = static_cast<LVideoControlPositionRequest*>(request);
  if (m_maxGap <= 0) return true;
  const int64_t e = m_lastTime + m_maxGap;
  // The next output will be a repeat one gap after the last, so that time is the answer: 1040 for
  // last time 1000, gap 40 and an upstream frame at 1100.
  if (m_windowEnd >= e && position->nextFrameTime - m_lastTime > m_maxGap) position->nextFrameTime = e;
  if (m_lastTime - position->nextFrameTime > m_maxGap) {
    // Catches up by division instead of a loop: for last time 1000, next time 900 and gap 40,
    // steps is 99 / 40 = 2 and the answer 980.
    const int64_t steps = (m_lastTime - position->nextFrameTime - 1) / m_maxGap;
    position->nextFrameTime += steps * m_maxGap;
  }
  return true;
}

// ---- fixed frame rate ----

LVideoSourceFixedFrameRate::LVideoSourceFixedFrameRate(const LVideoSourcePtr& upstream, int64_t start, double rate)
    : LVideoSourceFilter(upstream), m_rate(rate > 0.0 ? std::min(rate, 1000000.0) : 30.0) {
  // m_offset shifts all slot starts. It is 0 when start is itself a slot time, such as 80 at rate
  // 25.
  const int64_t interval = LFrameRateSlotInterval(m_rate);
  const int64_t a = LFrameRateSlotTime(int64_t(std::floor(double(start) * m_rate / 1000.0)), m_rate);
  m_offset = start - a;
  if (a < start) m_offset = a + interval - start;
  m_format.SetFrameRate(m_rate);
}

int64_t LVideoSourceFixedFrameRate::AskNext(LProcessInterface* owner, uint32_t waitMs, bool* answered) {
  return AskNextTime(m_upstream, owner, waitMs, answered);
}

bool LVideoSourceFixedFrameRate::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  const int64_t c = SlotStart(m_frameIndex);
  const int64_t duration = m_upstream.GetDuration();
  if (duration < c) return false;
  const int64_t nextSlot = SlotStart(int64_t(m_frameIndex) + 1);

  // With upstream frames at 0, 100 and 200 and rate 25, the first frame is held and serves slots
  // 0, 40 and 80. At 80 the next frame, 100, comes before slot 120, so the held frame is given
  // away and slot 120 reads the frame at 100.
  if (m_held.IsValid()) {
    const int64_t l = AskNext(owner, waitMs, nullptr);
    if (l > nextSlot) {
      // Nothing newer before the next slot: this frame is shown again.
      if (!frame.ShareFrom(m_held)) return false;
    } else {
      HandOut(m_held, frame);
    }
  } else {
    const bool firstOutput = m_frameIndex == 0;
    int64_t l;
    bool answered;
    LVideoFrameDamage passed;  // the list of a frame read and passed over
    bool over = false;
    do {
      if (over) passed = frame.GetDamage();
      if (!ReadUpstream(owner, frame, waitMs)) return false;
      // The caller never sees the frame passed over, so its list is merged into that of the frame
      // replacing it. It was saved before the read, which overwrites frame.
      if (over) frame.GetDamage().TakeDropped(passed);
      over = true;
      LImageBufferStore* store = frame.GetImage().GetStore();
      if (store == nullptr || !frame.GetImage().IsFormatValid()) return false;
      // Done before AskNext, because asking can make a look-ahead node read another frame while
      // these pixels are still needed.
      if (!store->IsMovable()) {
        // A store lent by a decoder goes back to it: keep our own pixels.
        LImageBuffer copy;
        if (!copy.CopyFrom(frame.GetImage())) return false;
        frame.GetImage().TakeFrom(copy);
      }
      l = AskNext(owner, waitMs, &answered);
      // Without an answer there is no next time to compare with, so the frame in hand is used.
      if (!answered) break;
      if (frame.GetTime() > c + 1 && !firstOutput) break;
    } while (l <= c);
    // Holds the frame only if the next one misses the next slot by more than 1 ms: with that slot
    // at 40, a next frame at 41 is left for it, one at 42 means a repeat. The duration gets no
    // such allowance.
    if ((l == duration ? l : l - 1) > nextSlot) {
      if (!m_held.ShareFrom(frame)) m_held.Reset();
    }
  }
  // Counted only after success, so a failed read leaves the same slot to be tried again.
  m_frameIndex++;
  frame.SetTime(c);
  m_damage.Relay(frame.GetDamage(), m_upstream.Get(), this);
  return true;
}

bool LVideoSourceFixedFrameRate::Seek(int64_t timeMs) {
  const int64_t d = m_upstream.GetDuration();
  // The lower bound is itself capped at the duration, since std::clamp needs its low bound not
  // above its high one.
  const int64_t f = std::clamp(timeMs, std::min(std::max<int64_t>(m_offset, 0), d), d);
  int64_t h = std::min(int64_t(double(d) * m_rate / 1000.0), int64_t(double(f - m_offset) * m_rate / 1000.0));
  int64_t m = SlotStart(h);
  if (m >= d) {
    // A slot at or past the end steps back one: at rate 25 with offset 0 and duration 1000, a seek
    // to 1000 lands on slot 24 at 960.
    h -= 1;
    m = SlotStart(h);
  } else if (m < f && SlotStart(h + 1) == f) {
    // Truncation can fall one slot short of a rounded start: at rate 30, 33 ms gives 0.99 and so
    // slot 0, though slot 1 starts at exactly 33.
    h += 1;
    m = f;
  }
  if (h < 0) {
    // Reached for example with duration 0, where the step back above gives -1.
    h = 0;
    m = SlotStart(0);
  }
  m_frameIndex = uint32_t(h);
  // The upstream goes to the slot's start rather than to timeMs, so its frames match the time of
  // the next output.
  if (!m_upstream.Seek(m)) return false;
  m_held.Reset();
  m_damage.Reset();
  return true;
}

bool LVideoSourceFixedFrameRate::Control(int code, void* request) {
  if (code != kVideoControlPosition) return m_upstream.Control(code, request);
  if (request == nullptr) return false;
  // m_frameIndex already names the next output, so the grid gives the answer and the upstream is
  // not asked.
  static_cast<LVideoControlPositionRequest*>(request)->nextFrameTime = SlotStart(m_frameIndex);
  return true;
}

// ---- factories ----

LVideoSourcePtr CreatePeekAheadSource(const LVideoSourcePtr& upstream) {
  if (upstream.HasError()) return LVideoSourcePtr();
  // Nodes stacked on one another share a single look-ahead, because those above it pass this
  // question down and it says yes.
  if (upstream.Control(kVideoControlPositionSupported, nullptr)) return upstream;
  return LVideoSourcePtr(new LVideoSourcePeekAhead(upstream));
}

LVideoSourcePtr CreateFrameRateLimitSource(const LVideoSourcePtr& upstream, double rate) {
  if (upstream.HasError()) return LVideoSourcePtr();
  return LVideoSourcePtr(new LVideoSourceFrameRateLimit(CreatePeekAheadSource(upstream), rate));
}

LVideoSourcePtr CreateMinFrameRateSource(const LVideoSourcePtr& upstream, int64_t windowStart, int64_t windowEnd,
                                         double minRate) {
  if (upstream.HasError()) return LVideoSourcePtr();
  // Only the upstream's error is checked here; a minRate that is not positive still gives a node,
  // which carries its own error.
  return LVideoSourcePtr(new LVideoSourceMinFrameRate(CreatePeekAheadSource(upstream), windowStart, windowEnd, minRate));
}

LVideoSourcePtr CreateFixedFrameRateSource(const LVideoSourcePtr& upstream, int64_t start, double rate) {
  if (upstream.HasError()) return LVideoSourcePtr();
  return LVideoSourcePtr(new LVideoSourceFixedFrameRate(CreatePeekAheadSource(upstream), start, rate));
}
