// HEIF through libheif: the primary picture, and HEVC encoding.
#include <algorithm>
#include <cstring>

#include <libheif/heif.h>

#include "platform/sys/imagelibs/imagelibs.h"
#include "platform/sys/loader/system_library.h"

namespace {

#define HEIF_FUNCTIONS(X)                       \
  X(heif_context_alloc)                         \
  X(heif_context_encode_image)                  \
  X(heif_context_free)                          \
  X(heif_context_get_encoder_for_format)        \
  X(heif_context_get_primary_image_handle)      \
  X(heif_context_read_from_memory_without_copy) \
  X(heif_context_write)                         \
  X(heif_decode_image)                          \
  X(heif_encoder_release)                       \
  X(heif_encoder_set_lossy_quality)             \
  X(heif_image_add_plane)                       \
  X(heif_image_create)                          \
  X(heif_image_get_height)                      \
  X(heif_image_get_plane)                       \
  X(heif_image_get_plane_readonly)              \
  X(heif_image_get_width)                       \
  X(heif_image_handle_get_height)               \
  X(heif_image_handle_get_luma_bits_per_pixel)  \
  X(heif_image_handle_get_width)                \
  X(heif_image_handle_has_alpha_channel)        \
  X(heif_image_handle_release)                  \
  X(heif_image_release)
L_SYSTEM_LIBRARY_CALLS(HeifCalls, Heif, "libheif.so.1", HEIF_FUNCTIONS)
#undef HEIF_FUNCTIONS

}  // namespace

bool LSysDecodeHEIF(const uint8_t* data, size_t size, LSysImage& out) {
  heif_context* ctx = Heif()->heif_context_alloc();
  if (!ctx) return false;
  bool ok = false;
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  // The context reads straight from data, which must therefore stay valid until the context is
  // freed. The order of the conditions matters: the size from the handle is checked before
  // heif_decode_image does the costly work. Clamping at 0 keeps a negative size from turning into
  // a huge unsigned one and being recorded as too large.
  if (Heif()->heif_context_read_from_memory_without_copy(ctx, data, size, nullptr).code == heif_error_Ok &&
      Heif()->heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
      LSysImageCheckSize(out, uint64_t(std::max(Heif()->heif_image_handle_get_width(handle), 0)),
                         uint64_t(std::max(Heif()->heif_image_handle_get_height(handle), 0))) &&
      Heif()->heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code ==
          heif_error_Ok) {
    // The copy follows the decoded image, so its own size is used, and checked again when the
    // output is allocated.
    const int width = Heif()->heif_image_get_width(image, heif_channel_interleaved);
    const int height = Heif()->heif_image_get_height(image, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = Heif()->heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    if (plane && width > 0 && height > 0 && stride >= width * 4 &&
        LSysImageAllocate(out, uint64_t(width), uint64_t(height))) {
      // Plane rows may be padded while the output is packed: with a width of 100 and a stride of
      // 448, each row copies 400 bytes and skips 48.
      for (int y = 0; y < height; y++)
        memcpy(&out.rgba[size_t(y) * width * 4], plane + size_t(y) * stride, size_t(width) * 4);
      // Describes the stored picture, not the 8-bit output: 10 bits with alpha give 10 x 4 = 40.
      // An unknown depth counts as 8.
      const int luma = Heif()->heif_image_handle_get_luma_bits_per_pixel(handle);
      out.bitsPerPixel = (luma > 0 ? luma : 8) * (Heif()->heif_image_handle_has_alpha_channel(handle) ? 4 : 3);
      ok = true;
    }
  }
  // Reached on success and failure alike; the pointers start as null, so only what was obtained is
  // released.
  if (image) Heif()->heif_image_release(image);
  if (handle) Heif()->heif_image_handle_release(handle);
  Heif()->heif_context_free(ctx);
  return ok;
}

namespace {

// Appends rather than assigns, so the output stays whole if the library delivers it in several
// pieces.
heif_error WriteToVector(heif_context*, const void* data, size_t size, void* userdata) {
  auto* v = static_cast<std::vector<uint8_t>*>(userdata);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  v->insert(v->end(), p, p + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

// Copies the rows into a libheif image, encodes that into the context, then has the context write
// the finished file into out. It fails when libheif has no HEVC encoder to offer.
bool LSysEncodeHEIF(const uint8_t* rgba, int width, int height, size_t stride, bool ignoreAlpha, int quality,
                    std::vector<uint8_t>& out) {
  const HeifCalls* lib = Heif();
  if (!lib) return false;
  heif_context* ctx = lib->heif_context_alloc();
  if (!ctx) return false;
  heif_encoder* encoder = nullptr;
  heif_image* image = nullptr;
  bool ok = false;
  // The layout chosen here must agree with bpp below: three bytes per pixel without alpha, four
  // with it.
  const heif_chroma chroma = ignoreAlpha ? heif_chroma_interleaved_RGB : heif_chroma_interleaved_RGBA;
  if (lib->heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
      lib->heif_image_create(width, height, heif_colorspace_RGB, chroma, &image).code == heif_error_Ok &&
      lib->heif_image_add_plane(image, heif_channel_interleaved, width, height, 8).code == heif_error_Ok) {
    int planeStride = 0;
    uint8_t* plane = lib->heif_image_get_plane(image, heif_channel_interleaved, &planeStride);
    const int bpp = ignoreAlpha ? 3 : 4;
    // Source and plane each have their own row stride, so both row starts are computed separately.
    for (int y = 0; y < height; y++) {
      const uint8_t* src = rgba + size_t(y) * stride;
      uint8_t* dst = plane + size_t(y) * planeStride;
      // Without alpha the fourth source byte is dropped: pixel 2 is read from offset 8 and written
      // to offset 6.
      for (int x = 0; x < width; x++) memcpy(dst + size_t(x) * bpp, src + size_t(x) * 4, size_t(bpp));
    }
    // A negative quality leaves the encoder's default in place; values above 100 are cut to 100.
    if (quality >= 0) lib->heif_encoder_set_lossy_quality(encoder, quality > 100 ? 100 : quality);
    // The 1 is the version of the writer structure.
    heif_writer writer{1, WriteToVector};
    // Encoding only adds the picture to the context; heif_context_write produces the bytes. An
    // empty result counts as failure.
    ok = lib->heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
         lib->heif_context_write(ctx, &writer, &out).code == heif_error_Ok && !out.empty();
  }
  if (image) lib->heif_image_release(image);
  if (encoder) lib->heif_encoder_release(encoder);
  lib->heif_context_free(ctx);
  // A write that failed part way may have left bytes behind.
  if (!ok) out.clear();
  return ok;
}
