// Little-endian RIFF building blocks: the stream format records of AVI files
// and a byte buffer that appends RIFF fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#pragma pack(push, 1)
struct LBitmapInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;  // four-character code
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

// cbSize counts the bytes that follow these 18 in a longer record; plain PCM has none.
struct LWaveFormatEx {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};

// The fields after wfx take 2 + 4 + 2 + 2 + 2 = 12 bytes, the value cbSize must hold for this
// record.
struct LMPEGLayer3WaveFormat {
  LWaveFormatEx wfx;
  uint16_t wID = 1;
  uint32_t fdwFlags = 4;
  uint16_t nBlockSize = 0;
  uint16_t nFramesPerBlock = 1;
  uint16_t nCodecDelay = 0;
};
#pragma pack(pop)

// Without the packing above, padding would shift the fields; these stop the build if it is lost.
static_assert(sizeof(LBitmapInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");
static_assert(sizeof(LWaveFormatEx) == 18, "WAVEFORMATEX is 18 bytes");
static_assert(sizeof(LMPEGLayer3WaveFormat) == 30, "MPEGLAYER3WAVEFORMAT is 30 bytes");

inline constexpr uint16_t kLWaveFormatPCM = 0x0001;
inline constexpr uint16_t kLWaveFormatMP3 = 0x0055;

// A four-character code as the little-endian number RIFF stores.
constexpr uint32_t LRiffFourCC(const char (&s)[5]) {
  // The first letter lands in the lowest byte: "RIFF" gives 0x46464952. The uint8_t casts keep a
  // negative char from spreading its sign over the other bytes.
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
         (uint32_t(uint8_t(s[3])) << 24);
}

// The MP3 format record the MP3 audio of an AVI file is described with.
LMPEGLayer3WaveFormat LRiffMakeMP3Format(int channels, int sampleRate, int kbitPerSecond);

// The wider appends all go through U8, low byte first, so the bytes are the same on any host:
// U16(0x1234) appends 34 12.
class LRiffBuffer {
 public:
  void U8(unsigned v) { m_bytes.push_back(uint8_t(v)); }
  void U16(unsigned v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void U64(uint64_t v) {
    U32(uint32_t(v));
    U32(uint32_t(v >> 32));
  }
  void FourCC(const char* s) {
    for (int i = 0; i < 4; i++) U8(uint8_t(s[i]));
  }
  // p must not point into this buffer, since the insert may move it.
  void Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    m_bytes.insert(m_bytes.end(), b, b + n);
  }
  void Zeros(size_t n) { m_bytes.insert(m_bytes.end(), n, 0); }

  // The pointer holds only until the next append, which may reallocate.
  const uint8_t* Data() const { return m_bytes.data(); }
  size_t Size() const { return m_bytes.size(); }
  void Clear() { m_bytes.clear(); }

 private:
  std::vector<uint8_t> m_bytes;
};
