/*
 * Reads and writes RIFF WAVE sound. ParseWav walks the chunks and leaves the descriptor at the
 * first data byte, which is where the source classes take their start offset from, so nothing may
 * move it in between. The format tag then picks PCM or IMA ADPCM decoding here, or a reader for
 * G.711, GSM or MP3 defined elsewhere. The PCM sink first writes a header with provisional sizes
 * and patches it on destruction; the PCM source recognises such sizes and treats the file as still
 * growing. Both sides share the scheme of several data chunks in a row for sound beyond the 32-bit
 * size limit.
 */
#include "codecs/audio/wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "codecs/audio/gsm_file.h"
#include "codecs/audio/mp3_file.h"
#include "codecs/audio/sound_file.h"
#include "core/files/output_file.h"

namespace {

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened to uint32_t before the shift, since a top byte of 128 or more shifted by 24
// would not fit an int.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
// The low half goes first. Put16 drops all bits above 16, so the first call needs no mask.
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// The first data chunk holds at most this many bytes (so the RIFF size
// stays below 2^32), every further one at most kMoreChunkBytes.
constexpr int64_t kFirstChunkBytes = 0xFFFFFFD8;
// Like the first limit it is even, so a full chunk needs no pad byte and the next header follows
// directly.
constexpr int64_t kMoreChunkBytes = 0xFFFFFFF0;
// 12 bytes of RIFF header, 8 + 18 of format chunk and 8 of data chunk header. The RIFF size leaves
// out the first 8, hence the 38 added to the data size when the header is patched.
constexpr int64_t kPcmHeaderBytes = 46;

// The format chunk as ParseWav leaves it: for an extensible format, tag already holds the
// subformat's tag if that is one of the listed ones.
struct WavFormatRecord {
  uint16_t tag = 0, channels = 0;
  uint32_t rate = 0;
  uint16_t blockAlign = 0, bits = 0;
};

// PCM of 8 or 16 bits over one or more data chunks.
class LSoundSourceWav : public LSoundSourceBase {
public:
  // Expects the descriptor at the first data byte and owns it from here on. All data chunks are
  // listed at once, so that length and seeking need no further parsing.
  LSoundSourceWav(int fd, int rate, uchar channels, int bytesPerSample, uint32_t dataSize)
      : LSoundSourceBase(rate, channels, kLSoundPCM16Bound), m_fd(fd), m_bytesPerSample(bytesPerSample) {
    m_bytesPerFrame = int64_t(bytesPerSample) * GetChannels();
    const off_t here = lseek(fd, 0, SEEK_CUR);
    m_first = here < 0 ? 0 : here;
    m_segments.push_back({m_first, m_first + int64_t(dataSize)});
    m_total = int64_t(dataSize) / m_bytesPerFrame;
    // Further chunks are looked for right after the last data byte, with pread so that the
    // descriptor stays put. The walk ends at the first thing that is not a data chunk.
    for (int64_t at = m_first + int64_t(dataSize);;) {
      uint8_t header[8];
      if (pread(fd, header, 8, at) != 8 || memcmp(header, "data", 4) != 0) break;
      const uint32_t size = Get32(header + 4);
      // LSoundSinkWav writes a further chunk header with size 0 and fills it in only when it
      // finishes, so a zero means the file is still being written and its length is unknown.
      if (size == 0) {
        m_total = -1;
        break;
      }
      m_segments.push_back({at + 8, at + 8 + int64_t(size)});
      m_total += size / m_bytesPerFrame;
      at += 8 + int64_t(size);
    }
    // A size this close to 2^32 in a lone chunk is a placeholder, such as the 0xFFFFFFD9 of an
    // unfinished LSoundSinkWav file. With more chunks behind it, a first chunk of 0xFFFFFFD8 is a
    // true size.
    if (m_segments.size() == 1 && dataSize >= 0xFFFFFF01u) m_total = -1;
    m_offset = m_first;
    lseek(fd, m_first, SEEK_SET);
    m_buffer.reset(new (std::nothrow) uint8_t[size_t(m_bytesPerFrame * kLSoundBlockFrames)]);
    // The source stays usable without its buffer: Read then delivers only silence.
    if (!m_buffer) SetError(LSoundErrorMemory);
  }
  ~LSoundSourceWav() override { close(m_fd); }

