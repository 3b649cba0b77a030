// Frames of the free lossless audio format: the decoder of one frame into
// integer channel planes, and the encoder of one block of integer samples
// into one frame (LPC subframes, Rice-coded residuals).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The stream information block.
struct LFlacStreamInfo {
  uint16_t minBlockSize = 0, maxBlockSize = 0;
  uint32_t minFrameSize = 0, maxFrameSize = 0;
  uint32_t sampleRate = 0;
  uint8_t channels = 0;
  uint8_t bitsPerSample = 0;
  uint64_t totalSamples = 0;
  uint8_t md5[16] = {};
};

// The 34 bytes of a stream information block (big-endian fields) and back.
void LFlacPackStreamInfo(const LFlacStreamInfo& info, uint8_t out[34]);
void LFlacUnpackStreamInfo(const uint8_t in[34], LFlacStreamInfo* info);

uint8_t LFlacCrc8(const uint8_t* data, size_t size);
uint16_t LFlacCrc16(const uint8_t* data, size_t size);

// Whether a frame header (its CRC-8 matching) starts at data, without
// decoding the frame; rate: the sample rate it gives, 0 when it leaves it to
// the stream information.
bool LFlacReadFrameRate(const uint8_t* data, size_t size, uint32_t* rate);

class LFlacDecoder {
public:
  explicit LFlacDecoder(const LFlacStreamInfo& info);

  // Decodes the frame at the start of data: the bytes it takes, or 0 when no
  // valid frame starts there (damaged or cut short). A frame may carry
  // another channel count than the stream information (streams whose
  // layout changes midway exist): GetFrameChannels tells.
  size_t DecodeFrame(const uint8_t* data, size_t size);
  int GetBlockSize() const { return m_blockSize; }
  int GetBitsPerSample() const { return m_bits; }
  int GetFrameChannels() const { return m_frameChannels; }
  // The sample rate the frame's header gives, 0 when it leaves it to the
  // stream information. A stream may change it midway (two streams
  // joined): such frames belong to another rate than the stream's.
  uint32_t GetFrameRate() const { return m_frameRate; }
  // The decoded samples of one of the frame's channels (block size values).
  const int32_t* GetChannel(int channel) const { return m_planes[size_t(channel)].data(); }

private:
  int m_frameChannels = 0;
  uint32_t m_frameRate = 0;
  int m_streamBits;
  int m_blockSize = 0;
  int m_bits = 0;
  std::vector<std::vector<int32_t>> m_planes;
};

class LFlacEncoder {
public:
  // depth 16 or 24; level 0 to 8 (the higher, the smaller the files).
  LFlacEncoder(int channels, int depth, int level);

  // Appends to out the frame of blockSize interleaved frames (1 to 65535,
  // each sample within the depth) with the frame number given.
  void EncodeFrame(const int32_t* interleaved, int blockSize, uint64_t frameNumber, std::vector<uint8_t>& out);

private:
  int m_channels;
  int m_depth;
  int m_level;
  std::vector<int32_t> m_channel;
  std::vector<double> m_window, m_windowed;
  std::vector<int64_t> m_residual, m_trial;
};
