// Camera raw files through LibRaw: the developed picture at 8 bits.
#include <cstring>

#include <libraw.h>

#include "platform/sys/imagelibs/imagelibs.h"
#include "platform/sys/loader/system_library.h"

namespace {

// Each LibRaw function called through Raw() below is named here; a new call needs its own entry.
#define RAW_FUNCTIONS(X)         \
  X(libraw_close)                \
  X(libraw_dcraw_clear_mem)      \
  X(libraw_dcraw_make_mem_image) \
  X(libraw_dcraw_process)        \
  X(libraw_init)                 \
  X(libraw_open_buffer)          \
  X(libraw_unpack)
L_SYSTEM_LIBRARY_CALLS(RawCalls, Raw, "libraw_r.so.20", RAW_FUNCTIONS)
#undef RAW_FUNCTIONS

}  // namespace

bool LSysDecodeRaw(const uint8_t* data, size_t size, LSysImage& out) {
  libraw_data_t* raw = Raw()->libraw_init(0);
  if (!raw) return false;
  bool ok = false;
  raw->params.output_bps = 8;
  // The sizes of the sensor data and of the picture (where the header gives
  // them) are refused before the data are unpacked.
  auto allowed = [&](uint64_t width, uint64_t height) {
    // A size still unknown at this point passes; LSysImageAllocate gets the real one later.
    return width == 0 || height == 0 || LSysImageCheckSize(out, width, height);
  };
  // The order matters: opening fills in the sizes, the checks then run, and only after them come
  // the costly unpacking and developing.
  if (Raw()->libraw_open_buffer(raw, const_cast<uint8_t*>(data), size) == LIBRAW_SUCCESS &&
      allowed(raw->sizes.raw_width, raw->sizes.raw_height) && allowed(raw->sizes.width, raw->sizes.height) &&
      Raw()->libraw_unpack(raw) == LIBRAW_SUCCESS && Raw()->libraw_dcraw_process(raw) == LIBRAW_SUCCESS) {
    int error = 0;
    libraw_processed_image_t* image = Raw()->libraw_dcraw_make_mem_image(raw, &error);
    // The copy loop reads width * height * colors tightly packed bytes, so data_size must cover
    // them: 6000 x 4000 x 3 needs 72,000,000. The 64-bit product avoids overflow.
    if (image && image->type == LIBRAW_IMAGE_BITMAP && image->bits == 8 && (image->colors == 3 || image->colors == 1) &&
        uint64_t(image->data_size) >= uint64_t(image->width) * image->height * image->colors &&
        LSysImageAllocate(out, image->width, image->height)) {
      const size_t n = size_t(image->width) * image->height;
      for (size_t i = 0; i < n; i++) {
        const uint8_t* p = image->data + i * image->colors;
        uint8_t* o = &out.rgba[i * 4];
        o[0] = p[0];
        // A one-colour picture repeats its sample in R, G and B.
        o[1] = image->colors == 3 ? p[1] : p[0];
        o[2] = image->colors == 3 ? p[2] : p[0];
        o[3] = 255;
      }
      out.bitsPerPixel = 24;
      ok = true;
    }
    // The picture is a separate allocation, released whether or not it was accepted.
    if (image) Raw()->libraw_dcraw_clear_mem(image);
  }
  Raw()->libraw_close(raw);
  return ok;
}
