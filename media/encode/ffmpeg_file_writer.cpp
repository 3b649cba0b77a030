#include "media/encode/ffmpeg_file_writer.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "media/encode/durable_output.h"
#include "media/encode/fragmented_movie.h"
#include "media/ffmpeg/codec_id.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"

namespace {

int WriteCallback(void* opaque, uint8_t* data, int size) {
  auto* file = static_cast<LVideoOutputFile*>(opaque);
  if (!file || !file->IsOpen()) return -1;
  return file->Write(data, size_t(size)) ? size : -1;
}

int64_t SeekCallback(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<LVideoOutputFile*>(opaque);
  // Size queries are refused; the muxers only seek to absolute offsets.
  if (!file || whence != SEEK_SET || offset < 0) return -1;
  return file->Seek(offset, SEEK_SET);
}

}  // namespace

const char* LFFMPEGFileWriter::ChooseMuxer(const VideoOutputSettings& s) {
  const bool hevc = s.videoCodec == kLCodecHEVC;
  const bool h264 = s.videoCodec == kLCodecH264;
  switch (s.formatId) {
    case kLOutputFormatAVI:
      return s.aviType == 0 && s.aviFFmpegType == 2 ? "avi" : "";
    case kLOutputFormatWMV:
      return "asf";
    case kLOutputFormatMP4:
      return s.mp4PspMuxer ? "psp" : s.mp4IpodMuxer ? "ipod" : (h264 || hevc) ? "mp4" : "";
    case kLOutputFormatM4V:
      return "ipod";
    case kLOutputFormatMOV:
      return "mov";
    case kLOutputFormatFLV:
      return h264 ? "flv" : "";
    case kLOutputFormatMKV:
      return (h264 || hevc) ? "matroska" : "";
    case kLOutputFormatOGV:
      return s.videoCodec == kLCodecTheora ? "ogg" : "";
    case kLOutputFormatWEBM:
      return s.videoCodec == kLCodecVP8 ? "webm" : "";
    default:
      return "";
  }
}

LFFMPEGFileWriter::LFFMPEGFileWriter(const VideoOutputSettings* settings, LVideoOutputFile* file, const char* path)
    : LVideoContainerWriter(file), m_settings(settings) {
  if (!settings || !settings->GetEncoderParams(m_params)) return;
  m_muxer = ChooseMuxer(*settings);
  if (m_muxer.empty()) return;
  const AVOutputFormat* format = LFFMPEG_av_guess_format(m_muxer.c_str(), nullptr, nullptr);
  if (!format) return;
  m_context = LFFMPEG_avformat_alloc_context();
  if (!m_context) return;
  m_context->oformat = format;
  // The file's name, which the muxers read (never open: the MP4 muxer's
  // fast start reads the file back through m_readBack).
  m_path = path ? path : "";
  const size_t length = m_path.size();
  m_context->url = static_cast<char*>(LFFMPEG_av_malloc(length + 1));
  if (m_context->url) memcpy(m_context->url, path ? path : "", length + 1);
}

LFFMPEGFileWriter::~LFFMPEGFileWriter() {
  if (!m_finished) (void)Finish();
  Free();
}

void LFFMPEGFileWriter::Free() {
  m_start.reset();
  if (!m_context) return;
  if (m_io) {
    LFFMPEG_av_freep(&m_io->buffer);
    LFFMPEG_avio_context_free(&m_io);
    m_context->pb = nullptr;
  }
  LFFMPEG_avformat_free_context(m_context);
  m_context = nullptr;
  m_readBack.reset();
}

int LFFMPEGFileWriter::AddVideoStream(const LVideoFormat& format) {
  if (m_video || !m_context) return -1;
  m_video = LFFMPEG_avformat_new_stream(m_context, nullptr);
  if (!m_video) return -1;
  double rate = format.GetFrameRate() > 0 ? format.GetFrameRate() : 30.0;
  AVRational tb = LFFMPEG_av_d2q(1.0 / rate, 1001000);
  if (tb.den > 65535) tb = LFFMPEG_av_d2q(1.0 / (std::floor(rate * 100.0) / 100.0), 1001000);
  if (tb.num == 0 || tb.den == 0) tb = AVRational{1, 30};
  AVCodecParameters* par = m_video->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AVCodecID(LCodecIdToAVCodecID(m_params.videoCodec));
  par->width = format.GetWidth() + (format.GetWidth() & 1);
  par->height = format.GetHeight() + (format.GetHeight() & 1);
  par->format = AV_PIX_FMT_YUV420P;
  const LRational aspect = format.GetPixelAspect();
  if (aspect.numerator > 0 && aspect.denominator > 0)
    par->sample_aspect_ratio = m_video->sample_aspect_ratio = AVRational{aspect.numerator, aspect.denominator};
  m_video->time_base = tb;
  m_video->avg_frame_rate = AVRational{tb.den, tb.num};
  if (m_muxer == "avi") par->codec_tag = MKTAG('H', '2', '6', '4');
  if ((m_muxer == "mov" || m_muxer == "mp4") && m_params.videoCodec == kLCodecHEVC)
    par->codec_tag = MKTAG('h', 'v', 'c', '1');
  m_videoIndex = m_video->index;
  return m_videoIndex;
}

