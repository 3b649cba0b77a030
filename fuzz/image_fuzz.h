// One reader over fuzzer input, from memory (the file path runs the same
// code over the buffered reader).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/image/image_file.h"
#include "media/image/image_buffer.h"

inline int FuzzImageReader(int type, const uint8_t* data, size_t size) {
  LImageBuffer image;
  LoadImageFromMemory(image, data, size, type);
  return 0;
}
