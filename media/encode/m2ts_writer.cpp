/*
 * Packs encoded video and sound into transport packets and keeps the clocks that pace them.
 * WriteHeader must succeed before WritePacket takes anything; each packet is moved to a 90 kHz
 * time line, given tables and a clock reference when these are due, then cut into packets that all
 * leave through PutPacket. In BDAV mode sound waits in a queue until the video's decode time
 * passes it. PrepareDurable copies the clip state under the lock, and CompleteDurable writes it as
 * the journal later, without the lock. Finish drains the queue, pads, closes and writes the clip
 * information.
 */
#include "media/encode/m2ts_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/diagnostics/fault_record.h"
#include "core/files/output_file.h"
#include "media/ffmpeg/codec_id.h"
#include "media/encode/durable_output.h"
#include "media/encode/m2ts_recovery_journal.h"
#include "media/encode/output_settings.h"
#include "media/encode/ts_packet.h"

namespace {

const int64_t kPcrStep27MHz = 2430000;  // 90 ms
const int64_t kPcrStep90kHz = 8100;
// 188 bytes are 1504 bits, and 846 ticks of 27 MHz for them make 48 Mbit/s.
const int64_t kArrivalStep = 846;  // 27 MHz ticks per source packet

// Rounds to nearest with halves away from zero: 5/2 gives 3 and -5/2 gives -3. The 128-bit
// operands leave room for a time stamp multiplied by its time base and 90000.
int64_t RoundDiv(__int128 num, __int128 den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  __int128 q = num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
  return int64_t(q);
}

// The seven-byte ADTS header of one raw AAC frame from an AudioSpecificConfig.
bool MakeADTSHeader(const std::vector<uint8_t>& asc, size_t frameSize, uint8_t* out) {
  if (asc.size() < 2) return false;
  // Five bits of object type, four of frequency index, four of channels, across two bytes: 0x11
  // 0x90 gives type 2, index 3 and 2 channels.
  unsigned objectType = asc[0] >> 3;
  unsigned freqIndex = ((asc[0] & 7) << 1) | (asc[1] >> 7);
  unsigned channels = (asc[1] >> 3) & 0x0F;
  // ADTS stores the object type less one in two bits, so only 1 to 4 fit.
  if (objectType < 1 || objectType > 4 || freqIndex > 12) return false;
  // The length field counts the header too and has 13 bits: a frame may have at most 8191 - 7 =
  // 8184 bytes.
  size_t length = frameSize + 7;
  if (length > 0x1FFF) return false;
  out[0] = 0xFF;
  // The low bit says that no CRC follows, which is what keeps the header at seven bytes.
  out[1] = 0xF1;
  out[2] = uint8_t(((objectType - 1) << 6) | (freqIndex << 2) | (channels >> 2));
  out[3] = uint8_t(((channels & 3) << 6) | (length >> 11));
  out[4] = uint8_t(length >> 3);
  out[5] = uint8_t(((length & 7) << 5) | 0x1F);
  out[6] = 0xFC;
  return true;
}

}  // namespace

LM2TSFileWriter::LM2TSFileWriter(LVideoOutputFile* file, const VideoOutputSettings* settings, const char* path)
    : LVideoContainerWriter(file), m_settings(settings) {
  if (settings && settings->m2tsPath[0])
    m_path = settings->m2tsPath;
  else if (path)
    m_path = path;
  m_bdav = settings ? settings->m2tsBdav : true;
  // The time line starts at 600 s (BDAV) or 0.7 s (plain) in 90 kHz ticks, which leaves room for
  // the first clock reference to lie half a second before the first picture.
  m_t0 = m_bdav ? 54000000 : 63000;
  int64_t offsetMs = settings ? settings->m2tsPtsOffset : 0;
  m_userOffset = RoundDiv(__int128(offsetMs) * 90, 1);
  // Starting at the stream's origin rather than zero lets WritePacketLocked compare the first
  // sound packet with it before any PES packet exists.
  m_lastPesTime = m_t0 + m_userOffset;
  m_largestPts = m_t0 + m_userOffset;
  m_videoCodec = settings ? settings->m2tsVideoCodec : kLCodecH264;
  m_audioCodec = settings ? settings->m2tsAudioCodec : kLCodecPCMBluRay;
  memset(m_pat, 0, sizeof(m_pat));
  memset(m_pmt, 0, sizeof(m_pmt));
  memset(m_sit, 0, sizeof(m_sit));
}