  // Fills all the requested frames, with silence where there is no data. Each turn reads at most
  // one block and never crosses a segment end while the length is known.
  void Read(float* out, int64_t frames) override {
    const int channels = GetChannels();
    LFillLeadingSilence(out, frames, m_position, channels);
    while (frames > 0) {
      if (!m_buffer || m_segment >= m_segments.size()) break;
      int64_t want = std::min(frames, kLSoundBlockFrames);
      // With an unknown length neither the total nor the segment end limits the read; it takes
      // what the file holds by now.
      if (m_total >= 0) {
        want = std::min(want, m_total - m_position);
        if (want <= 0) break;
        // Room counts whole frames, so a partial frame at a segment's end is skipped, matching the
        // per-chunk rounding down in m_total.
        const int64_t room = (m_segments[m_segment].second - m_offset) / m_bytesPerFrame;
        if (room <= 0) {
          if (!NextSegment()) break;
          continue;
        }
        want = std::min(want, room);
      }
      const int64_t bytes = LReadFully(m_fd, m_buffer.get(), want * m_bytesPerFrame);
      const int64_t got = bytes / m_bytesPerFrame;
      m_offset += got * m_bytesPerFrame;
      // A read can end inside a frame, for example while the file grows. With 4-byte frames, 10
      // bytes give 2 frames; the descriptor goes back 2 bytes so that the next read starts on a
      // frame.
      if (bytes != got * m_bytesPerFrame) lseek(m_fd, m_offset, SEEK_SET);
      if (m_bytesPerSample == 1)
        LConvertU8ToFloat(out, m_buffer.get(), got * channels);
      else
        LConvertS16ToFloat(out, m_buffer.get(), got * channels);
      out += got * channels;
      frames -= got;
      m_position += got;
      // A short read in a file of known length moves on to the next segment; otherwise the data
      // has ended for now.
      if (got < want && !(m_total >= 0 && NextSegment())) break;
    }
    std::fill(out, out + frames * channels, 0.0f);
    // The position also moves over the silence, so it counts frames delivered rather than frames
    // found.
    m_position += frames;
  }

  int64_t GetPosition() override { return m_position; }

  // May change state: once the writer has patched the size field, the length becomes fixed and
  // IsLive turns false. Until then the result follows the file size and can grow between calls.
  int64_t GetLength() override {
    if (m_total >= 0) return m_total;
    uint8_t size[4];
    // The size field is the 4 bytes before the first sample. Values above 0xFFFFFF00 still count
    // as placeholders, the same border the constructor uses.
    if (m_first >= 4 && pread(m_fd, size, 4, m_first - 4) == 4 && Get32(size) <= 0xFFFFFF00u) {
      m_total = Get32(size) / m_bytesPerFrame;
      m_segments[0].second = m_first + Get32(size);
      return m_total;
    }
    struct stat st;
    if (fstat(m_fd, &st) != 0 || st.st_size < m_first) return 0;
    return (st.st_size - m_first) / m_bytesPerFrame;
  }

  // Keeps the requested frame even when it is negative or past the end; only the file offset is
  // limited to the data.
  void SetPosition(int64_t frame) override {
    m_position = frame;
    int64_t offset = m_first + (frame > 0 ? std::min(GetLength(), frame) * m_bytesPerFrame : 0);
    m_segment = 0;
    // The offset first ignores chunk headers, then gains 8 for each one passed. With segments 46
    // to 146 and 154 to 254 and 1-byte frames, frame 120 starts as 166, passes 146 and becomes
    // 174, which is byte 20 of the second segment. At the very end m_segment equals the segment
    // count, and Read stops there.
    while (m_segment < m_segments.size() && offset >= m_segments[m_segment].second) {
      if (m_segment + 1 < m_segments.size()) offset += 8;
      m_segment++;
    }
    m_offset = offset;
    lseek(m_fd, offset, SEEK_SET);
  }

