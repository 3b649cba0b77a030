#include "media/encode/mp4_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/diagnostics/fault_record.h"
#include "media/encode/encoder_tables.h"
#include "media/encode/durable_output.h"
#include "media/encode/mp4_box.h"
#include "media/encode/mp4_recovery_journal.h"
#include "media/image/video_format.h"

namespace {

int RoundUpEven(int v) { return v < 0 ? 0 : (v + 1) & ~1; }

// What the movie box takes at most: its boxes and the decoder
// configurations, then per sample its size, its time runs (durations,
// presentation offsets), a key-frame number and, as its own chunk, a
// sample-to-chunk entry and a 64-bit offset.
constexpr int64_t kMovieBoxFixedBound = 8192;
constexpr int64_t kMovieBoxSampleBound = 4 + 8 + 8 + 4 + 12 + 8;
// The room the file keeps ahead grows in steps of at least this much, so
// that the system is asked rarely.
constexpr int64_t kIndexRoomStep = int64_t(1) << 20;

}  // namespace

LMP4FileWriterBase::LMP4FileWriterBase(LVideoOutputFile* file, const VideoOutputSettings* settings,
                                       int reservedHeaderSize)
    : LVideoContainerWriter(file), m_reservedHeaderSize(reservedHeaderSize), m_settings(settings) {
  m_params.Clear();
  m_hasParams = settings && settings->GetEncoderParams(m_params);
  m_hevcFrameRate = settings ? settings->edit.frameRate : 0.0;
}

LMP4FileWriterBase::~LMP4FileWriterBase() {
  // Not completed: the journal stays for the repair.
  if (m_journalFd != -1) ::close(m_journalFd);
  for (LMP4Track& track : m_tracks) {
    free(track.samples);
    track.samples = nullptr;
  }
}

int LMP4FileWriterBase::AddVideoTrack(const LVideoFormat& format) {
  if (m_videoTrack != -1 || !m_hasParams) return -1;
  m_videoTrack = m_audioTrack != -1 ? 1 : 0;
  m_trackCount++;
  LMP4Track& track = m_tracks[m_videoTrack];
  track.kind = LMP4Track::kVideo;
  track.width = RoundUpEven(format.GetWidth());
  track.height = RoundUpEven(format.GetHeight());

  // A rate that is not a positive number would give no time base at all.
  double rate = format.GetFrameRate();
  if (!(rate > 0.0) || rate > 1000000.0) rate = 30.0;
  int num = 0, den = 1;
  LMP4DoubleToRational(1.0 / rate, 1001000, num, den);
  if (den > 65535 || num <= 0 || den <= 0) {
    double cut = double(int64_t(rate * 100.0)) / 100.0;
    if (!(cut > 0.0)) cut = rate;
    LMP4DoubleToRational(1.0 / cut, 1001000, num, den);
  }
  if (num <= 0 || den <= 0) {
    num = 1;
    den = 30;
  }
  m_frameDurationNum = num;
  m_frameDurationDen = den;
  int64_t timescale = den;
  while (timescale < 10000) timescale *= 2;
  track.timeBaseNum = 1;
  track.timescale = int(timescale);
  track.defaultDuration = int(LMP4Rescale(num, timescale, den, kLMP4RoundNearInf));
  if (track.defaultDuration <= 0) track.defaultDuration = 1;

  switch (m_params.videoCodec) {
    case kLCodecMPEG4:
      track.tag = LMP4FourCC("mp4v");
      break;
    case kLCodecH264:
      track.tag = LMP4FourCC("avc1");
      break;
    case kLCodecHEVC:
      track.tag = LMP4FourCC("hvc1");
      break;
    default:
      return -1;
  }
  return m_videoTrack;
}

int LMP4FileWriterBase::AddAudioTrack(int sampleRate, int channels) {
  (void)channels;  // the sample entry always says 2 channels; the decoder reads the configuration
  if (m_audioTrack != -1) return -1;
  if (!m_params.sampleRate) m_params.sampleRate = sampleRate;
  if (m_params.sampleRate <= 0) return -1;
  m_audioTrack = m_videoTrack != -1 ? 1 : 0;
  m_trackCount++;
  LMP4Track& track = m_tracks[m_audioTrack];
  track.kind = LMP4Track::kAudio;
  track.sampleRate = m_params.sampleRate;
  track.timeBaseNum = 1;
  track.timescale = m_params.sampleRate;
  int frame = GetAudioCodecFrameSize(m_params);
  track.samplesPerFrame = frame > 0 ? frame : 1024;
  track.audioBitrate = m_params.audioBitrate * 1000;
  track.defaultDuration = track.samplesPerFrame;
  track.tag = LMP4FourCC("mp4a");
  return m_audioTrack;
}

