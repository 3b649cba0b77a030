// The media file reader over the FFmpeg libraries: LFFMPEGInput (the
// container and the video decoder, ffmpeg_input.h) -> LFFMPEGAudioInput (the
// sound decoding state) -> LFFMPEGReader (packet queues, frames, seeking and
// sound). A file enters the pull graphs as two sources over one counted
// reader, the file video source and LFFMPEGSoundSource, usually pulled from
// two threads: packets are read one at a time under the read lock and routed
// into a video and a sound queue, each with its own lock; a seek holds the
// seek lock, which also guards the sound ring.
//
// Typical use: create (count 1), Open, OpenVideoStream, SelectAudioDecoder
// and OpenAudioDecoder, SetAudioDrop(GetAudioDecoderDelay()),
// InitVideoOutputFormat, then read through the sources.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "codecs/audio/ffmpeg_input.h"
#include "media/sound/sound_source.h"

class LFFMPEGAudioInput : public LFFMPEGInput {
 public:
  ~LFFMPEGAudioInput() override;
  virtual int64_t FillAudio(int64_t frames);
  virtual void ReadAudio(float* out, int64_t frames);
  virtual bool IsAudioActive();

  int GetAudioStreamIndex() const { return m_audioStream; }
  int GetSampleRate() const { return m_sampleRate; }
  int GetChannels() const { return m_channels; }
  // Samples to drop at the start: only for streams that declare no priming
  // of their own (WMA 2: 8200, MP3: 1105 per channel); FFmpeg removes the
  // priming a stream declares.
  int64_t GetAudioDecoderDelay() const;

 protected:
  int m_audioStream = -1;
  AVCodecContext* m_audioDecoder = nullptr;
  // The sample ring: interleaved floats; one slot always stays free.
  std::vector<float> m_ring;
  size_t m_ringRead = 0, m_ringWrite = 0;
  int m_sampleRate = 44100;
  int m_channels = 1;
  int64_t m_audioStartOffsetUs = 0;
  int64_t m_audioCorrectionUs = 0;

  int64_t RingContent() const;
  int64_t RingFree() const;
  void RingClear() { m_ringRead = m_ringWrite = 0; }
  // Appends up to count samples; the number written.
  int64_t RingWrite(const float* samples, int64_t count);
  int64_t RingRead(float* out, int64_t count);
};

class LFFMPEGReader : public LFFMPEGAudioInput {
 public:
  // The ring's capacity: 4,297,729 bytes of 4-byte samples.
  static constexpr int64_t kRingSamples = 4297729 / 4;

  LFFMPEGReader();
  ~LFFMPEGReader() override;

  bool ReadVideoFrame(LProcessInterface* owner, LVideoFrame& frame, int64_t waitMs) override;
  bool Seek(int64_t ms) override;
  bool DecodeNextVideoFrame(int64_t timeLimitMs, bool keyFramesOnly, LFFMPEGPacketInfo* packet) override;
  int64_t FillAudio(int64_t frames) override;
  void ReadAudio(float* out, int64_t frames) override;
  bool IsAudioActive() override;

  // One packet into the queues; false when the input is exhausted.
  bool ReadPacket();
  // The next video packet undecoded (lossless copying).
  bool ReadVideoPacket(LFFMPEGPacketInfo* packet);
  void FlushPacketQueues();

  // The sound stream: -1 the best one (related to the video), else by
  // container id, by position among the (eligible) sound streams, the first
  // eligible one, the first sound stream; -1 when none.
  int SelectAudioStream(int which, bool requireParameters) const;
  // Whether a decoder exists for the chosen stream; componentName (260
  // bytes) is left empty, since the libraries decode every stream they can
  // read themselves.
  bool SelectAudioDecoder(int which, char* componentName, bool requireParameters) const;
  // Opens the chosen stream's decoder and returns the file sound source over
  // reader (a counted reference), or a silent source carrying the error.
  static LSoundSource OpenAudioDecoder(const LCountedPtr<LFFMPEGReader>& reader, int which, bool requireParameters);
  // The same for the stream of that index.
  static LSoundSource OpenAudioStream(const LCountedPtr<LFFMPEGReader>& reader, int streamIndex);
  int CountAudioStreams() const;
  // Samples to drop before the first one handed out; the decoder delay
  // (GetAudioDecoderDelay) is given up again when the stream turns out to
  // declare its priming itself.
  void SetAudioDrop(int64_t samples) {
    m_drop = samples;
    m_fixedDelay = samples > 0 && samples == GetAudioDecoderDelay();
  }
  // Sound-only seek to a sample frame (exact: the samples before it are
  // dropped).
  bool SeekAudioToFrame(int64_t frame);

 private:
  bool SeekAudioOnly(int64_t ms) { return SeekAudioToFrame(int64_t(m_sampleRate) * ms / 1000); }
  void AdjustAudioPacketTimes(AVPacket* packet);
  bool DecodeAudioPacket(AVPacket* packet);
  bool FlushAudioDecoder();
  // A decoded sound frame into the ring (the rest waits in the spill).
  bool WriteSamples(const AVFrame* frame);
  // Moves spilled samples into the ring as far as it has room.
  void DrainSpill();
  AVPacket* TakeQueued(std::list<AVPacket*>& queue, std::recursive_mutex& lock);
  bool DrainVideoDecoder(LFFMPEGPacketInfo* packet);

  AVPacket* m_heldVideo = nullptr;
  std::list<AVPacket*> m_videoQueue, m_soundQueue;
  std::recursive_mutex m_readLock, m_videoQueueLock, m_soundQueueLock, m_seekLock;
  std::vector<float> m_float;
  std::vector<float> m_spill;  // decoded samples waiting for room in the ring
  AVFrame* m_soundFrame = nullptr;
  int64_t m_delivered = 0;
  int64_t m_drop = 0;
  int64_t m_silence = 0;
  int64_t m_seekSample = 0;  // the target of the last seek, in sample frames
  bool m_aligned = false;
  bool m_decodedOnce = false;
  bool m_fixedDelay = false;  // m_drop holds GetAudioDecoderDelay()
  int64_t m_soundClockUs = 0;
  int64_t m_soundExpectedUs = AV_NOPTS_VALUE;
  bool m_soundDrainSent = false;
};

// The file sound source: a thin adapter holding a counted reference to its
// reader. GetLength is the frames read plus what is decoded ahead.
class LFFMPEGSoundSource : public LSoundSourceBase {
 public:
  LFFMPEGSoundSource(const LCountedPtr<LFFMPEGReader>& reader, int rate, uchar channels);
  void Read(float* out, int64_t frames) override;
  int64_t GetPosition() override { return m_start + m_position; }
  int64_t GetLength() override;
  void SetPosition(int64_t frame) override;
  bool IsLive() override;
  LFFMPEGReader* GetReader() const { return m_reader.Get(); }

 private:
  LCountedPtr<LFFMPEGReader> m_reader;
  int64_t m_position = 0;
  int64_t m_start = 0;
};

// A sound stream of a file as a source of known length (the sound file
// tools): the stream's length from the container or, with
// countUnknownLength, by decoding it once; positions before 0 and from the
// length on read as silence; seeks are exact. Its error byte tells failure:
// 1 no file, 18 no such stream or no length, 7 no decoder.
LSoundSource& LOpenFFmpegSoundStream(LSoundSource& out, const char* path, int streamIndex, bool countUnknownLength);
