#include "codecs/audio/flac_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/audio/flac_codec.h"
#include "codecs/audio/sound_file.h"
#include "core/files/output_file.h"
#include "core/settings/settings.h"
#include "core/text/md5.h"

namespace {

// The file is decoded from a window at least this large, more than the
// largest frame the format can hold at 24 bits.
constexpr size_t kWindowBytes = size_t(1) << 21;
// The smallest second read of a file that held more than its size said.
constexpr size_t kFirstGrowthBytes = size_t(1) << 16;
constexpr int kBlockFrames = 4096;
// A seek point takes 18 bytes and a metadata block holds 2^24 - 1.
constexpr int32_t kMaxSeekpoints = 0xFFFFFF / 18;
constexpr uint64_t kPlaceholderSample = ~uint64_t(0);

void PutBig(uint8_t* out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; i--, value >>= 8) out[i] = uint8_t(value);
}

// The SEEKTABLE block: the first frame and then each first frame at least
// distance samples after the previous point, until the points run out.
class LFlacSeekTable {
 public:
  LFlacSeekTable(int32_t count, int64_t distance)
      : m_points(size_t(std::clamp(count, 0, kMaxSeekpoints))), m_distance(std::max<int64_t>(distance, 0)) {}
  bool IsEmpty() const { return m_points.empty(); }
  size_t GetBlockBytes() const { return m_points.empty() ? 0 : 4 + 18 * m_points.size(); }
  // offset: the frame's first byte counted from the first frame's.
  void AddPoint(uint64_t sample, uint64_t offset, int frames) {
    if (m_filled == m_points.size()) return;
    if (m_filled > 0 && sample < m_points[m_filled - 1].sample + uint64_t(m_distance)) return;
    m_points[m_filled++] = {sample, offset, uint16_t(frames)};
  }
  // The block with the last-block flag set.
  std::vector<uint8_t> Pack() const {
    std::vector<uint8_t> out(GetBlockBytes());
    if (out.empty()) return out;
    PutBig(out.data(), 0x83000000u | uint32_t(18 * m_points.size()), 4);
    uint8_t* p = out.data() + 4;
    for (const Point& point : m_points) {
      PutBig(p, point.sample, 8);
      PutBig(p + 8, point.offset, 8);
      PutBig(p + 16, point.frames, 2);
      p += 18;
    }
    return out;
  }

 private:
  struct Point {
    uint64_t sample = kPlaceholderSample;
    uint64_t offset = 0;
    uint16_t frames = 0;
  };
  std::vector<Point> m_points;
  int64_t m_distance;
  size_t m_filled = 0;
};

class LFlacFileReader : public LSoundSourceBase {
public:
  LFlacFileReader(int fd, const LFlacStreamInfo& info)
      : LSoundSourceBase(int(info.sampleRate), info.channels, kLSoundPCM16Bound),
        m_fd(fd),
        m_info(info),
        m_decoder(info) {
    const off_t here = lseek(fd, 0, SEEK_CUR);
    m_firstFrame = here < 0 ? 0 : here;
  }
  ~LFlacFileReader() override { close(m_fd); }

  void Read(float* out, int64_t frames) override {
    const int channels = GetChannels();
    LFillLeadingSilence(out, frames, m_position, channels);
    while (frames > 0) {
      if (m_info.totalSamples > 0 && m_position >= int64_t(m_info.totalSamples)) break;
      const int64_t available = m_decoder.GetBlockSize() - m_inFrame;
      if (available <= 0) {
        if (!NextFrame()) break;
        continue;
      }
      int64_t n = std::min(frames, available);
      if (m_info.totalSamples > 0) n = std::min(n, int64_t(m_info.totalSamples) - m_position);
      const int depth = m_decoder.GetBitsPerSample();
      const double scale = depth == 8 ? 1.0 / 127 : depth == 16 ? 1.0 / 32767 : double(1u << (32 - depth)) / 2147483647.0;
      const int frameChannels = m_decoder.GetFrameChannels();
      if (frameChannels == channels) {
        for (int c = 0; c < channels; c++) {
          const int32_t* plane = m_decoder.GetChannel(c) + m_inFrame;
          for (int64_t i = 0; i < n; i++) out[i * channels + c] = float(double(plane[i]) * scale);
        }
      } else {
        MapFrameChannels(out, n, channels, frameChannels, scale);
      }
      out += n * channels;
      frames -= n;
      m_inFrame += int(n);
      m_position += n;
    }
    std::fill(out, out + frames * channels, 0.0f);
    m_position += frames;
  }

