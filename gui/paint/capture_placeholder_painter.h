// The painter of the picture a frame capture records while its video device
// does not answer (media/video/capture_placeholder.h): the bundle's image
// 417 with the device text drawn into its text band.
#pragma once

class LImageBuffer;

// Fills picture (B,G,R,A at the image's size); false when the image cannot
// be loaded. The text is drawn when the application's font database exists
// (a QGuiApplication); any thread.
bool LPaintCapturePlaceholder(LImageBuffer& picture);
// Makes it the painter of every frame capture from now on.
void LInstallCapturePlaceholderPainter();
