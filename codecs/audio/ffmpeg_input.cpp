/*
 * Decodes video through FFmpeg and hands the pictures to video frames by reference.
 * OpenVideoStream makes the decoder and a source that keeps the input alive, then
 * InitVideoOutputFormat takes the final layout from one decoded picture. DecodeVideoPacket and
 * TakeQueuedPicture pass pictures to AcceptPicture, which times them and has ConvertPicture make
 * m_current; AttachPictureToFrame gives that to a frame. m_frameReady guards this path: while it
 * is set no further picture is taken, and attaching clears it. The functions at the front check
 * files by name and header and read durations.
 */
#include "codecs/audio/ffmpeg_input.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <string>

#include "codecs/audio/swf_file.h"
#include "core/files/file.h"
#include "core/files/output_file.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/image/image_buffer_store.h"
#include "media/video/deinterlace.h"

// A decoded or converted picture held by the frames that show it: one
// reference of FFmpeg's own counted buffers, dropped when the last frame
// lets go of it.
class LFFMPEGPicture final : public LImageFrameHandle {
 public:
  // Takes over the AVFrame. The count starts at zero, so whoever creates a picture must call
  // Retain at once, as ConvertPicture does; the private destructor leaves Release as the only way
  // to delete it.
  explicit LFFMPEGPicture(AVFrame* picture) : m_picture(picture) {
    for (int i = 0; i < 3; i++) m_planes[i] = picture->data[i];
  }
  void Retain() override { m_count.fetch_add(1); }
  void Release() override {
    if (m_count.fetch_sub(1) == 1) {
      LFFMPEG_av_frame_free(&m_picture);
      delete this;
    }
  }
  uint8_t** GetPlaneTable() override { return m_planes; }
  const AVFrame* GetFrame() const { return m_picture; }

 private:
  ~LFFMPEGPicture() = default;
  AVFrame* m_picture;
  uint8_t* m_planes[3];
  std::atomic<int> m_count{0};
};

namespace {

// The kind-9 store over a picture: the plane table for planar formats, the
// first plane for packed ones.
class LFFMPEGPictureStore : public LImageBufferPixelBufferStore {
 public:
  LFFMPEGPictureStore(LFFMPEGPicture* picture, bool planar) : LImageBufferPixelBufferStore(picture) {
    if (!planar) m_data = picture->GetPlaneTable()[0];
  }
};

std::string LowerExtension(const char* path) {
  const char* dot = path ? strrchr(path, '.') : nullptr;
  const char* slash = path ? strrchr(path, '/') : nullptr;
  if (!dot || (slash && dot < slash)) return "";
  std::string ext(dot);
  for (char& c : ext) c = char(tolower(static_cast<unsigned char>(c)));
  return ext;
}

// A read may return fewer bytes than asked for, so it is repeated until n are there. End of file
// or an error gives false, and the bytes read up to then stay consumed.
bool ReadExact(int fd, void* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = read(fd, static_cast<uint8_t*>(out) + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += size_t(got);
  }
  return true;
}

// Little-endian, whatever the machine: bytes 10 01 00 00 (hexadecimal) give 272. Each byte is
// widened before the shift so that a high top byte does not overflow a signed int.
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr int64_t kMicro = 1000000;

}  // namespace

