// LEncodedPacket: one encoded video frame or audio frame on its way from an
// encoder to a container writer, with its own time base.
#pragma once

#include <cstdint>
#include <vector>

// The "no time stamp" value of both stamps (the smallest int64).
inline constexpr int64_t kLNoTimeStamp = INT64_MIN;

// Bit 0 of LEncodedPacket::flags: a key frame (sync sample).
inline constexpr int kLPacketFlagKey = 1;

struct LEncodedPacket {
  int64_t pts = kLNoTimeStamp;  // presentation stamp
  int64_t dts = kLNoTimeStamp;  // decoding stamp
  // A stamp s means s * timeBaseNum / timeBaseDen seconds; a zero
  // numerator or denominator makes both stamps unknown to the writers.
  int timeBaseNum = 1;
  int timeBaseDen = 1;
  int flags = 0;
  const uint8_t *data = nullptr;
  int size = 0;
  // Storage the encoder may fill and point data at; the encoder side
  // clears it after each write, writers copy what they keep.
  std::vector<uint8_t> buffer;
  // Codec configuration the encoder gave with this packet only (an encoder
  // that knows its sequence header once it has coded the first frame);
  // empty for almost every packet.
  std::vector<uint8_t> newConfig;

  bool IsKeyFrame() const { return (flags & kLPacketFlagKey) != 0; }

  // The state a drain loop starts each packet with: no stamps, time base
  // 1/1, no flags, no data (the buffer keeps its capacity).
  void Reset() {
    pts = dts = kLNoTimeStamp;
    timeBaseNum = timeBaseDen = 1;
    flags = 0;
    data = nullptr;
    size = 0;
    buffer.clear();
    newConfig.clear();
  }

  // Copies bytes into the packet's own buffer and points data at it.
  void SetData(const void *bytes, int count) {
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    buffer.assign(p, p + (count > 0 ? count : 0));
    data = buffer.data();
    size = count > 0 ? count : 0;
  }
};
