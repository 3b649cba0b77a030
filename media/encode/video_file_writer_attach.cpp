// Encoder choice of the video file writer, its encoding steps and the
// writer-backed sinks.
#include <algorithm>
#include <cstring>
#include <thread>

#include "media/encode/avi_writer.h"
#include "media/encode/encoder_tables.h"
#include "media/encode/ffmpeg_audio_encoder.h"
#include "media/encode/ffmpeg_file_writer.h"
#include "media/encode/ffmpeg_video_encoder.h"
#include "media/encode/m2ts_writer.h"
#include "media/encode/mp4_writer.h"
#include "media/encode/riff_structures.h"
#include "media/encode/writer_sinks.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"
#include "media/video/video_frame.h"

namespace {

// Sizes the encoders take: even width and height.
void MakeEven(LVideoFormat& format) {
  // Adding the lowest bit rounds an odd size up and leaves an even one alone: 853 becomes 854, 480
  // stays 480. The image format is rebuilt only when a side changed, and the pixel aspect is
  // carried over by hand because the new format is made from pixel format and size alone.
  const int w = format.GetWidth() + (format.GetWidth() & 1);
  const int h = format.GetHeight() + (format.GetHeight() & 1);
  if (w != format.GetWidth() || h != format.GetHeight()) {
    LImageFormat image(format.GetPixelFormat(), w, h);
    image.SetPixelAspect(format.GetPixelAspect());
    format.SetImageFormat(image);
  }
  // Written as a negated comparison so that NaN is replaced too, along with zero and negative
  // rates.
  if (!(format.GetFrameRate() > 0)) format.SetFrameRate(30.0);
}

// Returns null on failure, with the encoder's reason already stored in the writer, so callers just
// return -1. The thread count is read here, which is why it has to be set on the writer before an
// attach method runs.
std::unique_ptr<LVTVideoEncoder> NewHardwareEncoder(LVideoFileWriter& writer, const LVideoFormat& format) {
  auto encoder = std::make_unique<LVTVideoEncoder>(writer.GetSettings(), format, writer.GetEncoderThreadCount());
  if (encoder->HasFailed()) {
    writer.SetError(encoder->GetErrorText());
    return nullptr;
  }
  return encoder;
}

}  // namespace

// Rounds the caller's format in place, installs the encoder, then declares the stream with a
// bitmap header. Returns the stream index, or -1 when the writer is of another kind or the encoder
// fails.
int LVideoFileWriter::AttachVideoEncoderAVI(LVideoFormat& format) {
  auto* avi = dynamic_cast<LAVIFileWriter*>(m_writer);
  if (m_writerKind != kLVideoWriterAVI || !avi) return -1;
  MakeEven(format);
  std::unique_ptr<LVTVideoEncoder> encoder = NewHardwareEncoder(*this, format);
  if (!encoder) return -1;
  SetVideoEncoder(std::move(encoder));
  LBitmapInfoHeader header{};
  header.biSize = 40;
  header.biWidth = format.GetWidth();
  header.biHeight = format.GetHeight();
  header.biPlanes = 1;
  // Twelve bits per pixel is the 4:2:0 average, and biSizeImage below follows from it: 320 x 240 x
  // 3 / 2 = 115200 bytes.
  header.biBitCount = 12;
  // The code is stored lowest byte first, so 0x48, 0x32, 0x36, 0x34 read as H, 2, 6, 4 in the
  // file.
  header.biCompression = 0x34363248;  // "H264"
  header.biSizeImage = uint32_t(format.GetWidth() * format.GetHeight() * 3 / 2);
  return avi->AddVideoStream(header, format.GetFrameRate());
}

