// LVideoRecorderHelper: what a capture asks of its owner. The recorder
// forwards its capture thread's requests here: the processing chain for a
// freshly opened source, the processing of the recording sound, the
// encoder sinks of a recording and the sink of the live preview.
#pragma once

#include <cstdint>

#include "media/sound/sound_sink.h"
#include "media/sound/sound_source.h"
#include "media/video/video_sink.h"
#include "media/video/video_source.h"

class LProcessInterface;

class LVideoRecorderHelper {
 public:
  virtual ~LVideoRecorderHelper() = default;

  // The chain to put on a freshly opened capture source.
  virtual LVideoSourcePtr BuildVideoChain(const LVideoSourcePtr& source) { return source; }
  // The processing of the recording sound.
  virtual LSoundSource FilterRecordingSound(const LSoundSource& sound) { return sound; }
  // The encoder chain of a recording for frames of sourceFormat and sound of
  // sampleRate and channels (0 and 0: no sound): *videoSink and *soundSink
  // receive its heads. Errors go to owner's SetError.
  virtual bool CreateRecordingSink(LProcessInterface* owner, const LVideoFormat& sourceFormat, int sampleRate,
                                   uint8_t channels, LVideoSinkPtr* videoSink, LSoundSink* soundSink) = 0;
  // The sink of the live preview, given the basic preview sink.
  virtual LVideoSinkPtr CreateDisplaySink(const LVideoSinkPtr& sink) { return sink; }
};

// What capture threads call on their recorder; the recorder answers with its
// helper's help.
class LVideoRecorderBase {
 public:
  virtual ~LVideoRecorderBase() = default;

  virtual LVideoSourcePtr BuildVideoChain(const LVideoSourcePtr& source) = 0;
  virtual LSoundSource FilterRecordingSound(const LSoundSource& sound) = 0;
  // The sinks of the capture: the encoder chain while recording, the
  // preview otherwise. False when none can be made.
  virtual bool CreateSink(LProcessInterface* owner, const LVideoFormat& sourceFormat, int sampleRate, uint8_t channels,
                          LVideoSinkPtr* videoSink, LSoundSink* soundSink) = 0;
  virtual LVideoSinkPtr CreateDisplaySink(const LVideoSinkPtr& sink) = 0;
  // The node that shows the recorded frames too, or null; the caller owns it.
  virtual LVideoSinkBase* CreateDisplayNode(const LVideoSinkPtr& recordingSink) = 0;
  // Called by the capture thread once its sinks are done with: lengthMs is
  // how long the recording written lasts, 0 when the sinks were made but
  // not a single picture was captured for them (the file holds no picture).
  virtual void EndOutput(int64_t lengthMs) { (void)lengthMs; }
};
