// Pieces of the MP4 and MOV movie box that stand on their own: splitting
// Annex B byte streams into NAL units and the decoder configuration records
// of the sample descriptions (`avcC`, `hvcC`).
#pragma once

#include <cstdint>
#include <vector>

#include "media/encode/codec_config.h"

class LMP4BoxBuffer;

// `avcC` box from the configuration bytes: empty box for fewer than 7 bytes,
// the bytes unchanged when they are not Annex B, else a record of the last
// SPS and PPS (empty box when either is missing).
void LMP4PutAvcC(LMP4BoxBuffer &out, const std::vector<uint8_t> &config);
// `hvcC` box the same way from the last VPS, SPS and PPS; frameRate gives
// the average frame rate field (x 256).
void LMP4PutHvcC(LMP4BoxBuffer &out, const std::vector<uint8_t> &config, double frameRate);
// The 4-byte expandable length of an MPEG-4 descriptor header.
void LMP4PutDescriptor(LMP4BoxBuffer &out, int tag, uint32_t length);
