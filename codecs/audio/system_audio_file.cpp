/*
 * Writes float sound to files through FFmpeg's encoders and muxers. The two Create functions map a
 * request to a muxer and codec and build an LSoundSinkFFmpegFile, or hand out a refusing sink when
 * nothing fits. Its constructor opens the encoder and the file and writes the header; Write queues
 * samples, EncodeBlock converts and sends one block, and Drain passes finished packets to the
 * muxer. The last samples and the trailer are written by the destructor, so the file is complete
 * once the sink is gone. A failure sets a refusing flag that stops later writes.
 */
#include "codecs/audio/system_audio_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/audio/ffmpeg_reader.h"
#include "codecs/audio/sound_file.h"
#include "core/files/output_file.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"

namespace {

struct Target {
  const char* muxer;
  AVCodecID codec;
  const char* encoder;  // a libavcodec encoder by name, or null for the codec's default
};

// Encodes interleaved float frames with one libavcodec encoder and hands the
// packets to one libavformat muxer writing the file.
class LSoundSinkFFmpegFile : public LSoundSinkBase {
 public:
  LSoundSinkFFmpegFile(const char* path, const Target& target, int sampleRate, int channels, int bitsPerSample,
                       int64_t bitRate);
  ~LSoundSinkFFmpegFile() override;

  void Write(const float* frames, int64_t count) override;

 private:
  void Fail() { m_flags |= LSoundSinkFlagRefuses; }
  bool EncodeBlock(int frames);
  bool Drain();
  void Close();

  LFFMPEGLibrary* m_lib;
  AVFormatContext* m_format = nullptr;
  AVCodecContext* m_codec = nullptr;
  AVStream* m_stream = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  int m_frameSize = 1024;
  // Time stamp of the next block, counted in frames because the time base is 1/sampleRate.
  int64_t m_nextPts = 0;
  // Guards the trailer, which libavformat allows only after a header was written.
  bool m_headerWritten = false;
  // Interleaved samples waiting for a full block; less than one block remains after a Write that
  // succeeds.
  std::vector<float> m_pending;
};

int16_t ToS16(float v) { return int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); }
// The product is formed in double because float rounds 2147483647 up to 2147483648, which int32_t
// cannot hold. Full scale is symmetric: -1.0 gives -2147483647.
int32_t ToS32(float v) { return int32_t(std::llround(double(std::clamp(v, -1.0f, 1.0f)) * 2147483647.0)); }

