// Cameras and capture devices through the kernel's video capture interface.
// Plain types only: the device list with the formats, frame sizes and frame
// rates each device offers, and a streaming capture of one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Pixel formats we capture, as the kernel's four-character codes.
constexpr uint32_t LV4L2FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kLV4L2FormatYUYV = LV4L2FourCC('Y', 'U', 'Y', 'V');
constexpr uint32_t kLV4L2FormatNV12 = LV4L2FourCC('N', 'V', '1', '2');
constexpr uint32_t kLV4L2FormatMJPEG = LV4L2FourCC('M', 'J', 'P', 'G');

// One size of one pixel format with the rates the device offers for it.
struct LV4L2FrameSize {
  uint32_t fourcc = 0;
  int width = 0;
  int height = 0;
  double minRate = 0;  // frames per second; both 0 when the device names none
  double maxRate = 0;
};

struct LV4L2DeviceInfo {
  std::string path;                   // "/dev/video0"
  std::string name;                   // the card name the driver gives
  std::string busInfo;                // stable per port
  std::vector<LV4L2FrameSize> sizes;  // only the formats we capture
};

// The capture devices present (those with video capture and streaming), in
// the order of their device nodes.
std::vector<LV4L2DeviceInfo> LV4L2ListDevices();

// One captured buffer, lent until the next Read or Stop.
struct LV4L2Buffer {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t fourcc = 0;
  int width = 0;
  int height = 0;
  size_t stride = 0;        // bytes per row of the first plane
  int64_t timestampUs = 0;  // the driver's time stamp (monotonic clock)
};

class LV4L2Capture {
 public:
  ~LV4L2Capture();
  // Opens the device and sets the format, size and rate (rate 0 leaves the
  // device's). The device may adjust the size: read it back from Read's
  // buffers. Null with *error set when the device refuses.
  static std::unique_ptr<LV4L2Capture> Open(const std::string& path, uint32_t fourcc, int width, int height,
                                            double rate, std::string* error);
  bool Start(std::string* error);
  // Waits up to waitMs for the next buffer: 1 a buffer, 0 nothing yet, -1
  // the device failed (unplugged).
  int Read(LV4L2Buffer* buffer, int waitMs);
  void Stop();

 private:
  LV4L2Capture() = default;
  void Requeue();

  int m_fd = -1;
  uint32_t m_fourcc = 0;
  int m_width = 0;
  int m_height = 0;
  size_t m_stride = 0;
  struct Mapping {
    void* start;
    size_t length;
  };
  std::vector<Mapping> m_buffers;
  int m_lent = -1;
  bool m_streaming = false;
};
