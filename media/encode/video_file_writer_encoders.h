// What the video file writer needs of the encoders it owns: the video
// encoder interface (the hardware encoder, the MPEG-4 Part 2 encoder) and
// the audio encoder interface (AAC, MP3, Blu-ray LPCM).
#pragma once

#include <cstdint>

#include "media/encode/encoded_packet.h"

class LVideoFrame;

class LVideoEncoderBase {
 public:
  virtual ~LVideoEncoderBase() = default;
  // True when the frame was accepted or skipped.
  virtual bool WriteFrame(const LVideoFrame& frame) = 0;
  // No more frames follow; true when the remaining packets may be collected.
  virtual bool Flush() = 0;
  // Moves the next compressed frame into packet; false when none is ready.
  virtual bool GetPacket(LEncodedPacket& packet) = 0;
  // The decoder configuration the container keeps out of band (parameter
  // sets); false when the encoder has none to give.
  virtual bool GetConfigurationRecord(const uint8_t*& data, int& size) const {
    data = nullptr;
    size = 0;
    return false;
  }
};

class LAudioEncoderBase {
 public:
  virtual ~LAudioEncoderBase() = default;
  // Accepts interleaved frames; false when it cannot take them now.
  virtual bool Write(const float* samples, int frames) = 0;
  // No more input will come.
  virtual void Finish() = 0;
  // The next finished packet; false when none is ready.
  virtual bool GetPacket(LEncodedPacket& packet) = 0;
  // Called before each Write with the same arguments.
  virtual void BeforeWrite(const float* samples, int frames) {
    (void)samples;
    (void)frames;
  }
  // True once the encoder has given its last packet.
  virtual bool IsEnded() const { return false; }
};
