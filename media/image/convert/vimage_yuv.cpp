/*
 * Both conversions go through the availability check, which runs the empty binding and returns
 * false; neither buffer is touched.
 */
#include "media/image/convert/vimage_yuv.h"

void LBindVImageYUVFunctions() {}

bool LVImageYUVFunctionsAvailable() {
  LBindVImageYUVFunctions();
  return false;
}

bool LVImageConvertBGRAToI420(LImageBuffer&, const LImageBuffer&) { return LVImageYUVFunctionsAvailable(); }

bool LVImageConvertI420ToBGRA(LImageBuffer&, const LImageBuffer&) { return LVImageYUVFunctionsAvailable(); }
