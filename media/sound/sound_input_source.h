// LSoundInputSource: the live recording sound of one input device. A record
// stream of the device at its own rate and channel count fills a sound pipe
// on the sound server's thread; the capture thread reads the pipe. Each
// block is stamped with the CLOCK_MONOTONIC millisecond it came at (the
// capture clock's ticks), so that a capture can start the sound at the
// moment its clock starts, from blocks that came before or after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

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

  // Drops what the input heard before tick (CLOCK_MONOTONIC milliseconds,
  // as the capture clock counts): the blocks stamped before it go, a block
  // across it keeps its part from it on, and the part of blocks still to
  // come that lies before it is dropped as they come. A block's frames are
  // taken to end at its stamp. True when the input had delivered by tick
  // (its sound then goes on from there without a gap); false when its first
  // block came later or never (what it delivers is kept whole).
  bool StartAt(uint32_t tick);

  // Any thread: the loudest sample of each channel (at most maxChannels,
  // and at most kPeakChannels) heard since the previous call, as a positive
  // linear value; returns the number of channels written.
  int TakePeaks(float* peaks, int maxChannels);
  static constexpr int kPeakChannels = 8;

 private:
  static void CaptureProc(void* user, const float* frames, size_t count);

  // The stamps of the latest blocks: the pipe length at each block's end
  // and its tick, oldest first in a ring.
  struct Stamp {
    int64_t end = 0;
    uint32_t tick = 0;
  };
  static constexpr int kStamps = 128;

  LPulseRecord m_record;
  LSoundSink m_pipeSink;
  LSoundSource m_pipe;
  std::atomic<LSoundPipeBuffer*> m_buffer{nullptr};
  std::atomic<int64_t> m_dropped{0};
  std::mutex m_stampLock;  // the stamps and the skip, between the server's thread and a start
  int64_t m_skip = 0;      // frames of the next blocks to drop (heard before a start)
  Stamp m_stamps[kStamps];
  int m_stampCount = 0;
  int m_stampNext = 0;
  int64_t m_written = 0;  // frames written into the pipe (its length)
  std::atomic<float> m_peaks[kPeakChannels] = {};  // since the last TakePeaks
};

// A new live source for the input device, in a handle.
LSoundSource LCreateSoundInputSource(const char* device);
