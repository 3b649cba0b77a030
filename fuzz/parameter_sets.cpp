// libFuzzer target of the parameter-set readers: the SPS parsers, the
// configuration records built from Annex B bytes and the Annex B to
// length-prefixed conversion. The first input byte picks H.264 (even) or
// HEVC (odd); the rest is the byte stream.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/encode/codec_config.h"

namespace {

// A record that was built must hold what it claims: version 1 and, for
// every array, whole NAL units inside the record.
void CheckAvcC(const std::vector<uint8_t>& r) {
  if (r.size() < 7 || r[0] != 1) abort();
  size_t at = 5;
  for (int array = 0; array < 2; array++) {
    if (at >= r.size()) abort();
    const int count = array == 0 ? (r[at] & 0x1F) : r[at];
    at++;
    for (int i = 0; i < count; i++) {
      if (at + 2 > r.size()) abort();
      at += 2 + size_t((r[at] << 8) | r[at + 1]);
      if (at > r.size()) abort();
    }
  }
}

void CheckHvcC(const std::vector<uint8_t>& r) {
  if (r.size() < 23 || r[0] != 1) abort();
  size_t at = 23;
  for (int array = 0; array < r[22]; array++) {
    if (at + 3 > r.size()) abort();
    const int count = (r[at + 1] << 8) | r[at + 2];
    at += 3;
    for (int i = 0; i < count; i++) {
      if (at + 2 > r.size()) abort();
      at += 2 + size_t((r[at] << 8) | r[at + 1]);
      if (at > r.size()) abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  const bool hevc = data[0] & 1;
  const uint8_t* bytes = data + 1;
  const int n = int(size - 1);
  // Every NAL unit through the SPS parser of its codec.
  for (const LMP4NalUnit& unit : LMP4SplitAnnexB(bytes, n)) {
    if (hevc) {
      LHEVCSPSInfo info;
      LParseHEVCSPS(unit.data, unit.size, info);
    } else {
      LH264SPSInfo info;
      LParseH264SPS(unit.data, unit.size, info);
    }
  }
  // The raw bytes as one NAL unit.
  LHEVCSPSInfo hevcInfo;
  LParseHEVCSPS(bytes, n, hevcInfo);
  LH264SPSInfo avcInfo;
  LParseH264SPS(bytes, n, avcInfo);

  std::vector<uint8_t> record;
  if (hevc ? LBuildHvcC(bytes, n, 29.97, record) : LBuildAvcC(bytes, n, record)) {
    if (hevc)
      CheckHvcC(record);
    else
      CheckAvcC(record);
  } else if (!record.empty())
    abort();  // a failed build leaves nothing behind
  std::vector<uint8_t> prefixed;
  LAnnexBToLengthPrefixed(bytes, n, hevc, (data[0] & 2) != 0, prefixed);
  if (prefixed.size() > size_t(n) * 2 + 16) abort();
  return 0;
}
