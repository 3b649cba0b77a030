/*
 * Decodes a file of compressed sample chunks and plays them one after another as a single source.
 * The opener skips the file's header, then decodes each chunk into an unlinked temporary file of
 * 16-bit samples and adds a reader for it to a list. The sequence source plays such a list part by
 * part, with silence in place of parts that have an error. The part index, the current source and
 * the silence left belong together and are set by MakeCurrent, for reading on and for seeking
 * alike.
 */
#include "codecs/audio/moh_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "codecs/audio/byte_order.h"
#include "codecs/audio/sound_file.h"
#include "core/files/file.h"
#include "core/files/output_file.h"
#include "core/threads/flock_timed.h"
#include "media/sound/sound_convert.h"
#include "media/sound/sound_samples.h"

namespace {

constexpr int kMohRate = 11025;

// The code stream of one chunk, read through a buffer of the file.
class ChunkDecoder {
 public:
  // The sign of the count picks the sample format and its magnitude is the number of samples: -100
  // means 100 samples scaled by 16 rather than 128. Negating in 64 bits keeps the count from
  // overflowing.
  ChunkDecoder(int fd, int fileOut, int32_t count) : m_fd(fd), m_outFd(fileOut), m_twelve(count < 0) {
    m_left = count < 0 ? -int64_t(count) : count;
  }

  // False when the file ended inside the chunk or the check byte differs.
  bool Decode() {
    bool complete = true;
    while (m_left > 0) {
      // Codes come in groups of eight behind a 4-bit width. Width 4 gives a half of 8, so codes 0
      // to 15 stand for -8 to 7. Width 0 reads no bits and gives eight zeros.
      if (m_codesLeft == 0) {
        uint32_t w;
        if (!Bits(4, w)) {
          complete = false;
          break;
        }
        m_width = int(w);
        m_half = m_width == 0 ? 0 : (1 << m_width) / 2;
        m_codesLeft = 8;
      }
      uint32_t k = 0;
      if (m_width > 0 && !Bits(m_width, k)) {
        complete = false;
        break;
      }
      m_codesLeft--;
      m_left--;
      Emit(int16_t(int32_t(k) - m_half));
    }
    // Done before the check, so the samples decoded so far are kept even when the chunk is cut
    // short or damaged.
    Flush();
    uint8_t check;
    // The check byte is the next whole byte, so unused bits of the last code byte are dropped. It
    // is read uncounted to stay out of the sum it is compared with.
    if (!complete || !Byte(check, false)) return false;
    // The position is given back to the file: the next chunk starts here.
    lseek(m_fd, m_pieceStart + off_t(m_pieceUsed), SEEK_SET);
    return check == m_sum;
  }

 private:
  bool Byte(uint8_t& b, bool counted) {
    if (m_pieceUsed == m_pieceSize) {
      // Taken before the read moves the descriptor, so that m_pieceStart plus m_pieceUsed is the
      // file offset of the next unused byte. Decode relies on this to hand the file back.
      m_pieceStart = lseek(m_fd, 0, SEEK_CUR);
      m_pieceSize = size_t(std::max<int64_t>(0, LReadFully(m_fd, m_piece, sizeof m_piece)));
      m_pieceUsed = 0;
      if (m_pieceSize == 0) return false;
    }
    b = m_piece[m_pieceUsed++];
    if (counted) m_sum = uint8_t(m_sum + b);
    return true;
  }
  bool Bits(int n, uint32_t& v) {
    // Bits are taken from the top of each byte. From 0x5A a 4-bit read gives 5 and leaves 1010 for
    // the next one. Older bits stay in m_bits above the count and are masked off.
    while (m_bitCount < n) {
      uint8_t b;
      if (!Byte(b, true)) return false;
      m_bits = m_bits << 8 | b;
      m_bitCount += 8;
    }
    m_bitCount -= n;
    v = (m_bits >> m_bitCount) & ((1u << n) - 1);
    return true;
  }
  // Rebuilds one sample as a prediction from the two before it plus the decoded difference v, then
  // adapts the two weights for the next call.
  void Emit(int16_t v) {
    // In wide arithmetic, then kept to 32 and 16 bits as stored.
    auto update = [&](int16_t& a, int16_t x) {
      // A weight grows when v and the older sample have the same sign and shrinks when they
      // differ. The step stays below 12 either way: v = 10 and x = 10 give 2400 / 201 = 11. The 1
      // avoids dividing by zero.
      const int64_t num = 24 * int64_t(v) * x;
      const int64_t den = int64_t(v) * v + int64_t(x) * x + 1;
      a = int16_t(int32_t(a) + int32_t(num / den));
    };
    // The prediction must use the weights from before this update, so they are copied first.
    const int16_t a1 = m_a1, a2 = m_a2;
    update(m_a1, m_x1);
    update(m_a2, m_x2);
    // Weights are in 256ths and 128 rounds. With x1 = 20, x2 = 10 and both weights 256, the sum is
    // 5248 and the prediction 20.
    const int32_t p = int32_t((int64_t(m_x1) * a1 + (int64_t(a2) - a1) * m_x2 + 128) >> 8);
    int16_t sample, out;
    if (m_twelve) {
      sample = int16_t(p + v);
      out = int16_t(sample * 16);
    } else {
      // The sum wraps to eight bits, so 150 becomes -106. The wrapped value also feeds the next
      // prediction.
      sample = int8_t(p + v);
      out = int16_t(sample * 128);
    }
    m_x2 = m_x1;
    m_x1 = sample;
    m_out[m_outCount++] = out;
    if (m_outCount == 4096) Flush();
  }
  void Flush() {
    if (m_outCount > 0 && !LWriteFully(m_outFd, m_out, int64_t(m_outCount) * 2)) {
      // A full temporary folder: the chunk ends shorter.
    }
    m_outCount = 0;
  }

