// Decoder components: stream decoders joined by a pipe each way (AMR-NB,
// AAC, AC-3), file decoders that convert a file for the readers (QCP,
// voice-recorder VOC, AMR), and the texts of files that did not open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/audio/component_process.h"
#include "media/sound/sound_source.h"

class LProcessInterface;

class LCodecComponentDecoder {
 public:
  virtual ~LCodecComponentDecoder() = default;
  virtual void Write(const void* data, size_t length) = 0;
  // Bytes delivered into buffer (the caller's largest block); 0 when none.
  virtual size_t Read(void* buffer) = 0;
  virtual int GetSampleRate() { return m_rate; }
  int GetChannels() const { return m_channels; }
  bool IsOpen() const { return m_child.GetReadFd() >= 0; }

 protected:
  // Starts the component with the arguments after its path; false when it
  // is missing or does not start.
  bool Start(const char* component, std::vector<std::string> arguments);
  // The child's output ended or failed: no more audio.
  void Close();

  LChildProcess m_child;
  int m_rate = 8000;
  uint8_t m_channels = 1;
  bool m_headerSent = false;
};

// AMR storage format in, 320 bytes of 16-bit PCM (8000 Hz mono) per frame
// out.
class LAMRComponentDecoder : public LCodecComponentDecoder {
 public:
  explicit LAMRComponentDecoder(bool& failed);
  void Write(const void* data, size_t length) override;
  size_t Read(void* buffer) override;
  // Frames in a run of storage-format frames.
  static int CountFrames(const uint8_t* data, size_t length);

 private:
  int m_frames = 0;
};

// Packets with a 4-byte big-endian length both ways.
class LPacketComponentDecoder : public LCodecComponentDecoder {
 public:
  void Write(const void* data, size_t length) override;
  size_t Read(void* buffer) override;
  // The largest packet Read accepts.
  static constexpr size_t kMaxPacket = 1 << 20;
};

class LAACComponentDecoder : public LPacketComponentDecoder {
 public:
  LAACComponentDecoder(int objectType, int sampleRate, bool& failed);
  // Streams of 24000 Hz or less come out at twice their rate.
  int GetSampleRate() override { return m_rate <= 24000 ? 2 * m_rate : m_rate; }
};

class LAC3ComponentDecoder : public LPacketComponentDecoder {
 public:
  LAC3ComponentDecoder(int sampleRate, bool& failed);
};

struct LDecodePaths {
  char source[260] = {};
  char output[260] = {};
};

// 0 done, 1 stopped (the component is ended before its files go), 2 failed
// (component missing, a path that does not fit, the command did not run).
// The QCP and VOC decoders fill paths.output; AMR writes where the caller
// says.
int LDecodeQCPToWav(LProcessInterface* job, LDecodePaths& paths);
int LDecodeRCAVocToWav(LProcessInterface* job, LDecodePaths& paths);
int LDecodeAMRToWav(LProcessInterface* job, LDecodePaths& paths);

// Sets the job's error text for a file that did not open; returns 0. A name
// that leads to something other than a regular file is said to be what it
// is ("... because it is a named pipe.").
int LReportSoundFileOpenError(LProcessInterface* job, const LSoundSource* source, const char* path,
                              const char* decodedPath);
