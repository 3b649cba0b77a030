// Dictations as sound: each channel of a ".dct" file is a mono GSM WAV
// file, moved through a temporary file so that the WAV reader and writer
// do the coding.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "codecs/audio/dct_file.h"
#include "media/sound/sound_sink.h"
#include "media/sound/sound_source.h"

class LProcessInterface;

// Error of a dictation that is encrypted.
constexpr uchar kDCTErrorEncrypted = 6;

struct DCTEncoderSettings {
  int SampleRate = 22050;
  int Channels = 2;
  bool MatchSourceChannels = false;
  // Reads "DCTEncoder"; the rate snapped to 8000, 11025, 16000 or 22050.
  void Load();
  static int SnapRate(int rate);
};

class LDCTFileReader : public LSoundSourceBase {
 public:
  LDCTFileReader(LProcessInterface& job, const char* path);
  ~LDCTFileReader() override;
  void Read(float* out, int64_t frames) override;
  int64_t GetPosition() override;
  int64_t GetLength() override;
  void SetPosition(int64_t frame) override;

 private:
  struct Channel {
    std::string temp;
    LSoundSource source;
  };
  std::vector<Channel> m_channels;
  std::vector<float> m_buffer;
};

class LDCTFileWriter : public LSoundSinkBase {
 public:
  LDCTFileWriter(int rate, uchar channels, std::unique_ptr<LDCTHeader> header, const char* path);
  // Finishes when Finish was not called.
  ~LDCTFileWriter() override;
  void Write(const float* frames, int64_t count) override;
  // Writes the dictation from the channels' files (once); false, with the
  // refusal flag set and no dictation file, when that failed.
  [[nodiscard]] bool Finish();

 private:
  struct Channel {
    std::string temp;
    LSoundSink sink;
  };
  std::unique_ptr<LDCTHeader> m_header;
  std::string m_path;
  std::vector<Channel> m_channels;
  bool m_finished = false;
};

LSoundSource OpenDCTSoundFile(LProcessInterface& job, const char* path);
// Takes the header over (header is left empty).
LSoundSink CreateDCTSoundFileSink(int rate, uchar channels, std::unique_ptr<LDCTHeader>& header, const char* path);
