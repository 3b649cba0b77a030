/*
 * Chooses the codec library for a picture and guards the way in and out of it. Decoding goes by
 * the leading bytes of the data, encoding by the kind number. The size helpers record a size
 * refused as too large in the output picture, and LSysImageDecode keeps that record when it
 * empties a failed result, to build the error text from it.
 */
#include "platform/sys/imagelibs/imagelibs.h"

#include <cstdio>
#include <cstring>

bool LSysImageCheckSize(LSysImage& out, uint64_t width, uint64_t height) {
  if (LImageSizeAllowed(width, height)) return true;
  // A zero side is refused too, but not recorded, so it is not reported as too large.
  if (width >= 1 && height >= 1) {
    out.refusedWidth = width;
    out.refusedHeight = height;
  }
  return false;
}

bool LSysImageAllocate(LSysImage& out, uint64_t width, uint64_t height) {
  if (!LSysImageCheckSize(out, width, height)) return false;
  out.width = int(width);
  out.height = int(height);
  try {
    // The size check bounds the product, so it cannot overflow: at most 178956970 x 4 = 715827880
    // bytes. The zero fill makes pixels that a decoder leaves alone transparent.
    out.rgba.assign(width * height * 4, 0);
  } catch (...) {
    // Running out of memory becomes a failed decode instead of an exception.
    return false;
  }
  return true;
}

namespace {

// The length test comes first, so memcmp stays inside the data. m is passed because some
// signatures contain zero bytes, where strlen would stop short.
bool Starts(const uint8_t* d, size_t n, const char* magic, size_t m, size_t at = 0) {
  return n >= at + m && memcmp(d + at, magic, m) == 0;
}

// The file starts with a box: four bytes of length, "ftyp", then the major brand at offset 8.
// Compatible brands further on are not looked at.
bool IsHEIF(const uint8_t* d, size_t n) {
  if (!Starts(d, n, "ftyp", 4, 4)) return false;
  static const char* brands[] = {"heic", "heix", "hevc", "heim", "heis", "hevm", "hevs", "mif1", "msf1", "avif"};
  for (const char* b : brands)
    if (Starts(d, n, b, 4, 8)) return true;
  return false;
}

}  // namespace

bool LSysImageDecode(const uint8_t* data, size_t size, bool preferRaw, LSysImage& out, std::string* error) {
  out = LSysImage();
  // Empties out so that no half-decoded picture escapes. A recorded size decides the message
  // first, then the decoder's own reason, then why.
  auto fail = [&](const char* why) {
    const uint64_t width = out.refusedWidth, height = out.refusedHeight;
    const char* failure = out.failure;
    out = LSysImage();
    out.refusedWidth = width;
    out.refusedHeight = height;
    out.failure = failure;
    if (error) {
      if (width) {
        char text[160];
        snprintf(text, sizeof text, "the picture is too large: %llu x %llu pixels (at most %llu)",
                 static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                 static_cast<unsigned long long>(kLImageMaxPixels));
        *error = text;
      } else {
        *error = failure ? failure : why;
      }
    }
    return false;
  };
  if (!data || size == 0) return fail("no data");
  // Many camera raw formats are TIFF containers and would match the TIFF signature below, hence
  // the early attempt. If it fails, the last branch does not try raw again.
  if (preferRaw && LSysDecodeRaw(data, size, out)) return true;
  bool ok;
  if (Starts(data, size, "\xFF\xD8\xFF", 3))
    ok = LSysDecodeJPEG(data, size, out);
  else if (Starts(data, size, "\x89PNG\r\n\x1A\n", 8))
    ok = LSysDecodePNG(data, size, out);
  else if (Starts(data, size, "GIF87a", 6) || Starts(data, size, "GIF89a", 6))
    ok = LSysDecodeGIF(data, size, out);
  else if (Starts(data, size, "II*\0", 4) || Starts(data, size, "MM\0*", 4))
    ok = LSysDecodeTIFF(data, size, out);
  else if (IsHEIF(data, size))
    ok = LSysDecodeHEIF(data, size, out);
  else if (Starts(data, size, "\0\0\0\x0CjP  \r\n\x87\n", 12) || Starts(data, size, "\xFF\x4F\xFF\x51", 4))
    ok = LSysDecodeJP2(data, size, out);
  else
    ok = !preferRaw && LSysDecodeRaw(data, size, out);
  if (!ok) return fail("the picture could not be decoded");
  return true;
}

bool LSysImageEncode(int kind, const uint8_t* rgba, int width, int height, size_t stride, bool ignoreAlpha,
                     int quality, double dpi, std::vector<uint8_t>& out) {
  out.clear();
  if (!rgba || width < 1 || height < 1 || stride < size_t(width) * 4) return false;
  switch (kind) {
    case kLSysImageJPEG:
      return LSysEncodeJPEG(rgba, width, height, stride, quality, dpi, out);
    case kLSysImagePNG:
      return LSysEncodePNG(rgba, width, height, stride, ignoreAlpha, dpi, out);
    case kLSysImageTIFF:
      return LSysEncodeTIFF(rgba, width, height, stride, ignoreAlpha, dpi, out);
    case kLSysImageHEIF:
      return LSysEncodeHEIF(rgba, width, height, stride, ignoreAlpha, quality, out);
    default:
      return false;
  }
}