// Reads from the descriptor's present position and returns at the first thing that does not fit,
// with the fields filled up to then. The avih data is passed over in pieces, 4 bytes for the frame
// time, 28 skipped, 8 for the size and 16 skipped, 56 in all, which leaves the descriptor at the
// first stream list.
LAVIHeaderInfo LReadAVIHeaderInfo(int fd) {
  LAVIHeaderInfo info;
  uint8_t b[64];
  if (fd < 0 || !ReadExact(fd, b, 12) || memcmp(b, "RIFF", 4) != 0 || memcmp(b + 8, "AVI ", 4) != 0) return info;
  if (!ReadExact(fd, b, 12) || memcmp(b, "LIST", 4) != 0 || memcmp(b + 8, "hdrl", 4) != 0) return info;
  if (!ReadExact(fd, b, 8) || memcmp(b, "avih", 4) != 0) return info;
  if (!ReadExact(fd, b, 4)) return info;
  info.microSecPerFrame = U32(b);
  if (lseek(fd, 28, SEEK_CUR) < 0 || !ReadExact(fd, b, 8)) return info;
  info.width = U32(b);
  info.height = U32(b + 4);
  if (lseek(fd, 16, SEEK_CUR) < 0) return info;
  // The stream lists: the first "strh" of type "vids" names the handler.
  for (int lists = 0; lists < 1000; lists++) {
    if (!ReadExact(fd, b, 12) || memcmp(b, "LIST", 4) != 0 || memcmp(b + 8, "strl", 4) != 0) return info;
    for (int chunks = 0; chunks < 100000; chunks++) {
      if (!ReadExact(fd, b, 8)) return info;
      const int32_t size = int32_t(U32(b + 4));
      if (memcmp(b, "strh", 4) == 0) {
        // The type and the handler take 8 bytes, so a shorter header cannot hold them.
        if (size < 8) return info;
        if (!ReadExact(fd, b + 8, 4)) return info;
        if (memcmp(b + 8, "vids", 4) == 0) {
          if (!ReadExact(fd, b + 12, 4)) return info;
          // Upper case makes "tscc" and "TSCC" the same value; the first letter goes into the
          // lowest byte, the order LFFMPEGCanReadFile uses for its comparison.
          info.handler = 0;
          for (int i = 0; i < 4; i++) info.handler |= uint32_t(toupper(b[12 + i])) << (8 * i);
          return info;
        }
        if (lseek(fd, size - 4, SEEK_CUR) < 0) return info;
      } else if (memcmp(b, "LIST", 4) == 0) {
        // A list inside this one ends it. The 8 bytes just read are given back, because the outer
        // loop reads the whole 12-byte list header again.
        if (lseek(fd, -8, SEEK_CUR) < 0) return info;
        break;
      } else {
        // A negative size would move the descriptor backward. Chunks are padded to an even length:
        // a size of 5 skips 6 bytes, a size of 4 skips 4.
        if (size < 0) return info;
        if (lseek(fd, (int64_t(size) + 1) & ~int64_t(1), SEEK_CUR) < 0) return info;
      }
    }
  }
  return info;
}

LAVIHeaderInfo LFFMPEGGetAVIHeaderInfo(const char* path) {
  const int fd = LOpenNamedFileForReading(path);
  if (fd < 0) return LAVIHeaderInfo();
  const LAVIHeaderInfo info = LReadAVIHeaderInfo(fd);
  close(fd);
  return info;
}

// Decides by extension, and opens the file only for .avi and .ram. True therefore means that the
// file is not ruled out, not that FFmpeg will open it.
bool LFFMPEGCanReadFile(const char* path) {
  if (!path || !*path) return false;
  const std::string ext = LowerExtension(path);
  if (ext == ".wpp" || ext == ".jp2" || ext == ".tif") return false;
  if (ext == ".avi") {
    const uint32_t tscc = uint32_t('T') | uint32_t('S') << 8 | uint32_t('C') << 16 | uint32_t('C') << 24;
    return LFFMPEGGetAVIHeaderInfo(path).handler != tscc;
  }
  if (ext == ".ram") {
    const int fd = LOpenNamedFileForReading(path);
    if (fd < 0) return false;
    uint8_t b[4];
    const bool ok = ReadExact(fd, b, 4) && b[0] == '.' && (b[1] == 'r' || b[1] == 'R');
    close(fd);
    return ok;
  }
  return true;
}

bool LIsOpenDMLAviDescriptor(int fd) {
  uint8_t b[12];
  while (fd >= 0 && ReadExact(fd, b, 12) && memcmp(b, "RIFF", 4) == 0) {
    if (memcmp(b + 8, "AVIX", 4) == 0) return true;
    // The size counts the 4-byte form type that was already read. For a size of 1000, 996 bytes
    // remain before the next RIFF header; a size of 4 or less has nothing to skip and ends the
    // walk.
    const uint32_t size = U32(b + 4);
    if (size <= 4 || lseek(fd, off_t(size - 4), SEEK_CUR) < 0) return false;
  }
  return false;
}

bool LIsOpenDMLAviFile(const char* path) {
  if (LowerExtension(path) != ".avi") return false;
  const int fd = LOpenNamedFileForReading(path);
  if (fd < 0) return false;
  const bool result = LIsOpenDMLAviDescriptor(fd);
  close(fd);
  return result;
}

// Zero stands for every failure: a file ruled out by name or header, one that does not open, and
// one without a video stream.
int64_t LFFMPEGProbeDurationMs(const char* path) {
  if (!LFFMPEGCanReadFile(path)) return 0;
  char buffer[1040];
  snprintf(buffer, sizeof(buffer), "%s", path);
  AVFormatContext* format = nullptr;
  if (LFFMPEGOpenInputFile(&format, buffer) != 0) return 0;
  const int stream = LFFMPEGFindBestVideoStream(format);
  const int64_t result = stream >= 0 ? LFFMPEGGetStreamDurationMs(format, stream) : 0;
  LFFMPEG_avformat_close_input(&format);
  return result;
}

int64_t LFFMPEGGetFileDurationMs(const char* path) {
  if (!LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat)) return 0;
  return LFFMPEGProbeDurationMs(path);
}

