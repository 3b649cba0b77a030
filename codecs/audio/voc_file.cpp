/*
 * Plays a Creative Voice file by turning its chain of blocks into a list of entries and decoding
 * them on demand. The open function walks the blocks once, noting for each stretch of sound or
 * silence where its samples lie, how many frames it has and how often it repeats; the source then
 * owns the file descriptor. SetPosition maps a frame to an entry, a pass through it and an offset,
 * and Read moves that cursor on, seeking in the file before each decode. ADPCM predictor and step
 * live in the source, so decoding can go on from one Read to the next.
 */
#include "codecs/audio/voc_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "codecs/audio/byte_order.h"
#include "codecs/audio/sample_encoding.h"
#include "core/files/output_file.h"

namespace {

// Compared directly with the codec number stored in the file, so the values are fixed. A number
// not listed here is counted as one sample a byte and decoded as silence.
enum {
  kCodecU8 = 0,
  kCodecAdpcm4 = 1,
  kCodecAdpcm3 = 2,
  kCodecAdpcm2 = 3,
  kCodecS16 = 4,
  kCodecALaw = 6,
  kCodecMuLaw = 7,
  // The 4-bit ADPCM with a 16-bit reference, as files carry it.
  kCodecAdpcm16 = 0x0200,
};

// Equal to 32767 * 16, the largest value DecodeAdpcm forms from a 16-bit predictor.
constexpr float kPeakAdpcm16 = 524272.0f;

// Samples of one channel in n bytes of an entry.
int64_t SamplesOf(int codec, int64_t n) {
  // The ADPCM reference takes a whole byte but yields one sample. Ten bytes of the 4-bit codec
  // hold 1 + 9 * 2 = 19 samples, or 2 * 10 - 1. The lower bound of 0 covers entries too short for
  // a reference.
  switch (codec) {
    case kCodecAdpcm4:
      return std::max<int64_t>(0, 2 * n - 1);
    case kCodecAdpcm3:
      return std::max<int64_t>(0, 3 * n - 2);
    case kCodecAdpcm2:
      return std::max<int64_t>(0, 4 * n - 3);
    case kCodecS16:
      return n / 2;
    case kCodecAdpcm16:
      // A reference word, then four samples a word.
      return std::max<int64_t>(0, 2 * n - 3);
  }
  return n;
}

bool IsAdpcm(int codec) {
  return codec == kCodecAdpcm4 || codec == kCodecAdpcm3 || codec == kCodecAdpcm2 || codec == kCodecAdpcm16;
}

int Clamp8(int v) { return std::clamp(v, 0, 255); }

}  // namespace

LSoundSourceCreativeVoice::LSoundSourceCreativeVoice(int fd, int rate, uchar channels, float peak, int codec,
                                                     std::vector<VocBlockEntry> entries)
    : LSoundSourceBase(rate, channels, peak), m_fd(fd), m_codec(codec), m_entries(std::move(entries)) {
  // repeat counts the extra passes, so an entry with repeat 2 plays three times.
  for (const VocBlockEntry& e : m_entries) m_length += (int64_t(e.repeat) + 1) * e.frames;
}

LSoundSourceCreativeVoice::~LSoundSourceCreativeVoice() {
  if (m_fd >= 0) close(m_fd);
}

// Counts samples across all channels: frame 10 of 16-bit stereo is sample 20, at byte 40. Codecs
// without a case use one byte a sample.
int64_t LSoundSourceCreativeVoice::EntryByteOffset(int64_t frames) const {
  const int64_t samples = frames * GetChannels();
  switch (m_codec) {
    case kCodecAdpcm4:
    case kCodecAdpcm16:
      return samples / 2;
    case kCodecAdpcm3:
      return samples / 3;
    case kCodecAdpcm2:
      return samples / 4;
    case kCodecS16:
      return samples * 2;
  }
  return samples;
}

// A negative frame becomes 0; one past the end leaves m_entry behind the last entry, and Read then
// gives silence. With 100 frames and repeat 2 an entry spans 300, so frame 250 falls in pass 2 at
// offset 50.
void LSoundSourceCreativeVoice::SetPosition(int64_t frame) {
  m_position = std::max<int64_t>(frame, 0);
  int64_t left = m_position;
  m_entry = 0;
  m_repeatIteration = 0;
  m_entryOffset = 0;
  while (m_entry < m_entries.size()) {
    const VocBlockEntry& e = m_entries[m_entry];
    const int64_t span = (int64_t(e.repeat) + 1) * e.frames;
    if (left < span) {
      m_repeatIteration = e.frames > 0 ? int(left / e.frames) : 0;
      m_entryOffset = e.frames > 0 ? left % e.frames : 0;
      return;
    }
    left -= span;
    m_entry++;
  }
}

