// LStartedCapture: a screen capture started ahead of its recording.
//
// A start of the program that records at once opens its capture before the
// toolkit and the window exist: the source opens, its clock starts, the
// first picture is grabbed there and then, and a worker goes on grabbing
// into a queue (thinned evenly when full, the first picture kept). The
// recording's sound is no part of it: the program opens it beside this, as
// the sound kept ready (media/sound/ready_sound.h), and the capture thread
// takes it over at this clock's start, so the sound and the pictures share
// the clock without a wait of either for the other. The recording's capture
// thread takes this capture over when the recording starts: it reads the
// queue first, so the recording begins when the capture started.
#pragma once

#include <cstdint>
#include <memory>

#include "media/video/capture_moniker.h"
#include "media/video/video_source.h"

class LStartedCapture {
 public:
  // Opens the capture of a screen device, grabs its first picture and
  // starts the queue. Null when the device is no screen's or its source
  // does not open.
  static std::unique_ptr<LStartedCapture> Start(const LVideoCaptureDevice& device);
  // Ends the capture unless a chain took its source over.
  ~LStartedCapture();
  LStartedCapture(const LStartedCapture&) = delete;
  LStartedCapture& operator=(const LStartedCapture&) = delete;

  // Whether a capture of device grabs what this one grabs: the same
  // rectangle, screen, output size, rate and overlays, in the same mode (the
  // program's own window, which did not exist when this one started, is no
  // part of what is grabbed). The sound is none of its business.
  bool IsFor(const LVideoCaptureDevice& device) const;
  // The queue's end. It runs on its own clock: Start with a clock that
  // started at the same tick keeps it running with its queue as it is; any
  // other clock is refused (false).
  const LVideoSourcePtr& GetSource() const { return m_source; }
  // The tick at which its clock started: the time 0 of its frames.
  uint32_t GetStartTick() const { return m_startTick; }

 private:
  LStartedCapture() = default;

  LVideoCaptureDevice m_device;
  LVideoSourcePtr m_source;
  uint32_t m_startTick = 0;
};

// Whether two screen monikers grab the same: every field but the program's
// own window, which counts only as far as it makes a captured window's
// number mean window mode. False when either is no screen moniker.
bool LScreenCaptureMonikersGrabAlike(const char* a, const char* b);