LFFMPEGInput::LFFMPEGInput() { m_output.SetFrameRate(30.0); }

// Only this object's references are dropped. Frames that still show a picture keep its buffers
// through LFFMPEGPicture's count, even after the decoder and the container are gone.
LFFMPEGInput::~LFFMPEGInput() {
  ClearSeekPictures();
  ReleaseCurrent();
  for (AVFrame* f : m_queued) LFFMPEG_av_frame_free(&f);
  m_queued.clear();
  LFFMPEG_av_frame_free(&m_received);
  LFFMPEG_av_frame_free(&m_last);
  LFFMPEG_av_frame_free(&m_converted);
  LFFMPEG_av_frame_free(&m_deinterlaced);
  if (m_converter) LFFMPEG_sws_freeContext(m_converter);
  if (m_videoDecoder) {
    LFFMPEG_avcodec_close(m_videoDecoder);
    LFFMPEG_avcodec_free_context(&m_videoDecoder);
  }
  LFFMPEG_avformat_close_input(&m_format);
}

bool LFFMPEGInput::Seek(int64_t) { return false; }

// This and Seek only fail here. A derived reader has to supply this one for video, since
// InitVideoOutputFormat calls it for the first picture.
bool LFFMPEGInput::DecodeNextVideoFrame(int64_t, bool, LFFMPEGPacketInfo*) { return false; }

AVStream* LFFMPEGInput::GetVideoStream() const {
  if (!m_format || m_videoStream < 0 || unsigned(m_videoStream) >= m_format->nb_streams) return nullptr;
  return m_format->streams[m_videoStream];
}

// The source holds a counted reference to the input, while the input keeps only a plain pointer
// back. The source's destructor calls this so that the pointer does not outlive it.
void LFFMPEGInput::ForgetVideoSource(LFFMPEGVideoSource* source) {
  if (m_source == source) m_source = nullptr;
}

bool LFFMPEGInput::Open(const char* path) {
  if (m_format || !LFFMPEGCanReadFile(path)) return false;
  if (LFFMPEGOpenInputFile(&m_format, path) != 0) return false;
  if (m_format->iformat && strcasecmp(m_format->iformat->name, "swf") == 0) {
    // The container reader tells no duration: the header does.
    m_swf = true;
    int fd = LOpenNamedFileForReading(path);
    // The shared lock is not waited for: when another holder has the file locked exclusively, the
    // open fails at once.
    bool ok = fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) == 0;
    LSWFFile swf;
    ok = ok && swf.Read(&fd);
    if (fd >= 0) close(fd);
    const int stream = ok ? LFFMPEGFindBestVideoStream(m_format) : -1;
    if (stream < 0) {
      LFFMPEG_avformat_close_input(&m_format);
      return false;
    }
    const double rate = LSWFFrameRate(swf.header.frameRate);
    // The frame count becomes a length in microseconds: 300 frames at 25 per second give
    // 12,000,000, which is 12 seconds.
    m_format->duration = int64_t(double(swf.GetFrameCount()) * kMicro / rate);
    AVStream* video = m_format->streams[stream];
    video->duration = swf.GetFrameCount();
    video->nb_frames = 1;
    // One index entry so that the start can be sought.
    LFFMPEG_av_add_index_entry(video, 0, 0, 0, 0, AVINDEX_KEYFRAME);
  }
  return true;
}

