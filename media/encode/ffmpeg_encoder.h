// LFFMPEGEncoder: the output of every file that does not go through the
// program's own container writers (AVI with MPEG-4 Part 2 or HuffYUV,
// Windows Media, MPEG, 3GP, Flash video, SWF, RealMedia, DV, DivX, Xvid,
// AMV, Ogg, WebM, Matroska with other codecs, the MP4/M4V/MOV variants the
// own writers refuse). It picks the libavformat muxer, derives the codec
// parameters from the output settings, encodes video with libavcodec on the
// video sink's thread and sound on the sound sink's thread, adds subtitle
// streams from a subtitle source, and writes every packet through
// libavformat under one packet lock.
//
// Set-up, in this order: construct, CreateOutput, optionally
// SetSubtitleSource, AddVideoStream, optionally AddSoundStream, WriteHeader.
// Then frames and samples arrive through the sinks. Close (or the last
// release) drains both encoders, writes the trailer and closes the file.
// Any refusal of libavcodec or libavformat stops the sink that met it and
// keeps the reason (GetErrorText); Close then answers false. The movie
// files (3GP, MP4, MOV, M4V and their variants) are written in fragments
// while recording and rewritten as the ordinary file by Close
// (fragmented_movie.h); their muxer gets no packet, and no fragment is
// forced, before every stream has given its first one (a sound stream that
// never does is left out).
//
// A live recording whose video encoder cannot spread a picture over threads
// (Theora) codes on a thread of its own instead: the video sink copies each
// frame into a short queue and returns, so that the capture thread is not
// held for a picture's whole coding (a key frame takes several frame
// periods) and misses none of the pictures due meanwhile. A refusal met there
// stops the sink at its next frame; Close codes what is queued first.
// There a live recording codes Theora with libtheora's own encoder
// (theora_encoder.h) when that loads, raising its speed level while frames
// wait in the queue and lowering it once they no longer do; without it,
// with libavcodec's Theora encoder at its one speed.
//
// libavformat's SWF muxer writes the sound it has been given just before
// each picture, and drops what it still holds at the trailer: sound that
// reaches it after the last picture is lost (the sound encoder's tail, which
// comes only at Close, always is; a durability step that writes the
// interleaving queue between the last picture and the last sound loses
// more). There the newest video packet waits in the encoder until the next
// one comes, and Close writes the last one after all the sound.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/counted_ptr.h"
#include "media/encode/encoded_packet.h"
#include "media/encode/output_settings.h"
#include "media/encode/subtitle_source.h"
#include "media/image/video_format.h"
#include "media/sound/sound_sink.h"
#include "media/video/video_sink.h"

struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVOutputFormat;
struct AVPacket;
struct AVStream;
class LComponentSoundEncoder;
class LDurabilityThread;
class LEncoderThread;
class LFFMPEGAudioEncoder;
class LFFMPEGOutputReadBack;
class LFFMPEGVideoEncoder;
class LFragmentedMovieStart;
class LImageBuffer;
class LTheoraEncoder;
class LVideoEncoderBase;
class LVideoFrame;

// What construction derives from the settings.
struct LFFMPEGEncoderParams {
  int videoCodec = 0;  // LCodecId
  int audioCodec = 0;
  int videoRateMode = 0;  // 0 bit rate, 1 constant quality
  int videoBitrate = 0;   // kbit/s
  int videoMaxBitrate = 0;
  int audioBitrate = 0;     // kbit/s (bit/s for AMR)
  int audioSampleRate = 0;  // 0 keeps the source's
  int audioChannels = 0;    // 0 keeps the source's
  int channelLimit = 0;
  bool dvPal = false;
  bool dvWide = false;
  int forcedWidth = 0;
  int forcedHeight = 0;
  bool pspMuxer = false;
  bool ipodMuxer = false;
  int videoQualityValue = -1;
  int audioQualityValue = -1;
  bool estimateBitrate = false;
};

class LFFMPEGEncoder : public LCountedObject {
 public:
  // Copies the settings and derives the parameters; an AVI output of
  // another type than 0 leaves the encoder not ready (every step fails).
  explicit LFFMPEGEncoder(const VideoOutputSettings& settings);
  LFFMPEGEncoder(const LFFMPEGEncoder&) = delete;
  LFFMPEGEncoder& operator=(const LFFMPEGEncoder&) = delete;

  bool IsReady() const { return m_ready; }
  const LFFMPEGEncoderParams& GetParams() const { return m_params; }

  // Chooses the muxer and allocates the format context; false when not
  // ready, already created or no muxer fits.
  [[nodiscard]] bool CreateOutput(const char* path);
  // The muxer's short name ("" before CreateOutput).
  const char* GetMuxerName() const;
  // Not owned; read while the header is written and on the video thread.
  void SetSubtitleSource(LSubtitleSource* source) { m_subtitles = source; }

