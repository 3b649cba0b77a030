// One G.711 code to one float sample and back, for callers that convert
// sample by sample. The scale is that of the WAV reader and writer
// (sample_encoding.h): the linear value 32256, the largest A-law magnitude,
// is 1.0.
#pragma once

#include <cstdint>

float MuLawToFloat(const uint8_t* code);
void FloatToMuLaw(uint8_t* code, float sample);
float ALawToFloat(const uint8_t* code);
void FloatToALaw(uint8_t* code, float sample);