// Works once per input, after Open. Failures give the null source, and protected tracks get one
// with its own error so that the caller can tell them apart.
LVideoSourcePtr LFFMPEGInput::OpenVideoStream(const LCountedPtr<LFFMPEGInput>& handle) {
  LFFMPEGInput* input = handle.Get();
  if (!input || !input->m_format || input->m_videoDecoder) return LVideoSourcePtr();
  const int index = LFFMPEGFindBestVideoStream(input->m_format);
  if (index < 0) return LVideoSourcePtr();
  AVStream* stream = input->m_format->streams[index];
  const uint32_t tag = stream->codecpar->codec_tag;
  if (tag == MKTAG('d', 'r', 'm', 'i') || tag == MKTAG('d', 'r', 'm', 's'))
    return LVideoSourcePtr(new LVideoSourceNull(kVideoErrorProtected));
  const AVCodec* codec = LFFMPEG_avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* decoder = LFFMPEGMakeDecoderContext(stream, codec);
  if (!decoder) return LVideoSourcePtr();
  decoder->thread_count = LFFMPEGGetDecoderThreadCount(stream->codecpar->codec_id);
  if (LFFMPEG_avcodec_open2(decoder, codec, nullptr) != 0 || decoder->pix_fmt == AV_PIX_FMT_NONE ||
      !(input->m_received = LFFMPEG_av_frame_alloc())) {
    LFFMPEG_avcodec_close(decoder);
    LFFMPEG_avcodec_free_context(&decoder);
    return LVideoSourcePtr();
  }
  // Set only now that the decoder is open, because the other methods take a non-null
  // m_videoDecoder to mean that video can be decoded.
  input->m_videoDecoder = decoder;
  input->m_videoStream = index;
  LVideoFormat& out = input->m_output;
  const int width = decoder->width, height = decoder->height;
  const int code = AVPixelFormatToLImageFormat(decoder->pix_fmt);
  out.Set(code < 0 ? 0 : code, width, height);
  out.SetFrameRate(LFFMPEGGetStreamFrameRate(input->m_format, index));
  out.SetMaxFrameRate(LFFMPEGGetStreamBaseFrameRate(input->m_format, index));
  const AVRational display = LFFMPEGGetStreamDisplayAspect(input->m_format, index, width, height);
  // Pixel aspect is display aspect times height over width. A 16:9 picture of 720 by 576 gives 16
  // * 576 : 9 * 720, or 9216 : 6480, which is 64:45. The products are made in 64 bits before they
  // are narrowed.
  if (display.num && display.den && width && height)
    out.SetPixelAspect(LRational{int(int64_t(display.num) * height), int(int64_t(display.den) * width)});
  input->m_openFormat = decoder->pix_fmt;
  // Times count from the container's start: with a start time of 1,400,000 the offset is
  // -1,400,000, and a picture stamped 1.4 s shows at 0.
  if (input->m_format->start_time != AV_NOPTS_VALUE) input->m_offsetUs = -input->m_format->start_time;
  // Made after m_output is filled in, because the source's constructor takes its format from
  // there.
  auto* source = new LFFMPEGVideoSource(handle, LFFMPEGGetStreamDurationMs(input->m_format, index));
  input->m_source = source;
  return LVideoSourcePtr(source);
}

int LFFMPEGInput::GetRotation() const { return LFFMPEGGetStreamRotation(m_format, m_videoStream); }

int64_t LFFMPEGInput::OffsetInStreamBase() const {
  const AVStream* stream = GetVideoStream();
  return stream ? LFFMPEG_av_rescale_q(m_offsetUs, AVRational{1, kMicro}, stream->time_base) : 0;
}

// Decodes one picture, since the real line strides are known only from a decoded one, and gives
// the finished format to the source. Without a video decoder there is nothing to settle and it
// succeeds. With one it can succeed only once, because m_source is cleared at the end; whatever
// else the source needs through m_source must be set before. The picture stays ready for the first
// read.
bool LFFMPEGInput::InitVideoOutputFormat() {
  if (!m_format) return false;
  m_videoEnded = m_soundEnded = m_inputExhausted = false;
  if (!m_videoDecoder) return true;
  if (!m_source) return false;
  if (!DecodeNextVideoFrame(-1, false, nullptr)) return false;
  if (!m_current) return false;
  const AVRational aspect = LFFMPEGGetStreamPixelAspect(m_format, m_videoStream);
  if (aspect.num > 0 && aspect.den > 0) m_output.SetPixelAspect(LRational{aspect.num, aspect.den});
  const AVFrame* picture = m_current->GetFrame();
  if (m_output.IsPlanar())
    m_output.SetPlaneLayout(uint64_t(picture->linesize[0]), uint64_t(picture->linesize[1]),
                            uint64_t(picture->linesize[2]));
  else
    m_output.Set(m_output.GetPixelFormat(), m_output.GetWidth(), m_output.GetHeight(),
                 uint64_t(std::abs(picture->linesize[0])));
  m_source->SetFormat(m_output);
  m_source = nullptr;
  return true;
}

void LFFMPEGInput::ReleaseCurrent() {
  if (m_current) m_current->Release();
  m_current = nullptr;
}

void LFFMPEGInput::ClearSeekPictures() {
  LFFMPEG_av_frame_free(&m_pending);
  LFFMPEG_av_frame_free(&m_after);
}

