/*
 * Writes transport packets, table sections and PES headers byte by byte into buffers the caller
 * owns, keeping no state between calls. Each packet builder begins with LTSWriteHeader and fills
 * the other 184 bytes itself. A table takes two steps: a section builder returns the section's
 * size without CRC, then LTSBuildSectionPacket wraps it and adds the CRC. Buffer sizes are not
 * checked, so the caller must provide the room.
 */
#include "media/encode/ts_packet.h"

#include <cstring>

#include "media/encode/crc32_mpeg.h"

void LTSWriteHeader(uint8_t* packet, int pid, bool unitStart, int adaptationControl, int continuity) {
  packet[0] = 0x47;
  // The 13-bit PID is split 5 and 8: 0x1011 with unitStart gives 0x50, 0x11.
  packet[1] = uint8_t((unitStart ? 0x40 : 0) | ((pid >> 8) & 0x1F));
  packet[2] = uint8_t(pid & 0xFF);
  packet[3] = uint8_t(((adaptationControl & 3) << 4) | (continuity & 0x0F));
}

void LTSBuildPayloadPacket(uint8_t* packet, int pid, bool unitStart, int continuity, const uint8_t* payload,
                           size_t size) {
  if (size > kLTSPayloadSize) size = kLTSPayloadSize;
  size_t missing = kLTSPayloadSize - size;
  // Stuffing goes before the payload, so the payload ends with the packet. With 100 bytes, 84 are
  // missing: length byte 83, flags, 82 bytes 0xFF.
  LTSWriteHeader(packet, pid, unitStart, missing ? 3 : 1, continuity);
  uint8_t* p = packet + 4;
  // A length byte of 0 fills the gap alone; a flags byte would need a second one.
  if (missing == 1) {
    *p++ = 0;
  } else if (missing > 1) {
    *p++ = uint8_t(missing - 1);
    *p++ = 0;
    memset(p, 0xFF, missing - 2);
    p += missing - 2;
  }
  if (size) memcpy(p, payload, size);
}

void LTSBuildPCRPacket(uint8_t* packet, int64_t pcr27MHz) {
  if (pcr27MHz < 0) pcr27MHz = 0;
  LTSWriteHeader(packet, kLTSPidPCR, false, 2, 0);
  // 27,000,000 (one second) gives base 90000 and extension 0; the base wraps at 33 bits.
  uint64_t base = uint64_t(pcr27MHz / 300) & uint64_t(kLTSTimestampMask);
  unsigned ext = unsigned(pcr27MHz % 300);
  uint8_t* p = packet + 4;
  // Counts what follows this byte: 1 of flags, 6 of clock reference, 176 of stuffing.
  p[0] = 183;
  p[1] = 0x10;
  p[2] = uint8_t(base >> 25);
  p[3] = uint8_t(base >> 17);
  p[4] = uint8_t(base >> 9);
  p[5] = uint8_t(base >> 1);
  p[6] = uint8_t(((base & 1) << 7) | 0x7E | ((ext >> 8) & 1));
  p[7] = uint8_t(ext & 0xFF);
  memset(p + 8, 0xFF, kLTSPacketSize - 12);
}

void LTSBuildNullPacket(uint8_t* packet) {
  LTSWriteHeader(packet, kLTSPidNull, false, 1, 0);
  memset(packet + 4, 0xFF, kLTSPayloadSize);
}

void LTSBuildSectionPacket(uint8_t* packet, int pid, const uint8_t* section, size_t size) {
  LTSWriteHeader(packet, pid, true, 1, 0);
  // Filled first, so whatever the section and its CRC leave free is already stuffing.
  memset(packet + 4, 0xFF, kLTSPayloadSize);
  if (size > kLTSPayloadSize - 5) size = kLTSPayloadSize - 5;
  packet[4] = 0;
  memcpy(packet + 5, section, size);
  // The CRC starts at table_id, past the pointer field, and is stored high byte first so that a
  // CRC run over section and CRC together comes to 0.
  uint32_t crc = LCRC32MPEG(section, size);
  uint8_t* c = packet + 5 + size;
  c[0] = uint8_t(crc >> 24);
  c[1] = uint8_t(crc >> 16);
  c[2] = uint8_t(crc >> 8);
  c[3] = uint8_t(crc);
}

void LTSSetContinuity(uint8_t* packet, int continuity) {
  packet[3] = uint8_t((packet[3] & 0xF0) | (continuity & 0x0F));
}

namespace {

// table_id, section syntax 1, reserved bits, section length (counted from
// after the length field, CRC included), table id extension, version 0,
// current, section 0, last section 0.
size_t BeginLongSection(uint8_t* out, uint8_t tableId, size_t bodySize, int extension) {
  // 5 header bytes after the length field, the body, and the CRC added later: 17 for the PAT's
  // 8-byte body.
  size_t sectionLength = 5 + bodySize + 4;
  out[0] = tableId;
  out[1] = uint8_t(0xB0 | ((sectionLength >> 8) & 0x0F));
  out[2] = uint8_t(sectionLength & 0xFF);
  out[3] = uint8_t(extension >> 8);
  out[4] = uint8_t(extension);
  out[5] = 0xC1;
  out[6] = 0;
  out[7] = 0;
  return 8;
}

void PutPid(uint8_t* p, int pid) {
  p[0] = uint8_t(0xE0 | ((pid >> 8) & 0x1F));
  p[1] = uint8_t(pid & 0xFF);
}

}  // namespace

