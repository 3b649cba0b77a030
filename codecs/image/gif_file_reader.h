// The block reader of GIF files: the header and screen descriptor, image
// descriptors with their data sub-blocks, graphic control extensions, and
// the extensions that are only skipped. The recordings list uses it to tell
// animated GIF recordings from still ones (a loop over the blocks counts the
// images). Each block reader starts at the block's first byte. Integers are
// little-endian. Nothing is decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/files/file_stream.h"
#include "media/image/image_buffer.h"

class LProcessInterface;

struct GifColorTable {
  std::vector<uint8_t> rgb;  // count RGB triples
  int count = 0;
};

struct GifGraphicControl {
  uint8_t introducer = 0x21;
  uint8_t label = 0xF9;
  uint8_t blockSize = 4;
  uint8_t packed = 0;
  uint16_t delay = 0;  // hundredths of a second
  uint8_t transparentIndex = 0;
  uint8_t terminatorLength = 0;
  uint8_t extra[255] = {};
};

struct GifSubBlock {
  uint8_t length = 0;
  std::vector<uint8_t> bytes;
};

struct GifImage {
  uint16_t left = 0, top = 0, width = 0, height = 0;
  uint8_t packed = 0;
  std::unique_ptr<GifColorTable> localColors;
  uint8_t lzwMinimumCodeSize = 0;
  int64_t dataOffset = 0;
  int64_t totalLength = 0;
  std::vector<GifSubBlock> blocks;
  GifGraphicControl control;
};

class GifFileReader {
 public:
  // An empty record over the file (not owned).
  explicit GifFileReader(LReadFileBuffered& file);

  // Signature "GIF" (any case) and version 87a or 89a, the screen
  // descriptor and the global colour table.
  bool ReadHeader();
  // 0 done, 1 stopped by job, 2 failed (short or damaged).
  int ReadImage(GifImage& image, LProcessInterface* job);
  // True only for a complete extension with block size 4 and an empty
  // terminator.
  bool ReadGraphicControl(GifGraphicControl& record);
  bool SkipCommentExtension();
  bool SkipPlainTextExtension();
  bool SkipApplicationExtension();
  // The block loop after the header: images (counted), graphic controls,
  // skipped extensions, up to the trailer (complete). 0 done, 1 stopped,
  // 2 damaged; the images read so far stay counted.
  int ReadBlocks(LProcessInterface* job);

  bool complete = false;
  int imageCount = 0;
  int version = 0;  // 0 none, 1 GIF87a, 2 GIF89a
  uint16_t screenWidth = 0, screenHeight = 0;
  uint8_t screenPacked = 0, backgroundIndex = 0, pixelAspect = 0;
  std::unique_ptr<GifColorTable> globalColors;
  std::vector<GifImage> images;
  GifGraphicControl control;  // in force for the next image
  LImageBuffer image;

 private:
  bool ReadSignature(char signature[3], char versionText[3]);
  bool ReadScreenDescriptor();
  bool ReadByte(uint8_t& v);
  bool ReadU16(uint16_t& v);
  bool ReadColorTable(std::unique_ptr<GifColorTable>& table, uint8_t packed);
  // Seeks past data sub-blocks up to the empty one.
  bool SkipSubBlocks();
  // The next byte without moving past it.
  bool Peek(uint8_t& v, int ahead = 0);

  LReadFileBuffered& m_file;
};
