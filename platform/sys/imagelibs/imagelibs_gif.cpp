// GIF reading through giflib: the first picture, placed on its logical
// screen (transparent elsewhere).
#include <cstring>

#include <gif_lib.h>

#include "platform/sys/imagelibs/imagelibs.h"
#include "platform/sys/loader/system_library.h"

namespace {

#define GIF_FUNCTIONS(X)  \
  X(DGifCloseFile)        \
  X(DGifGetExtension)     \
  X(DGifGetExtensionNext) \
  X(DGifGetImageDesc)     \
  X(DGifGetLine)          \
  X(DGifGetRecordType)    \
  X(DGifOpen)
L_SYSTEM_LIBRARY_CALLS(GifCalls, Gif, "libgif.so.7", GIF_FUNCTIONS)
#undef GIF_FUNCTIONS

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t at;
};

// giflib's read callback. It hands over at most what is left and returns that count, so a short
// count marks the end of the data. at never passes size, which keeps the subtraction from
// wrapping.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  if (n < 0) return 0;
  const size_t k = r->size - r->at < size_t(n) ? r->size - r->at : size_t(n);
  memcpy(out, r->data + r->at, k);
  r->at += k;
  return int(k);
}

}  // namespace

bool LSysDecodeGIF(const uint8_t* data, size_t size, LSysImage& out) {
  const GifCalls* lib = Gif();
  if (!lib) return false;
  MemoryReader reader{data, size, 0};
  int error = 0;
  GifFileType* gif = lib->DGifOpen(&reader, ReadFromMemory, &error);
  if (!gif) return false;
  bool ok = false;
  // Read records until the first picture (DGifSlurp would read them all).
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (lib->DGifGetRecordType(gif, &type) == GIF_ERROR) break;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* block;
      if (lib->DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
      // In a graphics control block, block[0] is the length, bit 0 of block[1] says that a
      // transparent index exists and block[4] holds it. The block precedes its picture, so the
      // index is kept for later.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) transparent = block[4];
      while (block) {
        // The remaining sub-blocks must be read before the next record can be. The jump leaves
        // both loops and still closes the file.
        if (lib->DGifGetExtensionNext(gif, &block) == GIF_ERROR) goto done;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || lib->DGifGetImageDesc(gif) == GIF_ERROR) break;
    {
      const GifImageDesc& d = gif->Image;
      // A picture's own colour table takes precedence over the global one.
      const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
      const int screenW = gif->SWidth > 0 ? gif->SWidth : d.Width, screenH = gif->SHeight > 0 ? gif->SHeight : d.Height;
      // The picture is checked apart from the screen, because the row buffer and row order are
      // sized by it and either can be the larger.
      if (!map || d.Width <= 0 || d.Height <= 0 || !LSysImageCheckSize(out, uint64_t(d.Width), uint64_t(d.Height)) ||
          !LSysImageAllocate(out, uint64_t(screenW), uint64_t(screenH)))
        break;
      out.bitsPerPixel = 8;
      std::vector<GifPixelType> line(size_t(d.Width));
      std::vector<int> order(size_t(d.Height));
      // order gives the screen row of each stored row. Interlaced rows come in four passes: for a
      // height of 10 they are 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
      if (d.Interlace) {
        int k = 0;
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; pass++)
          for (int y = start[pass]; y < d.Height; y += step[pass]) order[size_t(k++)] = y;
      } else {
        for (int y = 0; y < d.Height; y++) order[size_t(y)] = y;
      }
      bool rowsOk = true;
      for (int i = 0; i < d.Height && rowsOk; i++) {
        if (lib->DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
          rowsOk = false;
          break;
        }
        const int y = d.Top + order[size_t(i)];
        // A row outside the screen has still been read above, since the rows follow one another in
        // the stream; it is just not drawn.
        if (y < 0 || y >= out.height) continue;
        for (int x = 0; x < d.Width; x++) {
          const int sx = d.Left + x;
          if (sx < 0 || sx >= out.width) continue;
          const int index = line[size_t(x)];
          // Skipped pixels keep the zero fill and stay transparent. Without a transparent colour
          // the value is -1, which no index equals.
          if (index == transparent || index >= map->ColorCount) continue;
          uint8_t* o = &out.rgba[(size_t(y) * out.width + sx) * 4];
          o[0] = map->Colors[index].Red;
          o[1] = map->Colors[index].Green;
          o[2] = map->Colors[index].Blue;
          o[3] = 255;
        }
      }
      ok = rowsOk;
    }
    break;
  }
done:
  lib->DGifCloseFile(gif, &error);
  return ok;
}
