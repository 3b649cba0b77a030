// Building blocks of MPEG-2 transport streams: 188-byte transport packets,
// PES headers, program-specific sections and clock reference packets.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int {
  kLTSPacketSize = 188,
  kLTSPayloadSize = 184,
  kLTSPidPAT = 0x0000,
  kLTSPidSIT = 0x001F,
  kLTSPidPMT = 0x0100,
  kLTSPidPCR = 0x1001,
  kLTSPidVideo = 0x1011,
  kLTSPidAudio = 0x1100,
  kLTSPidNull = 0x1FFF,
};

// Stream types of the program map.
enum : uint8_t {
  kLTSStreamTypeMPEG2Video = 0x02,
  kLTSStreamTypeAACADTS = 0x0F,
  kLTSStreamTypeH264 = 0x1B,
  kLTSStreamTypeBlurayLPCM = 0x80,
  kLTSStreamTypeAC3 = 0x81,
};

const int64_t kLTSTimestampMask = (int64_t(1) << 33) - 1;

// Transport header (4 bytes). adaptationControl: 1 payload only, 2
// adaptation field only, 3 both.
void LTSWriteHeader(uint8_t* packet, int pid, bool unitStart, int adaptationControl, int continuity);

// One packet carrying size (<= 184) payload bytes; a shorter payload is
// preceded by an adaptation field of stuffing (a single 00 byte when one
// byte is missing, else its length, flags 00 and 0xFF bytes).
void LTSBuildPayloadPacket(uint8_t* packet, int pid, bool unitStart, int continuity, const uint8_t* payload,
                           size_t size);

// A packet of the clock reference PID holding only an adaptation field with
// the 27 MHz clock reference value (base value / 300 in 33 bits, extension
// value % 300) and stuffing; continuity counter 0.
void LTSBuildPCRPacket(uint8_t* packet, int64_t pcr27MHz);

// A null packet: PID 0x1FFF, 184 bytes 0xFF.
void LTSBuildNullPacket(uint8_t* packet);

// A packet carrying one section: pointer field 0, the section (from
// table_id on, without CRC), its CRC-32 and 0xFF up to 184 bytes. The
// section plus CRC must fit (size <= 179). Continuity counter 0; the caller
// sets it when writing with LTSSetContinuity.
void LTSBuildSectionPacket(uint8_t* packet, int pid, const uint8_t* section, size_t size);
void LTSSetContinuity(uint8_t* packet, int continuity);

// Sections (without CRC) of the program association table, the program map
// and the selection information table. Return their size; out needs 180
// bytes.
size_t LTSBuildPATSection(uint8_t* out);
// bdav: the Blu-ray program info and descriptors of an H.264 video and a
// Blu-ray LPCM audio stream. Otherwise the streams as given (audio first)
// without descriptors; a stream type 0 leaves that stream out.
size_t LTSBuildPMTSection(uint8_t* out, bool bdav, uint8_t videoStreamType, uint8_t audioStreamType);
size_t LTSBuildSITSection(uint8_t* out);

// Time stamp in the 5-byte PES form with marker bits; prefix 2 (PTS only),
// 3 (PTS followed by DTS) or 1 (DTS).
void LPESWriteTimestamp(uint8_t* out, int prefix, int64_t ts90kHz);
// Reads it back (33 bits).
int64_t LPESReadTimestamp(const uint8_t* in);

// PES header before size payload bytes: 00 00 01, stream id, packet length
// (total - 6, 0 when unbounded is allowed and the total exceeds 65535), 0x84,
// PTS/DTS flags, header data length and the stamps. Returns the header size
// (14 or 19); 0 when the length does not fit and unbounded is not allowed.
size_t LPESBuildHeader(uint8_t* out, uint8_t streamId, size_t payloadSize, int64_t pts, bool hasDts, int64_t dts,
                       bool unboundedAllowed);
