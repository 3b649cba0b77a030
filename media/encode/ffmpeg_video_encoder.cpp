#include "media/encode/ffmpeg_video_encoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/threads/thread.h"
#include "media/encode/codec_config.h"
#include "media/encode/live_encoder_options.h"
#include "media/encode/mp4_movie_box.h"
#include "media/ffmpeg/codec_id.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"
#include "media/ffmpeg/ffmpeg_streams.h"
#include "media/video/video_frame.h"

namespace {

const AVRational kMilliseconds{1, 1000};

// av_d2q(1 / rate); a denominator of 65536 or more cuts the rate to two
// decimals first; a zero term gives 1/30.
AVRational TimeBaseOf(double rate) {
  if (!(rate > 0)) rate = 30.0;
  AVRational tb = LFFMPEG_av_d2q(1.0 / rate, 1001000);
  if (tb.den >= 65536) tb = LFFMPEG_av_d2q(1.0 / (std::floor(rate * 100.0) / 100.0), 1001000);
  if (tb.num == 0 || tb.den == 0) tb = AVRational{1, 30};
  return tb;
}

void SetError(std::string& error, const char* what, int code) {
  if (error.empty()) error = code ? LFFMPEGErrorText(what, code) : std::string(what);
}

}  // namespace

LFFMPEGVideoEncoder::~LFFMPEGVideoEncoder() {
  if (m_context) {
    LFFMPEG_avcodec_close(m_context);
    LFFMPEG_avcodec_free_context(&m_context);
  }
  LFFMPEG_av_frame_free(&m_picture);
  FreeConversion(m_conversion);
}

void LFFMPEGVideoEncoder::Fail(const char* what, int code) { SetError(m_error, what, code); }

bool LFFMPEGVideoEncoder::IsReady() const { return m_context && m_picture && m_input.IsValid() && m_error.empty(); }

AVCodecContext* LFFMPEGVideoEncoder::Allocate(const AVCodec* codec, const LVideoFormat& format) {
  m_input = format;
  if (!(m_input.GetFrameRate() > 0)) m_input.SetFrameRate(30.0);
  if (!codec) {
    Fail("The video encoder is not in the loaded libavcodec");
    return nullptr;
  }
  m_context = LFFMPEG_avcodec_alloc_context3(codec);
  if (!m_context) {
    Fail("The video encoder context could not be made");
    return nullptr;
  }
  m_context->codec_type = AVMEDIA_TYPE_VIDEO;
  m_context->width = format.GetWidth();
  m_context->height = format.GetHeight();
  m_context->time_base = TimeBaseOf(m_input.GetFrameRate());
  m_context->framerate = AVRational{m_context->time_base.den, m_context->time_base.num};
  const LRational aspect = format.GetPixelAspect();
  if (aspect.numerator > 0 && aspect.denominator > 0 && aspect.numerator != aspect.denominator &&
      aspect.numerator < 256 && aspect.denominator < 256)
    m_context->sample_aspect_ratio = AVRational{aspect.numerator, aspect.denominator};
  // The input's own layout when the codec takes it, else its first one.
  const int input = LImageFormatToAVPixelFormat(format.GetPixelFormat());
  AVPixelFormat chosen = AV_PIX_FMT_YUV420P;
  if (codec->pix_fmts) {
    chosen = codec->pix_fmts[0];
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; f++)
      if (*f == input) chosen = *f;
  }
  m_context->pix_fmt = chosen;
  return m_context;
}

bool LFFMPEGVideoEncoder::Open(const std::vector<std::pair<std::string, std::string>>& options) {
  if (!m_context) return false;
  AVDictionary* dictionary = nullptr;
  for (const auto& option : options) LFFMPEG_av_dict_set(&dictionary, option.first.c_str(), option.second.c_str(), 0);
  const int result = LFFMPEG_avcodec_open2(m_context, m_context->codec, &dictionary);
  LFFMPEG_av_dict_free(&dictionary);
  if (result < 0) {
    Fail("The video encoder could not be opened", result);
    LFFMPEG_avcodec_free_context(&m_context);
    return false;
  }
  m_picture = LFFMPEG_av_frame_alloc();
  if (!m_picture) Fail("Out of memory for the video picture");
  // The waiting list and the spare buffers have their room from the start:
  // a collecting side that comes late finds it, and does not make the lists
  // grow in the middle of a recording.
  m_packets.reserve(kPacketRoom);
  m_spareBuffers.reserve(kSpareBuffers);
  return m_picture != nullptr;
}