LSoundSinkFFmpegFile::LSoundSinkFFmpegFile(const char* path, const Target& target, int sampleRate, int channels,
                                           int bitsPerSample, int64_t bitRate)
    : LSoundSinkBase(sampleRate, uchar(channels)), m_lib(LFFMPEGLibrary::Get()) {
  LFFMPEGLibrary& l = *m_lib;
  // These are called through pointers that may be null, so they are checked before anything is
  // allocated.
  if (!l.avcodec_send_frame || !l.avcodec_receive_packet || !l.av_interleaved_write_frame ||
      !l.avcodec_parameters_from_context || !l.av_channel_layout_default || !l.av_frame_get_buffer) {
    Fail();
    return;
  }
  const AVCodec* codec = target.encoder ? LFFMPEG_avcodec_find_encoder_by_name(target.encoder) : nullptr;
  if (!codec) codec = LFFMPEG_avcodec_find_encoder(target.codec);
  const AVOutputFormat* muxer = LFFMPEG_av_guess_format(target.muxer, nullptr, nullptr);
  if (!codec || !muxer || !(m_format = LFFMPEG_avformat_alloc_context())) {
    Fail();
    return;
  }
  m_format->oformat = muxer;
  // The muxers read the file name (the MPEG-4 ones check its extension).
  const size_t length = strlen(path) + 1;
  // Allocated with av_malloc because avformat_free_context frees the url with FFmpeg's own
  // allocator.
  if ((m_format->url = static_cast<char*>(LFFMPEG_av_malloc(length)))) memcpy(m_format->url, path, length);
  m_codec = LFFMPEG_avcodec_alloc_context3(codec);
  m_frame = LFFMPEG_av_frame_alloc();
  m_packet = LFFMPEG_av_packet_alloc();
  if (!m_codec || !m_frame || !m_packet) {
    Fail();
    return;
  }
  m_codec->sample_rate = sampleRate;
  l.av_channel_layout_default(&m_codec->ch_layout, channels);
  m_codec->time_base = AVRational{1, sampleRate};
  if (bitRate > 0) m_codec->bit_rate = bitRate;
  // The first layout of ours the encoder takes, of the width asked for.
  const AVSampleFormat wide[] = {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S16P,
                                 AV_SAMPLE_FMT_S16};
  const AVSampleFormat narrow[] = {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S32P,
                                   AV_SAMPLE_FMT_S32};
  // The outer loop goes by the order of our list, so our first choice wins over the encoder's. An
  // encoder offering S32P and S16P gets S32P for 24 bits and S16P for 16. Nothing in common leaves
  // NONE, which is refused below.
  m_codec->sample_fmt = AV_SAMPLE_FMT_NONE;
  for (AVSampleFormat f : bitsPerSample > 16 ? wide : narrow) {
    for (const AVSampleFormat* p = codec->sample_fmts; p && *p != AV_SAMPLE_FMT_NONE; p++)
      if (*p == f) m_codec->sample_fmt = f;
    if (m_codec->sample_fmt != AV_SAMPLE_FMT_NONE) break;
  }
  if (bitsPerSample > 16 && bitsPerSample < 32) m_codec->bits_per_raw_sample = bitsPerSample;
  // Has to be set before avcodec_open2: such muxers keep the codec's setup data in the file
  // header, and the encoder then puts it in extradata instead of in the packets.
  if (m_format->oformat->flags & AVFMT_GLOBALHEADER) m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (m_codec->sample_fmt == AV_SAMPLE_FMT_NONE || LFFMPEG_avcodec_open2(m_codec, codec, nullptr) < 0) {
    Fail();
    return;
  }
  // Known only once the encoder is open. PCM encoders report 0, meaning blocks of any size, and
  // get 1024.
  m_frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : 1024;
  m_stream = LFFMPEG_avformat_new_stream(m_format, nullptr);
  if (!m_stream || l.avcodec_parameters_from_context(m_stream->codecpar, m_codec) < 0) {
    Fail();
    return;
  }
  m_stream->time_base = AVRational{1, sampleRate};
  // A request refused further up leaves an existing file untouched. From here on the old file is
  // gone, even if opening the new one fails.
  unlink(path);
  // The muxer writes through the descriptor opened here (a link planted at
  // the name is refused), not through the name.
  const int fd = LOpenOutputFile(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
  const int opened = fd == -1 ? -1 : LFFMPEG_avio_open(&m_format->pb, LFileDescriptorPath(fd).c_str(), AVIO_FLAG_WRITE);
  if (fd != -1) close(fd);
  if (opened < 0 || LFFMPEG_avformat_write_header(m_format, nullptr) < 0) {
    Fail();
    return;
  }
  m_headerWritten = true;
}

LSoundSinkFFmpegFile::~LSoundSinkFFmpegFile() { Close(); }

void LSoundSinkFFmpegFile::Close() {
  if (m_headerWritten) {
    // The last partial block, then what the encoder still holds.
    if (!IsRefusing()) {
      const int left = int(m_pending.size() / GetChannels());
      if (left > 0) EncodeBlock(left);
      // A null frame tells the encoder that no more input comes; Drain then collects its delayed
      // packets until AVERROR_EOF. A refusing sink skips this, but its trailer is still written.
      if (!IsRefusing() && m_lib->avcodec_send_frame(m_codec, nullptr) >= 0) Drain();
    }
    LFFMPEG_av_write_trailer(m_format);
  }
  // avformat_free_context does not close pb, so that is done first, and after the trailer, which
  // is written through it.
  if (m_format) LFFMPEG_avio_closep(&m_format->pb);
  LFFMPEG_avformat_free_context(m_format);
  LFFMPEG_av_frame_free(&m_frame);
  LFFMPEG_av_packet_free(&m_packet);
  if (m_codec) {
    LFFMPEG_avcodec_close(m_codec);
    LFFMPEG_avcodec_free_context(&m_codec);
  }
}

void LSoundSinkFFmpegFile::Write(const float* frames, int64_t count) {
  if (IsRefusing() || count <= 0) return;
  m_pending.insert(m_pending.end(), frames, frames + count * GetChannels());
  // With 1024-frame blocks and writes of 1000 frames, the first call encodes nothing and the
  // second sends one block and keeps 976 frames.
  while (int64_t(m_pending.size() / GetChannels()) >= m_frameSize)
    if (!EncodeBlock(m_frameSize)) return;
  // Reached only when no block failed, so a call that fails adds nothing to the count. Frames
  // still queued are included.
  m_framesWritten += count;
}

bool LSoundSinkFFmpegFile::EncodeBlock(int frames) {
  LFFMPEGLibrary& l = *m_lib;
  const int c = GetChannels();
  // The encoder may still hold the previous buffer, so a block gets a fresh one. The unref also
  // resets the fields, and av_frame_get_buffer sizes the buffer from the format, sample count and
  // layout set here.
  l.av_frame_unref(m_frame);
  m_frame->format = m_codec->sample_fmt;
  m_frame->sample_rate = m_codec->sample_rate;
  m_frame->nb_samples = frames;
  l.av_channel_layout_default(&m_frame->ch_layout, c);
  if (l.av_frame_get_buffer(m_frame, 0) < 0) {
    Fail();
    return false;
  }
  const float* in = m_pending.data();
  for (int ch = 0; ch < c; ch++)
    for (int f = 0; f < frames; f++) {
      const float v = in[size_t(f) * c + ch];
      switch (m_codec->sample_fmt) {
        case AV_SAMPLE_FMT_FLTP:
          // Planar formats have one plane per channel; extended_data also reaches channels past
          // the 8 that data holds.
          reinterpret_cast<float*>(m_frame->extended_data[ch])[f] = v;
          break;
        case AV_SAMPLE_FMT_S32P:
          reinterpret_cast<int32_t*>(m_frame->extended_data[ch])[f] = ToS32(v);
          break;
        case AV_SAMPLE_FMT_S32:
          reinterpret_cast<int32_t*>(m_frame->data[0])[f * c + ch] = ToS32(v);
          break;
        case AV_SAMPLE_FMT_S16P:
          reinterpret_cast<int16_t*>(m_frame->extended_data[ch])[f] = ToS16(v);
          break;
        default:
          reinterpret_cast<int16_t*>(m_frame->data[0])[f * c + ch] = ToS16(v);
          break;
      }
    }
  m_pending.erase(m_pending.begin(), m_pending.begin() + size_t(frames) * c);
  m_frame->pts = m_nextPts;
  m_nextPts += frames;
  if (l.avcodec_send_frame(m_codec, m_frame) < 0) {
    Fail();
    return false;
  }
  return Drain();
}

// Hands every packet the encoder has ready to the muxer; a packet the file
// does not take makes the sink refusing.
bool LSoundSinkFFmpegFile::Drain() {
  LFFMPEGLibrary& l = *m_lib;
  for (;;) {
    const int result = l.avcodec_receive_packet(m_codec, m_packet);
    // Neither is a failure: EAGAIN means the encoder needs more input, EOF that flushing is done.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) {
      Fail();
      return false;
    }
    m_packet->stream_index = m_stream->index;
    // avformat_write_header may replace the time base asked for, so the stamps are converted from
    // frames to the one in force.
    l.av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
    const int written = l.av_interleaved_write_frame(m_format, m_packet);
    // Output is buffered, so a failed disk write can show up in pb->error while the call itself
    // reports success.
    if (written < 0 || (m_format->pb && m_format->pb->error < 0)) {
      Fail();
      return false;
    }
  }
}

