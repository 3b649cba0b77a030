// JPEG through libjpeg: errors jump back out of the library instead of
// ending the process.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cmath>

#include <jpeglib.h>

#include "platform/sys/imagelibs/imagelibs.h"

namespace {

struct ErrorJump {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

void OnError(j_common_ptr info) { longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }
void OnMessage(j_common_ptr, int) {}

}  // namespace

bool LSysDecodeJPEG(const uint8_t* data, size_t size, LSysImage& out) {
  jpeg_decompress_struct info;
  ErrorJump error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnError;
  error.manager.emit_message = OnMessage;
  JSAMPLE* volatile row = nullptr;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    free(row);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  if (!LSysImageAllocate(out, info.output_width, info.output_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  out.bitsPerPixel = info.num_components * 8;
  if (info.saw_JFIF_marker && info.density_unit && info.X_density && info.Y_density) {
    const double scale = info.density_unit == 2 ? 2.54 : 1.0;
    out.dpiX = info.X_density * scale;
    out.dpiY = info.Y_density * scale;
  }
  row = static_cast<JSAMPLE*>(malloc(size_t(info.output_width) * 4));
  if (!row) longjmp(error.jump, 1);
  while (info.output_scanline < info.output_height) {
    const unsigned y = info.output_scanline;
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&info, rows, 1);
    uint8_t* o = &out.rgba[size_t(y) * out.width * 4];
    for (unsigned x = 0; x < info.output_width; x++, o += 4) {
      const JSAMPLE* p = row + size_t(x) * 4;
      if (cmyk) {  // stored inverted, as the usual writers do
        o[0] = uint8_t(p[0] * p[3] / 255);
        o[1] = uint8_t(p[1] * p[3] / 255);
        o[2] = uint8_t(p[2] * p[3] / 255);
        o[3] = 255;
      } else {
        o[0] = p[0];
        o[1] = p[1];
        o[2] = p[2];
        o[3] = 255;
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  free(row);
  return true;
}

bool LSysEncodeJPEG(const uint8_t* rgba, int width, int height, size_t stride, int quality, double dpi,
                    std::vector<uint8_t>& out) {
  jpeg_compress_struct info;
  ErrorJump error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnError;
  error.manager.emit_message = OnMessage;
  unsigned char* volatile buffer = nullptr;
  unsigned long length = 0;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  unsigned char* target = nullptr;
  jpeg_mem_dest(&info, &target, &length);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&info);
  if (quality >= 0) jpeg_set_quality(&info, quality > 100 ? 100 : quality, TRUE);
  if (dpi >= 1) {
    const long d = std::lround(dpi);
    info.write_JFIF_header = TRUE;
    info.density_unit = 1;
    info.X_density = info.Y_density = UINT16(d > 65535 ? 65535 : d);
  }
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {const_cast<JSAMPLE*>(rgba + size_t(info.next_scanline) * stride)};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  buffer = target;
  out.assign(buffer, buffer + length);
  jpeg_destroy_compress(&info);
  free(buffer);
  return true;
}
