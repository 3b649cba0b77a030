/*
 * Scales, rounds and clamps float samples into integer PCM, or copies them unchanged, keeping no
 * state between calls. ConvertSamples picks its loop by the packed form of the format asked for.
 * Its 32-bit loop and the 24-bit packer share LFloatToPCM32; the 16-bit paths use LFloatToPCM16.
 */
#include "media/encode/sample_convert.h"

#include <cmath>
#include <cstring>

#include "media/ffmpeg/ffmpeg_library.h"
#include "media/sound/sound_samples.h"

int32_t LFloatToPCM32(float x) {
  if (std::isnan(x)) return 0;
  const double v = double(x) * 2147483647.0;
  // Clamped before the cast, because converting an out-of-range double to int32_t is undefined.
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v >= 0 ? v + 0.5 : v - 0.5);
}

bool ConvertSamples(const float* in, void* out, int64_t count, int sampleFormat) {
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!in || !out || count < 0 || !library->av_get_alt_sample_fmt) return false;
  switch (library->av_get_alt_sample_fmt(AVSampleFormat(sampleFormat), 0)) {
    case AV_SAMPLE_FMT_U8: {
      auto* p = static_cast<uint8_t*>(out);
      for (int64_t i = 0; i < count; i++) {
        // With the clamp the result stays within 1 to 255; NaN gives 128, the silent level.
        const float x = std::isnan(in[i]) ? 0.0f : std::fmax(-1.0f, std::fmin(1.0f, in[i]));
        p[i] = uint8_t(int(x * 127.0f + 128.0f));
      }
      return true;
    }
    case AV_SAMPLE_FMT_S16:
      LFloatToPCM16(static_cast<int16_t*>(out), in, count);
      return true;
    case AV_SAMPLE_FMT_S32: {
      auto* p = static_cast<int32_t*>(out);
      for (int64_t i = 0; i < count; i++) p[i] = LFloatToPCM32(in[i]);
      return true;
    }
    case AV_SAMPLE_FMT_FLT:
      memcpy(out, in, size_t(count) * sizeof(float));
      return true;
    default:
      return false;
  }
}

void PackPCM16BE(uint8_t* out, const float* in, int64_t count) {
  for (int64_t i = 0; i < count; i++) {
    int16_t v = 0;
    LFloatToPCM16(&v, in + i, 1);
    out[2 * i] = uint8_t(uint16_t(v) >> 8);
    out[2 * i + 1] = uint8_t(v);
  }
}

void PackPCM24BE(uint8_t* out, const float* in, int64_t count) {
  for (int64_t i = 0; i < count; i++) {
    // The lowest 8 bits are cut off, not rounded: 0x0000FBA9 is stored as 00 00 FB.
    const uint32_t v = uint32_t(LFloatToPCM32(in[i]));
    out[3 * i] = uint8_t(v >> 24);
    out[3 * i + 1] = uint8_t(v >> 16);
    out[3 * i + 2] = uint8_t(v >> 8);
  }
}
