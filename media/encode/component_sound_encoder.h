// Sound encoders that run outside libavcodec as component programs (the
// AMR narrow-band encoder): 16-bit PCM in, one coded frame at a time out.
// The FFmpeg encoder drives them through this interface; the component
// library registers the factory, since it sits beside this one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class LComponentSoundEncoder {
 public:
  virtual ~LComponentSoundEncoder() = default;
  // Samples per frame (one channel).
  virtual int GetFrameSamples() = 0;
  // False, with the reason in GetErrorText, when the component no longer
  // takes input.
  [[nodiscard]] virtual bool WritePCM(const int16_t* samples, size_t count) = 0;
  // One whole coded frame when it is waiting, without blocking; its size,
  // else 0.
  virtual int ReadFrameIfReady(void* buffer) = 0;
  // One coded frame, waiting for it; 0 at the end or on a short frame.
  virtual int ReadFrame(void* buffer) = 0;
  // Ends the input; the frames still to come stay readable.
  virtual void FinishInput() = 0;
  // After the last frame was read: waits for the component and answers
  // true when it ended well and gave one frame for every started block of
  // input; else false with the reason in GetErrorText.
  [[nodiscard]] virtual bool Finish() = 0;
  virtual const std::string& GetErrorText() const = 0;
};

// Starts the AMR-NB component at a bit rate (bit/s); null with the reason
// in error when it is missing or cannot start.
using LAMRComponentFactory = std::unique_ptr<LComponentSoundEncoder> (*)(int bitRate, std::string& error);
void LSetAMRComponentFactory(LAMRComponentFactory factory);
LAMRComponentFactory LGetAMRComponentFactory();

class LProcessInterface;

// Makes sure the AMR-NB component is there before a stream needs it,
// installing it inside job (null: no install) when it is missing: 0 ready,
// 1 stopped, 2 not available with the reason in error. Registered beside
// the factory.
using LAMRComponentEnsurer = int (*)(LProcessInterface* job, std::string& error);
void LSetAMRComponentEnsurer(LAMRComponentEnsurer ensurer);
// 0, 1 or 2 as above; 2 with a reason when no component library registered.
int LEnsureAMRComponent(LProcessInterface* job, std::string& error);
