// GIF files, still and animated: one writer per file over a byte stream;
// each frame gets its own palette (median cut), error-diffused indices, a
// graphic control extension and an LZW-coded image block. A frame's delay
// may be settled after the frame was written (a live recording writes each
// picture at once and learns its delay from the next one): the writer
// remembers where the last frame's delay sits and rewrites those two bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/image/image_codec.h"
#include "codecs/image/palette.h"

class LImageBuffer;
class LProcessInterface;

struct GifScreenDescriptor {
  uint16_t width = 0, height = 0;
  uint8_t packed = 0, background = 0, aspect = 0;
};

struct GifImageDescriptor {
  uint16_t left = 0, top = 0, width = 0, height = 0;
  uint8_t packed = 0;
};

struct GifColorTable {
  std::vector<uint8_t> rgb;  // R,G,B triplets in file order
  int count = 0;
};

struct GifImageBlock {
  GifImageDescriptor descriptor;
  std::unique_ptr<GifColorTable> localTable;
  uint8_t minimumCodeSize = 2;
};

// 0 for 0 colours, else the bits of n - 1 and at least 1.
int GifBitsForColours(uint64_t n);
void GifInitScreenDescriptor(GifScreenDescriptor& d, uint16_t width, uint16_t height, uint64_t colours,
                             uint8_t background);
void GifInitImageDescriptor(GifImageDescriptor& d, uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                            uint64_t localColours);
void GifClearScreenDescriptor(GifScreenDescriptor& d);
void GifClearImageDescriptor(GifImageDescriptor& d);
void GifDestroyImageBlock(GifImageBlock& block);

class LGIFWriter {
 public:
  // Over a stream the creator owns.
  LGIFWriter(LImageWriteStream& stream, uint16_t width, uint16_t height, int loopCount);
  // Over a file of its own: Open it before writing frames.
  LGIFWriter(uint16_t width, uint16_t height, int loopCount);
  ~LGIFWriter();
  LGIFWriter(const LGIFWriter&) = delete;
  LGIFWriter& operator=(const LGIFWriter&) = delete;

  // Creates or truncates path (exclusive lock, close-on-exec).
  bool Open(const char* path);
  // 0 written, 1 stopped, 2 failed.
  int WriteFrame(LProcessInterface& job, const LImageBuffer& image, uint16_t left, uint16_t top, int delayMs,
                 bool useGlobalPalette, uint64_t maxColours, int disposal);
  // Rewrites the last frame's delay (which WriteFrame wrote) in place; the
  // stream must be able to seek. True when written.
  [[nodiscard]] bool SetLastFrameDelay(int delayMs);
  // Takes the last frame written out of the file of the writer's own again
  // (with the header when it was the first): the file ends where it ended
  // before it. True when done.
  [[nodiscard]] bool RemoveLastFrame();
  // Writes the trailer (and the screen size when it was left 0); true when
  // that worked. The writer is closed afterwards.
  bool Finish();

  uint64_t GetFrameCount() const { return m_frames; }
  // The descriptor of the file Open opened; -1 when there is none.
  int GetFileDescriptor() const { return m_ownFile ? m_ownFile->fd : -1; }
  void SetVersion(int version) { m_version = version; }
  // A palette the frames may share; the screen descriptor announces it.
  void SetGlobalPalette(const LColorPalette& palette);

 private:
  bool IsUsable() const { return m_open && m_stream && m_stream->IsAttached(); }
  bool WriteHeader();
  int WriteImageData(LProcessInterface& job, const GifImageBlock& block, const uint8_t* indices, uint64_t count);

  LImageWriteStream* m_stream = nullptr;
  std::unique_ptr<LFileDescriptorStream> m_ownFile;
  uint64_t m_frames = 0;
  int m_version = 2;
  GifScreenDescriptor m_screen;
  uint16_t m_runningWidth, m_runningHeight;
  int m_loopCount;
  LColorPalette m_globalPalette;
  int m_conversionMode = 1;
  int m_paletteMethod = 1;
  bool m_open = false;
  // Where the last frame began (its header included) and where its delay
  // sits; 0 when no frame was written. The running size before it.
  uint64_t m_lastFrameStart = 0;
  uint64_t m_lastDelayOffset = 0;
  uint16_t m_widthBeforeLast = 0, m_heightBeforeLast = 0;
};