LSoundSinkBase* Refusing() {
  auto* sink = new LSoundSinkNull();
  return sink;
}

}  // namespace

void CreateSystemAudioFileSink(LSoundSink& out, const char* path, SystemAudioFileFormat& format) {
  if (!path || !*path) {
    out = Refusing();
    return;
  }
  format.sampleRate = std::max(format.sampleRate, 8000);
  if (format.dataFormat == kLAudioFormatAACHEv2) format.channels = std::min<uint8_t>(format.channels, 2);
  // A pair of file type and data format not matched below leaves muxer null and is refused, as
  // with Apple Lossless in ADTS.
  Target target{nullptr, AV_CODEC_ID_NONE, nullptr};
  const bool aac = format.dataFormat == kLAudioFormatAAC || format.dataFormat == kLAudioFormatAACHE ||
                   format.dataFormat == kLAudioFormatAACHEv2;
  if (format.fileType == kLAudioFileADTS && aac) target = {"adts", AV_CODEC_ID_AAC, "aac"};
  if (format.fileType == kLAudioFileM4A && aac) target = {"ipod", AV_CODEC_ID_AAC, "aac"};
  if (format.fileType == kLAudioFileM4A && format.dataFormat == kLAudioFormatALAC)
    target = {"ipod", AV_CODEC_ID_ALAC, nullptr};
  if (format.fileType == kLAudioFileCAF && format.dataFormat == kLAudioFormatALAC)
    target = {"caf", AV_CODEC_ID_ALAC, nullptr};
  if (format.fileType == kLAudioFileAIFC && format.dataFormat == kLAudioFormatIMA4) {
    target = {"aiff", AV_CODEC_ID_ADPCM_IMA_QT, nullptr};
    format.channels = std::min<uint8_t>(format.channels, 2);
  }
  if (!target.muxer || format.channels < 1) {
    out = Refusing();
    return;
  }
  // Kilobits to bits: 128 becomes 128000. A 0 leaves the encoder's own default in place.
  const int64_t bitRate = aac ? int64_t(format.averageBitRate) * 1000 : 0;
  out = new LSoundSinkFFmpegFile(path, target, format.sampleRate, format.channels, format.bitsPerSample, bitRate);
}

