// The virtual output device "Movra Virtual Device": the driver's object
// model, its 22 operations and the state they share.
#pragma once

#include <mutex>

#include "driver/audio_plugin.h"

// Object ids the driver presents (4 to 7 stay unused: no input side).
enum : LAudioObjectID {
  kLVADObjectPlugIn = 1,
  kLVADObjectBox = 2,
  kLVADObjectDevice = 3,
  kLVADObjectStream = 8,
  kLVADObjectVolume = 9,
  kLVADObjectMute = 10,
  kLVADObjectDataSource = 11,
  kLVADObjectDataDestination = 12,
};

constexpr uint32_t kLVADZeroTimeStampPeriod = 16384;

struct LVADDriverState {
  std::mutex stateMutex;
  bool boxAcquired = true;
  double sampleRate = 44100.0;
  bool streamActive = true;
  std::mutex ioMutex;
  uint32_t referenceCount = 0;
  const LAudioServerPlugInHostInterface* host = nullptr;
  char* boxName = nullptr;  // malloc'd; null when none
  double hostTicksPerFrame = 0;
  uint64_t ioRunningCount = 0;
  float volume = 0.0f;
  bool mute = false;
  uint32_t dataSourceItem = 0;
  uint32_t dataDestinationItem = 0;
  uint64_t timeStampCount = 0;
  uint64_t anchorHostTime = 0;
};

// The reference the audio server calls the driver through.
LAudioServerPlugInDriverRef LVADGetDriverRef();
// The shared state (tests look at it and reset it).
LVADDriverState& LVADGetDriverState();
void LVADResetDriverStateForTests();
// The host clock: CLOCK_MONOTONIC in nanoseconds, one tick each.
uint64_t LVADGetHostTime();

extern "C" {
void* LVirtualAudioDevice_Create(void* allocator, const uint8_t typeUUID[16]);
void LVADPluginConnectToXPCService();
void LVADPluginConnectToApp();
bool LVADServerIsConnectionValid();
void LVADSendAudioData(const void* data, int32_t bytes);
void LVADSendVolumeChanged(double volume);
}
