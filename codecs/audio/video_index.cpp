/*
 * Walks the packets of a file's best video stream and turns their timestamps into one zero-based
 * timeline with a duration. A plain reader is opened first for a rough duration, which only scales
 * the progress shown; a second open then feeds Index, which corrects, filters and appends the
 * packets. The offset Index carries from packet to packet is what lets one timestamp jump shift
 * the later packets as well. The entry array empties itself when memory runs out, and a failed or
 * stopped build leaves no entries behind.
 */
#include "codecs/audio/video_index.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/audio/ffmpeg_reader.h"
#include "core/base/memory.h"
#include "core/files/file.h"
#include "core/threads/process_interface.h"
#include "media/ffmpeg/ffmpeg_calls.h"

LVideoIndexEntries::~LVideoIndexEntries() { Clear(); }

void LVideoIndexEntries::Clear() {
  LMemoryLargeArrayDelete(m_data);
  m_data = nullptr;
  m_count = m_capacity = 0;
}

// A growth at least doubles the array, so appending one entry at a time stays cheap: with room for
// 100000, asking for 100001 gives 200000.
bool LVideoIndexEntries::Reserve(int64_t n) {
  if (n <= m_capacity) return true;
  const int64_t capacity = std::max(n, m_capacity * 2);
  auto* grown = static_cast<LVideoIndexEntry*>(LMemoryLargeArrayNew(uint64_t(capacity) * sizeof(LVideoIndexEntry)));
  if (!grown) {
    // The old entries go too, so the array is never left holding a truncated list after a failure.
    Clear();
    return false;
  }
  if (m_count) memcpy(static_cast<void*>(grown), m_data, size_t(m_count) * sizeof(LVideoIndexEntry));
  LMemoryLargeArrayDelete(m_data);
  m_data = grown;
  m_capacity = capacity;
  return true;
}

bool LVideoIndexEntries::Append(const LVideoIndexEntry& entry) {
  if (!Reserve(m_count + 1)) return false;
  m_data[m_count++] = entry;
  return true;
}

bool LVideoIndexEntries::CopyFrom(const LVideoIndexEntries& other) {
  Clear();
  if (!Reserve(other.m_count)) return false;
  if (other.m_count) memcpy(static_cast<void*>(m_data), other.m_data, size_t(other.m_count) * sizeof(LVideoIndexEntry));
  m_count = other.m_count;
  return true;
}

