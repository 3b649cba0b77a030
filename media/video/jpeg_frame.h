// Frames from JPEG pictures (the frames of motion-JPEG cameras, local and on
// the network) and from the raw buffers of capture devices. Every input is
// treated as hostile: sizes are checked before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/video/video_frame.h"

// Largest picture taken from a device or a camera, per side and in pixels.
constexpr int kCameraMaxSide = 16384;
constexpr uint64_t kCameraMaxPixels = uint64_t(1) << 26;

// Whether width x height is a picture size we accept from outside.
bool LCameraSizeIsAcceptable(int64_t width, int64_t height);

// Decodes a JPEG into a planar 4:2:0 full-range frame of its own size with
// the time given. False (frame untouched) when the data is no JPEG of an
// acceptable size or does not decode.
bool LDecodeJPEGFrame(const uint8_t* data, size_t size, int64_t timeMs, LVideoFrame& frame);

// A raw device buffer of packed 4:2:2 (Y0 U Y1 V) or NV12 rows (stride bytes
// apart; 0: tightly packed) into a frame of the same layout. False when the
// buffer is too short for the size or the size is not acceptable.
bool LCopyYUYVFrame(const uint8_t* data, size_t size, int width, int height, size_t stride, int64_t timeMs,
                    LVideoFrame& frame);
bool LCopyNV12Frame(const uint8_t* data, size_t size, int width, int height, size_t stride, int64_t timeMs,
                    LVideoFrame& frame);