  bool IsLive() override { return m_total < 0; }

private:
  // On failure m_segment is left at the segment count, which Read takes as the end of the data.
  bool NextSegment() {
    if (++m_segment >= m_segments.size()) return false;
    m_offset = m_segments[m_segment].first;
    lseek(m_fd, m_offset, SEEK_SET);
    return true;
  }

  int m_fd;
  int m_bytesPerSample;
  int64_t m_bytesPerFrame;
  int64_t m_first = 0;
  // File offset of the next frame to read, kept equal to the descriptor's own offset.
  int64_t m_offset = 0;
  int64_t m_position = 0;
  // Length in frames, or -1 while the size is unknown.
  int64_t m_total = 0;
  // File offsets of each data chunk's first byte and of the byte after its last, in file order.
  std::vector<std::pair<int64_t, int64_t>> m_segments;
  size_t m_segment = 0;
  std::unique_ptr<uint8_t[]> m_buffer;
};

// Step size by step index. Large steps follow loud passages, small ones keep quiet passages fine.
const int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Change of the step index by nibble. Bit 3 is only the sign, so both halves are the same: small
// differences lower the index by one, large ones raise it by up to 8.
const int kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Mono IMA ADPCM: blocks of a 4-byte header (predictor, step index) and
// two samples a byte, low nibble first. Blocks are decoded whole, so a
// position can be reached without decoding from the start.
class LSoundSourceImaAdpcm : public LSoundSourceBase {
public:
  LSoundSourceImaAdpcm(int fd, int rate, uint16_t blockAlign, uint32_t dataSize)
      : LSoundSourceBase(rate, 1, kLSoundPCM16Bound), m_fd(fd) {
    const off_t here = lseek(fd, 0, SEEK_CUR);
    m_first = here < 0 ? 0 : here;
    // At least the 4 header bytes, which keeps m_perBlock at 1 or more and the divisions by both
    // values defined.
    m_blockAlign = std::clamp<int64_t>(blockAlign, 4, 32768);
    // One sample from the header and two from each byte after it: 1 + 2 x (256 - 4) = 505 for
    // blocks of 256 bytes.
    m_perBlock = 2 * m_blockAlign - 7;
    int64_t size = dataSize;
    struct stat st;
    // An all-ones size is taken as unknown, and the rest of the file as data.
    if (dataSize == 0xFFFFFFFFu) size = fstat(fd, &st) == 0 ? std::max<int64_t>(0, st.st_size - m_first) : 0;
    const int64_t rest = size % m_blockAlign;
    // A cut-off last block counts if its header is complete. With 256-byte blocks, 600 bytes give
    // 2 x 505 samples and a rest of 88 bytes, which adds 2 x 88 - 7 = 169, so 1179.
    m_total = m_perBlock * (size / m_blockAlign) + (rest >= 4 ? 2 * rest - 7 : 0);
    m_block.resize(size_t(m_perBlock));
    m_bytes.resize(size_t(m_blockAlign));
  }
  ~LSoundSourceImaAdpcm() override { close(m_fd); }

  void Read(float* out, int64_t frames) override {
    for (int64_t i = 0; i < frames; i++, m_position++) {
      out[i] = 0.0f;
      if (m_position < 0 || m_position >= m_total) continue;
      const int64_t block = m_position / m_perBlock;
      // A block that failed stays in m_cached with m_valid 0, so its other samples become silence
      // without another disk read each.
      if (block != m_cached && !Decode(block)) continue;
      const int64_t at = m_position - block * m_perBlock;
      // The 16-bit sample is raised to 20 bits and divided by the largest 20-bit value, so 32767
      // lands just below 1.
      if (at < m_valid) out[i] = float(m_block[size_t(at)] * 16) / 524287.0f;
    }
  }
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return m_total; }
  void SetPosition(int64_t frame) override { m_position = frame; }

private:
  // Every block carries its own start values, so nothing is needed from the block before. pread
  // takes an absolute offset, so the descriptor's position plays no part.
  bool Decode(int64_t block) {
    m_cached = block;
    m_valid = 0;
    const ssize_t got = pread(m_fd, m_bytes.data(), size_t(m_blockAlign), m_first + block * m_blockAlign);
    if (got < 4) return false;
    int predictor = int16_t(Get16(m_bytes.data()));
    // The index comes from the file and is limited to the last entry of kImaSteps.
    int index = std::min<int>(m_bytes[2], 88);
    // The header's predictor is itself the first sample of the block.
    m_block[0] = int16_t(predictor);
    m_valid = 1;
    for (ssize_t b = 4; b < got; b++) {
      for (int shift = 0; shift <= 4; shift += 4) {
        const int nibble = (m_bytes[size_t(b)] >> shift) & 15;
        const int step = kImaSteps[index];
        // The difference is built from an eighth, a quarter, a half and a whole step, each rounded
        // down. Nibble 7 at step 7 gives 0 + 7 + 3 + 1 = 11 and moves the index from 0 to 8, where
        // the step is 16.
        int diff = step >> 3;
        if (nibble & 4) diff += step;
        if (nibble & 2) diff += step >> 1;
        if (nibble & 1) diff += step >> 2;
        predictor = std::clamp(nibble & 8 ? predictor - diff : predictor + diff, -32768, 32767);
        index = std::clamp(index + kImaIndex[nibble], 0, 88);
        if (m_valid < m_perBlock) m_block[size_t(m_valid++)] = int16_t(predictor);
      }
    }
    return true;
  }

