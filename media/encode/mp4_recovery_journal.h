// The recovery journal of the MP4 and MOV writers: a small hidden file
// beside the recording (".<name>.recovering", or the next of its names when
// that one is taken: durable_output.h) that holds what the movie box
// needs, appended at each durability step (durable_output.h) after the media
// data it describes reached the disk. When the program dies before the file
// is completed, the movie box can be rebuilt from it exactly as the writer
// would have written it for the samples the journal names.
//
// Layout: the 12 bytes "MOVRAJNL" and a 32-bit version, then records of
// one type byte, a 32-bit payload length, the payload and a CRC-32 (MPEG-2)
// of the type, length and payload; numbers big-endian. The first record
// describes the writer and its tracks; configuration records (decoder
// configuration of one track, the latest wins) and sample records follow.
// The repair that completes the file where it stands appends a completion
// record before it writes the file, and syncs it: the offset its movie box
// goes to, the recording's length before, and every byte the completion
// overwrites or cuts off (the 16 bytes before the media data, and all from
// the movie box's place to the old end). The record stays until the
// completed file reads; a repair that finds one puts those bytes back first
// (the recording then byte for byte as the writer left it), drops the
// record and starts again. (A record of only the offset, as an earlier
// version wrote it, says that no sample's bytes lie beyond it.)
// A reader takes the records up to the first one that is cut, fails its
// check or says something impossible, and no further.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class LMP4BoxBuffer;

inline constexpr int kLMP4JournalVersion = 1;
inline constexpr size_t kLMP4JournalHeaderSize = 12;
// A configuration record holds at most this many bytes.
inline constexpr uint32_t kLMP4JournalMaxConfig = 1 << 20;
// A completion record keeps at most this many bytes of the recording's end
// (a killed writer leaves about a second after its last journaled sample).
inline constexpr int64_t kLMP4JournalMaxUndo = int64_t(64) << 20;

enum LMP4JournalRecordType : uint8_t {
  kLMP4JournalDescription = 1,
  kLMP4JournalConfig = 2,
  kLMP4JournalSample = 3,
  kLMP4JournalCompletion = 4,
};

struct LMP4JournalTrack {
  int kind = 0;  // LMP4Track::Kind
  uint32_t tag = 0;
  int timeBaseNum = 1;
  int timescale = 0;
  int width = 0;
  int height = 0;
  int sampleRate = 0;
  int samplesPerFrame = 0;
  int audioBitrate = 0;
  int defaultDuration = 0;
  int language = 0;
  std::vector<uint8_t> config;
};

struct LMP4JournalSample {
  int track = 0;
  int keyFrame = 0;
  int size = 0;
  int64_t dts = 0;
  int64_t pts = 0;
};

// What a completion in place overwrites or cuts off, kept in its record.
struct LMP4JournalUndo {
  int64_t moviePosition = -1;  // where its movie box goes
  int64_t fileSize = 0;        // the recording's length before it
  uint8_t head[16] = {};       // the bytes from mdatPosition - 8
  std::vector<uint8_t> tail;   // the bytes from moviePosition to fileSize
};

struct LMP4RecoveryJournal {
  bool mov = false;
  int videoCodec = 0;
  int audioCodec = 0;
  double frameRate = 0;  // the HEVC record's average frame rate
  int64_t mdatPosition = 0;
  int trackCount = 0;
  int videoTrack = -1;
  int audioTrack = -1;
  LMP4JournalTrack tracks[2];
  std::vector<LMP4JournalSample> samples;
  // Bytes of the journal the records above came from (the rest is cut or
  // damaged and was left unread).
  size_t wholeBytes = 0;
  // Media data the samples take, from the start of the `mdat` payload.
  int64_t mediaBytes = 0;
  // Where a completion that started put the movie box (the lowest offset
  // of its records): no sample's bytes lie beyond it. -1 when none did.
  int64_t completedAt = -1;
  // The first completion record that keeps what it overwrites, and where
  // it starts in the journal (the bytes before it are the journal as the
  // writer left it).
  bool hasUndo = false;
  LMP4JournalUndo undo;
  size_t undoAt = 0;
};

// Encoders of the pieces (the writer's side).
void LMP4PutJournalHeader(LMP4BoxBuffer& out);
void LMP4PutJournalDescription(LMP4BoxBuffer& out, const LMP4RecoveryJournal& description);
void LMP4PutJournalConfig(LMP4BoxBuffer& out, int track, const std::vector<uint8_t>& config);
void LMP4PutJournalSample(LMP4BoxBuffer& out, const LMP4JournalSample& sample);
void LMP4PutJournalCompletion(LMP4BoxBuffer& out, const LMP4JournalUndo& undo);

// Reads a journal. False (out undefined) when the header or the
// description is missing, cut or impossible; otherwise every whole record
// up to the first bad one. Sample records whose stamps go back, whose size
// is out of range or whose track does not exist end the reading.
bool LMP4ReadRecoveryJournal(const uint8_t* data, size_t size, LMP4RecoveryJournal& out);
