/*
 * Turns a block of interleaved integer samples into one compressed frame and such a frame back
 * into one plane of samples per channel, and packs or unpacks the stream information. Decoding
 * runs in a fixed order: header with its CRC-8, one subframe per channel, CRC-16 over everything
 * before it, and then the undoing of the stereo transform. Encoding decides on mid/side for the
 * whole block, then for each channel derives a linear predictor from the windowed autocorrelation,
 * quantizes it and stores the residuals as Rice codes. The encoder's member vectors are scratch
 * space reused between calls, while its window is kept until the block length changes.
 */
#include "codecs/audio/flac_codec.h"

#include "codecs/audio/flac_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Bits most significant first; reading past the end marks the reader
// failed and answers zeros.
class BitReader {
public:
  BitReader(const uint8_t* data, size_t size) : m_data(data), m_bits(uint64_t(size) * 8) {}

  uint32_t Read(int n) {
    if (n == 0) return 0;
    if (m_pos + uint64_t(n) > m_bits) {
      m_failed = true;
      // Parked at the end, so that every later read of one bit or more fails too. Callers can
      // therefore read several fields and test Failed() once.
      m_pos = m_bits;
      return 0;
    }
    uint64_t v = 0;
    for (int done = 0; done < n;) {
      const uint64_t byte = m_data[m_pos >> 3];
      const int used = int(m_pos & 7);
      // Takes what is left of the current byte or what is still wanted, whichever is less: 6 bits
      // from bit offset 5 come as the low 3 of one byte and the top 3 of the next.
      const int take = std::min(8 - used, n - done);
      v = (v << take) | ((byte >> (8 - used - take)) & ((1u << take) - 1));
      done += take;
      m_pos += uint64_t(take);
    }
    return uint32_t(v);
  }
  int32_t ReadSigned(int n) {
    // Zero bits are a legal width: an escaped residual partition of width 0 is all zeros and takes
    // no input.
    if (n == 0) return 0;
    const uint32_t v = Read(n);
    // Moves the value's sign bit to bit 31 and shifts back arithmetically: the 5 bits 11101 (29)
    // become -3.
    return n == 32 ? int32_t(v) : int32_t(v << (32 - n)) >> (32 - n);
  }
  // Zero bits up to the next one bit.
  uint32_t ReadUnary() {
    uint32_t count = 0;
    while (!m_failed) {
      if (m_pos >= m_bits) {
        m_failed = true;
        break;
      }
      // Shifts out the bits already read. Zeros come in from the right, so a nonzero result means
      // that a real one bit is left in this byte.
      const uint8_t byte = uint8_t(m_data[m_pos >> 3] << (m_pos & 7));
      if (byte == 0) {
        const int skip = 8 - int(m_pos & 7);
        count += uint32_t(skip);
        m_pos += uint64_t(skip);
        continue;
      }
      // The byte sits in the low 8 bits of a 32-bit word, hence the 24 taken off: 0x13 (00010011)
      // has 3 zeros, and the position moves on by 4, past the one bit.
      const int zeros = __builtin_clz(uint32_t(byte)) - 24;
      count += uint32_t(zeros);
      m_pos += uint64_t(zeros) + 1;
      return count;
    }
    return count;
  }
  void AlignToByte() { m_pos = (m_pos + 7) & ~uint64_t(7); }
  size_t BytePosition() const { return size_t(m_pos >> 3); }
  bool Failed() const { return m_failed || m_pos > m_bits; }

private:
  const uint8_t* m_data;
  uint64_t m_bits;
  uint64_t m_pos = 0;
  bool m_failed = false;
};