bool LMP4FileWriterBase::WriteBytes(const void* data, size_t size) {
  if (!m_file) return false;
  return m_file->Write(data, size);
}

bool LMP4FileWriterBase::WriteHeader() {
  if (!m_file || !m_file->IsOpen()) {
    SetError(m_file && m_file->HasFailed() ? m_file->GetErrorText() : "The output file is not open");
    return false;
  }
  m_creationTime = 0;
  bool ok = WriteFileTypeBox();
  m_afterFileTypePosition = m_file->Tell();
  LMP4BoxBuffer box;
  box.Put32(8);
  box.PutFourCC(IsMOV() ? "wide" : "free");
  m_mdatPosition = m_afterFileTypePosition + 8;
  box.Put32(0);
  box.PutFourCC("mdat");
  ok = WriteBytes(box.GetData(), box.GetSize()) && ok && m_afterFileTypePosition >= 0;
  m_headerWritten = ok;
  if (ok) JournalDescription();
  // Packets go through the file's buffer, one write each (see WritePacket).
  return ok && m_file->SetBuffered(true);
}

int64_t LMP4FileWriterBase::GetMovieBoxBound(int extraSamples) const {
  int64_t bound = kMovieBoxFixedBound;
  int64_t samples = extraSamples;
  for (int i = 0; i < m_trackCount && i < 2; i++) {
    bound += 2 * int64_t(m_tracks[i].config.size());
    samples += m_tracks[i].sampleCount;
  }
  return bound + samples * kMovieBoxSampleBound;
}

bool LMP4FileWriterBase::KeepIndexRoom(int64_t bytes) {
  const int fd = m_file ? m_file->GetDescriptor() : -1;
  if (fd == -1 || m_indexRoomUnavailable) return true;
  const int64_t end = m_mdatPosition + 8 + m_mdatBytes;
  const int64_t need = end + bytes + GetMovieBoxBound(1);
  if (need <= m_indexRoomEnd) return true;
  // Blocks taken beyond the end, the size left as it is: the data written
  // next go into them, and what stays after the data always holds the
  // movie box (another program that fills the disk cannot take it).
  for (const int64_t want : {need + std::max(kIndexRoomStep, need / 16), need}) {
    int result;
    do result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(end), off_t(want - end));
    while (result != 0 && errno == EINTR);
    if (result == 0) {
      m_indexRoomEnd = want;
      return true;
    }
    if (errno != ENOSPC && errno != EDQUOT) {
      // A file system that cannot set room aside: the recovery journal
      // stays until the movie box is written.
      m_indexRoomUnavailable = true;
      return true;
    }
  }
  SetError("Cannot write the file: No space left on device");
  return false;
}

bool LMP4FileWriterBase::OpenRecoveryJournal(const char* path) {
  if (!path || !*path || m_journalFd != -1 || m_headerWritten) return false;
  m_journalFd = LCreateRecoveryJournal(path, O_WRONLY, m_journalPath);
  if (m_journalFd == -1) {
    LSetRecordingWithoutJournal(path, true);
    LRDFAULTF(
        "No recovery journal can be kept for %s (its names are taken, and the private folder refused it): the "
        "recording cannot be recovered after a crash",
        path);
    return false;
  }
  // Room for some seconds of records between two durability steps, so that
  // a step that comes late (a busy machine, a slow disk) does not make the
  // buffers grow while samples are written.
  m_journalStaging.Reserve(kJournalRoom);
  m_journalReady.Reserve(kJournalRoom);
  return true;
}

