#include "codecs/audio/ffmpeg_reader.h"

#include <algorithm>
#include <vector>

#include "codecs/audio/sound_file.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"

namespace {

// The function of that name in libavformat; null when it is missing.
template <typename Fn>
Fn FormatCall(const char* name) {
  return reinterpret_cast<Fn>(LFFMPEGLibrary::FindSymbol(LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat), name));
}

using OpenInputFn = int (*)(AVFormatContext**, const char*, const AVInputFormat*, AVDictionary**);
using StreamInfoFn = int (*)(AVFormatContext*, AVDictionary**);
using CloseInputFn = void (*)(AVFormatContext**);

// The sound stream of that index, or with -1 the first; -1 when none.
int FindSoundStream(const AVFormatContext* format, int index) {
  if (index >= 0)
    return unsigned(index) < format->nb_streams && format->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO
               ? index
               : -1;
  for (unsigned i = 0; i < format->nb_streams; i++)
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return int(i);
  return -1;
}

// Decodes one sound stream of a file into interleaved floats.
class LSoundSourceFFmpegFile : public LSoundSourceBase {
 public:
  LSoundSourceFFmpegFile(const char* path, int streamIndex, bool countUnknownLength);
  ~LSoundSourceFFmpegFile() override;

  void Read(float* out, int64_t frames) override;
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return m_length; }
  void SetPosition(int64_t frame) override;

 private:
  // Decodes until frames wait in the queue or the stream ends.
  void Fill(int64_t frames);
  void Queue(const AVFrame* frame);
  int64_t Queued() const { return int64_t(m_queue.size() - m_queueStart) / GetChannels(); }
  // The next decoded frame into m_frame; false at the end of the stream.
  bool DecodeFrame();
  // Back to the first frame, the decoder and the queue emptied.
  void Rewind();
  // The frames of the whole stream, decoded once; the stream is rewound.
  int64_t CountFrames();

  LFFMPEGLibrary* m_lib;
  AVFormatContext* m_format = nullptr;
  AVCodecContext* m_codec = nullptr;
  AVPacket* m_packet = nullptr;
  AVFrame* m_frame = nullptr;
  int m_stream = -1;
  int64_t m_length = 0, m_position = 0;
  // The file position of the queue's first frame.
  int64_t m_queuePosition = 0;
  // Frames to drop from the next decoded ones (after a seek).
  int64_t m_skip = 0;
  bool m_ended = false;
  std::vector<float> m_queue;
  size_t m_queueStart = 0;
};

LSoundSourceFFmpegFile::LSoundSourceFFmpegFile(const char* path, int streamIndex, bool countUnknownLength)
    : LSoundSourceBase(44100, 2, kLSoundUnknownPeak), m_lib(LFFMPEGLibrary::Get()) {
  auto open = FormatCall<OpenInputFn>("avformat_open_input");
  auto info = FormatCall<StreamInfoFn>("avformat_find_stream_info");
  if (!open || open(&m_format, path, nullptr, nullptr) < 0) {
    SetError(LSoundErrorEmpty);
    return;
  }
  if (!info || info(m_format, nullptr) < 0) {
    SetError(18);
    return;
  }
  m_stream = FindSoundStream(m_format, streamIndex);
  if (m_stream < 0) {
    SetError(18);
    return;
  }
  AVStream* stream = m_format->streams[m_stream];
  const AVCodec* codec = LFFMPEG_avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec || !m_lib->avcodec_parameters_to_context || !m_lib->avcodec_send_packet || !m_lib->av_read_frame ||
      !(m_codec = LFFMPEG_avcodec_alloc_context3(codec)) ||
      m_lib->avcodec_parameters_to_context(m_codec, stream->codecpar) < 0 ||
      LFFMPEG_avcodec_open2(m_codec, codec, nullptr) < 0 || !(m_packet = LFFMPEG_av_packet_alloc()) ||
      !(m_frame = LFFMPEG_av_frame_alloc()) || m_codec->ch_layout.nb_channels < 1 ||
      m_codec->ch_layout.nb_channels > 255 || m_codec->sample_rate <= 0) {
    SetError(LSoundErrorEncoding);
    return;
  }
  SetSampleRate(m_codec->sample_rate);
  SetChannels(uchar(m_codec->ch_layout.nb_channels));
  const AVRational rate{1, m_codec->sample_rate};
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    m_length = LFFMPEG_av_rescale_q(stream->duration, stream->time_base, rate);
  else if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
    m_length = LFFMPEG_av_rescale_q(m_format->duration, AVRational{1, AV_TIME_BASE}, rate);
  else if (countUnknownLength)
    m_length = CountFrames();
  else
    SetError(18);
}