  int m_fd;
  int64_t m_first = 0;
  int64_t m_blockAlign;
  int64_t m_perBlock;
  int64_t m_total;
  int64_t m_position = 0;
  // Number of the block in m_block, -1 before the first decode.
  int64_t m_cached = -1;
  // Samples of m_block that were really decoded, fewer than m_perBlock for a short block.
  int64_t m_valid = 0;
  std::vector<int16_t> m_block;
  std::vector<uint8_t> m_bytes;
};

// Deletes its file when it goes, after the source over it.
class LSoundSourceTempWav : public LSoundSourceBase {
public:
  LSoundSourceTempWav(const LSoundSource& inner, const char* path)
      : LSoundSourceBase(inner->GetSampleRate(), inner->GetChannels(), inner->GetPeakBound()),
        m_inner(inner),
        m_path(path) {
    SetError(inner->GetError());
  }
  ~LSoundSourceTempWav() override {
    // Releases this reference to the source before the unlink; as a member it would otherwise go
    // only after the destructor body.
    m_inner.Reset();
    unlink(m_path.c_str());
  }
  void Read(float* out, int64_t frames) override { m_inner->Read(out, frames); }
  int64_t GetPosition() override { return m_inner->GetPosition(); }
  int64_t GetLength() override { return m_inner->GetLength(); }
  void SetPosition(int64_t frame) override { m_inner->SetPosition(frame); }
  bool IsLive() override { return m_inner->IsLive(); }
  void WaitForData(unsigned ms) override { m_inner->WaitForData(ms); }

private:
  LSoundSource m_inner;
  std::string m_path;
};