  // Adds and opens the video stream. The sink's format is what frames must
  // have (size, pixel layout and rate may differ from source); the error
  // sink (code 2) on failure, the reason in GetErrorText.
  LVideoSinkPtr AddVideoStream(const LVideoFormat& source);
  // Adds and opens the sound stream for samples at sourceRate with
  // sourceChannels. A stream that cannot be had gives the null sink (the
  // video is still recorded), the reason in GetErrorText.
  LSoundSink AddSoundStream(int sourceRate, int sourceChannels);
  // Instead of AddVideoStream, for a lossless copy: a video stream with the
  // parameters of an input stream (codec, size, configuration) and no
  // encoder; its packets come through WriteVideoPacket. False when not
  // ready, a video stream exists or the stream cannot be added.
  [[nodiscard]] bool AddCopiedVideoStream(const AVCodecParameters* parameters, int timeBaseNum, int timeBaseDen);
  // Opens the file and writes the header (subtitle streams first).
  [[nodiscard]] bool WriteHeader();

  // Encodes one frame stamped in ms and writes its packets; with the coding
  // thread, queues a copy (waiting while the queue is full) and answers
  // false once the thread has met a refusal.
  [[nodiscard]] bool EncodeVideoFrame(const LVideoFrame& frame);
  // Whether video is coded on a thread of its own (known after WriteHeader).
  bool HasVideoThread() const { return m_queued; }
  // Encodes interleaved float frames and writes their packets.
  [[nodiscard]] bool EncodeSound(const float* samples, int64_t frames);
  // Writes an already encoded video packet whose stamps count
  // SetPacketTimeBase units (1/1 by default).
  [[nodiscard]] bool WriteVideoPacket(const LEncodedPacket& packet);
  void SetPacketTimeBase(int num, int den);
  // Writes the subtitle items due by timeMs.
  [[nodiscard]] bool EncodeSubtitles(int64_t timeMs);

  // libavformat's result for one packet (0 = success), under the packet lock.
  int WritePacket(AVPacket* packet);

  // Drains the encoders, writes the trailer and closes the file; once
  // (later calls answer the same). True when every step succeeded.
  [[nodiscard]] bool Close();
  // The first failure ("" when none).
  std::string GetErrorText() const;
  // Why AddSoundStream gave the null sink ("" when it did not).
  const std::string& GetSoundErrorText() const { return m_soundError; }

  // libavcodec's video context; null for libtheora's own encoder.
  AVCodecContext* GetVideoContext() const;
  // libtheora's own encoder when the live Theora video goes through it
  // (null otherwise); read its figures after Close or between frames.
  const LTheoraEncoder* GetTheoraEncoder() const { return m_theora.get(); }
  AVStream* GetVideoStream() const { return m_videoStream; }
  AVStream* GetSoundStream() const { return m_soundStream; }
  const LVideoFormat& GetInputFormat() const { return m_input; }

 protected:
  ~LFFMPEGEncoder() override;

 private:
  LCountedPtr<LFFMPEGEncoder> Self();
  void Derive();
  // The coding of one frame on the calling thread.
  bool EncodeVideoFrameNow(const LVideoFrame& frame);
  // Starts the coding thread when the live recording's encoder needs one.
  void StartVideoThread();
  // The coding thread's loop: the queued frames in order until the queue is
  // empty and the end was asked.
  void RunVideoThread();
  // Lets the thread code what is queued and waits for its end.
  void StopVideoThread();
  void Fail(const std::string& text);
  void Fail(const char* what, int code);
  // A live Theora stream through libtheora's own encoder for input (its
  // size and rate settled); false when that encoder is not to be had (the
  // caller goes on with libavcodec's), else sink is the stream's sink or
  // the error sink.
  bool AddTheoraStream(const LVideoFormat& input, LVideoSinkPtr& sink);
  // The video encoder in use, libavcodec's or libtheora's.
  LVideoEncoderBase* GetVideoCoder() const;
  bool WriteVideoImage(const LImageBuffer& image, int64_t timeMs);
  std::string GetVideoErrorText(const char* otherwise) const;
  bool WriteEncoderPacket(LEncodedPacket& packet, AVStream* stream, AVCodecContext* context, int index);
  // One packet to libavformat, its stamps turned into the stream's time base.
  bool WriteMuxerPacket(const LEncodedPacket& packet, AVStream* stream, int index);
  // Keeps a copy of a video packet in place of the one held, which goes to
  // the muxer (m_holdsLastPicture).
  bool HoldPicture(const LEncodedPacket& packet);
  // At Close: the sound the interleaving queue holds to the muxer, then the
  // picture held.
  bool WriteHeldPicture();
  bool DrainVideo();
  bool DrainSound();
  LSoundSink AddComponentSoundStream(int bitRate);
  bool DrainComponentSound(bool wait);
  bool EncodeComponentSound(const float* samples, int64_t frames);
  bool CreateSubtitleStreams();
  bool EncodeSubtitleItem(size_t track, LSubtitleItem& item);
  void FreeContext();
  // At Close: the fragmented file rewritten in the ordinary layout in its
  // place (fragmented_movie.h); a failure keeps it and fails the output.
  void FinishFragments();
  // Every durability period after the header (durable_output.h): the muxer's output
  // buffer to the file, then fdatasync.
  void MakeDurable();

