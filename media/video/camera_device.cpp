/*
 * Finds capture devices by name, lists their formats and turns one into a live video source.
 * Device access goes through a replaceable backend, so lookup, format listing and opening work the
 * same on an installed layer as on the system's own. A format index travels from the device record
 * through the format list back to a concrete size and pixel format, with which the source opens
 * its stream at construction. Frames flow only after Start: ReadFrame polls the stream, converts
 * the packet and moves its device time onto the capture clock.
 */
#include "media/video/camera_device.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "core/threads/process_interface.h"
#include "media/image/video_format.h"
#include "media/video/fit_size_node.h"
#include "media/video/jpeg_frame.h"

namespace {

// The system's capture devices.
class LV4L2CameraStream : public LCameraStream {
 public:
  // Takes ownership of the opened capture, which lives exactly as long as the stream.
  explicit LV4L2CameraStream(std::unique_ptr<LV4L2Capture> capture) : m_capture(std::move(capture)) {}
  bool Start(std::string* error) override { return m_capture->Start(error); }
  int Read(LCameraPacket* packet, int waitMs) override { return m_capture->Read(packet, waitMs); }
  void Stop() override { m_capture->Stop(); }

 private:
  std::unique_ptr<LV4L2Capture> m_capture;
};

class LV4L2CameraBackend : public LCameraBackend {
 public:
  std::vector<LCameraDeviceInfo> ListDevices() override {
    std::vector<LCameraDeviceInfo> out;
    // The device's name serves as the moniker and its path as the id, which Open later hands back
    // to the system.
    for (const LV4L2DeviceInfo& d : LV4L2ListDevices()) out.push_back(LCameraDeviceInfo{d.name, d.path, d.sizes});
    return out;
  }
  std::unique_ptr<LCameraStream> Open(const LCameraDeviceInfo& device, const LCameraFrameSize& size,
                                      std::string* error) override {
    std::unique_ptr<LV4L2Capture> capture =
        LV4L2Capture::Open(device.id, size.fourcc, size.width, size.height, size.maxRate, error);
    if (!capture) return nullptr;
    return std::make_unique<LV4L2CameraStream>(std::move(capture));
  }
};

// Guards the pointer alone, not calls made on the backend after it has been fetched.
std::mutex g_backendLock;
LCameraBackend* g_backend = nullptr;

// Formats other than the two raw ones, MJPEG among them, are announced as full-range I420.
int FormatOfFourCC(uint32_t fourcc) {
  if (fourcc == kLV4L2FormatYUYV) return kLPixelFormatYUY2;
  if (fourcc == kLV4L2FormatNV12) return kLPixelFormatNV12;
  return kLPixelFormatI420Full;
}

// Longest single wait on the stream, so that ReadFrame notices a stop request between slices.
constexpr int kReadSliceMs = 100;

}  // namespace

LCameraBackend* LGetCameraBackend() {
  std::lock_guard<std::mutex> lock(g_backendLock);
  if (!g_backend) {
    static LV4L2CameraBackend system;
    return &system;
  }
  return g_backend;
}

void LSetCameraBackend(LCameraBackend* backend) {
  std::lock_guard<std::mutex> lock(g_backendLock);
  g_backend = backend;
}

// The match is exact, case included, and the first device wins when two share a name.
bool LFindCameraDevice(const char* moniker, LCameraDeviceInfo* device) {
  if (!moniker || !*moniker) return false;
  for (LCameraDeviceInfo& d : LGetCameraBackend()->ListDevices()) {
    if (d.name == moniker) {
      *device = d;
      return true;
    }
  }
  return false;
}

bool LChooseCameraFrameSize(const LCameraDeviceInfo& device, int formatIndex, LCameraFrameSize* size) {
  if (formatIndex < 0) return false;
  // Must start as null, because the listing call frees whatever list it is handed.
  LCaptureDeviceFormatRecord* list = nullptr;
  const int count = LListCaptureDeviceFormats(device.name.c_str(), &list);
  bool found = false;
  const LCaptureDeviceFormatRecord* record = list;
  for (int i = 0; record && i < formatIndex; ++i) record = record->next;
  if (record && formatIndex < count) {
    const int width = record->format.GetWidth(), height = record->format.GetHeight();
    for (const LCameraFrameSize& s : device.sizes) {
      if (s.width != width || s.height != height) continue;
      // The first match is taken unconditionally, since size holds nothing to compare with yet.
      // After that, MJPEG at 60 beats YUYV at 30, but at 30 each YUYV replaces MJPEG.
      const bool better =
          !found || s.maxRate > size->maxRate ||
          (s.maxRate == size->maxRate && size->fourcc == kLV4L2FormatMJPEG && s.fourcc != kLV4L2FormatMJPEG);
      if (better) *size = s;
      found = true;
    }
  }
  LCaptureDeviceFormatListDeleteAll(list);
  return found;
}

