// One reader over fuzzer input, from memory (the file path runs the same
// code over the buffered reader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "codecs/image/image_file.h"
#include "media/image/image_buffer.h"

inline int FuzzImageReader(int type, const uint8_t* data, size_t size) {
  LImageBuffer image;
  LoadImageFromMemory(image, data, size, type);
  return 0;
}

// A reader through the system codecs. Data that starts with none of the
// format's signatures goes to the camera raw decoder, whose setup alone
// costs more than most reads; image_system_any fuzzes that path, so these
// targets refuse such data (it stays out of the corpus) and spend their time
// in the format's own decoder.
inline int FuzzSystemImageReader(int type, std::initializer_list<std::string_view> signatures, const uint8_t* data,
                                 size_t size) {
  for (std::string_view signature : signatures)
    if (size >= signature.size() && memcmp(data, signature.data(), signature.size()) == 0)
      return FuzzImageReader(type, data, size);
  return -1;
}
