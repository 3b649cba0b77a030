// Video monikers: the one text that names the video source of a capture.
//
// A screen moniker packs the capture settings of the screen source into the
// text, a network-camera moniker carries the camera's URL and credentials
// percent-encoded, and any other text is the name of a camera or capture
// device. LVideoCaptureDevice carries a moniker with its chosen format and
// forced aspect ratio; the device lists offer what can be chosen.
#pragma once

#include <cstdint>

#include "core/base/string_long.h"
#include "core/base/rectangle.h"
#include "media/image/video_format.h"

// Both prefixes are 16 bytes long.
extern const char kScreenCaptureMonikerPrefix[];  // "KOVScreenCapture"
extern const char kIPCameraMonikerPrefix[];       // "KOVIPCamrCapture"
constexpr int kMonikerPrefixLength = 16;
// Bytes kept of one network-camera value, encoded or decoded (plus the zero).
constexpr int kIPCameraValueSize = 260;

// The fields of a screen moniker, in the order the text holds them.
struct LScreenCaptureMonikerFields {
  LRectangle rect;          // capture rectangle in screen pixels
  double frameRate = 30.0;  // frames per second
  int screen = 0;           // 1-based; 0 or less: the first screen
  uint64_t ownWindow = 0;   // the program's own window; 0 when `window` is captured
  int outputWidth = 0;      // size of the delivered frames; 0: the source's own
  int outputHeight = 0;
  bool toFile = false;      // record through the system movie output
  bool sixteenBit = false;  // written from the setting; always read as off
  bool cursor = true;
  bool highlight = true;
  bool billboard = true;
  int window = 0;  // the window captured when ownWindow is 0
};

// "KOVScreenCapture %d %d %d %d %lf %d %llu %d %d %d %d %d %d %d %d" of the
// fields (flags written as 0 or 1).
void LFormatScreenCaptureMoniker(LStringLongTemplate<char>* out, const LRectangle& rect, int screen, uint64_t ownWindow,
                                 int outputWidth, int outputHeight, bool toFile, double frameRate, bool sixteenBit,
                                 bool cursor, bool highlight, bool billboard, int window);
// Reads the fields back in order. A field missing from the text leaves
// frameRate, screen and window as the caller set them, and gives 0 for the
// rectangle, own window, output size and the movie-file flag, and true for
// cursor, highlight and billboard. A flag is on only when its number is
// exactly 1; the 16-bit flag is always off. False (fields untouched) when
// the text does not begin with the screen prefix.
bool LParseScreenCaptureMoniker(const char* text, LScreenCaptureMonikerFields* fields);

// "KOVIPCamrCapture&url=%s", then "&user=%s" and "&password=%s" when not
// empty; each value percent-encoded (letters, digits and ! - . _ ~ stay)
// and cut at 259 bytes without splitting an escape.
void LFormatIPCameraMoniker(LStringLongTemplate<char>* out, const char* url, const char* user, const char* password);
// The decoded values (empty when absent; at most 259 bytes each). True when
// the url is not empty.
bool LParseIPCameraMoniker(const char* text, char url[kIPCameraValueSize], char user[kIPCameraValueSize],
                           char password[kIPCameraValueSize]);

bool LMonikerIsScreen(const char* moniker);
bool LMonikerIsIPCamera(const char* moniker);
// Neither a screen nor a network-camera moniker.
bool LMonikerIsCaptureDevice(const char* moniker);

struct LAspectRatio {
  int x = 0;
  int y = 0;
  bool IsSet() const { return x != 0 && y != 0; }
  // Both set and x:y equals 16:9.
  bool IsWide() const { return IsSet() && int64_t(x) * 9 == int64_t(y) * 16; }
};

// A chosen video source: its moniker, its format index in the device's
// format list (-1 none) and a forced display aspect ratio (0:0 none).
class LVideoCaptureDevice {
 public:
  LVideoCaptureDevice() = default;
  LVideoCaptureDevice(const char* moniker, int formatIndex, LAspectRatio aspect);

  // Whether the camera or capture device it names opens without error.
  bool CanOpen() const;

  LStringLongTemplate<char> moniker;
  int formatIndex = -1;
  LAspectRatio aspect;
};

// A device format list, best first (more pixels, then a higher nominal rate).
struct LCaptureDeviceFormatRecord {
  LCaptureDeviceFormatRecord* next = nullptr;
  LVideoFormat format;
};
void LCaptureDeviceFormatListDeleteAll(LCaptureDeviceFormatRecord* list);
// The record of one device format: pixel format 0, the size, square pixels,
// nominal rate 30; the highest and lowest rate of the first frame-rate range
// (30, 0 and fixed without one), variable when they differ by more than
// 2^-23 in single precision.
LVideoFormat LMakeCaptureDeviceFormat(int width, int height, bool hasRange, double minRate, double maxRate);
// Adds a format in the list order: dropped (false) when one with the same
// display aspect ratio, size and pixel format is listed; otherwise before
// the first record it ranks above, after its equals.
bool LCaptureDeviceFormatListAdd(LCaptureDeviceFormatRecord** list, const LVideoFormat& format);

// Camera and capture devices (camera_device.cpp). No device here carries
// sound and pictures in one stream, so no name is muxed.
bool LIsMuxedCaptureDevice(const char* moniker);
// Clears the moniker, then takes the first device of the kind (bit 0 video;
// else bits 1 or 2 muxed) with a name.
void LGetFirstCaptureDeviceName(LVideoCaptureDevice* device, int kind);
// Builds the format list of the named device (name compared ignoring case);
// the number of records, 0 when the device is not found.
int LListCaptureDeviceFormats(const char* moniker, LCaptureDeviceFormatRecord** list);
