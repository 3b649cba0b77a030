// Headerless audio files: samples of one codec whose rate, channels and
// codec the caller states, and telephone-style 4-bit ADPCM voice files.
#pragma once

#include <cstdint>
#include <memory>

#include "codecs/audio/sound_file.h"

// The parameters of a raw file. The match flags matter only to a caller
// creating a writer, which then keeps the source's channels or rate.
struct RawAudioFormat {
  int SampleRate = 44100;
  uchar Channels = 1;
  int Codec = 3;
  bool MatchSourceChannels = false;
  bool MatchSourceSampleRate = false;
};

// Codec numbers, in the order the options dialog lists them.
enum {
  LRawCodecDialogic = 0,
  LRawCodecULaw,
  LRawCodecALaw,
  LRawCodecS16LE,
  LRawCodecU8,
  LRawCodecS8,
  LRawCodecS16BE,
  LRawCodecF32LE,
  LRawCodecF32BE,
  LRawCodecCount,
};
// The codec's name in the options dialog; null outside the list.
const char* LRawCodecName(int codec);

// The 4-bit ADPCM state shared by the voice file reader and writer.
struct LVoxState {
  int index = 0;
  int predictor = 0;  // in units of 2^-17 of full scale
  int Decode(int code);
  int Encode(float sample);
};

// Mono 4-bit ADPCM, two samples a byte (the earlier in the high half).
class LVoxFileReader : public LSoundSourceBase {
 public:
  LVoxFileReader(const char* path, int sampleRate);
  ~LVoxFileReader() override;
  void Read(float* out, int64_t frames) override;
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override;
  void SetPosition(int64_t frame) override;

 private:
  int m_fd = -1;
  int64_t m_position = 0;
  LVoxState m_state;
  int m_pending = -1;  // the low half byte kept from the last read
  std::unique_ptr<uint8_t[]> m_buffer;
};

class LVoxFileWriter : public LSoundSinkBase {
 public:
  LVoxFileWriter(const char* path, int sampleRate);
  ~LVoxFileWriter() override;
  void Write(const float* samples, int64_t count) override;

 private:
  int m_fd = -1;
  LVoxState m_state;
  int m_pending = -1;  // the high half of a byte not written yet
  std::unique_ptr<uint8_t[]> m_buffer;
};

// Codec 0 gives the voice file reader (channels ignored), codecs 1 to 8 the
// reader of their encoding over the whole file; any other codec the shared
// silent source.
LSoundSource OpenRawSoundFile(const char* path, const RawAudioFormat& format);
// The writers of the same codecs; any other codec gives a refusing sink.
LSoundSink CreateRawSoundFileSink(const char* path, const RawAudioFormat& format);
