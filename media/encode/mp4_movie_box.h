// Pieces of the MP4 and MOV movie box that stand on their own: splitting
// Annex B byte streams into NAL units and the decoder configuration records
// of the sample descriptions (`avcC`, `hvcC`).
#pragma once

#include <cstdint>
#include <vector>

class LMP4BoxBuffer;

struct LMP4NalUnit {
  const uint8_t *data;
  int size;
};

// True when the bytes begin with a start code (00 00 01 or 00 00 00 01).
bool LMP4IsAnnexB(const uint8_t *data, int size);
// The NAL units between start codes; a zero byte just before 00 00 01
// belongs to the code. Bytes before the first start code are skipped.
std::vector<LMP4NalUnit> LMP4SplitAnnexB(const uint8_t *data, int size);

// `avcC` box from the configuration bytes: empty box for fewer than 7 bytes,
// the bytes unchanged when they are not Annex B, else a record of the last
// SPS and PPS (empty box when either is missing).
void LMP4PutAvcC(LMP4BoxBuffer &out, const std::vector<uint8_t> &config);
// `hvcC` box the same way from the last VPS, SPS and PPS; frameRate gives
// the average frame rate field (x 256).
void LMP4PutHvcC(LMP4BoxBuffer &out, const std::vector<uint8_t> &config, double frameRate);
// The 4-byte expandable length of an MPEG-4 descriptor header.
void LMP4PutDescriptor(LMP4BoxBuffer &out, int tag, uint32_t length);