  // A stream whose information gives no length (0 stands for unknown) is
  // decoded to its end once, and the frames found make its length; a frame
  // of another rate ends it there with the error.
  void MeasureLength() {
    uint64_t frames = 0;
    while (NextFrame()) frames += uint64_t(m_decoder.GetBlockSize());
    m_info.totalSamples = frames;
    SetPosition(0);
  }

  // A stream whose information states its length is not decoded at the
  // open, but its frame headers are looked over all the same: a frame of
  // another rate (two streams joined) refuses the stream at once, as when
  // the length is found by decoding, instead of where reading reaches it.
  // Every sync code whose header (CRC-8) gives another rate is confirmed by
  // decoding its frame (CRC-16), so that bytes inside a frame that merely
  // look like a header do not count.
  void FindRateChange() {
    bool found = false;
    for (;;) {
      Fill();
      const size_t size = m_buffer.size();
      // Each position looked at has a whole window after it, unless the
      // file ends within that; a buffer shorter than a window (which Fill
      // leaves only at the end) looks at nothing yet.
      const size_t limit = m_ended ? size : size - std::min(size, kWindowBytes - 1);
      size_t i = m_at;
      while (!found && i < limit) {
        const void* hit = memchr(m_buffer.data() + i, 0xFF, limit - i);
        if (!hit) break;
        i = size_t(static_cast<const uint8_t*>(hit) - m_buffer.data());
        uint32_t rate = 0;
        found = i + 1 < size && (m_buffer[i + 1] & 0xFE) == 0xF8 &&
                LFlacReadFrameRate(m_buffer.data() + i, size - i, &rate) && rate != 0 && rate != m_info.sampleRate &&
                m_decoder.DecodeFrame(m_buffer.data() + i, size - i) > 0;
        i++;
      }
      m_at = limit;
      if (found || m_ended) break;
    }
    if (found) SetError(LSoundErrorRateChanges);
    SetPosition(0);
  }

  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return int64_t(m_info.totalSamples); }

  // Decodes from the first frame up to the position.
  void SetPosition(int64_t frame) override {
    lseek(m_fd, m_firstFrame, SEEK_SET);
    m_buffer.clear();
    m_at = 0;
    m_ended = false;
    m_inFrame = 0;
    m_decoder.DecodeFrame(nullptr, 0);
    int64_t reached = 0;
    while (reached < frame && NextFrame()) {
      if (reached + m_decoder.GetBlockSize() > frame) {
        m_inFrame = int(frame - reached);
        break;
      }
      reached += m_decoder.GetBlockSize();
      m_inFrame = m_decoder.GetBlockSize();
    }
    m_position = frame;
  }

