// Rows of the cache-file sink and of the 20-bit sample reader: the plain
// reference forms and the run-time choice of the vector forms.
#include "media/sound/sound_rows.h"
#include "media/sound/temp_file_sound.h"

void LSoundIntToFloat20_C(float* out, const int32_t* in, int64_t count) {
  for (int64_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) / 524287.0f;
}

void LSoundMinMaxDispatch(const float* frames, int64_t count, int channels, float* maximum, float* minimum) {
  // The vector row folds lanes into channels, which needs 8 % channels == 0.
  if (LSoundCPUHasAVX2() && channels > 0 && 8 % channels == 0)
    LSoundMinMaxRow_AVX2(frames, count, channels, maximum, minimum);
  else
    LSoundMinMaxRow_C(frames, count, channels, maximum, minimum);
}

void LSoundIntToFloat20(float* out, const int32_t* in, int64_t count) {
  if (LSoundCPUHasAVX2())
    LSoundIntToFloat20_AVX2(out, in, count);
  else
    LSoundIntToFloat20_C(out, in, count);
}
