// Cameras and capture devices: the device layer under the camera source (the
// system's capture devices, or a stand-in a test installs), the camera video
// source, and the camera access answers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/video/capture_moniker.h"
#include "media/video/video_source.h"
#include "platform/sys/v4l2/v4l2.h"

// What a device offers: its formats, sizes and rates.
using LCameraFrameSize = LV4L2FrameSize;
// One captured buffer, lent by the stream until its next Read or Stop.
using LCameraPacket = LV4L2Buffer;

struct LCameraDeviceInfo {
  std::string name;  // the moniker of the device
  std::string id;    // where the layer finds it
  std::vector<LCameraFrameSize> sizes;
};

class LCameraStream {
 public:
  virtual ~LCameraStream() = default;
  virtual bool Start(std::string* error) = 0;
  // 1 a packet, 0 nothing within waitMs, -1 the device failed.
  virtual int Read(LCameraPacket* packet, int waitMs) = 0;
  virtual void Stop() = 0;
};

class LCameraBackend {
 public:
  virtual ~LCameraBackend() = default;
  virtual std::vector<LCameraDeviceInfo> ListDevices() = 0;
  virtual std::unique_ptr<LCameraStream> Open(const LCameraDeviceInfo& device, const LCameraFrameSize& size,
                                              std::string* error) = 0;
};

// The layer in use: the system's devices unless one was installed.
LCameraBackend* LGetCameraBackend();
// Installs a layer (null: the system's again); the caller keeps it alive.
void LSetCameraBackend(LCameraBackend* backend);

// The device a moniker names, by its name; false when none is present.
bool LFindCameraDevice(const char* moniker, LCameraDeviceInfo* device);
// The capture choice behind entry formatIndex of the device's format list
// (LListCaptureDeviceFormats): of the formats at that size the one with the
// highest rate, uncompressed first at equal rates. False past the end.
bool LChooseCameraFrameSize(const LCameraDeviceInfo& device, int formatIndex, LCameraFrameSize* size);

// The live source of a camera or capture device. Frames carry the time of
// the capture clock at which the first one arrived, and later ones keep
// their distance in the device's own time stamps from it.
class LCameraVideoSource : public LVideoSourceBase {
 public:
  LCameraVideoSource(const LCameraDeviceInfo& device, const LCameraFrameSize& size, double frameRate);
  ~LCameraVideoSource() override;

  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
  bool Seek(int64_t) override { return false; }
  bool Start(LSyncClockBase* clock) override;
  bool Stop() override;

  const LCameraDeviceInfo& GetDevice() const { return m_device; }

 private:
  bool ConvertPacket(const LCameraPacket& packet, LVideoFrame& frame);

  LCameraDeviceInfo m_device;
  LCameraFrameSize m_size;
  std::unique_ptr<LCameraStream> m_stream;
  bool m_started = false;
  int64_t m_timeOffset = -1;  // device ms minus capture-clock ms of the first frame
  LSyncClockBase m_clock;
};

// The video source of a device record: the device of that name (else the
// first device) with the record's format (else the first format at 30 fps),
// centred to the record's aspect when it differs. The null source when no
// device is present.
LVideoSourcePtr CreateCameraVideoSource(const LVideoCaptureDevice& device);

// Camera and microphone access: the system asks nobody, so access is always
// granted and a request answers at once.
enum : int { kCaptureAuthorizationAuthorized = 3 };
int LCaptureAuthorizationStatus(bool video);
bool LCaptureIsVideoAccessAuthorized();
bool LCaptureIsAudioAccessAuthorized();
// Calls completion(granted = true) at once when given; answers true.
bool LCaptureRequestAccess(bool video, void (*completion)(void* user, bool granted), void* user);
