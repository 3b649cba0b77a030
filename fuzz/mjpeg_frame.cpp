// Pictures from cameras: motion-JPEG buffers decoded into planar frames,
// and raw 4:2:2 and NV12 buffers of a size the first bytes choose. A frame
// that is made has the size the data says and a readable picture.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "media/video/jpeg_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LVideoFrame frame;
  if (LDecodeJPEGFrame(data, size, 7, frame)) {
    MOVRA_FUZZ_CHECK(frame.GetTime() == 7);
    MOVRA_FUZZ_CHECK(LCameraSizeIsAcceptable(frame.GetImage().GetWidth(), frame.GetImage().GetHeight()));
    MOVRA_FUZZ_CHECK(frame.GetImage().GetData() != nullptr);
  }
  if (size < 6) return 0;
  const int width = (data[0] | data[1] << 8) & 0x3FF;
  const int height = (data[2] | data[3] << 8) & 0x3FF;
  const size_t stride = data[4] * 4;
  LVideoFrame raw;
  if (LCopyYUYVFrame(data + 6, size - 6, width, height, stride, 0, raw))
    MOVRA_FUZZ_CHECK(raw.GetImage().GetWidth() == width && raw.GetImage().GetHeight() == height);
  if (LCopyNV12Frame(data + 6, size - 6, width, height, stride, 0, raw))
    MOVRA_FUZZ_CHECK(raw.GetImage().GetWidth() == width && raw.GetImage().GetHeight() == height);
  return 0;
}
