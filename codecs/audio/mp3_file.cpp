#include "codecs/audio/mp3_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/audio/mp3_frame_decoder.h"
#include "core/files/output_file.h"

namespace {

constexpr int kDecoderDelay = 529;
constexpr int kPreRollFrames = 23;
constexpr int kMaxNonSync = 50;
constexpr int kMaxHeaders = 11;
constexpr int64_t kMaxSeekEntries = 7456540;
constexpr int kMaxFrameBytes = 2881;  // 144 x 320000 / 32000 + 1, rounded up
constexpr float kSampleScale = 1.0f / 524288.0f;

// Positional reads through a block of read-ahead; the descriptor's own
// offset is never moved.
class FileCursor {
 public:
  explicit FileCursor(int fd) : m_fd(fd), m_buffer(65536) {}
  int64_t Read(void* dst, int64_t count) {
    auto* out = static_cast<uint8_t*>(dst);
    int64_t done = 0;
    while (done < count) {
      if (m_pos < m_start || m_pos >= m_start + m_length) {
        m_start = m_pos;
        const ssize_t n = pread(m_fd, m_buffer.data(), m_buffer.size(), m_pos);
        m_length = n > 0 ? n : 0;
        if (m_length == 0) break;
      }
      const int64_t n = std::min(count - done, m_start + m_length - m_pos);
      memcpy(out + done, m_buffer.data() + (m_pos - m_start), size_t(n));
      done += n;
      m_pos += n;
    }
    return done;
  }
  void Seek(int64_t pos) { m_pos = pos; }
  int64_t Tell() const { return m_pos; }

 private:
  int m_fd;
  std::vector<uint8_t> m_buffer;
  int64_t m_start = 0, m_length = 0, m_pos = 0;
};

class LSoundSourceMP3File : public LSoundSourceBase {
 public:
  LSoundSourceMP3File(int* descriptor, bool scan, bool gapless);
  ~LSoundSourceMP3File() override;

  void Read(float* out, int64_t frames) override;
  int64_t GetPosition() override { return m_position - Hidden(); }
  int64_t GetLength() override;
  void SetPosition(int64_t frame) override;

 private:
  // Samples of the decoded stream that come before position 0.
  int64_t Hidden() const { return kDecoderDelay + (m_gapless ? m_encoderDelay : 0); }
  int64_t FramesInStream() const { return m_frameCount - m_dropped; }
  bool SearchHeader(LMP3Header* header, int64_t* offset);
  bool FindMatchingHeader(LMP3Header* header, int64_t* offset);
  void Open(bool scan);
  void ReadLameTag(int64_t position);
  void Record(int64_t frame, int64_t offset, int64_t frameEnd);
  bool SkipFrame(LMP3Header* seen = nullptr);
  // Decodes the next frame of the stream into out (samples per frame x
  // channels); false at the end of the stream.
  bool DecodeNext(int32_t* out);
  void Place(int64_t c);