int64_t LSoundSourceFFmpegFile::CountFrames() {
  int64_t frames = 0;
  while (DecodeFrame()) {
    frames += m_frame->nb_samples;
    m_lib->av_frame_unref(m_frame);
  }
  Rewind();
  return frames;
}

LSoundSourceFFmpegFile::~LSoundSourceFFmpegFile() {
  LFFMPEG_av_frame_free(&m_frame);
  LFFMPEG_av_packet_free(&m_packet);
  if (m_codec) {
    LFFMPEG_avcodec_close(m_codec);
    LFFMPEG_avcodec_free_context(&m_codec);
  }
  if (auto close = FormatCall<CloseInputFn>("avformat_close_input"); close && m_format) close(&m_format);
}

void LSoundSourceFFmpegFile::Queue(const AVFrame* f) {
  const int c = GetChannels();
  const auto format = AVSampleFormat(f->format);
  const bool planar = format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_S16P || format == AV_SAMPLE_FMT_S32P ||
                      format == AV_SAMPLE_FMT_DBLP || format == AV_SAMPLE_FMT_U8P;
  if (f->ch_layout.nb_channels != c) return;
  for (int i = 0; i < f->nb_samples; i++) {
    if (m_skip > 0) {
      m_skip--;
      continue;
    }
    for (int ch = 0; ch < c; ch++) {
      const uint8_t* plane = planar ? f->extended_data[ch] : f->data[0];
      const int index = planar ? i : i * c + ch;
      float v = 0;
      switch (format) {
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
          v = reinterpret_cast<const float*>(plane)[index];
          break;
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_DBLP:
          v = float(reinterpret_cast<const double*>(plane)[index]);
          break;
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P:
          v = reinterpret_cast<const int16_t*>(plane)[index] / 32768.0f;
          break;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
          v = float(reinterpret_cast<const int32_t*>(plane)[index] / 2147483648.0);
          break;
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_U8P:
          v = (plane[index] - 128) / 128.0f;
          break;
        default:
          break;
      }
      m_queue.push_back(v);
    }
  }
}

bool LSoundSourceFFmpegFile::DecodeFrame() {
  for (;;) {
    const int received = m_lib->avcodec_receive_frame(m_codec, m_frame);
    if (received >= 0) return true;
    if (received != AVERROR(EAGAIN)) return false;
    if (m_lib->av_read_frame(m_format, m_packet) < 0) {
      m_lib->avcodec_send_packet(m_codec, nullptr);  // the decoder's last frames
      continue;
    }
    if (m_packet->stream_index == m_stream) m_lib->avcodec_send_packet(m_codec, m_packet);
    m_lib->av_packet_unref(m_packet);
  }
}

void LSoundSourceFFmpegFile::Fill(int64_t frames) {
  while (!m_ended && Queued() < frames) {
    if (!DecodeFrame()) {
      // The end: a container that counts whole packets told a length
      // beyond the last frame.
      m_ended = true;
      m_length = std::min(m_length, m_queuePosition + Queued());
      break;
    }
    Queue(m_frame);
    m_lib->av_frame_unref(m_frame);
  }
}