private:
  // A frame whose channel count differs from the stream's (the layout of
  // some streams changes midway): the stream keeps its layout and the
  // frame is fitted to it. A mono frame goes to every channel, a mono
  // stream takes the mean of the frame's channels; otherwise channel c
  // takes the frame's channel c, silence when the frame has none.
  void MapFrameChannels(float* out, int64_t n, int channels, int frameChannels, double scale) {
    if (channels == 1) {
      const double mean = scale / frameChannels;
      for (int64_t i = 0; i < n; i++) {
        double sum = 0;
        for (int c = 0; c < frameChannels; c++) sum += m_decoder.GetChannel(c)[m_inFrame + i];
        out[i] = float(sum * mean);
      }
      return;
    }
    for (int c = 0; c < channels; c++) {
      const int from = frameChannels == 1 ? 0 : c;
      if (from >= frameChannels) {
        for (int64_t i = 0; i < n; i++) out[i * channels + c] = 0.0f;
        continue;
      }
      const int32_t* plane = m_decoder.GetChannel(from) + m_inFrame;
      for (int64_t i = 0; i < n; i++) out[i * channels + c] = float(double(plane[i]) * scale);
    }
  }

  // Afterwards a whole window lies ahead of m_at, or the file ended (a read
  // came back short) within it. Only the bytes read count: the size the
  // file system reports is a hint for the first read, and a file still
  // growing (a download, a copy) may hold more by then, one that shrank
  // less, and some file systems report none.
  void Fill() {
    if (m_ended || m_buffer.size() - m_at >= kWindowBytes) return;
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(m_at));
    m_at = 0;
    // Two windows are held, unless the file ends before. The first read
    // asks for the rest of the file by its size and one byte more, so that
    // a short read tells its end: a small file is not read into, nor zeroed
    // over, megabytes at every seek. While reads give all they ask for (the
    // file held more than its size said), they go on, each twice as large.
    size_t chunk = 2 * kWindowBytes;
    struct stat st;
    const off_t at = lseek(m_fd, 0, SEEK_CUR);
    if (at >= 0 && fstat(m_fd, &st) == 0)
      chunk = size_t(std::min<uint64_t>(chunk, uint64_t(std::max<off_t>(st.st_size - at, 0)))) + 1;
    while (m_buffer.size() < 2 * kWindowBytes) {
      const size_t had = m_buffer.size();
      const size_t want = std::min(chunk, 2 * kWindowBytes - had);
      m_buffer.resize(had + want);
      const int64_t got = LReadFully(m_fd, m_buffer.data() + had, int64_t(want));
      m_buffer.resize(had + size_t(std::max<int64_t>(got, 0)));
      if (got < int64_t(want)) {
        m_ended = true;
        return;
      }
      chunk = std::max(2 * chunk, kFirstGrowthBytes);
    }
  }

  // The next frame that decodes; a damaged one is skipped up to the next
  // sync code.
  bool NextFrame() {
    m_inFrame = 0;
    for (;;) {
      Fill();
      if (m_at >= m_buffer.size()) return false;
      const size_t used = m_decoder.DecodeFrame(m_buffer.data() + m_at, m_buffer.size() - m_at);
      if (used > 0) {
        // A frame of another rate (two streams joined) would play at the
        // wrong speed and pitch: the stream ends before it, with an error.
        const uint32_t rate = m_decoder.GetFrameRate();
        if (rate != 0 && rate != m_info.sampleRate) {
          SetError(LSoundErrorRateChanges);
          m_inFrame = m_decoder.GetBlockSize();  // none of its samples is read
          return false;
        }
        m_at += used;
        return true;
      }
      size_t i = m_at + 1;
      while (i + 1 < m_buffer.size() && !(m_buffer[i] == 0xFF && (m_buffer[i + 1] & 0xFE) == 0xF8)) i++;
      if (i + 1 >= m_buffer.size()) {
        if (m_ended) {
          m_at = m_buffer.size();
          return false;
        }
        i = m_buffer.size() - 1;
      }
      m_at = i;
    }
  }

  int m_fd;
  LFlacStreamInfo m_info;
  LFlacDecoder m_decoder;
  int64_t m_firstFrame = 0;
  std::vector<uint8_t> m_buffer;
  size_t m_at = 0;
  bool m_ended = false;
  int m_inFrame = 0;
  int64_t m_position = 0;
};