size_t LTSBuildPATSection(uint8_t* out) {
  size_t n = BeginLongSection(out, 0x00, 8, 0x0001);
  uint8_t* p = out + n;
  p[0] = 0;
  p[1] = 0;
  PutPid(p + 2, kLTSPidSIT);
  p[4] = 0;
  p[5] = 1;
  PutPid(p + 6, kLTSPidPMT);
  return n + 8;
}

size_t LTSBuildPMTSection(uint8_t* out, bool bdav, uint8_t videoStreamType, uint8_t audioStreamType) {
  uint8_t body[160];
  size_t b = 4;
  PutPid(body, kLTSPidPCR);
  if (bdav) {
    static const uint8_t programInfo[12] = {0x05, 0x04, 'H', 'D', 'M', 'V', 0x88, 0x04, 0x0F, 0xFF, 0xFC, 0xFC};
    body[2] = 0xF0;
    body[3] = sizeof(programInfo);
    memcpy(body + b, programInfo, sizeof(programInfo));
    b += sizeof(programInfo);
    // PutPid overwrites the two zeros after the type; the 6 must match the number of descriptor
    // bytes behind it.
    static const uint8_t video[] = {kLTSStreamTypeH264, 0, 0, 0xF0, 6, 0x28, 0x04, 0x64, 0x00, 0x29, 0xBF};
    memcpy(body + b, video, sizeof(video));
    PutPid(body + b + 1, kLTSPidVideo);
    b += sizeof(video);
    static const uint8_t audio[] = {
        kLTSStreamTypeBlurayLPCM, 0, 0, 0xF0, 10, 0x05, 0x08, 'H', 'D', 'M', 'V', 0x00, 0x80, 0x34, 0xC0};
    memcpy(body + b, audio, sizeof(audio));
    PutPid(body + b + 1, kLTSPidAudio);
    b += sizeof(audio);
  } else {
    body[2] = 0xF0;
    body[3] = 0;
    struct {
      uint8_t type;
      int pid;
    } streams[2] = {{audioStreamType, kLTSPidAudio}, {videoStreamType, kLTSPidVideo}};
    for (auto& s : streams) {
      if (!s.type) continue;
      body[b] = s.type;
      PutPid(body + b + 1, s.pid);
      body[b + 3] = 0xF0;
      body[b + 4] = 0;
      b += 5;
    }
  }
  // The body is built first because the header before it holds its length.
  size_t n = BeginLongSection(out, 0x02, b, 0x0001);
  memcpy(out + n, body, b);
  return n + b;
}

size_t LTSBuildSITSection(uint8_t* out) {
  static const uint8_t sit[] = {0x7F, 0xF0, 0x19, 0xFF, 0xFF, 0xC1, 0x00, 0x00, 0xF0, 0x0A, 0x63, 0x08,
                                0xC1, 0x5A, 0xAE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x80, 0x00};
  memcpy(out, sit, sizeof(sit));
  return sizeof(sit);
}

// The 33 bits go out as 3, 15 and 15, each group closed by a marker bit of 1: 90000 with prefix 2
// becomes 21 00 05 BF 21 in hex. A negative time wraps into 33 bits.
void LPESWriteTimestamp(uint8_t* out, int prefix, int64_t ts90kHz) {
  uint64_t ts = uint64_t(ts90kHz) & uint64_t(kLTSTimestampMask);
  out[0] = uint8_t((prefix << 4) | ((ts >> 29) & 0x0E) | 1);
  out[1] = uint8_t(ts >> 22);
  out[2] = uint8_t(((ts >> 14) & 0xFE) | 1);
  out[3] = uint8_t(ts >> 7);
  out[4] = uint8_t(((ts << 1) & 0xFE) | 1);
}

// Prefix and marker bits are masked off without being checked.
int64_t LPESReadTimestamp(const uint8_t* in) {
  return (int64_t(in[0] & 0x0E) << 29) | (int64_t(in[1]) << 22) | (int64_t(in[2] & 0xFE) << 14) |
         (int64_t(in[3]) << 7) | (int64_t(in[4]) >> 1);
}

size_t LPESBuildHeader(uint8_t* out, uint8_t streamId, size_t payloadSize, int64_t pts, bool hasDts, int64_t dts,
                       bool unboundedAllowed) {
  size_t headerSize = hasDts ? 19 : 14;
  size_t total = headerSize + payloadSize;
  // The length field counts from the byte after itself, so without a DTS it is payload + 8 and the
  // largest payload that fits is 65527. A refusal leaves out untouched.
  size_t length = total - 6;
  if (length > 65535) {
    if (!unboundedAllowed) return 0;
    length = 0;
  }
  out[0] = 0;
  out[1] = 0;
  out[2] = 1;
  out[3] = streamId;
  out[4] = uint8_t(length >> 8);
  out[5] = uint8_t(length);
  out[6] = 0x84;
  out[7] = hasDts ? 0xC0 : 0x80;
  out[8] = hasDts ? 10 : 5;
  LPESWriteTimestamp(out + 9, hasDts ? 3 : 2, pts);
  if (hasDts) LPESWriteTimestamp(out + 14, 1, dts);
  return headerSize;
}
