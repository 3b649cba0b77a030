/*
 * Lays out a clip information file in memory as big-endian bytes and stores it under a lock. Key
 * frames first become coarse and fine entry points, since their counts fix the buffer size and the
 * last section offset. The sections are then appended in offset order, so resizing one moves those
 * behind it and calls for new length and offset constants. The writer takes the lock before it
 * cuts the old content.
 */
#include "media/encode/clip_info.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/files/file.h"
#include "core/files/output_file.h"
#include "core/threads/flock_timed.h"

namespace {

// Appends to the caller's vector, high byte first. U8 keeps the low eight bits, so U16(0x1011)
// adds 0x10, then 0x11.
struct Out {
  std::vector<uint8_t>& bytes;
  void U8(unsigned v) { bytes.push_back(uint8_t(v)); }
  void U16(unsigned v) {
    U8(v >> 8);
    U8(v);
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  void Text(const char* s) {
    while (*s) U8(uint8_t(*s++));
  }
  void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
};

uint32_t To45kHz(int64_t ts90kHz) {
  // Half of the 90 kHz value, rounded to nearest (halves away from zero).
  int64_t v = ts90kHz >= 0 ? (ts90kHz + 1) / 2 : -((-ts90kHz + 1) / 2);
  return uint32_t(v);
}

struct Coarse {
  uint32_t fineIndex;
  uint32_t ptsCoarse;
  uint32_t spn;
};

struct Fine {
  uint32_t ptsFine;
  uint32_t spnFine;
};

// Coarse and fine PTS share bit 19: 54043200 gives coarse 103 and fine 1105. A fine value below
// its predecessor starts a new coarse entry, so fine values never fall within a run.
void BuildEntryPoints(const std::vector<LClipInfoEntryPoint>& keys, std::vector<Coarse>& coarse,
                      std::vector<Fine>& fine) {
  size_t first = keys.size() >= 2 ? 1 : 0;
  uint32_t prevCoarse = 0, prevFine = 0, prevSpnFine = 0;
  for (size_t i = first; i < keys.size(); i++) {
    uint64_t p = uint64_t(keys[i].pts);
    uint32_t ptsCoarse = uint32_t((p >> 19) & 0x3FFF);
    uint32_t ptsFine = uint32_t((p >> 9) & 0x7FF);
    uint32_t spnFine = keys[i].spn & 0x1FFFF;
    uint32_t index = uint32_t(fine.size());
    if (i == first || ptsCoarse < prevCoarse || ptsFine < prevFine || spnFine < prevSpnFine)
      coarse.push_back({index, ptsCoarse, keys[i].spn});
    fine.push_back({ptsFine, spnFine});
    prevCoarse = ptsCoarse;
    prevFine = ptsFine;
    prevSpnFine = spnFine;
  }
}

// The comparison is exact: a rate given as 29.97 yields 0, as do 30.0 and 15.0.
uint8_t FrameRateCode(double rate) {
  if (rate == 24000.0 / 1001.0) return 1;
  if (rate == 25.0) return 3;
  if (rate == 30000.0 / 1001.0) return 4;
  return 0;
}

}  // namespace

std::vector<uint8_t> LClipInfoBuild(const LClipInfoInput& in) {
  std::vector<Coarse> coarse;
  std::vector<Fine> fine;
  BuildEntryPoints(in.keyFrames, coarse, fine);
  uint32_t c = uint32_t(coarse.size()), f = uint32_t(fine.size());

  std::vector<uint8_t> bytes;
  bytes.reserve(336 + 8 * c + 4 * f);
  Out o{bytes};
  o.Text("HDMV");
  o.Text("0100");
  // 40 header bytes and 180 of ClipInfo put SequenceInfo at 220; its 26 bytes put ProgramInfo at
  // 246, whose 62 put CPI at 308.
  o.U32(220);
  o.U32(246);
  o.U32(308);
  o.U32(332 + 8 * c + 4 * f);
  o.U32(0);
  o.Zeros(12);

  // ClipInfo
  int64_t seconds = 0;
  {
    int64_t ticks = in.lastPesTime - in.startOffset;
    seconds = int64_t(std::llround(double(ticks) / 90000.0));
  }
  // Bytes per second, rounded down. The product needs 64 bits from 22369622 packets on; a span
  // that rounds to zero seconds gives 0 instead of a division by zero.
  uint32_t rate = seconds > 0 ? uint32_t(uint64_t(in.sourcePackets) * 192 / uint64_t(seconds)) : 0;
  o.U32(176);
  o.U16(0);
  o.U8(1);
  o.U8(1);
  o.U32(0);
  o.U32(rate);
  o.U32(in.sourcePackets);
  o.Zeros(128);
  o.U16(0x001E);
  o.U8(0x80);
  o.Text("HDMV");
  o.Zeros(25);

  // SequenceInfo
  o.U32(22);
  o.U8(0);
  o.U8(1);
  o.U32(0);
  o.U8(1);
  o.U8(0);
  o.U16(0x1001);
  o.U32(0);
  o.U32(To45kHz(in.startOffset));
  o.U32(To45kHz(in.largestPts) + 22500);

  // ProgramInfo
  o.U32(58);
  o.U8(0);
  o.U8(1);
  o.U32(0);
  o.U16(0x0100);
  o.U8(2);
  o.U8(0);
  o.U16(0x1011);
  o.U8(21);
  o.U8(0x1B);
  o.U8((in.frameRate >= 25.0 ? 0x40 : 0x60) | FrameRateCode(in.frameRate));
  o.U8(in.wideScreen ? 0x30 : 0x20);
  o.Zeros(18);
  o.U16(0x1100);
  o.U8(21);
  o.U8(0x80);
  o.U8(0x34);
  o.Text("eng");
  o.Zeros(16);

  // CPI
  o.U32(20 + 8 * c + 4 * f);
  o.U16(1);
  o.U8(0);
  o.U8(1);
  o.U16(0x1011);
  // 10 reserved bits, EP stream type 1 (4 bits), c (16 bits), f (18 bits)
  uint64_t packed = (uint64_t(1) << 34) | (uint64_t(c & 0xFFFF) << 18) | uint64_t(f & 0x3FFFF);
  // With c = 3 and f = 4 the 48 bits are 0x0004, then 0x000C0004.
  o.U16(uint32_t(packed >> 32));
  o.U32(uint32_t(packed));
  // Counted from six bytes into CPI, 14 leads to the next field. That field counts from itself,
  // past its own 4 bytes and the coarse table, to the fine entries.
  o.U32(14);
  o.U32(4 + 8 * c);
  for (const Coarse& e : coarse) {
    o.U32(((e.fineIndex & 0x3FFFF) << 14) | (e.ptsCoarse & 0x3FFF));
    o.U32(e.spn);
  }
  for (const Fine& e : fine) o.U32(((e.ptsFine & 0x7FF) << 17) | (e.spnFine & 0x1FFFF));

  // ClipMark
  o.U32(0);
  return bytes;
}

void LClipInfoMakePath(char* out260, const char* m2tsPath) { LFile::_ApplyNewFileExtension(out260, m2tsPath, ".clpi"); }

bool LClipInfoWrite(const char* path, const LClipInfoInput& input, char* error256) {
  error256[0] = 0;
  // Opened without O_TRUNC, because the content must survive if another process holds the lock.
  int fd = LOpenOutputFile(path, O_RDWR | O_CREAT, 0666);
  if (fd < 0) {
    const int error = errno;
    snprintf(error256, 256, "The clip information file \"%s\" cannot be opened (%s).", path,
             LOutputFileErrorReason(path, error).c_str());
    return false;
  }
  if (flocktimed(fd, LOCK_EX | LOCK_NB, 1000) != 0) {
    snprintf(error256, 256, "The clip information file \"%s\" is in use.", path);
    close(fd);
    return false;
  }
  std::vector<uint8_t> bytes = LClipInfoBuild(input);
  bool ok = ftruncate(fd, 0) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += size_t(n);
  }
  // Kept before close, which can change errno. A close failure counts just when writing succeeded,
  // so the first error is the one reported.
  int writeErrno = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    writeErrno = errno;
  }
  if (!ok)
    snprintf(error256, 256, "The clip information file \"%s\" could not be written (%s).", path,
             strerror(writeErrno ? writeErrno : EIO));
  return ok;
}
