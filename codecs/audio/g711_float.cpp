#include "codecs/audio/g711_float.h"

#include "codecs/audio/sample_encoding.h"

float MuLawToFloat(const uint8_t* code) {
  float sample = 0;
  LDecodeSamples(LSampleEncoding::MuLaw, &sample, code, 1);
  return sample;
}

void FloatToMuLaw(uint8_t* code, float sample) {
  // Every float has a mu-law code: the encoding always has a writer.
  (void)LEncodeSamples(LSampleEncoding::MuLaw, code, &sample, 1);
}

float ALawToFloat(const uint8_t* code) {
  float sample = 0;
  LDecodeSamples(LSampleEncoding::ALaw, &sample, code, 1);
  return sample;
}

void FloatToALaw(uint8_t* code, float sample) {
  // As above: A-law always has a writer.
  (void)LEncodeSamples(LSampleEncoding::ALaw, code, &sample, 1);
}
