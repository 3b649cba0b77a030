// TIFF through libtiff over memory: reads through client procedures over
// the block, writes into a growable buffer.
#include <cmath>
#include <cstring>
#include <vector>

#include <tiffio.h>

#include "platform/sys/imagelibs/imagelibs.h"
#include "platform/sys/loader/system_library.h"

namespace {

#define TIFF_FUNCTIONS(X)          \
  X(TIFFClientOpen)                \
  X(TIFFClose)                     \
  X(TIFFDefaultStripSize)          \
  X(TIFFGetField)                  \
  X(TIFFGetFieldDefaulted)         \
  X(TIFFGetStrileByteCountWithErr) \
  X(TIFFGetStrileOffsetWithErr)    \
  X(TIFFIsTiled)                   \
  X(TIFFNumberOfStrips)            \
  X(TIFFNumberOfTiles)             \
  X(TIFFRGBAImageOK)               \
  X(TIFFReadRGBAImageOriented)     \
  X(TIFFSetErrorHandler)           \
  X(TIFFSetField)                  \
  X(TIFFSetWarningHandler)         \
  X(TIFFWriteScanline)
L_SYSTEM_LIBRARY_CALLS(TiffCalls, Tiff, "libtiff.so.6", TIFF_FUNCTIONS)
#undef TIFF_FUNCTIONS

struct MemoryFile {
  // Selects the mode for the procedures below: when set, they work on this vector and ignore data
  // and size.
  std::vector<uint8_t>* grow = nullptr;  // write mode
  const uint8_t* data = nullptr;         // read mode
  size_t size = 0;
  size_t at = 0;
};

// Gives a short count near the end instead of failing: with size 10, at 8 and n = 4 it copies 2
// bytes. SeekProc may leave at beyond the end, which reads as 0 bytes.
tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  const uint8_t* base = f->grow ? f->grow->data() : f->data;
  const size_t size = f->grow ? f->grow->size() : f->size;
  if (n < 0 || f->at >= size) return 0;
  const size_t k = size - f->at < size_t(n) ? size - f->at : size_t(n);
  memcpy(buffer, base + f->at, k);
  f->at += k;
  return tmsize_t(k);
}

tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  if (!f->grow || n < 0) return -1;
  // Extends the vector only when the write passes its end, so libtiff can go back and patch
  // earlier bytes. A gap left by a seek past the end is filled with zeros.
  if (f->at + size_t(n) > f->grow->size()) f->grow->resize(f->at + size_t(n));
  memcpy(f->grow->data() + f->at, buffer, size_t(n));
  f->at += size_t(n);
  return n;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  const size_t size = f->grow ? f->grow->size() : f->size;
  // toff_t is unsigned, so a backward move arrives as a huge value; the signed cast restores it.
  // From at = 100, an offset of -20 leads to 80.
  int64_t to = whence == SEEK_SET   ? int64_t(offset)
               : whence == SEEK_CUR ? int64_t(f->at) + int64_t(offset)
                                    : int64_t(size) + int64_t(offset);
  if (to < 0) return toff_t(-1);
  f->at = size_t(to);
  return toff_t(to);
}

// Nothing to release: the bytes belong to the caller and the MemoryFile is a local of the decode
// or encode.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) {
  auto* f = static_cast<MemoryFile*>(h);
  return f->grow ? f->grow->size() : f->size;
}
// Answering 0 means no mapping is available, so libtiff goes through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

void Quiet(const char*, const char*, va_list) {}

// True when every strip (or tile) of the picture has data that lies within
// the file. The library fills the places of strips a file leaves out with
// empty ones and would try each of them in turn, for nothing. Old-style
// JPEG data may be found through its own pointer instead: left to the
// library.
bool StripsArePresent(TIFF* tif, size_t size) {
  uint16_t compression = COMPRESSION_NONE;
  if (Tiff()->TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression) && compression == COMPRESSION_OJPEG)
    return true;
  const uint32_t count = Tiff()->TIFFIsTiled(tif) ? Tiff()->TIFFNumberOfTiles(tif) : Tiff()->TIFFNumberOfStrips(tif);
  if (count == 0) return false;
  for (uint32_t k = 0; k < count; k++) {
    int failed = 0;
    const uint64_t offset = Tiff()->TIFFGetStrileOffsetWithErr(tif, k, &failed);
    const uint64_t bytes = failed ? 0 : Tiff()->TIFFGetStrileByteCountWithErr(tif, k, &failed);
    // offset is compared first so that size - offset cannot wrap. In a file of 1000 bytes, offset
    // 900 with 200 bytes fails because only 100 remain.
    if (failed || offset == 0 || bytes == 0 || offset > size || bytes > size - offset) return false;
  }
  return true;
}

// The library's RGBA output multiplies unassociated alpha into the colours.
// Declaring such alpha associated (in the directory read, not in the file)
// makes it copy the samples as they stand. True when the file's alpha is
// associated (premultiplied), to be divided out after the decode.
bool KeepAlphaAsStored(TIFF* tif) {
  uint16_t count = 0;
  uint16_t* kinds = nullptr;
  if (!Tiff()->TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0 || !kinds) return false;
  if (kinds[0] == EXTRASAMPLE_ASSOCALPHA) return true;
  if (kinds[0] == EXTRASAMPLE_UNASSALPHA) {
    // kinds points into libtiff's own storage, which TIFFSetField replaces, so the changed list is
    // built in a copy. Only the first extra sample, the alpha, is altered.
    std::vector<uint16_t> associated(kinds, kinds + count);
    associated[0] = EXTRASAMPLE_ASSOCALPHA;
    Tiff()->TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, associated.data());
  }
  return false;
}