// Collects bits in m_acc and appends whole bytes to the vector, after whatever it already holds.
// Between calls fewer than 8 bits are pending, and these are missing from the vector until more
// bits or Flush() complete their byte.
class BitWriter {
public:
  explicit BitWriter(std::vector<uint8_t>& out) : m_out(out) {}
  void Write(uint64_t value, int n) {
    for (int left = n; left > 0;) {
      // At most 56 bits are pending at a time, so the 64-bit accumulator never loses one that is
      // not yet written out. Bits above m_count are leftovers that the cast to a byte drops.
      const int take = std::min(left, 56 - m_count);
      left -= take;
      m_acc = (m_acc << take) | ((value >> left) & ((uint64_t(1) << take) - 1));
      m_count += take;
      while (m_count >= 8) {
        m_count -= 8;
        m_out.push_back(uint8_t(m_acc >> m_count));
      }
    }
  }
  void WriteSigned(int64_t value, int n) { Write(uint64_t(value), n); }
  void WriteZeros(uint64_t n) {
    for (; n >= 32; n -= 32) Write(0, 32);
    Write(0, int(n));
  }
  // u >> k zero bits, a one, then the low k bits of u: in one write when
  // they fit the accumulator.
  void WriteRice(uint32_t u, int k) {
    const uint32_t low = u & ((1u << k) - 1);
    const uint32_t zeros = u >> k;
    if (zeros + 1 + uint32_t(k) <= 56) {
      // With u = 37 and k = 3 there are 4 zeros and low is 5, so 8 | 5 = 13 goes out in 8 bits:
      // 00001101.
      Write((uint64_t(1) << k) | low, int(zeros) + 1 + k);
      return;
    }
    WriteZeros(zeros);
    Write(1, 1);
    Write(low, k);
  }
  // Pads with zero bits to a byte boundary.
  void Flush() {
    if (m_count > 0) Write(0, 8 - m_count);
  }

private:
  std::vector<uint8_t>& m_out;
  uint64_t m_acc = 0;
  int m_count = 0;
};

// Reads the residuals into out[order..blockSize), behind the warm-up samples that the caller has
// put there. The caller then replaces each residual in place with its sample.
bool DecodeResidual(BitReader& bits, int blockSize, int order, int32_t* out) {
  const uint32_t method = bits.Read(2);
  if (method > 1) return false;
  const int paramBits = method == 0 ? 4 : 5;
  const uint32_t escape = method == 0 ? 15 : 31;
  const int partitionOrder = int(bits.Read(4));
  const int partitions = 1 << partitionOrder;
  if (blockSize % partitions != 0) return false;
  const int perPartition = blockSize >> partitionOrder;
  // The first partition is shorter by the warm-up samples, so its count would turn negative here.
  // With 4096 samples, 16 partitions and order 8 it holds 248 values and the others 256.
  if (perPartition < order) return false;
  int at = order;
  for (int p = 0; p < partitions; p++) {
    const int count = p == 0 ? perPartition - order : perPartition;
    const uint32_t k = bits.Read(paramBits);
    if (k == escape) {
      const int width = int(bits.Read(5));
      for (int i = 0; i < count; i++) out[at++] = bits.ReadSigned(width);
    } else {
      for (int i = 0; i < count; i++) {
        const uint32_t high = bits.ReadUnary();
        // Keeps high << k within 32 bits; for k = 4 the largest quotient is 0x0FFFFFFF.
        if (high > (0xFFFFFFFFu >> k)) return false;
        const uint32_t u = (high << k) | bits.Read(int(k));
        // Undoes the folding of signs into the lowest bit: 5 gives 2 ^ -1 = -3, and 6 gives 3.
        out[at++] = int32_t(u >> 1) ^ -int32_t(u & 1);
      }
    }
    // One test for each partition is enough: a failed reader answers zeros, and count bounds the
    // writes whatever was read.
    if (bits.Failed()) return false;
  }
  return true;
}