void LSoundSourceFFmpegFile::Read(float* out, int64_t frames) {
  const int c = GetChannels();
  if (GetError() != 0) {
    std::fill(out, out + frames * c, 0.0f);
    return;
  }
  int64_t position = m_position;
  LFillLeadingSilence(out, frames, position, c);
  m_position = position;
  // Frames from the length on are silence.
  const int64_t wanted = std::clamp<int64_t>(m_length - m_position, 0, frames);
  if (wanted > 0 && m_position != m_queuePosition) SetPosition(m_position);
  Fill(wanted);
  const int64_t n = std::min(wanted, Queued());
  std::copy(m_queue.begin() + ptrdiff_t(m_queueStart), m_queue.begin() + ptrdiff_t(m_queueStart + size_t(n * c)), out);
  m_queueStart += size_t(n * c);
  if (m_queueStart > 65536) {
    m_queue.erase(m_queue.begin(), m_queue.begin() + ptrdiff_t(m_queueStart));
    m_queueStart = 0;
  }
  std::fill(out + n * c, out + frames * c, 0.0f);
  m_position += frames;
  m_queuePosition += n;
}

void LSoundSourceFFmpegFile::SetPosition(int64_t frame) {
  if (GetError() != 0) return;
  m_position = frame;
  const int64_t target = std::clamp<int64_t>(frame, 0, m_length);
  if (target == m_queuePosition) return;
  // From the start, dropping the frames before the target: exact for every
  // codec, whatever the container's seek index holds.
  Rewind();
  m_skip = target;
  m_queuePosition = target;
}

void LSoundSourceFFmpegFile::Rewind() {
  AVStream* stream = m_format->streams[m_stream];
  if (m_lib->av_seek_frame(m_format, m_stream, stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time,
                           AVSEEK_FLAG_BACKWARD) < 0)
    m_lib->av_seek_frame(m_format, -1, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE);
  m_lib->avcodec_flush_buffers(m_codec);
  m_queue.clear();
  m_queueStart = 0;
  m_ended = false;
  m_skip = 0;
  m_queuePosition = 0;
}

}  // namespace

LFFMPEGReader::~LFFMPEGReader() {
  if (auto close = FormatCall<CloseInputFn>("avformat_close_input"); close && m_format) close(&m_format);
}

bool LFFMPEGReader::Open(const char* path) {
  if (m_format || !path || !*path) return false;
  auto open = FormatCall<OpenInputFn>("avformat_open_input");
  auto info = FormatCall<StreamInfoFn>("avformat_find_stream_info");
  if (!open || !info || open(&m_format, path, nullptr, nullptr) < 0) return false;
  m_path = path;
  return info(m_format, nullptr) >= 0;
}

bool LFFMPEGReader::SelectAudioDecoder(LFFMPEGReader& reader, int streamIndex, char* componentName) {
  if (componentName) componentName[0] = 0;
  if (!reader.m_format) return false;
  const int stream = FindSoundStream(reader.m_format, streamIndex);
  return stream >= 0 && LFFMPEG_avcodec_find_decoder(reader.m_format->streams[stream]->codecpar->codec_id);
}

LSoundSource& LFFMPEGReader::OpenAudioDecoder(LSoundSource& out, const LFFMPEGReader& reader, int streamIndex,
                                              bool countUnknownLength) {
  // The decoder demuxes the file on its own context, so that it may outlive
  // the reader.
  return LOpenFFmpegSoundStream(out, reader.m_path.c_str(), streamIndex, countUnknownLength);
}

LSoundSource& LOpenFFmpegSoundStream(LSoundSource& out, const char* path, int streamIndex, bool countUnknownLength) {
  if (!path || !*path) {
    out = LSoundSourceNull::Create(LSoundErrorEmpty);
    return out;
  }
  auto* source = new LSoundSourceFFmpegFile(path, streamIndex, countUnknownLength);
  if (source->GetError() != 0) {
    const uchar error = source->GetError();
    delete source;
    out = LSoundSourceNull::Create(error);
    return out;
  }
  out = source;
  return out;
}
