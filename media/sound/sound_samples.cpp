/*
 * Helpers over interleaved float samples, with time conversions and the mapping between dialog
 * choices and channel counts. Empty or null sample input is answered with 0 or left untouched
 * before any loop or dispatch. The whole-buffer peak and the PCM conversion go on to the row
 * dispatchers; the per-channel measurements walk the buffer here.
 */
#include "media/sound/sound_samples.h"

#include <cstddef>

#include "media/sound/sound_rows.h"

float LSoundGetPeak(const float* samples, int64_t frames, int channels) {
  if (!samples || frames < 1 || channels < 1) return 0.0f;
  return LSoundPeakDispatch(samples, frames * channels);
}

float LSoundGetChannelPeak(int channel, const float* samples, int64_t frames, int channels) {
  // With one channel the samples lie side by side, so the dispatched peak can be used instead of
  // the strided loop.
  if (channels == 1) return LSoundGetPeak(samples, frames, 1);
  // The last test also turns away a channel count below 1, since channel is at least 0 by then.
  if (!samples || frames < 1 || channel < 0 || channel >= channels) return 0.0f;
  float high = 0.0f;
  float low = 0.0f;
  for (int64_t i = channel; i < frames * channels; i += channels) {
    const float x = samples[i];
    if (x > high) high = x;
    if (x < low) low = x;
  }
  return high > -low ? high : -low;
}

double LSoundGetChannelMeanSquare(int channel, const float* samples, int64_t frames, int channels) {
  if (!samples || frames < 1 || channels < 1 || channel < 0 || channel >= channels) return 0.0;
  double sum = 0.0;
  for (int64_t i = channel; i < frames * channels; i += channels) sum += static_cast<double>(samples[i]) * samples[i];
  return sum / static_cast<double>(frames);
}

void LSoundApplyGain(float* samples, int64_t sampleCount, float factor) {
  if (!samples) return;
  for (int64_t i = 0; i < sampleCount; ++i) samples[i] *= factor;
}

int64_t LSamplesToMilliseconds(int64_t frames, int rate) {
  if (rate < 1) return 0;
  // At 44100 Hz, 66150 frames give 1000 + 22050 x 1000 / 44100 = 1500 ms. Part milliseconds are
  // dropped, so a single frame gives 0.
  return frames / rate * 1000 + (frames % rate) * 1000 / rate;
}

int64_t LMillisecondsToSamples(int64_t ms, int rate) {
  if (rate < 1) return 0;
  return static_cast<int64_t>(rate) * (ms / 1000) + static_cast<int64_t>(rate) * (ms % 1000) / 1000;
}

void LFloatToPCM16(int16_t* out, const float* in, int64_t count) {
  if (!out || !in || count < 1) return;
  LSoundFloatToPCM16Dispatch(out, in, count);
}

const char* const* LSoundGetSampleRateChoices() {
  // Static storage keeps the list valid after the return, so callers have nothing to free.
  static const char* const choices[] = {"Match Source", "6000 Hz",  "8000 Hz",   "11025 Hz",  "16000 Hz",
                                        "22050 Hz",     "24000 Hz", "32000 Hz",  "44100 Hz",  "48000 Hz",
                                        "64000 Hz",     "88200 Hz", "96000 Hz",  "176400 Hz", "192000 Hz",
                                        nullptr};
  return choices;
}

const char* const* LSoundGetChannelChoices() {
  static const char* const choices[] = {"Match Source", "Mono", "Stereo", "5.1", "7.1", nullptr};
  return choices;
}

int LSoundChannelCountFromChoice(int choice) {
  switch (choice) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 6;
    case 4: return 8;
    // Choice 0, "Match Source", lands here too and gives 2.
    default: return 2;
  }
}

int LSoundChoiceFromChannelCount(int channels) {
  switch (channels) {
    case 1: return 1;
    case 6: return 3;
    case 8: return 4;
    // Counts without an entry of their own, such as 3 or 4, are shown as Stereo.
    default: return 2;
  }
}