bool LFFMPEGVideoEncoder::WriteFrame(const LVideoFrame& frame) { return WriteImage(frame.GetImage(), frame.GetTime()); }

void LFFMPEGVideoEncoder::FreeConversion(Conversion& conversion) {
  LFFMPEG_av_frame_free(&conversion.picture);
  LFFMPEG_sws_freeContext(conversion.scaler);
  conversion.scaler = nullptr;
  conversion.source = -1;
}

int LFFMPEGVideoEncoder::GetImageLayout(const LImageBuffer& image, const uint8_t* planes[4], int strides[4]) {
  if (!IsReady()) return -1;
  if (!image.IsValid() || image.GetWidth() != m_context->width || image.GetHeight() != m_context->height) {
    Fail("A frame of another size than the encoder's was refused");
    return -1;
  }
  const LPixelFormat code = image.GetPixelFormat();
  const int avFormat = LImageFormatToAVPixelFormat(code);
  if (avFormat < 0) {
    Fail("The frame's pixel format has no encoder layout");
    return -1;
  }
  planes[0] = image.GetData();
  planes[1] = planes[2] = planes[3] = nullptr;
  strides[0] = int(image.GetStride());
  strides[1] = strides[2] = strides[3] = 0;
  if (LPixelFormatIsPlanar(code)) {
    planes[1] = image.GetPlaneUData();
    strides[1] = int(image.GetStrideU());
    if (code != kLPixelFormatNV12) {
      planes[2] = image.GetPlaneVData();
      strides[2] = int(image.GetStrideV());
    }
  }
  if (!planes[0] || (LPixelFormatIsPlanar(code) && !planes[1])) {
    Fail("The frame's pixels are not readable");
    return -1;
  }
  return avFormat;
}

bool LFFMPEGVideoEncoder::ConvertPlanes(const uint8_t* const planes[4], const int strides[4], int avFormat,
                                        Conversion& conversion, const uint8_t* pairs) {
  // B,G,R,A for a 4:2:0 codec goes through our own rows that give
  // libswscale's bytes (BT.601, video range, bilinear chroma), so that only
  // the rows that changed need them; every other pair through libswscale.
  const bool rows = avFormat == AV_PIX_FMT_BGRA && m_context->pix_fmt == AV_PIX_FMT_YUV420P;
  if (!rows && (!conversion.scaler || conversion.source != avFormat)) {
    LFFMPEG_sws_freeContext(conversion.scaler);
    conversion.scaler = LFFMPEG_sws_getContext(m_context->width, m_context->height, AVPixelFormat(avFormat),
                                               m_context->width, m_context->height, m_context->pix_fmt, SWS_BILINEAR);
  }
  if (conversion.source != avFormat) pairs = nullptr;  // the picture holds another layout's rows
  conversion.source = avFormat;
  // A picture the codec still holds is never written into: a fresh one.
  if (conversion.picture && !LFFMPEG_av_frame_is_writable(conversion.picture)) {
    LFFMPEG_av_frame_free(&conversion.picture);
    pairs = nullptr;
  }
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!conversion.picture && library->av_frame_get_buffer) {
    pairs = nullptr;
    conversion.picture = LFFMPEG_av_frame_alloc();
    if (conversion.picture) {
      conversion.picture->format = m_context->pix_fmt;
      conversion.picture->width = m_context->width;
      conversion.picture->height = m_context->height;
      if (library->av_frame_get_buffer(conversion.picture, 0) < 0) LFFMPEG_av_frame_free(&conversion.picture);
    }
  }
  if (rows && conversion.picture) {
    // The rows of the flagged pairs, a run of pairs at a time: their luma
    // and every chroma row whose filter reads one of them (the scaler's
    // chroma reaches a pair of rows above and below).
    const int width = m_context->width, height = m_context->height;
    if (!m_rows.SetSize(width, height)) {
      Fail("The frame could not be converted to the encoder's pixel format");
      return false;
    }
    uint8_t* const out[3] = {conversion.picture->data[0], conversion.picture->data[1], conversion.picture->data[2]};
    const ptrdiff_t outStrides[3] = {conversion.picture->linesize[0], conversion.picture->linesize[1],
                                     conversion.picture->linesize[2]};
    const int count = (height + 1) / 2;
    for (int pair = 0; pair < count;) {
      if (pairs && !pairs[pair]) {
        ++pair;
        continue;
      }
      int end = pair + 1;
      while (end < count && (!pairs || pairs[end])) ++end;
      m_rowPairsConverted += end - pair;
      m_rows.ConvertRows(planes[0], strides[0], out, outStrides, 2 * pair, std::min(2 * end, height));
      pair = end;
    }
    return true;
  }
  if (!conversion.scaler || !conversion.picture ||
      LFFMPEG_sws_scale(conversion.scaler, planes, strides, 0, m_context->height, conversion.picture->data,
                        conversion.picture->linesize) < 0) {
    Fail("The frame could not be converted to the encoder's pixel format");
    return false;
  }
  return true;
}

