// The picture a frame capture records while its device does not answer:
// resource image 417 with the device text drawn into it, fitted to the
// capture's format.
//
// Loading the resource and drawing text belong to the painting layer above
// this one, so the program installs the painter that makes the picture
// (gui/paint/capture_placeholder_painter.h). Without a painter, or when the
// painter has no picture, a capture records no placeholder.
#pragma once

#include "media/image/image_buffer.h"

class LVideoFormat;
class LVideoFrame;

constexpr int kCapturePlaceholderImageId = 417;
constexpr const char* kCapturePlaceholderText = "Video device is not responding.\nPlease, check device connection.";
// The text's rectangle in the picture's pixels, and its font.
constexpr int kCapturePlaceholderTextLeft = 125;
constexpr int kCapturePlaceholderTextTop = 105;
constexpr int kCapturePlaceholderTextWidth = 380;
constexpr int kCapturePlaceholderTextHeight = 100;
constexpr double kCapturePlaceholderFontSize = 26.0;
constexpr int kCapturePlaceholderFontWeight = 400;

// Fills picture with the placeholder picture (any size, B,G,R,A); false
// when there is none. Called on capture threads, once per capture.
using LCapturePlaceholderPainter = bool (*)(LImageBuffer& picture);

// Installs the painter (null: none); any thread.
void LCaptureSetPlaceholderPainter(LCapturePlaceholderPainter painter);
LCapturePlaceholderPainter LCaptureGetPlaceholderPainter();

// The picture fitted to format (scaled with its aspect kept, centred,
// converted) into frame, time 0. False for an invalid picture or format.
bool LCaptureFitPlaceholder(const LImageBuffer& picture, const LVideoFormat& format, LVideoFrame& frame);
// The installed painter's picture fitted to format; false without one.
bool LCaptureMakePlaceholderFrame(const LVideoFormat& format, LVideoFrame& frame);
