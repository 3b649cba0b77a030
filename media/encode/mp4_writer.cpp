#include "media/encode/mp4_writer.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/diagnostics/fault_record.h"
#include "media/encode/encoder_tables.h"
#include "media/encode/mp4_box.h"
#include "media/image/video_format.h"

namespace {

int RoundUpEven(int v) { return v < 0 ? 0 : (v + 1) & ~1; }

}  // namespace

LMP4FileWriterBase::LMP4FileWriterBase(LVideoOutputFile* file, const VideoOutputSettings* settings,
                                       int reservedHeaderSize)
    : LVideoContainerWriter(file), m_reservedHeaderSize(reservedHeaderSize), m_settings(settings) {
  m_params.Clear();
  m_hasParams = settings && settings->GetEncoderParams(m_params);
}

LMP4FileWriterBase::~LMP4FileWriterBase() {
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
  // Packets go through the file's buffer, one write each (see WritePacket).
  return ok && m_file->SetBuffered(true);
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
  int duration = track.defaultDuration;
  if (packet.size > kLMP4MaxSampleSize) {
    LRDFAULT("PKT_SZ", packet.size);
    return false;
  }
  if (streamIndex != 0 && streamIndex != 1) return false;
  if (m_finished || !m_file || !m_file->IsOpen()) {
    SetError("The recording went on after its file was completed");
    return false;
  }
  if (!WriteBytes(packet.data, size_t(packet.size)) || !m_file->Flush()) return false;
  int64_t end = m_file->Tell();
  // The bytes are in `mdat` now, referenced or not; the movie box goes after them.
  m_mdatBytes += packet.size;
  if (end < 0) return false;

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
  sample.offset = end - packet.size;
  sample.dts = dts;
  sample.size = packet.size;
  sample.chunk = 0;
  sample.samplesInChunk = 1;
  if (pts == kLNoTimeStamp) pts = dts;
  if (track.firstPts == kLNoTimeStamp) track.firstPts = pts;
  // The track ends with its latest presentation, which with reordered
  // frames need not be the last sample's.
  int64_t trackEnd = pts + duration - track.firstPts;
  if (track.sampleCount == 0 || trackEnd > track.duration) track.duration = trackEnd;
  track.nextDts = dts + duration;
  if (pts != dts) track.flags |= 1;
  sample.compositionOffset = pts - dts;
  sample.keyFrame = packet.IsKeyFrame() ? 1 : 0;
  if (sample.keyFrame) track.keyFrameCount++;
  track.sampleCount++;
  return true;
}

bool LMP4FileWriterBase::SetVideoConfig(const void* data, int size) {
  if (m_videoTrack == -1) return true;
  std::vector<uint8_t>& config = m_tracks[m_videoTrack].config;
  if (!data || size <= 0) {
    config.clear();
    return true;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  config.assign(p, p + size);
  return true;
}

bool LMP4FileWriterBase::SetAudioConfig(const void* data, int size) {
  if (m_audioTrack == -1) return false;
  std::vector<uint8_t>& config = m_tracks[m_audioTrack].config;
  if (!data || size <= 0) {
    config.clear();
    return true;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  config.assign(p, p + size);
  return true;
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

int64_t LMP4FileWriterBase::GetMovieDuration() const {
  // A fixed end time of 0 or less says nothing; the tracks tell then.
  if (m_durationFixed && m_duration > 0) return m_duration;
  int64_t longest = 0;
  for (int i = 0; i < m_trackCount && i < 2; i++) {
    const LMP4Track& track = m_tracks[i];
    if (track.sampleCount <= 0 || track.timescale <= 0) continue;
    int64_t ms = LMP4Rescale(track.duration, 1000, track.timescale, kLMP4RoundUp);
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
    return false;
  }
  if (!m_headerWritten) {
    if (!m_file->HasFailed()) SetError("The file was completed before its header was written");
    m_file->Close();
    return false;
  }

  // 1. The `mdat` size.
  uint64_t total = uint64_t(m_mdatBytes);
  LMP4BoxBuffer head;
  if (total + 8 >= (uint64_t(1) << 32)) {
    head.Put32(1);
    head.PutFourCC("mdat");
    head.Put64(total + 16);
    if (m_file->Seek(m_mdatPosition - 8, SEEK_SET) >= 0) WriteBytes(head.GetData(), head.GetSize());
  } else {
    head.Put32(uint32_t(total + 8));
    if (m_file->Seek(m_mdatPosition, SEEK_SET) >= 0) WriteBytes(head.GetData(), head.GetSize());
  }

  // 2. The movie box after the sample data.
  if (m_file->Seek(m_mdatPosition + 8 + int64_t(total), SEEK_SET) >= 0) {
    LMP4BoxBuffer moov;
    BuildMovieBox(moov);
    WriteBytes(moov.GetData(), moov.GetSize());
  }

  // 3. Close.
  bool closed = m_file->Close();
  bool anySamples = false;
  for (int i = 0; i < m_trackCount && i < 2; i++) anySamples = anySamples || m_tracks[i].sampleCount > 0;
  if (!anySamples) SetError(kNothingRecorded);
  m_finishResult = closed && !HasFailed();
  return m_finishResult;
}

bool LMP4FileWriterBase::Finish() { return CompleteFile(); }

LMP4FileWriter::~LMP4FileWriter() { Finish(); }

LMOVFileWriter::~LMOVFileWriter() { CompleteFile(); }