bool LFFMPEGVideoEncoder::ConvertImage(const LImageBuffer& image, Conversion& conversion, const uint8_t* pairs) {
  const uint8_t* planes[4];
  int strides[4];
  const int avFormat = GetImageLayout(image, planes, strides);
  return avFormat >= 0 && ConvertPlanes(planes, strides, avFormat, conversion, pairs);
}

bool LFFMPEGVideoEncoder::NeedsConversion(const LImageBuffer& image) const {
  const int avFormat = LImageFormatToAVPixelFormat(image.GetPixelFormat());
  return IsReady() && avFormat >= 0 && avFormat != m_context->pix_fmt;
}

bool LFFMPEGVideoEncoder::WriteImage(const LImageBuffer& image, int64_t timeMs) {
  if (!IsReady() || m_finishing) return false;
  // Late or repeated frames are dropped before their pixels are looked at.
  const bool fits = image.IsValid() && image.GetWidth() == m_context->width && image.GetHeight() == m_context->height;
  if (fits && PictureSlot(timeMs) <= m_lastPts) return true;
  const uint8_t* planes[4];
  int strides[4];
  const int avFormat = GetImageLayout(image, planes, strides);
  if (avFormat < 0) return false;
  if (avFormat != m_context->pix_fmt) {
    if (!ConvertPlanes(planes, strides, avFormat, m_conversion)) return false;
    return WritePicture(m_conversion.picture, timeMs);
  }
  for (int i = 0; i < 4; i++) {
    m_picture->data[i] = const_cast<uint8_t*>(planes[i]);
    m_picture->linesize[i] = strides[i];
  }
  m_picture->format = avFormat;
  return WritePicture(m_picture, timeMs);
}

int64_t LFFMPEGVideoEncoder::PictureSlot(int64_t timeMs) const {
  const int64_t nearest = LFFMPEG_av_rescale_q(timeMs, kMilliseconds, m_context->time_base);
  if (nearest != m_lastPts || m_lastPts == INT64_MIN) return nearest;
  // The codec's time base is the picture period. A new picture that rounds
  // to the slot its predecessor took, while it lies after that slot's own
  // time (capture times jitter around the period), takes the next slot, less
  // than a period late, instead of being dropped with the slot after it left
  // empty. Only after a predecessor in its own slot: pictures never drift a
  // period late one after another.
  if (m_lastMoved || timeMs <= m_lastTimeMs) return nearest;
  const int64_t after = LFFMPEG_av_rescale_q_rnd(timeMs, kMilliseconds, m_context->time_base, AV_ROUND_DOWN);
  return after >= m_lastPts ? m_lastPts + 1 : nearest;
}

bool LFFMPEGVideoEncoder::WritePicture(AVFrame* picture, int64_t timeMs) {
  if (!IsReady() || m_finishing) return false;
  const int64_t pts = PictureSlot(timeMs);
  if (pts <= m_lastPts) return true;  // late or repeated frames are dropped
  m_lastMoved = pts != LFFMPEG_av_rescale_q(timeMs, kMilliseconds, m_context->time_base);
  m_lastTimeMs = timeMs;
  picture->width = m_context->width;
  picture->height = m_context->height;
  picture->pts = pts;
  picture->pict_type = AV_PICTURE_TYPE_NONE;
  m_lastPts = pts;
  return Send(picture);
}