// Decodes one channel into out, which needs room for blockSize values. The subframe types are
// constant (0), verbatim (1), fixed predictors of order 0 to 4 (8 to 12) and linear prediction of
// order 1 to 32 (32 to 63); others are refused.
bool DecodeSubframe(BitReader& bits, int blockSize, int depth, int32_t* out) {
  if (bits.Read(1) != 0) return false;
  const uint32_t type = bits.Read(6);
  int wasted = 0;
  // Low bits that are zero in every sample are left out of the stream and put back at the end. At
  // depth 16 with 3 wasted bits the values are 13 bits wide, and a decoded 5 becomes 40.
  if (bits.Read(1)) wasted = int(bits.ReadUnary()) + 1;
  if (wasted >= depth) return false;
  const int width = depth - wasted;
  if (type == 0) {
    std::fill(out, out + blockSize, bits.ReadSigned(width));
  } else if (type == 1) {
    for (int i = 0; i < blockSize; i++) out[i] = bits.ReadSigned(width);
  } else if (type >= 8 && type <= 12) {
    const int order = int(type) - 8;
    if (order > blockSize) return false;
    for (int i = 0; i < order; i++) out[i] = bits.ReadSigned(width);
    if (!DecodeResidual(bits, blockSize, order, out)) return false;
    for (int i = order; i < blockSize; i++) {
      int64_t p = 0;
      switch (order) {
        case 1: p = out[i - 1]; break;
        case 2: p = 2 * int64_t(out[i - 1]) - out[i - 2]; break;
        case 3: p = 3 * int64_t(out[i - 1]) - 3 * int64_t(out[i - 2]) + out[i - 3]; break;
        case 4: p = 4 * int64_t(out[i - 1]) - 6 * int64_t(out[i - 2]) + 4 * int64_t(out[i - 3]) - out[i - 4]; break;
        default: break;
      }
      // Added as unsigned, so that a damaged stream wraps around instead of overflowing a signed
      // integer. The loop must run forwards, because each prediction reads samples restored just
      // before: after 7 and 10, order 2 predicts 2 * 10 - 7 = 13.
      out[i] = int32_t(uint32_t(p) + uint32_t(out[i]));
    }
  } else if (type >= 32) {
    const int order = int(type) - 31;
    if (order > blockSize) return false;
    for (int i = 0; i < order; i++) out[i] = bits.ReadSigned(width);
    const int precision = int(bits.Read(4)) + 1;
    // The code 15, which would mean 16 bits, is not a valid precision.
    if (precision == 16) return false;
    const int shift = bits.ReadSigned(5);
    if (shift < 0) return false;
    int32_t coefficients[32];
    for (int i = 0; i < order; i++) coefficients[i] = bits.ReadSigned(precision);
    if (!DecodeResidual(bits, blockSize, order, out)) return false;
    for (int i = order; i < blockSize; i++) {
      int64_t sum = 0;
      // The first coefficient belongs to the nearest sample. The sum needs 64 bits, since up to 32
      // products of a 15-bit coefficient and a sample are added before the shift.
      for (int j = 0; j < order; j++) sum += int64_t(coefficients[j]) * out[i - 1 - j];
      out[i] = int32_t(uint32_t(sum >> shift) + uint32_t(out[i]));
    }
  } else {
    return false;
  }
  if (wasted > 0)
    for (int i = 0; i < blockSize; i++) out[i] = int32_t(uint32_t(out[i]) << wasted);
  return !bits.Failed();
}

struct FrameHeader {
  uint32_t assignment = 0;
  int depth = 0;  // 0: the stream information's
  int blockSize = 0;
  uint32_t rate = 0;  // 0: the stream information's
};

// The frame header at the start of data, up to and including its CRC-8,
// which must match: false when no valid header starts there.
bool ReadFrameHeader(BitReader& bits, const uint8_t* data, FrameHeader& h) {
  if (bits.Read(14) != 0x3FFE) return false;
  bits.Read(2);  // reserved bit, blocking strategy
  const uint32_t blockCode = bits.Read(4);
  const uint32_t rateCode = bits.Read(4);
  h.assignment = bits.Read(4);
  const uint32_t sizeCode = bits.Read(3);
  bits.Read(1);
  // Reserved or invalid codes. Refusing them early also helps to tell a real header from sample
  // data that happens to contain the sync code.
  if (blockCode == 0 || rateCode == 15 || h.assignment > 10) return false;
  static const int kSizes[8] = {0, 8, 12, 0, 16, 20, 24, 0};
  h.depth = kSizes[sizeCode];
  // The coded frame or sample number: a lead byte and its continuation bytes.
  const uint32_t lead = bits.Read(8);
  // The leading ones of the lead byte tell the length: 0xC4 has two, so one continuation byte
  // follows. The number itself is not kept; its bytes are only checked for their form.
  int more = 0;
  if (lead >= 0xC0) {
    if (lead == 0xFE || lead == 0xFF) return false;
    more = __builtin_clz(~(lead << 24)) - 1;
  } else if (lead >= 0x80) {
    return false;
  }
  for (int i = 0; i < more; i++)
    if ((bits.Read(8) & 0xC0) != 0x80) return false;
  if (blockCode == 1)
    h.blockSize = 192;
  else if (blockCode <= 5)
    h.blockSize = 576 << (blockCode - 2);
  else if (blockCode == 6)
    h.blockSize = int(bits.Read(8)) + 1;
  else if (blockCode == 7)
    h.blockSize = int(bits.Read(16)) + 1;
  else
    h.blockSize = 256 << (blockCode - 8);
  // Rates by code: 0 leaves it to the stream information; 12 to 14 are
  // written after the block size (kHz, Hz, tens of Hz).
  static const uint32_t kRates[12] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
  h.rate = rateCode < 12 ? kRates[rateCode] : 0;
  if (rateCode == 12)
    h.rate = bits.Read(8) * 1000;
  else if (rateCode == 13)
    h.rate = bits.Read(16);
  else if (rateCode == 14)
    h.rate = bits.Read(16) * 10;
  // Counts from data, so the reader must have been started at that same byte. All header fields,
  // including the optional size and rate bytes, have to be read by now for the CRC to cover them.
  const size_t headerBytes = bits.BytePosition();
  const uint32_t crc = bits.Read(8);
  return !bits.Failed() && crc == LFlacCrc8(data, headerBytes);
}

}  // namespace

