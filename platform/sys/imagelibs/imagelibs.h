// Decoding and encoding through the system image codec libraries. Pictures
// cross this layer as 8-bit R,G,B,A rows (alpha not premultiplied).
//
// Every decoder treats its input as hostile: the libraries' errors end the
// decode with false (never the process), and pictures above kLImageMaxPixels
// are refused from their headers, before the library decodes anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LSysImage {
  int width = 0;
  int height = 0;
  // Bits per pixel of the stored picture (channels x bits per channel).
  int bitsPerPixel = 0;
  // Width x height x 4 bytes, R,G,B,A, top row first.
  std::vector<uint8_t> rgba;
  // Resolution in dots per inch; 0 when the file states none.
  double dpiX = 0;
  double dpiY = 0;
  // The size a picture refused for being too large declares (else 0).
  uint64_t refusedWidth = 0;
  uint64_t refusedHeight = 0;
  // Why the decode failed, when the decoder can tell (one of the texts
  // below), else null.
  const char* failure = nullptr;
};

// Failure reasons a decoder may give.
inline constexpr const char* kLSysImageDataMissing = "the picture's data is missing or lies past the end of the file";
inline constexpr const char* kLSysImageDataDamaged = "the picture's data is damaged or cut short";

// The first picture of data, whatever its format: JPEG, PNG, GIF, TIFF,
// HEIF, JPEG 2000; camera raw files when preferRaw is set (tried first) or
// when nothing else reads the data. error gets a short reason on failure.
bool LSysImageDecode(const uint8_t* data, size_t size, bool preferRaw, LSysImage& out, std::string* error);

enum LSysImageKind : int {
  kLSysImageHEIF = 1,
  kLSysImageJPEG = 2,
  kLSysImagePNG = 4,
  kLSysImageTIFF = 5,
};

// Encodes rows of R,G,B,A (stride bytes apart) as kind. ignoreAlpha stores
// no alpha channel. quality 0..100, or -1 for the library's default; dpi 0
// writes no resolution.
bool LSysImageEncode(int kind, const uint8_t* rgba, int width, int height, size_t stride, bool ignoreAlpha,
                     int quality, double dpi, std::vector<uint8_t>& out);

// The per-library steps (imagelibs_*.cpp).
bool LSysDecodeJPEG(const uint8_t* data, size_t size, LSysImage& out);
bool LSysDecodePNG(const uint8_t* data, size_t size, LSysImage& out);
bool LSysDecodeTIFF(const uint8_t* data, size_t size, LSysImage& out);
bool LSysDecodeGIF(const uint8_t* data, size_t size, LSysImage& out);
bool LSysDecodeHEIF(const uint8_t* data, size_t size, LSysImage& out);
bool LSysDecodeJP2(const uint8_t* data, size_t size, LSysImage& out);
bool LSysDecodeRaw(const uint8_t* data, size_t size, LSysImage& out);
bool LSysEncodeJPEG(const uint8_t* rgba, int width, int height, size_t stride, int quality, double dpi,
                    std::vector<uint8_t>& out);
bool LSysEncodePNG(const uint8_t* rgba, int width, int height, size_t stride, bool ignoreAlpha, double dpi,
                   std::vector<uint8_t>& out);
bool LSysEncodeTIFF(const uint8_t* rgba, int width, int height, size_t stride, bool ignoreAlpha, double dpi,
                    std::vector<uint8_t>& out);
bool LSysEncodeHEIF(const uint8_t* rgba, int width, int height, size_t stride, bool ignoreAlpha, int quality,
                    std::vector<uint8_t>& out);

// The size a JPEG's frame header gives; false when the data holds none.
bool LSysJPEGGetSize(const uint8_t* data, size_t size, int* width, int* height);
// Decodes a JPEG of width x height into planar 4:2:0 with the full range of
// its samples (as JPEG stores them): Y, Cb, Cr planes with their row bytes.
// 4:2:0 and 4:2:2 pictures (what cameras send) come out of the decoder's
// own sample planes; others through its colour output. False when the data
// does not decode or is not of that size.
bool LSysDecodeJPEGToI420(const uint8_t* data, size_t size, int width, int height, uint8_t* const planes[3],
                          const size_t strides[3]);

// Largest picture that any image reader accepts, in pixels: the system
// codecs here and the program's own readers alike. Twice the size at which
// the common imaging libraries start warning of decompression bombs; a
// header that declares more is refused before anything is allocated for it.
inline constexpr uint64_t kLImageMaxPixels = 178956970;
// True when a picture of width x height may be decoded: both at least 1 and
// at most kLImageMaxPixels in all.
constexpr bool LImageSizeAllowed(uint64_t width, uint64_t height) {
  return width >= 1 && height >= 1 && width <= kLImageMaxPixels && height <= kLImageMaxPixels / width;
}
// LImageSizeAllowed, recording a size refused for being too large in out.
bool LSysImageCheckSize(LSysImage& out, uint64_t width, uint64_t height);
// Sizes the output; false when the size is refused.
bool LSysImageAllocate(LSysImage& out, uint64_t width, uint64_t height);
