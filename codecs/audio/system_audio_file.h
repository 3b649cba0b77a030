// Audio files whose codecs this program does not encode itself, written
// through the FFmpeg libraries: AAC in ADTS and MPEG-4 files, Apple Lossless
// in MPEG-4 and Core Audio files, IMA 4:1 ADPCM in AIFC files, and the sound
// of a QuickTime movie (linear PCM, AAC or Apple Lossless).
#pragma once

#include <cstdint>

#include "media/sound/sound_sink.h"
#include "media/sound/sound_source.h"

constexpr uint32_t LFourCC(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}

// File types and data formats by their four-character codes.
inline constexpr uint32_t kLAudioFileADTS = LFourCC("adts");
inline constexpr uint32_t kLAudioFileM4A = LFourCC("m4af");
inline constexpr uint32_t kLAudioFileCAF = LFourCC("caff");
inline constexpr uint32_t kLAudioFileAIFC = LFourCC("AIFC");
inline constexpr uint32_t kLAudioFileWAVE = LFourCC("WAVE");
inline constexpr uint32_t kLAudioFormatAAC = LFourCC("aac ");
inline constexpr uint32_t kLAudioFormatAACHE = LFourCC("aach");
inline constexpr uint32_t kLAudioFormatAACHEv2 = LFourCC("aacp");
inline constexpr uint32_t kLAudioFormatALAC = LFourCC("alac");
inline constexpr uint32_t kLAudioFormatIMA4 = LFourCC("ima4");
inline constexpr uint32_t kLAudioFormatLinearPCM = LFourCC("lpcm");

struct SystemAudioFileFormat {
  int32_t sampleRate = 44100;
  uint8_t channels = 2;
  uint8_t bitsPerSample = 16;
  bool floatSamples = false;
  bool bigEndian = false;
  uint32_t fileType = 0;
  uint32_t dataFormat = 0;
  int32_t averageBitRate = 128;    // kbit/s
  int32_t vbrQuality = 64;         // 0 to 127
  int32_t bitRateControlMode = 0;  // 0 constant, 1 average, 2 constrained variable, 3 variable
};

// Creates the file (replacing one that exists) and writes its header; the
// request's rate and channels are adjusted in place to what is written (a
// rate below 8000 becomes 8000; HE-AAC version 2 at most 2 channels). A sink
// that cannot write is refusing; a write the file does not take (a full
// disk) makes it refusing too, and the file is finished with what it holds
// when the last handle goes.
void CreateSystemAudioFileSink(LSoundSink& out, const char* path, SystemAudioFileFormat& format);

// The sound of a QuickTime movie: codec kLAudioFormatLinearPCM (sample size
// in bitsPerSample), kLAudioFormatAAC (bit rate in averageBitRate) or
// kLAudioFormatALAC. A rate or channel count of 0 or less, or more than 8
// channels, gives a refusing sink.
void CreateAssetWriterSoundSink(LSoundSink& out, const char* path, const SystemAudioFileFormat& settings);

// Any file the FFmpeg libraries can open, as a source of its first sound
// stream: error 1 when it cannot be opened, 18 when it holds no sound stream
// the libraries can tell the length of, 7 when its codec cannot be decoded.
LSoundSource& OpenSystemAudioFileSource(LSoundSource& out, const char* path);