uint32_t Get32BE(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Whether the file goes on with the "fLaC" marker, after any ID3v2 tags
// (each skipped by its size, a footer not counted); the descriptor is then
// after the marker. *ended (when given) tells a file that ends before what
// it holds there could be told.
bool SkipToMarker(int fd, bool* ended = nullptr) {
  uint8_t b[10];
  auto read = [&](uint8_t* to, int64_t n) {
    const bool whole = LReadFully(fd, to, n) == n;
    if (!whole && ended) *ended = true;
    return whole;
  };
  if (!read(b, 4)) return false;
  while (memcmp(b, "fLaC", 4) != 0) {
    if (memcmp(b, "ID3", 3) != 0 || !read(b + 4, 6)) return false;
    const int64_t size = int64_t(b[6] & 0x7F) << 21 | int64_t(b[7] & 0x7F) << 14 | int64_t(b[8] & 0x7F) << 7 | (b[9] & 0x7F);
    if (lseek(fd, size, SEEK_CUR) < 0 || !read(b, 4)) return false;
  }
  return true;
}

// 0 with the stream information read and the descriptor at the first
// frame, or the error code; *ended is set when the file ends before its
// stream information is whole.
int ReadHeaders(int fd, LFlacStreamInfo* info, bool* ended) {
  uint8_t b[34];
  if (!SkipToMarker(fd, ended)) return LSoundErrorFormat;
  if (LReadFully(fd, b, 4) != 4) {
    *ended = true;
    return LSoundErrorFormat;
  }
  uint32_t header = Get32BE(b);
  const uint32_t length = header & 0xFFFFFF;
  if (((header >> 24) & 0x7F) != 0 || length < 34) return LSoundErrorFormat;
  if (LReadFully(fd, b, 34) != 34) {
    *ended = true;
    return LSoundErrorFormat;
  }
  if (lseek(fd, length - 34, SEEK_CUR) < 0) return LSoundErrorFormat;
  LFlacUnpackStreamInfo(b, info);
  while (!(header & 0x80000000u)) {
    if (LReadFully(fd, b, 4) != 4) break;
    header = Get32BE(b);
    if (((header >> 24) & 0x7F) == 0) return LSoundErrorFormat;
    if (lseek(fd, header & 0xFFFFFF, SEEK_CUR) < 0) return LSoundErrorFormat;
  }
  if (info->sampleRate == 0) return LSoundErrorFormat;
  if (info->bitsPerSample < 4 || info->bitsPerSample > 24) return LSoundErrorUnsupported;
  return 0;
}

class LFlacFileWriter : public LSoundSinkBase {
public:
  LFlacFileWriter(const char* path, const LFlacEncoderSettings& settings)
      : LSoundSinkBase(settings.sampleRate, settings.channels),
        m_encoder(settings.channels, settings.bitDepth, settings.compressionLevel),
        m_seekTable(settings.seekpointCount, settings.seekpointDistance) {
    m_info.minBlockSize = m_info.maxBlockSize = kBlockFrames;
    m_info.sampleRate = uint32_t(settings.sampleRate);
    m_info.channels = settings.channels;
    m_info.bitsPerSample = settings.bitDepth;
    LMD5Init(m_md5);
    m_fd = LOpenSoundFileForWriting(path, true);
    m_firstFrame = 42 + int64_t(m_seekTable.GetBlockBytes());
    if (m_fd < 0 || !WriteHeaders()) m_flags |= LSoundSinkFlagRefuses;
    m_dataEnd = m_firstFrame;
  }

  ~LFlacFileWriter() override {
    if (m_fd < 0) return;
    const int64_t rest = int64_t(m_pending.size()) / GetChannels();
    if (rest > 0) EncodeBlock(m_pending.data(), int(rest));
    m_info.totalSamples = uint64_t(m_framesWritten);
    if (IsRefusing())
      memset(m_info.md5, 0, 16);  // unknown: the samples did not all reach the file
    else
      LMD5Final(m_md5, m_info.md5);
    if (lseek(m_fd, 0, SEEK_SET) == 0) (void)WriteHeaders();
    close(m_fd);
  }

  // Frames are encoded as soon as a block is complete; the last block may
  // be shorter.
  void Write(const float* frames, int64_t count) override {
    if (m_fd < 0 || IsRefusing()) return;
    const size_t block = size_t(kBlockFrames) * GetChannels();
    const float* end = frames + count * GetChannels();
    while (frames < end) {
      if (m_pending.empty() && size_t(end - frames) >= block) {
        EncodeBlock(frames, kBlockFrames);
        frames += block;
        continue;
      }
      const size_t take = std::min(block - m_pending.size(), size_t(end - frames));
      m_pending.insert(m_pending.end(), frames, frames + take);
      frames += take;
      if (m_pending.size() == block) {
        EncodeBlock(m_pending.data(), kBlockFrames);
        m_pending.clear();
      }
    }
  }

private:
  // "fLaC", STREAMINFO and the seek table (which then ends the metadata).
  bool WriteHeaders() {
    std::vector<uint8_t> head(static_cast<size_t>(m_firstFrame));
    const uint8_t start[8] = {'f', 'L', 'a', 'C', uint8_t(m_seekTable.IsEmpty() ? 0x80 : 0x00), 0, 0, 34};
    memcpy(head.data(), start, 8);
    LFlacPackStreamInfo(m_info, head.data() + 8);
    const std::vector<uint8_t> table = m_seekTable.Pack();
    if (!table.empty()) memcpy(head.data() + 42, table.data(), table.size());
    return LWriteFully(m_fd, head.data(), int64_t(head.size()));
  }

  void EncodeBlock(const float* in, int frames) {
    if (IsRefusing()) return;
    const int channels = GetChannels();
    const size_t count = size_t(frames) * channels;
    const bool wide = m_info.bitsPerSample == 24;
    const double scale = wide ? 8388607.0 : 32767.0;
    m_block.resize(count);
    m_md5Bytes.resize(count * 3);
    uint8_t* md5 = m_md5Bytes.data();
    for (size_t i = 0; i < count; i++) {
      // Rounded half away from zero and clamped to the depth.
      double v = std::isnan(in[i]) ? 0.0 : double(in[i]) * scale;
      v = std::clamp(v >= 0 ? v + 0.5 : v - 0.5, -scale - 1, scale);
      const int32_t x = int32_t(v);
      m_block[i] = x;
      *md5++ = uint8_t(x);
      *md5++ = uint8_t(x >> 8);
      if (wide) *md5++ = uint8_t(x >> 16);
    }
    LMD5Update(m_md5, m_md5Bytes.data(), uint32_t(md5 - m_md5Bytes.data()));
    m_frame.clear();
    m_encoder.EncodeFrame(m_block.data(), frames, uint64_t(m_framesWritten / kBlockFrames), m_frame);
    if (!LWriteFully(m_fd, m_frame.data(), int64_t(m_frame.size()))) {
      // A full disk: the file keeps the frames before this one.
      m_flags |= LSoundSinkFlagRefuses;
      if (ftruncate(m_fd, m_dataEnd) != 0) {
        // A device: nothing to cut.
      }
      return;
    }
    m_seekTable.AddPoint(uint64_t(m_framesWritten), uint64_t(m_dataEnd - m_firstFrame), frames);
    m_dataEnd += int64_t(m_frame.size());
    m_framesWritten += frames;
    const uint32_t size = uint32_t(m_frame.size());
    m_info.minFrameSize = m_info.minFrameSize == 0 ? size : std::min(m_info.minFrameSize, size);
    m_info.maxFrameSize = std::max(m_info.maxFrameSize, size);
  }

  int m_fd = -1;
  LFlacStreamInfo m_info;
  LFlacEncoder m_encoder;
  LFlacSeekTable m_seekTable;
  LMD5Context m_md5;
  std::vector<float> m_pending;
  std::vector<int32_t> m_block;
  std::vector<uint8_t> m_md5Bytes;
  std::vector<uint8_t> m_frame;
  int64_t m_firstFrame = 42;
  int64_t m_dataEnd = 0;
};

}  // namespace

