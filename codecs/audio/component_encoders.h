// The audio encoders that run as components: Ogg Vorbis, Musepack and AMR
// file writers fed 16-bit PCM through a pipe, the Speex writer that hands a
// finished WAV file to its component, and the AMR-NB frame encoder.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codecs/audio/component_process.h"
#include "media/encode/component_sound_encoder.h"
#include "media/sound/sound_sink.h"

// A sink that sends interleaved 16-bit little-endian PCM to a child's
// standard input; the child's file is complete when the sink goes.
class LSoundSinkPipe : public LSoundSinkBase {
 public:
  // header, when not empty, goes into the pipe before any sample. output,
  // when given, is the open file that the child writes as its standard
  // output; the sink closes it once the child has it.
  LSoundSinkPipe(const std::vector<std::string>& argv, int sampleRate, uchar channels,
                 const std::vector<uint8_t>& header = {}, int output = -1);
  ~LSoundSinkPipe() override;
  void Write(const float* frames, int64_t count) override;

 private:
  LChildProcess m_child;
  std::vector<int16_t> m_buffer;
};

struct OggEncoderSettings {
  bool qualityMode = true;
  uint8_t vbrQuality = 4;
  uint16_t vbrMinBitRate = 96;   // kbit/s
  uint16_t vbrMaxBitRate = 128;  // kbit/s
  uint8_t channels = 2;
  bool stripComments = false;
  bool matchSourceChannels = false;
};
// Reads "OggEncoder" and writes the values back in normal form.
void LoadOggEncoderSettings(OggEncoderSettings& s, uchar sourceChannels);

struct SpeexEncoderSettings {
  int QualityOption = 1;
  int QualityPreset = 8;
  std::string CBRBitrate = "192", VBRBitrate = "192", ABRBitrate = "192";
  bool ApplyAGC = false;
  bool ApplyDenoise = false;
};
void LoadSpeexEncoderSettings(SpeexEncoderSettings& s);

using LSoundTags = std::map<std::string, std::string>;

// The argument vectors, component path first (exposed for the tests of
// their rules); empty when the output path does not fit.
std::vector<std::string> LOggVorbisArguments(const std::string& component, const char* outputPath,
                                             const OggEncoderSettings& s, int& sampleRate, uchar channels,
                                             const LSoundTags* tags);
std::vector<std::string> LSpeexArguments(const std::string& component, const SpeexEncoderSettings& s, int sampleRate,
                                         uchar& channels, int& encodingRate);

// Each gives a refusing sink when the component is missing, the output path
// does not fit, the output cannot be opened or the component cannot be
// started. The output is opened here, as every output file (a new file, or
// the user's own file replaced; never a link, a named pipe or another
// user's file at its name), and the component writes it as its standard
// output ("-" for its output file) rather than opening the name itself.
LSoundSink& LCreateOggVorbisSink(LSoundSink& out, const char* outputPath, const OggEncoderSettings& s, int sampleRate,
                                 uchar channels, const LSoundTags* tags);
LSoundSink& LCreateMusepackSink(LSoundSink& out, const char* outputPath, int quality, int sampleRate, uchar channels);
LSoundSink& LCreateAMRSink(LSoundSink& out, const char* outputPath, int modeRateSelection);
// The component converts a temporary WAV file when the sink goes.
LSoundSink& LCreateSpeexSink(LSoundSink& out, const char* outputPath, const SpeexEncoderSettings& s, int sampleRate,
                             uchar channels);

// AMR-NB mode names by mode index 0 to 7.
const char* LAMRModeName(int mode);

// 16-bit PCM (8000 Hz mono, 160 samples a frame) in, AMR frames in storage
// format out. It is the FFmpeg encoder's AMR-NB encoder (registered at
// load through LSetAMRComponentFactory, or by LAMRInstallComponentEncoder).
class LAMRFrameEncoder : public LComponentSoundEncoder {
 public:
  // Bit rates other than the eight modes' use 7400 bit/s.
  LAMRFrameEncoder(int bitRate, bool& failed);
  ~LAMRFrameEncoder() override;
  int GetFrameSamples() override { return 160; }
  virtual void Write(const void* bytes, size_t length);
  [[nodiscard]] bool WritePCM(const int16_t* samples, size_t count) override;
  // One frame when a whole one is waiting, without blocking; else 0.
  int ReadFrameIfReady(void* buffer) override;
  // One frame, waiting for it; 0 at the end.
  int ReadFrame(void* buffer) override;
  // Ends the PCM stream; the frames still in the pipe stay readable.
  void FinishInput() override;
  [[nodiscard]] bool Finish() override;
  const std::string& GetErrorText() const override { return m_error; }
  // True once the output has reached its end (every frame was read) or the
  // encoder does not run.
  bool IsDrained();
  int64_t GetFrameBytes() const { return m_frameBytes; }
  const char* GetModeName() const { return LAMRModeName(int(m_mode)); }

 private:
  bool ConsumeHeader();
  void Close();

  void SetError(const char* text);

  LChildProcess m_child;
  std::string m_error;
  int64_t m_samplesWritten = 0;
  int64_t m_framesRead = 0;
  bool m_headerConsumed = false;
  bool m_ended = false;
  int64_t m_mode = 4;
  int64_t m_frameBytes = 20;
};

// Makes LAMRFrameEncoder the FFmpeg encoder's AMR-NB encoder (done at load
// too; a program that uses no other part of this file calls it).
void LAMRInstallComponentEncoder();