void LSoundSourceCreativeVoice::Read(float* out, int64_t frames) {
  if (frames <= 0) return;
  const int channels = GetChannels();
  const int64_t old = m_position;
  m_position += frames;
  // The position moves by the full request even past the end, and the part beyond the length is
  // zeroed. With length 1000, position 900 and 256 frames asked, 100 are decoded and 156 are
  // silence.
  int64_t todo = std::clamp<int64_t>(m_length - old, 0, frames);
  std::fill(out + todo * channels, out + frames * channels, 0.0f);
  while (todo > 0 && m_entry < m_entries.size()) {
    const VocBlockEntry& e = m_entries[m_entry];
    // Stops at the end of the current pass, since the next one starts back at the entry's first
    // byte.
    const int64_t n = std::min(todo, e.frames - m_entryOffset);
    if (n > 0) {
      if (e.silence) {
        std::fill(out, out + n * channels, 0.0f);
      } else {
        lseek(m_fd, off_t(e.offset) + EntryByteOffset(m_entryOffset), SEEK_SET);
        Decode(out, n);
      }
      out += n * channels;
      todo -= n;
      m_entryOffset += n;
    }
    // Outside the test of n, so that an entry with no frames is also stepped over; otherwise the
    // loop would not end.
    if (m_entryOffset >= e.frames) {
      m_entryOffset = 0;
      if (m_repeatIteration < e.repeat) {
        m_repeatIteration++;
      } else {
        m_repeatIteration = 0;
        m_entry++;
      }
    }
  }
  std::fill(out, out + todo * channels, 0.0f);
}

int64_t LSoundSourceCreativeVoice::ReadBytes(int64_t n) {
  // Bytes the file does not hold decode as zero codes.
  m_bytes.assign(size_t(n), 0);
  return LReadFully(m_fd, m_bytes.data(), n);
}

void LSoundSourceCreativeVoice::Decode(float* out, int64_t frames) {
  const int channels = GetChannels();
  const int64_t samples = frames * channels;
  switch (m_codec) {
    case kCodecU8:
    case kCodecALaw:
    case kCodecMuLaw: {
      const int64_t got = ReadBytes(samples);
      const LSampleEncoding e = m_codec == kCodecU8     ? LSampleEncoding::U8
                                : m_codec == kCodecALaw ? LSampleEncoding::ALaw
                                                        : LSampleEncoding::MuLaw;
      // Only the bytes really read are decoded. The zero padding would not be silence here, as a
      // zero U8 code is the lowest level.
      LDecodeSamples(e, out, m_bytes.data(), got);
      std::fill(out + got, out + samples, 0.0f);
      return;
    }
    case kCodecS16: {
      const int64_t got = ReadBytes(samples * 2) / 2;
      LConvertS16ToFloat(out, m_bytes.data(), got);
      std::fill(out + got, out + samples, 0.0f);
      return;
    }
    default:
      break;
  }
  if (!IsAdpcm(m_codec)) {
    std::fill(out, out + samples, 0.0f);
    return;
  }
  DecodeAdpcm(out, frames);
}

