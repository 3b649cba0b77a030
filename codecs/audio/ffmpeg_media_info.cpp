/*
 * Answers questions about a video file and hands out its undecoded packets, all through one
 * LFFMPEGReader that the constructor opens. The constructor also settles the selected stream, the
 * start offset and the error flag, on which the later calls build. ReadPacket and Seek work on the
 * same format context, so a Seek decides which packet the next ReadPacket returns. The size and
 * codec queries ask the reader's video decoder instead.
 */
#include "codecs/audio/ffmpeg_media_info.h"

#include "media/ffmpeg/codec_id.h"
#include "media/ffmpeg/ffmpeg_calls.h"

LFFMPEGMediaInfo::LFFMPEGMediaInfo(const char* path, int streamIndex)
    : m_reader(new LFFMPEGReader), m_stream(streamIndex) {
  if (!m_reader->Open(path)) return;
  m_video = LFFMPEGInput::OpenVideoStream(LFFMPEGInputHandle(m_reader.Get()));
  AVFormatContext* format = m_reader->GetFormatContext();
  const int best = LFFMPEGFindBestVideoStream(format);
  if (m_video.HasError() || best < 0) return;
  // With the default index -1 the choice is made only after the checks above have passed, so after
  // a failure m_stream stays negative and ReadPacket returns false.
  if (m_stream < 0) m_stream = best;
  m_error = false;
  // The container gives its start in microseconds. A start of 1400000 is kept as -1400000, which
  // ReadPacket turns into -126000 for a 1/90000 time base.
  if (format->start_time != AV_NOPTS_VALUE) m_startOffsetUs = -format->start_time;
}

LFFMPEGMediaInfo::~LFFMPEGMediaInfo() { LFFMPEG_av_packet_free(&m_packet); }

bool LFFMPEGMediaInfo::ReadPacket(LFFMPEGPacketInfo* out) {
  AVFormatContext* format = m_reader ? m_reader->GetFormatContext() : nullptr;
  if (!format || !out || m_stream < 0 || unsigned(m_stream) >= format->nb_streams) return false;
  if (!m_packet && !(m_packet = LFFMPEG_av_packet_alloc())) return false;
  const AVStream* stream = format->streams[m_stream];
  for (;;) {
    // The packet is reused, so this releases the data the previous call handed out through
    // out->data.
    LFFMPEG_av_packet_unref(m_packet);
    if (LFFMPEG_av_read_frame(format, m_packet) < 0) return false;
    if (m_packet->stream_index != m_stream || (!m_packet->data && m_packet->size == 0)) continue;
    const int64_t offset = LFFMPEG_av_rescale_q(m_startOffsetUs, AVRational{1, 1000000}, stream->time_base);
    out->dts = m_packet->dts != AV_NOPTS_VALUE ? m_packet->dts + offset : m_packet->dts;
    out->pts = m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts + offset : m_packet->dts;
    out->timeBaseNum = stream->time_base.num;
    out->timeBaseDen = stream->time_base.den;
    out->flags = m_packet->flags;
    out->data = m_packet->data;
    out->size = m_packet->size;
    return true;
  }
}

bool LFFMPEGMediaInfo::Seek(int64_t ms) {
  AVFormatContext* format = m_reader ? m_reader->GetFormatContext() : nullptr;
  const int best = LFFMPEGFindBestVideoStream(format);
  if (best < 0) return false;
  AVStream* stream = format->streams[best];
  int64_t ts = LFFMPEG_av_rescale_q(ms, AVRational{1, 1000}, stream->time_base);
  // With an index the target moves to the entry at or before it; a time before the first entry
  // gives a negative k and takes entry 0.
  if (LFFMPEG_avformat_index_get_entries_count(stream) > 0) {
    int k = LFFMPEG_av_index_search_timestamp(stream, ts, AVSEEK_FLAG_BACKWARD);
    if (k < 0) k = 0;
    if (const AVIndexEntry* entry = LFFMPEG_avformat_index_get_entry(stream, k)) ts = entry->timestamp;
  }
  return LFFMPEG_av_seek_frame(format, best, ts, AVSEEK_FLAG_BACKWARD) >= 0;
}

int LFFMPEGMediaInfo::GetBestVideoStream() {
  return LFFMPEGFindBestVideoStream(m_reader ? m_reader->GetFormatContext() : nullptr);
}

// With -1 SelectAudioStream leaves the choice to FFmpeg and returns before it looks at the second
// argument.
int LFFMPEGMediaInfo::GetBestAudioStream() { return m_reader ? m_reader->SelectAudioStream(-1, true) : -1; }

int LFFMPEGMediaInfo::GetVideoCodecCode() {
  const AVCodecContext* decoder = m_reader ? m_reader->GetVideoDecoder() : nullptr;
  return decoder ? LVideoCodecCodeFromAVCodecID(decoder->codec_id) : 0;
}

void LFFMPEGMediaInfo::GetVideoSize(int* width, int* height, LRational* pixelAspect) {
  const AVCodecContext* decoder = m_reader ? m_reader->GetVideoDecoder() : nullptr;
  if (!decoder) return;
  if (width) *width = decoder->width;
  if (height) *height = decoder->height;
  const AVRational aspect = LFFMPEGGetStreamPixelAspect(m_reader->GetFormatContext(), GetBestVideoStream());
  if (pixelAspect) *pixelAspect = LRational{aspect.num, aspect.den};
}

double LFFMPEGMediaInfo::GetFrameRate() {
  if (!m_reader || !m_reader->GetFormatContext()) return 30.0;
  return LFFMPEGGetStreamFrameRate(m_reader->GetFormatContext(), GetBestVideoStream());
}

int64_t LFFMPEGMediaInfo::GetDurationMs() {
  if (!m_reader || !m_reader->GetFormatContext()) return 0;
  return LFFMPEGGetStreamDurationMs(m_reader->GetFormatContext(), GetBestVideoStream());
}

int LFFMPEGMediaInfo::GetRotation() { return m_reader && m_reader->GetFormatContext() ? m_reader->GetRotation() : 0; }
