// The audio host: loads the driver library from its bundle, gives its
// device a null sink of the sound server, feeds the sink's monitor to the
// driver's IO operations and passes the sink's volume and mute on.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "driver/audio_plugin.h"

class LPulseRecord;

class LAudioHost {
 public:
  LAudioHost();
  ~LAudioHost();
  LAudioHost(const LAudioHost&) = delete;
  LAudioHost& operator=(const LAudioHost&) = delete;

  // Loads the driver of the bundle, makes the sink (sinkName, described as
  // the driver's device name) and starts IO. False, with the reason in
  // error, when any step fails; what was made is undone.
  bool Start(const std::string& bundlePath, const std::string& sinkName, const std::string& storagePath);
  // Stops IO, removes the sink and forgets the driver.
  void Stop();
  // Reads the sink's volume and mute and hands changes to the driver.
  void PassVolumeAndMute();

  const std::string& GetError() const { return error; }

  // The host's services the driver calls.
  static LOSStatus PropertiesChanged(const LAudioServerPlugInHostInterface* host, LAudioObjectID object,
                                     uint32_t count, const LAudioObjectPropertyAddress* addresses);
  static LOSStatus CopyFromStorage(const LAudioServerPlugInHostInterface* host, const char* key, LStorageValue* out);
  static LOSStatus WriteToStorage(const LAudioServerPlugInHostInterface* host, const char* key,
                                  const LStorageValue* value);
  static LOSStatus DeleteFromStorage(const LAudioServerPlugInHostInterface* host, const char* key);
  static LOSStatus RequestDeviceConfigurationChange(const LAudioServerPlugInHostInterface* host,
                                                    LAudioObjectID device, uint64_t action, void* info);

 private:
  static void Capture(void* user, const float* frames, size_t frameCount);
  bool OpenRecord(int rate);
  bool SetDriverProperty(LAudioObjectID object, uint32_t selector, const void* data, uint32_t size);

  LAudioServerPlugInHostInterface hostInterface{};
  void* library = nullptr;
  LAudioServerPlugInDriverRef driver = nullptr;
  bool ioStarted = false;
  int64_t sinkModule = -1;
  std::string sinkName;
  std::string storagePath;
  std::mutex storageMutex;
  LPulseRecord* record = nullptr;
  double lastVolume = -1;
  int lastMute = -1;
  std::string error;
};
