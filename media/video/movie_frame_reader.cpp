/*
 * Reads the picture on screen at a given time from a movie, through FFmpeg. Open finds the video
 * stream and sets up its decoder; ReadFrameAt seeks back to a key frame, decodes forward to the
 * time asked for, and Convert turns the chosen frame into BGRA. The decoder, packet, two frames
 * and scaler are kept between reads, and Close frees them and returns the reader to its empty
 * state, so Open can be called again.
 */
#include "media/video/movie_frame_reader.h"

#include <utility>

#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"
#include "media/image/image_format.h"

LMovieFrameReader::~LMovieFrameReader() { Close(); }

void LMovieFrameReader::Close() {
  if (m_decoder) {
    LFFMPEG_avcodec_close(m_decoder);
    LFFMPEG_avcodec_free_context(&m_decoder);
  }
  if (m_packet) LFFMPEG_av_packet_free(&m_packet);
  if (m_frame) LFFMPEG_av_frame_free(&m_frame);
  if (m_shown) LFFMPEG_av_frame_free(&m_shown);
  if (m_scaler) LFFMPEG_sws_freeContext(m_scaler);
  LFFMPEG_avformat_close_input(&m_format);
  m_decoder = nullptr;
  m_packet = nullptr;
  m_frame = m_shown = nullptr;
  m_scaler = nullptr;
  m_format = nullptr;
  m_scalerFormat = -1;
  m_stream = -1;
  m_width = m_height = 0;
  m_durationMs = 0;
}

bool LMovieFrameReader::Open(const char* path) {
  Close();
  m_error.clear();
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  int code = LFFMPEG_avformat_open_input(&m_format, path);
  if (code < 0) {
    m_error = LFFMPEGErrorText(path ? path : "", code);
    m_format = nullptr;
    return false;
  }
  code = LFFMPEG_avformat_find_stream_info(m_format);
  const AVCodec* codec = nullptr;
  // A failed stream search passes its negative code on as the index, so the one test below covers
  // both steps.
  m_stream = code < 0 ? code : LFFMPEG_av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, &codec);
  if (m_stream < 0 || !codec || !library->avcodec_parameters_to_context) {
    // Close leaves m_error alone, so the text outlives the cleanup.
    m_error = "The file holds no video that can be decoded.";
    Close();
    return false;
  }
  const AVStream* stream = m_format->streams[m_stream];
  m_decoder = LFFMPEG_avcodec_alloc_context3(codec);
  m_packet = LFFMPEG_av_packet_alloc();
  m_frame = LFFMPEG_av_frame_alloc();
  m_shown = LFFMPEG_av_frame_alloc();
  if (!m_decoder || !m_packet || !m_frame || !m_shown ||
      library->avcodec_parameters_to_context(m_decoder, stream->codecpar) < 0 ||
      (code = LFFMPEG_avcodec_open2(m_decoder, codec, nullptr)) != 0) {
    m_error = LFFMPEGErrorText("The video decoder could not be opened", code);
    Close();
    return false;
  }
  m_width = m_decoder->width;
  m_height = m_decoder->height;
  // The stream counts in its own time base: 90000 ticks of 1/90000 s give 1000 ms. The container's
  // duration is in microseconds, so 2500000 gives 2500 ms. With neither known, the 0 set by Close
  // remains.
  if (stream->duration > 0) {
    m_durationMs = LFFMPEG_av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
  } else if (m_format->duration > 0) {
    m_durationMs = m_format->duration / 1000;
  }
  return true;
}

