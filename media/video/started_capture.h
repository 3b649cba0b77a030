// LStartedCapture: a screen capture started ahead of its recording.
//
// A start of the program that records at once opens its capture before the
// toolkit and the window exist: the recording's sound opens first and is
// waited for until its input delivers, then the source opens, its clock
// starts (what the sound input heard before is dropped), the first picture
// is grabbed there and then, and a worker goes on grabbing into a queue
// (thinned evenly when full, the first picture kept). The sound keeps what it
// hears from the clock's start on, so it begins with the first picture. The
// recording's capture thread takes it over when the recording starts: it
// reads the queue first, so the recording begins when the capture started.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/string_long.h"
#include "media/sound/sound_source.h"
#include "media/video/capture_moniker.h"
#include "media/video/video_source.h"

class LStartedCapture {
 public:
  // Opens the recording sound of soundMoniker (empty: none) and waits for
  // its input to deliver, then opens the capture of a screen device, grabs
  // its first picture and starts the queue. Null when the device is no
  // screen's, its source does not open or the sound moniker names nothing
  // at all.
  static std::unique_ptr<LStartedCapture> Start(const LVideoCaptureDevice& device, const char* soundMoniker = "");
  // Ends the capture unless a chain took its source over.
  ~LStartedCapture();
  LStartedCapture(const LStartedCapture&) = delete;
  LStartedCapture& operator=(const LStartedCapture&) = delete;

  // Whether a capture of device with soundMoniker grabs what this one grabs:
  // the same rectangle, screen, output size, rate and overlays, in the same
  // mode (the program's own window, which did not exist when this one
  // started, is no part of what is grabbed), and the same sound.
  bool IsFor(const LVideoCaptureDevice& device, const char* soundMoniker) const;
  // The queue's end. It runs on its own clock: Start with a clock that
  // started at the same tick keeps it running with its queue as it is; any
  // other clock is refused (false).
  const LVideoSourcePtr& GetSource() const { return m_source; }
  const LSoundSource& GetSound() const { return m_sound; }
  // The tick at which its clock started: the time 0 of its frames.
  uint32_t GetStartTick() const { return m_startTick; }
  // Whether the sound input delivered before the clock started: its sound
  // then goes on from the clock's start without a gap.
  bool IsSoundDelivering() const { return m_soundDelivering; }

 private:
  LStartedCapture() = default;

  LVideoCaptureDevice m_device;
  LStringLongTemplate<char> m_soundMoniker;
  LVideoSourcePtr m_source;
  LSoundSource m_sound;
  uint32_t m_startTick = 0;
  bool m_soundDelivering = false;
};

// Whether two screen monikers grab the same: every field but the program's
// own window, which counts only as far as it makes a captured window's
// number mean window mode. False when either is no screen moniker.
bool LScreenCaptureMonikersGrabAlike(const char* a, const char* b);
