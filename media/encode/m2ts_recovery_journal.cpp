/*
 * Turns clip information into one self-checking block of bytes and back. The builder writes the
 * fields in a fixed order and the reader finds them again by byte offset, so a change of layout
 * must be made in both, with a new kVersion. The reader checks size and CRC before it takes any
 * field, then the range and order of the values; when it returns false, out may be partly filled.
 */
#include "media/encode/m2ts_recovery_journal.h"

#include <cmath>
#include <cstring>

#include "media/encode/crc32_mpeg.h"
#include "media/encode/mp4_box.h"

namespace {

constexpr char kMagic[8] = {'M', 'O', 'V', 'R', 'A', 'M', '2', 'T'};
constexpr uint32_t kVersion = 1;
// The bytes before the first key frame: 53, the last four of them (from offset 49) being the
// key-frame count.
constexpr size_t kFixed = 8 + 4 + 4 + 8 * 3 + 8 + 1 + 4;
constexpr size_t kEntry = 12;

uint64_t Get(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; i++) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::vector<uint8_t> LM2TSJournalBuild(const LClipInfoInput& clip) {
  LMP4BoxBuffer out;
  out.PutBytes(kMagic, sizeof kMagic);
  out.Put32(kVersion);
  out.Put32(clip.sourcePackets);
  out.Put64(uint64_t(clip.startOffset));
  out.Put64(uint64_t(clip.lastPesTime));
  out.Put64(uint64_t(clip.largestPts));
  uint64_t bits = 0;
  memcpy(&bits, &clip.frameRate, sizeof bits);
  out.Put64(bits);
  out.Put8(clip.wideScreen ? 1 : 0);
  out.Put32(uint32_t(clip.keyFrames.size()));
  for (const LClipInfoEntryPoint& e : clip.keyFrames) {
    out.Put64(uint64_t(e.pts));
    out.Put32(e.spn);
  }
  out.Put32(LCRC32MPEG(out.GetData(), out.GetSize()));
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

bool LM2TSJournalRead(const uint8_t* data, size_t size, LClipInfoInput& out) {
  out = LClipInfoInput{};
  if (!data || size < kFixed + 4 || memcmp(data, kMagic, sizeof kMagic) != 0) return false;
  if (Get(data + 8, 4) != kVersion) return false;
  const uint64_t count = Get(data + kFixed - 4, 4);
  // The division bounds the count first, then the size must match exactly: two key frames need 53
  // + 24 + 4 = 81 bytes.
  if (count > (size - kFixed - 4) / kEntry || size != kFixed + count * kEntry + 4) return false;
  if (Get(data + size - 4, 4) != LCRC32MPEG(data, size - 4)) return false;
  out.sourcePackets = uint32_t(Get(data + 12, 4));
  out.startOffset = int64_t(Get(data + 16, 8));
  out.lastPesTime = int64_t(Get(data + 24, 8));
  out.largestPts = int64_t(Get(data + 32, 8));
  const uint64_t bits = Get(data + 40, 8);
  memcpy(&out.frameRate, &bits, sizeof bits);
  if (data[48] > 1) return false;
  out.wideScreen = data[48] != 0;
  // 33-bit clocks with offsets: far below 2^40.
  constexpr int64_t kLimit = int64_t(1) << 40;
  auto inRange = [&](int64_t v) { return v >= 0 && v < kLimit; };
  if (!inRange(out.startOffset) || !inRange(out.lastPesTime) || !inRange(out.largestPts)) return false;
  // Put this way round, the test also refuses a NaN frame rate.
  if (!(out.frameRate > 0 && out.frameRate <= 1000)) return false;
  const uint8_t* p = data + kFixed;
  for (uint64_t i = 0; i < count; i++, p += kEntry) {
    LClipInfoEntryPoint e{int64_t(Get(p, 8)), uint32_t(Get(p + 8, 4))};
    if (!inRange(e.pts) || e.spn >= out.sourcePackets) return false;
    // Packet numbers must rise strictly: two key frames cannot share one.
    if (!out.keyFrames.empty() && e.spn <= out.keyFrames.back().spn) return false;
    out.keyFrames.push_back(e);
  }
  return true;
}