int LVideoFileWriter::AttachVideoEncoder(LVideoFormat& format) {
  if (m_writerKind != kLVideoWriterISO || !m_writer) return -1;
  MakeEven(format);
  VideoEncoderParams params;
  if (!m_settings.GetEncoderParams(params)) return -1;
  if (params.videoCodec == kLCodecMPEG4) {
    // The MPEG-4 encoder is set up for planar I420, so the caller's format is changed to it.
    // CreateWriterVideoSink gives that format to the sink, which is how the frame source learns
    // what to deliver.
    LImageFormat image(kLPixelFormatI420, format.GetWidth(), format.GetHeight());
    image.SetPixelAspect(format.GetPixelAspect());
    format.SetImageFormat(image);
    auto encoder = std::make_unique<LFFMPEGMPEG4Encoder>();
    if (encoder->Setup(format) && encoder->IsReady())
      SetVideoEncoder(std::move(encoder));
    else {
      SetError(encoder->GetErrorText());
      SetVideoEncoder(nullptr);
    }
  } else if (params.videoCodec == kLCodecH264 || params.videoCodec == kLCodecHEVC) {
    std::unique_ptr<LVTVideoEncoder> encoder = NewHardwareEncoder(*this, format);
    if (!encoder) return -1;
    SetVideoEncoder(std::move(encoder));
  }
  // Stays -1 when the container is neither the own MP4 writer nor the libavformat one, and that
  // counts as failure below.
  int index = -1;
  auto* ffmpeg = dynamic_cast<LFFMPEGFileWriter*>(m_writer);
  if (m_mp4Writer)
    index = m_mp4Writer->AddVideoTrack(format);
  else if (ffmpeg)
    index = ffmpeg->AddVideoStream(format);
  if (index < 0) return index;
  // The muxers of libavformat read the parameter sets when they write their
  // header, so the record goes to them now (Flash video and MP4 need it as
  // much as Matroska); the own writers take it when the file is completed.
  const uint8_t* config = nullptr;
  int size = 0;
  // An encoder without a record is no failure: the chain stops there and the index is returned.
  // Only a record that SetVideoConfig turns down makes the attach fail.
  if (ffmpeg && m_videoEncoder && m_videoEncoder->GetConfigurationRecord(config, size) && !SetVideoConfig(config, size))
    return -1;
  return index;
}

// Unlike the AVI and ISO variants this adds no stream to the container; success is reported with
// the fixed video stream number.
int LVideoFileWriter::AttachVideoEncoderM2TS(LVideoFormat& format) {
  if (m_writerKind != kLVideoWriterM2TS || !m_writer) return -1;
  MakeEven(format);
  std::unique_ptr<LVTVideoEncoder> encoder = NewHardwareEncoder(*this, format);
  if (!encoder) return -1;
  SetVideoEncoder(std::move(encoder));
  return LM2TSFileWriter::kVideoStream;
}

