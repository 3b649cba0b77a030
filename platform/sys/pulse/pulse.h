// The sound server: device lists, the default output, volumes and mute, and
// playback and record streams. Devices are the server's sinks (outputs) and
// sources (inputs), named by their server names. The calls that ask about
// or change devices share one connection of the process, made at the first
// call and kept (made again when the server dropped it or PULSE_SERVER names
// another server); streams have connections of their own.
//
// The server is found through PULSE_SERVER and the usual client
// configuration. Nothing here starts a server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kLPulseNameSize = 260;
constexpr int kLPulseMaxChannels = 32;

struct LPulseDeviceInfo {
  uint32_t index = 0;                  // the server's object index
  char name[kLPulseNameSize] = {};     // the server name (our device UID)
  char description[kLPulseNameSize] = {};
  int channels = 0;
  int rate = 0;
  bool isMonitor = false;              // a source that loops back a sink
  bool isBuiltIn = false;              // a card inside the machine (form factor "internal", bus pci/platform)
  // Position names of the channel map ("Front Left"...), empty when unknown.
  char channelNames[kLPulseMaxChannels][64] = {};
  // Channel positions (the server's numbers), one per channel.
  int positions[kLPulseMaxChannels] = {};
};

// Sinks and sources in the server's order. False when the server cannot be
// reached or the list cannot be read (out then holds what was read).
bool LPulseListSinks(std::vector<LPulseDeviceInfo>& out);
bool LPulseListSources(std::vector<LPulseDeviceInfo>& out);

// Default sink / source names; false (and an empty text) when unknown.
bool LPulseGetDefaultSink(char* name, size_t size);
bool LPulseGetDefaultSource(char* name, size_t size);
[[nodiscard]] bool LPulseSetDefaultSink(const char* name);

// Volumes as fractions of the server's normal volume (1.0 = 100 %), one per
// channel of the sink. Get answers false when the sink does not exist.
bool LPulseGetSinkVolume(const char* name, std::vector<double>& channels);
// Sets every channel to the same fraction.
[[nodiscard]] bool LPulseSetSinkVolumeAll(const char* name, double fraction);
// Sets the channels given (index -> fraction) and keeps the others.
[[nodiscard]] bool LPulseSetSinkVolumeChannels(const char* name, const int* channelIndexes, const double* fractions,
                                 int count);
[[nodiscard]] bool LPulseSetSinkMute(const char* name, bool mute);
bool LPulseGetSinkMute(const char* name, bool* mute);

// Loads a module of the server with its argument text; the module's index,
// or -1 when the server refuses it. Unload answers whether it was there.
int64_t LPulseLoadModule(const char* name, const char* arguments);
[[nodiscard]] bool LPulseUnloadModule(int64_t index);

// A playback stream of interleaved 32-bit signed integer frames. The render
// function runs on the stream's own event thread whenever the server wants
// data, only while the stream is started; it fills the buffer and answers
// the bytes it wrote (whole frames).
typedef size_t (*LPulseRenderProc)(void* user, void* buffer, size_t bytes);

class LPulsePlayback {
public:
  LPulsePlayback();
  ~LPulsePlayback();
  LPulsePlayback(const LPulsePlayback&) = delete;
  LPulsePlayback& operator=(const LPulsePlayback&) = delete;

  // Connects a stopped stream to the sink (null or empty: the server's
  // default, followed when it changes). deviceChannels maps stream channel i
  // to the sink's channel deviceChannels[i] (null: the server's own map).
  bool Open(const char* sinkName, int rate, int channels, const int* deviceChannels,
            LPulseRenderProc render, void* user);
  void Close();
  bool IsOpen() const { return m_impl != nullptr; }
  // Asks the render function for what the server wants at once, then lets
  // the stream play.
  bool Start();
  // Stops playing and drops what the server still holds.
  void Stop();
  // The most frames the render function is asked for in one call.
  int GetMaxFramesPerSlice() const;
  // The server's index of the sink the stream plays on; -1 when unknown.
  int64_t GetSinkIndex() const;

  struct Impl;

private:
  Impl* m_impl = nullptr;
};

// A record stream of interleaved float frames from a source (null or empty:
// the default source). The capture function runs on the stream's own event
// thread and must not block.
typedef void (*LPulseCaptureProc)(void* user, const float* frames, size_t frameCount);

class LPulseRecord {
public:
  LPulseRecord();
  ~LPulseRecord();
  LPulseRecord(const LPulseRecord&) = delete;
  LPulseRecord& operator=(const LPulseRecord&) = delete;

  // rate and channels 0 take the source's own.
  bool Open(const char* sourceName, int rate, int channels, LPulseCaptureProc capture, void* user);
  void Close();
  bool IsOpen() const { return m_impl != nullptr; }
  int GetRate() const;
  int GetChannels() const;

  struct Impl;

private:
  Impl* m_impl = nullptr;
};