bool LFFMPEGVideoEncoder::Send(AVFrame* frame) {
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!library->avcodec_send_frame || !library->avcodec_receive_packet || !library->av_packet_alloc) {
    Fail("libavcodec lacks the encoding calls");
    return false;
  }
  int result = library->avcodec_send_frame(m_context, frame);
  if (result < 0 && result != AVERROR_EOF) {
    Fail("The video encoder refused a frame", result);
    return false;
  }
  AVPacket* packet = library->av_packet_alloc();
  if (!packet) {
    Fail("Out of memory for a video packet");
    return false;
  }
  for (;;) {
    result = library->avcodec_receive_packet(m_context, packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
    if (result < 0) {
      Fail("The video encoder failed", result);
      break;
    }
    LEncodedPacket out;
    {
      std::lock_guard<std::mutex> lock(m_packetLock);
      if (!m_spareBuffers.empty()) {
        out.buffer.swap(m_spareBuffers.back());
        m_spareBuffers.pop_back();
      }
    }
    out.pts = packet->pts == AV_NOPTS_VALUE ? kLNoTimeStamp : packet->pts;
    out.dts = packet->dts == AV_NOPTS_VALUE ? kLNoTimeStamp : packet->dts;
    out.timeBaseNum = m_context->time_base.num;
    out.timeBaseDen = m_context->time_base.den;
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    out.flags = key ? kLPacketFlagKey : 0;
    // Room with headroom, as for the length-prefixed form.
    if (out.buffer.capacity() < size_t(packet->size)) out.buffer.reserve(size_t(packet->size) * 2);
    out.SetData(packet->data, packet->size);
    size_t configSize = 0;
    const uint8_t* config = LFFMPEG_av_packet_get_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, &configSize);
    if (config && configSize > 0) out.newConfig.assign(config, config + configSize);
    library->av_packet_unref(packet);
    Deliver(out, key);
    // An empty packet is a picture too: an encoder that finds a frame equal
    // to the last one (Theora) says so, and the muxer counts it.
    {
      std::lock_guard<std::mutex> lock(m_packetLock);
      m_packets.push_back(std::move(out));
    }
  }
  library->av_packet_free(&packet);
  return m_error.empty();
}

void LFFMPEGVideoEncoder::Deliver(LEncodedPacket& packet, bool keyFrame) {
  (void)packet;
  (void)keyFrame;
}

bool LFFMPEGVideoEncoder::Flush() {
  if (!IsReady()) return false;
  if (!m_finishing) {
    m_finishing = true;
    Send(nullptr);
  }
  return m_error.empty();
}

bool LFFMPEGVideoEncoder::GetPacket(LEncodedPacket& packet) {
  std::lock_guard<std::mutex> lock(m_packetLock);
  if (m_packetHead >= m_packets.size()) return false;
  LEncodedPacket& front = m_packets[m_packetHead];
  // The caller's buffer comes back here for a later packet.
  packet.buffer.swap(front.buffer);
  packet.newConfig.swap(front.newConfig);
  packet.pts = front.pts;
  packet.dts = front.dts;
  packet.timeBaseNum = front.timeBaseNum;
  packet.timeBaseDen = front.timeBaseDen;
  packet.flags = front.flags;
  packet.size = front.size;
  packet.data = packet.buffer.data();
  if (front.buffer.capacity() && m_spareBuffers.size() < kSpareBuffers) {
    front.buffer.clear();
    m_spareBuffers.push_back(std::move(front.buffer));
  }
  if (++m_packetHead == m_packets.size()) {
    m_packets.clear();
    m_packetHead = 0;
  }
  return true;
}

bool LFFMPEGMPEG4Encoder::Setup(const LVideoFormat& format) {
  AVCodecContext* context = Allocate(LFFMPEG_avcodec_find_encoder(AV_CODEC_ID_MPEG4), format);
  if (!context) return false;
  // MPEG-4 time bases must fit 16 bits.
  if (context->time_base.den > 65535) {
    context->time_base = LFFMPEG_av_d2q(1.0 / m_input.GetFrameRate(), 65535);
    context->framerate = AVRational{context->time_base.den, context->time_base.num};
  }
  context->bit_rate = 128000;
  context->bit_rate_tolerance = 4000000;
  context->flags |= AV_CODEC_FLAG_QSCALE;
  context->global_quality = 4 * FF_QP2LAMBDA;
  context->max_b_frames = 0;
  context->gop_size = 300;
  return Open({});
}

namespace {

// Rows of the bit-rate derivation: pixels, kbit/s at 30 and at 60 fps.
const double kRateRows[6][3] = {
    {230400, 1024, 1536},   {409920, 2560, 4096},    {921600, 5120, 7680},
    {2073600, 8192, 12288}, {3686400, 16384, 24576}, {8294400, 35840, 54272},
};

}  // namespace

