/*
 * Wraps the block conversions of sample_encoding.h as calls with a count of one; each public
 * function only fixes the law, so scale and rounding are whatever the block routines use.
 */
#include "codecs/audio/g711_float.h"

#include "codecs/audio/sample_encoding.h"

namespace {

float Decode(LSampleEncoding law, const uint8_t* code) {
  float sample = 0;
  LDecodeSamples(law, &sample, code, 1);
  return sample;
}

void Encode(LSampleEncoding law, uint8_t* code, float sample) {
  // Both laws have a writer: every float gets a code.
  (void)LEncodeSamples(law, code, &sample, 1);
}

}  // namespace

float MuLawToFloat(const uint8_t* code) { return Decode(LSampleEncoding::MuLaw, code); }
void FloatToMuLaw(uint8_t* code, float sample) { Encode(LSampleEncoding::MuLaw, code, sample); }
float ALawToFloat(const uint8_t* code) { return Decode(LSampleEncoding::ALaw, code); }
void FloatToALaw(uint8_t* code, float sample) { Encode(LSampleEncoding::ALaw, code, sample); }
