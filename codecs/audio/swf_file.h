// The header and tag list of an uncompressed Flash file ("FWS").
//
// The media reader takes the frame rate and count from here, since the
// container reader of the FFmpeg libraries reports no usable duration for
// these files. A file is accepted only when its whole tag sequence is
// complete. Every length is checked against what is left of the file (a
// tag never allocates more than the file holds) and sprites nest at most
// kLSWFMaxSpriteDepth deep.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

inline constexpr int kLSWFMaxSpriteDepth = 16;

struct LSWFHeader {
  uint8_t rectFirstByte = 0;  // its top 5 bits are Nbits
  std::vector<uint8_t> rectRest;
  uint16_t frameRate = 0;  // 8.8 fixed point as stored
  uint16_t frameCount = 0;
};

// Sound data of DefineSound and SoundStreamBlock, by compression format.
struct LSWFSoundData {
  int format = 0;  // 0/3 uncompressed, 1 ADPCM, 2 MP3, ...
  int rate = 0, size = 0, type = 0;
  uint16_t sampleCount = 0;  // MP3 stream blocks
  int16_t seekSamples = 0;   // MP3 stream blocks
  std::vector<uint8_t> bytes;
};

struct LSWFTag {
  uint16_t code = 0;
  uint16_t shortLength = 0;  // the 6-bit length (63: a long length follows)
  uint32_t longLength = 0;
  int showFramesBefore = 0;
  // PlaceObject / RemoveObject
  uint16_t depth = 0;
  int32_t characterId = -1;
  // DefineSound, StartSound, SoundStreamHead(2)
  uint16_t soundId = 0;
  uint8_t soundFlags = 0;
  uint32_t soundSampleCount = 0;
  int streamCompression = 0;
  int16_t latencySeek = 0;
  std::unique_ptr<LSWFSoundData> sound;
  // DefineSprite
  uint16_t spriteId = 0;
  uint16_t spriteFrameCount = 0;
  std::vector<LSWFTag> children;
  // Other tags: the payload as stored.
  std::vector<uint8_t> payload;

  uint32_t GetLength() const { return shortLength == 63 ? longLength : shortLength; }
};

class LSWFFile {
 public:
  // Reads from the descriptor's current position (the start of the file).
  // True when the signature is "FWS", the header is complete and every tag
  // up to the end of the file was read completely.
  bool Read(int* fd);
  uint16_t GetFrameCount() const { return header.frameCount; }

  int compressed = 0;  // 1 for any signature but "FWS"
  uint8_t version = 0;
  uint32_t fileLength = 0;
  LSWFHeader header;
  std::vector<LSWFTag> tags;
};

// Frames per second of an 8.8 rate as the reader takes it: (R mod 256) / 255
// + R div 256, 25 for 0.
double LSWFFrameRate(uint16_t stored);