int LVTVideoEncoder::DeriveBitRate(int width, int height, double f, int qualityLevel) {
  const double p = double(width) * double(height);
  int hi = 0;
  while (hi < 5 && kRateRows[hi][0] < p) hi++;
  const double zero[3] = {0, 0, 0};
  const double* upper = kRateRows[hi];
  const double* lower = hi == 0 ? zero : kRateRows[hi - 1];
  double k30 = upper[1];
  double k60 = upper[2];
  if (upper[0] != lower[0]) {
    k30 = lower[1] + (upper[1] - lower[1]) * (p - lower[0]) / (upper[0] - lower[0]);
    k60 = lower[2] + (upper[2] - lower[2]) * (p - lower[0]) / (upper[0] - lower[0]);
  }
  const double k = f > 30 ? k30 + (k60 - k30) / 30 * (std::min(f, 60.0) - 30) : k30 / 30 * f;
  static const double kFactor[5] = {0.25, 0.5, 0.75, 1.0, 1.5};
  const double factor = qualityLevel >= 0 && qualityLevel <= 4 ? kFactor[qualityLevel] : 1.0;
  return int(double(int(std::ceil(k))) * factor);
}

LVTVideoEncoder::LVTVideoEncoder(const VideoOutputSettings& settings, const LVideoFormat& format, int threads) {
  const EncoderRateSettings* rate = nullptr;
  switch (settings.formatId) {
    case kLOutputFormatMP4:
    case kLOutputFormatMOV:
    case kLOutputFormatMKV:
    case kLOutputFormatM4V:
    case kLOutputFormatFLV:
      // Flash video keeps its parameter sets out of band as MP4 does.
      m_codec = settings.formatId == kLOutputFormatFLV ? kLCodecH264 : settings.videoCodec;
      m_lengthPrefixed = true;
      rate = &settings.videoRate;
      break;
    case kLOutputFormatM2TS:
      m_codec = kLCodecH264;
      rate = &settings.m2tsRate;
      break;
    case kLOutputFormatAVI:
      if (settings.aviFFmpegType == 2) {
        m_codec = kLCodecH264;
        rate = &settings.aviH264Rate;
      } else if (settings.aviFFmpegType == 0) {
        m_codec = kLCodecMPEG4;
        rate = &settings.aviMpeg4Rate;
      }
      break;
    default:
      break;
  }
  if (!rate) {
    m_failed = true;
    Fail("The output format has no hardware-style video encoder");
    return;
  }
  m_qualityLevel = LClampQualityScale(rate->qualityScale);
  m_bitRate = rate->useQualityScale ? 0 : rate->bitrate;
  m_keyFrameInterval = rate->useKeyFrameInterval ? rate->keyFrameInterval : 0;
  m_hevc = m_codec == kLCodecHEVC;
  const bool avc = m_codec != kLCodecH263 && m_codec != kLCodecMPEG4 && !m_hevc;
  if (avc) m_codec = kLCodecH264;
  const char* name = m_hevc ? "libx265" : avc ? "libx264" : nullptr;
  const AVCodec* codec = name ? LFFMPEG_avcodec_find_encoder_by_name(name)
                              : LFFMPEG_avcodec_find_encoder(AVCodecID(LCodecIdToAVCodecID(m_codec)));
  AVCodecContext* context = Allocate(codec, format);
  if (!context) {
    m_failed = true;
    return;
  }
  if (m_bitRate <= 0)
    m_bitRate = DeriveBitRate(format.GetWidth(), format.GetHeight(), m_input.GetFrameRate(), m_qualityLevel);
  context->bit_rate = int64_t(double(m_bitRate) * 1024 * 1.1);
  context->gop_size =
      m_keyFrameInterval > 0 ? m_keyFrameInterval : std::max(1, int(std::lround(0.1 * m_input.GetFrameRate())));
  // Frames leave in presentation order (no reordering): every container,
  // AVI included, takes them as they come.
  context->max_b_frames = 0;
  context->thread_count = threads;
  std::vector<std::pair<std::string, std::string>> options;
  if (avc || m_hevc) {
    // Parameter sets in the extradata, so that the record is known at once.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    options.push_back(
        {"preset", settings.realTime ? (m_hevc ? "ultrafast" : "veryfast") : (m_hevc ? "fast" : "medium")});
    if (m_hevc) options.push_back({"x265-params", "log-level=error"});
  }
  if (avc) {
    // What the encoder holds is what a killed recording loses: a live
    // recording bounds it (frame threads and look-ahead) to a share of a
    // second; the frame threads hand frames to the look-ahead without a
    // buffer of their own either way.
    LLiveH264Options live;
    live.threads = threads;
    live.lookahead = 0;
    if (settings.realTime) {
      live = LChooseLiveH264Options(m_input.GetFrameRate(), threads, context->gop_size);
      context->thread_count = live.threads;
    }
    options.push_back({"x264-params", live.lookahead > 0 ? live.GetParams() : "sync-lookahead=0"});
  }
  if (!Open(options)) {
    m_failed = true;
    return;
  }
  if (avc || m_hevc) {
    if (context->extradata && context->extradata_size > 0)
      m_parameterSets.assign(context->extradata, context->extradata + context->extradata_size);
    if (m_lengthPrefixed) {
      const bool built =
          m_hevc ? LBuildHvcC(m_parameterSets.data(), int(m_parameterSets.size()), m_input.GetFrameRate(), m_record)
                 : LBuildAvcC(m_parameterSets.data(), int(m_parameterSets.size()), m_record);
      if (!built) {
        m_failed = true;
        Fail("The encoder gave no usable parameter sets");
        return;
      }
    }
  }
  m_worker = std::make_unique<LEncoderThread>([this] { RunWorker(); });
  if (!m_worker->Start(LThreadPriorityHigh)) {
    m_worker.reset();
    m_failed = true;
    Fail("The encoder thread could not be started");
  }
}

