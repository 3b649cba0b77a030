/*
 * Reads and writes mono GSM speech in blocks of fixed size, 33 bytes for 160 samples or, in WAV
 * files, 65 bytes for 320. The source turns a sample position into a block number, reads that
 * block and decodes it into a one-block cache, keeping the decoder's state while blocks follow one
 * another. The sink gathers samples until a block is full, then encodes and appends it. Its
 * destructor pads the last block with silence and, for WAV, goes back to put the real sizes in the
 * header, so a file is complete only once its sink is gone.
 */
#include "codecs/audio/gsm_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/audio/gsm_codec.h"
#include "codecs/audio/sound_file.h"
#include "core/files/output_file.h"

namespace {

// Blocks of fixed size, each decoding to a fixed number of samples: a raw
// frame (33 bytes, 160 samples) or a WAV pair (65 bytes, 320 samples).
class LSoundSourceGSMBlocks : public LSoundSourceBase {
public:
  LSoundSourceGSMBlocks(int fd, int rate, bool pairs, int64_t dataSize, float peak)
      : LSoundSourceBase(rate, 1, peak), m_fd(fd), m_pairs(pairs) {
    m_blockBytes = pairs ? 65 : 33;
    m_blockSamples = pairs ? 320 : 160;
    // The data begin where the descriptor stands now, so the caller must not move it before
    // construction.
    const off_t here = fd >= 0 ? lseek(fd, 0, SEEK_CUR) : 0;
    m_start = here < 0 ? 0 : here;
    struct stat st;
    // A negative size takes in everything from m_start to the end of the file, or nothing when
    // fstat fails.
    if (dataSize < 0) dataSize = fd >= 0 && fstat(fd, &st) == 0 ? std::max<int64_t>(0, st.st_size - m_start) : 0;
    // Dividing first drops a partial block at the end: 100 raw bytes give 100 / 33 = 3 blocks, so
    // 480 samples.
    m_length = dataSize / m_blockBytes * m_blockSamples;
  }
  ~LSoundSourceGSMBlocks() override {
    if (m_fd >= 0) close(m_fd);
  }

  void Read(float* out, int64_t frames) override {
    // The block arithmetic below needs a position of at least 0, so the samples before the start
    // are dealt with first.
    LFillLeadingSilence(out, frames, m_position, 1);
    while (frames > 0 && m_position < m_length) {
      const int64_t block = m_position / m_blockSamples;
      // A block that cannot be read in full ends the loop, and the rest of the request becomes
      // silence.
      if (block != m_decoded && !Decode(block)) break;
      // From position 470 of 480 raw samples, a request for 20 finds block 2 at offset 150 and
      // copies 10; the fill below adds 10 zeros.
      const int64_t at = m_position - block * m_blockSamples;
      const int64_t n = std::min({frames, m_blockSamples - at, m_length - m_position});
      std::copy(m_samples + at, m_samples + at + n, out);
      out += n;
      frames -= n;
      m_position += n;
    }
    std::fill(out, out + frames, 0.0f);
    // The position moves on by the whole request, even past the end.
    m_position += frames;
  }
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return m_length; }
  // The decoder starts afresh at the block of the position.
  void SetPosition(int64_t frame) override {
    m_position = frame;
    // Forgetting the cached block too means that a jump inside it decodes it again from a reset
    // decoder.
    m_decoded = -1;
    m_next = -1;
  }

private:
  // Blocks decode in order; a jump resets the decoder at the new block.
  bool Decode(int64_t block) {
    // Each frame is decoded with state left by the one before, which fits only the block straight
    // after the last.
    if (block != m_next) m_decoder.Reset();
    uint8_t bytes[65];
    if (pread(m_fd, bytes, size_t(m_blockBytes), m_start + block * m_blockBytes) != m_blockBytes) return false;
    LGSMFrame first, second;
    if (m_pairs) {
      LGSMUnpackPair(bytes, &first, &second);
      m_decoder.Decode(first, m_samples);
      m_decoder.Decode(second, m_samples + 160);
    } else {
      LGSMUnpackFrame(bytes, &first);
      m_decoder.Decode(first, m_samples);
    }
    m_decoded = block;
    m_next = block + 1;
    return true;
  }

  int m_fd;
  bool m_pairs;
  int64_t m_blockBytes, m_blockSamples;
  int64_t m_start = 0;
  int64_t m_length = 0;
  int64_t m_position = 0;
  // The block held in m_samples, and the block that the decoder's state is ready for; -1 matches
  // no block.
  int64_t m_decoded = -1, m_next = -1;
  LGSMDecoder m_decoder;
  float m_samples[320];
};

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

