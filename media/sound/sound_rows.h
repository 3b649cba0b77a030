// The hot loops of the sound engine: a plain C++ reference row function
// beside each vector version, and the choice made once at run time. Tests
// compare each vector version with its reference.
#pragma once

#include <cstdint>

// ---- float to 16-bit PCM -------------------------------------------------
void LFloatToPCM16Row_C(int16_t* out, const float* in, int64_t count);
void LFloatToPCM16Row_SSE2(int16_t* out, const float* in, int64_t count);

// ---- peak (largest absolute value; NaN samples are ignored) --------------
float LSoundPeakRow_C(const float* samples, int64_t count);
float LSoundPeakRow_AVX2(const float* samples, int64_t count);

// ---- polyphase resampling ------------------------------------------------
// One row of table per phase, rowStride floats apart; taps coefficients in
// each row and zeros up to rowStride. The window of output frame n covers
// history frames position .. position + taps - 1 at the phase held; after
// each frame phase += step, position += phase / phases, phase %= phases.
struct LSoundResampleRowArgs {
  const float* table;
  int rowStride;
  int taps;
  int64_t phases;   // L
  int64_t step;     // M
  const float* history;
  int channels;
  int64_t fill;     // output stops before position reaches fill
};
// The stepping of position and phase without a division per frame: the step
// split once into whole frames and a remainder of phases. Starts from any
// phase (taken below phases first).
struct LSoundResampleStepper {
  LSoundResampleStepper(const LSoundResampleRowArgs& args, int64_t startPosition, int64_t startPhase)
      : phases(args.phases), whole(args.step / args.phases), rest(args.step % args.phases) {
    position = startPosition + startPhase / phases;
    phase = startPhase % phases;
  }
  void Next() {
    position += whole;
    phase += rest;
    if (phase >= phases) {
      phase -= phases;
      ++position;
    }
  }
  int64_t phases, whole, rest;
  int64_t position, phase;
};

// Makes up to count frames into out while position < fill; returns the
// frames made (position and phase come back with the phase below phases). position and phase carry the state between calls. The vector
// versions read up to rowStride frames from position (the history must hold
// them); they need rowStride a multiple of 8.
typedef int64_t (*LSoundResampleRowsFunction)(const LSoundResampleRowArgs& args, int64_t* position,
                                              int64_t* phase, float* out, int64_t count);
int64_t LSoundResampleRows_C(const LSoundResampleRowArgs& args, int64_t* position, int64_t* phase, float* out,
                             int64_t count);
int64_t LSoundResampleRows_AVX2(const LSoundResampleRowArgs& args, int64_t* position, int64_t* phase,
                                float* out, int64_t count);

// ---- gain ramp of the limiter --------------------------------------------
// dst = src x (gain + f x step) for frame f (the same gain for every channel
// of a frame), each sample then held within [-bound, bound]. Returns the gain
// after the last frame (gain + frames x step). dst may equal src.
float LSoundGainRampRow_C(float* dst, const float* src, int64_t frames, int channels, float gain, float step,
                          float bound);
float LSoundGainRampRow_AVX2(float* dst, const float* src, int64_t frames, int channels, float gain, float step,
                             float bound);

// ---- the choices made at run time ----------------------------------------
bool LSoundCPUHasAVX2();
// Set false to run the reference rows everywhere (tests and benchmarks).
void LSoundSetVectorRowsEnabled(bool enabled);

void LSoundFloatToPCM16Dispatch(int16_t* out, const float* in, int64_t count);
float LSoundPeakDispatch(const float* samples, int64_t count);
LSoundResampleRowsFunction LSoundGetResampleRows();
float LSoundGainRampDispatch(float* dst, const float* src, int64_t frames, int channels, float gain, float step,
                             float bound);