// Finish runs its work once, so an owner that has already called it loses nothing here.
LM2TSFileWriter::~LM2TSFileWriter() { Finish(); }

// For failed writes: m_failed stays set and stops all later output. Packets refused for their
// content call SetError alone and leave it clear.
void LM2TSFileWriter::Fail(const char* what) {
  m_failed = true;
  SetErrorWithFileReason(what);
}

bool LM2TSFileWriter::WriteHeader() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // A second call is refused, so the tables cannot change under a running stream.
  if (m_headerWritten) return false;
  // BDAV fixes both codecs; the configured ones count only in plain mode.
  if (m_bdav) {
    m_videoStreamType = kLTSStreamTypeH264;
    m_audioStreamType = kLTSStreamTypeBlurayLPCM;
    m_audioStreamId = 0xBD;
  } else {
    switch (m_videoCodec) {
      case kLCodecMPEG2Video:
        m_videoStreamType = kLTSStreamTypeMPEG2Video;
        break;
      case kLCodecH264:
        m_videoStreamType = kLTSStreamTypeH264;
        break;
      default:
        SetError("The transport stream cannot carry this video codec");
        return false;
    }
    switch (m_audioCodec) {
      case kLCodecAC3:
        m_audioStreamType = kLTSStreamTypeAC3;
        m_audioStreamId = 0xBD;
        break;
      case kLCodecAAC:
        m_audioStreamType = kLTSStreamTypeAACADTS;
        m_audioStreamId = 0xC0;
        break;
      case kLCodecPCMBluRay:
        m_audioStreamType = kLTSStreamTypeBlurayLPCM;
        m_audioStreamId = 0xBD;
        break;
      default:
        // Type 0 means no sound stream: the header still succeeds, and WritePacketLocked refuses
        // sound packets.
        m_audioStreamType = 0;
        break;
    }
  }
  uint8_t section[184];
  size_t n = LTSBuildPATSection(section);
  LTSBuildSectionPacket(m_pat, kLTSPidPAT, section, n);
  n = LTSBuildPMTSection(section, m_bdav, m_videoStreamType, m_audioStreamType);
  LTSBuildSectionPacket(m_pmt, kLTSPidPMT, section, n);
  n = LTSBuildSITSection(section);
  LTSBuildSectionPacket(m_sit, kLTSPidSIT, section, n);
  m_headerWritten = true;
  return true;
}

bool LM2TSFileWriter::SetVideoConfig(const void* data, int size) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_parameterSets.clear();
  m_nalLengthSize = 0;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Only an avcC record (version byte 1) is parsed. Without one the length size stays 0, and
  // WritePacketLocked writes the video bytes as they come.
  if (!p || size < 7 || p[0] != 1) return true;
  std::vector<uint8_t> sets;
  size_t at = 5;
  // Copies count parameter sets, each with a 16-bit length before it, to sets with start codes.
  // Both the length and the body are checked against the end before they are read.
  auto takeUnits = [&](unsigned count) {
    for (unsigned i = 0; i < count; i++) {
      if (at + 2 > size_t(size)) return false;
      size_t len = (size_t(p[at]) << 8) | p[at + 1];
      at += 2;
      if (at + len > size_t(size)) return false;
      static const uint8_t startCode[3] = {0, 0, 1};
      sets.insert(sets.end(), startCode, startCode + 3);
      sets.insert(sets.end(), p + at, p + at + len);
      at += len;
    }
    return true;
  };
  unsigned spsCount = p[5] & 0x1F;
  at = 6;
  if (!takeUnits(spsCount)) return true;
  if (at >= size_t(size)) return true;
  unsigned ppsCount = p[at++];
  if (!takeUnits(ppsCount)) return true;
  // The members are set only once both lists have parsed, so a record cut short leaves no half
  // set. The low two bits hold the length size less one: 3 means four-byte lengths.
  m_parameterSets.swap(sets);
  m_nalLengthSize = uint8_t((p[4] & 3) + 1);
  return true;
}

