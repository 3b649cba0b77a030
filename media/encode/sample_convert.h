// Float samples to the integer forms the encoders and writers store:
// libavcodec's packed sample formats and big-endian PCM.
#pragma once

#include <cstdint>

// x x 2147483647 rounded half away from zero, saturated to the 32-bit range;
// NaN becomes 0.
int32_t LFloatToPCM32(float x);

// count samples into the packed form of an FFmpeg sample format (a planar
// format takes its packed form): U8 (x x 127 + 128, truncated), S16, S32
// (rounded half away from zero, saturated) or FLT (copied). False, nothing
// written, for any other format or when libavutil is missing.
bool ConvertSamples(const float* in, void* out, int64_t count, int sampleFormat);

// Big-endian PCM, rounded half away from zero and saturated: 16 bits
// (x x 32767), and the top 24 bits of the 32-bit value (x x 2147483647).
void PackPCM16BE(uint8_t* out, const float* in, int64_t count);
void PackPCM24BE(uint8_t* out, const float* in, int64_t count);