bool LMovieFrameReader::ReadFrameAt(int64_t timeMs, LImageBuffer& out, LProcessInterface* job) {
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!IsOpen() || !library->av_seek_frame || !library->avcodec_flush_buffers || !library->av_read_frame ||
      !library->avcodec_send_packet || !library->avcodec_receive_frame || !library->av_packet_unref ||
      !library->av_frame_unref)
    return false;
  const AVStream* stream = m_format->streams[m_stream];
  // From milliseconds to stream ticks, then shifted by the stream's start. At 1/90000 s, 2000 ms
  // is 180000 ticks; a start time of 3000 makes the target 183000.
  int64_t target = LFFMPEG_av_rescale_q(timeMs < 0 ? 0 : timeMs, AVRational{1, 1000}, stream->time_base);
  if (stream->start_time != AV_NOPTS_VALUE) target += stream->start_time;
  // Decoding has to begin at a key frame, and the backward flag picks one at or before the target.
  library->av_seek_frame(m_format, m_stream, target, AVSEEK_FLAG_BACKWARD);
  // Drops frames buffered from the old position and lets the decoder take packets again after an
  // earlier read drained it to the end.
  library->avcodec_flush_buffers(m_decoder);
  library->av_frame_unref(m_shown);
  bool haveShown = false, ended = false;
  for (;;) {
    if (job && job->IsToStop()) return false;
    int code;
    // Takes out every finished frame before more input is sent, so the decoder has room for the
    // next packet.
    while ((code = library->avcodec_receive_frame(m_decoder, m_frame)) == 0) {
      const int64_t pts = LFFMPEG_av_frame_get_best_effort_timestamp(m_frame);
      // With frames at 0, 40 and 80 and a target of 50, the frame at 80 ends the search and the
      // one at 40 is returned. If the very first frame is already past the target, that frame is
      // used. One without a timestamp counts as not yet past.
      if (pts == AV_NOPTS_VALUE || pts <= target) {
        // The best so far; the frame it replaces is reused for the next one.
        std::swap(m_frame, m_shown);
        haveShown = true;
        continue;
      }
      // Past the time: the frame before it is the one on screen.
      return Convert(haveShown ? m_shown : m_frame, out);
    }
    // EAGAIN asks for more input. Other codes, the end of the stream among them, stop the loop, as
    // does EAGAIN once the file has run out.
    if (code != AVERROR(EAGAIN) || ended) break;
    if (library->av_read_frame(m_format, m_packet) < 0) {
      // The end of the file: the decoder gives up what it holds.
      ended = true;
      // A null packet starts draining; the next rounds collect the delayed frames.
      library->avcodec_send_packet(m_decoder, nullptr);
      continue;
    }
    if (m_packet->stream_index == m_stream) library->avcodec_send_packet(m_decoder, m_packet);
    // Each packet read holds a reference, so it is released for the other streams' packets too.
    library->av_packet_unref(m_packet);
  }
  // A time beyond the last frame yields that last frame.
  return haveShown && Convert(m_shown, out);
}

bool LMovieFrameReader::Convert(const AVFrame* frame, LImageBuffer& out) {
  if (!frame || frame->width <= 0 || frame->height <= 0) return false;
  // The scaler is reused while the frames keep their format and size. A change in mid-stream
  // rebuilds it and also updates the reader's width and height.
  if (!m_scaler || m_scalerFormat != frame->format || m_width != frame->width || m_height != frame->height) {
    if (m_scaler) LFFMPEG_sws_freeContext(m_scaler);
    m_width = frame->width;
    m_height = frame->height;
    m_scalerFormat = frame->format;
    m_scaler = LFFMPEG_sws_getContext(m_width, m_height, AVPixelFormat(frame->format), m_width, m_height,
                                      AV_PIX_FMT_BGRA, SWS_BILINEAR);
    if (!m_scaler) return false;
  }
  if (!out.Allocate(LImageFormat(kLPixelFormatBGRA32, m_width, m_height))) return false;
  uint8_t* pixels = out.GetWritableData();
  if (!pixels) return false;
  uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
  const int strides[4] = {int(out.GetStride()), 0, 0, 0};
  // The return value is the number of rows written, so fewer than the full height counts as a
  // failure.
  return LFFMPEG_sws_scale(m_scaler, frame->data, frame->linesize, 0, m_height, planes, strides) == m_height;
}
