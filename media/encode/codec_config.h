// Decoder configuration records of H.264 ('avcC') and HEVC ('hvcC') built from
// Annex B parameter sets, and the conversions of coded frames between Annex B
// (start codes) and length-prefixed NAL units.
#pragma once

#include <cstdint>
#include <vector>

struct LMP4NalUnit {
  const uint8_t *data;
  int size;
};

// True when the bytes begin with a start code (00 00 01 or 00 00 00 01).
bool LMP4IsAnnexB(const uint8_t *data, int size);
// The NAL units between start codes; a zero byte just before 00 00 01
// belongs to the code. Bytes before the first start code are skipped.
std::vector<LMP4NalUnit> LMP4SplitAnnexB(const uint8_t *data, int size);
// The same units one at a time, without a list: at starts at 0 and is
// moved on by each call; false when no unit is left.
bool LMP4NextNalUnit(const uint8_t *data, int size, int &at, LMP4NalUnit &unit);
template <typename Visit>
void LMP4ForEachNalUnit(const uint8_t *data, int size, Visit &&visit) {
  LMP4NalUnit unit{};
  for (int at = 0; LMP4NextNalUnit(data, size, at, unit);) visit(unit);
}

// The fields of an HEVC sequence parameter set that its configuration record
// repeats.
struct LHEVCSPSInfo {
  int profileSpace = 0;
  int tier = 0;
  int profileIdc = 0;
  uint32_t compatibilityFlags = 0;
  uint64_t constraintFlags = 0;  // 48 bits
  int levelIdc = 0;
  int maxSubLayersMinus1 = 0;
  bool temporalIdNesting = false;
  int chromaFormatIdc = 1;
  int bitDepthLumaMinus8 = 0;
  int bitDepthChromaMinus8 = 0;
};

// The fields of an H.264 sequence parameter set that its record needs.
struct LH264SPSInfo {
  int profileIdc = 0;
  int constraintFlags = 0;
  int levelIdc = 0;
  int chromaFormatIdc = 1;
  int bitDepthLumaMinus8 = 0;
  int bitDepthChromaMinus8 = 0;
};

// Parses a sequence parameter set NAL unit (with its NAL header, emulation
// prevention bytes still in); false when it is cut short or malformed.
bool LParseHEVCSPS(const uint8_t *nal, int size, LHEVCSPSInfo &info);
bool LParseH264SPS(const uint8_t *nal, int size, LH264SPSInfo &info);

// 'avcC' contents (ISO/IEC 14496-15) from Annex B bytes holding an SPS and a
// PPS (the last of each is taken), 4-byte NAL lengths. The high profiles
// (100, 110, 122, 144) carry the chroma format and bit depths. False, out
// empty, when a set is missing or its SPS does not parse.
bool LBuildAvcC(const uint8_t *annexB, int size, std::vector<uint8_t> &out);
// 'hvcC' contents from Annex B bytes holding a VPS, an SPS and a PPS: profile,
// tier, level, chroma format and bit depths from the SPS, the reserved bits
// set, 4-byte NAL lengths; frameRate gives the average frame rate field
// (x 256, 0 when not known).
bool LBuildHvcC(const uint8_t *annexB, int size, double frameRate, std::vector<uint8_t> &out);

// Appends the NAL units of Annex B bytes with a 4-byte big-endian length
// each; parameter sets and access unit delimiters are left out when
// dropParameterSets (they travel in the configuration record).
void LAnnexBToLengthPrefixed(const uint8_t *data, int size, bool hevc, bool dropParameterSets,
                             std::vector<uint8_t> &out);