void LSoundSourceCreativeVoice::DecodeAdpcm(float* out, int64_t frames) {
  const int channels = GetChannels();
  // Happens once for the source. The reference is itself a frame of output, so a request for one
  // frame ends here without reading codes.
  if (!m_referenceTaken) {
    // The file's first sample of each channel is stored whole: the
    // reference the codes start from.
    m_referenceTaken = true;
    for (int c = 0; c < channels; c++) {
      uint8_t r[2] = {};
      if (m_codec == kCodecAdpcm16) {
        LReadFully(m_fd, r, 2);
        m_predictor[c] = int16_t(LLoad16LE(r));
        out[c] = float(m_predictor[c] * 16) / 524287.0f;
      } else {
        LReadFully(m_fd, r, 1);
        m_predictor[c] = r[0];
        out[c] = float((m_predictor[c] - 128) * 4096) / 524287.0f;
      }
      // With step 0 the first 16-bit code adds nothing; the lower limit below then lifts the step
      // to 511.
      m_step[c] = 0;
    }
    out += channels;
    if (--frames == 0) return;
  }
  // Samples per byte (per word for the 16-bit codec).
  const int64_t samples = frames * channels;
  const int per = m_codec == kCodecAdpcm4 ? 2 : m_codec == kCodecAdpcm3 ? 3 : 4;
  const int unitBytes = m_codec == kCodecAdpcm16 ? 2 : 1;
  // Rounded up to whole units per channel: 5 frames of the 4-bit codec need 3 bytes, and the last
  // code goes unused.
  const int64_t units = (frames + per - 1) / per;
  ReadBytes(units * channels * unitBytes);
  m_values.assign(size_t(samples), 0);
  for (int c = 0; c < channels; c++) {
    int& pred = m_predictor[c];
    int& step = m_step[c];
    int64_t frame = 0;
    for (int64_t u = 0; u < units && frame < frames; u++) {
      // Channels alternate by unit, not by sample: in stereo 4-bit data the first byte holds two
      // left samples, the next two right ones.
      const uint8_t* p = m_bytes.data() + (u * channels + c) * unitBytes;
      for (int k = 0; k < per && frame < frames; k++, frame++) {
        int value;
        if (m_codec == kCodecAdpcm16) {
          const int nibble = (LLoad16LE(p) >> (12 - 4 * k)) & 15;
          const int m = nibble & 7;
          static const int kTable[8] = {230, 230, 230, 230, 307, 409, 512, 614};
          int delta = ((2 * m + 1) * step) / 8;
          if (nibble & 8) delta = -delta;
          // The old value fades by 254/256 before the change is added. With pred 1000, step 512
          // and code 3, delta is 7 * 512 / 8 = 448 and pred becomes 992 + 448 = 1440.
          pred = std::clamp(delta + pred * 254 / 256, -32768, 32767);
          const int64_t next = int64_t(kTable[m]) * step;
          // The table is in 256ths: code 7 takes step 512 to 614 * 512 / 256 = 1228. Products from
          // 0x800000 on would exceed 32767 and are held there.
          step = next < 0x800000 ? int(next / 256) : 32767;
          step = std::max(step, 511);
          value = pred * 16;
        } else {
          int sign, m, shift, grow;
          if (m_codec == kCodecAdpcm4) {
            const int nibble = k == 0 ? p[0] >> 4 : p[0] & 15;
            sign = nibble & 8;
            m = nibble & 7;
            shift = step;
            grow = m == 0 ? -1 : m >= 5 ? 1 : 0;
          } else if (m_codec == kCodecAdpcm3) {
            static const int kShift[3] = {5, 2, 0};
            static const int kMask[3] = {3, 3, 1};
            // A byte holds two 3-bit codes and one 2-bit code, each led by its sign. 0xE9 gives
            // -3, +2 and +1 before shifting.
            sign = p[0] & (k == 0 ? 0x80 : k == 1 ? 0x10 : 0x02);
            m = (p[0] >> kShift[k]) & kMask[k];
            shift = step;
            grow = m != 0 ? 1 : -1;
          } else {
            const int field = (p[0] >> (6 - 2 * k)) & 3;
            sign = field & 2;
            m = field & 1;
            shift = step + 2;
            grow = m == 1 ? 1 : -1;
          }
          // For the 8-bit codecs the step is a shift from 0 to 3. In 4-bit data, pred 128, step 1
          // and nibble 0xD give 128 - (5 << 1) = 118, and the step grows to 2.
          pred = Clamp8(sign ? pred - (m << shift) : pred + (m << shift));
          step = std::clamp(step + grow, 0, 3);
          value = (pred - 128) * 4096;
        }
        m_values[size_t(frame * channels + c)] = value;
      }
    }
  }
  for (int64_t i = 0; i < samples; i++) out[i] = float(m_values[size_t(i)]) / 524287.0f;
}