LVTVideoEncoder::~LVTVideoEncoder() {
  StopWorker();
  for (Slot& slot : m_slots) FreeConversion(slot.conversion);
}

void LVTVideoEncoder::StopWorker() {
  {
    std::lock_guard<std::mutex> lock(m_slotLock);
    m_stopping = true;
  }
  m_slotChanged.notify_all();
  m_worker.reset();
}

bool LVTVideoEncoder::WriteFrame(const LVideoFrame& frame) {
  if (m_failed || !m_worker || !frame.GetImage().IsValid()) return false;
  if (frame.GetTime() <= m_lastInputTime) return true;  // late or repeated frames are dropped
  m_lastInputTime = frame.GetTime();
  std::unique_lock<std::mutex> lock(m_slotLock);
  Slot& slot = m_slots[m_fillSlot];
  const bool free = m_slotChanged.wait_for(lock, std::chrono::seconds(300),
                                           [&] { return !slot.filled || m_failed || m_stopping || m_finished; });
  if (!free || m_failed || m_stopping || m_finished || m_flushRequested) return false;
  lock.unlock();
  // An empty slot is this side's until it is marked filled. A frame the
  // codec cannot take as it is goes straight into the slot's converted
  // picture; another is copied, into the slot's own pixels of the last frame.
  slot.time = frame.GetTime();
  slot.converted = NeedsConversion(frame.GetImage());
  // The list counts only while the frame holds the very pixels its producer
  // lent with it: a node on the way that drew into them (the webcam inset,
  // an effect) took a copy first, and rows it drew are in no list.
  LVideoFrameDamage damage = frame.GetDamage();
  const LImageBuffer& image = frame.GetImage();
  if (damage.pixels == nullptr || !image.IsShared() || damage.pixels != image.GetData()) damage.SetWhole();
  if (slot.converted) {
    if (!ConvertImage(frame.GetImage(), slot.conversion, ChangedRowPairs(damage, slot))) {
      slot.picture = 0;
      m_failed = true;
      return false;
    }
    // The slot's picture is now this frame's, if its producer numbers it.
    slot.picture = damage.producer != nullptr ? damage.serial : 0;
    slot.producer = damage.producer;
  } else if (!slot.frame.CopyFrom(frame)) {
    m_failed = true;
    Fail("Out of memory for a copy of the frame");
    return false;
  } else {
    slot.picture = 0;
  }
  m_lastDamage = damage;
  lock.lock();
  slot.filled = true;
  m_fillSlot ^= 1;
  lock.unlock();
  m_slotChanged.notify_all();
  return true;
}