// The sound is MP3 here whatever params.audioCodec says. The sample rate must be positive because
// the block size further down is divided by it.
int LVideoFileWriter::AttachSoundEncoderAVI(const VideoEncoderParams& params) {
  auto* avi = dynamic_cast<LAVIFileWriter*>(m_writer);
  if (m_writerKind != kLVideoWriterAVI || !avi || params.sampleRate <= 0) return -1;
  auto encoder =
      std::make_unique<LFFMPEGAudioEncoder>(kLCodecMP3, params.sampleRate, params.channels, params.audioBitrate);
  if (encoder->HasFailed()) {
    SetError(encoder->GetErrorText());
    return -1;
  }
  const int frameSize = encoder->GetFrameSize() > 0 ? encoder->GetFrameSize() : 1152;
  // In kbit/s; 128 stands in for an unset rate so that the header fields derived from it are not
  // zero.
  const int bitRate = params.audioBitrate > 0 ? params.audioBitrate : 128;
  SetAudioEncoder(std::move(encoder));
  // MPEGLAYER3WAVEFORMAT, 30 bytes.
  uint8_t wave[30] = {};
  // Stores the low 16 bits, low byte first, whatever the byte order of the machine; put32 builds
  // on it with the low half first.
  auto put16 = [&](int at, uint32_t v) {
    wave[at] = uint8_t(v);
    wave[at + 1] = uint8_t(v >> 8);
  };
  auto put32 = [&](int at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  // 85 (0x55) is the format tag of MP3 in a WAVE header.
  put16(0, 85);
  put16(2, params.channels);
  put32(4, uint32_t(params.sampleRate));
  // Average bytes per second: 128 kbit/s gives 16000.
  put32(8, uint32_t(bitRate * 1000 / 8));
  put16(12, 1);
  put16(14, 0);
  // Size of the MP3 fields that follow the 18-byte basic header: 18 + 12 makes the 30 bytes of the
  // array.
  put16(16, 12);
  put16(18, 1);
  put32(20, 4);
  // Bytes in one MP3 frame of 1152 samples, rounded down: 128 kbit/s gives 384 at 48000 Hz and 417
  // at 44100 Hz.
  put16(24, uint32_t(bitRate * 144000 / params.sampleRate));
  put16(26, 1);
  put16(28, 0);
  (void)frameSize;
  return avi->AddAudioStream(wave, sizeof(wave));
}

int LVideoFileWriter::AttachSoundEncoder(const VideoEncoderParams& params) {
  if (m_writerKind != kLVideoWriterISO || !m_writer) return -1;
  // The own MP4 and MOV writers carry MP3 or AAC; the libavformat muxers
  // get the settings' codec, so that the stream is declared with the codec
  // its packets have.
  int32_t codec = params.audioCodec == kLCodecMP3 ? kLCodecMP3 : kLCodecAAC;
  if (!m_mp4Writer && params.audioCodec != kLCodecNone && LFFMPEGIsEncoderAvailable(params.audioCodec))
    codec = params.audioCodec;
  // Built before the stream is added, since the muxer wants the encoder's frame size and the
  // configuration below comes from it.
  auto encoder = std::make_unique<LFFMPEGAudioEncoder>(codec, params.sampleRate, params.channels, params.audioBitrate);
  if (encoder->HasFailed()) {
    SetError(encoder->GetErrorText());
    return -1;
  }
  int index = -1;
  if (m_mp4Writer)
    index = m_mp4Writer->AddAudioTrack(params.sampleRate, params.channels);
  else if (auto* ffmpeg = dynamic_cast<LFFMPEGFileWriter*>(m_writer))
    index = ffmpeg->AddAudioStream(params.sampleRate, params.channels, 0, encoder->GetFrameSize(), codec);
  // MP3 passes no configuration. Other codecs hand theirs to a libavformat muxer whenever it is
  // not empty, but to the own MP4 writer only if storesAudioConfig is set. A refusal turns the
  // whole attach into a failure.
  if (index >= 0 && codec != kLCodecMP3 && (params.storesAudioConfig || !m_mp4Writer) &&
      !encoder->GetConfig().empty() && !SetAudioConfig(encoder->GetConfig().data(), int(encoder->GetConfig().size())))
    index = -1;
  // On failure the writer's audio encoder is left as it was and the new one is destroyed on
  // return.
  if (index >= 0) SetAudioEncoder(std::move(encoder));
  return index;
}

// Uses only the sample rate and channel count; codec and bit rate in params have no effect on
// LPCM.
int LVideoFileWriter::AttachPcmBlurayEncoder(const VideoEncoderParams& params) {
  if (m_writerKind != kLVideoWriterM2TS || !m_writer) return -1;
  auto encoder = std::make_unique<LPcmBlurayAudioEncoder>(params.sampleRate, params.channels);
  if (encoder->HasFailed()) {
    SetError("Blu-ray LPCM takes 48, 96 or 192 kHz with one or two channels");
    return -1;
  }
  SetAudioEncoder(std::move(encoder));
  return LM2TSFileWriter::kAudioStream;
}

bool LVideoFileWriter::EncodeVideoFrame(LVideoFrame& frame) {
  // A first picture at 500 ms is encoded twice, once as time 0 and once as 500. The inner call
  // cannot recurse again because time 0 fails this test, and it sets the flag that keeps later
  // frames out.
  if (!m_firstVideoFrameWritten && m_writerKind <= kLVideoWriterISO && frame.GetTime() >= 1) {
    // The file starts with the first picture at time 0.
    const int64_t time = frame.GetTime();
    frame.SetTime(0);
    const bool ok = EncodeVideoFrame(frame);
    // Put back before the result is checked, so the caller's frame keeps its own time even when
    // encoding failed.
    frame.SetTime(time);
    if (!ok) return false;
  }
  m_firstVideoFrameWritten = true;
  if (!m_videoEncoder || !m_writer) {
    SetError("The output has no video encoder");
    return false;
  }
  if (!m_videoEncoder->WriteFrame(frame)) {
    auto* encoder = dynamic_cast<LFFMPEGVideoEncoder*>(m_videoEncoder.get());
    SetError(encoder && encoder->GetErrorText()[0] ? encoder->GetErrorText() : "The video encoder refused a frame");
    return false;
  }
  // One packet for every frame: its buffer goes back and forth with the
  // encoder's, so a steady recording allocates none.
  return WriteReadyVideoPackets(m_videoPacket);
}

// Drains the encoder into the container under the writer's lock until no packet is ready. Having
// no encoder or container counts as nothing to do, not as an error. The packet belongs to the
// caller and is reused on each round, hence the reset.
bool LVideoFileWriter::WriteReadyVideoPackets(LEncodedPacket& packet) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_videoEncoder || !m_writer) return true;
  for (;;) {
    packet.Reset();
    if (!m_videoEncoder->GetPacket(packet)) return true;
    PassVideoConfigEarly();
    if (!WritePacket(&packet, m_videoStream)) {
      SetError(m_writer->GetErrorText()[0] ? m_writer->GetErrorText() : "The container refused a video packet");
      return false;
    }
  }
}