// On failure out becomes a null source carrying the error, and the descriptor is closed.
LSoundSource& OpenCreativeVoiceFile(LSoundSource& out, const char* path) {
  const int fd = LOpenNamedFileForReading(path);
  if (fd < 0) return out = LSoundSourceNull::Create(LSoundErrorOpen);
  auto fail = [&](uchar error) -> LSoundSource& {
    close(fd);
    return out = LSoundSourceNull::Create(error);
  };
  uint8_t header[26];
  if (LReadFully(fd, header, 26) != 26) return fail(LSoundErrorFormat);
  // Tested before the usual signature so that this variant is reported as unsupported, not as a
  // bad format.
  if (memcmp(header + 6, "_VOC_File", 9) == 0) return fail(LSoundErrorUnsupported);
  if (memcmp(header, "Creative Voice File", 19) != 0) return fail(LSoundErrorFormat);

  std::vector<VocBlockEntry> entries;
  // Rate 0 and codec 255 mean not yet known: the first block to give one sets it for the whole
  // file. channels follows the latest block that states it, and repeat holds until a block changes
  // it.
  int repeat = 0, codec = 255, rate = 0, channels = 1;
  float peak = kLSoundPCM16Bound;
  int64_t offset = 26;
  // A byte of 131 gives 1000000 / 125 = 8000 Hz; the divisor is at least 1.
  auto rateOf = [](int timeConstant) { return 1000000 / (256 - timeConstant); };
  for (;;) {
    uint8_t b[12];
    if (LReadFully(fd, b, 4) != 4 || b[0] == 0) break;
    const int type = b[0];
    const int64_t size = LLoad24LE(b + 1);
    // The end of a repeat has no body; any other empty block ends the list.
    if (size == 0 && type != 7) break;
    offset += 4;
    // Bytes of the body taken up by fields, which the samples follow.
    int64_t fields = 0;
    VocBlockEntry entry;
    bool add = false;
    switch (type) {
      case 1:
        fields = 2;
        // Leaves the switch with add unset, so a block too short for its fields gives no entry.
        if (size < 2 || LReadFully(fd, b, 2) != 2) break;
        if (rate == 0) rate = rateOf(b[0]);
        if (codec == 255) codec = b[1];
        entry.size = int32_t(size - 2);
        add = true;
        break;
      case 2:
        entry.size = int32_t(size);
        add = true;
        break;
      case 3:
        fields = 3;
        if (size < 3 || LReadFully(fd, b, 3) != 3) break;
        if (rate == 0) rate = rateOf(b[2]);
        entry.silence = true;
        // The length is stored less one: 7999 means 8000 frames of silence.
        entry.frames = int64_t(LLoad16LE(b)) + 1;
        add = true;
        break;
      case 6:
        fields = 2;
        if (size >= 2 && LReadFully(fd, b, 2) == 2) repeat = LLoad16LE(b);
        break;
      case 7:
        repeat = 0;
        break;
      case 8:
        fields = 4;
        if (size < 4 || LReadFully(fd, b, 4) != 4) break;
        channels = b[3] + 1;
        // The stored word covers all channels together: 49536 with two channels gives 256000000 /
        // (2 * 16000) = 8000 Hz.
        if (rate == 0) rate = 256000000 / (channels * (65536 - LLoad16LE(b)));
        if (codec == 255) codec = b[2];
        break;
      case 9:
        fields = 12;
        if (size < 12 || LReadFully(fd, b, 12) != 12) break;
        channels = b[5];
        if (rate == 0) rate = int(std::min<uint32_t>(LLoad32LE(b), 0x7FFFFFFF));
        if (codec == 255) codec = LLoad16LE(b + 6);
        peak = kPeakAdpcm16;
        entry.size = int32_t(size - 12);
        add = true;
        break;
      default:
        break;
    }
    if (add && !entry.silence) {
      entry.offset = int32_t(offset + fields);
      // Done after the switch, when this block's own codec and channel count are known. A block
      // may state 0 channels, which would divide by zero; the check after the loop turns such a
      // file away if the count stays 0.
      entry.frames = SamplesOf(codec, entry.size) / std::max(channels, 1);
    }
    if (add) {
      entry.repeat = repeat;
      if (int(entries.size()) == kVocMaxEntries) return fail(kVocErrorTooManyBlocks);
      entries.push_back(entry);
    }
    offset += size;
    // Entry offsets are 32-bit, so the walk ends beyond that range and keeps what it has found.
    if (offset > 0x7FFFFFFF || lseek(fd, off_t(offset), SEEK_SET) < 0) break;
  }
  if (entries.empty() || channels < 1 || channels > 255) return fail(LSoundErrorFormat);
  lseek(fd, entries[0].offset, SEEK_SET);
  auto* source = new LSoundSourceCreativeVoice(fd, rate, uchar(channels), peak, codec, std::move(entries));
  return out = LSoundSource(source);
}
