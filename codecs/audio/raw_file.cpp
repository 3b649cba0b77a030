/*
 * Reads and writes sample files that carry no header, choosing the coder from the caller's format.
 * The two factories at the end send the ADPCM codec to the Vox classes and the others, through
 * kCodecs, to the general sound file reader and writer. In the Vox classes samples pass through an
 * LVoxState, whose predictor and step index depend on the codes before, so codes have to be
 * handled in file order. Since a byte holds two samples, m_pending carries the odd half from one
 * call to the next.
 */
#include "codecs/audio/raw_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "core/files/output_file.h"

namespace {

constexpr int kBufferBytes = 8192;

// Each step is about 1.1 times the one before, from 16 up to 1552, in 12-bit units.
const int kStepSizes[49] = {16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,  73,
                            80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337, 371,
                            408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
// Indexed by the code without its sign. Small differences narrow the step by one entry, large ones
// widen it: code 7 at index 0 goes from step 16 to entry 8, step 34.
const int kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// In units of the step: (2m + 1) / 8 of it, of a 12-bit sample, each
// 12-bit unit being 64 of ours.
int Delta(int code) {
  // Code 0 gives 8 and code 7 gives 120, so with step 16 the predictor moves by 128 to 1920.
  const int d = (2 * (code & 7) + 1) * 8;
  return (code & 8) ? -d : d;
}

// The 12-bit range of the coded samples.
constexpr int kPredictorLow = -2048 * 64;
constexpr int kPredictorHigh = 2047 * 64;

int Step(int& index) {
  // The index is clamped here on use, not when it is adjusted, so between calls it may stand at -1
  // or as high as 56.
  index = std::clamp(index, 0, 48);
  return kStepSizes[index];
}

struct RawCodec {
  const char* name;
  LSampleEncoding reader, writer;
};

// In the order of the LRawCodec numbers, which index it. Only signed 8-bit has a writer encoding
// that differs from its reader's.
const RawCodec kCodecs[LRawCodecCount] = {
    {"Dialogic ADPCM", LSampleEncoding::U8, LSampleEncoding::U8},
    {"G711 uLaw", LSampleEncoding::MuLaw, LSampleEncoding::MuLaw},
    {"G711 aLaw", LSampleEncoding::ALaw, LSampleEncoding::ALaw},
    {"16 bit PCM (Intel Endian)", LSampleEncoding::S16LE, LSampleEncoding::S16LE},
    {"8 bit unsigned", LSampleEncoding::U8, LSampleEncoding::U8},
    {"8 bit signed", LSampleEncoding::S8, LSampleEncoding::S8Rounded},
    {"16 bit PCM (Big Endian)", LSampleEncoding::S16BE, LSampleEncoding::S16BE},
    {"32 bit float (Intel Endian)", LSampleEncoding::F32LE, LSampleEncoding::F32LE},
    {"32 bit float (Big Endian)", LSampleEncoding::F32BE, LSampleEncoding::F32BE},
};

}  // namespace

const char* LRawCodecName(int codec) { return codec >= 0 && codec < LRawCodecCount ? kCodecs[codec].name : nullptr; }

int LVoxState::Decode(int code) {
  const int step = Step(index);
  predictor = std::clamp(predictor + Delta(code) * step, kPredictorLow, kPredictorHigh);
  index += kIndexAdjust[code & 7];
  return predictor;
}

int LVoxState::Encode(float sample) {
  const int step = Step(index);
  // Far outside full scale the difference would not fit an int.
  const double scaled = std::isfinite(sample) ? std::clamp(double(sample), -64.0, 64.0) * 131072.0 : 0.0;
  // The difference in 64ths of a step, so the thresholds 64, 32 and 16 below are a whole, a half
  // and a quarter step. With q = 48 the code is 3, which Delta turns into 56, the middle of 48 to
  // 63.
  const int q = (int(scaled) - predictor) / step;
  int code = q < 0 ? 8 : 0;
  int m = std::abs(q);
  if (m >= 64) code += 4, m -= 64;
  if (m >= 32) code += 2, m -= 32;
  if (m >= 16) code += 1;
  // The same update as in Decode, so that the writer predicts from what a reader will have and
  // coding errors do not add up.
  predictor = std::clamp(predictor + step * Delta(code), kPredictorLow, kPredictorHigh);
  index += kIndexAdjust[code & 7];
  return code;
}

LVoxFileReader::LVoxFileReader(const char* path, int sampleRate) : LSoundSourceBase(sampleRate, 1, 1.0f) {
  m_fd = LOpenNamedFileForReading(path);
  if (m_fd < 0) {
    SetError(LSoundErrorOpen);
    return;
  }
  m_buffer.reset(new (std::nothrow) uint8_t[kBufferBytes]);
  if (!m_buffer) SetError(LSoundErrorMemory);
}

LVoxFileReader::~LVoxFileReader() {
  if (m_fd >= 0) close(m_fd);
}

int64_t LVoxFileReader::GetLength() {
  struct stat st;
  if (m_fd < 0 || fstat(m_fd, &st) != 0) return 0;
  return int64_t(st.st_size) * 2;
}

void LVoxFileReader::SetPosition(int64_t frame) {
  m_position = frame;
  // A half byte kept from the old place belongs there; the decoder state
  // carries on.
  m_pending = -1;
  if (m_fd < 0) return;
  lseek(m_fd, frame > 0 ? frame / 2 : 0, SEEK_SET);
  uint8_t b;
  // Frame 5 sits in byte 2: frame 4's code is decoded only to move the state on, and its partner
  // is kept for the next Read.
  if (frame > 0 && (frame & 1) && LReadFully(m_fd, &b, 1) == 1) {
    // An odd frame is the low half of its byte.
    m_state.Decode(b >> 4);
    m_pending = b & 15;
  }
}

void LVoxFileReader::Read(float* out, int64_t frames) {
  constexpr float kScale = 1.0f / 131072.0f;
  if (frames <= 0) return;
  LFillLeadingSilence(out, frames, m_position, 1);
  m_position += frames;
  if (m_fd < 0 || !m_buffer) {
    std::fill(out, out + frames, 0.0f);
    return;
  }
  if (m_pending >= 0) {
    *out++ = float(m_state.Decode(m_pending)) * kScale;
    m_pending = -1;
    frames--;
  }
  while (frames > 0) {
    const int64_t wanted = std::min<int64_t>(frames, 2 * kBufferBytes);
    // Rounded up: 3 frames need 2 bytes, and the fourth code is then kept in m_pending.
    const int64_t bytes = LReadFully(m_fd, m_buffer.get(), (wanted + 1) / 2);
    const int64_t decoded = std::min(wanted, bytes * 2);
    for (int64_t i = 0; i < decoded; i++) {
      const uint8_t b = m_buffer[size_t(i / 2)];
      out[i] = float(m_state.Decode((i & 1) ? b & 15 : b >> 4)) * kScale;
    }
    if (decoded & 1) m_pending = m_buffer[size_t(decoded / 2)] & 15;
    std::fill(out + decoded, out + wanted, 0.0f);
    out += wanted;
    frames -= wanted;
  }
}

LVoxFileWriter::LVoxFileWriter(const char* path, int sampleRate) : LSoundSinkBase(sampleRate, 1) {
  m_buffer.reset(new (std::nothrow) uint8_t[kBufferBytes]);
  m_fd = m_buffer ? LOpenSoundFileForWriting(path, true) : -1;
  if (m_fd < 0) m_flags |= LSoundSinkFlagRefuses;
}

LVoxFileWriter::~LVoxFileWriter() {
  // A half byte still pending has no partner and is dropped.
  if (m_fd >= 0) close(m_fd);
}

void LVoxFileWriter::Write(const float* samples, int64_t count) {
  if (m_fd < 0 || count <= 0) return;
  m_framesWritten += count;
  while (count > 0) {
    int64_t bytes = 0;
    int64_t used = 0;
    // Ends at a full buffer or at the last sample; a code without a partner stays in m_pending for
    // the next round or call.
    while (used < count && bytes < kBufferBytes) {
      const int code = m_state.Encode(samples[used++]);
      if (m_pending >= 0) {
        m_buffer[size_t(bytes++)] = uint8_t(m_pending << 4 | code);
        m_pending = -1;
      } else {
        m_pending = code;
      }
    }
    if (!LWriteFully(m_fd, m_buffer.get(), bytes)) {
      // A full disk: what did not fit is gone.
    }
    samples += used;
    count -= used;
  }
}

LSoundSource OpenRawSoundFile(const char* path, const RawAudioFormat& format) {
  if (format.Codec == LRawCodecDialogic) {
    auto* reader = new LVoxFileReader(path, format.SampleRate);
    return LSoundSource(reader);
  }
  if (format.Codec < 0 || format.Codec >= LRawCodecCount) return LSoundSource();
  int fd = LOpenNamedFileForReading(path);
  struct stat st;
  const uint64_t size = fd >= 0 && fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
  const LSampleEncoding encoding = kCodecs[format.Codec].reader;
  return LOpenSoundFileReader(&fd, format.SampleRate, format.Channels, encoding, size, LSampleEncodingPeak(encoding));
}

LSoundSink CreateRawSoundFileSink(const char* path, const RawAudioFormat& format) {
  if (format.Codec == LRawCodecDialogic) return LSoundSink(new LVoxFileWriter(path, format.SampleRate));
  if (format.Codec < 0 || format.Codec >= LRawCodecCount) return LSoundSink(new LSoundSinkNull());
  // A channel count of 0 is written as mono.
  return LSoundSink(new LSoundFileWriter(path, format.SampleRate, format.Channels == 0 ? 1 : format.Channels,
                                         kCodecs[format.Codec].writer, nullptr));
}