// Walks the chunks up to the data chunk (up to the format chunk when
// dataSize is null); 0 or the error code. On success the descriptor stands
// at the first data byte.
int ParseWav(int fd, WavFormatRecord* format, uint32_t* dataSize) {
  uint8_t head[12];
  // Anything before the RIFF header is skipped as a chunk of its own. The 12 bytes read include 4
  // of its body, so a size of 9 is rounded to 10 and 6 more are skipped.
  for (;;) {
    if (LReadFully(fd, head, 12) != 12) return LSoundErrorFormat;
    if (memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WAVE", 4) == 0) break;
    const int64_t size = (int64_t(Get32(head + 4)) + 1) & ~int64_t(1);
    if (size < 5 || lseek(fd, size - 4, SEEK_CUR) < 0) return LSoundErrorFormat;
  }
  bool haveFormat = false;
  for (;;) {
    if (LReadFully(fd, head, 8) != 8) return LSoundErrorFormat;
    const uint32_t size = Get32(head + 4);
    // A data chunk before the format chunk is skipped like an unknown one. dataSize cannot be null
    // here, as that case returns once the format is read.
    if (haveFormat && memcmp(head, "data", 4) == 0) {
      *dataSize = size;
      break;
    }
    if (!haveFormat && memcmp(head, "fmt ", 4) == 0) {
      // 16 bytes hold the fields read below; the upper limit is what the record buffer can take.
      if (size < 16 || size > 8192) return LSoundErrorFormat;
      uint8_t record[8192 + 1];
      const int64_t padded = size + (size & 1);
      // Compared with the unpadded size, so a missing pad byte at the end of the file is no error.
      if (LReadFully(fd, record, padded) < size) return LSoundErrorFormat;
      format->tag = Get16(record);
      format->channels = Get16(record + 2);
      format->rate = Get32(record + 4);
      format->blockAlign = Get16(record + 12);
      format->bits = Get16(record + 14);
      const uint16_t extra = size >= 18 ? Get16(record + 16) : 0;
      static const uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
      // An extensible format keeps its real tag in the first two bytes of a GUID whose other 14
      // bytes are fixed. Subformats not listed leave the tag at 0xFFFE, which OpenWavSoundSource
      // refuses.
      if (format->tag == 0xFFFE && extra >= 22 && size >= 40 && memcmp(record + 26, kGuidTail, 14) == 0 &&
          record[25] == 0) {
        const uint16_t sub = Get16(record + 24);
        if (sub == 1 || sub == 2 || sub == 3 || sub == 6 || sub == 7) format->tag = sub;
      }
      haveFormat = true;
      if (!dataSize) return 0;
      continue;
    }
    // Seeking past the end of a regular file succeeds, so a chunk size that is too large shows up
    // as a failed header read on the next turn.
    if (size > 0x7FFFFFFEu || lseek(fd, int64_t(size) + (size & 1), SEEK_CUR) < 0) return LSoundErrorFormat;
  }
  // The channel limit lets the count fit the uchar used from here on. A caller that wants only the
  // format has returned earlier and does not get these checks.
  if (format->channels < 1 || format->channels > 255 || format->rate < 1 || format->rate > 196000)
    return LSoundErrorFormat;
  return 0;
}

}  // namespace

// Always gives a source: on failure one that carries the error code.
LSoundSource& OpenWavSoundSource(LSoundSource& out, const char* path) {
  int fd = LOpenNamedFileForReading(path);
  if (fd < 0) {
    out = LSoundSourceNull::Create(LSoundErrorOpen);
    return out;
  }
  WavFormatRecord format;
  uint32_t dataSize = 0;
  int error = ParseWav(fd, &format, &dataSize);
  if (error == 0) {
    const uchar channels = uchar(format.channels);
    switch (format.tag) {
      case 1:
        // Up to 8 bits are read as one byte a sample, 9 to 16 as two; wider PCM is refused.
        if (format.bits > 16) {
          error = LSoundErrorUnsupported;
          break;
        }
        out = new LSoundSourceWav(fd, int(format.rate), channels, format.bits <= 8 ? 1 : 2, dataSize);
        return out;
      case 6:
      case 7:
        out = LOpenSoundFileReader(&fd, int(format.rate), channels,
                                   format.tag == 6 ? LSampleEncoding::ALaw : LSampleEncoding::MuLaw, dataSize, 1.0f);
        return out;
      case 17:
        if (channels != 1) {
          error = LSoundErrorEncoding;
          break;
        }
        out = new LSoundSourceImaAdpcm(fd, int(format.rate), format.blockAlign, dataSize);
        return out;
      case 49:
        if (channels != 1) {
          error = LSoundErrorEncoding;
          break;
        }
        out = LWavGSMOpen(&fd, dataSize, int(format.rate));
        return out;
      case 85:
        // Layer III frames from the data chunk on, every frame walked once
        // for an exact length.
        out = LMP3FileOpenDescriptor(&fd, true, true);
        return out;
      // These two are known codecs without a decoder here, and get another error than an unknown
      // tag.
      case 34:
      case 69:
        error = LSoundErrorEncoding;
        break;
      default:
        error = LSoundErrorUnsupported;
        break;
    }
  }
  // Reached only by the cases that broke out with an error; those that returned have handed the
  // descriptor on.
  close(fd);
  out = LSoundSourceNull::Create(uchar(error));
  return out;
}