bool LM2TSFileWriter::SetAudioConfig(const void* data, int size) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // An empty configuration keeps the one already stored.
  if (data && size > 0) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_audioConfig.assign(p, p + size);
  }
  return true;
}

// The single way out for all packets. The caller holds the lock and sets m_arrival for this packet
// beforehand; after a failed write nothing more reaches the file.
bool LM2TSFileWriter::PutPacket(uint8_t* packet) {
  bool ok = !m_failed;
  if (ok) {
    if (m_bdav) {
      uint8_t sp[192];
      // The stamp is the low 30 bits of the arrival clock, so it wraps about every 39.8 s; the top
      // two bits stay zero. An arrival of 16186500000 is stored as 80372640.
      uint32_t ats = uint32_t(m_arrival < 0 ? 0 : m_arrival) & 0x3FFFFFFFu;
      sp[0] = uint8_t(ats >> 24);
      sp[1] = uint8_t(ats >> 16);
      sp[2] = uint8_t(ats >> 8);
      sp[3] = uint8_t(ats);
      memcpy(sp + 4, packet, 188);
      ok = m_file && m_file->Write(sp, 192);
    } else {
      ok = m_file && m_file->Write(packet, 188);
    }
    if (!ok) Fail("The transport stream could not be written");
  }
  m_packetsWritten++;
  return ok;
}

bool LM2TSFileWriter::WritePSI(int64_t dts) {
  // One counter serves the three tables. The third is always one ahead, yet on each pid the value
  // still steps by one from round to round, as continuity requires.
  LTSSetContinuity(m_pat, m_psiContinuity);
  LTSSetContinuity(m_pmt, m_psiContinuity);
  m_psiContinuity = (m_psiContinuity + 1) & 0x0F;
  LTSSetContinuity(m_sit, m_psiContinuity);
  bool ok = PutPacket(m_pat);
  // The call stands before "&& ok" so that it is made even after a failure; the same order is used
  // throughout.
  ok = PutPacket(m_pmt) && ok;
  ok = PutPacket(m_sit) && ok;
  m_lastPsiTime = dts;
  return ok;
}

bool LM2TSFileWriter::WritePCR() {
  uint8_t packet[188];
  // The arrival clock never runs backwards: a clock reference that would
  // lie behind it takes its value.
  if (m_bdav && m_arrival > m_nextPcr) m_nextPcr = m_arrival;
  LTSBuildPCRPacket(packet, m_nextPcr);
  // The arrival clock jumps forward to the reference, so idle time between packets shows in the
  // stamps. The reference packet then takes its own 846 ticks.
  if (m_bdav) m_arrival = m_nextPcr;
  bool ok = PutPacket(packet);
  if (m_bdav) m_arrival += kArrivalStep;
  m_nextPcr += kPcrStep27MHz;
  // Both due times move on by the same 90 ms, one in 27 MHz ticks for the arrival clock and one in
  // 90 kHz ticks for the media time.
  m_nextPcrTime += kPcrStep90kHz;
  return ok;
}

bool LM2TSFileWriter::WritePES(int pid, uint8_t streamId, const uint8_t* data, size_t size, int64_t pts, bool hasDts,
                               int64_t dts, int* continuity) {
  uint8_t header[19];
  size_t headerSize = LPESBuildHeader(header, streamId, size, pts, hasDts, dts, streamId == 0xE0);
  if (!headerSize) {
    SetError("An audio frame is too large for one PES packet");
    return false;
  }
  // Header and data are joined in a member buffer, which keeps its capacity from one PES packet to
  // the next.
  m_pes.assign(header, header + headerSize);
  m_pes.insert(m_pes.end(), data, data + size);
  bool ok = true;
  size_t at = 0;
  uint8_t packet[188];
  while (at < m_pes.size()) {
    // A long run of packets (one stream far ahead of the other) still
    // gets a clock reference every 90 ms of arrival time.
    if (m_bdav && m_arrival >= m_nextPcr) ok = WritePCR() && ok;
    size_t take = m_pes.size() - at;
    if (take > kLTSPayloadSize) take = kLTSPayloadSize;
    // Only the first packet is flagged as the start of the PES packet. The counter belongs to the
    // pid, so video and sound each pass their own.
    LTSBuildPayloadPacket(packet, pid, at == 0, *continuity, m_pes.data() + at, take);
    *continuity = (*continuity + 1) & 0x0F;
    ok = PutPacket(packet) && ok;
    if (m_bdav) m_arrival += kArrivalStep;
    at += take;
  }
  // The callers compare this time with m_nextPcrTime to see whether a clock reference is due.
  m_lastPesTime = hasDts ? dts : pts;
  return ok;
}

