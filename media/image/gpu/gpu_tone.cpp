#include "media/image/gpu/gpu_tone.h"

#include "media/image/gpu/color_matrix.h"
#include "media/image/gpu/gpu_device.h"
#include "media/image/gpu/gpu_program_set.h"
#include "media/image/gpu/gpu_runner.h"
#include "media/image/image_buffer.h"

#include <cmath>

bool LGPUApplyTone(LImageBuffer& image, int brightness, int contrast, double gamma)
{
  if (!LGPUProcessingAvailable() || !image.IsValid() || image.GetPixelFormat() != 0)
    return false;
  // A gamma that is not a positive number counts as neutral, as in the table.
  if (!(gamma > 0) || !std::isfinite(gamma))
    gamma = 1.0;
  LColorMatrix matrix;
  matrix.AddRow(float(brightness / 255.0), float(contrast / 100.0), float(gamma), 0.0f);
  return LGPURunProgramInPlaceAuto(LGPUToneSet(), matrix, image);
}