// Stops after the format chunk, so a file without a data chunk can still be described. m_tag is
// set even when a zero field makes the result false.
bool LWavFormatInfo::Load(const char* path) {
  const int fd = LOpenNamedFileForReading(path);
  if (fd < 0) return false;
  WavFormatRecord format;
  const bool read = ParseWav(fd, &format, nullptr) == 0;
  close(fd);
  if (!read) return false;
  m_tag = format.tag;
  return format.tag != 0 && format.channels != 0 && format.rate != 0;
}

const char* LWavFormatInfo::GetFormatName(uint16_t tag) {
  static const struct {
    uint16_t tag;
    const char* name;
  } kNames[] = {
      {0, "Microsoft Unknown Wave Format"},
      {1, "Microsoft PCM Format"},
      {2, "Microsoft ADPCM Format"},
      {3, "IEEE Float"},
      {6, "Microsoft ALAW (CCITT A-Law)"},
      {7, "Microsoft MULAW (CCITT u-Law)"},
      {17, "Intel DVI ADPCM (IMA ADPCM)"},
      {34, "DSP Group True Speech"},
      {49, "Microsoft GSM 6.10"},
      {69, "ITU-T G.726 ADPCM"},
      {85, "MPEG-1 Layer 3 (MP3)"},
      {87, "AMR-NB"},
      {255, "AAC"},
      {61868, "Free Lossless Audio Codec FLAC"},
      {65534, "Extensible wave format"},
      {65535, "In Development / Unregistered"},
  };
  for (const auto& entry : kNames)
    if (entry.tag == tag) return entry.name;
  // A tag that is not in the table gets the name of tag 0.
  return kNames[0].name;
}

void LWavFormatInfo::GetFormatName(char name[260], const char* path) {
  const char* found = Load(path) ? GetFormatName(m_tag) : GetFormatName(0);
  snprintf(name, 260, "%s", found);
}

// The file is deleted with the source even if it could not be opened as WAVE, since the wrapper is
// made in either case.
LSoundSource& OpenTempWavSoundSource(LSoundSource& out, const char* path) {
  LSoundSource inner;
  OpenWavSoundSource(inner, path);
  out = new LSoundSourceTempWav(inner, path);
  return out;
}

namespace {

// 8- or 16-bit PCM; data beyond the first chunk's limit goes into further
// "data" chunks whose sizes are patched when the file is finished.
class LSoundSinkWav : public LSoundSinkBase {
public:
  LSoundSinkWav(const char* path, int rate, uchar channels, int bytesPerSample)
      : LSoundSinkBase(rate, channels), m_bytesPerSample(bytesPerSample) {
    m_bytesPerFrame = int64_t(bytesPerSample) * GetChannels();
    m_buffer.reset(new (std::nothrow) uint8_t[size_t(m_bytesPerFrame * kLSoundBlockFrames)]);
    m_fd = m_buffer ? LOpenSoundFileForWriting(path, false) : -1;
    // The data size lies in the range that LSoundSourceWav reads as unfinished, so the file can be
    // played while it is written.
    if (m_fd < 0 || !WriteHeader(0xFFFFFFFFu, 0xFFFFFFD9u)) {
      m_flags |= LSoundSinkFlagRefuses;
      return;
    }
    struct stat st;
    // Removes what an existing file held beyond the header. Pipes and devices cannot be cut and
    // are left alone.
    if (fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(m_fd, kPcmHeaderBytes) != 0)
      m_flags |= LSoundSinkFlagRefuses;
  }

  ~LSoundSinkWav() override {
    if (m_fd < 0) return;
    // Where seeking fails, as on a pipe, the provisional sizes stay.
    if (lseek(m_fd, 0, SEEK_SET) == 0) {
      const int64_t first = std::min(m_dataBytes, kFirstChunkBytes);
      bool ok = WriteHeader(uint32_t(first + 38), uint32_t(first));
      int64_t rest = m_dataBytes - first;
      // Fills in the sizes of the further chunks that Write left at 0. Each is full except perhaps
      // the last, and the next header lies 8 + size bytes on.
      for (int64_t at = kPcmHeaderBytes + first; ok && rest > 0; rest -= kMoreChunkBytes) {
        const int64_t size = std::min(rest, kMoreChunkBytes);
        uint8_t header[8] = {'d', 'a', 't', 'a'};
        Put32(header + 4, uint32_t(size));
        ok = pwrite(m_fd, header, 8, at) == 8;
        at += 8 + size;
      }
      // Full chunks are even, so an odd total means the last chunk is odd. The pad byte goes after
      // the data and is not counted in the chunk's size.
      if (ok && (m_dataBytes & 1)) {
        const uint8_t pad = 0;
        ok = pwrite(m_fd, &pad, 1, FileOffset(m_dataBytes)) == 1;
      }
    }
    close(m_fd);
  }

