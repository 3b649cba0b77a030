/*
 * Writes and reads back a journal from which an MP4 or MOV writer's state can be restored. After
 * the magic and version come records of one type byte, a 4-byte length, the payload and a CRC over
 * all of these. The Put functions append single records to a buffer, and the description has to be
 * the first. Reading goes forward and stops at the first record that is cut short, damaged or
 * against the rules, keeping what came before. Field order and sizes are fixed by hand on both
 * sides, so a change to one side needs the same change to the other.
 */
#include "media/encode/mp4_recovery_journal.h"

#include <cstring>

#include "media/encode/crc32_mpeg.h"
#include "media/encode/mp4_box.h"
#include "media/encode/mp4_writer.h"

namespace {

// No terminating zero, so sizeof gives exactly the 8 bytes written and compared.
constexpr char kMagic[8] = {'M', 'O', 'V', 'R', 'A', 'J', 'N', 'L'};
// Type, length and check: the size of a record with an empty payload.
constexpr size_t kRecordOverhead = 1 + 4 + 4;
constexpr uint32_t kSamplePayload = 1 + 1 + 4 + 8 + 8;
// The kind byte, then the tag and nine integers of 4 bytes each, 41 in all.
constexpr uint32_t kTrackPayload = 1 + 4 * 10;
constexpr uint32_t kDescriptionFixed = 1 + 4 + 4 + 8 + 8 + 1;
// A completion record's place, the length before and the 16 bytes before
// the media data (the bytes from its place to that length follow).
constexpr uint32_t kCompletionFixed = 8 + 8 + 16;

// Starts a record; EndRecord patches its length and appends the check.
size_t BeginRecord(LMP4BoxBuffer& out, uint8_t type) {
  const size_t start = out.GetSize();
  out.Put8(type);
  out.Put32(0);
  return start;
}

void EndRecord(LMP4BoxBuffer& out, size_t start) {
  // The length leaves out the 5 bytes of type and length. It must be patched before the check is
  // computed, because the check covers it. A sample record has 27 bytes here, so its length is 22
  // and its final size 31.
  out.Patch32(start + 1, uint32_t(out.GetSize() - start - 5));
  out.Put32(LCRC32MPEG(out.GetData() + start, out.GetSize() - start));
}

// A big-endian cursor over bytes it does not own. The reads and Skip do no bounds check, so the
// caller has to ask Has or compare the length first.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Has(size_t n) const { return m_size - m_at >= n; }
  uint32_t U8() { return m_data[m_at++]; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = (v << 8) | m_data[m_at++];
    return v;
  }
  int32_t I32() { return int32_t(U32()); }
  uint64_t U64() {
    // Read in a statement of its own, since the order in which the two operands of | are evaluated
    // is not fixed.
    const uint64_t high = U32();
    return (high << 32) | U32();
  }
  const uint8_t* Here() const { return m_data + m_at; }
  void Skip(size_t n) { m_at += n; }
  size_t At() const { return m_at; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// Takes the fields in the order LMP4PutJournalDescription puts them and judges them only at the
// end. The caller must have made sure that all 41 bytes are there. Sample rate and frame length
// matter only for audio.
bool ReadTrack(Reader& r, LMP4JournalTrack& t) {
  t.kind = int(r.U8());
  t.tag = r.U32();
  t.timeBaseNum = r.I32();
  t.timescale = r.I32();
  t.width = r.I32();
  t.height = r.I32();
  t.sampleRate = r.I32();
  t.samplesPerFrame = r.I32();
  t.audioBitrate = r.I32();
  t.defaultDuration = r.I32();
  t.language = r.I32();
  const bool video = t.kind == LMP4Track::kVideo;
  return (video || t.kind == LMP4Track::kAudio) && t.tag != 0 && t.timeBaseNum == 1 && t.timescale > 0 &&
         t.defaultDuration > 0 && t.width >= 0 && t.width <= 65535 && t.height >= 0 && t.height <= 65535 &&
         (video || (t.sampleRate > 0 && t.samplesPerFrame > 0)) && t.audioBitrate >= 0 && t.language >= 0 &&
         t.language <= 0xFFFF;
}

// The reader is a copy, so the caller's position does not move. On false, `out` may already be
// partly filled.
bool ReadDescription(Reader r, uint32_t length, LMP4RecoveryJournal& out) {
  if (length < kDescriptionFixed) return false;
  out.mov = r.U8() != 0;
  out.videoCodec = r.I32();
  out.audioCodec = r.I32();
  const uint64_t bits = r.U64();
  memcpy(&out.frameRate, &bits, sizeof bits);
  out.mdatPosition = int64_t(r.U64());
  out.trackCount = int(r.U8());
  // The exact length is settled before any track is read: 67 bytes for one track, 108 for two.
  if (out.trackCount < 1 || out.trackCount > 2 || length != kDescriptionFixed + kTrackPayload * out.trackCount)
    return false;
  // The header boxes come before `mdat`: a few dozen bytes.
  if (out.mdatPosition < 16 || out.mdatPosition > 4096) return false;
  // Written as a negation so that a NaN, which fails both comparisons, is refused too.
  if (!(out.frameRate >= 0 && out.frameRate <= 1000000)) return false;
  for (int i = 0; i < out.trackCount; i++) {
    if (!ReadTrack(r, out.tracks[i])) return false;
    int& which = out.tracks[i].kind == LMP4Track::kVideo ? out.videoTrack : out.audioTrack;
    // At most one track of each kind; the index must still be -1 from the fresh journal.
    if (which != -1) return false;
    which = i;
  }
  return true;
}

}  // namespace

void LMP4PutJournalHeader(LMP4BoxBuffer& out) {
  out.PutBytes(kMagic, sizeof kMagic);
  out.Put32(kLMP4JournalVersion);
}

void LMP4PutJournalDescription(LMP4BoxBuffer& out, const LMP4RecoveryJournal& d) {
  const size_t start = BeginRecord(out, kLMP4JournalDescription);
  out.Put8(d.mov ? 1 : 0);
  out.Put32(uint32_t(d.videoCodec));
  out.Put32(uint32_t(d.audioCodec));
  uint64_t bits = 0;
  memcpy(&bits, &d.frameRate, sizeof bits);
  out.Put64(bits);
  out.Put64(uint64_t(d.mdatPosition));
  out.Put8(uint32_t(d.trackCount));
  // The reader takes only one or two tracks, and the length must match the count put above.
  for (int i = 0; i < d.trackCount && i < 2; i++) {
    const LMP4JournalTrack& t = d.tracks[i];
    out.Put8(uint32_t(t.kind));
    out.Put32(t.tag);
    for (int v : {t.timeBaseNum, t.timescale, t.width, t.height, t.sampleRate, t.samplesPerFrame, t.audioBitrate,
                  t.defaultDuration, t.language})
      out.Put32(uint32_t(v));
  }
  EndRecord(out, start);
}

// The configuration has no length of its own; it is the rest of the payload after the track byte.
// A later record for the same track replaces the earlier one.
void LMP4PutJournalConfig(LMP4BoxBuffer& out, int track, const std::vector<uint8_t>& config) {
  const size_t start = BeginRecord(out, kLMP4JournalConfig);
  out.Put8(uint32_t(track));
  out.PutBytes(config.data(), config.size());
  EndRecord(out, start);
}

void LMP4PutJournalSample(LMP4BoxBuffer& out, const LMP4JournalSample& s) {
  const size_t start = BeginRecord(out, kLMP4JournalSample);
  out.Put8(uint32_t(s.track));
  out.Put8(s.keyFrame ? 1 : 0);
  out.Put32(uint32_t(s.size));
  out.Put64(uint64_t(s.dts));
  out.Put64(uint64_t(s.pts));
  EndRecord(out, start);
}

// The tail must hold exactly fileSize - moviePosition bytes, or the reader refuses the record.
void LMP4PutJournalCompletion(LMP4BoxBuffer& out, const LMP4JournalUndo& undo) {
  const size_t start = BeginRecord(out, kLMP4JournalCompletion);
  out.Put64(uint64_t(undo.moviePosition));
  out.Put64(uint64_t(undo.fileSize));
  out.PutBytes(undo.head, sizeof undo.head);
  out.PutBytes(undo.tail.data(), undo.tail.size());
  EndRecord(out, start);
}

// Returns true once a valid description was read, even if a later record is damaged; the caller
// learns from wholeBytes how far the journal held. False means a bad header or no usable
// description.
bool LMP4ReadRecoveryJournal(const uint8_t* data, size_t size, LMP4RecoveryJournal& out) {
  out = LMP4RecoveryJournal{};
  if (!data || size < kLMP4JournalHeaderSize || memcmp(data, kMagic, sizeof kMagic) != 0) return false;
  Reader r(data, size);
  r.Skip(sizeof kMagic);
  if (r.U32() != uint32_t(kLMP4JournalVersion)) return false;
  bool described = false;
  int64_t lastDts[2] = {INT64_MIN, INT64_MIN};  // the stamps must rise in each track
  while (r.Has(kRecordOverhead)) {
    const size_t start = r.At();
    const uint8_t type = uint8_t(r.U8());
    const uint32_t length = r.U32();
    if (!r.Has(size_t(length) + 4)) break;
    const uint8_t* payload = r.Here();
    r.Skip(length);
    // Checked before any payload field is used. A mismatch ends the reading, as the next record
    // could not be found reliably after a wrong length.
    if (r.U32() != LCRC32MPEG(data + start, 5 + size_t(length))) break;
    Reader p(payload, length);
    // Stays false for an unknown type, a wrong length or a second description, and each of these
    // ends the reading.
    bool ok = false;
    if (!described) {
      // Nothing counts before the writer is described.
      if (type != kLMP4JournalDescription || !ReadDescription(p, length, out)) return false;
      described = true;
      ok = true;
    } else if (type == kLMP4JournalConfig) {
      const int track = length >= 1 ? int(p.U8()) : -1;
      // The track test comes first, so length - 1 is never taken from an empty payload, where it
      // would wrap.
      ok = track >= 0 && track < out.trackCount && length - 1 <= kLMP4JournalMaxConfig;
      if (ok) out.tracks[track].config.assign(payload + 1, payload + length);
    } else if (type == kLMP4JournalSample && length == kSamplePayload) {
      LMP4JournalSample s;
      s.track = int(p.U8());
      s.keyFrame = int(p.U8());
      s.size = int(p.U32());
      s.dts = int64_t(p.U64());
      s.pts = int64_t(p.U64());
      // The writer's own rules: rising decoding stamps, sizes it takes,
      // stamps far from overflowing.
      constexpr int64_t kLimit = int64_t(1) << 53;
      // A size above the int range turns negative in the cast and fails here. The lower limit on
      // the stamps lets the first one pass INT64_MIN.
      ok = s.track >= 0 && s.track < out.trackCount && s.keyFrame <= 1 && s.size > 0 && s.size <= kLMP4MaxSampleSize &&
           s.dts > -kLimit && s.dts < kLimit && s.pts > -kLimit && s.pts < kLimit && s.dts > lastDts[s.track];
      if (ok) {
        lastDts[s.track] = s.dts;
        out.samples.push_back(s);
        out.mediaBytes += s.size;
      }
    } else if (type == kLMP4JournalCompletion && (length == 8 || length >= kCompletionFixed)) {
      const int64_t at = int64_t(p.U64());
      ok = at >= out.mdatPosition + 8 && at < (int64_t(1) << 53);
      if (ok && length >= kCompletionFixed) {
        // What it overwrites: the length before, from its place to the end.
        const int64_t kept = int64_t(length - kCompletionFixed);
        const int64_t fileSize = int64_t(p.U64());
        // Place 1000 and an old length of 1300 need 300 kept bytes, a payload of 332.
        ok = kept <= kLMP4JournalMaxUndo && fileSize >= at && fileSize - at == kept;
        // Only the first undo is kept, with the start of its record. Later completions can still
        // lower completedAt.
        if (ok && !out.hasUndo) {
          out.hasUndo = true;
          out.undoAt = start;
          out.undo.moviePosition = at;
          out.undo.fileSize = fileSize;
          memcpy(out.undo.head, p.Here(), sizeof out.undo.head);
          out.undo.tail.assign(p.Here() + sizeof out.undo.head, payload + length);
        }
      }
      if (ok && (out.completedAt < 0 || at < out.completedAt)) out.completedAt = at;
    }
    if (!ok) break;
    // Moves on only after a record has passed both its check and its rules, so it marks the end of
    // the usable part.
    out.wholeBytes = r.At();
  }
  return described;
}