void LFlacPackStreamInfo(const LFlacStreamInfo& info, uint8_t out[34]) {
  out[0] = uint8_t(info.minBlockSize >> 8);
  out[1] = uint8_t(info.minBlockSize);
  out[2] = uint8_t(info.maxBlockSize >> 8);
  out[3] = uint8_t(info.maxBlockSize);
  for (int i = 0; i < 3; i++) {
    out[4 + i] = uint8_t(info.minFrameSize >> (16 - 8 * i));
    out[7 + i] = uint8_t(info.maxFrameSize >> (16 - 8 * i));
  }
  // Four fields fill 64 bits: 20 for the rate, 3 for channels - 1, 5 for bits - 1 and 36 for the
  // sample count. 44100 Hz, 2 channels and 16 bits with a count below 2^32 begin with the bytes 0A
  // C4 42 F0.
  const uint64_t word = uint64_t(info.sampleRate & 0xFFFFF) << 44 | uint64_t((info.channels - 1) & 7) << 41 |
                        uint64_t((info.bitsPerSample - 1) & 31) << 36 | (info.totalSamples & 0xFFFFFFFFFull);
  for (int i = 0; i < 8; i++) out[10 + i] = uint8_t(word >> (56 - 8 * i));
  memcpy(out + 18, info.md5, 16);
}

void LFlacUnpackStreamInfo(const uint8_t in[34], LFlacStreamInfo* info) {
  info->minBlockSize = uint16_t(in[0] << 8 | in[1]);
  info->maxBlockSize = uint16_t(in[2] << 8 | in[3]);
  info->minFrameSize = uint32_t(in[4]) << 16 | uint32_t(in[5]) << 8 | in[6];
  info->maxFrameSize = uint32_t(in[7]) << 16 | uint32_t(in[8]) << 8 | in[9];
  uint64_t word = 0;
  for (int i = 0; i < 8; i++) word = word << 8 | in[10 + i];
  info->sampleRate = uint32_t(word >> 44);
  info->channels = uint8_t(((word >> 41) & 7) + 1);
  info->bitsPerSample = uint8_t(((word >> 36) & 31) + 1);
  info->totalSamples = word & 0xFFFFFFFFFull;
  memcpy(info->md5, in + 18, 16);
}

