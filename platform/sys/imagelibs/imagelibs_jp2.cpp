// JPEG 2000 (JP2 boxes or a bare code stream) through OpenJPEG.
#include <cstring>

#include <openjpeg.h>

#include "platform/sys/imagelibs/imagelibs.h"
#include "platform/sys/loader/system_library.h"

namespace {

#define OPENJPEG_FUNCTIONS(X)           \
  X(opj_create_decompress)              \
  X(opj_decode)                         \
  X(opj_destroy_codec)                  \
  X(opj_end_decompress)                 \
  X(opj_image_destroy)                  \
  X(opj_read_header)                    \
  X(opj_set_default_decoder_parameters) \
  X(opj_set_error_handler)              \
  X(opj_set_info_handler)               \
  X(opj_set_warning_handler)            \
  X(opj_setup_decoder)                  \
  X(opj_stream_create)                  \
  X(opj_stream_destroy)                 \
  X(opj_stream_set_read_function)       \
  X(opj_stream_set_seek_function)       \
  X(opj_stream_set_skip_function)       \
  X(opj_stream_set_user_data)           \
  X(opj_stream_set_user_data_length)
L_SYSTEM_LIBRARY_CALLS(Jp2Calls, OpenJpeg, "libopenjp2.so.7", OPENJPEG_FUNCTIONS)
#undef OPENJPEG_FUNCTIONS

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t at;
};

// OpenJPEG expects -1, not 0, at the end of the data. Before that, a request is cut to what is
// left.
OPJ_SIZE_T ReadProc(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* r = static_cast<MemoryReader*>(user);
  if (r->at >= r->size) return OPJ_SIZE_T(-1);
  const size_t k = r->size - r->at < n ? r->size - r->at : n;
  memcpy(buffer, r->data + r->at, k);
  r->at += k;
  return k;
}

// Moving back past the start is refused. Moving forward stops at the end but reports the full
// distance: at 90 of 100 bytes, a skip of 20 leaves at on 100 and returns 20, and the next read
// reports the end.
OPJ_OFF_T SkipProc(OPJ_OFF_T n, void* user) {
  auto* r = static_cast<MemoryReader*>(user);
  if (n < 0) {
    if (size_t(-n) > r->at) return -1;
    r->at -= size_t(-n);
  } else {
    r->at = size_t(n) > r->size - r->at ? r->size : r->at + size_t(n);
  }
  return n;
}

// A target equal to size is allowed, so at stays within 0 to size, as the subtractions in the
// other callbacks need.
OPJ_BOOL SeekProc(OPJ_OFF_T to, void* user) {
  auto* r = static_cast<MemoryReader*>(user);
  if (to < 0 || size_t(to) > r->size) return OPJ_FALSE;
  r->at = size_t(to);
  return OPJ_TRUE;
}

// Swallows the library's messages; failures are seen through return values instead.
void Quiet(const char*, void*) {}

// Brings a sample to 8 bits. Signed samples are first moved up by half their range: a signed
// 12-bit 100 becomes 2148, and shifted right by 4 gives 134. An unsigned 4-bit 9 is shifted left
// to 144. The caller must have checked that prec is 1 to 31, or the shifts would be undefined.
uint8_t Sample(const opj_image_comp_t& c, size_t i) {
  int v = c.data[i];
  if (c.sgnd) v += 1 << (c.prec - 1);
  if (c.prec > 8)
    v >>= c.prec - 8;
  else if (c.prec < 8)
    v <<= 8 - c.prec;
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

bool LSysDecodeJP2(const uint8_t* data, size_t size, LSysImage& out) {
  const Jp2Calls* lib = OpenJpeg();
  if (!lib) return false;
  // FF 4F opens a bare code stream, which needs a different codec from the boxed JP2 form.
  const bool bare = size >= 2 && data[0] == 0xFF && data[1] == 0x4F;
  opj_codec_t* codec = lib->opj_create_decompress(bare ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
  if (!codec) return false;
  lib->opj_set_info_handler(codec, Quiet, nullptr);
  lib->opj_set_warning_handler(codec, Quiet, nullptr);
  lib->opj_set_error_handler(codec, Quiet, nullptr);
  // The stream keeps a pointer to this local, so it must be destroyed before the function returns.
  MemoryReader reader{data, size, 0};
  opj_stream_t* stream = lib->opj_stream_create(65536, OPJ_TRUE);
  lib->opj_stream_set_user_data(stream, &reader, nullptr);
  lib->opj_stream_set_user_data_length(stream, size);
  lib->opj_stream_set_read_function(stream, ReadProc);
  lib->opj_stream_set_skip_function(stream, SkipProc);
  lib->opj_stream_set_seek_function(stream, SeekProc);
  opj_dparameters_t parameters;
  lib->opj_set_default_decoder_parameters(&parameters);
  opj_image_t* image = nullptr;
  bool ok = false;
  // The header is read and its size checked before opj_decode runs. The corner comparisons come
  // first because the coordinates are unsigned and the differences would wrap.
  if (lib->opj_setup_decoder(codec, &parameters) && lib->opj_read_header(stream, codec, &image) && image &&
      image->x1 > image->x0 && image->y1 > image->y0 &&
      LSysImageCheckSize(out, image->x1 - image->x0, image->y1 - image->y0) && lib->opj_decode(codec, stream, image) &&
      lib->opj_end_decompress(codec, stream) && image->numcomps >= 1) {
    const opj_image_comp_t* comps = image->comps;
    const uint32_t w = comps[0].w, h = comps[0].h;
    // One index addresses all components in the loop below, so they must agree in width and
    // height; pictures with subsampled components are refused.
    bool same = comps[0].data != nullptr && comps[0].prec >= 1 && comps[0].prec <= 31;
    for (uint32_t k = 1; k < image->numcomps && same; k++)
      same = comps[k].w == w && comps[k].h == h && comps[k].data && comps[k].prec >= 1 && comps[k].prec <= 31;
    // A component can be smaller than the image area checked earlier, so the output takes the
    // component's size.
    if (same && LSysImageAllocate(out, w, h)) {
      const size_t n = size_t(w) * h;
      const int count = int(image->numcomps);
      for (size_t i = 0; i < n; i++) {
        uint8_t* o = &out.rgba[i * 4];
        // One component is grey, two are grey and alpha, three are colour, four are colour and
        // alpha; further ones are ignored.
        if (count >= 3) {
          o[0] = Sample(comps[0], i);
          o[1] = Sample(comps[1], i);
          o[2] = Sample(comps[2], i);
          o[3] = count >= 4 ? Sample(comps[3], i) : 255;
        } else {
          o[0] = o[1] = o[2] = Sample(comps[0], i);
          o[3] = count == 2 ? Sample(comps[1], i) : 255;
        }
      }
      // Taken from the first component's depth: three components of 12 bits give 36.
      out.bitsPerPixel = int(image->numcomps * comps[0].prec);
      ok = true;
    }
  }
  // The header step may already have created the image, so it is freed even when decoding failed.
  if (image) lib->opj_image_destroy(image);
  lib->opj_stream_destroy(stream);
  lib->opj_destroy_codec(codec);
  return ok;
}
