// PNG through libpng, from and into memory.
#include <cmath>
#include <cstring>

#include <png.h>

#include "platform/sys/imagelibs/imagelibs.h"

namespace {

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  // Never exceeds size: ReadFromMemory checks the length before advancing it.
  size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // Subtracting keeps the test free of overflow, which at + n could not promise. png_error does
  // not return, so the copy is not reached.
  if (n > r->size - r->at) png_error(png, "read past the end");
  memcpy(out, r->data + r->at, n);
  r->at += n;
}

void WriteToVector(png_structp png, png_bytep in, png_size_t n) {
  auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  v->insert(v->end(), in, in + n);
}

// Given to libpng because a null flush function would make it fall back on its stdio one, which
// takes the io pointer for a FILE.
void Flush(png_structp) {}
void OnWarning(png_structp, png_const_charp) {}
// libpng requires that an error handler not return; this lands in the setjmp of the running decode
// or encode.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

}  // namespace

bool LSysDecodePNG(const uint8_t* data, size_t size, LSysImage& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  MemoryReader reader{data, size, 0};
  // Declared ahead of setjmp, so a jump back does not skip its destructor.
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, ReadFromMemory);
  // Lifts libpng's own default limit of a million pixels per side, leaving the decision to
  // LSysImageCheckSize.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (!LSysImageCheckSize(out, width, height)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Depth, type and channels are read before the transformations change info, so bitsPerPixel
  // describes the file: 8 for an 8-bit palette, 64 for 16-bit RGBA.
  const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
  const int channels = png_get_channels(png, info);
  png_uint_32 xppm = 0, yppm = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER) {
    // Dots per metre to dots per inch: 2835 * 0.0254 = 72.009.
    out.dpiX = xppm * 0.0254;
    out.dpiY = yppm * 0.0254;
  }
  if (depth == 16) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Adds an opaque alpha byte only where the pixels have no alpha by now. Together with the steps
  // above, each colour type ends up as 8-bit R,G,B,A.
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The row pointers below are spaced width * 4 bytes apart, so any other row size from libpng
  // would overrun them.
  if (png_get_rowbytes(png, info) != size_t(width) * 4 || !LSysImageAllocate(out, width, height)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  out.bitsPerPixel = channels * depth;
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; y++) rows[y] = &out.rgba[size_t(y) * width * 4];
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool LSysEncodePNG(const uint8_t* rgba, int width, int height, size_t stride, bool ignoreAlpha, double dpi,
                   std::vector<uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    // Part of the file may already have been appended, so the failed output is dropped.
    out.clear();
    return false;
  }
  png_set_write_fn(png, &out, WriteToVector, Flush);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
               ignoreAlpha ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (dpi > 0) {
    // Dots per inch to whole dots per metre: 96 / 0.0254 = 3779.53, stored as 3780.
    const png_uint_32 ppm = png_uint_32(std::lround(dpi / 0.0254));
    png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  // On writing, a filler makes libpng skip the fourth byte of each input pixel, so four-byte rows
  // can feed an RGB file. It follows png_write_info, which resets the input channel count.
  if (ignoreAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < height; y++) png_write_row(png, const_cast<png_bytep>(rgba + size_t(y) * stride));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
