// The low-level sound player: a ring of float samples filled from a sound
// source by a fill thread and drained by the sound server's render callback
// into a playback stream, with per-channel levels measured on the way out.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/threads/lock_object.h"
#include "core/threads/process_interface.h"
#include "core/threads/signal_object.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_source.h"
#include "platform/sys/pulse/pulse.h"

class LThread;

// The levels the player measures: a channel count and one level per channel
// in whole decibels (-127 silence, -128 no reading). The hook through which
// level meters receive the player's readings.
struct LSoundPlayerLevels {
  int channels = 0;
  signed char levels[256] = {};
};

// Amplitude 10^(d/20) and power 10^(d/10) for d from -126 to 127 dB, built
// once.
double LSoundPlayerAmplitudeOfDB(int d);
double LSoundPlayerPowerOfDB(int d);

class LCARingBuffer {
 public:
  static constexpr uint64_t kCapacity = 262144;
  static constexpr int kBlockFrames = 8192;

  LCARingBuffer();
  // Capacity in frames = 262144 / channels; block buffers of channels x 8192
  // floats. Empties the ring.
  void Resize(uchar channels);

  uchar GetChannels() const { return m_channels; }
  uint64_t GetCapacityFrames() const { return m_capacityFrames; }
  uint64_t GetFreeSamples() const;
  uint64_t GetBufferedSamples() const;
  int64_t GetFreeFrames() const { return static_cast<int64_t>(GetFreeSamples() / m_channels); }
  int64_t GetBufferedFrames() const { return static_cast<int64_t>(GetBufferedSamples() / m_channels); }
  // Empties the ring; only while the render side is kept out (the
  // player's lock).
  void Clear() { m_readIndex.store(m_writeIndex.load(std::memory_order_acquire), std::memory_order_release); }

  // Appends min(frames, what the source has left) frames read from the
  // source in blocks of at most 8192 (zeros when the handle is the silent
  // one); the caller checks for room first. Fill side only.
  void Fill(LSoundSource& source, int64_t frames);
  // Takes up to frames frames (at most one block) into the render buffer;
  // answers the frames taken. Render side only.
  int64_t TakeBlock(int64_t frames);
  float* GetRenderBuffer() { return m_renderBuffer.data(); }

  const LSignalObject& GetConsumedSignal() const { return m_consumedSignal; }
  const LSignalObject& GetFilledSignal() const { return m_filledSignal; }

 private:
  uint64_t m_capacity = kCapacity;  // samples: capacityFrames x channels
  std::vector<float> m_data;
  std::atomic<uint64_t> m_readIndex{0};
  std::atomic<uint64_t> m_writeIndex{0};
  LSignalObject m_consumedSignal;
  LSignalObject m_filledSignal;
  std::vector<float> m_renderBuffer;
  std::vector<float> m_fillBuffer;
  uchar m_channels = 2;
  uint64_t m_capacityFrames = 0;
};

class LSoundPlayerNotify;

// The played-frame clock as of the last position update: the position in
// frames, the monotonic time (us) at which the output took the last block
// counted in it and that block's length (us). Between two updates the
// played time moves on from position - span at tick with the monotonic
// clock, never past position (the frames already handed to the output).
// tickUs 0: no block taken since the last start, move or pause; the clock
// stands at position.
struct LSoundPlayClock {
  int64_t position = 0;
  int64_t tickUs = 0;
  int64_t spanUs = 0;
  int rate = kLSoundDefaultRate;
  // The output's count of frames taken at position; -1: unknown (blocks
  // taken since then do not move the clock on).
  int64_t taken = -1;
};

// The clock's time in ms at nowUs (monotonic us) while the output plays;
// the position alone when it does not.
int64_t LSoundPlayClockMs(const LSoundPlayClock& clock, int64_t nowUs, bool playing);
// The monotonic clock in us.
int64_t LSoundPlayClockNowUs();

enum {
  LSoundPlayerStatePlaying = 1,
  LSoundPlayerStatePaused = 2,
  LSoundPlayerStatePreview = 4,
};

class LSoundPlayerLLCA {
 public:
  LSoundPlayerLLCA(LSignalObject* dataSignal, LSignalObject* quitSignal);
  ~LSoundPlayerLLCA();
  LSoundPlayerLLCA(const LSoundPlayerLLCA&) = delete;
  LSoundPlayerLLCA& operator=(const LSoundPlayerLLCA&) = delete;