// Feeds one packet and accepts at most one picture; a null or empty packet drains the decoder. A
// negative result is a decoder error. Zero also covers packets that were ignored: those of another
// stream, and any offered while m_frameReady is set, so callers must clear that flag first.
int LFFMPEGInput::DecodeVideoPacket(AVPacket* packet, bool adjustTimes, bool decode, int* gotPicture,
                                    int64_t forcedTime) {
  if (gotPicture) *gotPicture = 0;
  LFFMPEGLibrary* lib = LFFMPEGLibrary::Get();
  AVStream* stream = GetVideoStream();
  if (!m_videoDecoder || !stream || m_frameReady) return 0;
  if (packet && packet->size > 0 && packet->stream_index != m_videoStream) return 0;
  const bool drain = !packet || packet->size == 0;
  if (!drain && m_waitingForKey) {
    // Packets before the first key frame are dropped and counted, since decoding cannot start
    // cleanly from them.
    if (!(packet->flags & AV_PKT_FLAG_KEY)) {
      m_skippedPackets++;
      return 0;
    }
    m_waitingForKey = false;
  }
  // Packet times: shifted by the offset, then the last and expected times.
  if (!drain) {
    // The decoder gets the packet as it is; its times with the offset feed
    // the time model (and go out with a copied packet).
    const int64_t offset = OffsetInStreamBase();
    const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts + offset : AV_NOPTS_VALUE;
    if (dts != AV_NOPTS_VALUE) m_lastPacketUs = LFFMPEG_av_rescale_q(dts, stream->time_base, AVRational{1, kMicro});
    if (!decode) {
      packet->dts = dts;
      if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
    }
  }
  if (!decode) {
    // Packet copying: only the time model.
    if (!drain) {
      m_frameTimeMs = LFFMPEG_av_rescale_q_rnd(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts,
                                               stream->time_base, AVRational{1, 1000}, AV_ROUND_UP);
      m_frameReady = true;
      m_decodedSinceSeek = true;
    }
    if (gotPicture) *gotPicture = 1;
    return 0;
  }
  if (!lib->avcodec_send_packet || !lib->avcodec_receive_frame) return -1;
  int sent = 0;
  if (drain) {
    // The null packet that begins draining is sent once; later calls only collect what is left.
    // The flag must be cleared when the decoder is flushed, or its next end would never be
    // drained.
    if (!m_drainSent) sent = lib->avcodec_send_packet(m_videoDecoder, nullptr);
    m_drainSent = true;
  } else {
    sent = lib->avcodec_send_packet(m_videoDecoder, packet);
  }
  // Every picture the decoder has ready; a send refused for lack of room
  // is made again once they are out.
  for (int round = 0; round < 2; round++) {
    for (;;) {
      if (lib->avcodec_receive_frame(m_videoDecoder, m_received) < 0) break;
      AVFrame* picture = LFFMPEG_av_frame_alloc();
      if (!picture) break;
      // The filled frame goes to the queue and the empty one takes its place, so each queued
      // picture owns its own references.
      std::swap(picture, m_received);
      m_queued.push_back(picture);
    }
    if (sent != kLFFMPEGTryAgain || drain) break;
    sent = lib->avcodec_send_packet(m_videoDecoder, packet);
  }
  // An error from sending is reported only when no picture is waiting; otherwise the pictures go
  // out first. End of stream is no error here, as it is what a drained decoder answers.
  if (sent < 0 && sent != AVERROR_EOF && m_queued.empty()) return sent;
  if (m_queued.empty()) return 0;
  // Only the oldest picture is accepted; the others wait for TakeQueuedPicture. gotPicture says
  // that one came out, not that it will be shown: AcceptPicture may drop it, and m_frameReady
  // tells which.
  AVFrame* picture = m_queued.front();
  m_queued.pop_front();
  const int64_t forcedUs =
      forcedTime >= 0 ? LFFMPEG_av_rescale_q(forcedTime, stream->time_base, AVRational{1, kMicro}) : -1;
  AcceptPicture(picture, true, adjustTimes, forcedUs);
  if (gotPicture) *gotPicture = 1;
  return 0;
}

bool LFFMPEGInput::TakeQueuedPicture(bool adjustTimes) {
  if (m_queued.empty() || m_frameReady) return false;
  AVFrame* picture = m_queued.front();
  m_queued.pop_front();
  // No forced time is passed on: a picture that waited in the queue is timed by its own
  // timestamps.
  AcceptPicture(picture, true, adjustTimes, -1);
  return true;
}