int LFFMPEGFileWriter::AddAudioStream(int sampleRate, int channels, int blockAlign, int frameSize, int codec) {
  if (m_audio || !m_context) return -1;
  m_audio = LFFMPEG_avformat_new_stream(m_context, nullptr);
  if (!m_audio) return -1;
  if (m_params.sampleRate == 0) m_params.sampleRate = sampleRate;
  if (m_params.channels == 0) m_params.channels = uint8_t(channels);
  AVCodecParameters* par = m_audio->codecpar;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = AVCodecID(LCodecIdToAVCodecID(codec ? codec : m_params.audioCodec));
  par->bit_rate = int64_t(m_params.audioBitrate) * 1000;
  par->sample_rate = m_params.sampleRate;
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (library->av_channel_layout_default) library->av_channel_layout_default(&par->ch_layout, m_params.channels);
  par->frame_size = frameSize;
  if (blockAlign) par->block_align = blockAlign;
  m_audio->time_base = AVRational{1, par->sample_rate};
  m_audioIndex = m_audio->index;
  return m_audioIndex;
}

bool LFFMPEGFileWriter::SetExtradata(AVStream* stream, const void* data, int size) {
  if (!stream || !data || size <= 0) return true;
  AVCodecParameters* par = stream->codecpar;
  LFFMPEG_av_freep(&par->extradata);
  par->extradata = static_cast<uint8_t*>(LFFMPEG_av_malloc(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) {
    par->extradata_size = 0;
    return false;
  }
  memcpy(par->extradata, data, size_t(size));
  memset(par->extradata + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  par->extradata_size = size;
  return true;
}

bool LFFMPEGFileWriter::SetVideoConfig(const void* data, int size) {
  // After the header the muxer has read what it needs.
  return m_headerWritten || SetExtradata(m_video, data, size);
}

bool LFFMPEGFileWriter::SetAudioConfig(const void* data, int size) {
  return m_headerWritten || SetExtradata(m_audio, data, size);
}

bool LFFMPEGFileWriter::WriteHeader() {
  if (!m_context) {
    SetError("No muxer serves these output settings");
    return false;
  }
  const int bufferSize = 32768;
  auto* buffer = static_cast<unsigned char*>(LFFMPEG_av_malloc(bufferSize));
  m_io = buffer ? LFFMPEG_avio_alloc_context(buffer, bufferSize, 1, m_file, nullptr, WriteCallback, SeekCallback)
                : nullptr;
  if (!m_io) {
    LFFMPEG_av_free(buffer);
    SetError("Out of memory for the muxer's output");
    return false;
  }
  m_io->seekable = 1;
  m_context->pb = m_io;
  // What the muxer reads back comes from the output's descriptor, which
  // holds all it wrote: this file is not buffered, each write reaches the
  // descriptor as the muxer hands it over. (A file that is not open fails
  // at the first write, as before.)
  m_readBack = std::make_unique<LFFMPEGOutputReadBack>();
  if (!m_readBack->Attach(m_context, m_file->GetDescriptor()) && m_file->IsOpen()) {
    SetError(("The output file cannot be read back: " + std::string(strerror(errno))).c_str());
    Free();
    return false;
  }
  AVDictionary* options = nullptr;
  m_fastStart = m_muxer.rfind("mp4", 0) == 0;
  // A movie file made durable is written in fragments until Finish
  // (fragmented_movie.h); fast start then comes with the finished file.
  m_fragmented = m_file->IsOpen() && !m_path.empty() && LGetRecordingDurability() && LFFMPEGIsMovieMuxer(m_muxer);
  if (m_fragmented)
    LFFMPEGSetFragmentedMovieOptions(&options);
  else if (m_fastStart)
    LFFMPEG_av_dict_set(&options, "movflags", "faststart", 0);
  LFFMPEGSetDurableMuxerOptions(m_muxer, &options);
  const int result = LFFMPEG_avformat_write_header(m_context, &options);
  LFFMPEG_av_dict_free(&options);
  if (result < 0) {
    SetErrorWithFileReason(LFFMPEGErrorText(("The " + m_muxer + " muxer refused the streams").c_str(), result).c_str());
    Free();
    return false;
  }
  m_headerWritten = true;
  if (m_fragmented) {
    m_start = std::make_unique<LFragmentedMovieStart>();
    m_start->Begin(m_context);
  }
  return true;
}

bool LFFMPEGFileWriter::WritePacket(LEncodedPacket* packet, int streamIndex) {
  if (!m_context || !m_headerWritten || !packet || HasFailed()) return false;
  AVStream* stream = streamIndex == m_videoIndex ? m_video : streamIndex == m_audioIndex ? m_audio : nullptr;
  if (!stream || !m_file->IsOpen()) return false;
  if (packet->size <= 0) return true;
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  AVPacket* p = library->av_packet_alloc ? library->av_packet_alloc() : nullptr;
  if (!p || !library->av_write_frame) {
    SetError("libavformat lacks the packet calls");
    return false;
  }
  const AVRational from{packet->timeBaseNum, packet->timeBaseDen};
  const bool known = packet->timeBaseNum > 0 && packet->timeBaseDen > 0;
  // Every stream keeps its own rescaled stamps (sound included); a packet
  // without pts takes its dts.
  const int64_t pts = packet->pts != kLNoTimeStamp ? packet->pts : packet->dts;
  p->pts = known && pts != kLNoTimeStamp ? LFFMPEG_av_rescale_q(pts, from, stream->time_base) : AV_NOPTS_VALUE;
  p->dts = known && packet->dts != kLNoTimeStamp ? LFFMPEG_av_rescale_q(packet->dts, from, stream->time_base) : p->pts;
  p->flags = packet->IsKeyFrame() ? AV_PKT_FLAG_KEY : 0;
  p->data = const_cast<uint8_t*>(packet->data);
  p->size = packet->size;
  p->pos = -1;
  p->stream_index = stream->index;
  std::string why;
  const int result = m_start ? m_start->Write(p, why) : library->av_interleaved_write_frame(m_context, p);
  p->data = nullptr;
  p->size = 0;
  library->av_packet_free(&p);
  // A write the output file refused shows there before libavformat
  // reports it (its buffer may hold the packet for a while).
  if ((result < 0 && result != AVERROR(EAGAIN)) || m_file->HasFailed()) {
    const std::string what = why.empty() ? "The " + m_muxer + " muxer refused a packet" : why;
    SetErrorWithFileReason(result < 0 ? LFFMPEGErrorText(what.c_str(), result).c_str() : what.c_str());
    return false;
  }
  return true;
}

bool LFFMPEGFileWriter::PrepareDurable() {
  // While a fragmented recording's packets wait for every stream, the muxer
  // has nothing and is not forced (fragmented_movie.h).
  if (m_io && m_headerWritten && !m_finished && !(m_start && m_start->IsWaiting()))
    LFFMPEGFlushMuxer(m_start ? m_start->GetOutput() : m_context);
  return LVideoContainerWriter::PrepareDurable();
}

bool LFFMPEGFileWriter::Finish() {
  if (m_finished) return m_finishResult;
  m_finished = true;
  bool ok = m_headerWritten && !HasFailed();
  if (m_headerWritten && m_context) {
    // The packets still waiting for a stream that never began go to the
    // muxer without it.
    std::string why;
    if (m_start && m_start->End(why) < 0) {
      SetErrorWithFileReason(why.c_str());
      ok = false;
    }
    const int result = LFFMPEG_av_write_trailer(m_start ? m_start->GetOutput() : m_context);
    if (result < 0) {
      SetErrorWithFileReason("The muxer could not complete the file");
      ok = false;
    }
    // Sound that began too late for the movie is not in it: the window
    // says so after the stop.
    if (m_start && m_start->HasDroppedLateSound()) LSetRecordingSoundLeftOut(m_path, true);
    if (m_io) {
      auto flush = reinterpret_cast<void (*)(AVIOContext*)>(
          LFFMPEGLibrary::FindSymbol(LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat), "avio_flush"));
      if (flush) flush(m_io);
    }
    ok = ok && !HasFailed();
  }
  Free();
  if (ok && m_fragmented) ok = FinishFragments();
  // The fragmented file stays (a write or its rewrite failed): the repair
  // at the next start rewrites it.
  m_leftForRepair = m_fragmented && m_headerWritten && !ok;
  m_finishResult = ok;
  return ok;
}

bool LFFMPEGFileWriter::FinishFragments() {
  // The fragmented file is on disk before it is rewritten; it stays
  // whenever the finished one cannot take its place.
  std::string error;
  LMovieRewrite how;
  how.muxer = m_muxer;
  how.fastStart = m_fastStart;
  if (!LSyncFileData(m_file->GetDescriptor())) {
    SetError(("The output file could not be written: " + std::string(strerror(errno))).c_str());
    return false;
  }
  if (!LFinishFragmentedMovie(m_path, m_file->GetDescriptor(), how, error)) {
    SetError((error + "; the recording stays as it was written").c_str());
    return false;
  }
  return true;
}