  // openMode 1 opens paused.
  bool Open(const LSoundSource& source, unsigned openMode, LThread* owner);
  bool OpenUnit();
  void CloseUnit();
  bool IsUnitOpen() const { return m_unitOpen; }
  void SetSource(const LSoundSource& source);
  void SetDevice(const LSoundPlayDevice& device);
  const LSoundPlayDevice& GetDevice() const { return m_device; }
  void StartOrPause();
  void Start();
  void Pause();
  void Stop();
  // Moves to sample of the source with the output stopped and the ring
  // emptied; the state flags stay. Only while no fill thread runs.
  void MoveTo(int64_t sample);
  bool HasRoom() const;
  void Fill(int64_t frames);
  void Refill();
  void Restart();
  int64_t GetBufferedFrames() const;
  int64_t GetPlayPosition();
  bool UpdatePosition();
  int64_t GetPosition() const { return m_position.load(); }
  // The clock, moved on by the blocks the output took since the last
  // position update.
  LSoundPlayClock GetPlayClock();
  // The clock's time in ms at nowUs (monotonic us) as the output's state
  // has it; never behind an earlier answer, until the position is set anew
  // (an open or a move).
  int64_t GetPlayClockMs(int64_t nowUs);
  void SetGain(LSoundDeviceDB g);
  float GetGain() const { return m_gain; }
  LSoundDeviceDB GetGainDB() const { return m_gainDB; }
  // Waits in steps of 1000 ms for a level update; false once the owner or
  // the waiting thread (caller, may be null) is asked to stop.
  bool WaitForLevels(LProcessInterface* caller);
  LSoundPlayerLevels GetLevels();
  unsigned GetState() const { return m_state.load(); }
  int GetSampleRate() const { return m_sampleRate; }
  uchar GetChannels() const { return m_channels; }
  LSoundSource GetSource();
  const LCARingBuffer& GetRing() const { return m_ring; }
  int64_t GetCountdownFrames() const { return m_countdownFrames.load(); }
  void SetCountdown(bool active, int64_t frames);
  uint32_t GetFirstCallbackTick() const { return m_firstCallbackTick.load(); }
  bool IsFirstCallbackPending() const { return m_firstCallbackPending.load(); }
  void SetNotify(LSoundPlayerNotify* notify) { m_notify = notify; }

  // The device channels that the source's channels play on, from the
  // device's left and right channels; the right channel used is kept.
  static void ChannelMapFor(LSoundPlayDevice& device, int sourceChannels, int* map);

  // The render callback: fills bytes of 32-bit integer frames. Never waits
  // and never allocates: silence when a control call holds the player.
  size_t Render(void* out, size_t bytes);
  // The lock control calls hold while they change what the render callback
  // reads (the callback only tries it).
  LLockObject& GetControlLock() { return m_lock; }

 private:
  bool ConfigureUnit();
  size_t RenderLocked(void* out, size_t bytes);
  void RenderFrames(int32_t* out, int64_t frames);
  void PreparePreview();
  // Sets the position; the clock stands at it until the next block.
  void PublishPosition(int64_t position);
  // The clock stands at what it shows now until the output takes its next
  // block.
  void HoldClock();
  // GetPlayClock with the clock's lock held.
  LSoundPlayClock ReadClockLocked();
  bool ReadTakes(int64_t* taken, int64_t* tick, int64_t* span, int64_t* position);
  static size_t RenderProc(void* user, void* buffer, size_t bytes);

  LLockObject m_lock;
  LSignalObject* m_dataSignal;
  LSignalObject* m_quitSignal;
  LPulsePlayback m_unit;
  bool m_unitOpen = false;
  LSoundSource m_source;
  LSoundPlayDevice m_device;
  LThread* m_owner = nullptr;
  std::atomic<unsigned> m_state{0};
  std::atomic<int64_t> m_position{0};
  int m_sampleRate = kLSoundDefaultRate;
  uchar m_channels = 2;
  uchar m_unitChannels = 0;
  int m_unitRate = 0;
  LCARingBuffer m_ring;
  LSignalObject m_levelSignal;
  LSoundPlayerLevels m_levels;
  signed char m_pieceLevels[256] = {};
  LSoundDeviceDB m_gainDB = 0;
  float m_gain = 1.0f;
  std::vector<int32_t> m_previewBuffer;
  size_t m_previewBytes = 0;
  unsigned m_openMode = 0;
  int64_t m_levelFrames = 0;
  int m_levelCount = 0;
  double m_levelSums[255] = {};
  bool m_countdownActive = false;
  std::atomic<int64_t> m_countdownFrames{0};
  int64_t m_startPosition = 0;
  std::atomic<bool> m_firstCallbackPending{false};
  std::atomic<uint32_t> m_firstCallbackTick{0};
  LSoundPlayerNotify* m_notify = nullptr;
  int m_deviceBufferBytes = 0;
  // The render side's last block: a sequence count, odd while a block is
  // being taken, then its monotonic time and length.
  std::atomic<uint32_t> m_takeSequence{0};
  std::atomic<int64_t> m_takenFrames{0};
  std::atomic<int64_t> m_takeTickUs{0};
  std::atomic<int64_t> m_takeSpanUs{0};
  mutable std::mutex m_clockLock;
  LSoundPlayClock m_clock;
  // The latest answer of GetPlayClockMs since the position was set; with
  // the clock's lock.
  int64_t m_clockFloorMs = INT64_MIN;
};
