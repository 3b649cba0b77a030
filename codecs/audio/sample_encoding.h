// Sample encodings of audio files and the conversions between them and
// 32-bit float samples. The integer encoders clamp samples outside -1..+1
// to the largest stored value instead of wrapping around.
#pragma once

#include <cstdint>

enum class LSampleEncoding {
  S8,
  S8Rounded,
  U8,
  S16LE,
  S16BE,
  S24LE,
  S24BE,
  S32LE,
  S32BE,
  F32LE,
  F32BE,
  F64BE,
  ALaw,
  MuLaw,
};

// Bytes of one stored sample.
int LSampleEncodingBytes(LSampleEncoding encoding);
// The peak bound a reader of the encoding reports.
float LSampleEncodingPeak(LSampleEncoding encoding);
// Decodes count stored samples into floats; stored floats that are not
// finite numbers (or beyond the float range) become 0.
void LDecodeSamples(LSampleEncoding encoding, float* out, const uint8_t* in, int64_t count);
// Encodes count floats; false for an encoding that has no writer (S24LE,
// S32LE).
bool LEncodeSamples(LSampleEncoding encoding, uint8_t* out, const float* in, int64_t count);

// G.711 expansions to 16-bit linear and compressions from it.
int16_t LG711ALawToLinear(uint8_t code);
int16_t LG711ULawToLinear(uint8_t code);
uint8_t LLinearToG711ALaw(int16_t linear);
uint8_t LLinearToG711ULaw(int16_t linear);

// Signed 16-bit little-endian samples / 32767, and (x - 128) / 127 of
// unsigned bytes.
void LConvertS16ToFloat(float* out, const uint8_t* in, int64_t count);
void LConvertU8ToFloat(float* out, const uint8_t* in, int64_t count);
// x x 127 + 128 truncated, clamped to 0..255.
void LFloatToPCM8(uint8_t* out, const float* in, int64_t count);