const uint8_t* LVTVideoEncoder::ChangedRowPairs(const LVideoFrameDamage& damage, const Slot& slot) {
  // The slot holds the picture of the frame before the last one handed over
  // (the slots take turns). Only the rows the last frame and this one list
  // differ from it, when both lists are the same producer's and count from
  // the picture before them, one after the other.
  const LVideoFrameDamage& last = m_lastDamage;
  if (slot.picture == 0 || damage.IsWhole() || last.IsWhole() || damage.producer == nullptr ||
      damage.serial == 0 || last.producer != damage.producer || slot.producer != damage.producer ||
      damage.since != last.serial || last.since != slot.picture)
    return nullptr;
  const int height = m_context ? m_context->height : 0;
  m_rowPairs.assign(size_t(height + 1) / 2, 0);
  for (const LVideoFrameDamage* list : {&damage, &last})
    for (int i = 0; i < list->count; ++i) {
      const int top = std::max(list->spans[i].top, 0) / 2;
      const int bottom = (std::min(list->spans[i].bottom, height) + 1) / 2;
      for (int pair = top; pair < bottom; ++pair) m_rowPairs[size_t(pair)] = 1;
    }
  return m_rowPairs.data();
}

void LVTVideoEncoder::RunWorker() {
  std::unique_lock<std::mutex> lock(m_slotLock);
  for (;;) {
    m_slotChanged.wait(lock, [&] {
      return m_stopping || m_slots[m_submitSlot].filled ||
             (m_flushRequested && !m_slots[0].filled && !m_slots[1].filled);
    });
    if (m_stopping) break;
    Slot& slot = m_slots[m_submitSlot];
    if (!slot.filled) {
      // Every frame is in: the encoder gives what it still holds.
      lock.unlock();
      const bool ok = LFFMPEGVideoEncoder::Flush();
      lock.lock();
      m_finishedOk = ok;
      if (!ok) m_failed = true;
      break;
    }
    // A filled slot is this thread's until it is marked empty; its pixels
    // stay for the next frame.
    lock.unlock();
    const bool ok =
        slot.converted ? WritePicture(slot.conversion.picture, slot.time) : LFFMPEGVideoEncoder::WriteFrame(slot.frame);
    lock.lock();
    slot.filled = false;
    m_submitSlot ^= 1;
    if (!ok) {
      m_failed = true;
      break;
    }
    m_slotChanged.notify_all();
  }
  m_finished = true;
  m_slotChanged.notify_all();
}

bool LVTVideoEncoder::Flush() {
  if (m_failed || !m_worker) return false;
  std::unique_lock<std::mutex> lock(m_slotLock);
  m_flushRequested = true;
  m_slotChanged.notify_all();
  if (!m_slotChanged.wait_for(lock, std::chrono::seconds(300), [&] { return m_finished; })) return false;
  return m_finishedOk && !m_failed;
}

const char* LVTVideoEncoder::GetEncoderName() const {
  return m_context && m_context->codec && m_context->codec->name ? m_context->codec->name : "";
}

bool LVTVideoEncoder::GetConfigurationRecord(const uint8_t*& data, int& size) const {
  data = m_record.empty() ? nullptr : m_record.data();
  size = int(m_record.size());
  return !m_record.empty();
}

void LPrependParameterSets(const std::vector<uint8_t>& sets, bool hevc, LEncodedPacket& packet) {
  if (sets.empty() || packet.size <= 0) return;
  for (const LMP4NalUnit& unit : LMP4SplitAnnexB(packet.data, packet.size)) {
    const int type = hevc ? (unit.data[0] >> 1) & 0x3F : unit.data[0] & 0x1F;
    if (hevc ? type == 33 : type == 7) return;  // carries its own
  }
  std::vector<uint8_t> out;
  for (const LMP4NalUnit& unit : LMP4SplitAnnexB(sets.data(), int(sets.size()))) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.data, unit.data + unit.size);
  }
  out.insert(out.end(), packet.data, packet.data + packet.size);
  packet.SetData(out.data(), int(out.size()));
}

void LVTVideoEncoder::Deliver(LEncodedPacket& packet, bool keyFrame) {
  if (m_codec != kLCodecH264 && !m_hevc) return;
  if (m_lengthPrefixed) {
    m_converted.clear();
    LAnnexBToLengthPrefixed(packet.data, packet.size, m_hevc, true, m_converted);
    packet.buffer.swap(m_converted);
    packet.data = packet.buffer.data();
    packet.size = int(packet.buffer.size());
  } else if (keyFrame)
    LPrependParameterSets(m_parameterSets, m_hevc, packet);
}
