// Analysis and packet steps of the TGA writer, for its tests.
#pragma once

#include <cstdint>

class LImageBuffer;

// Distinct pixel values (the first 256 stored in colours, sorted), or
// 0xFFFFFFFF when there are more than 256; 0 for an image without pixels.
uint32_t CountImageColors(const LImageBuffer& image, uint32_t* colours, bool& hasAlpha, bool& isGrey);
// Length and kind of the next packet among count (at most 128) pixels.
int FindTGAPacket(const uint32_t* pixels, int count, bool& isRun);