namespace {

constexpr AVRational kMicro{1, 1000000};

// The duration a plain reader finds, in ms; -1 when the file has no usable
// video.
int64_t PlainDurationMs(const char* path) {
  LCountedPtr<LFFMPEGReader> reader(new LFFMPEGReader);
  if (!reader->Open(path)) return -1;
  LVideoSourcePtr video = LFFMPEGInput::OpenVideoStream(LFFMPEGInputHandle(reader.Get()));
  if (video.HasError()) return -1;
  return video.GetDuration();
}

int Index(LProcessInterface* job, const char* path, LVideoIndex* index, AVFormatContext* format, double durationMs) {
  const int streamIndex = LFFMPEGFindBestVideoStream(format);
  if (streamIndex < 0) return 2;
  AVStream* stream = format->streams[streamIndex];
  const AVCodecID codec = stream->codecpar->codec_id;
  if (codec == AV_CODEC_ID_NONE || !LFFMPEG_avcodec_find_decoder(codec)) return 2;
  (void)path;
  const AVRational base = stream->time_base;
  // Added to packet times so that the file's start becomes 0: a start_time of 1400000 gives
  // -1400000. It stays in microseconds and is converted to the stream's time base per packet,
  // because jumps change it along the way.
  int64_t offsetUs = format->start_time != AV_NOPTS_VALUE ? -format->start_time : 0;
  LVideoIndexEntries& entries = index->entries;
  if (!entries.Reserve(100000)) return 2;
  bool matroska = format->iformat && strstr(format->iformat->name, "matroska") != nullptr;
  // How far, in microseconds, a time may step back before it counts as a jump: 10 s for Matroska,
  // 1 otherwise.
  const int64_t tolerance = matroska ? 10000000 : 1;
  const bool discontinuous = format->iformat && (format->iformat->flags & AVFMT_TS_DISCONT);
  const bool mpegVideo = codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO;
  // These two are in microseconds; the times declared after them are in the stream's time base.
  int64_t expected = AV_NOPTS_VALUE, lastAccepted = AV_NOPTS_VALUE;
  int64_t lastAddedDts = AV_NOPTS_VALUE, maxDts = AV_NOPTS_VALUE, maxPts = AV_NOPTS_VALUE, lastDuration = 0;
  bool firstChecked = false, firstVideo = true;
  double reported = -1;
  std::vector<int64_t> latePts;
  AVPacket* packet = LFFMPEG_av_packet_alloc();
  if (!packet) return 2;
  int result = 0;
  for (int64_t i = 0;; i++) {
    // i counts packets of all streams, so a stop is noticed even through a long run without video.
    if (i % 2048 == 0 && job && job->IsToStop()) {
      result = 1;
      break;
    }
    if (lastAccepted != AV_NOPTS_VALUE && job) {
      const double progress = double(lastAccepted) / 1000.0 / (durationMs > 0 ? durationMs : 1.0);
      if (std::abs(progress - reported) >= 0.01) {
        job->SetProgress(std::min(progress, 1.0));
        reported = progress;
      }
    }
    // The continue statements below leave the packet's data held; it is released here before the
    // next read.
    LFFMPEG_av_packet_unref(packet);
    if (LFFMPEG_av_read_frame(format, packet) < 0) break;
    if (packet->stream_index != streamIndex) continue;
    if (mpegVideo && packet->pos == -1) continue;
    int64_t offset = LFFMPEG_av_rescale_q(offsetUs, kMicro, base);
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
    if (discontinuous && expected != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE) {
      const int64_t t = LFFMPEG_av_rescale_q(packet->dts, base, kMicro);
      const int64_t d = t - expected;
      // A jump moves this packet back onto the expected time and the offset with it. With 5 s
      // expected and 20 s read, d is 15000000: the packet drops by 15 s, and so do those after it.
      if ((lastAccepted != AV_NOPTS_VALUE && t + tolerance < lastAccepted) || d > 10000000 || d < -10000000) {
        const int64_t dBase = LFFMPEG_av_rescale_q(d, kMicro, base);
        packet->dts -= dBase;
        if (packet->pts != AV_NOPTS_VALUE) packet->pts -= dBase;
        offsetUs -= d;
      }
    }
    if (!firstChecked && packet->dts != AV_NOPTS_VALUE) {
      firstChecked = true;
      const int64_t t = LFFMPEG_av_rescale_q(packet->dts, base, kMicro);
      // A first decode time more than 20 s from 0 means start_time was no use as the origin. The
      // offset is taken off again and the packet's own decode time becomes the origin.
      if (t > 20000000 || t < -20000000) {
        // The stream starts at 0 from here on.
        packet->dts -= offset;
        if (packet->pts != AV_NOPTS_VALUE) packet->pts -= offset;
        offsetUs = -LFFMPEG_av_rescale_q(packet->dts, base, kMicro);
        offset = LFFMPEG_av_rescale_q(offsetUs, kMicro, base);
        packet->dts += offset;
        if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
      }
    }
    // A packet without a decode time counts as being at the predicted time.
    if (expected != AV_NOPTS_VALUE) lastAccepted = expected;
    if (packet->dts != AV_NOPTS_VALUE) lastAccepted = LFFMPEG_av_rescale_q(packet->dts, base, kMicro);
    if (firstVideo) {
      firstVideo = false;
      // From here on the flag means that packets without a decode time may enter the index. It
      // needs a first packet that is a key frame with a presentation time, and ends at the first
      // increasing decode time.
      matroska = matroska && (packet->flags & AV_PKT_FLAG_KEY) && packet->pts != AV_NOPTS_VALUE;
    }
    const bool increasing =
        packet->dts != AV_NOPTS_VALUE && (lastAddedDts == AV_NOPTS_VALUE || packet->dts > lastAddedDts);
    // The index starts at a key frame, and later decode times must strictly increase; repeated or
    // backward ones are dropped.
    const bool take = (increasing || matroska) && (entries.GetCount() > 0 || (packet->flags & AV_PKT_FLAG_KEY));
    if (!take) {
      expected = lastAccepted;
      continue;
    }
    if (stream->codecpar && base.num && base.den) {
      // One tick of the stream's time base on.
      expected = lastAccepted != AV_NOPTS_VALUE ? lastAccepted + int64_t(base.num) * 1000000 / base.den : expected;
    }
    if (increasing) matroska = false;
    LVideoIndexEntry entry;
    entry.time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts != AV_NOPTS_VALUE ? packet->pts : maxPts;
    entry.pts = packet->pts;
    entry.position = packet->pos;
    entry.keyFrame = (packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
    if (packet->dts != AV_NOPTS_VALUE) {
      lastAddedDts = packet->dts;
      if (maxDts == AV_NOPTS_VALUE || packet->dts > maxDts) maxDts = packet->dts;
    }
    if (packet->pts != AV_NOPTS_VALUE && (maxPts == AV_NOPTS_VALUE || packet->pts > maxPts)) maxPts = packet->pts;
    lastDuration = packet->duration;
    // Only candidates: maxDts still grows, so those it overtakes are removed after the loop.
    if (packet->pts != AV_NOPTS_VALUE && maxDts != AV_NOPTS_VALUE && packet->pts > maxDts)
      latePts.push_back(packet->pts);
    if (!entries.Append(entry)) {
      result = 2;
      break;
    }
  }
  LFFMPEG_av_packet_free(&packet);
  if (result != 0) return result;
  if (entries.GetCount() == 0) return 2;
  int64_t end;
  if (mpegVideo)
    end = maxDts;
  else if (stream->duration != AV_NOPTS_VALUE && stream->duration != 0)
    end = stream->duration;
  else
    end = (maxPts != AV_NOPTS_VALUE ? maxPts : maxDts) + lastDuration;
  // Pictures presented after the last packet was decoded.
  latePts.erase(std::remove_if(latePts.begin(), latePts.end(), [&](int64_t v) { return v <= maxDts; }), latePts.end());
  std::sort(latePts.begin(), latePts.end());
  // With decode times 0, 1, 2 and presentation times 1, 2, 3, only 3 is left, giving one extra
  // entry with no byte position and no key flag.
  for (int64_t v : latePts) {
    LVideoIndexEntry entry;
    entry.time = entry.pts = v;
    if (!entries.Append(entry)) return 2;
  }
  // Rounded up so that a partial millisecond still counts: at 90 kHz, 360001 ticks give 4001 ms.
  index->durationMs = LFFMPEG_av_rescale_rnd(end, int64_t(base.num) * 1000, base.den, AV_ROUND_UP);
  // Undoes the offset to get the file's own time for 0 and rewinds there; a file that cannot seek
  // back fails the build.
  const int64_t start = LFFMPEG_av_rescale_q(-offsetUs, kMicro, base);
  return LFFMPEG_av_seek_frame(format, streamIndex, start, AVSEEK_FLAG_ANY) >= 0 ? 0 : 2;
}

}  // namespace

int BuildVideoIndex(LProcessInterface* job, VideoIndexRequest* request) {
  if (!request || !request->path || !request->index) return 2;
  if (job) {
    job->SetProgressIndeterminateOff();
    char shown[1040];
    LFile::CompactFilePath(shown, request->path, 50);
    job->SetStatus(shown, 1);
  }
  // Done before the steps that can fail, so an earlier index does not survive a failed build.
  request->index->Reset();
  const int64_t durationMs = PlainDurationMs(request->path);
  if (durationMs < 0) return 2;
  AVFormatContext* format = nullptr;
  // The stream information is read at the open.
  const int opened = LFFMPEGOpenInputFile(&format, request->path);
  // Checked before the result of the open, so a stop during a failing open is reported as 1, not
  // 2.
  if (job && job->IsToStop()) {
    LFFMPEG_avformat_close_input(&format);
    return 1;
  }
  if (opened != 0) return 2;
  const int result = Index(job, request->path, request->index, format, double(durationMs));
  LFFMPEG_avformat_close_input(&format);
  if (result != 0) request->index->entries.Clear();
  return result;
}