// Writes queued sound earlier than before, in arrival order, or all of it when the stream ends. An
// entry leaves the queue before it is written, so a failed one is not tried again.
bool LM2TSFileWriter::WriteQueuedAudio(int64_t before, bool all) {
  bool ok = true;
  while (!m_audioQueue.empty() && (all || m_audioQueue.front().pts < before)) {
    QueuedPES pes = std::move(m_audioQueue.front());
    m_audioQueue.pop_front();
    if (m_lastPesTime >= m_nextPcrTime) ok = WritePCR() && ok;
    ok = WritePES(kLTSPidAudio, m_audioStreamId, pes.data.data(), pes.data.size(), pes.pts, false, 0,
                  &m_audioContinuity) &&
         ok;
  }
  return ok;
}

int64_t LM2TSFileWriter::To90kHz(int64_t stamp, const LEncodedPacket& packet) const {
  // An unusable time base gives 0, which also avoids a division by zero. With a base of
  // 1001/30000, stamp 1 becomes 3003.
  if (packet.timeBaseNum <= 0 || packet.timeBaseDen <= 0) return 0;
  return RoundDiv(__int128(stamp) * packet.timeBaseNum * 90000, packet.timeBaseDen);
}

bool LM2TSFileWriter::WritePacket(LEncodedPacket* packet, int streamIndex) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // A packet's transport packets reach the file in one write.
  if (m_file) m_file->SetBuffered(true);
  const bool ok = WritePacketLocked(packet, streamIndex);
  // The flush comes even when the packet failed, so what was built before the failure still goes
  // out. Fail is called only if ok, to keep an earlier error text.
  if (m_file && !m_file->Flush()) {
    if (ok) Fail("The transport stream could not be written");
    return false;
  }
  return ok;
}