uint8_t LFlacCrc8(const uint8_t* data, size_t size) {
  uint8_t crc = 0;
  for (size_t i = 0; i < size; i++) {
    crc ^= data[i];
    for (int b = 0; b < 8; b++) crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

// Polynomial 0x8005, starting from 0, one table lookup for each byte. The table is built on the
// first call, and the language makes that initialization happen once even with several threads.
uint16_t LFlacCrc16(const uint8_t* data, size_t size) {
  static const auto table = [] {
    std::vector<uint16_t> t(256);
    for (int i = 0; i < 256; i++) {
      uint16_t crc = uint16_t(i << 8);
      for (int b = 0; b < 8; b++) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
      t[size_t(i)] = crc;
    }
    return t;
  }();
  uint16_t crc = 0;
  for (size_t i = 0; i < size; i++) crc = uint16_t((crc << 8) ^ table[((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}

// On failure *rate is left as it was.
bool LFlacReadFrameRate(const uint8_t* data, size_t size, uint32_t* rate) {
  BitReader bits(data, size);
  FrameHeader h;
  if (!ReadFrameHeader(bits, data, h)) return false;
  *rate = h.rate;
  return true;
}

LFlacDecoder::LFlacDecoder(const LFlacStreamInfo& info)
    : m_streamBits(info.bitsPerSample), m_planes(std::max<size_t>(info.channels, 1)) {}

size_t LFlacDecoder::DecodeFrame(const uint8_t* data, size_t size) {
  // Cleared first, so that a frame that fails to decode leaves no samples to read.
  // LFlacFileReader::SetPosition relies on this: it passes no data just to drop the current block.
  m_blockSize = 0;
  BitReader bits(data, size);
  FrameHeader h;
  if (!ReadFrameHeader(bits, data, h)) return 0;
  const uint32_t assignment = h.assignment;
  const int blockSize = h.blockSize;
  const int depth = h.depth ? h.depth : m_streamBits;
  const int channels = assignment < 8 ? int(assignment) + 1 : 2;
  if (depth < 4 || depth > 24) return 0;

  // Planes grow but do not shrink, so values past the block size may be left from an earlier,
  // longer frame.
  if (m_planes.size() < size_t(channels)) m_planes.resize(size_t(channels));
  for (auto& plane : m_planes)
    if (plane.size() < size_t(blockSize)) plane.resize(size_t(blockSize));
  for (int c = 0; c < channels; c++) {
    // The side channel is a difference and needs one bit more: at depth 16 it reaches from -65535
    // to 65535. It comes second for assignments 8 and 10, first for 9.
    const bool side = (assignment == 8 || assignment == 10) ? c == 1 : (assignment == 9 && c == 0);
    if (!DecodeSubframe(bits, blockSize, depth + (side ? 1 : 0), m_planes[size_t(c)].data())) return 0;
  }
  bits.AlignToByte();
  const size_t end = bits.BytePosition();
  const uint32_t frameCrc = bits.Read(16);
  // Checked before the stereo transform and before the frame's properties are stored, so the
  // getters describe a frame only once it is whole.
  if (bits.Failed() || frameCrc != LFlacCrc16(data, end)) return 0;

  if (assignment >= 8) {
    int32_t* a = m_planes[0].data();
    int32_t* b = m_planes[1].data();
    for (int i = 0; i < blockSize; i++) {
      const int64_t x = a[i], y = b[i];
      if (assignment == 8) {
        b[i] = int32_t(x - y);
      } else if (assignment == 9) {
        a[i] = int32_t(x + y);
      } else {
        // The encoder's halving of left + right drops its lowest bit, but sum and difference are
        // both odd or both even, so side supplies it. Left 5 and right 2 are stored as mid 3 and
        // side 3; here mid becomes 7, giving (7 + 3) / 2 = 5 and (7 - 3) / 2 = 2.
        const int64_t mid = x * 2 + (y & 1);
        a[i] = int32_t((mid + y) >> 1);
        b[i] = int32_t((mid - y) >> 1);
      }
    }
  }
  m_blockSize = blockSize;
  m_bits = depth;
  m_frameChannels = channels;
  m_frameRate = h.rate;
  return end + 2;
}

namespace {

// Tapered cosine window: half-cosine tapers over the outer quarters.
void MakeWindow(std::vector<double>& w, int n) {
  w.assign(size_t(n), 1.0);
  const int h = n - n / 2;
  const int q = h / 2;
  for (int i = 0; i < q; i++) {
    const double v = (std::cos(2.0 * M_PI * i / h + M_PI) + 1.0) / 2.0;
    w[size_t(i)] = v;
    w[size_t(n - 1 - i)] = v;
  }
}

// Levinson-Durbin: the error filters of every order up to maxOrder
// (filters[p][1..p]).
void Levinson(const double* r, int maxOrder, double filters[33][33]) {
  double a[33] = {1.0};
  double err = r[0];
  for (int p = 1; p <= maxOrder; p++) {
    for (int j = 0; j <= 32; j++) filters[p][j] = 0;
    // The error is 0 for a silent block and may become not a number by rounding. Dividing by it
    // would spoil all higher orders, so the last usable filter is repeated.
    if (!(err > 0)) {
      for (int j = 1; j < p; j++) filters[p][j] = a[j];
      continue;
    }
    double acc = r[p];
    for (int j = 1; j < p; j++) acc += a[j] * r[p - j];
    const double k = -acc / err;
    // Needs its own array: each new value uses a[p - j], which an update in place would already
    // have overwritten.
    double next[33];
    for (int j = 1; j < p; j++) next[j] = a[j] + k * a[p - j];
    for (int j = 1; j < p; j++) a[j] = next[j];
    a[p] = k;
    err *= 1.0 - k * k;
    for (int j = 1; j <= p; j++) filters[p][j] = std::isfinite(a[j]) ? a[j] : 0.0;
  }
}

// 14-bit coefficients c[1..p] and their shift.
int Quantize(const double* a, int p, int32_t* c) {
  double m = 0;
  for (int i = 1; i <= p; i++) m = std::max(m, std::fabs(a[i]));
  int shift = 0;
  for (int s = 13; s >= 0; s--)
    if (m * double(1 << s) < 8192.0) {
      shift = s;
      break;
    }
  for (int i = 1; i <= p; i++) c[i] = int32_t(std::clamp(std::trunc(-a[i] * double(1 << shift)), -8192.0, 8191.0));
  return shift;
}

// 2e for e >= 0, -2e - 1 below.
uint32_t Fold(int64_t e) { return uint32_t(uint64_t(e) << 1 ^ uint64_t(e >> 63)); }

// Chooses the Rice parameter for one partition; 15 or more tells the caller to escape it. Levels 3
// and 4 add up the real code lengths, levels 0 and 1 go by the mean, and the others by the mean
// and the spread. No parameter is accepted that makes a code longer than 32 bits, so a value of
// 294912 or more forces the escape.
int RiceParameter(const uint32_t* u, int count, int level) {
  if (count <= 0) return 0;
  if (level == 3 || level == 4) {
    int best = 15;
    uint64_t bestSize = ~uint64_t(0);
    uint32_t max = *std::max_element(u, u + count);
    for (int k = 0; k <= 14; k++) {
      if (uint64_t(k) + (max >> k) + 1 > 32) continue;
      uint64_t size = 0;
      for (int i = 0; i < count; i++) size += uint64_t(k) + (u[i] >> k) + 1;
      // Stops at the first parameter that brings no gain instead of trying all the rest.
      if (size >= bestSize) break;
      bestSize = size;
      best = k;
    }
    return best;
  }
  const uint32_t max = *std::max_element(u, u + count);
  int k0 = 0;
  while (k0 < 32 && uint64_t(k0) + (uint64_t(max) >> k0) > 31) k0++;
  if (k0 >= 15) return k0;
  uint64_t sum = 0;
  for (int i = 0; i < count; i++) sum += u[i];
  const uint64_t mean = sum / uint64_t(count);
  if (level <= 1) {
    for (int k = k0; k <= 14; k++)
      if (uint64_t(k) + 1 + (mean >> k) < 15) return k;
    return k0;
  }
  double squares = 0;
  for (int i = 0; i < count; i++) squares += (double(u[i]) - double(mean)) * (double(u[i]) - double(mean));
  const uint64_t estimate = mean + uint64_t(std::sqrt(squares / count)) * 59 / 100;
  if ((estimate >> k0) + uint64_t(k0) > 31) return k0;
  int k = k0;
  while (k < 14 && uint64_t(k + 1) + (estimate >> (k + 1)) < uint64_t(k) + (estimate >> k)) k++;
  return k;
}

// Bits of a two's complement value that holds every residual.
int SignedWidth(const int64_t* e, int count) {
  int width = 1;
  for (int i = 0; i < count; i++) {
    const int64_t v = e[i] < 0 ? ~e[i] : e[i];
    // Negative values are complemented first, so 255 and -256 both need 9 bits. The | 1 is there
    // because the count of leading zeros is undefined for 0, whose width is then corrected from 2
    // to 1.
    width = std::max(width, 65 - __builtin_clzll(uint64_t(v) | 1) + (v == 0 ? -1 : 0));
  }
  return width;
}

}  // namespace

LFlacEncoder::LFlacEncoder(int channels, int depth, int level)
    : m_channels(channels), m_depth(depth), m_level(std::clamp(level, 0, 8)) {}

void LFlacEncoder::EncodeFrame(const int32_t* in, int n, uint64_t frameNumber, std::vector<uint8_t>& out) {
  // The vector may already hold earlier data, so both CRCs count from here.
  const size_t start = out.size();
  const int channels = m_channels;
  // Channel assignment: mid/side for stereo at level 2 and up when the
  // differences of neighbouring values are the smaller.
  bool midSide = false;
  if (channels == 2 && m_level >= 2) {
    uint64_t diffs = 0, values = 0;
    bool fits = true;
    // Runs over the interleaved values, so the differences are taken between the two channels of a
    // frame and also from the right value to the next left one.
    for (int k = 1; k < 2 * n && fits; k++) {
      const int64_t d = int64_t(in[k - 1]) - in[k];
      if (d > (int64_t(1) << m_depth)) fits = false;
      diffs += uint64_t(d * d) / 4096;
      values += uint64_t(int64_t(in[k]) * in[k]) / 4096;
    }
    midSide = fits && diffs <= values;
  }

  BitWriter bits(out);
  // The 14-bit sync code 0x3FFE and two zero bits, the second of which announces a fixed block
  // size.
  bits.Write(0xFFF8, 16);
  const int blockCode = n == 4096 ? 12 : (n <= 256 ? 6 : 7);
  bits.Write(uint32_t(blockCode), 4);
  bits.Write(0, 4);
  bits.Write(midSide ? 10 : uint32_t(channels - 1), 4);
  bits.Write(0, 4);  // sample size from the stream information, reserved bit
  // Frame number, 31 bits in the variable-length coding.
  const uint32_t number = uint32_t(frameNumber & 0x7FFFFFFF);
  if (number < 0x80) {
    bits.Write(number, 8);
  } else {
    int more = 1;
    while (more < 5 && number >= (1u << (6 + 5 * more))) more++;
    // The lead byte has one more leading one than there are continuation bytes: 300 is sent as
    // 0xC4 0xAC, that is 4 and 44 in groups of six bits.
    bits.Write(((0xFF00u >> (more + 1)) & 0xFF) | (number >> (6 * more)), 8);
    for (int i = more - 1; i >= 0; i--) bits.Write(0x80 | ((number >> (6 * i)) & 0x3F), 8);
  }
  if (blockCode == 6) bits.Write(uint32_t(n - 1), 8);
  if (blockCode == 7) bits.Write(uint32_t(n - 1), 16);
  // The header fields so far add up to whole bytes, so none of their bits is still pending in the
  // writer and the CRC sees them all.
  bits.Write(LFlacCrc8(out.data() + start, out.size() - start), 8);

  m_channel.resize(size_t(n));
  m_windowed.resize(size_t(n));
  m_residual.resize(size_t(n));
  m_trial.resize(size_t(n));
  std::vector<uint32_t> folded(static_cast<size_t>(n));
  const LFlacKernels& kernels = LFlacGetKernels();
  int orderLimit = m_level >= 5 ? 8 : (m_level == 4 ? 32 : 20);
  for (int c = 0; c < channels; c++) {
    int depth = m_depth;
    int32_t* x = m_channel.data();
    for (int i = 0; i < n; i++) {
      const int64_t l = in[i * channels], r = channels > 1 ? in[i * channels + 1] : 0;
      x[i] = int32_t(midSide ? (c == 0 ? (l + r) >> 1 : l - r) : in[i * channels + c]);
    }
    // The difference of two samples needs one bit more than they do; DecodeFrame widens the side
    // channel in the same way.
    if (midSide && c == 1) depth++;

    const bool search = !midSide && m_level >= 3;
    // At least one sample must remain after the warm-up. A block of one sample gives order 0 and
    // is stored verbatim.
    const int maxOrder = std::min(search ? orderLimit : 8, n - 1);
    int order = maxOrder;
    double filters[33][33] = {};
    int32_t coefficients[33] = {};
    int shift = 0;
    // The residual of the chosen order, when the search made it.
    bool haveResidual = false;
    if (maxOrder >= 1) {
      if (int(m_window.size()) != n) MakeWindow(m_window, n);
      double r[33] = {};
      for (int i = 0; i < n; i++) m_windowed[size_t(i)] = double(x[i]) * m_window[size_t(i)];
      kernels.autocorrelation(m_windowed.data(), n, maxOrder, r);
      Levinson(r, maxOrder, filters);
      if (search && maxOrder > 4) {
        uint64_t best = ~uint64_t(0);
        for (int p = 4; p <= maxOrder; p++) {
          int32_t q[33];
          const int s = Quantize(filters[p], p, q);
          const uint64_t sum = kernels.residual(x, n, q, p, s, m_trial.data());
          if (sum < best) {
            best = sum;
            order = p;
            // Keeps the best residual without copying it, and the next trial overwrites the loser.
            // Both vectors have n elements, so either can serve.
            m_residual.swap(m_trial);
            haveResidual = true;
          }
        }
        // A later channel of this frame searches no further than the order chosen here, which
        // saves trials.
        orderLimit = order;
      }
      shift = Quantize(filters[order], order, coefficients);
    }
    std::vector<int64_t>& residual = m_residual;
    if (maxOrder >= 1 && !haveResidual) kernels.residual(x, n, coefficients, order, shift, residual.data());
    // Residuals in 16 partitions where the block allows it, else one.
    const int partitionOrder = (n % 16 == 0 && n / 16 >= order) ? 4 : 0;
    bool verbatim = maxOrder < 1;
    if (!verbatim) {
      int64_t low = 0, high = 0;
      for (int t = order; t < n; t++) {
        low = std::min(low, residual[size_t(t)]);
        high = std::max(high, residual[size_t(t)]);
      }
      // Within these limits a folded residual fits 32 bits and an escaped one needs at most 31,
      // the most that the 5-bit width field can state.
      verbatim = high > INT32_MAX / 2 || low < INT32_MIN / 2;
      if (!verbatim)
        for (int t = order; t < n; t++) folded[size_t(t)] = Fold(residual[size_t(t)]);
    }
    if (verbatim) {
      bits.Write(0x02, 8);
      for (int i = 0; i < n; i++) bits.WriteSigned(x[i], depth);
      continue;
    }
    // The subframe type is 31 + order, set between a zero bit and the flag for wasted bits, which
    // is 0. Order 8 gives 0x4E, type 39.
    bits.Write(0x40 | uint32_t((order - 1) << 1), 8);
    for (int i = 0; i < order; i++) bits.WriteSigned(x[i], depth);
    // Precision is stored less one, so 13 means the 14 bits Quantize works with. Its shift is at
    // most 13, which leaves the sign bit of the 5-bit field clear.
    bits.Write(13, 4);
    bits.Write(uint32_t(shift), 5);
    for (int i = 1; i <= order; i++) bits.WriteSigned(coefficients[i], 14);
    // Coding method 0: parameters of 4 bits, with 15 as the escape code.
    bits.Write(0, 2);
    bits.Write(uint32_t(partitionOrder), 4);
    const int partitions = 1 << partitionOrder;
    for (int p = 0, at = order; p < partitions; p++) {
      const int count = (n >> partitionOrder) - (p == 0 ? order : 0);
      const int k = RiceParameter(folded.data() + at, count, m_level);
      if (k >= 15) {
        // Escaped: plain values as wide as the largest of them needs.
        const int width = SignedWidth(residual.data() + at, count);
        bits.Write(15, 4);
        bits.Write(uint32_t(width), 5);
        for (int i = 0; i < count; i++) bits.WriteSigned(residual[size_t(at + i)], width);
      } else {
        bits.Write(uint32_t(k), 4);
        for (int i = 0; i < count; i++) {
          bits.WriteRice(folded[size_t(at + i)], k);
        }
      }
      at += count;
    }
  }
  // The last bits must reach the vector before the CRC is taken, since it covers the padding as
  // well.
  bits.Flush();
  const uint16_t crc = LFlacCrc16(out.data() + start, out.size() - start);
  out.push_back(uint8_t(crc >> 8));
  out.push_back(uint8_t(crc));
}