bool LVideoFileWriter::EncodeSound(const float* samples, int frames) {
  LAudioEncoderBase* encoder = m_audioEncoder.get();
  if (!encoder || !m_writer) return false;
  encoder->BeforeWrite(samples, frames);
  for (;;) {
    if (!encoder->Write(samples, frames)) {
      auto* ffmpeg = dynamic_cast<LFFMPEGAudioEncoder*>(encoder);
      SetError(ffmpeg && ffmpeg->HasFailed() ? ffmpeg->GetErrorText() : "The sound encoder refused samples");
      return false;
    }
    bool ok = true;
    LEncodedPacket packet;
    // A refused packet does not end the draining: the remaining ones are still fetched and
    // offered, and the error is set once afterwards.
    for (;;) {
      packet.Reset();
      if (!encoder->GetPacket(packet)) break;
      if (!WritePacket(&packet, m_audioStream)) ok = false;
    }
    if (!ok) SetError(m_writer->GetErrorText()[0] ? m_writer->GetErrorText() : "The container refused a sound packet");
    if (!ok || encoder->IsEnded()) return ok;
  }
}

LVideoFileWriterVideoSink::LVideoFileWriterVideoSink(const LVideoFileWriterPtr& writer, const LVideoFormat& format)
    : m_writer(writer) {
  SetFormat(format);
}

bool LVideoFileWriterVideoSink::WriteFrame(const LVideoFrame& frame) {
  if (HasError()) return false;
  // The cast is needed because the writer may set the time of the first frame to 0 for a moment;
  // it restores it before returning.
  if (!m_writer->EncodeVideoFrame(const_cast<LVideoFrame&>(frame))) {
    SetError(kVideoErrorCannotDeliver);
    return false;
  }
  m_lastFrameTime = frame.GetTime();
  return true;
}

void LVideoFileWriterVideoSink::SetEndTime(int64_t timeMs) { m_writer->SetDuration(timeMs); }

// The writer is closed even if the sink already has an error, and that earlier error still makes
// the result false.
bool LVideoFileWriterVideoSink::Close() {
  if (!m_writer->Close()) m_error = kVideoErrorCannotDeliver;
  return !HasError();
}

LWriterSoundSink::LWriterSoundSink(const LVideoFileWriterPtr& writer, int sampleRate, int channels)
    : LSoundSinkBase(sampleRate, uchar(channels)), m_writer(writer) {}

void LWriterSoundSink::Write(const float* samples, int64_t frames) {
  if (IsRefusing()) return;
  // Blocks of at most 8192 frames.
  for (int64_t done = 0; done < frames;) {
    // The minimum is taken in 64 bits before narrowing, so a huge count cannot overflow int. 20000
    // frames go out as 8192, 8192 and 3616.
    const int n = int(std::min<int64_t>(frames - done, 8192));
    // Samples are interleaved, so the offset in frames is multiplied by the channel count. After a
    // refusal the rest of the block is dropped and later calls return at once.
    if (!m_writer->EncodeSound(samples + done * m_channels, n)) {
      m_flags |= LSoundSinkFlagRefuses;
      return;
    }
    done += n;
    m_framesWritten += n;
  }
}