bool LM2TSFileWriter::WritePacketLocked(LEncodedPacket* packet, int streamIndex) {
  m_calls++;
  if (!packet || m_finished || !m_headerWritten || m_failed) return false;
  // Other stream numbers are ignored and count as success.
  if (streamIndex != kVideoStream && streamIndex != kAudioStream) return true;
  if (packet->size <= 0 || !packet->data) return false;
  if (streamIndex == kAudioStream && !m_audioStreamType) return false;

  int64_t offset = m_t0 + m_userOffset;
  // A missing time takes the other one's value; when both are missing the packet lands at the
  // stream's origin.
  int64_t p = packet->pts != kLNoTimeStamp ? To90kHz(packet->pts, *packet) : 0;
  int64_t d = packet->dts != kLNoTimeStamp ? To90kHz(packet->dts, *packet) : p;
  if (packet->pts == kLNoTimeStamp && packet->dts != kLNoTimeStamp) p = d;
  p += offset;
  d += offset;

  if (m_nextPcr < 0) {
    // The first packet starts the clocks: 90 kHz times 300 is 27 MHz, and 13500000 ticks are a 500
    // ms lead. In plain mode with p = 63000 this gives 18900000 - 13500000 = 5400000, or 0.2 s.
    m_nextPcr = m_arrival = p * 300 - 13500000;
    if (m_nextPcr < 0) m_nextPcr = m_arrival = 0;
    m_nextPcrTime = p;
  }
  if (p > m_largestPts) m_largestPts = p;

  const uint8_t* data = packet->data;
  size_t size = size_t(packet->size);
  // Raw AAC gets an ADTS header; a frame that already starts with the sync word is left alone. The
  // mask 0xF6 skips the version and no-CRC bits, so either value of them is recognised.
  std::vector<uint8_t> adts;
  if (streamIndex == kAudioStream && m_audioStreamType == kLTSStreamTypeAACADTS && !m_audioConfig.empty() &&
      !(size >= 2 && data[0] == 0xFF && (data[1] & 0xF6) == 0xF0)) {
    adts.resize(7 + size);
    if (!MakeADTSHeader(m_audioConfig, size, adts.data())) {
      SetError("The AAC configuration cannot be carried in ADTS");
      return false;
    }
    memcpy(adts.data() + 7, data, size);
    data = adts.data();
    size = adts.size();
  }

  // Counted once the packet has passed the checks above, queued sound included; Finish takes zero
  // to mean that nothing was recorded.
  m_mediaPackets++;
  // Sound not yet behind the last PES packet waits for video to pass it. Late sound is written at
  // once.
  if (m_bdav && streamIndex == kAudioStream && p >= m_lastPesTime) {
    m_audioQueue.push_back({p, std::vector<uint8_t>(data, data + size)});
    return true;
  }

  bool ok = true;
  // The tables come first in the stream and again once more than 45000 ticks (500 ms) have passed.
  if (m_lastPsiTime < 0 || d - m_lastPsiTime > 45000) ok = WritePSI(d) && ok;
  if (m_lastPesTime >= m_nextPcrTime) ok = WritePCR() && ok;

  if (streamIndex == kVideoStream) {
    if (m_bdav) {
      ok = WriteQueuedAudio(d, false) && ok;
      // Taken after the tables, the clock reference and the queued sound, so the entry's packet
      // number does not point back at those.
      if (packet->IsKeyFrame()) m_clip.keyFrames.push_back({p, uint32_t(m_packetsWritten)});
    }
    // Swaps each length prefix for a start code: 00 00 00 05 and five bytes become 00 00 00 01 and
    // the same five. Key frames get the parameter sets in front, so decoding can start there.
    if (m_nalLengthSize) {
      m_converted.clear();
      if (packet->IsKeyFrame()) m_converted.insert(m_converted.end(), m_parameterSets.begin(), m_parameterSets.end());
      size_t at = 0;
      while (at < size) {
        if (at + m_nalLengthSize > size) return false;
        size_t len = 0;
        for (unsigned i = 0; i < m_nalLengthSize; i++) len = (len << 8) | data[at + i];
        at += m_nalLengthSize;
        // A zero length or one past the end refuses the whole picture, before any of its PES
        // packet is written.
        if (len == 0 || at + len > size) return false;
        static const uint8_t startCode[4] = {0, 0, 0, 1};
        m_converted.insert(m_converted.end(), startCode, startCode + 4);
        m_converted.insert(m_converted.end(), data + at, data + at + len);
        at += len;
      }
      data = m_converted.data();
      size = m_converted.size();
    }
    // The decode time is sent only where it differs from the presentation time, as with reordered
    // pictures.
    ok = WritePES(kLTSPidVideo, 0xE0, data, size, p, d != p, d, &m_videoContinuity) && ok;
  } else {
    ok = WritePES(kLTSPidAudio, m_audioStreamId, data, size, p, false, 0, &m_audioContinuity) && ok;
  }
  return ok && !m_failed;
}

bool LM2TSFileWriter::PrepareDurable() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!LVideoContainerWriter::PrepareDurable()) return false;
  // Nothing to describe is a success: plain streams keep no journal, and neither does a stream
  // without media packets.
  if (!m_bdav || !m_headerWritten || m_finished || m_mediaPackets == 0 || m_path.empty()) return true;
  m_durableClip = m_clip;
  // WritePacket flushes before it gives up the lock, so this count covers packets already handed
  // to the file. Sound still queued is not in it.
  m_durableClip.sourcePackets = uint32_t(m_packetsWritten);
  m_durableClip.startOffset = m_t0 + m_userOffset;
  m_durableClip.lastPesTime = m_lastPesTime;
  m_durableClip.largestPts = m_largestPts;
  m_durableClip.frameRate = m_settings ? m_settings->edit.frameRate : 30.0;
  m_durableClip.wideScreen = m_settings ? m_settings->m2tsWideScreen : true;
  m_durableReady = true;
  return true;
}

