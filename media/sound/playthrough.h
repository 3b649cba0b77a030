// Playthrough: listening to an input device while it is captured. The
// input's frames go through a sound pipe into a sound player on an output
// device.
#pragma once

#include "media/sound/sound_device.h"
#include "media/sound/sound_pipe.h"
#include "media/sound/sound_player.h"
#include "platform/sys/pulse/pulse.h"

class LSoundPlaythrough {
public:
  LSoundPlaythrough() = default;
  ~LSoundPlaythrough() { Stop(); }
  LSoundPlaythrough(const LSoundPlaythrough&) = delete;
  LSoundPlaythrough& operator=(const LSoundPlaythrough&) = delete;

  // Captures the input device named by UID or name (empty: the default
  // input) at its own rate and channel count and plays it on the output.
  // False when the device is not found, cannot be opened or the player
  // cannot start.
  bool Start(const char* inputDevice, const LSoundPlayDevice& output);
  // Ends the capture, then the play; no thread of either is left.
  void Stop();
  bool IsRunning() const { return m_record.IsOpen(); }

  LSoundPlayer& GetPlayer() { return m_player; }
  // Frames the player could not take in time and that were dropped.
  int64_t GetDroppedFrames() const { return m_dropped.load(); }

private:
  static void CaptureProc(void* user, const float* frames, size_t count);

  LSoundPlayer m_player;
  LPulseRecord m_record;
  LSoundSink m_pipeSink;
  LSoundPipeBuffer* m_buffer = nullptr;
  std::atomic<int64_t> m_dropped{0};
};
