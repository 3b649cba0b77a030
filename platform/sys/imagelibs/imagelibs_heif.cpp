// HEIF through libheif: the primary picture, and HEVC encoding.
#include <algorithm>
#include <cstring>

#include <libheif/heif.h>

#include "platform/sys/imagelibs/imagelibs.h"

bool LSysDecodeHEIF(const uint8_t* data, size_t size, LSysImage& out) {
  heif_context* ctx = heif_context_alloc();
  if (!ctx) return false;
  bool ok = false;
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  if (heif_context_read_from_memory_without_copy(ctx, data, size, nullptr).code == heif_error_Ok &&
      heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
      LSysImageCheckSize(out, uint64_t(std::max(heif_image_handle_get_width(handle), 0)),
                         uint64_t(std::max(heif_image_handle_get_height(handle), 0))) &&
      heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code ==
          heif_error_Ok) {
    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    if (plane && width > 0 && height > 0 && stride >= width * 4 && LSysImageAllocate(out, uint64_t(width), uint64_t(height))) {
      for (int y = 0; y < height; y++) memcpy(&out.rgba[size_t(y) * width * 4], plane + size_t(y) * stride, size_t(width) * 4);
      const int luma = heif_image_handle_get_luma_bits_per_pixel(handle);
      out.bitsPerPixel = (luma > 0 ? luma : 8) * (heif_image_handle_has_alpha_channel(handle) ? 4 : 3);
      ok = true;
    }
  }
  if (image) heif_image_release(image);
  if (handle) heif_image_handle_release(handle);
  heif_context_free(ctx);
  return ok;
}

namespace {

heif_error WriteToVector(heif_context*, const void* data, size_t size, void* userdata) {
  auto* v = static_cast<std::vector<uint8_t>*>(userdata);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  v->insert(v->end(), p, p + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

bool LSysEncodeHEIF(const uint8_t* rgba, int width, int height, size_t stride, bool ignoreAlpha, int quality,
                    std::vector<uint8_t>& out) {
  heif_context* ctx = heif_context_alloc();
  if (!ctx) return false;
  heif_encoder* encoder = nullptr;
  heif_image* image = nullptr;
  bool ok = false;
  const heif_chroma chroma = ignoreAlpha ? heif_chroma_interleaved_RGB : heif_chroma_interleaved_RGBA;
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
      heif_image_create(width, height, heif_colorspace_RGB, chroma, &image).code == heif_error_Ok &&
      heif_image_add_plane(image, heif_channel_interleaved, width, height, 8).code == heif_error_Ok) {
    int planeStride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &planeStride);
    const int bpp = ignoreAlpha ? 3 : 4;
    for (int y = 0; y < height; y++) {
      const uint8_t* src = rgba + size_t(y) * stride;
      uint8_t* dst = plane + size_t(y) * planeStride;
      for (int x = 0; x < width; x++) memcpy(dst + size_t(x) * bpp, src + size_t(x) * 4, size_t(bpp));
    }
    if (quality >= 0) heif_encoder_set_lossy_quality(encoder, quality > 100 ? 100 : quality);
    heif_writer writer{1, WriteToVector};
    ok = heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
         heif_context_write(ctx, &writer, &out).code == heif_error_Ok && !out.empty();
  }
  if (image) heif_image_release(image);
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(ctx);
  if (!ok) out.clear();
  return ok;
}
