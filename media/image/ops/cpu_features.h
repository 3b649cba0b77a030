// Run-time choice between the plain row routines and their SIMD twins.
#pragma once

// Level of vector instructions the row routines may use.
enum LSimdLevel {
  kSimdNone = 0,  // plain C++ reference routines only
  kSimdSSE2 = 1,
  kSimdSSSE3 = 2,
  kSimdAVX2 = 3,
};

// The level this processor supports (core/base/cpu_features.h: the environment
// can narrow it). Decided once per process.
LSimdLevel LGetSimdLevel();

// Tests switch the level to compare both forms; any value above the processor's
// own level is lowered to it.
void LSetSimdLevel(LSimdLevel level);
