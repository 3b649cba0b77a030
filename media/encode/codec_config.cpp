/*
 * Cuts Annex B bytes into NAL units and writes them in the form MP4 wants: a configuration record
 * for the decoder, and coded frames with length prefixes. All splitting runs through
 * LMP4NextNalUnit, whose units point into the caller's buffer, so that buffer must stay in place
 * and unchanged while they are used. The record builders pick the parameter sets by NAL type, read
 * the few fields they need from the SPS through BitReader, and then copy the sets in whole, escape
 * bytes included. No state is kept between calls.
 */
#include "media/encode/codec_config.h"

#include <cmath>

bool LMP4IsAnnexB(const uint8_t *data, int size) {
  if (!data) return false;
  if (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return true;
  return size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
}

namespace {

// Position of the next 00 00 01 at or after from; size when none.
int FindStartCode(const uint8_t *data, int size, int from) {
  // Stopping at i + 2 < size keeps the three-byte look inside the buffer; from may equal size,
  // which gives size at once.
  for (int i = from; i + 2 < size; i++)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
  return size;
}

}  // namespace

std::vector<LMP4NalUnit> LMP4SplitAnnexB(const uint8_t *data, int size) {
  std::vector<LMP4NalUnit> units;
  LMP4ForEachNalUnit(data, size, [&](const LMP4NalUnit &unit) { units.push_back(unit); });
  return units;
}

bool LMP4NextNalUnit(const uint8_t *data, int size, int &at, LMP4NalUnit &unit) {
  if (!data || size <= 0) return false;
  // Only the first call sees at as 0: a returned unit leaves it on the next start code, at 3 or
  // later, or at size. Later calls therefore begin on a code and need no search.
  int code = at == 0 ? FindStartCode(data, size, 0) : at;
  while (code < size) {
    const int start = code + 3;
    const int next = FindStartCode(data, size, start);
    // In 00 00 01 65 88 00 00 00 01 the next code is found at 6 and the zero at 5 goes with it,
    // which leaves 65 88. The last unit runs to size and keeps its trailing zeros.
    int end = next;
    // A zero byte before 00 00 01 belongs to the next code.
    if (next < size && end > start && data[end - 1] == 0) end--;
    code = next;
    // Two codes in a row have nothing between them. Such units are passed over, so callers can
    // read data[0] without a check.
    if (end > start) {
      at = code < size ? code : size;
      unit = LMP4NalUnit{data + start, end - start};
      return true;
    }
  }
  at = size;
  return false;
}

namespace {

// Big-endian bit reader over a NAL unit's payload with the emulation
// prevention bytes (00 00 03) taken out.
class BitReader {
 public:
  BitReader(const uint8_t *data, int size) {
    int zeros = 0;
    for (int i = 0; i < size; i++) {
      // The zero count starts again after a dropped 03, so 00 00 03 00 00 03 00 loses both and
      // gives five zero bytes.
      if (zeros >= 2 && data[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = data[i] == 0 ? zeros + 1 : 0;
      m_bytes.push_back(data[i]);
    }
  }
  // n of at most 64 bits; past the end the missing bits read as 0.
  uint64_t Bits(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) {
      if (m_pos >= m_bytes.size() * 8) {
        m_overrun = true;
        // Bits already read keep their place at the top of the value. When none was read, v is 0
        // and a shift by 64 would be undefined, hence the separate case.
        return n - i >= 64 ? 0 : v << (n - i);
      }
      v = (v << 1) | ((m_bytes[m_pos >> 3] >> (7 - (m_pos & 7))) & 1);
      m_pos++;
    }
    return v;
  }
  // Any number of bits.
  void Skip(int n) {
    m_pos += size_t(n > 0 ? n : 0);
    if (m_pos > m_bytes.size() * 8) {
      m_pos = m_bytes.size() * 8;
      m_overrun = true;
    }
  }
  // Exp-Golomb code; values above 2^31 count as malformed.
  uint32_t UE() {
    // Counts the zeros before the first 1, then reads as many bits again: 1 gives 0, 011 gives 1 +
    // 1 = 2, and 00100 gives 3 + 0 = 3.
    int zeros = 0;
    while (Bits(1) == 0) {
      if (++zeros > 31 || m_overrun) {
        m_overrun = true;
        return 0;
      }
    }
    return uint32_t((1ull << zeros) - 1 + Bits(zeros));
  }
  bool Ok() const { return !m_overrun; }

 private:
  std::vector<uint8_t> m_bytes;
  size_t m_pos = 0;
  bool m_overrun = false;
};

void Put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void PutNal(std::vector<uint8_t> &out, const LMP4NalUnit &unit) {
  // The length field has 16 bits and a larger size would be cut, so both builders refuse sets
  // above 0xFFFF bytes first.
  Put16(out, uint32_t(unit.size));
  out.insert(out.end(), unit.data, unit.data + unit.size);
}

}  // namespace

// Fields are read strictly in stream order, since each variable-length code decides where the next
// field begins. On false, info may already be partly filled.
bool LParseHEVCSPS(const uint8_t *nal, int size, LHEVCSPSInfo &info) {
  if (!nal || size < 3 || ((nal[0] >> 1) & 0x3F) != 33) return false;
  BitReader r(nal + 2, size - 2);
  r.Skip(4);  // sps_video_parameter_set_id
  info.maxSubLayersMinus1 = int(r.Bits(3));
  info.temporalIdNesting = r.Bits(1) != 0;
  info.profileSpace = int(r.Bits(2));
  info.tier = int(r.Bits(1));
  info.profileIdc = int(r.Bits(5));
  info.compatibilityFlags = uint32_t(r.Bits(32));
  info.constraintFlags = r.Bits(48);
  info.levelIdc = int(r.Bits(8));
  // maxSubLayersMinus1 comes from 3 bits, so it is at most 7 and fits these arrays.
  bool profilePresent[8] = {};
  bool levelPresent[8] = {};
  for (int i = 0; i < info.maxSubLayersMinus1; i++) {
    profilePresent[i] = r.Bits(1) != 0;
    levelPresent[i] = r.Bits(1) != 0;
  }
  // With sub-layers present, the flag pairs are padded to eight: for 2 sub-layers, 2 pairs are
  // read and 6 skipped, 16 bits in all.
  if (info.maxSubLayersMinus1 > 0)
    for (int i = info.maxSubLayersMinus1; i < 8; i++) r.Skip(2);
  for (int i = 0; i < info.maxSubLayersMinus1; i++) {
    // 88 bits are the same profile fields as read above for the whole stream: 2 + 1 + 5 + 32 + 48.
    if (profilePresent[i]) r.Skip(88);
    if (levelPresent[i]) r.Skip(8);
  }
  r.UE();  // sps_seq_parameter_set_id
  info.chromaFormatIdc = int(r.UE());
  if (info.chromaFormatIdc == 3) r.Skip(1);
  r.UE();  // pic_width_in_luma_samples
  r.UE();  // pic_height_in_luma_samples
  if (r.Bits(1))
    for (int i = 0; i < 4; i++) r.UE();  // conformance window
  info.bitDepthLumaMinus8 = int(r.UE());
  info.bitDepthChromaMinus8 = int(r.UE());
  // One check at the end is enough, because reads past the end give zeros and leave the overrun
  // mark set.
  return r.Ok() && info.chromaFormatIdc <= 3 && info.bitDepthLumaMinus8 <= 7 && info.bitDepthChromaMinus8 <= 7;
}

bool LParseH264SPS(const uint8_t *nal, int size, LH264SPSInfo &info) {
  if (!nal || size < 4 || (nal[0] & 0x1F) != 7) return false;
  BitReader r(nal + 1, size - 1);
  info.profileIdc = int(r.Bits(8));
  info.constraintFlags = int(r.Bits(8));
  info.levelIdc = int(r.Bits(8));
  r.UE();  // seq_parameter_set_id
  // Profiles outside the list below do not code these fields; 4:2:0 with 8 bits is implied for
  // them.
  info.chromaFormatIdc = 1;
  info.bitDepthLumaMinus8 = info.bitDepthChromaMinus8 = 0;
  switch (info.profileIdc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      info.chromaFormatIdc = int(r.UE());
      if (info.chromaFormatIdc == 3) r.Skip(1);
      info.bitDepthLumaMinus8 = int(r.UE());
      info.bitDepthChromaMinus8 = int(r.UE());
      break;
    default:
      break;
  }
  return r.Ok() && info.chromaFormatIdc <= 3 && info.bitDepthLumaMinus8 <= 6 && info.bitDepthChromaMinus8 <= 6;
}

bool LBuildAvcC(const uint8_t *annexB, int size, std::vector<uint8_t> &out) {
  out.clear();
  std::vector<LMP4NalUnit> units = LMP4SplitAnnexB(annexB, size);
  const LMP4NalUnit *sps = nullptr;
  const LMP4NalUnit *pps = nullptr;
  for (const LMP4NalUnit &unit : units) {
    const int type = unit.data[0] & 0x1F;
    // sps and pps point into units, which must not change from here on.
    if (type == 7) sps = &unit;
    if (type == 8) pps = &unit;
  }
  LH264SPSInfo info;
  if (!sps || !pps || sps->size > 0xFFFF || pps->size > 0xFFFF || !LParseH264SPS(sps->data, sps->size, info)) return false;
  // 0xFF is six reserved bits and length size 4 minus 1; 0xE1 is three reserved bits and a count
  // of one SPS. Filled only after the checks, so a refusal leaves out empty.
  out = {1, uint8_t(info.profileIdc), uint8_t(info.constraintFlags), uint8_t(info.levelIdc), 0xFF, 0xE1};
  PutNal(out, *sps);
  out.push_back(1);
  PutNal(out, *pps);
  if (info.profileIdc == 100 || info.profileIdc == 110 || info.profileIdc == 122 || info.profileIdc == 144) {
    out.push_back(uint8_t(0xFC | info.chromaFormatIdc));
    out.push_back(uint8_t(0xF8 | info.bitDepthLumaMinus8));
    out.push_back(uint8_t(0xF8 | info.bitDepthChromaMinus8));
    out.push_back(0);  // no SPS extensions
  }
  return true;
}

bool LBuildHvcC(const uint8_t *annexB, int size, double frameRate, std::vector<uint8_t> &out) {
  out.clear();
  std::vector<LMP4NalUnit> units = LMP4SplitAnnexB(annexB, size);
  const LMP4NalUnit *sets[3] = {nullptr, nullptr, nullptr};  // VPS, SPS, PPS
  for (const LMP4NalUnit &unit : units) {
    const int type = (unit.data[0] >> 1) & 0x3F;
    // Types 32, 33 and 34 land at 0, 1 and 2, the order in which the arrays are written below.
    if (type >= 32 && type <= 34) sets[type - 32] = &unit;
  }
  for (const LMP4NalUnit *unit : sets)
    if (!unit || unit->size > 0xFFFF) return false;
  LHEVCSPSInfo info;
  if (!LParseHEVCSPS(sets[1]->data, sets[1]->size, info)) return false;
  out.push_back(1);
  // The three fields are 2, 1 and 5 bits wide as parsed, so they fill the byte without overlap.
  out.push_back(uint8_t((info.profileSpace << 6) | (info.tier << 5) | info.profileIdc));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(info.compatibilityFlags >> shift));
  for (int shift = 40; shift >= 0; shift -= 8) out.push_back(uint8_t(info.constraintFlags >> shift));
  out.push_back(uint8_t(info.levelIdc));
  Put16(out, 0xF000);  // reserved 1111, min_spatial_segmentation_idc 0
  out.push_back(0xFC);  // reserved 111111, parallelismType 0 (unknown)
  out.push_back(uint8_t(0xFC | info.chromaFormatIdc));
  out.push_back(uint8_t(0xF8 | info.bitDepthLumaMinus8));
  out.push_back(uint8_t(0xF8 | info.bitDepthChromaMinus8));
  // 30 fps gives 7680 (0x1E00). From 256 fps the value no longer fits 16 bits and is written as 0,
  // unknown.
  const long rate = frameRate > 0 ? std::lround(frameRate * 256.0) : 0;
  Put16(out, uint32_t(rate > 0xFFFF ? 0 : rate));
  // constantFrameRate 0, numTemporalLayers, temporalIdNested, lengthSizeMinusOne 3.
  out.push_back(uint8_t(((info.maxSubLayersMinus1 + 1) << 3) | (info.temporalIdNesting ? 4 : 0) | 3));
  out.push_back(3);
  for (int i = 0; i < 3; i++) {
    out.push_back(uint8_t(32 + i));  // array_completeness 0: sets may also come in band
    Put16(out, 1);
    PutNal(out, *sets[i]);
  }
  return true;
}

void LAnnexBToLengthPrefixed(const uint8_t *data, int size, bool hevc, bool dropParameterSets,
                             std::vector<uint8_t> &out) {
  // At most one byte more per unit than the start codes took. A buffer used
  // again for each frame keeps its room; it grows with headroom, so frames a
  // little larger than the last do not each take a new block.
  const size_t most = out.size() + size_t(size > 0 ? size : 0) + size_t(size > 0 ? size : 0) / 3 + 4;
  // The shortest unit, a 3-byte code and one byte, takes 4 bytes in and 5 out, so a third of size
  // covers the growth. What out already holds is counted too, because units are appended to it.
  if (out.capacity() < most) out.reserve(most * 2);
  LMP4ForEachNalUnit(data, size, [&](const LMP4NalUnit &unit) {
    if (dropParameterSets) {
      // Type 35 in HEVC and 9 in H.264 are the access unit delimiters; the others are the
      // parameter sets.
      const int type = hevc ? (unit.data[0] >> 1) & 0x3F : unit.data[0] & 0x1F;
      if (hevc ? (type >= 32 && type <= 35) : (type == 7 || type == 8 || type == 9)) return;
    }
    const uint32_t n = uint32_t(unit.size);
    // Four bytes whatever the size, to agree with the length size both records declare.
    const uint8_t length[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    out.insert(out.end(), length, length + 4);
    out.insert(out.end(), unit.data, unit.data + unit.size);
  });
}
