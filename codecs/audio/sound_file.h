// Bases of the audio files that hold interleaved samples of one encoding
// behind a header: a reader over an open descriptor and a writer that
// writes its header through a callback, rewritten with the final counts
// when the last handle goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "codecs/audio/sample_encoding.h"
#include "media/sound/sound_sink.h"
#include "media/sound/sound_source.h"

// Reads all of count bytes at the descriptor's offset; the bytes read.
int64_t LReadFully(int fd, void* buffer, int64_t count);
// Writes all of count bytes; false when fewer were written.
[[nodiscard]] bool LWriteFully(int fd, const void* buffer, int64_t count);

// The part of a read that lies before position 0 is silence: fills it and
// moves out, frames and position past it.
void LFillLeadingSilence(float*& out, int64_t& frames, int64_t& position, int channels);

class LSoundFileReader : public LSoundSourceBase {
public:
  // Takes over *descriptor (set to -1). Data start is the descriptor's
  // offset. A data size above 0xFFFFFF00 means unknown: the file size
  // decides the length.
  LSoundFileReader(int* descriptor, int sampleRate, uchar channels, LSampleEncoding encoding, uint64_t dataSize,
                   float peakBound);
  ~LSoundFileReader() override;

  void Read(float* out, int64_t frames) override;
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override;
  void SetPosition(int64_t frame) override;

private:
  int m_fd = -1;
  int64_t m_dataStart = 0;
  int64_t m_bytesPerFrame;
  int64_t m_position = 0;
  int64_t m_length = -1;
  LSampleEncoding m_encoding;
  std::unique_ptr<uint8_t[]> m_buffer;
};

// Hands out a reader of the encoding, or a silent source carrying the
// error when it cannot work.
LSoundSource LOpenSoundFileReader(int* descriptor, int sampleRate, uchar channels, LSampleEncoding encoding,
                                  uint64_t dataSize, float peakBound);

class LSoundFileWriter : public LSoundSinkBase {
public:
  // Writes the header at the descriptor's offset and answers its size in
  // bytes; final is true when the sink is finished. Returns -1 when the
  // header could not be written.
  using HeaderWriter = std::function<int64_t(LSoundFileWriter& writer, bool final)>;

  // Opens (creates or truncates) the path with a shared lock taken without
  // waiting and writes the first header. A file that cannot be opened or
  // written sets LSoundSinkFlagRefuses.
  LSoundFileWriter(const char* path, int sampleRate, uchar channels, LSampleEncoding encoding, HeaderWriter header);
  ~LSoundFileWriter() override;

  // Stores the frames. A short write (a full disk) keeps only the whole
  // frames that reached the file, sets LSoundSinkFlagRefuses and ignores
  // every later write, so the final header counts only what the file holds.
  void Write(const float* frames, int64_t count) override;
  // Shortens the file to frames (never grows it).
  void Truncate(int64_t frames) override;

  int GetDescriptor() const { return m_fd; }
  int64_t GetBytesPerFrame() const { return m_bytesPerFrame; }

private:
  int m_fd = -1;
  int64_t m_bytesPerFrame;
  int64_t m_dataOffset = 0;
  LSampleEncoding m_encoding;
  HeaderWriter m_header;
  std::unique_ptr<uint8_t[]> m_buffer;
};

// Opens a path for writing as every audio writer does: read-write,
// created with mode 0666, close-on-exec, a shared lock without waiting.
// truncate empties the file. -1 on failure.
int LOpenSoundFileForWriting(const char* path, bool truncate);