void LMP4FileWriterBase::JournalDescription() {
  if (m_journalFd == -1) return;
  LMP4RecoveryJournal d;
  d.mov = IsMOV();
  d.videoCodec = m_params.videoCodec;
  d.audioCodec = m_params.audioCodec;
  d.frameRate = m_hevcFrameRate;
  d.mdatPosition = m_mdatPosition;
  d.trackCount = m_trackCount;
  for (int i = 0; i < m_trackCount && i < 2; i++) {
    const LMP4Track& t = m_tracks[i];
    LMP4JournalTrack& j = d.tracks[i];
    j.kind = t.kind;
    j.tag = t.tag;
    j.timeBaseNum = t.timeBaseNum;
    j.timescale = t.timescale;
    j.width = t.width;
    j.height = t.height;
    j.sampleRate = t.sampleRate;
    j.samplesPerFrame = t.samplesPerFrame;
    j.audioBitrate = t.audioBitrate;
    j.defaultDuration = t.defaultDuration;
    j.language = t.language;
  }
  LMP4PutJournalHeader(m_journalStaging);
  LMP4PutJournalDescription(m_journalStaging, d);
  for (int i = 0; i < m_trackCount && i < 2; i++)
    if (!m_tracks[i].config.empty()) LMP4PutJournalConfig(m_journalStaging, i, m_tracks[i].config);
}

bool LMP4FileWriterBase::PrepareDurable() {
  if (!m_file || !m_file->IsOpen() || !m_file->Flush()) return false;
  if (m_journalFd != -1 && m_journalStaging.GetSize()) {
    m_journalReady.PutBytes(m_journalStaging.GetData(), m_journalStaging.GetSize());
    m_journalStaging.Clear();
  }
  return true;
}