  void Write(const float* frames, int64_t count) override {
    if (m_fd < 0 || IsRefusing()) return;
    const int channels = GetChannels();
    while (count > 0) {
      const int64_t n = std::min(count, kLSoundBlockFrames);
      if (m_bytesPerSample == 1)
        LFloatToPCM8(m_buffer.get(), frames, n * channels);
      else
        (void)LEncodeSamples(LSampleEncoding::S16LE, m_buffer.get(), frames, n * channels);
      const uint8_t* p = m_buffer.get();
      for (int64_t bytes = n * m_bytesPerFrame; bytes > 0;) {
        const int64_t b = m_dataBytes;
        // True exactly when the current chunk is full and more bytes are waiting, so no empty
        // chunk is started at the end of a file. The header must come before the samples, and room
        // below is then a whole new chunk.
        if (b >= kFirstChunkBytes && (b - kFirstChunkBytes) % kMoreChunkBytes == 0) {
          const uint8_t header[8] = {'d', 'a', 't', 'a', 0, 0, 0, 0};
          if (!LWriteFully(m_fd, header, 8)) return Fail();
        }
        const int64_t room =
            b < kFirstChunkBytes ? kFirstChunkBytes - b : kMoreChunkBytes - (b - kFirstChunkBytes) % kMoreChunkBytes;
        const int64_t k = std::min(bytes, room);
        const ssize_t w = write(m_fd, p, size_t(k));
        // A partial write is counted before failing, because Fail works out the whole frames on
        // disk from m_dataBytes.
        if (w > 0) m_dataBytes += w;
        if (w != k) return Fail();
        p += k;
        bytes -= k;
      }
      m_framesWritten = m_dataBytes / m_bytesPerFrame;
      frames += n * channels;
      count -= n;
    }
  }

  // Only shortens: a count above what was written is ignored, a negative one empties the file.
  // Writing can go on from the new end.
  void Truncate(int64_t frames) override {
    if (m_fd < 0 || frames > m_framesWritten) return;
    m_framesWritten = std::max<int64_t>(frames, 0);
    Cut();
  }

private:
  // File offset of data byte b: the header, plus 8 for every further
  // chunk header that lies before it.
  static int64_t FileOffset(int64_t b) {
    // Data ending exactly at a chunk limit does not count the next header: kFirstChunkBytes gives
    // 0, one byte more gives 1. Cutting there therefore drops a header already written, and Write
    // puts it back when needed.
    const int64_t headers = b > kFirstChunkBytes ? 1 + (b - kFirstChunkBytes - 1) / kMoreChunkBytes : 0;
    return kPcmHeaderBytes + b + 8 * headers;
  }

  // Keeps the whole frames that reached the disk and refuses what follows.
  void Fail() {
    m_flags |= LSoundSinkFlagRefuses;
    m_framesWritten = m_dataBytes / m_bytesPerFrame;
    Cut();
  }

  // Brings byte count, file size and descriptor in line with m_framesWritten, which the caller
  // must set first. A partial frame at the end is dropped.
  void Cut() {
    m_dataBytes = m_framesWritten * m_bytesPerFrame;
    const int64_t end = FileOffset(m_dataBytes);
    struct stat st;
    if (fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(m_fd, end) != 0) m_flags |= LSoundSinkFlagRefuses;
    lseek(m_fd, end, SEEK_SET);
  }