  VideoOutputSettings m_settings;
  LFFMPEGEncoderParams m_params;
  bool m_ready = false;
  std::string m_path;
  std::string m_muxer;
  const AVOutputFormat* m_format = nullptr;
  AVFormatContext* m_context = nullptr;
  bool m_headerWritten = false;
  bool m_ioOpen = false;
  // The movie muxer writes fragments while recording (set by WriteHeader;
  // then m_syncFd is the output's descriptor), and the finished file has
  // its movie box at the front.
  bool m_fragmented = false;
  bool m_fastStart = false;
  // A fragmented recording's packets until every stream has begun
  // (fragmented_movie.h; under the packet lock); its output is the context
  // that writes the file.
  std::unique_ptr<LFragmentedMovieStart> m_start;
  // Serves the muxer's reading back of the output (MP4 fast start) from
  // the file's descriptor; set with the output.
  std::unique_ptr<LFFMPEGOutputReadBack> m_readBack;
  LVideoFormat m_input;
  std::unique_ptr<LFFMPEGVideoEncoder> m_video;
  std::unique_ptr<LTheoraEncoder> m_theora;
  AVStream* m_videoStream = nullptr;
  bool m_videoStarted = false;
  std::unique_ptr<LFFMPEGAudioEncoder> m_sound;
  AVStream* m_soundStream = nullptr;
  // The sound encoder component, when libavcodec has no encoder of the
  // sound codec: its packets are stamped in samples.
  std::unique_ptr<LComponentSoundEncoder> m_component;
  int64_t m_componentPts = 0;
  std::vector<int16_t> m_pcm;
  int m_packetTimeNum = 1;
  int m_packetTimeDen = 1;
  int64_t m_packetsWritten = 0;
  // The SWF muxer with a sound stream (set by WriteHeader): the newest video
  // packet waits in m_heldPicture (under the video lock) until the next one
  // or Close.
  bool m_holdsLastPicture = false;
  bool m_hasHeldPicture = false;
  LEncodedPacket m_heldPicture;

  LSubtitleSource* m_subtitles = nullptr;
  struct SubtitleStream {
    size_t track;
    AVCodecContext* context;
    AVStream* stream;
  };
  std::vector<SubtitleStream> m_subtitleStreams;
  std::vector<uint8_t> m_subtitleBuffer;

  // The one lock of the output's packets, from the video and the sound
  // thread. Each side's encoder is used under its own lock, which Close
  // takes too (order: video, sound, packets).
  std::recursive_mutex m_packetLock;
  std::mutex m_videoLock;
  std::mutex m_soundLock;
  mutable std::mutex m_errorLock;
  std::string m_error;
  std::string m_soundError;
  std::atomic<bool> m_failed{false};
  std::atomic<bool> m_closed{false};
  bool m_closeResult = false;
  std::unique_ptr<LDurabilityThread> m_durability;
  int m_syncFd = -1;  // the output file, opened again for fdatasync

  // The coding thread and its queue: a ring of frames whose pixels serve
  // again; the slots from m_queueHead on (m_queueCount of them) are the
  // thread's, the others the video sink's.
  static constexpr size_t kVideoQueueFrames = 8;
  // Set once by WriteHeader, before any frame.
  bool m_queued = false;
  std::mutex m_videoThreadLock;  // its start and its end
  std::unique_ptr<LEncoderThread> m_videoThread;
  std::mutex m_queueLock;
  std::condition_variable m_queueChanged;
  std::vector<LVideoFrame> m_queue;
  size_t m_queueHead = 0;
  size_t m_queueCount = 0;
  bool m_queueEnding = false;
  bool m_queueEnded = false;
};

using LFFMPEGEncoderPtr = LCountedPtr<LFFMPEGEncoder>;

// The sinks hold a counted reference to the encoder.
class LFFMPEGVideoSink : public LVideoSinkBase {
 public:
  LFFMPEGVideoSink(const LFFMPEGEncoderPtr& encoder, const LVideoFormat& format);
  bool WriteFrame(const LVideoFrame& frame) override;
  // Completes the file now (both encoders drained, the trailer written).
  bool Close() override;
  const char* GetErrorText() override;

 private:
  LFFMPEGEncoderPtr m_encoder;
  std::string m_errorText;
};

class LFFMPEGSoundSink : public LSoundSinkBase {
 public:
  LFFMPEGSoundSink(const LFFMPEGEncoderPtr& encoder, int sampleRate, int channels);
  void Write(const float* samples, int64_t frames) override;

 private:
  LFFMPEGEncoderPtr m_encoder;
};