bool LMP4FileWriterBase::CompleteDurable() {
  if (m_journalFd == -1 || m_journalGivenUp) {
    m_journalReady.Clear();
    return m_journalFd == -1;
  }
  if (!m_journalReady.GetSize()) return true;
  const uint8_t* p = m_journalReady.GetData();
  size_t left = m_journalReady.GetSize();
  while (left > 0) {
    const ssize_t n = ::write(m_journalFd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A journal that cannot be written is given up, not left half-true:
      // what it holds up to its last whole record still stands.
      m_journalGivenUp = true;
      m_journalReady.Clear();
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  m_journalReady.Clear();
  return LSyncFileData(m_journalFd);
}

void LMP4FileWriterBase::CloseJournal(bool remove) {
  if (m_journalFd != -1) ::close(m_journalFd);
  m_journalFd = -1;
  if (remove && !m_journalPath.empty()) ::unlink(m_journalPath.c_str());
  m_journalPath.clear();
  m_journalStaging.Clear();
  m_journalReady.Clear();
}

bool LMP4FileWriter::WriteFileType() {
  LMP4BoxBuffer box;
  size_t start = box.BeginBox("ftyp");
  box.PutFourCC("isom");
  box.Put32(512);
  box.PutFourCC("isom");
  box.PutFourCC("iso2");
  if (m_params.videoCodec == kLCodecH264)
    box.PutFourCC("avc1");
  else if (m_params.videoCodec == kLCodecHEVC)
    box.PutFourCC("hevc");
  box.PutFourCC("mp41");
  box.EndBox(start);
  return WriteBytes(box.GetData(), box.GetSize());
}

bool LMOVFileWriter::WriteFileTypeBox() {
  LMP4BoxBuffer box;
  box.Put32(20);
  box.PutFourCC("ftyp");
  box.PutFourCC("qt  ");
  box.Put32(512);
  box.PutFourCC("qt  ");
  return WriteBytes(box.GetData(), box.GetSize());
}

bool LMP4FileWriterBase::WritePacket(LEncodedPacket* packet, int streamIndex) {
  if (!packet) return false;
  if (packet->size == 0) return true;
  if (packet->size < 0 || !packet->data) return false;
  if (streamIndex < 0 || streamIndex > 1 || streamIndex >= m_trackCount) return false;
  LMP4Track& track = m_tracks[streamIndex];
  if (track.timescale <= 0 || track.tag == 0) return false;

  int64_t pts = kLNoTimeStamp, dts = kLNoTimeStamp;
  if (packet->timeBaseNum != 0 && packet->timeBaseDen != 0) {
    auto convert = [&](int64_t stamp) {
      if (stamp == kLNoTimeStamp) return kLNoTimeStamp;
      return LMP4RescaleQ(stamp, packet->timeBaseNum, packet->timeBaseDen, track.timeBaseNum, track.timescale,
                          kLMP4RoundNearInf);
    };
    pts = convert(packet->pts);
    dts = convert(packet->dts);
  }
  if (track.kind == LMP4Track::kAudio) {
    // Sound runs without gaps from its first packet on. A first packet
    // stamped after time 0 starts the track there (an empty edit goes
    // before it); one stamped before (an encoder's priming) starts at 0.
    if (track.sampleCount == 0) {
      const int64_t first = pts != kLNoTimeStamp ? pts : dts;
      if (first != kLNoTimeStamp && first > 0) m_audioTimeStamp = first;
    }
    pts = dts = m_audioTimeStamp;
    m_audioTimeStamp += track.samplesPerFrame;
  } else {
    if (pts == kLNoTimeStamp) pts = dts;
    if (dts == kLNoTimeStamp) dts = pts;
    // A packet without any stamp follows the one before it.
    if (dts == kLNoTimeStamp) pts = dts = track.sampleCount ? track.nextDts : 0;
    // Decoding stamps must rise, or the sample durations would wrap
    // around; a stamp at or before the previous one moves just past it.
    if (track.sampleCount > 0) {
      int64_t previous = track.samples[track.sampleCount - 1].dts;
      if (dts <= previous) {
        dts = previous + 1;
        if (pts < dts) pts = dts;
      }
    }
  }
  return StoreSample(track, *packet, pts, dts, streamIndex);
}

bool LMP4FileWriterBase::StoreSample(LMP4Track& track, const LEncodedPacket& packet, int64_t pts, int64_t dts,
                                     int streamIndex) {
  if (packet.size > kLMP4MaxSampleSize) {
    LRDFAULT("PKT_SZ", packet.size);
    return false;
  }
  if (streamIndex != 0 && streamIndex != 1) return false;
  if (m_finished || !m_file || !m_file->IsOpen()) {
    SetError("The recording went on after its file was completed");
    return false;
  }
  // Room for the movie box with this sample comes first: a disk that fills
  // ends the recording while the file can still be completed.
  if (!KeepIndexRoom(packet.size)) return false;
  if (!WriteBytes(packet.data, size_t(packet.size)) || !m_file->Flush()) return false;
  int64_t end = m_file->Tell();
  // The bytes are in `mdat` now, referenced or not; the movie box goes after them.
  m_mdatBytes += packet.size;
  if (end < 0) return false;
  if (pts == kLNoTimeStamp) pts = dts;
  const bool key = packet.IsKeyFrame();
  if (!RecordSample(track, end - packet.size, packet.size, pts, dts, key)) return false;
  if (m_journalFd != -1) {
    LMP4JournalSample s;
    s.track = streamIndex;
    s.keyFrame = key ? 1 : 0;
    s.size = packet.size;
    s.dts = dts;
    s.pts = pts;
    LMP4PutJournalSample(m_journalStaging, s);
  }
  return true;
}

bool LMP4FileWriterBase::RecordSample(LMP4Track& track, int64_t offset, int size, int64_t pts, int64_t dts,
                                      bool keyFrame) {
  const int duration = track.defaultDuration;
  if (track.sampleCount >= track.capacity) {
    int capacity = track.capacity + kLMP4SampleTableStep;
    void* grown = realloc(track.samples, sizeof(LMP4Sample) * size_t(capacity));
    if (!grown) {
      SetError("Out of memory for the sample table");
      return false;
    }
    track.samples = static_cast<LMP4Sample*>(grown);
    track.capacity = capacity;
  }
  LMP4Sample& sample = track.samples[track.sampleCount];
  sample = LMP4Sample{};
  sample.offset = offset;
  sample.dts = dts;
  sample.size = size;
  sample.chunk = 0;
  sample.samplesInChunk = 1;
  if (track.firstPts == kLNoTimeStamp) track.firstPts = pts;
  // The track ends with its latest presentation, which with reordered
  // frames need not be the last sample's.
  int64_t trackEnd = pts + duration - track.firstPts;
  if (track.sampleCount == 0 || trackEnd > track.duration) track.duration = trackEnd;
  track.nextDts = dts + duration;
  if (pts != dts) track.flags |= 1;
  sample.compositionOffset = pts - dts;
  sample.keyFrame = keyFrame ? 1 : 0;
  if (sample.keyFrame) track.keyFrameCount++;
  track.sampleCount++;
  return true;
}

bool LMP4FileWriterBase::RestoreFromJournal(const LMP4RecoveryJournal& journal) {
  std::vector<int64_t> offsets(journal.samples.size());
  int64_t offset = journal.mdatPosition + 8;
  for (size_t i = 0; i < journal.samples.size(); i++) {
    offsets[i] = offset;
    offset += journal.samples[i].size;
  }
  return RestoreFromJournal(journal, offsets, offset);
}

bool LMP4FileWriterBase::RestoreFromJournal(const LMP4RecoveryJournal& journal, const std::vector<int64_t>& offsets,
                                            int64_t mediaEnd) {
  if (journal.mov != IsMOV() || m_headerWritten || m_trackCount != 0) return false;
  if (offsets.size() != journal.samples.size()) return false;
  m_params.videoCodec = journal.videoCodec;
  m_params.audioCodec = journal.audioCodec;
  m_hasParams = true;
  m_hevcFrameRate = journal.frameRate;
  m_trackCount = journal.trackCount;
  m_videoTrack = journal.videoTrack;
  m_audioTrack = journal.audioTrack;
  for (int i = 0; i < journal.trackCount && i < 2; i++) {
    const LMP4JournalTrack& j = journal.tracks[i];
    LMP4Track& t = m_tracks[i];
    t.kind = j.kind;
    t.tag = j.tag;
    t.timeBaseNum = j.timeBaseNum;
    t.timescale = j.timescale;
    t.width = j.width;
    t.height = j.height;
    t.sampleRate = j.sampleRate;
    t.samplesPerFrame = j.samplesPerFrame;
    t.audioBitrate = j.audioBitrate;
    t.defaultDuration = j.defaultDuration;
    t.language = j.language;
    t.config = j.config;
  }
  m_mdatPosition = journal.mdatPosition;
  m_afterFileTypePosition = journal.mdatPosition - 8;
  for (size_t i = 0; i < journal.samples.size(); i++) {
    const LMP4JournalSample& s = journal.samples[i];
    if (s.track < 0 || s.track >= m_trackCount) return false;
    if (offsets[i] < m_mdatPosition + 8 || offsets[i] + s.size > mediaEnd) return false;
    if (!RecordSample(m_tracks[s.track], offsets[i], s.size, s.pts, s.dts, s.keyFrame != 0)) return false;
  }
  m_mdatBytes = mediaEnd - (m_mdatPosition + 8);
  m_headerWritten = true;
  return true;
}

bool LMP4FileWriterBase::SetVideoConfig(const void* data, int size) {
  if (m_videoTrack == -1) return true;
  KeepConfig(m_videoTrack, data, size);
  return true;
}

bool LMP4FileWriterBase::SetAudioConfig(const void* data, int size) {
  if (m_audioTrack == -1) return false;
  KeepConfig(m_audioTrack, data, size);
  return true;
}

void LMP4FileWriterBase::KeepConfig(int track, const void* data, int size) {
  std::vector<uint8_t>& config = m_tracks[track].config;
  if (!data || size <= 0)
    config.clear();
  else
    config.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  if (m_journalFd != -1 && m_headerWritten) LMP4PutJournalConfig(m_journalStaging, track, config);
}

void LMP4FileWriterBase::BuildChunks(LMP4Track& track) {
  if (track.sampleCount <= 0) return;
  for (int i = 0; i < track.sampleCount; i++) {
    track.samples[i].chunk = 0;
    track.samples[i].samplesInChunk = 1;
  }
  LMP4Sample* open = &track.samples[0];
  open->chunk = 1;
  track.chunkCount = 1;
  int64_t chunkBytes = open->size;
  for (int i = 1; i < track.sampleCount; i++) {
    LMP4Sample& s = track.samples[i];
    if (s.offset == open->offset + chunkBytes && chunkBytes + s.size <= kLMP4MaxChunkBytes) {
      open->samplesInChunk++;
      chunkBytes += s.size;
    } else {
      track.chunkCount++;
      s.chunk = track.chunkCount;
      open = &s;
      chunkBytes = s.size;
    }
  }
}

int64_t LMP4FileWriterBase::GetTrackDelay(const LMP4Track& track) {
  if (track.sampleCount <= 0 || track.timescale <= 0) return 0;
  const LMP4Sample& first = track.samples[0];
  return LMP4Rescale(first.dts + first.compositionOffset, 1000, track.timescale, kLMP4RoundDown);
}

int64_t LMP4FileWriterBase::GetTrackEnd(const LMP4Track& track) {
  const int64_t d = LMP4Rescale(track.duration, 1000, track.timescale, kLMP4RoundUp);
  int64_t end = 0;
  if (__builtin_add_overflow(d, std::max<int64_t>(GetTrackDelay(track), 0), &end)) end = INT64_MAX;
  return end;
}

int64_t LMP4FileWriterBase::GetMovieDuration() const {
  // A fixed end time of 0 or less says nothing; the tracks tell then.
  if (m_durationFixed && m_duration > 0) return m_duration;
  int64_t longest = 0;
  for (int i = 0; i < m_trackCount && i < 2; i++) {
    const LMP4Track& track = m_tracks[i];
    if (track.sampleCount <= 0 || track.timescale <= 0) continue;
    int64_t ms = GetTrackEnd(track);
    if (ms > longest) longest = ms;
  }
  return longest;
}

bool LMP4FileWriterBase::CompleteFile() {
  if (m_finished) return m_finishResult;
  m_finished = true;
  m_finishResult = false;
  if (!m_file || !m_file->IsOpen()) {
    SetError(m_file && m_file->HasFailed() ? m_file->GetErrorText() : "The output file is not open");
    CloseJournal();
    return false;
  }
  if (!m_headerWritten) {
    if (!m_file->HasFailed()) SetError("The file was completed before its header was written");
    m_file->Close();
    CloseJournal();
    return false;
  }

  // 1. The `mdat` size.
  uint64_t total = uint64_t(m_mdatBytes);
  LMP4BoxBuffer head;
  bool indexWritten = false;
  if (total + 8 >= (uint64_t(1) << 32)) {
    head.Put32(1);
    head.PutFourCC("mdat");
    head.Put64(total + 16);
    indexWritten = m_file->Seek(m_mdatPosition - 8, SEEK_SET) >= 0 && WriteBytes(head.GetData(), head.GetSize());
  } else {
    head.Put32(uint32_t(total + 8));
    indexWritten = m_file->Seek(m_mdatPosition, SEEK_SET) >= 0 && WriteBytes(head.GetData(), head.GetSize());
  }

  // 2. The movie box after the sample data (into the room kept for it),
  // then the room left over goes back to the file system.
  const int64_t moovPosition = m_mdatPosition + 8 + int64_t(total);
  if (m_file->Seek(moovPosition, SEEK_SET) >= 0) {
    LMP4BoxBuffer moov;
    BuildMovieBox(moov);
    indexWritten = WriteBytes(moov.GetData(), moov.GetSize()) && m_file->Flush() && indexWritten;
    if (indexWritten && m_indexRoomEnd > 0)
      (void)::ftruncate(m_file->GetDescriptor(), off_t(moovPosition + int64_t(moov.GetSize())));
  } else {
    indexWritten = false;
  }
  indexWritten = indexWritten && LSyncFileData(m_file->GetDescriptor());

  // 3. Close. The journal goes once the movie box is on disk; until then
  // it is what the file can be rebuilt from (a device or a pipe is not).
  struct stat info;
  const bool repairable = fstat(m_file->GetDescriptor(), &info) == 0 && S_ISREG(info.st_mode);
  const bool keepJournal = !indexWritten && repairable && !m_journalPath.empty();
  if (keepJournal) {
    std::string text = m_file->HasFailed() ? std::string(m_file->GetErrorText()) + ". " : std::string();
    SetError((text + "The file's index could not be written; it is rebuilt from its recovery journal at the next "
                     "start")
                 .c_str());
  }
  bool closed = m_file->Close();
  CloseJournal(!keepJournal);
  m_journalKept = keepJournal;
  bool anySamples = false;
  for (int i = 0; i < m_trackCount && i < 2; i++) anySamples = anySamples || m_tracks[i].sampleCount > 0;
  if (!anySamples) SetError(kNothingRecorded);
  m_finishResult = closed && !HasFailed();
  return m_finishResult;
}

bool LMP4FileWriterBase::Finish() { return CompleteFile(); }

LMP4FileWriter::~LMP4FileWriter() { Finish(); }

LMOVFileWriter::~LMOVFileWriter() { CompleteFile(); }