bool LM2TSFileWriter::CompleteDurable() {
  // Each prepared state is used once; without one there is nothing to write.
  if (!m_durableReady) return true;
  m_durableReady = false;
  if (m_journalRefused) return false;
  // The first step takes the journal's name: the first of its names that
  // is free or the user's own (never another user's file, link or pipe).
  if (m_journalPath.empty()) {
    const int claimed = LCreateRecoveryJournal(m_path, O_WRONLY, m_journalPath);
    if (claimed == -1) {
      // Remembered, so later steps neither look for a name again nor repeat the fault record.
      m_journalRefused = true;
      LSetRecordingWithoutJournal(m_path, true);
      LRDFAULTF(
          "No recovery journal can be kept for %s (its names are taken, and the private folder refused it): the "
          "recording cannot be recovered after a crash",
          m_path.c_str());
      return false;
    }
    ::close(claimed);
  }
  // Whole or not at all: a temporary file renamed over the journal, which
  // is the user's own file.
  const std::vector<uint8_t> bytes = LM2TSJournalBuild(m_durableClip);
  std::string temp;
  const int fd = LCreateTemporaryBeside(m_journalPath.c_str(), "new", 0600, temp);
  if (fd == -1) return false;
  // A short write counts as failure, and the data is synced before the rename, so the journal's
  // name never passes to bytes still on their way to disk. If a step before the rename fails, the
  // previous journal stays in place.
  bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && LSyncFileData(fd);
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), m_journalPath.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  m_journalWritten = true;
  return true;
}

bool LM2TSFileWriter::Finish() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Later calls, the destructor's among them, get the first result.
  if (m_finished) return m_finishResult;
  m_finished = true;
  bool ok = !m_failed;
  if (m_headerWritten && m_file && m_file->IsOpen() && !m_failed) {
    // Audio held back for video that never came is written, not dropped.
    ok = WriteQueuedAudio(0, true);
    if (m_bdav) {
      uint8_t null[188];
      LTSBuildNullPacket(null);
      // Null packets fill the last aligned unit of 32: 321 packets get 31 more, making 352.
      while (ok && m_packetsWritten % 32 != 0) {
        ok = PutPacket(null);
        m_arrival += kArrivalStep;
      }
    }
  }
  if (m_file && m_file->IsOpen() && !m_file->Close()) ok = false;
  const bool recorded = m_mediaPackets > 0;
  // A stream the disk cut (its last packet written partway, perhaps) whose
  // journal proves the packets before: the journal stays, and the repair
  // cuts the stream to whole packets and writes its clip information.
  m_leftForRepair = !ok && m_bdav && m_headerWritten && recorded && m_journalWritten;
  if (m_headerWritten && !recorded) {
    SetError(kNothingRecorded);
    ok = false;
  }
  if (m_bdav && m_headerWritten && recorded && !m_path.empty()) {
    // Taken after the queue and the padding, so the count includes the null packets.
    m_clip.sourcePackets = uint32_t(m_packetsWritten);
    m_clip.startOffset = m_t0 + m_userOffset;
    m_clip.lastPesTime = m_lastPesTime;
    m_clip.largestPts = m_largestPts;
    m_clip.frameRate = m_settings ? m_settings->edit.frameRate : 30.0;
    m_clip.wideScreen = m_settings ? m_settings->m2tsWideScreen : true;
    char path[260];
    LClipInfoMakePath(path, m_path.c_str());
    char error[256];
    if (!LClipInfoWrite(path, m_clip, error)) {
      SetError(error);
      ok = false;
    }
  }
  // The file no longer needs its journal.
  if (!m_journalPath.empty() && !m_leftForRepair) ::unlink(m_journalPath.c_str());
  m_audioQueue.clear();
  m_finishResult = ok && !HasFailed();
  return m_finishResult;
}