LVideoSinkPtr CreateWriterVideoSink(const LVideoFileWriterPtr& writer, const LVideoFormat& source) {
  if (!writer || !writer->GetContainerWriter()) return LVideoSinkPtr(kVideoErrorCannotDeliver);
  if (writer->IsMultithreadingAllowed()) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // 8294400 is 3840 x 2160; from that area on half the threads are used, for example 8 of 16.
    if (int64_t(source.GetWidth()) * source.GetHeight() >= 8294400) threads = std::max(1, threads / 2);
    writer->SetEncoderThreadCount(threads);
  }
  // A copy, because the attach methods adjust size, rate or pixel format; the sink is given the
  // adjusted one.
  LVideoFormat format = source;
  int index = -1;
  switch (writer->GetWriterKind()) {
    case kLVideoWriterAVI:
      index = writer->AttachVideoEncoderAVI(format);
      break;
    case kLVideoWriterISO:
      index = writer->AttachVideoEncoder(format);
      break;
    case kLVideoWriterM2TS:
      index = writer->AttachVideoEncoderM2TS(format);
      break;
    default:
      index = writer->GetVideoStreamIndex();
      break;
  }
  // Stored even when negative, so a failed attach also replaces an earlier index.
  writer->SetVideoStreamIndex(index);
  if (index < 0) return LVideoSinkPtr(kVideoErrorCannotDeliver);
  LFFMPEGAddRunningCodec(1);
  return LVideoSinkPtr(new LVideoFileWriterVideoSink(writer, format));
}

// Settles rate, channels and bit rate before the encoder is made. The returned sink expects
// samples in that final layout, which can differ from the rate and channels passed in.
LSoundSink CreateWriterSoundSink(const LVideoFileWriterPtr& writer, int sampleRate, int channels) {
  VideoEncoderParams params;
  if (!writer || !writer->GetContainerWriter() || !writer->GetSettings().GetEncoderParams(params)) return LSoundSink();
  const VideoOutputSettings& settings = writer->GetSettings();
  if (params.sampleRate == 0) params.sampleRate = sampleRate;
  int outChannels = params.channels;
  if (outChannels == 0) outChannels = params.outputChannels;
  // The source is never mixed up to more channels: 6 configured with a stereo source gives 2. For
  // AAC the next line also limits an 8-channel source to 6.
  if (outChannels == 0 || outChannels > channels) outChannels = channels;
  if (params.audioCodec == kLCodecAAC && (outChannels < 0 || outChannels > 6)) outChannels = 6;
  params.channels = uint8_t(outChannels);
  int bitRate = params.audioBitrate;
  if (FormatHasCodecKeys(settings.formatId)) {
    static const int kRates[5] = {64, 128, 160, 192, 320};
    // The clamped quality scale is the index, so it has to stay within 0 to 4.
    bitRate = settings.audioRate.useQualityScale ? kRates[LClampQualityScale(settings.audioRate.qualityScale)]
                                                 : settings.audioRate.bitrate;
  }
  // The configured rate is meant for two channels and scaled from there: 192 gives 96 for mono and
  // 576 for six channels. Halving comes first, so an odd rate loses its last unit.
  bitRate = bitRate / 2 * outChannels;
  // Caps AAC at 4.5 bits per sample and channel, which matters at low sample rates: 8000 Hz mono
  // is held to 36 kbit/s, while 48000 Hz stereo may reach 432.
  if (params.audioCodec == kLCodecAAC) bitRate = std::min(bitRate, int(params.sampleRate * outChannels * 4.5 / 1000));
  params.audioBitrate = bitRate;
  int index = -1;
  switch (writer->GetWriterKind()) {
    case kLVideoWriterAVI:
      index = writer->AttachSoundEncoderAVI(params);
      break;
    case kLVideoWriterISO:
      index = writer->AttachSoundEncoder(params);
      break;
    case kLVideoWriterM2TS:
      index = writer->AttachPcmBlurayEncoder(params);
      break;
    default:
      index = writer->GetAudioStreamIndex();
      break;
  }
  writer->SetAudioStreamIndex(index);
  if (index < 0) return LSoundSink();
  LFFMPEGAddRunningCodec(1);
  return LSoundSink(new LWriterSoundSink(writer, params.sampleRate, outChannels));
}
