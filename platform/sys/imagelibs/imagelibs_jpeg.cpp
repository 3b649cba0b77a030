// JPEG through libjpeg: errors jump back out of the library instead of
// ending the process.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>

#include <jpeglib.h>

#include "platform/sys/imagelibs/imagelibs.h"

namespace {

struct ErrorJump {
  // Must stay the first member: OnError casts the library's pointer to it back to the whole
  // ErrorJump, which needs both at one address.
  jpeg_error_mgr manager;
  jmp_buf jump;
};

// The library expects error_exit not to return, so this jumps to the setjmp of the function that
// set info->err, which cleans up and returns false.
void OnError(j_common_ptr info) { longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }
// Drops warnings and trace text, so a stream the library can carry on with still decodes to its
// end.
void OnMessage(j_common_ptr, int) {}

}  // namespace

bool LSysDecodeJPEG(const uint8_t* data, size_t size, LSysImage& out) {
  jpeg_decompress_struct info;
  ErrorJump error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnError;
  error.manager.emit_message = OnMessage;
  // Volatile because it changes between setjmp and a later longjmp; otherwise its value on the
  // error path would be indeterminate. It is null until the malloc, which free accepts.
  JSAMPLE* volatile row = nullptr;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    free(row);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // Refused from the frame header, before the decoder sets up its buffers.
  if (!LSysImageCheckSize(out, info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // libjpeg turns YCCK into CMYK but neither into RGB, so both are fetched as CMYK and converted
  // by hand in the row loop.
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  if (!LSysImageAllocate(out, info.output_width, info.output_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Depth of the file, not of the RGBA result: gray gives 8, YCbCr 24, CMYK 32.
  out.bitsPerPixel = info.num_components * 8;
  // Unit 0 carries only an aspect ratio and is skipped. Unit 2 counts dots per centimetre: 118
  // becomes 118 * 2.54 = 299.72 dpi.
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
        // In inverted samples 255 means no ink, so the product is the light left over: C 200 with
        // K 128 gives 200 * 128 / 255 = 100.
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
  // Four-byte pixels whose last byte is ignored: alpha is dropped, not blended. jpeg_set_defaults
  // derives the file's colour space from this field, so it is set first.
  info.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&info);
  // A negative quality keeps the default that jpeg_set_defaults has just put in place.
  if (quality >= 0) jpeg_set_quality(&info, quality > 100 ? 100 : quality, TRUE);
  if (dpi >= 1) {
    const long d = std::lround(dpi);
    info.write_JFIF_header = TRUE;
    info.density_unit = 1;
    // The JFIF density fields hold 16 bits, hence the cap. A dpi below 1 skips the block, so a
    // density of 0 is not written here.
    info.X_density = info.Y_density = UINT16(d > 65535 ? 65535 : d);
  }
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {const_cast<JSAMPLE*>(rgba + size_t(info.next_scanline) * stride)};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  // The library may move its block as the output grows and stores the final address and length on
  // finish, so target is read only now. Destroying the compressor does not release the block; free
  // does.
  buffer = target;
  out.assign(buffer, buffer + length);
  jpeg_destroy_compress(&info);
  free(buffer);
  return true;
}

namespace {

// A decompressor whose library errors come back here as false.
struct JPEGReader {
  jpeg_decompress_struct info;
  ErrorJump error;
};

// Averages two rows of samples into one (the second may be the first).
void AverageRows(const uint8_t* a, const uint8_t* b, uint8_t* out, int width) {
  // The + 1 rounds halves up: 10 and 13 give 24 >> 1 = 12. A row averaged with itself comes out
  // unchanged.
  for (int x = 0; x < width; ++x) out[x] = uint8_t((a[x] + b[x] + 1) >> 1);
}

}  // namespace

// Parses the headers only and decodes no pixels. When the library raises an error, width and
// height keep their earlier values.
bool LSysJPEGGetSize(const uint8_t* data, size_t size, int* width, int* height) {
  JPEGReader r;
  r.info.err = jpeg_std_error(&r.error.manager);
  r.error.manager.error_exit = OnError;
  r.error.manager.emit_message = OnMessage;
  if (setjmp(r.error.jump)) {
    jpeg_destroy_decompress(&r.info);
    return false;
  }
  jpeg_create_decompress(&r.info);
  jpeg_mem_src(&r.info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&r.info, TRUE);
  *width = int(r.info.image_width);
  *height = int(r.info.image_height);
  jpeg_destroy_decompress(&r.info);
  return *width > 0 && *height > 0;
}

// Fills the caller's planes: Y at full size, both chroma planes at half size rounded up. Files
// already stored as 4:2:0 or 4:2:2 YCbCr skip upsampling and are copied from the raw component
// rows; others go through scanlines. The header must match width and height exactly. After a
// failure the planes may be partly written.
bool LSysDecodeJPEGToI420(const uint8_t* data, size_t size, int width, int height, uint8_t* const planes[3],
                          const size_t strides[3]) {
  JPEGReader r;
  r.info.err = jpeg_std_error(&r.error.manager);
  r.error.manager.error_exit = OnError;
  r.error.manager.emit_message = OnMessage;
  // Scratch rows of one pass of the decoder.
  uint8_t* volatile scratch = nullptr;
  if (setjmp(r.error.jump)) {
    jpeg_destroy_decompress(&r.info);
    free(scratch);
    return false;
  }
  jpeg_decompress_struct& info = r.info;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  if (int(info.image_width) != width || int(info.image_height) != height || !LImageSizeAllowed(width, height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Rounded up so that an odd edge keeps its chroma: 5 x 3 pixels need 3 x 2 samples.
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  const jpeg_component_info* c = info.comp_info;
  // Holds for chroma at half the luma width and either half (4:2:0) or the full (4:2:2) luma
  // height, the two layouts the raw path can handle.
  const bool ycc = info.num_components == 3 && info.jpeg_color_space == JCS_YCbCr && c[1].h_samp_factor == 1 &&
                   c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1 &&
                   c[0].h_samp_factor == 2 && (c[0].v_samp_factor == 2 || c[0].v_samp_factor == 1);
  if (ycc) {
    // Has to be set before jpeg_start_decompress, which picks the decoding stages; reading is then
    // done by jpeg_read_raw_data instead of jpeg_read_scanlines.
    info.raw_data_out = TRUE;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    const int vy = c[0].v_samp_factor;
    const int rowsY = vy * DCTSIZE;  // luma rows per pass
    const int rowsC = DCTSIZE;       // chroma rows per pass
    // The decoder writes whole blocks, so rows are wider than the picture: a 4:2:0 file 33 pixels
    // wide has wy = 40 and wc = 24.
    const size_t wy = size_t(c[0].width_in_blocks) * DCTSIZE;
    const size_t wc = size_t(c[1].width_in_blocks) * DCTSIZE;
    // One block holds all Y rows, then all U rows, then all V rows. For wy = 40, wc = 24 and 16
    // luma rows that is 640 + 384 = 1024 bytes.
    scratch = static_cast<uint8_t*>(malloc(wy * rowsY + 2 * wc * rowsC));
    if (!scratch) longjmp(r.error.jump, 1);
    JSAMPROW yRows[2 * DCTSIZE], uRows[DCTSIZE], vRows[DCTSIZE];
    for (int i = 0; i < rowsY; ++i) yRows[i] = scratch + wy * i;
    for (int i = 0; i < rowsC; ++i) {
      uRows[i] = scratch + wy * rowsY + wc * i;
      vRows[i] = scratch + wy * rowsY + wc * (rowsC + i);
    }
    JSAMPARRAY arrays[3] = {yRows, uRows, vRows};
    int y0 = 0;
    while (info.output_scanline < info.output_height) {
      if (jpeg_read_raw_data(&info, arrays, JDIMENSION(rowsY)) == 0) longjmp(r.error.jump, 1);
      // The last pass also delivers padding rows below the picture. With height 20 and 16 rows a
      // pass, the second pass copies only 4.
      for (int i = 0; i < rowsY && y0 + i < height; ++i)
        memcpy(planes[0] + strides[0] * size_t(y0 + i), yRows[i], size_t(width));
      if (vy == 2) {
        // 4:2:0 already: one chroma row per two luma rows.
        for (int i = 0; i < rowsC && y0 / 2 + i < ch; ++i) {
          memcpy(planes[1] + strides[1] * size_t(y0 / 2 + i), uRows[i], size_t(cw));
          memcpy(planes[2] + strides[2] * size_t(y0 / 2 + i), vRows[i], size_t(cw));
        }
      } else {
        // 4:2:2: pairs of chroma rows become one.
        for (int i = 0; i < rowsC && (y0 + i) / 2 < ch; i += 2) {
          // An odd last row is paired with itself: with height 9, the second pass has y0 = 8 and i
          // = 0, so next stays 0 and chroma row 4 is a plain copy.
          const int next = (i + 1 < rowsC && y0 + i + 1 < height) ? i + 1 : i;
          const size_t row = size_t((y0 + i) / 2);
          AverageRows(uRows[i], uRows[next], planes[1] + strides[1] * row, cw);
          AverageRows(vRows[i], vRows[next], planes[2] + strides[2] * row, cw);
        }
      }
      y0 += rowsY;
    }
  } else {
    // Any other layout: full-size Y, Cb, Cr rows, chroma averaged 2 x 2.
    const bool gray = info.num_components == 1;
    // A conversion the library lacks, such as CMYK to YCbCr, raises an error at the start and
    // returns false through the jump.
    info.out_color_space = gray ? JCS_GRAYSCALE : JCS_YCbCr;
    jpeg_start_decompress(&info);
    const int comps = gray ? 1 : 3;
    const size_t rowBytes = size_t(width) * comps;
    scratch = static_cast<uint8_t*>(malloc(rowBytes * 2));
    if (!scratch) longjmp(r.error.jump, 1);
    for (int y = 0; y < height; y += 2) {
      JSAMPROW rows[1] = {scratch};
      jpeg_read_scanlines(&info, rows, 1);
      if (y + 1 < height) {
        rows[0] = scratch + rowBytes;
        jpeg_read_scanlines(&info, rows, 1);
      } else {
        // An odd last row stands in for its missing partner, so the 2 x 2 average below needs no
        // special case.
        memcpy(scratch + rowBytes, scratch, rowBytes);
      }
      for (int k = 0; k < 2 && y + k < height; ++k) {
        uint8_t* out = planes[0] + strides[0] * size_t(y + k);
        const uint8_t* in = scratch + rowBytes * k;
        for (int x = 0; x < width; ++x) out[x] = in[size_t(x) * comps];
      }
      uint8_t* u = planes[1] + strides[1] * size_t(y / 2);
      uint8_t* v = planes[2] + strides[2] * size_t(y / 2);
      for (int x = 0; x < cw; ++x) {
        if (gray) {
          // 128 is the zero point of Cb and Cr, meaning no colour.
          u[x] = v[x] = 128;
          continue;
        }
        // At an odd width the last column is counted twice instead of reading past the row.
        const int x0 = 2 * x, x1 = 2 * x + 1 < width ? 2 * x + 1 : 2 * x;
        const uint8_t* a = scratch;
        const uint8_t* b = scratch + rowBytes;
        for (int k = 1; k <= 2; ++k) {
          // Sample k = 1 is Cb and k = 2 is Cr. The + 2 rounds to nearest: 100, 101, 101, 101 sum
          // to 403, and 405 >> 2 = 101.
          const int sum = a[x0 * 3 + k] + a[x1 * 3 + k] + b[x0 * 3 + k] + b[x1 * 3 + k];
          (k == 1 ? u : v)[x] = uint8_t((sum + 2) >> 2);
        }
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  free(scratch);
  return true;
}