void CreateAssetWriterSoundSink(LSoundSink& out, const char* path, const SystemAudioFileFormat& settings) {
  if (!path || !*path || settings.sampleRate <= 0 || settings.channels < 1 || settings.channels > 8) {
    out = Refusing();
    return;
  }
  Target target{"mov", AV_CODEC_ID_NONE, nullptr};
  int64_t bitRate = 0;
  // HE-AAC version 2 has no branch here and is refused, unlike in CreateSystemAudioFileSink.
  if (settings.dataFormat == kLAudioFormatAAC || settings.dataFormat == kLAudioFormatAACHE) {
    target.codec = AV_CODEC_ID_AAC;
    target.encoder = "aac";
    bitRate = int64_t(settings.averageBitRate) * 1000;
  } else if (settings.dataFormat == kLAudioFormatALAC) {
    target.codec = AV_CODEC_ID_ALAC;
  } else if (settings.dataFormat == kLAudioFormatLinearPCM) {
    target.codec = settings.bitsPerSample == 8    ? AV_CODEC_ID_PCM_U8
                   : settings.bitsPerSample == 24 ? AV_CODEC_ID_PCM_S24LE
                   : settings.bitsPerSample == 32 ? AV_CODEC_ID_PCM_S32LE
                                                  : AV_CODEC_ID_PCM_S16LE;
  } else {
    out = Refusing();
    return;
  }
  out = new LSoundSinkFFmpegFile(path, target, settings.sampleRate, settings.channels, settings.bitsPerSample, bitRate);
}

LSoundSource& OpenSystemAudioFileSource(LSoundSource& out, const char* path) {
  return LOpenFFmpegSoundStream(out, path, -1, false);
}