int64_t LFFMPEGInput::PictureTime(AVFrame* picture, bool adjustTimes, int64_t forcedTimeUs) {
  AVStream* stream = GetVideoStream();
  int64_t us;
  // A forced time skips the checks below and leaves m_offsetUs as it is.
  if (forcedTimeUs >= 0) {
    us = forcedTimeUs;
  } else {
    int64_t ts = picture->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = picture->pts;
    if (ts != AV_NOPTS_VALUE) {
      us = LFFMPEG_av_rescale_q(ts, stream->time_base, AVRational{1, kMicro}) + m_offsetUs;
    } else {
      // A picture without any timestamp gets the time expected after the last one, or else the
      // last time, or else zero.
      us = m_expectedUs != AV_NOPTS_VALUE ? m_expectedUs : m_lastPictureUs != AV_NOPTS_VALUE ? m_lastPictureUs : 0;
    }
    // The first picture far from the start: the whole time line starts
    // there.
    if (!m_firstPictureChecked) {
      m_firstPictureChecked = true;
      // Done for one picture only. If it comes at 25 s, the offset drops by 25,000,000 and it
      // shows at 0; the next one, stamped 25.04 s, then shows at 0.04 s. Up to 10 seconds either
      // way is kept as it is.
      if (us > 10 * kMicro || us < -10 * kMicro) {
        m_offsetUs -= us;
        us = 0;
        m_expectedUs = AV_NOPTS_VALUE;
      }
    }
    // Discontinuities: a picture far from where the stream should be lands
    // on the expected time, and so do all after it.
    if (adjustTimes && m_expectedUs != AV_NOPTS_VALUE && m_lastPictureUs != AV_NOPTS_VALUE) {
      const bool matroska = m_format->iformat && strstr(m_format->iformat->name, "matroska");
      const AVRational base = stream->r_frame_rate;
      // How far behind the last picture a time may fall: 10 s for Matroska, otherwise three frame
      // periods, 120,000 at 25 per second. With the last picture at 5,000,000 and 5,040,000
      // expected, one at 4,900,000 is kept. One at 4,800,000 is moved to 5,040,000, and the offset
      // grows by 240,000 for those after it.
      const int64_t tolerance = matroska ? 10 * kMicro : base.num ? int64_t(base.den) * 3 * kMicro / base.num : 1;
      if (us < m_expectedUs - 10 * kMicro || us > m_expectedUs + 10 * kMicro || us + tolerance < m_lastPictureUs) {
        const int64_t d = us - m_expectedUs;
        m_offsetUs -= d;
        us -= d;
      }
    }
  }
  m_lastPictureUs = us;
  // The next picture one frame period on.
  int64_t period = 0;
  if (picture->pkt_duration > 0)
    period = LFFMPEG_av_rescale_q(picture->pkt_duration, stream->time_base, AVRational{1, kMicro});
  else if (stream->r_frame_rate.num > 0)
    period = int64_t(stream->r_frame_rate.den) * kMicro / stream->r_frame_rate.num;
  m_expectedUs = us + period;
  // Rounded up like the times: a period of 33,366 microseconds becomes 34 ms. With neither a
  // packet duration nor a frame rate it is zero, and the next picture is expected at this one's
  // time.
  m_frameDurationMs = (period + 999) / 1000;
  // Milliseconds rounded up, as the stream's own time would be.
  return us >= 0 ? (us + 999) / 1000 : -((-us) / 1000);
}

void LFFMPEGInput::AcceptPicture(AVFrame* picture, bool decode, bool adjustTimes, int64_t forcedTimeUs) {
  // Timed before anything can drop the picture, so the offset and the expected time follow even
  // those that are not shown.
  const int64_t time = PictureTime(picture, adjustTimes, forcedTimeUs);
  LFFMPEG_av_frame_free(&m_last);
  // Takes ownership of the picture. It is kept whether shown or not, because its decode time is
  // read from here afterwards.
  m_last = picture;
  if (m_seeking) {
    // The current frame time holds the seek target.
    AVFrame* copy = LFFMPEG_av_frame_alloc();
    if (!copy || LFFMPEG_av_frame_ref(copy, picture) < 0) {
      LFFMPEG_av_frame_free(&copy);
      return;
    }
    // With a target of 100 and pictures at 60, 80 and 120, the first two only replace m_pending.
    // The one at 120 goes to m_after and ends the search, and 80 is converted as the last at or
    // before the target. A picture at exactly 100 would end it at once. m_frameTimeMs keeps the
    // target; the real times are in m_pendingTime and m_afterTime.
    if (time <= m_frameTimeMs) {
      LFFMPEG_av_frame_free(&m_pending);
      m_pending = copy;
      m_pendingTime = time;
      if (time < m_frameTimeMs) return;  // before the target: not shown yet
    } else {
      LFFMPEG_av_frame_free(&m_after);
      m_after = copy;
      m_afterTime = time;
    }
    if (decode && !ConvertPicture(m_pending ? m_pending : m_after)) return;
  } else {
    // Keeps the shown time from going backward. The first picture after a seek is exempt, as
    // m_decodedSinceSeek is still false then.
    if (time < m_frameTimeMs && m_decodedSinceSeek) return;  // behind the current picture
    if (decode && !ConvertPicture(picture)) return;
    m_frameTimeMs = time;
  }
  m_frameReady = true;
  m_decodedSinceSeek = true;
}

