// LSoundInputSource: the live recording sound of one input device. A record
// stream of the device at its own rate and channel count fills a sound pipe
// on the sound server's thread; the capture thread reads the pipe.
#pragma once

#include <atomic>

#include "media/sound/sound_pipe.h"
#include "media/sound/sound_source.h"
#include "platform/sys/pulse/pulse.h"

class LSoundInputSource : public LSoundSourceBase {
 public:
  // device: an input device's UID or name (empty: the default input). A
  // device that is not found or cannot be opened gives error 4.
  explicit LSoundInputSource(const char* device);
  ~LSoundInputSource() override;

  void Read(float* buffer, int64_t frames) override;
  int64_t GetPosition() override { return m_pipe->GetPosition(); }
  // What can be read without waiting.
  int64_t GetLength() override { return m_pipe->GetLength(); }
  // Moving to the length drops what arrived so far (the capture's start).
  void SetPosition(int64_t frame) override { m_pipe->SetPosition(frame); }
  bool IsLive() override { return true; }
  void WaitForData(unsigned ms) override { m_pipe->WaitForData(ms); }

  // Frames the pipe could not take in time and that were dropped.
  int64_t GetDroppedFrames() const { return m_dropped.load(); }

 private:
  static void CaptureProc(void* user, const float* frames, size_t count);

  LPulseRecord m_record;
  LSoundSink m_pipeSink;
  LSoundSource m_pipe;
  std::atomic<LSoundPipeBuffer*> m_buffer{nullptr};
  std::atomic<int64_t> m_dropped{0};
};

// A new live source for the input device, in a handle.
LSoundSource LCreateSoundInputSource(const char* device);
