/*
 * Runs colour effects in place on pictures already held on the GPU. The effect functions pack
 * their parameters into an LColorMatrix and pass it with a program set to LGPURunEffect, which
 * checks the picture first; tone goes to LGPUApplyTone instead. A false result tells the caller
 * that the GPU did not do the work. The five sets defined here are built once, at load.
 */
#include "app/effects/effect_gpu.h"

#include "app/effects/color_ops.h"
#include "media/image/gpu/color_matrix.h"
#include "media/image/gpu/gpu_device.h"
#include "media/image/gpu/gpu_program_set.h"
#include "media/image/gpu/gpu_runner.h"
#include "media/image/gpu/gpu_tone.h"
#include "media/image/image_buffer.h"

namespace {

LGPUProgramSet& MakeSet(int number) {
  auto* set = new LGPUProgramSet;  // lives to the end of the process, as the layer's own sets
  set->Init(number);
  return *set;
}

// Made at load, before any thread runs, so that later threads only read them.
struct EffectSetsAtLoad {
  EffectSetsAtLoad() {
    LGPUBlackAndWhiteSet();
    LGPUSepiaSet();
    LGPUHueSet();
    LGPUSaturationSet();
    LGPUChromaKeySet();
  }
} s_effectSetsAtLoad;

}  // namespace

LGPUProgramSet& LGPUBlackAndWhiteSet() {
  // A function-local static is built on first use, so code in another file that asks for the set
  // during load still gets an initialised one.
  static LGPUProgramSet& set = MakeSet(478);
  return set;
}
LGPUProgramSet& LGPUSepiaSet() {
  static LGPUProgramSet& set = MakeSet(569);
  return set;
}
LGPUProgramSet& LGPUHueSet() {
  static LGPUProgramSet& set = MakeSet(516);
  return set;
}
LGPUProgramSet& LGPUSaturationSet() {
  static LGPUProgramSet& set = MakeSet(565);
  return set;
}
LGPUProgramSet& LGPUChromaKeySet() {
  static LGPUProgramSet& set = MakeSet(486);
  return set;
}

bool LGPURunEffect(LGPUProgramSet& set, const LColorMatrix& uniforms, LImageBuffer& image) {
  if (!LGPUProcessingAvailable() || !image.IsOnGPU() || image.GetPixelFormat() != 0) return false;
  return LGPURunProgramInPlaceAuto(set, uniforms, image);
}

bool LGPUNegative(LImageBuffer& image) { return LGPURunEffect(LGPUNegativeSet(), LColorMatrix(), image); }

bool LGPUApplyToneOnGPU(LImageBuffer& image, int brightness, int contrast, double gamma) {
  if (!image.IsOnGPU()) return false;
  return LGPUApplyTone(image, brightness, contrast, gamma);
}

bool LGPUBlackAndWhite(LImageBuffer& image) { return LGPURunEffect(LGPUBlackAndWhiteSet(), LColorMatrix(), image); }

bool LGPUSepia(LImageBuffer& image, double intensity) {
  LColorMatrix uniforms;
  uniforms.AddScalarRow(float(intensity));
  return LGPURunEffect(LGPUSepiaSet(), uniforms, image);
}

bool LGPUHue(LImageBuffer& image, const uint8_t weights[3][3]) {
  float m[16] = {};
  // The weights fill the upper left of a 4x4 matrix, four floats to a row, scaled from 0..255 to
  // 0..1: weights[1][2] = 51 becomes m[6] = 0.2. The fourth row and column stay 0 except for
  // m[15].
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i * 4 + j] = weights[i][j] / 255.0f;
  m[15] = 1.0f;
  LColorMatrix uniforms;
  uniforms.AddMatrix(m);
  return LGPURunEffect(LGPUHueSet(), uniforms, image);
}

bool LGPUSaturation(LImageBuffer& image, int value) {
  LColorMatrix uniforms;
  // FactorOf belongs to the CPU operation, so both paths take the same factor for a value.
  uniforms.AddRow(float(value), float(LImgProSaturation::FactorOf(value)), 0.0f, 0.0f);
  return LGPURunEffect(LGPUSaturationSet(), uniforms, image);
}