void LFlacReadSeekpointSettings(LFlacEncoderSettings& settings) {
  const int count = LUserSettingGetInt("FlacEncode", "SeekpointCount", 0);
  const int distance = LUserSettingGetInt("FlacEncode", "SeekpointDistance", 0);
  settings.seekpointCount = std::clamp(count, 0, kMaxSeekpoints);
  settings.seekpointDistance = std::max(distance, 0);
}

LSoundSource LFlacFileOpen(const char* path, bool* endedInHeaders) {
  bool ended = false;
  if (endedInHeaders) *endedInHeaders = false;
  const int fd = LOpenNamedFileForReading(path);
  if (fd < 0) return LSoundSourceNull::Create(LSoundErrorOpen);
  LFlacStreamInfo info;
  const int error = ReadHeaders(fd, &info, &ended);
  if (endedInHeaders) *endedInHeaders = error != 0 && ended;
  if (error != 0) {
    close(fd);
    return LSoundSourceNull::Create(uchar(error));
  }
  auto* reader = new LFlacFileReader(fd, info);
  if (info.totalSamples == 0)
    reader->MeasureLength();
  else
    reader->FindRateChange();
  return LSoundSource(reader);
}

bool LIsFlacFile(const char* path) {
  const int fd = LOpenNamedFileForReading(path);
  if (fd < 0) return false;
  const bool marked = SkipToMarker(fd);
  close(fd);
  return marked;
}

LSoundSink LFlacFileWriterCreate(const char* path, const LFlacEncoderSettings& settings) {
  if ((settings.bitDepth != 16 && settings.bitDepth != 24) || settings.channels < 1 || settings.channels > 8 ||
      settings.sampleRate < 1 || settings.sampleRate > 655350)
    return LSoundSink(new LSoundSinkNull());
  return LSoundSink(new LFlacFileWriter(path, settings));
}