// R,G,B,A pixels with premultiplied colours to straight ones.
void DivideAlpha(std::vector<uint8_t>& rgba) {
  for (size_t k = 0; k + 3 < rgba.size(); k += 4) {
    const unsigned a = rgba[k + 3];
    // Alpha 0 would divide by zero and has no colour to recover; 255 would change nothing.
    if (a == 0 || a == 255) continue;
    for (size_t c = k; c < k + 3; c++) {
      // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 = 128. A
      // colour above its alpha, such as 200 at 100, gives 510 and is capped.
      const unsigned v = (rgba[c] * 255u + a / 2) / a;
      rgba[c] = uint8_t(v > 255 ? 255 : v);
    }
  }
}

void SilenceLibrary() {
  // The handlers are global to libtiff, so the static installs them once. Callers check that
  // Tiff() is not null before coming here.
  static const bool done = [] {
    Tiff()->TIFFSetErrorHandler(Quiet);
    Tiff()->TIFFSetWarningHandler(Quiet);
    return true;
  }();
  (void)done;
}

}  // namespace

// Checks run from cheap to costly: size and format, then the presence of the data, then the
// allocation and the decode. Once the file is open, each way out closes it, and failure tells
// missing data from damaged data.
bool LSysDecodeTIFF(const uint8_t* data, size_t size, LSysImage& out) {
  const TiffCalls* lib = Tiff();
  if (!lib) return false;
  SilenceLibrary();
  MemoryFile f;
  f.data = data;
  f.size = size;
  // The m in the mode turns memory mapping off. libtiff keeps the address of f, so f has to live
  // until TIFFClose.
  TIFF* tif =
      lib->TIFFClientOpen("memory", "rm", &f, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc, UnmapProc);
  if (!tif) return false;
  uint32_t width = 0, height = 0;
  // TIFFGetField is variadic and writes through bare addresses, so these types must match the ones
  // libtiff stores for each tag.
  uint16_t samples = 0, bits = 0, unit = RESUNIT_INCH;
  float xres = 0, yres = 0;
  lib->TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  lib->TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  lib->TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  lib->TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  // TIFFRGBAImageOK expects room for 1024 characters; the text is not used.
  char message[1024];
  if (!LSysImageCheckSize(out, width, height) || !lib->TIFFRGBAImageOK(tif, message)) {
    lib->TIFFClose(tif);
    return false;
  }
  if (!StripsArePresent(tif, size)) {
    out.failure = kLSysImageDataMissing;
    lib->TIFFClose(tif);
    return false;
  }
  if (!LSysImageAllocate(out, width, height)) {
    lib->TIFFClose(tif);
    return false;
  }
  out.bitsPerPixel = samples * bits;
  if (lib->TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && lib->TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres)) {
    // Without a unit tag the library answers inches. Values per centimetre are scaled: 100 becomes
    // 254 dpi.
    lib->TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER) {
      const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
      out.dpiX = xres * scale;
      out.dpiY = yres * scale;
    }
  }
  // Has to precede the read, since the RGBA reader acts on the alpha kind declared in the
  // directory.
  const bool premultiplied = KeepAlphaAsStored(tif);
  // The library's RGBA words hold R in the low byte: bytes R,G,B,A. A strip
  // that does not decode ends the decode: the rest would stay blank.
  const int ok = lib->TIFFReadRGBAImageOriented(tif, width, height, reinterpret_cast<uint32_t*>(out.rgba.data()),
                                                ORIENTATION_TOPLEFT, 1);
  lib->TIFFClose(tif);
  if (!ok) {
    out.failure = kLSysImageDataDamaged;
    return false;
  }
  if (premultiplied) DivideAlpha(out.rgba);
  return true;
}

// Writes an LZW-compressed RGB or RGBA file with straight alpha, one packed row at a time. Writing
// starts at offset 0 of out and does not cut off bytes already there, so out is expected to be
// empty.
bool LSysEncodeTIFF(const uint8_t* rgba, int width, int height, size_t stride, bool ignoreAlpha, double dpi,
                    std::vector<uint8_t>& out) {
  const TiffCalls* lib = Tiff();
  if (!lib) return false;
  SilenceLibrary();
  MemoryFile f;
  f.grow = &out;
  TIFF* tif =
      lib->TIFFClientOpen("memory", "w", &f, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc, UnmapProc);
  if (!tif) return false;
  const int samples = ignoreAlpha ? 3 : 4;
  lib->TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
  lib->TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
  lib->TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  lib->TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  lib->TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  lib->TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  lib->TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  lib->TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // Comes after width, samples and bits because libtiff works out the default strip height from
  // the size of a row.
  lib->TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, lib->TIFFDefaultStripSize(tif, 0));
  if (!ignoreAlpha) {
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    lib->TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (dpi > 0) {
    lib->TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(dpi));
    lib->TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(dpi));
    lib->TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  // Rows are packed to the file's sample count: 100 pixels without alpha take 300 bytes, leaving
  // out each fourth byte of the source.
  std::vector<uint8_t> row(size_t(width) * samples);
  bool ok = true;
  for (int y = 0; y < height && ok; y++) {
    const uint8_t* p = rgba + size_t(y) * stride;
    for (int x = 0; x < width; x++) memcpy(&row[size_t(x) * samples], p + size_t(x) * 4, size_t(samples));
    ok = lib->TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
  }
  // Closing flushes the last strip and writes the directory, so out is complete only after this
  // call and is tested afterwards.
  lib->TIFFClose(tif);
  if (!ok) out.clear();
  return ok && !out.empty();
}