AVFrame* LFFMPEGInput::DeinterlacePicture(AVFrame* source) {
  const int format = source->format;
  // The full-range forms filter like their video-range ones.
  const bool yuv420 = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
  const bool yuv422 = format == AV_PIX_FMT_YUV422P || format == AV_PIX_FMT_YUVJ422P;
  const int width = source->width, height = source->height;
  // The filter is used only for planar 4:2:0 and 4:2:2 with both sides a multiple of 4. The first
  // picture that does not fit turns it off for the rest of the input.
  if ((!yuv420 && !yuv422) || width % 4 != 0 || height % 4 != 0) {
    m_deinterlaceOff = true;
    return source;
  }
  // The copy is reused while no frame holds it and its layout still fits.
  if (m_deinterlaced && (!LFFMPEG_av_frame_is_writable(m_deinterlaced) || m_deinterlaced->format != format ||
                         m_deinterlaced->width != width || m_deinterlaced->height != height))
    LFFMPEG_av_frame_free(&m_deinterlaced);
  LFFMPEGLibrary* lib = LFFMPEGLibrary::Get();
  if (!m_deinterlaced) {
    m_deinterlaced = LFFMPEG_av_frame_alloc();
    if (m_deinterlaced) {
      m_deinterlaced->format = format;
      m_deinterlaced->width = width;
      m_deinterlaced->height = height;
      if (!lib->av_frame_get_buffer || lib->av_frame_get_buffer(m_deinterlaced, 32) < 0)
        LFFMPEG_av_frame_free(&m_deinterlaced);
    }
  }
  // The filter works in place, so it gets a copy: the decoder may still use the source's buffers
  // to predict later pictures.
  bool filtered = m_deinterlaced && LFFMPEG_av_frame_copy(m_deinterlaced, source) >= 0 &&
                  LFFMPEG_av_frame_copy_props(m_deinterlaced, source) >= 0;
  // Chroma planes have half the width, and half the height only in 4:2:0. For 720 by 576 that is
  // 360 by 288, or 360 by 576 in 4:2:2.
  for (int plane = 0; filtered && plane < 3; plane++)
    filtered = LDeinterlacePlane(m_deinterlaced->data[plane], uint64_t(m_deinterlaced->linesize[plane]),
                                 plane ? width / 2 : width, plane && yuv420 ? height / 2 : height);
  if (!filtered) {
    LFFMPEG_av_frame_free(&m_deinterlaced);
    m_deinterlaceOff = true;
    return source;
  }
  // Still owned by this object, like the source returned on the other paths; the caller takes its
  // own reference and frees neither.
  return m_deinterlaced;
}

bool LFFMPEGInput::ConvertPicture(AVFrame* source) {
  if (!source || source->width <= 0 || source->height <= 0) return false;
  if (source->interlaced_frame && !m_deinterlaceOff) source = DeinterlacePicture(source);
  // Without a size from the container the first picture sets it, and later pictures of another
  // size are scaled to it.
  if (m_output.GetWidth() <= 0 || m_output.GetHeight() <= 0) {
    m_output.Set(m_output.GetPixelFormat(), source->width, source->height);
    if (source->sample_aspect_ratio.num > 0 && source->sample_aspect_ratio.den > 0)
      m_output.SetPixelAspect(LRational{source->sample_aspect_ratio.num, source->sample_aspect_ratio.den});
  }
  const int width = m_output.GetWidth(), height = m_output.GetHeight();
  const int code = AVPixelFormatToLImageFormat(source->format);
  if (source->width != width || source->height != height) m_layoutChanged = true;
  AVFrame* shown = nullptr;
  if (code >= 0 && code == int(m_output.GetPixelFormat()) && source->width == width && source->height == height) {
    // The decoded picture itself.
    shown = LFFMPEG_av_frame_alloc();
    if (!shown || LFFMPEG_av_frame_ref(shown, source) < 0) {
      LFFMPEG_av_frame_free(&shown);
      return false;
    }
  } else {
    // Converted to the output format at the first picture's size (a picture
    // whose size changed is scaled back to it).
    const AVPixelFormat target = AVPixelFormat(LImageFormatToAVPixelFormat(int(m_output.GetPixelFormat())));
    if (target == AV_PIX_FMT_NONE) return false;
    // The scaler is made for one source format and size, so any change of these needs a new one. A
    // failed attempt leaves it null and is tried again with the next picture.
    if (!m_converter || m_converterFormat != source->format || m_converterWidth != source->width ||
        m_converterHeight != source->height) {
      if (m_converter) LFFMPEG_sws_freeContext(m_converter);
      m_converter = LFFMPEG_sws_getContext(source->width, source->height, AVPixelFormat(source->format), width, height,
                                           target, SWS_FAST_BILINEAR);
      m_converterFormat = source->format;
      m_converterWidth = source->width;
      m_converterHeight = source->height;
      if (!m_converter) return false;
    }
    // The output picture is reused while no frame holds it.
    LFFMPEGLibrary* lib = LFFMPEGLibrary::Get();
    // Same rule as for the deinterlaced copy: a buffer that a frame still holds is left to it, and
    // a new one is allocated.
    if (m_converted && !LFFMPEG_av_frame_is_writable(m_converted)) LFFMPEG_av_frame_free(&m_converted);
    if (!m_converted) {
      m_converted = LFFMPEG_av_frame_alloc();
      if (!m_converted) return false;
      m_converted->format = target;
      m_converted->width = width;
      m_converted->height = height;
      if (!lib->av_frame_get_buffer || lib->av_frame_get_buffer(m_converted, 32) < 0) {
        LFFMPEG_av_frame_free(&m_converted);
        return false;
      }
    }
    if (LFFMPEG_sws_scale(m_converter, source->data, source->linesize, 0, source->height, m_converted->data,
                          m_converted->linesize) < 0)
      return false;
    shown = LFFMPEG_av_frame_alloc();
    if (!shown || LFFMPEG_av_frame_ref(shown, m_converted) < 0) {
      LFFMPEG_av_frame_free(&shown);
      return false;
    }
  }
  // The old picture is let go only now that the new one is complete, so a failed conversion leaves
  // the earlier picture current.
  ReleaseCurrent();
  m_current = new LFFMPEGPicture(shown);
  m_current->Retain();
  return true;
}

