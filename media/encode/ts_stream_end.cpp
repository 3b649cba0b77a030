#include "media/encode/ts_stream_end.h"

#include <algorithm>
#include <cstring>

#include "media/encode/ts_packet.h"

namespace {

struct Pes {
  int pid = 0;
  int64_t pts = 0, dts = 0;
  int64_t declared = 0;  // the PES's bytes after its length field; 0 unbounded
  int64_t payload = 0;   // its bytes found (after the length field)
  bool complete = false;
  bool drop = false;
  std::vector<int64_t> packets;
};

int64_t ReadTime(const uint8_t* p) {
  return (int64_t(p[0] >> 1) & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 | int64_t(p[3]) << 7 |
         int64_t(p[4] >> 1);
}

// A stream's end: the last whole PES's time plus the step to it from the
// one before (a picture's or a sound packet's duration); -1 without one.
int64_t StreamEnd(const std::vector<Pes>& all, int pid) {
  int64_t last = -1, step = 0;
  for (const Pes& p : all) {
    if (p.pid != pid || !p.complete || p.drop) continue;
    if (last >= 0 && p.pts > last) step = p.pts - last;
    last = std::max(last, p.pts);
  }
  return last < 0 ? -1 : last + step;
}

}  // namespace

LTSStreamEnd LTSEndStreamsTogether(uint8_t* packets, int64_t count, bool lastComplete) {
  LTSStreamEnd result;
  std::vector<Pes> all;
  int open[2] = {-1, -1};  // the PES each stream is in, by index into all
  for (int64_t i = 0; i < count; i++) {
    const uint8_t* p = packets + i * 192 + 4;
    if (p[0] != 0x47) continue;
    const int pid = (p[1] & 0x1F) << 8 | p[2];
    const int which = pid == kLTSPidVideo ? 0 : pid == kLTSPidAudio ? 1 : -1;
    if (which < 0) continue;
    const int control = (p[3] >> 4) & 3;
    if (!(control & 1)) continue;  // no payload
    const size_t start = 4 + ((control & 2) ? 1 + size_t(p[4]) : 0);
    if (start >= 188) continue;
    const uint8_t* q = p + start;
    if (p[1] & 0x40) {
      // A PES begins: the one before it of the stream is whole.
      if (open[which] >= 0) all[size_t(open[which])].complete = true;
      open[which] = -1;
      if (start + 14 > 188 || q[0] != 0 || q[1] != 0 || q[2] != 1 || !(q[7] & 0x80)) continue;
      Pes pes;
      pes.pid = pid;
      pes.pts = ReadTime(q + 9);
      pes.dts = (q[7] & 0x40) && start + 19 <= 188 ? ReadTime(q + 14) : pes.pts;
      pes.declared = int64_t(q[4]) << 8 | q[5];
      pes.payload = int64_t(188 - start) - 6;
      pes.packets.push_back(i);
      all.push_back(std::move(pes));
      open[which] = int(all.size()) - 1;
    } else if (open[which] >= 0) {
      Pes& pes = all[size_t(open[which])];
      pes.payload += int64_t(188 - start);
      pes.packets.push_back(i);
    }
  }
  for (Pes& pes : all) {
    if (pes.declared > 0) pes.complete = pes.payload >= pes.declared;
  }
  if (lastComplete) {
    for (int which = 0; which < 2; which++) {
      if (open[which] >= 0 && all[size_t(open[which])].declared == 0) all[size_t(open[which])].complete = true;
    }
  }
  for (Pes& pes : all) pes.drop = !pes.complete;
  // Whatever begins at or after the shorter stream's end goes.
  const int64_t videoEnd = StreamEnd(all, kLTSPidVideo), soundEnd = StreamEnd(all, kLTSPidAudio);
  if (videoEnd >= 0 && soundEnd >= 0) {
    const int64_t end = std::min(videoEnd, soundEnd);
    for (Pes& pes : all) {
      if (pes.pts >= end) pes.drop = true;
    }
  }
  uint8_t null[188];
  LTSBuildNullPacket(null);
  for (const Pes& pes : all) {
    if (!pes.drop) {
      result.largestPts = std::max(result.largestPts, pes.pts);
      result.lastDts = pes.dts;
      continue;
    }
    if (pes.pid == kLTSPidVideo) result.nulledVideoStarts.push_back(pes.packets.front());
    for (int64_t i : pes.packets) memcpy(packets + i * 192 + 4, null, sizeof null);
    result.nulledPackets += int64_t(pes.packets.size());
    if (result.firstNulled < 0 || pes.packets.front() < result.firstNulled) result.firstNulled = pes.packets.front();
  }
  return result;
}
