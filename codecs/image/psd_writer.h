// A layered-image document writer: RGB, 8 bits, four channels per layer,
// the layers' channel data and the merged image, PackBits where smaller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LImageBuffer;
class LImageWriteStream;
class LProcessInterface;

class LPSDWriter {
 public:
  explicit LPSDWriter(LImageWriteStream& stream) : m_stream(stream) {}

  // 0, or 2 when the size is already set.
  int SetSize(LProcessInterface& job, const LImageBuffer& image);
  // name null: "Layer %d" with the number of layers so far.
  int AddLayer(LProcessInterface& job, const LImageBuffer& image, const char* name);
  int WriteLayerData(LProcessInterface& job, const LImageBuffer& image);
  int WriteMergedImage(LProcessInterface& job, const LImageBuffer& image);

 private:
  struct Layer {
    uint32_t lengths[4];
    int width, height;
    std::string name;
  };
  int WriteHeaderAndLayers(LProcessInterface& job);

  LImageWriteStream& m_stream;
  std::vector<Layer> m_layers;
  size_t m_layersWritten = 0;
  bool m_headerWritten = false;
  bool m_mergedWritten = false;
  int m_width = -1, m_height = -1;
};

// Packs rows of width bytes: 0 packed (table of big-endian row byte counts
// then the rows; length set), 1 stopped, 2 not smaller than raw.
int PackBitsRows(LProcessInterface& job, const uint8_t* src, int width, int rows, uint8_t* dst, uint64_t& length);
