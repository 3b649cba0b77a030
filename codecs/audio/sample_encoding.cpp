/*
 * Converts runs of stored audio samples to floats and back, with one switch case per encoding and
 * counts given in samples, not frames. Integer formats are divided by their largest positive value
 * when read and multiplied by it when written, while G.711 goes through 16-bit linear values with
 * a scale of its own. The encoders share two helpers, Rounded and Truncated, which differ in how
 * they treat fractions and in their limits. Nothing here keeps state, so calls are independent of
 * each other.
 */
#include "codecs/audio/sample_encoding.h"

#include <cmath>
#include <cstring>

#include "media/sound/sound_samples.h"
#include "media/sound/sound_source.h"

namespace {

// Scale of G.711 samples: +-1.0 stands for +-32256 in the 16-bit domain.
constexpr float kG711Scale = 32256.0f;

// Built byte by byte, so the result depends neither on the host's byte order nor on the alignment
// of p.
uint32_t Load32BE(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t Load32LE(const uint8_t* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
void Store32BE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// v x scale rounded half away from zero, clamped to -limit..limit.
int64_t Rounded(float v, double scale, double limit) {
  // NaN passes through both comparisons below unchanged, and converting it to an integer is
  // undefined, so it becomes silence here.
  if (std::isnan(v)) return 0;
  double x = double(v) * scale;
  x = x >= 0 ? x + 0.5 : x - 0.5;
  if (x > limit) x = limit;
  // The negative side reaches one step further, as two's complement does: with a limit of 32767,
  // -1.0 gives -32767 and -2.0 gives -32768.
  if (x < -limit - 1) x = -limit - 1;
  return int64_t(x);
}

// Drops the fraction toward zero: 0.5 x 127 = 63.5 gives 63, and -0.5 gives -63. The clamp comes
// before the conversion because a double outside the integer's range must not be converted.
int64_t Truncated(float v, double scale, double low, double high) {
  if (std::isnan(v)) return 0;
  double x = double(v) * scale;
  if (x > high) x = high;
  if (x < low) x = low;
  return int64_t(x);
}

// Finds the first segment whose upper end still holds the value; 8 means that it lies above all of
// them.
int Segment(int value, const int* ends) {
  for (int i = 0; i < 8; i++)
    if (value <= ends[i]) return i;
  return 8;
}

// Full scale maps to 32256, the largest magnitude the A-law expansion yields, so 1.0 survives an
// A-law round trip. Louder samples may still use the rest of the 16-bit range.
int16_t G711Linear(float v) { return int16_t(Truncated(v, kG711Scale, -32768, 32767)); }

}  // namespace

int LSampleEncodingBytes(LSampleEncoding e) {
  switch (e) {
    case LSampleEncoding::S16LE:
    case LSampleEncoding::S16BE:
      return 2;
    case LSampleEncoding::S24LE:
    case LSampleEncoding::S24BE:
      return 3;
    case LSampleEncoding::S32LE:
    case LSampleEncoding::S32BE:
    case LSampleEncoding::F32LE:
    case LSampleEncoding::F32BE:
      return 4;
    case LSampleEncoding::F64BE:
      return 8;
    default:
      return 1;
  }
}

// Stored floats are not confined to full scale, so they report a much wider bound than the integer
// formats. Both G.711 expansions stay within 32256, which is exactly 1.0 after scaling.
float LSampleEncodingPeak(LSampleEncoding e) {
  switch (e) {
    case LSampleEncoding::F32LE:
    case LSampleEncoding::F32BE:
    case LSampleEncoding::F64BE:
      return 16.0f;
    case LSampleEncoding::ALaw:
    case LSampleEncoding::MuLaw:
      return 1.0f;
    default:
      return kLSoundPCM16Bound;
  }
}

// Undoes the 0x55 bit inversion, then rebuilds the middle of the quantisation step. 0xFA becomes
// 0xAF: segment 2, step bits 15, so (240 + 0x108) << 1 = 1008. A-law has no zero: 0xD5 gives 8 and
// 0x55 gives -8.
int16_t LG711ALawToLinear(uint8_t code) {
  code ^= 0x55;
  int t = (code & 0x0F) << 4;
  const int segment = (code & 0x70) >> 4;
  if (segment == 0)
    t += 8;
  else
    t = (t + 0x108) << (segment - 1);
  return int16_t((code & 0x80) ? t : -t);
}

// All bits are stored inverted, so a set sign bit after the inversion means negative. The bias
// 0x84 is added before the shift and taken off afterwards: 0xCE becomes 0x31, (8 + 132) << 3 =
// 1120, less 132 is 988.
int16_t LG711ULawToLinear(uint8_t code) {
  code = uint8_t(~code);
  int t = (((code & 0x0F) << 3) + 0x84) << ((code & 0x70) >> 4);
  return int16_t((code & 0x80) ? 0x84 - t : t - 0x84);
}

// Works on 13-bit magnitudes. 1000 >> 3 = 125 falls in segment 2, 125 >> 2 leaves step bits 15,
// and 0x2F ^ 0xD5 gives 0xFA.
uint8_t LLinearToG711ALaw(int16_t linear) {
  static const int ends[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int value = linear >> 3;
  int mask = 0xD5;
  if (value < 0) {
    mask = 0x55;
    // The extra -1 folds -4096..-1 onto 4095..0, so -32768 still fits the last segment.
    value = -value - 1;
  }
  const int segment = Segment(value, ends);
  if (segment >= 8) return uint8_t(0x7F ^ mask);
  int code = segment << 4;
  // Segments 0 and 1 have the same step size, hence the same shift of 1.
  code |= segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
  return uint8_t(code ^ mask);
}

// Works on 14-bit magnitudes with the bias reduced to match (0x84 >> 2 = 33). 1000 >> 2 = 250,
// plus 33 is 283, in segment 3; 283 >> 4 leaves step bits 1, and 0x31 ^ 0xFF gives 0xCE.
uint8_t LLinearToG711ULaw(int16_t linear) {
  static const int ends[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
  int value = linear >> 2;
  int mask = 0xFF;
  if (value < 0) {
    value = -value;
    mask = 0x7F;
  }
  if (value > 8159) value = 8159;
  value += 0x84 >> 2;
  const int segment = Segment(value, ends);
  // Reached at the clamp, since 8159 + 33 = 8192 is one above the last end; it gives the loudest
  // code of that sign.
  if (segment >= 8) return uint8_t(0x7F ^ mask);
  return uint8_t(((segment << 4) | ((value >> (segment + 1)) & 0x0F)) ^ mask);
}

void LConvertS16ToFloat(float* out, const uint8_t* in, int64_t count) {
  for (int64_t i = 0; i < count; i++) out[i] = float(int16_t(in[2 * i] | in[2 * i + 1] << 8)) / 32767.0f;
}

void LConvertU8ToFloat(float* out, const uint8_t* in, int64_t count) {
  for (int64_t i = 0; i < count; i++) out[i] = float(int(in[i]) - 128) / 127.0f;
}

// Adding 128 after the truncation puts silence at 128, so NaN also ends up there.
void LFloatToPCM8(uint8_t* out, const float* in, int64_t count) {
  for (int64_t i = 0; i < count; i++) out[i] = uint8_t(Truncated(in[i], 127.0, -128, 127) + 128);
}

void LDecodeSamples(LSampleEncoding e, float* out, const uint8_t* in, int64_t count) {
  switch (e) {
    case LSampleEncoding::S8:
    case LSampleEncoding::S8Rounded:
      for (int64_t i = 0; i < count; i++) out[i] = float(int8_t(in[i])) / 127.0f;
      break;
    case LSampleEncoding::U8:
      LConvertU8ToFloat(out, in, count);
      break;
    case LSampleEncoding::S16LE:
      LConvertS16ToFloat(out, in, count);
      break;
    case LSampleEncoding::S16BE:
      for (int64_t i = 0; i < count; i++) out[i] = float(int16_t(in[2 * i] << 8 | in[2 * i + 1])) / 32767.0f;
      break;
    case LSampleEncoding::S24LE:
      for (int64_t i = 0; i < count; i++) {
        const uint8_t* p = in + 3 * i;
        // The three bytes go to the top of a 32-bit word so that the sample's sign bit becomes the
        // word's. The division is done in double because a float cannot hold 2147483647 exactly.
        out[i] = float(double(int32_t(uint32_t(p[2]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 8)) / 2147483647.0);
      }
      break;
    case LSampleEncoding::S24BE:
      for (int64_t i = 0; i < count; i++) {
        const uint8_t* p = in + 3 * i;
        out[i] = float(double(int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8)) / 2147483647.0);
      }
      break;
    case LSampleEncoding::S32LE:
      for (int64_t i = 0; i < count; i++) out[i] = float(double(int32_t(Load32LE(in + 4 * i))) / 2147483647.0);
      break;
    case LSampleEncoding::S32BE:
      for (int64_t i = 0; i < count; i++) out[i] = float(double(int32_t(Load32BE(in + 4 * i))) / 2147483647.0);
      break;
    case LSampleEncoding::F32LE:
      for (int64_t i = 0; i < count; i++) {
        const uint32_t bits = Load32LE(in + 4 * i);
        memcpy(&out[i], &bits, 4);
        if (!std::isfinite(out[i])) out[i] = 0;
      }
      break;
    case LSampleEncoding::F32BE:
      for (int64_t i = 0; i < count; i++) {
        const uint32_t bits = Load32BE(in + 4 * i);
        memcpy(&out[i], &bits, 4);
        if (!std::isfinite(out[i])) out[i] = 0;
      }
      break;
    case LSampleEncoding::F64BE:
      for (int64_t i = 0; i < count; i++) {
        const uint64_t bits = uint64_t(Load32BE(in + 8 * i)) << 32 | Load32BE(in + 8 * i + 4);
        // NaN fails the comparison below as well, so it is stored as 0 along with infinities and
        // huge values.
        double d;
        memcpy(&d, &bits, 8);
        // Beyond the float range is no sample either.
        out[i] = std::fabs(d) <= 3.4e38 ? float(d) : 0;
      }
      break;
    case LSampleEncoding::ALaw:
      for (int64_t i = 0; i < count; i++) out[i] = float(LG711ALawToLinear(in[i])) / kG711Scale;
      break;
    case LSampleEncoding::MuLaw:
      for (int64_t i = 0; i < count; i++) out[i] = float(LG711ULawToLinear(in[i])) / kG711Scale;
      break;
  }
}

bool LEncodeSamples(LSampleEncoding e, uint8_t* out, const float* in, int64_t count) {
  switch (e) {
    case LSampleEncoding::S8:
      for (int64_t i = 0; i < count; i++) out[i] = uint8_t(int8_t(Truncated(in[i], 127.0, -128, 127)));
      return true;
    case LSampleEncoding::S8Rounded:
      for (int64_t i = 0; i < count; i++) out[i] = uint8_t(int8_t(Rounded(in[i], 127.0, 127)));
      return true;
    case LSampleEncoding::U8:
      LFloatToPCM8(out, in, count);
      return true;
    case LSampleEncoding::S16LE:
      for (int64_t i = 0; i < count; i++) {
        const int v = int(Rounded(in[i], 32767.0, 32767));
        out[2 * i] = uint8_t(v);
        out[2 * i + 1] = uint8_t(v >> 8);
      }
      return true;
    case LSampleEncoding::S16BE:
      for (int64_t i = 0; i < count; i++) {
        const int v = int(Rounded(in[i], 32767.0, 32767));
        out[2 * i] = uint8_t(v >> 8);
        out[2 * i + 1] = uint8_t(v);
      }
      return true;
    case LSampleEncoding::S24BE:
      for (int64_t i = 0; i < count; i++) {
        // Scaled as a 32-bit sample, of which the top three bytes are kept: 1.0 becomes 7FFFFFFF
        // and is stored as 7F FF FF.
        const uint32_t v = uint32_t(Rounded(in[i], 2147483647.0, 2147483647.0));
        out[3 * i] = uint8_t(v >> 24);
        out[3 * i + 1] = uint8_t(v >> 16);
        out[3 * i + 2] = uint8_t(v >> 8);
      }
      return true;
    case LSampleEncoding::S32BE:
      for (int64_t i = 0; i < count; i++) Store32BE(out + 4 * i, uint32_t(Rounded(in[i], 2147483647.0, 2147483647.0)));
      return true;
    // The float encodings store values as they come, without clamping, so 2.0 stays 2.0.
    case LSampleEncoding::F32LE:
      memcpy(out, in, size_t(count) * 4);
      return true;
    case LSampleEncoding::F32BE:
      for (int64_t i = 0; i < count; i++) {
        uint32_t bits;
        memcpy(&bits, &in[i], 4);
        Store32BE(out + 4 * i, bits);
      }
      return true;
    case LSampleEncoding::F64BE:
      for (int64_t i = 0; i < count; i++) {
        const double d = in[i];
        uint64_t bits;
        memcpy(&bits, &d, 8);
        Store32BE(out + 8 * i, uint32_t(bits >> 32));
        Store32BE(out + 8 * i + 4, uint32_t(bits));
      }
      return true;
    case LSampleEncoding::ALaw:
      for (int64_t i = 0; i < count; i++) out[i] = LLinearToG711ALaw(G711Linear(in[i]));
      return true;
    case LSampleEncoding::MuLaw:
      for (int64_t i = 0; i < count; i++) out[i] = LLinearToG711ULaw(G711Linear(in[i]));
      return true;
    case LSampleEncoding::S24LE:
    case LSampleEncoding::S32LE:
      return false;
  }
  return false;
}