  int m_fd, m_outFd;
  bool m_twelve;
  int64_t m_left;
  uint8_t m_piece[4096];
  size_t m_pieceSize = 0, m_pieceUsed = 0;
  off_t m_pieceStart = 0;
  uint32_t m_bits = 0;
  int m_bitCount = 0;
  int m_width = 0, m_half = 0, m_codesLeft = 0;
  int16_t m_a1 = 0, m_a2 = 0, m_x1 = 0, m_x2 = 0;
  // The sum starts at 125, so a chunk with no code bytes has 125 as its check byte.
  uint8_t m_sum = 125;
  int16_t m_out[4096];
  int m_outCount = 0;
};

}  // namespace

void LSoundSourceSequenceAppend(LSoundSequenceList& list, const LSoundSource& source) { list.push_back({source, 0}); }

LSoundSourceSequence::LSoundSourceSequence(const LSoundSequenceList& list, int rate, uchar channels)
    : LSoundSourceBase(rate, channels, kLSoundPCM16Bound), m_parts(list) {
  // Parts with an error play as silence and do not count towards the peak.
  float peak = kLSoundPCM16Bound;
  for (const auto& p : m_parts)
    if (p.source->GetError() == LSoundErrorNone) peak = std::max(peak, p.source->GetPeakBound());
  SetPeakBound(peak);
  MakeCurrent(0, 0);
}

bool LSoundSourceSequence::Usable(size_t part) const {
  return part < m_parts.size() && m_parts[part].source->GetError() == LSoundErrorNone;
}

int64_t LSoundSourceSequence::PartLength(size_t part) {
  // The part must be a valid index, since an unusable part still has its duration looked up here.
  if (!Usable(part)) return LMillisecondsToSamples(m_parts[part].durationMs, GetSampleRate());
  const LSoundSourceBase& s = *m_parts[part].source;
  // At our rate.
  return m_parts[part].source->GetLength() * GetSampleRate() / std::max(1, s.GetSampleRate());
}

void LSoundSourceSequence::MakeCurrent(size_t part, int64_t offset) {
  m_part = part;
  m_current.Reset();
  m_silence = 0;
  if (part >= m_parts.size()) return;
  if (Usable(part)) {
    m_current = m_parts[part].source;
    m_current->SetPosition(0);
    LSoundSourceConvertFormat(GetSampleRate(), GetChannels(), m_current);
    // The offset is counted at the sequence's rate, so the seek has to come after the conversion.
    if (offset > 0) m_current->SetPosition(offset);
  } else {
    m_silence = std::max<int64_t>(0, LMillisecondsToSamples(m_parts[part].durationMs, GetSampleRate()) - offset);
  }
}