class LGSMWriter : public LSoundSinkBase {
public:
  LGSMWriter(const char* path, int rate, bool wav) : LSoundSinkBase(rate, 1), m_wav(wav) {
    m_blockSamples = wav ? 320 : 160;
    m_fd = LOpenSoundFileForWriting(path, true);
    // The header goes out first with provisional sizes, 40 apart like the final ones; the
    // destructor replaces them.
    if (m_fd < 0 || (wav && !WriteHeader(0xFFFFFFFFu, 0xFFFFFFD7u))) m_flags |= LSoundSinkFlagRefuses;
    m_dataEnd = wav ? 48 : 0;
  }
  ~LGSMWriter() override {
    if (m_fd < 0) return;
    if (m_filled > 0) {
      std::fill(m_input + m_filled, m_input + m_blockSamples, 0.0f);
      WriteBlock(m_input);
    }
    if (m_wav) {
      // The pad byte after odd data, then the real sizes.
      const int64_t data = m_dataEnd - 48;
      const uint8_t pad = 0;
      // An odd number of 65-byte blocks leaves odd data. A refusing sink gets no pad byte, but its
      // header is still rewritten for the whole blocks kept.
      bool ok = IsRefusing() || (data & 1) == 0 || pwrite(m_fd, &pad, 1, m_dataEnd) == 1;
      ok = ok && lseek(m_fd, 0, SEEK_SET) == 0 && WriteHeader(uint32_t(data + 40), uint32_t(data));
    }
    close(m_fd);
  }

  void Write(const float* in, int64_t count) override {
    if (m_fd < 0 || IsRefusing()) return;
    m_framesWritten += count;
    while (count > 0) {
      // Whole blocks are encoded straight from the caller's buffer, but only when no earlier
      // samples wait in m_input, or the order would break.
      if (m_filled == 0 && count >= m_blockSamples) {
        WriteBlock(in);
        in += m_blockSamples;
        count -= m_blockSamples;
        continue;
      }
      const int64_t n = std::min<int64_t>(count, m_blockSamples - m_filled);
      std::copy(in, in + n, m_input + m_filled);
      m_filled += int(n);
      in += n;
      count -= n;
      if (m_filled == m_blockSamples) {
        WriteBlock(m_input);
        m_filled = 0;
      }
    }
  }

private:
  void WriteBlock(const float* samples) {
    if (IsRefusing()) return;
    uint8_t bytes[65];
    LGSMFrame first, second;
    // The encoder carries state between frames, so the first half must be encoded before the
    // second.
    m_encoder.Encode(samples, &first);
    if (m_wav) {
      m_encoder.Encode(samples + 160, &second);
      LGSMPackPair(first, second, bytes);
    } else {
      LGSMPackFrame(first, bytes);
    }
    const int size = m_wav ? 65 : 33;
    if (!LWriteFully(m_fd, bytes, size)) {
      // A full disk: keep the whole blocks before this one.
      m_flags |= LSoundSinkFlagRefuses;
      if (ftruncate(m_fd, m_dataEnd) != 0) {
        // A device: nothing to cut.
      }
      return;
    }
    // Moves only after a complete write, so it marks the end of the last whole block, where a
    // failed write is cut off.
    m_dataEnd += size;
  }

  bool WriteHeader(uint32_t riffSize, uint32_t dataSize) {
    uint8_t h[48];
    memcpy(h, "RIFF", 4);
    Put32(h + 4, riffSize);
    memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 20);
    const uint32_t rate = uint32_t(GetSampleRate());
    const uint16_t fields[2] = {49, 1};
    memcpy(h + 20, fields, 4);
    Put32(h + 24, rate);
    // Average bytes per second, 8000 * 65 / 320 = 1625 at 8000 Hz; the 64-bit product cannot
    // overflow.
    Put32(h + 28, uint32_t(uint64_t(rate) * 65 / 320));
    // Block size, bits per sample (0 for compressed sound), size of the extension, and samples per
    // block. The four values are copied in host byte order.
    const uint16_t more[4] = {65, 0, 2, 320};
    memcpy(h + 32, more, 8);
    memcpy(h + 40, "data", 4);
    Put32(h + 44, dataSize);
    return LWriteFully(m_fd, h, 48);
  }

  int m_fd = -1;
  bool m_wav;
  int m_blockSamples;
  int m_filled = 0;
  int64_t m_dataEnd = 0;
  float m_input[320];
  LGSMEncoder m_encoder;
};

}  // namespace

LSoundSource LGSMFileOpen(const char* path) {
  const int fd = LOpenNamedFileForReading(path);
  if (fd < 0) return LSoundSourceNull::Create(LSoundErrorOpen);
  return LSoundSource(new LSoundSourceGSMBlocks(fd, 8000, false, -1, 65534.0f / 32768.0f));
}

LSoundSource LWavGSMOpen(int* descriptor, uint32_t dataSize, int sampleRate) {
  const int fd = *descriptor;
  *descriptor = -1;
  if (fd < 0) return LSoundSourceNull::Create(LSoundErrorOpen);
  return LSoundSource(new LSoundSourceGSMBlocks(fd, sampleRate, true, dataSize >= 0xFFFFFF01u ? -1 : dataSize, 1.0f));
}

LSoundSink LGSMFileWriterCreate(const char* path) { return LSoundSink(new LGSMWriter(path, 8000, false)); }

LSoundSink LWavGSMFileWriterCreate(const char* path, int sampleRate) {
  return LSoundSink(new LGSMWriter(path, sampleRate, true));
}