  int m_fd = -1;
  FileCursor* m_file = nullptr;
  int64_t m_dataEnd = 0;
  int64_t m_firstFrame = 0;
  LMP3Header m_stream;
  bool m_vbr = false, m_countFromTag = false, m_paddingSeen = false, m_gapless = true;
  int64_t m_frameCount = -1;
  int64_t m_dropped = 0;
  int64_t m_frameIndex = 0;  // the next frame the decoder gives
  int m_samplesPerFrame = 1152;
  double m_frameSize = 0;
  int64_t m_encoderDelay = 0, m_encoderPadding = 0;
  int64_t m_nextRefinement = 0;
  // Position in samples of the decoded stream (position 0 + Hidden()).
  int64_t m_position = 0;
  // The frame held in m_scratch, -1 for none.
  int64_t m_scratchFrame = -1;
  std::vector<int32_t> m_scratch;
  std::vector<int32_t> m_readBuffer;
  std::vector<int32_t> m_convert;    // a frame of the other channel count
  std::vector<int64_t> m_seekTable;  // header offset by frame index, -1 unknown
  int64_t m_highestEntry = -1;
  std::vector<uint8_t> m_frame;
  LMP3FrameDecoder m_decoder;
};

LSoundSourceMP3File::LSoundSourceMP3File(int* descriptor, bool scan, bool gapless)
    : LSoundSourceBase(44100, 1, 16.0f), m_gapless(gapless) {
  m_fd = *descriptor;
  *descriptor = -1;
  if (m_fd < 0) {
    SetError(LSoundErrorOpen);
    return;
  }
  m_file = new FileCursor(m_fd);
  Open(scan);
}

LSoundSourceMP3File::~LSoundSourceMP3File() {
  delete m_file;
  if (m_fd >= 0) close(m_fd);
}

// The search from the current offset: ID3v2 tags are stepped over, up to 50
// bytes without the sync pattern are passed.
bool LSoundSourceMP3File::SearchHeader(LMP3Header* header, int64_t* offset) {
  const int64_t start = m_file->Tell();
  const int64_t left = m_dataEnd - start;
  uint8_t b[10];
  if (left < 4 || m_file->Read(b, 4) != 4) return false;
  int64_t skipped = 0;
  int nonSync = 0;
  for (;;) {
    while (b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
      if (m_file->Read(b + 4, 6) != 6) return false;
      if (b[3] == 0xff || b[4] == 0xff || (b[6] | b[7] | b[8] | b[9]) & 0x80) {
        m_file->Seek(m_file->Tell() - 6);
        break;
      }
      const int64_t size = int64_t(b[6]) << 21 | int64_t(b[7]) << 14 | int64_t(b[8]) << 7 | b[9];
      m_file->Seek(m_file->Tell() + size);
      skipped += 10 + size;
      if (skipped >= left || m_file->Read(b, 4) != 4) return false;
    }
    if (b[0] == 0xff && b[1] >= 0xe0) {
      if (LMP3ParseHeader(b, header)) {
        *offset = m_file->Tell() - 4;
        if (header->crc) m_file->Seek(m_file->Tell() + 2);
        return true;
      }
    } else if (++nonSync > kMaxNonSync) {
      return false;
    }
    if (++skipped >= left) return false;
    memmove(b, b + 1, 3);
    if (m_file->Read(b + 3, 1) != 1) return false;
  }
}

bool LSoundSourceMP3File::FindMatchingHeader(LMP3Header* header, int64_t* offset) {
  for (int tries = 0; tries < kMaxHeaders; tries++) {
    if (!SearchHeader(header, offset)) return false;
    // A stream may change between one and two channels from frame to frame.
    if (header->version == m_stream.version && header->sampleRateIndex == m_stream.sampleRateIndex) return true;
    m_file->Seek(*offset + 1);
  }
  return false;
}

void LSoundSourceMP3File::ReadLameTag(int64_t position) {
  if (position < 120) return;
  uint8_t b[4];
  m_file->Seek(position);
  // The encoder library's tag, also written under the names of the
  // multimedia framework that wraps it.
  if (m_file->Read(b, 4) != 4 || (memcmp(b, "LAME", 4) != 0 && memcmp(b, "Lavc", 4) != 0 && memcmp(b, "Lavf", 4) != 0))
    return;
  m_file->Seek(position + 21);
  if (m_file->Read(b, 3) != 3) return;
  m_encoderDelay = int64_t(b[0]) << 4 | b[1] >> 4;
  m_encoderPadding = int64_t(b[1] & 15) << 8 | b[2];
}

void LSoundSourceMP3File::Open(bool scan) {
  struct stat st;
  if (fstat(m_fd, &st) != 0) {
    SetError(LSoundErrorOpen);
    return;
  }
  const int64_t begin = std::max<int64_t>(lseek(m_fd, 0, SEEK_CUR), 0);
  m_dataEnd = st.st_size;
  if (st.st_size >= 128 + begin) {
    uint8_t tag[3] = {};
    if (pread(m_fd, tag, 3, st.st_size - 128) == 3 && memcmp(tag, "TAG", 3) == 0) m_dataEnd = st.st_size - 128;
  }
  m_file->Seek(begin);
  LMP3Header h;
  int64_t offset = 0;
  if (!SearchHeader(&h, &offset)) {
    SetError(LSoundErrorFormat);
    return;
  }
  m_stream = h;
  m_firstFrame = offset;
  m_samplesPerFrame = h.GetSamplesPerFrame();
  const int rate = h.GetSampleRate();
  const int64_t frameStart = offset;

  // A tag in place of the first frame's audio: the side information is all
  // zero and the signature lies 4 + side information bytes in.
  const int sideSize = h.GetSideInfoSize();
  uint8_t side[32];
  m_file->Seek(frameStart + 4);
  bool audio = false;
  if (m_file->Read(side, sideSize) == sideSize)
    for (int i = 0; i < sideSize; i++) audio = audio || side[i] != 0;
  uint8_t signature[4] = {};
  const int64_t signatureAt = frameStart + 4 + sideSize;
  m_file->Seek(signatureAt);
  m_file->Read(signature, 4);
  bool tagFrame = !audio;
  if (memcmp(signature, "VBRI", 4) == 0) {
    uint8_t count[4];
    m_file->Seek(m_file->Tell() + 10);
    if (m_file->Read(count, 4) == 4) {
      m_frameCount = int64_t(count[0]) << 24 | count[1] << 16 | count[2] << 8 | count[3];
      m_vbr = m_countFromTag = true;
      tagFrame = true;
    }
  } else if (memcmp(signature, "Xing", 4) == 0 || memcmp(signature, "Info", 4) == 0) {
    const bool xing = signature[0] == 'X';
    uint8_t fields[8] = {};
    m_file->Read(fields, 8);
    const uint32_t flags = uint32_t(fields[0]) << 24 | fields[1] << 16 | fields[2] << 8 | fields[3];
    if (xing && (flags & 1)) {
      const int64_t count = int64_t(fields[4]) << 24 | fields[5] << 16 | fields[6] << 8 | fields[7];
      const int64_t r = m_dataEnd - m_file->Tell();
      const int64_t low = (r / 45000) * rate / m_samplesPerFrame;
      const int64_t high = int64_t(rate) * (r / 1000) / m_samplesPerFrame;
      if (count >= low && count <= high) {
        m_frameCount = count;
        m_vbr = m_countFromTag = true;
        tagFrame = true;
        ReadLameTag(signatureAt + 120);
      }
    } else {
      ReadLameTag(signatureAt + 120);
    }
  }
  m_file->Seek(frameStart + h.GetFrameLength());
  if (tagFrame) m_firstFrame = frameStart + h.GetFrameLength();

  // Up to 50 frames: the bit rate's changes, the padding bit and whether
  // any frame has two channels (the source then has two).
  bool stereo = h.mode != 3;
  int64_t sum = 0;
  int scanned = 0;
  for (; scanned < 50; scanned++) {
    LMP3Header f;
    int64_t at;
    if (!SearchHeader(&f, &at)) break;
    if (scanned == 0 && tagFrame) m_firstFrame = at;
    sum += f.bitRate;
    if (scanned >= 4 && f.bitRate != m_stream.bitRate) m_vbr = true;
    if (f.version == h.version && f.sampleRateIndex == h.sampleRateIndex && f.mode != 3) stereo = true;
    if (f.padding) m_paddingSeen = true;
    m_stream = f;
    m_file->Seek(at + f.GetFrameLength());
  }
  if (scanned == 0) {
    SetError(LSoundErrorFormat);
    return;
  }
  // Frames that differ from the first in version or rate are not of this
  // stream.
  if (m_stream.version != h.version || m_stream.sampleRateIndex != h.sampleRateIndex) m_stream = h;
  const int factor = m_stream.version == 0 ? 144 : 72;
  if (m_vbr && !m_countFromTag) {
    m_paddingSeen = false;
    const int64_t average = sum / scanned;
    const int64_t size = average * factor / rate;
    m_frameCount = size > 0 ? (m_dataEnd - m_firstFrame) / size : -1;
  }
  SetSampleRate(rate);
  SetChannels(uchar(stereo ? 2 : 1));
  if (!m_vbr) {
    m_frameSize = double(m_stream.bitRate) * factor / rate;
    if (!m_paddingSeen) m_frameSize = std::floor(m_frameSize);
    m_frameCount = m_frameSize > 0 ? int64_t(std::llround(double(m_dataEnd - m_firstFrame) / m_frameSize)) : -1;
  } else {
    m_nextRefinement = m_frameCount / 50;
  }
  m_scratch.assign(size_t(2304), 0);
  m_frame.assign(size_t(kMaxFrameBytes + 16), 0);
  m_file->Seek(m_firstFrame);
  // Without a count from a tag, the headers are walked once for the exact
  // count: an estimate from the first frames of a variable rate can be
  // several times off, and a rate that changes after them would not show.
  if (!m_countFromTag || (scan && m_vbr)) {
    const bool vbr = m_vbr;
    m_vbr = true;  // records every frame's place on the way
    int bitRate = -1;
    bool changes = false;
    LMP3Header f;
    while (SkipFrame(&f)) {
      changes = changes || (bitRate >= 0 && f.bitRate != bitRate);
      bitRate = f.bitRate;
    }
    m_vbr = vbr || changes;
    if (!m_vbr) m_seekTable.clear(), m_highestEntry = -1;
    m_frameCount = m_frameIndex + m_dropped;
    m_countFromTag = true;
  }
  m_frameIndex = 0;
  m_file->Seek(m_firstFrame);
  m_position = -1;  // differs from every position: the first call works
  SetPosition(0);
  // A variable rate: the first frames once through, for their places and a
  // better length estimate.
  if (m_vbr) {
    SetPosition(int64_t(kPreRollFrames - 1) * m_samplesPerFrame);
    SetPosition(0);
  }
}

void LSoundSourceMP3File::Record(int64_t frame, int64_t offset, int64_t frameEnd) {
  if (!m_vbr) return;
  if (frame >= 0 && frame < kMaxSeekEntries) {
    if (frame >= int64_t(m_seekTable.size())) m_seekTable.resize(size_t(std::max<int64_t>(frame * 2, 64)), -1);
    if (m_seekTable[size_t(frame)] < 0) m_seekTable[size_t(frame)] = offset;
    m_highestEntry = std::max(m_highestEntry, frame);
  }
  if (!m_countFromTag && frame >= m_nextRefinement && frameEnd != m_firstFrame) {
    const double average = double(frameEnd - m_firstFrame) / double(frame + m_dropped + 1);
    int64_t remaining = int64_t(double(m_dataEnd - frameEnd) / average);
    if (remaining < 1 && frameEnd != m_dataEnd) remaining = 1;
    m_frameCount = frame + m_dropped + remaining + 1;
    m_nextRefinement = frame + remaining / 50 + 1;
  }
}

bool LSoundSourceMP3File::SkipFrame(LMP3Header* seen) {
  LMP3Header h;
  int64_t offset;
  if (!FindMatchingHeader(&h, &offset)) return false;
  if (seen) *seen = h;
  const int64_t end = offset + h.GetFrameLength();
  if (end > m_dataEnd) return false;
  Record(m_frameIndex, offset, end);
  m_file->Seek(end);
  m_frameIndex++;
  return true;
}

bool LSoundSourceMP3File::DecodeNext(int32_t* out) {
  for (int attempt = 1; attempt <= kMaxHeaders; attempt++) {
    LMP3Header h;
    int64_t offset;
    if (!FindMatchingHeader(&h, &offset)) return false;
    const int length = h.GetFrameLength();
    const int64_t end = offset + length;
    m_file->Seek(offset);
    if (length > kMaxFrameBytes || end > m_dataEnd || m_file->Read(m_frame.data(), length) != length) return false;
    // A frame of the other channel count goes through a buffer of its own:
    // one channel is given to both sides, two are averaged into one.
    const int channels = h.GetChannels();
    const bool convert = channels != GetChannels();
    if (convert && m_convert.empty()) m_convert.assign(size_t(2304), 0);
    const LMP3FrameDecoder::Result result =
        m_decoder.DecodeFrame(m_frame.data(), length, convert ? m_convert.data() : out);
    if (result == LMP3FrameDecoder::kLMP3Decoded && convert) {
      const int32_t* in = m_convert.data();
      for (int i = 0; i < m_samplesPerFrame; i++) {
        if (channels == 1)
          out[2 * i] = out[2 * i + 1] = in[i];
        else
          out[i] = int32_t((int64_t(in[2 * i]) + in[2 * i + 1]) / 2);
      }
    }
    if (result == LMP3FrameDecoder::kLMP3Bad) return false;
    if (result == LMP3FrameDecoder::kLMP3Decoded) {
      if (attempt > 1) {
        if (m_frameIndex * m_samplesPerFrame + (m_position % m_samplesPerFrame) > kDecoderDelay)
          m_frameIndex += attempt - 1;
        else
          m_dropped = attempt - 1;
      }
      Record(m_frameIndex, offset, end);
      m_frameIndex++;
      return true;
    }
  }
  return false;
}

int64_t LSoundSourceMP3File::GetLength() {
  if (GetError() != 0) return 0;
  if (m_frameCount < 0) return kLSoundUnknownLength;
  const int64_t length = FramesInStream() * m_samplesPerFrame - (m_gapless ? m_encoderDelay + m_encoderPadding : 0);
  return std::max<int64_t>(length, 0);
}

// Decodes the frames before the one holding sample c, so that the reservoir,
// the overlap and the synthesis history are those of a continuous decode.
void LSoundSourceMP3File::Place(int64_t c) {
  const int64_t target = c / m_samplesPerFrame;
  const int64_t start = std::max<int64_t>(target - kPreRollFrames, 0);
  int64_t from = 0, fromOffset = m_firstFrame;
  if (start > 0) {
    if (m_vbr) {
      int64_t i = std::min<int64_t>({start, int64_t(m_seekTable.size()) - 1, m_highestEntry});
      while (i >= 0 && m_seekTable[size_t(i)] < 0) i--;
      if (i > 0) from = i, fromOffset = m_seekTable[size_t(i)];
    } else {
      from = start;
      fromOffset = int64_t(double(start) * m_frameSize) + m_firstFrame - 1;
    }
  }
  m_file->Seek(fromOffset);
  m_frameIndex = from;
  while (m_frameIndex < start)
    if (!SkipFrame()) {
      m_frameCount = m_frameIndex + m_dropped;
      return;
    }
  // The last frame decoded stands at the target, also when undecodable
  // frames were passed on the way.
  while (m_frameIndex <= target) {
    if (!DecodeNext(m_scratch.data())) {
      m_frameCount = m_frameIndex + m_dropped;
      return;
    }
  }
  m_scratchFrame = target;
}

void LSoundSourceMP3File::SetPosition(int64_t frame) {
  if (GetError() != 0) return;
  const int64_t c = frame + Hidden();
  if (c == m_position || m_frameCount <= 0) {
    m_position = c;
    return;
  }
  m_decoder.Reset();
  m_scratchFrame = -1;
  m_position = c;
  if (c >= int64_t(m_samplesPerFrame) * FramesInStream()) return;
  if (c <= 0) {
    m_frameIndex = 0;
    m_file->Seek(m_firstFrame);
    return;
  }
  Place(c);
}

void LSoundSourceMP3File::Read(float* out, int64_t frames) {
  const int channels = GetChannels();
  if (GetError() != 0) {
    std::fill(out, out + frames * channels, 0.0f);
    return;
  }
  // Before position 0: silence.
  const int64_t before = std::min(frames, std::max<int64_t>(-GetPosition(), 0));
  std::fill(out, out + before * channels, 0.0f);
  out += before * channels;
  frames -= before;
  m_position += before;
  const int spf = m_samplesPerFrame;
  while (frames > 0 && m_position >= 0) {
    const int64_t f = m_position / spf;
    const int64_t off = m_position % spf;
    // Positions from the length on are silence, the encoder's padding too.
    const int64_t end = std::min(FramesInStream() * spf, GetLength() + Hidden());
    if (m_position >= end) break;
    const int64_t want = std::min(frames, end - m_position);
    if (m_scratchFrame != f) {
      if (m_frameIndex != f) {
        // Not the frame the decoder stands at (the first read after a seek
        // to before the start, or frames passed as undecodable): decode up
        // to it again.
        m_decoder.Reset();
        Place(m_position);
        if (m_scratchFrame != f) break;
        continue;
      }
      if (off == 0 && want >= spf) {
        if (m_readBuffer.empty()) m_readBuffer.assign(size_t(2304), 0);
        if (!DecodeNext(m_readBuffer.data())) {
          m_frameCount = m_frameIndex + m_dropped;
          break;
        }
        const int64_t n = int64_t(spf) * channels;
        for (int64_t i = 0; i < n; i++) out[i] = float(m_readBuffer[size_t(i)]) * kSampleScale;
        out += n;
        frames -= spf;
        m_position += spf;
        continue;
      }
      if (!DecodeNext(m_scratch.data())) {
        m_frameCount = m_frameIndex + m_dropped;
        break;
      }
      m_scratchFrame = f;
      continue;
    }
    const int64_t n = std::min<int64_t>(want, spf - off);
    const int32_t* src = m_scratch.data() + off * channels;
    for (int64_t i = 0; i < n * channels; i++) out[i] = float(src[i]) * kSampleScale;
    out += n * channels;
    frames -= n;
    m_position += n;
  }
  std::fill(out, out + frames * channels, 0.0f);
  m_position += frames;
}

}  // namespace

LSoundSource LMP3FileOpenDescriptor(int* descriptor, bool scan, bool gapless) {
  auto* source = new LSoundSourceMP3File(descriptor, scan, gapless);
  if (source->GetError() != 0) {
    const uchar error = source->GetError();
    delete source;
    return LSoundSource(new LSoundSourceNull(error));
  }
  return LSoundSource(source);
}

LSoundSource LMP3FileOpen(const char* path) {
  int fd = LOpenNamedFileForReading(path);
  if (fd < 0) return LSoundSource(new LSoundSourceNull(LSoundErrorOpen));
  return LMP3FileOpenDescriptor(&fd, false, true);
}