// Opens the device without starting it. A failed open leaves no stream and sets the error state,
// which the creator checks.
LCameraVideoSource::LCameraVideoSource(const LCameraDeviceInfo& device, const LCameraFrameSize& size, double frameRate)
    : m_device(device), m_size(size) {
  m_clock.Reset();
  m_format.Set(FormatOfFourCC(size.fourcc), size.width, size.height);
  m_format.SetSquarePixels();
  m_format.SetFrameRate(frameRate);
  m_duration = kVideoDurationUnknown;
  std::string error;
  m_stream = LGetCameraBackend()->Open(device, size, &error);
  if (!m_stream) SetError(kVideoErrorCannotDeliver);
}

LCameraVideoSource::~LCameraVideoSource() { Stop(); }

bool LCameraVideoSource::Start(LSyncClockBase* clock) {
  if (!m_stream) return false;
  // Makes the next frame set the time offset anew. This happens even when the stream is already
  // running, so a second Start realigns the times without restarting the device.
  m_timeOffset = -1;
  if (clock) m_clock.startTick = clock->startTick;
  if (m_started) return true;
  std::string error;
  m_started = m_stream->Start(&error);
  return m_started;
}

bool LCameraVideoSource::Stop() {
  if (!m_stream || !m_started) return false;
  m_stream->Stop();
  m_started = false;
  return true;
}

bool LCameraVideoSource::ConvertPacket(const LCameraPacket& packet, LVideoFrame& frame) {
  if (packet.fourcc == kLV4L2FormatMJPEG) return LDecodeJPEGFrame(packet.data, packet.size, 0, frame);
  if (packet.fourcc == kLV4L2FormatYUYV)
    return LCopyYUYVFrame(packet.data, packet.size, packet.width, packet.height, packet.stride, 0, frame);
  if (packet.fourcc == kLV4L2FormatNV12)
    return LCopyNV12Frame(packet.data, packet.size, packet.width, packet.height, packet.stride, 0, frame);
  return false;
}

// Returns false on a stop request, on timeout, or when not started. A wait of 250 ms is read in
// slices of about 100, 100 and 50; a wait of 0 returns before the stream is read.
bool LCameraVideoSource::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (HasError() || !m_started) return false;
  const uint32_t begin = LGetCaptureTickCount();
  for (;;) {
    if (owner && owner->IsToStop()) return false;
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps.
    const uint32_t spent = LGetCaptureTickCount() - begin;
    if (waitMs != kVideoWaitForever && spent >= waitMs) return false;
    const uint32_t left = waitMs == kVideoWaitForever ? kReadSliceMs : waitMs - spent;
    LCameraPacket packet;
    const int r = m_stream->Read(&packet, int(std::min<uint32_t>(left, kReadSliceMs)));
    if (r < 0) {
      // The device went away: the capture ends when no frame comes.
      if (owner) owner->ProcessWait(kReadSliceMs);
      continue;
    }
    if (r == 0) continue;
    // A buffer that does not convert (a damaged picture) is dropped.
    if (!ConvertPacket(packet, frame)) continue;
    const int64_t deviceMs = packet.timestampUs / 1000;
    // If the first frame is stamped 50040 ms when the clock shows 40, the offset is 50000, and a
    // frame stamped 50073 gets time 73.
    if (m_timeOffset == -1) m_timeOffset = deviceMs - m_clock.GetElapsed();
    frame.SetTime(deviceMs - m_timeOffset);
    // Pictures of another size than announced are taken as they come.
    return true;
  }
}

