// Float sample helpers, exact frame/millisecond conversions, float to 16-bit
// PCM and the rate and channel choices of the encoder options dialogs.
#pragma once

#include <cstdint>

// Largest absolute value over frames x channels samples; 0 for none.
float LSoundGetPeak(const float* samples, int64_t frames, int channels);
// Largest absolute value of one channel of an interleaved buffer.
float LSoundGetChannelPeak(int channel, const float* samples, int64_t frames, int channels);
// Sum of the squares of one channel's samples divided by frames (no root);
// 0 when frames is below 1.
double LSoundGetChannelMeanSquare(int channel, const float* samples, int64_t frames, int channels);
// Multiplies sampleCount samples in place.
void LSoundApplyGain(float* samples, int64_t sampleCount, float factor);

// frames/rate*1000 + (frames%rate)*1000/rate, 0 when rate is below 1. Never
// forms frames x 1000, so it is exact wherever the result fits.
int64_t LSamplesToMilliseconds(int64_t frames, int rate);
// rate*(ms/1000) + rate*(ms%1000)/1000, 0 when rate is below 1.
int64_t LMillisecondsToSamples(int64_t ms, int rate);

// x x 32767 rounded half away from zero (in double precision), saturated to
// the 16-bit range; NaN becomes 0.
void LFloatToPCM16(int16_t* out, const float* in, int64_t count);

// NULL-terminated lists of the texts shown in the encoder options dialogs.
const char* const* LSoundGetSampleRateChoices();
const char* const* LSoundGetChannelChoices();
// 1 -> 1, 2 -> 2, 3 -> 6, 4 -> 8, anything else -> 2.
int LSoundChannelCountFromChoice(int choice);
// 1 -> 1, 6 -> 3, 8 -> 4, anything else -> 2.
int LSoundChoiceFromChannelCount(int channels);