  // Writes at the descriptor's current offset, so the caller must have it at 0. Afterwards it
  // stands at the first data byte.
  bool WriteHeader(uint32_t riffSize, uint32_t dataSize) {
    uint8_t h[kPcmHeaderBytes];
    memcpy(h, "RIFF", 4);
    Put32(h + 4, riffSize);
    memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 18);
    Put16(h + 20, 1);
    Put16(h + 22, GetChannels());
    Put32(h + 24, uint32_t(GetSampleRate()));
    Put32(h + 28, uint32_t(GetSampleRate() * m_bytesPerFrame));
    Put16(h + 32, uint32_t(m_bytesPerFrame));
    Put16(h + 34, uint32_t(m_bytesPerSample * 8));
    Put16(h + 36, 0);
    memcpy(h + 38, "data", 4);
    Put32(h + 42, dataSize);
    return LWriteFully(m_fd, h, kPcmHeaderBytes);
  }

  int m_fd = -1;
  int m_bytesPerSample;
  int64_t m_bytesPerFrame;
  // Sample bytes written, without any chunk headers; FileOffset turns it into a place in the file.
  int64_t m_dataBytes = 0;
  std::unique_ptr<uint8_t[]> m_buffer;
};

LSoundSink& Refuse(LSoundSink& out) {
  out = new LSoundSinkNull();
  return out;
}

}  // namespace

LSoundSink& CreateWavPcmSink(LSoundSink& out, const char* path, int rate, uint8_t channels, uint16_t bitsPerSample) {
  if (bitsPerSample > 16) return Refuse(out);
  out = new LSoundSinkWav(path, rate, channels, bitsPerSample <= 8 ? 1 : 2);
  return out;
}

LSoundSink& CreateWavG711Sink(LSoundSink& out, const char* path, int rate, uint8_t channels, uint16_t formatTag) {
  if (formatTag != 6 && formatTag != 7) return Refuse(out);
  const uint16_t tag = formatTag;
  // The writer calls this for the header and gets its length back, or -1 on failure. The tag is
  // captured by value, so the function does not depend on this call's locals.
  auto header = [tag](LSoundFileWriter& w, bool final) -> int64_t {
    // Before the final call the frame count is given as 0, so the first header describes an empty
    // file.
    const int64_t frames = final ? w.GetFramesWritten() : 0;
    uint8_t h[58];
    memcpy(h, "RIFF", 4);
    // 50 is the 58-byte header without its first 8 bytes. G.711 takes one byte a sample, so frames
    // times channels is the data size.
    Put32(h + 4, uint32_t(frames * w.GetChannels() + 50));
    memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 18);
    Put16(h + 20, tag);
    Put16(h + 22, w.GetChannels());
    Put32(h + 24, uint32_t(w.GetSampleRate()));
    Put32(h + 28, uint32_t(w.GetSampleRate() * w.GetChannels()));
    Put16(h + 32, w.GetChannels());
    Put16(h + 34, 8);
    Put16(h + 36, 0);
    memcpy(h + 38, "fact", 4);
    Put32(h + 42, 4);
    // The fact chunk counts frames, not the samples of all channels.
    Put32(h + 46, uint32_t(frames));
    memcpy(h + 50, "data", 4);
    Put32(h + 54, uint32_t(frames * w.GetChannels()));
    return LWriteFully(w.GetDescriptor(), h, 58) ? 58 : -1;
  };
  out = new LSoundFileWriter(path, rate, channels, tag == 6 ? LSampleEncoding::ALaw : LSampleEncoding::MuLaw, header);
  return out;
}

LSoundSink& CreateWavSoundSink(LSoundSink& out, const char* path, const WavCodecFormat& format) {
  const LWaveFormatEx& f = format.wfx;
  switch (f.wFormatTag) {
    case 1:
      return CreateWavPcmSink(out, path, int(f.nSamplesPerSec), uint8_t(f.nChannels), f.wBitsPerSample);
    case 6:
    case 7:
      return CreateWavG711Sink(out, path, int(f.nSamplesPerSec), uint8_t(f.nChannels), f.wFormatTag);
    // Only the rate is passed on; the channel count and sample size in the format are not looked
    // at.
    case 49:
      out = LWavGSMFileWriterCreate(path, int(f.nSamplesPerSec));
      return out;
    default:
      return Refuse(out);
  }
}