void LSoundSourceSequence::Read(float* out, int64_t frames) {
  const int channels = GetChannels();
  while (frames > 0 && m_part < m_parts.size()) {
    int64_t n;
    if (!m_current.IsNull()) {
      n = std::min(frames, std::max<int64_t>(0, m_current->GetLength() - m_current->GetPosition()));
      if (n > 0) m_current->Read(out, n);
    } else {
      n = std::min(frames, m_silence);
      std::fill(out, out + n * channels, 0.0f);
      m_silence -= n;
    }
    out += n * channels;
    frames -= n;
    m_position += n;
    // Frames still wanted mean this part is used up. When a read ends exactly at a part's end, the
    // next read gets 0 frames from it and moves on then.
    if (frames > 0) MakeCurrent(m_part + 1, 0);
  }
  // Past the last part the rest is silence, and the position still advances.
  std::fill(out, out + frames * channels, 0.0f);
  m_position += frames;
}

int64_t LSoundSourceSequence::GetLength() {
  if (m_part >= m_parts.size()) return m_position;
  int64_t left =
      m_current.IsNull() ? m_silence : std::max<int64_t>(0, m_current->GetLength() - m_current->GetPosition());
  // The current part counts only with what is left of it, since its played frames are already in
  // m_position.
  for (size_t i = m_part + 1; i < m_parts.size(); i++) left += PartLength(i);
  return m_position + left;
}

void LSoundSourceSequence::SetPosition(int64_t frame) {
  m_position = std::max<int64_t>(frame, 0);
  int64_t left = m_position;
  for (size_t i = 0; i < m_parts.size(); i++) {
    const int64_t length = PartLength(i);
    // With parts of 100 and 50 frames, frame 120 leaves 20 after the first and lands at offset 20
    // of the second. A part of length 0 is passed over.
    if (left < length) {
      MakeCurrent(i, left);
      return;
    }
    left -= length;
  }
  MakeCurrent(m_parts.size(), 0);
}

bool LSoundSourceSequence::IsLive() {
  if (!m_current.IsNull() && m_current->IsLive()) return true;
  for (auto& p : m_parts)
    if (p.source->IsLive()) return true;
  return false;
}

void LSoundSourceSequence::WaitForData(unsigned ms) {
  if (!m_current.IsNull()) return m_current->WaitForData(ms);
  for (size_t i = 0; i < m_parts.size(); i++)
    if (Usable(i)) return m_parts[i].source->WaitForData(ms);
}

LSoundSource& LSoundSourceSequenceCreate(LSoundSource& out, const LSoundSequenceList& list, int rate, uchar channels) {
  return out = LSoundSource(new LSoundSourceSequence(list, rate, channels));
}

LSoundSource& OpenMohSoundFile(LSoundSource& out, const char* path) {
  LSoundSequenceList parts;
  const int fd = LOpenNamedFileForReading(path);
  uint8_t header[22];
  if (fd >= 0 && flocktimed(fd, LOCK_SH, 1000) == 0 && LReadFully(fd, header, 22) == 22 &&
      lseek(fd, off_t(LLoad32LE(header + 4)), SEEK_CUR) >= 0) {
    char folder[260];
    LFile::GetTempFolder(folder);
    for (;;) {
      uint8_t chunk[12];
      // Too few bytes for another chunk head is also how the loop ends at the end of the file.
      if (LReadFully(fd, chunk, 12) != 12) break;
      const int32_t count = int32_t(LLoad32LE(chunk + 4));
      std::string temp = std::string(folder) + "/0XXXXXX.aud";
      int tempFd = mkstemps(temp.data(), 4);
      if (tempFd < 0) break;
      // Only the reader's descriptor keeps the samples.
      unlink(temp.c_str());
      ChunkDecoder decoder(fd, tempFd, count == INT32_MIN ? INT32_MIN + 1 : count);
      const bool good = decoder.Decode();
      // Decoding left the descriptor behind the last sample written, so it is rewound for the
      // reader.
      lseek(tempFd, 0, SEEK_SET);
      LSoundFileReader* reader =
          new LSoundFileReader(&tempFd, kMohRate, 1, LSampleEncoding::S16LE, 0xFFFFFFFFu, kLSoundPCM16Bound);
      LSoundSourceSequenceAppend(parts, LSoundSource(reader));
      // A damaged chunk is still added with what it yielded, but the start of the next one is then
      // not known.
      if (!good) break;
    }
  }
  if (fd >= 0) close(fd);
  // A file that cannot be opened or locked leaves the list empty, and the caller still gets a
  // source, of length 0.
  return LSoundSourceSequenceCreate(out, parts, kMohRate, 1);
}