bool LFFMPEGInput::AttachPictureToFrame(LVideoFrame& frame) {
  if (!m_current) return false;
  const AVFrame* picture = m_current->GetFrame();
  LImageFormat format = m_output;
  const bool planar = format.IsPlanar();
  if (planar) {
    // The strides come from this picture and not from m_output, because a later buffer may be laid
    // out differently from the first.
    const uint64_t strides[3] = {uint64_t(picture->linesize[0]), uint64_t(picture->linesize[1]),
                                 uint64_t(picture->linesize[2])};
    format.Set(format.GetPixelFormat(), format.GetWidth(), format.GetHeight(), strides, 1);
  } else {
    format.Set(format.GetPixelFormat(), format.GetWidth(), format.GetHeight(), uint64_t(picture->linesize[0]));
  }
  format.SetPixelAspect(m_output.GetPixelAspect());
  LImageBuffer& image = frame.GetImage();
  const uint8_t* key = planar ? reinterpret_cast<uint8_t*>(m_current->GetPlaneTable()) : picture->data[0];
  // The frame already holds this very picture, as when it is read again after a seek to the same
  // place: only the format and time are renewed. The key is the plane table's address for planar
  // formats, the first plane's for packed ones.
  if (image.MatchesStore(kLImageBufferStorePixelBuffer, uint64_t(uintptr_t(key)))) {
    image.SetFormat(format);
    frame.SetTime(m_frameTimeMs);
  } else {
    frame.AttachStore(format, new LFFMPEGPictureStore(m_current, planar), uint64_t(picture->linesize[0]),
                      uint64_t(planar ? picture->linesize[1] : 0), uint64_t(planar ? picture->linesize[2] : 0),
                      m_frameTimeMs);
  }
  // Opens the way for the next picture; without this, decoding would go on answering with the same
  // one.
  m_frameReady = false;
  return true;
}

// The format given here is the one known from the container; InitVideoOutputFormat replaces it
// with the strides of a real picture.
LFFMPEGVideoSource::LFFMPEGVideoSource(const LCountedPtr<LFFMPEGInput>& input, int64_t durationMs) : m_input(input) {
  SetDuration(durationMs);
  SetFormat(input->GetOutputFormat());
}

LFFMPEGVideoSource::~LFFMPEGVideoSource() {
  if (m_input) m_input->ForgetVideoSource(this);
}

bool LFFMPEGVideoSource::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (!m_input) return false;
  const int64_t wait = waitMs == kVideoWaitForever ? -1 : int64_t(waitMs);
  if (m_input->ReadVideoFrame(owner, frame, wait)) return true;
  // A length the container did not tell is learned at the end: with the last picture at 9,960 ms
  // lasting 40 ms, the duration becomes 10,000. A read that fails for another reason leaves it
  // unknown.
  if (GetDuration() == kVideoDurationUnknown && m_input->IsVideoEnded())
    SetDuration(m_input->GetCurrentFrameTime() + m_input->GetLastFrameDuration());
  return false;
}

bool LFFMPEGVideoSource::Seek(int64_t timeMs) { return m_input && m_input->Seek(timeMs); }