LVideoSourcePtr CreateCameraVideoSource(const LVideoCaptureDevice& record) {
  const char* moniker = record.moniker.GetText();
  if (!moniker || !*moniker) return LVideoSourcePtr();
  LCameraDeviceInfo device;
  bool byName = LFindCameraDevice(moniker, &device);
  // With no device of that name, take the first one that has both a name and sizes.
  if (!byName) {
    const std::vector<LCameraDeviceInfo> devices = LGetCameraBackend()->ListDevices();
    bool any = false;
    for (const LCameraDeviceInfo& d : devices) {
      if (d.name.empty() || d.sizes.empty()) continue;
      device = d;
      any = true;
      break;
    }
    if (!any) return LVideoSourcePtr();
  }
  LCameraFrameSize size;
  double rate = 30.0;
  // The record's index counts only for the device it names. A substitute device, or an index that
  // fails, falls to entry 0 at 30 fps.
  if (byName && LChooseCameraFrameSize(device, record.formatIndex, &size)) {
    if (size.maxRate > 0) rate = size.maxRate;
  } else if (!LChooseCameraFrameSize(device, 0, &size)) {
    return LVideoSourcePtr();
  }
  LVideoSourcePtr source(new LCameraVideoSource(device, size, rate));
  if (source.HasError()) return LVideoSourcePtr();
  if (record.aspect.IsSet()) {
    const LRational dar = source.GetFormat().GetDisplayAspectRatio();
    // Cross-multiplying in 64 bits compares the ratios without rounding or overflow.
    if (dar.numerator == 0 || dar.denominator == 0 ||
        int64_t(dar.numerator) * record.aspect.y != int64_t(dar.denominator) * record.aspect.x) {
      const int height = source.GetFormat().GetHeight();
      // The height stays and the width follows the aspect, rounded up to even: 4:3 at height 720
      // gives 960, and 16:9 at 480 gives 853, then 854.
      int64_t width = int64_t(record.aspect.x) * height / record.aspect.y;
      if (width < 0) width = 0;
      width = (width + 1) & ~int64_t(1);
      source = LMakeCenterToSizeSource(source, int(width), height);
    }
  }
  return source;
}

int LCaptureAuthorizationStatus(bool) { return kCaptureAuthorizationAuthorized; }
bool LCaptureIsVideoAccessAuthorized() { return true; }
bool LCaptureIsAudioAccessAuthorized() { return true; }

bool LCaptureRequestAccess(bool, void (*completion)(void* user, bool granted), void* user) {
  // The completion runs inside this call, so whatever it uses must be ready beforehand.
  if (completion) completion(user, true);
  return true;
}

// ---- device lists of the monikers ----

bool LVideoCaptureDevice::CanOpen() const {
  // Really opens the device for a moment, without starting it, and releases it on return.
  LVideoSourcePtr source = CreateCameraVideoSource(*this);
  return !source.IsNull() && source.IsOK();
}

bool LIsMuxedCaptureDevice(const char* moniker) {
  (void)moniker;
  return false;
}

void LGetFirstCaptureDeviceName(LVideoCaptureDevice* device, int kind) {
  // Emptied first, so an empty moniker tells the caller that nothing was found or that bit 0 of
  // kind was not set.
  device->moniker.Empty();
  if (!(kind & 1)) return;
  for (const LCameraDeviceInfo& d : LGetCameraBackend()->ListDevices()) {
    if (d.name.empty()) continue;
    device->moniker = d.name.c_str();
    return;
  }
}

int LListCaptureDeviceFormats(const char* moniker, LCaptureDeviceFormatRecord** list) {
  // The caller's old list is freed first, so the pointer must be null or a valid list. Passing no
  // list just counts.
  if (list) {
    LCaptureDeviceFormatListDeleteAll(*list);
    *list = nullptr;
  }
  if (!moniker || !*moniker) return 0;
  for (const LCameraDeviceInfo& d : LGetCameraBackend()->ListDevices()) {
    // Case is ignored here, and the first match ends the search even if none of its sizes is
    // acceptable.
    if (strcasecmp(d.name.c_str(), moniker) != 0) continue;
    LCaptureDeviceFormatRecord* own = nullptr;
    int count = 0;
    for (const LCameraFrameSize& s : d.sizes) {
      if (!LCameraSizeIsAcceptable(s.width, s.height)) continue;
      const LVideoFormat format = LMakeCaptureDeviceFormat(s.width, s.height, s.maxRate > 0, s.minRate, s.maxRate);
      if (LCaptureDeviceFormatListAdd(&own, format)) ++count;
    }
    if (list)
      *list = own;
    else
      LCaptureDeviceFormatListDeleteAll(own);
    return count;
  }
  return 0;
}
