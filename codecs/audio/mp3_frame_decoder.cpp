/*
 * Turns one Layer III frame into interleaved 32-bit samples. DecodeFrame parses the header and
 * side information, joins the frame's main data to bytes kept from earlier frames, then takes each
 * granule through scale factors, Huffman values, requantisation, stereo, inverse MDCT and
 * synthesis. Lookup tables are built once and shared by the decoders, while State carries the
 * reservoir, overlap and synthesis history from frame to frame. Frames must therefore come in
 * stream order, and after a jump Reset has to drop what was carried over.
 */
#include "codecs/audio/mp3_frame_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "codecs/audio/mp3_kernels.h"

namespace {

#include "codecs/audio/mp3_tables.inc"

// Row 0 is for MPEG-1, row 1 for both lower versions. Index 0 means a free-format stream, which
// LMP3ParseHeader refuses along with 15, so the 0 entries are not used as rates.
const int kBitRates[2][15] = {
    {0, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000},
    {0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000}};
// MPEG-1 rates; the lower versions halve them once or twice by a shift, so 44100 gives 22050 and
// 11025.
const int kSampleRates[3] = {44100, 48000, 32000};

// Added to the scale factors of long bands when preflag is set, which lowers the high bands
// without spending scale-factor bits on it.
const uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
// Bit lengths by the 4-bit scalefac_compress: the first row serves the lower bands (long 0-10,
// short 0-5), the second the bands above. Value 5 gives 1 and 1 bits.
const uint8_t kSlen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                              {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
// Scale factors per partition for the lower rates: [lengths case][long,
// short, mixed][partition].
const uint8_t kPartitions[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},       {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},     {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}}};

// The reservoir keeps at most 511 bytes, the largest 9-bit main_data_begin, and a frame adds at
// most kMaxMainData: 511 + 1439 = 1950 fits, with 16 further bytes for the zeros behind the data.
constexpr int kMainDataCapacity = 2240;
constexpr int kMaxMainData = 1439;

// Multi-level lookup over the codes of one table. An entry is a leaf
// (symbol in bits 0-15, length used at its level in bits 16-20, 0 for a
// code that does not exist) or, with bit 31 set, a sub-table (offset in
// bits 0-23, its index width in bits 24-28).
struct HuffLookup {
  std::vector<uint32_t> entries;
  int rootBits = 0;
};

struct Code {
  uint32_t code;
  int length;
  int symbol;
};

// Appends one level of 2^bits entries for codes whose first depth bits are already matched, and
// returns its offset. Codes that do not fit go into sub-tables built by recursion. Positions are
// kept as indexes because each recursive call may resize and so move the entries.
int BuildLevel(HuffLookup& t, const std::vector<Code>& codes, int depth, int bits) {
  const int base = int(t.entries.size());
  t.entries.resize(size_t(base + (1 << bits)), 0);
  std::map<uint32_t, std::vector<Code>> longer;
  for (const Code& c : codes) {
    const int rest = c.length - depth;
    if (rest <= bits) {
      // A code shorter than the index fills every entry that begins with it: the 3-bit code 101 in
      // an 8-bit level starts at 5 << 5 = 160 and fills 160 to 191.
      const uint32_t first = (c.code & ((1u << rest) - 1)) << (bits - rest);
      for (uint32_t r = 0; r < (1u << (bits - rest)); r++)
        t.entries[size_t(base) + first + r] = uint32_t(c.symbol) | uint32_t(rest) << 16;
    } else {
      // Longer codes are grouped by the bits this level looks at; each group shares one sub-table.
      longer[(c.code >> (rest - bits)) & ((1u << bits) - 1)].push_back(c);
    }
  }
  for (auto& [key, group] : longer) {
    int deepest = 0;
    for (const Code& c : group) deepest = std::max(deepest, c.length - depth - bits);
    // Sub-tables are at most 6 bits wide to keep them small, so codes of 19 bits take levels of 8,
    // 6 and 5 bits.
    const int subBits = std::min(deepest, 6);
    const int offset = BuildLevel(t, group, depth + bits, subBits);
    t.entries[size_t(base) + key] = 0x80000000u | uint32_t(subBits) << 24 | uint32_t(offset);
  }
  return base;
}

// The input alternates code and length, and a symbol is simply the position of its pair. The root
// is at most 8 bits wide, or as wide as the longest code when that is shorter.
HuffLookup BuildLookup(const uint16_t* pairs, int count) {
  std::vector<Code> codes;
  int longest = 0;
  for (int i = 0; i < count; i++) {
    codes.push_back({pairs[2 * i], pairs[2 * i + 1], i});
    longest = std::max(longest, int(pairs[2 * i + 1]));
  }
  HuffLookup t;
  t.rootBits = std::min(longest, 8);
  BuildLevel(t, codes, 0, t.rootBits);
  return t;
}

struct Tables {
  HuffLookup pairs[32];  // by table_select (empty for the tables of zeros)
  int pairSize[32];      // values per axis, symbols are x * size + y
  HuffLookup quadA;
  // The largest magnitude is 15 plus 13 extra bits, 15 + 8191 = 8206, so 8207 entries cover each
  // value that can be looked up.
  float pow43[8207];
  float quarterPowers[576];  // 2^(q/4) for q from -512
  float stereoRatio[7][2];   // MPEG-1 intensity: left and right factors
  float antialiasS[8], antialiasA[8];
  float shortImdct[12 * 6];  // windowed 12-point inverse MDCT
};

Tables* BuildTables() {
  auto* t = new Tables();
  for (int i = 0; i < 32; i++) {
    const LMP3PairTable& p = kPairTables[i];
    t->pairSize[i] = p.size;
    // Tables 16 to 23 share one set of codes and 24 to 31 another, differing in their extra bits
    // (linbits), so a lookup is built for the first of each group and copied to the rest.
    if (p.codes && (i < 17 || i == 24)) t->pairs[i] = BuildLookup(p.codes, p.size * p.size);
  }
  for (int i = 17; i < 24; i++) t->pairs[i] = t->pairs[16];
  for (int i = 25; i < 32; i++) t->pairs[i] = t->pairs[24];
  t->quadA = BuildLookup(kHuffQuadA, 16);
  for (int i = 0; i < 8207; i++) t->pow43[i] = float(std::pow(double(i), 4.0 / 3.0));
  for (int i = 0; i < 576; i++) t->quarterPowers[i] = float(std::pow(2.0, (i - 512) / 4.0));
  for (int p = 0; p < 7; p++) {
    // Position 6 is the tangent of 90 degrees, which has no finite value, so its limit is set
    // directly: all left, nothing right. Position 3 gives a ratio of 1 and so 0.5 on both sides.
    if (p == 6) {
      t->stereoRatio[p][0] = 1.0f;
      t->stereoRatio[p][1] = 0.0f;
    } else {
      const double r = std::tan(p * M_PI / 12);
      t->stereoRatio[p][0] = float(r / (1 + r));
      t->stereoRatio[p][1] = float(1 / (1 + r));
    }
  }
  const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
  for (int i = 0; i < 8; i++) {
    // Each pair of factors satisfies s*s + a*a = 1, so a butterfly is a rotation and keeps the
    // energy of the two lines.
    const double s = std::sqrt(1 + c[i] * c[i]);
    t->antialiasS[i] = float(1 / s);
    t->antialiasA[i] = float(c[i] / s);
  }
  // The sine window is multiplied in here, so a short transform in DecodeFrame is a plain sum of
  // six products per output.
  for (int i = 0; i < 12; i++)
    for (int k = 0; k < 6; k++)
      t->shortImdct[i * 6 + k] =
          float(std::sin(M_PI / 12 * (i + 0.5)) * std::cos(M_PI / 24 * (2 * i + 7) * (2 * k + 1)));
  return t;
}

// Built on first use; the language guarantees a single initialisation even when several threads
// arrive together. The tables are kept until the process ends.
const Tables& GetTables() {
  static const Tables* tables = BuildTables();
  return *tables;
}

// Reads bits most significant first; reads past the end give zeros (the
// buffer carries 8 spare zero bytes and callers stop at their limit).
class BitReader {
 public:
  BitReader(const uint8_t* data, int64_t bytes) : m_data(data), m_limit(bytes * 8) {}
  // Five bytes are needed because 32 bits starting at bit 7 of a byte span 39 bits. Just before
  // the limit this reads up to four bytes beyond the data, hence the spare bytes a buffer must
  // carry.
  uint32_t Peek32() const {
    if (m_pos >= m_limit) return 0;
    const uint8_t* p = m_data + (m_pos >> 3);
    const uint64_t v = uint64_t(p[0]) << 32 | uint64_t(p[1]) << 24 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 8 | p[4];
    return uint32_t(v >> (8 - (m_pos & 7)));
  }
  uint32_t Get(int n) {
    // A shift of a 32-bit value by 32 is undefined, and fields of length 0 do occur among the
    // scale factors.
    if (n == 0) return 0;
    const uint32_t v = Peek32() >> (32 - n);
    m_pos += n;
    return v;
  }
  void Skip(int n) { m_pos += n; }
  int64_t GetPosition() const { return m_pos; }
  void SetPosition(int64_t pos) { m_pos = pos; }

 private:
  const uint8_t* m_data;
  int64_t m_limit;
  int64_t m_pos = 0;
};

// -1 for a code that does not exist.
int DecodeSymbol(const HuffLookup& t, BitReader& br) {
  const uint32_t peek = br.Peek32();
  int used = 0;
  int bits = t.rootBits;
  uint32_t e = t.entries[peek >> (32 - bits)];
  while (e & 0x80000000u) {
    used += bits;
    bits = int(e >> 24) & 31;
    e = t.entries[(e & 0xffffff) + ((peek << used) >> (32 - bits))];
  }
  const int length = int(e >> 16) & 31;
  if (length == 0) return -1;
  br.Skip(used + length);
  return int(e & 0xffff);
}

// Side information of one channel in one granule. part23Length counts the bits of scale factors
// and Huffman data together; blockType is 0 normal, 1 start, 2 short, 3 stop.
struct Granule {
  int part23Length;
  int bigValues;
  int globalGain;
  int scalefacCompress;
  int intensityScale;
  int blockType;
  bool mixed;
  int tableSelect[3];
  int subblockGain[3];
  // Both are coded as one less than the number of long bands in the region.
  int region0Count, region1Count;
  // Coded in MPEG-1 only; at the lower rates DecodeFrame derives it from scalefacCompress.
  int preflag;
  int scalefacScale;
  int count1Table;
};

}  // namespace

int LMP3Header::GetSampleRate() const { return kSampleRates[sampleRateIndex] >> version; }

// A frame holds 1152 or 576 samples, and 144 and 72 are those counts over 8 bits. The division
// rounds down: 144 * 128000 / 44100 gives 417 bytes, or 418 with padding.
int LMP3Header::GetFrameLength() const { return (version == 0 ? 144 : 72) * bitRate / GetSampleRate() + padding; }

int LMP3Header::GetSideInfoSize() const {
  if (version == 0) return mode == 3 ? 17 : 32;
  return mode == 3 ? 9 : 17;
}

// Needs four readable bytes. *h is written only after every check has passed, so a refused header
// leaves the caller's old values in place.
bool LMP3ParseHeader(const uint8_t* b, LMP3Header* h) {
  // Eleven sync bits are tested rather than twelve, since MPEG-2.5 clears the twelfth.
  if (b[0] != 0xff || b[1] < 0xe0) return false;
  static const int kVersions[4] = {2, -1, 1, 0};
  const int version = kVersions[(b[1] >> 3) & 3];
  // Layer bits 01 mean Layer III; version bits 01 are reserved and map to -1.
  if (version < 0 || ((b[1] >> 1) & 3) != 1) return false;
  const int rateIndex = b[2] >> 4, srIndex = (b[2] >> 2) & 3;
  if (rateIndex == 0 || rateIndex == 15 || srIndex == 3) return false;
  h->version = version;
  // The bit is inverted: 0 says that two check bytes follow the header.
  h->crc = (b[1] & 1) == 0;
  h->bitRate = kBitRates[version == 0 ? 0 : 1][rateIndex];
  h->sampleRateIndex = srIndex;
  h->padding = (b[2] >> 1) & 1;
  h->mode = b[3] >> 6;
  h->modeExtension = (b[3] >> 4) & 3;
  return true;
}

struct LMP3FrameDecoder::State {
  alignas(32) uint8_t mainData[kMainDataCapacity + 16] = {};
  int held = 0;
  Granule granules[2][2] = {};
  int scfsi[2][4] = {};
  // Scale factors per channel: long bands 0-21 and short [band][window].
  int sfLong[2][22] = {};
  int sfShort[2][13][3] = {};
  // The position that marks a band as not intensity-coded (lower rates).
  int isLimitLong[22] = {};
  int isLimitShort[13] = {};
  alignas(32) float xr[2][576] = {};
  // One past the last non-zero line, so later stages can pass over empty subbands. Stages that
  // spread or move values must raise it.
  int nonzero[2] = {};
  // The second half of each subband's windowed transform, waiting to be added to the next
  // granule's first half.
  alignas(32) float overlap[2][32][18] = {};
  // Subband samples turned round to time order: 18 slots of 32 subbands, the shape the synthesis
  // takes.
  alignas(32) float slots[2][18][32] = {};
  alignas(32) float history[2][2048] = {};
  // Per channel: frames of one channel leave the second's history as it is.
  int writeIndex[2] = {1088, 1088};
};

LMP3FrameDecoder::LMP3FrameDecoder() : m_state(std::make_unique<State>()) {
  GetTables();
  LMP3GetKernelTables();
}

LMP3FrameDecoder::~LMP3FrameDecoder() = default;

// For use before decoding from another place in the stream. With nothing held, a frame that refers
// back gives kLMP3ReservoirShort until enough main data has been gathered; zeroed overlap and
// history keep sound from the old place out of the new.
void LMP3FrameDecoder::Reset() {
  State& s = *m_state;
  s.held = 0;
  memset(s.overlap, 0, sizeof(s.overlap));
  memset(s.history, 0, sizeof(s.history));
  s.writeIndex[0] = s.writeIndex[1] = 1088;
}

namespace {

// The reader must stand at the first bit after the header and any check bytes. Field order is
// fixed by the format, and only the granules and channels the header announces are filled.
void ReadSideInfo(BitReader& br, const LMP3Header& h, int& mainDataBegin, int scfsi[2][4], Granule g[2][2]) {
  const int channels = h.GetChannels();
  const int granules = h.version == 0 ? 2 : 1;
  if (h.version == 0) {
    mainDataBegin = int(br.Get(9));
    br.Skip(channels == 1 ? 5 : 3);
    for (int ch = 0; ch < channels; ch++)
      for (int i = 0; i < 4; i++) scfsi[ch][i] = int(br.Get(1));
  } else {
    mainDataBegin = int(br.Get(8));
    br.Skip(channels == 1 ? 1 : 2);
  }
  for (int gr = 0; gr < granules; gr++)
    for (int ch = 0; ch < channels; ch++) {
      Granule& x = g[gr][ch];
      // Clears fields that one of the two branches below does not read, such as the third table or
      // the subblock gains.
      x = Granule();
      x.part23Length = int(br.Get(12));
      x.bigValues = int(br.Get(9));
      x.globalGain = int(br.Get(8));
      x.scalefacCompress = int(br.Get(h.version == 0 ? 4 : 9));
      if (br.Get(1)) {
        x.blockType = int(br.Get(2));
        x.mixed = br.Get(1) != 0;
        x.tableSelect[0] = int(br.Get(5));
        x.tableSelect[1] = int(br.Get(5));
        for (int i = 0; i < 3; i++) x.subblockGain[i] = int(br.Get(3));
        // These counts are not coded in this branch. They matter for block type 0 without the
        // mixed flag, where DecodeFrame gets the edges longBands[7 + 1] and longBands[7 + 13 + 2],
        // the latter being the end of the spectrum.
        x.region0Count = 7;
        x.region1Count = 13;
        // Sharing scale factors between granules works on groups of long bands, so a short block
        // turns it off and granule 1 reads its own.
        if (x.blockType == 2 && h.version == 0) scfsi[ch][0] = scfsi[ch][1] = scfsi[ch][2] = scfsi[ch][3] = 0;
        // Block type 0 with the switch flag set is not a valid stream; it
        // decodes as a normal long block.
      } else {
        for (int i = 0; i < 3; i++) x.tableSelect[i] = int(br.Get(5));
        x.region0Count = int(br.Get(4));
        x.region1Count = int(br.Get(3));
      }
      x.preflag = h.version == 0 ? int(br.Get(1)) : 0;
      x.scalefacScale = int(br.Get(1));
      x.count1Table = int(br.Get(1));
    }
}

}  // namespace

// size must cover the whole frame, and out needs 576 samples per granule and channel, interleaved
// by this frame's own channel count. kLMP3Bad leaves the state untouched. kLMP3ReservoirShort
// writes no samples but keeps the frame's main data for the frames after it.
LMP3FrameDecoder::Result LMP3FrameDecoder::DecodeFrame(const uint8_t* frame, int size, int32_t* out) {
  State& s = *m_state;
  const Tables& t = GetTables();
  LMP3Header h;
  if (size < 4 || !LMP3ParseHeader(frame, &h)) return kLMP3Bad;
  const int frameLength = h.GetFrameLength();
  const int sideStart = 4 + (h.crc ? 2 : 0);
  const int sideSize = h.GetSideInfoSize();
  // At 128 kbit/s and 44100 Hz in stereo without check bytes this is 417 - 4 - 32 = 381 bytes.
  const int mainSize = frameLength - sideStart - sideSize;
  if (size < frameLength || mainSize < 0 || mainSize > kMaxMainData) return kLMP3Bad;
  const int channels = h.GetChannels();
  const int granules = h.version == 0 ? 2 : 1;

  // A zero-padded copy, because BitReader looks a few bytes beyond the field it reads.
  uint8_t sideBytes[32 + 8] = {};
  memcpy(sideBytes, frame + sideStart, size_t(sideSize));
  BitReader side(sideBytes, sideSize);
  int mainDataBegin = 0;
  Granule g[2][2];
  int scfsi[2][4] = {};
  ReadSideInfo(side, h, mainDataBegin, scfsi, g);

  // The bit reservoir: the last main_data_begin bytes held, then this
  // frame's main data.
  const bool shortOfData = mainDataBegin > s.held;
  // With 600 bytes held and main_data_begin 100, bytes 500 to 599 move to the front, 381 new bytes
  // follow and 481 are held. The ranges may overlap, hence memmove.
  const int keep = std::min(mainDataBegin, s.held);
  memmove(s.mainData, s.mainData + s.held - keep, size_t(keep));
  memcpy(s.mainData + keep, frame + sideStart + sideSize, size_t(mainSize));
  s.held = keep + mainSize;
  memset(s.mainData + s.held, 0, 16);
  // Returned only after the new bytes are stored; leaving earlier would make the next frames short
  // as well.
  if (shortOfData) return kLMP3ReservoirShort;

  const int rate = h.GetRateIndex();
  const int16_t* longBands = kLongBands[rate];
  const int16_t* shortBands = kShortBands[rate];
  // The extension bits have this meaning only in joint stereo, mode 1.
  const bool msStereo = h.mode == 1 && (h.modeExtension & 2);
  const bool intensity = h.mode == 1 && (h.modeExtension & 1);
  const LMP3Kernels& kernels = LMP3GetKernels();
  BitReader br(s.mainData, s.held);
  int64_t granuleStart = 0;

  for (int gr = 0; gr < granules; gr++) {
    for (int ch = 0; ch < channels; ch++) {
      const Granule& x = g[gr][ch];
      // Each part starts where the declared lengths put it, not where the last read stopped.
      // Stuffing bits are skipped this way, and a broken part does not shift the ones after it.
      br.SetPosition(granuleStart);
      const int64_t part23End = std::min<int64_t>(granuleStart + x.part23Length, int64_t(s.held) * 8);
      granuleStart += x.part23Length;
      const bool isShort = x.blockType == 2;
      int* sfl = s.sfLong[ch];
      int(*sfs)[3] = s.sfShort[ch];

      // Scale factors.
      if (h.version == 0) {
        const int slen1 = kSlen[0][x.scalefacCompress], slen2 = kSlen[1][x.scalefacCompress];
        if (isShort) {
          int sfb = 0;
          if (x.mixed) {
            // In a mixed block long bands 0-7 cover the lowest lines and short bands go on from 3,
            // so 8 long and 27 short scale factors are read.
            for (; sfb < 8; sfb++) sfl[sfb] = int(br.Get(slen1));
            sfb = 3;
          }
          for (; sfb < 12; sfb++)
            for (int w = 0; w < 3; w++) sfs[sfb][w] = int(br.Get(sfb < 6 ? slen1 : slen2));
          // The top short band has no scale factor in the stream; zeros must replace whatever an
          // earlier granule left.
          sfs[12][0] = sfs[12][1] = sfs[12][2] = 0;
        } else {
          static const int kGroups[5] = {0, 6, 11, 16, 21};
          for (int part = 0; part < 4; part++) {
            if (gr == 1 && scfsi[ch][part]) continue;  // kept from granule 0
            for (int sfb = kGroups[part]; sfb < kGroups[part + 1]; sfb++)
              sfl[sfb] = int(br.Get(part < 2 ? slen1 : slen2));
          }
          sfl[21] = 0;
        }
      } else {
        // With intensity stereo the right channel's scale factors double as stereo positions, and
        // their lengths are packed by different rules.
        const bool rightIntensity = intensity && ch == 1;
        int sfc = x.scalefacCompress;
        int slen[4] = {};
        int table;
        int preflag = 0;
        if (!rightIntensity) {
          if (sfc < 400) {
            // Four lengths packed in one number: 303 gives 18 / 5 = 3, 18 % 5 = 3, 15 >> 2 = 3 and
            // 15 & 3 = 3.
            slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
            table = 0;
          } else if (sfc < 500) {
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5, slen[1] = (sfc >> 2) % 5, slen[2] = sfc & 3;
            table = 1;
          } else {
            sfc -= 500;
            slen[0] = sfc / 3, slen[1] = sfc % 3;
            preflag = 1;
            table = 2;
          }
        } else {
          // The lowest bit is the intensity scale, used later in the stereo step. 258 leaves 129,
          // which splits into lengths 3, 3 and 3.
          sfc >>= 1;
          if (sfc < 180) {
            slen[0] = sfc / 36, slen[1] = (sfc % 36) / 6, slen[2] = (sfc % 36) % 6;
            table = 3;
          } else if (sfc < 244) {
            sfc -= 180;
            slen[0] = (sfc % 64) >> 4, slen[1] = (sfc % 16) >> 2, slen[2] = sfc % 4;
            table = 4;
          } else {
            sfc -= 244;
            slen[0] = sfc / 3, slen[1] = sfc % 3;
            table = 5;
          }
        }
        g[gr][ch].preflag = preflag;
        const int kind = isShort ? (x.mixed ? 2 : 1) : 0;
        int values[39] = {}, limits[39] = {};
        int n = 0;
        for (int part = 0; part < 4; part++)
          for (int i = 0; i < kPartitions[table][kind][part] && n < 39; i++, n++) {
            values[n] = int(br.Get(slen[part]));
            // The largest value of a length marks a band as not intensity-coded: 7 for 3 bits. For
            // length 0 it is 0, which the value read then equals.
            limits[n] = (1 << slen[part]) - 1;
          }
        int slot = 0;
        if (kind == 0) {
          for (int sfb = 0; sfb < 21; sfb++, slot++) {
            sfl[sfb] = values[slot];
            if (rightIntensity) s.isLimitLong[sfb] = limits[slot];
          }
          sfl[21] = 0;
          // Band 21 has no scale factor and borrows band 20's position, so it needs that band's
          // limit too.
          if (rightIntensity) s.isLimitLong[21] = s.isLimitLong[20];
        } else {
          int sfb = 0;
          if (kind == 2) {
            for (; sfb < 6; sfb++, slot++) {
              sfl[sfb] = values[slot];
              if (rightIntensity) s.isLimitLong[sfb] = limits[slot];
            }
            sfb = 3;
          }
          for (; sfb < 12; sfb++)
            for (int w = 0; w < 3; w++, slot++) {
              sfs[sfb][w] = values[slot];
              if (rightIntensity) s.isLimitShort[sfb] = limits[slot];
            }
          sfs[12][0] = sfs[12][1] = sfs[12][2] = 0;
          if (rightIntensity) s.isLimitShort[12] = s.isLimitShort[11];
        }
      }
      const Granule& gx = g[gr][ch];

      // Huffman data, in the order they are coded.
      int values[576 + 4];
      memset(values, 0, sizeof(values));
      // big_values counts pairs and can reach 511, beyond the spectrum, so the line count is held
      // to 576.
      const int bigEnd = std::min(2 * x.bigValues, 576);
      int region1, region2;
      if (x.blockType != 0 || x.mixed) {
        // Blocks with a special window have fixed region edges. For short blocks at 22050 Hz the
        // first is 3 * 12 = 36 lines, three windows of bands 0 to 2.
        region1 = isShort ? 3 * shortBands[3] : longBands[8];
        region2 = 576;
      } else {
        // The sums can run past the last band, so the index stops at 22, the end of the spectrum.
        region1 = longBands[std::min(x.region0Count + 1, 22)];
        region2 = longBands[std::min(x.region0Count + x.region1Count + 2, 22)];
      }
      int line = 0;
      bool broken = false;
      for (int region = 0; region < 3 && !broken; region++) {
        const int end = std::min(bigEnd, region == 0 ? region1 : region == 1 ? region2 : 576);
        const int sel = x.tableSelect[region];
        const HuffLookup& table = t.pairs[sel];
        const int linbits = kPairTables[sel].linbits, tsize = t.pairSize[sel];
        // A table of zeros takes no bits: its lines stay 0 and reading continues in the next
        // region.
        if (table.entries.empty()) {
          line = std::max(line, end);
          continue;
        }
        for (; line < end; line += 2) {
          // Running out of bits or meeting an unknown code keeps the pairs read so far; the rest
          // of the spectrum stays zero and the quadruples are skipped.
          if (br.GetPosition() >= part23End) {
            broken = true;
            break;
          }
          const int sym = DecodeSymbol(table, br);
          if (sym < 0) {
            broken = true;
            break;
          }
          // With 16 values per axis, symbol 250 is the pair 15, 10. Extra bits come before the
          // sign, and all of x before y; another order would lose step with the stream.
          int vx = sym / tsize, vy = sym % tsize;
          if (vx == 15 && linbits) vx += int(br.Get(linbits));
          if (vx && br.Get(1)) vx = -vx;
          if (vy == 15 && linbits) vy += int(br.Get(linbits));
          if (vy && br.Get(1)) vy = -vy;
          values[line] = vx;
          values[line + 1] = vy;
        }
      }
      line = std::min(line, bigEnd);
      while (!broken && line + 4 <= 576 && br.GetPosition() < part23End) {
        int q;
        if (x.count1Table) {
          // Table B is a plain 4-bit code with inverted bits: 1111 is four zeros, 0000 four ones.
          q = 15 - int(br.Get(4));
        } else {
          q = DecodeSymbol(t.quadA, br);
          if (q < 0) break;
        }
        int v[4] = {(q >> 3) & 1, (q >> 2) & 1, (q >> 1) & 1, q & 1};
        for (int i = 0; i < 4; i++)
          if (v[i] && br.Get(1)) v[i] = -1;
        if (br.GetPosition() > part23End) break;  // ran past the end: dropped
        for (int i = 0; i < 4; i++) values[line + i] = v[i];
        line += 4;
      }
      int last = std::min(line, 576);
      while (last > 0 && values[last - 1] == 0) last--;
      s.nonzero[ch] = last;

      // Requantisation, still in coded order.
      float* xr = s.xr[ch];
      memset(xr, 0, sizeof(float) * 576);
      // A global gain of 210 means a factor of 1, and each step is a quarter power of two: 190
      // gives 2^(-20/4) = 2^-5.
      const int gain4 = gx.globalGain - 210;
      // A scale factor unit is worth 2 or 4 quarter steps. Scale factor 3 with shift 1 takes off 6
      // quarters, a factor of 2^-1.5.
      const int shift = 1 + gx.scalefacScale;
      auto quarterPower = [&t](int q) { return t.quarterPowers[std::clamp(q + 512, 0, 575)]; };
      auto scaleLine = [&](int from, int to, float factor) {
        for (int i = from; i < to && i < last; i++) {
          const int v = values[i];
          if (v) xr[i] = v > 0 ? t.pow43[v] * factor : -t.pow43[-v] * factor;
        }
      };
      // Number of bands coded as long: all 22, none for pure short blocks, or those below short
      // band 3 in a mixed block, 8 in MPEG-1 and 6 at the lower rates.
      const int longLimit = !isShort ? 22 : x.mixed ? (h.version == 0 ? 8 : 6) : 0;
      for (int sfb = 0; sfb < longLimit; sfb++) {
        const int sf = sfl[sfb] + (gx.preflag ? kPretab[sfb] : 0);
        scaleLine(longBands[sfb], longBands[sfb + 1], quarterPower(gain4 - 2 * shift * sf));
      }
      if (isShort) {
        for (int sfb = x.mixed ? 3 : 0; sfb < 13; sfb++) {
          const int width = shortBands[sfb + 1] - shortBands[sfb];
          for (int w = 0; w < 3; w++) {
            const int from = 3 * shortBands[sfb] + w * width;
            // Each subblock gain unit is 8 quarter steps, which divides that window by 4.
            scaleLine(from, from + width, quarterPower(gain4 - 8 * x.subblockGain[w] - 2 * shift * sfs[sfb][w]));
          }
        }
      }
    }

    // Stereo processing.
    if (channels == 2 && (msStereo || intensity)) {
      float* l = s.xr[0];
      float* r = s.xr[1];
      const Granule& right = g[gr][1];
      auto midSide = [&](int from, int to) {
        // Makes the helper a no-op for plain left and right, so bands that are not intensity-coded
        // can be passed to it without a check at each call.
        if (!msStereo) return;
        for (int i = from; i < to; i++) {
          const float m = l[i], d = r[i];
          l[i] = (m + d) * float(M_SQRT1_2);
          r[i] = (m - d) * float(M_SQRT1_2);
        }
      };
      // The left channel holds the one coded signal, which is scaled onto both sides. A position
      // equal to limit sends the band to midSide instead; a limit of -1 matches no position and so
      // forces intensity.
      auto intensityBand = [&](int from, int to, int pos, int limit) {
        if (pos == limit || (h.version == 0 && pos > 6)) {
          midSide(from, to);
          return;
        }
        float kl, kr;
        if (h.version == 0) {
          kl = t.stereoRatio[pos][0];
          kr = t.stereoRatio[pos][1];
        } else {
          // At the lower rates one side keeps its level and the other drops: odd positions lower
          // the left, even ones the right. With the 2^-0.25 step, positions 3 and 4 both give
          // 2^-0.5, about 0.71, on their side.
          const double io = right.scalefacCompress & 1 ? M_SQRT1_2 : std::pow(2.0, -0.25);
          kl = kr = 1.0f;
          if (pos & 1)
            kl = float(std::pow(io, (pos + 1) / 2));
          else
            kr = float(std::pow(io, pos / 2));
        }
        for (int i = from; i < to; i++) {
          const float v = l[i];
          l[i] = v * kl;
          r[i] = v * kr;
        }
      };
      if (!intensity) {
        midSide(0, std::max(s.nonzero[0], s.nonzero[1]));
      } else {
        const int* sfl = s.sfLong[1];
        const int(*sfs)[3] = s.sfShort[1];
        const int rightLast = s.nonzero[1];
        const bool isShort = right.blockType == 2;
        const int longLimit = !isShort ? 22 : right.mixed ? (h.version == 0 ? 8 : 6) : 0;
        // Cleared when any window of the right channel has a value. In a mixed block the long
        // bands below can be intensity-coded only while this holds, because intensity starts above
        // the last non-zero line.
        bool shortAllZero = true;
        if (isShort) {
          for (int w = 0; w < 3; w++) {
            // The first band above the last non-zero line of this window.
            int start = right.mixed ? 3 : 0;
            for (int sfb = 12; sfb >= start; sfb--) {
              const int width = shortBands[sfb + 1] - shortBands[sfb];
              const int from = 3 * shortBands[sfb] + w * width;
              bool any = false;
              for (int i = from; i < from + width; i++) any = any || r[i] != 0.0f;
              if (any) {
                start = sfb + 1;
                shortAllZero = false;
                break;
              }
            }
            for (int sfb = right.mixed ? 3 : 0; sfb < 13; sfb++) {
              const int width = shortBands[sfb + 1] - shortBands[sfb];
              const int from = 3 * shortBands[sfb] + w * width;
              if (sfb < start) {
                midSide(from, from + width);
              } else if (sfb == 12 && start == 12 && h.version != 0) {
                // The top band has no position of its own: it takes band
                // 11's when band 11 is intensity-coded, position 0 otherwise.
                intensityBand(from, from + width, 0, -1);
              } else {
                // The top band uses band 11's position and, with it, band 11's limit.
                const int band = sfb == 12 ? 11 : sfb;
                intensityBand(from, from + width, sfs[band][w], h.version == 0 ? 7 : s.isLimitShort[band]);
              }
            }
          }
        }
        if (longLimit > 0) {
          int start = 0;
          if (!isShort || !shortAllZero) {
            // Starting at longLimit in a mixed block with right-channel values in its short part
            // leaves no long band for intensity. For other blocks the search finds the band above
            // the right channel's last value.
            start = isShort ? longLimit : 0;
            if (!isShort)
              for (int sfb = 21; sfb >= 0; sfb--)
                if (rightLast > longBands[sfb]) {
                  start = sfb + 1;
                  break;
                }
          } else {
            for (int sfb = longLimit - 1; sfb >= 0; sfb--)
              if (rightLast > longBands[sfb] && rightLast <= longBands[longLimit]) {
                start = sfb + 1;
                break;
              }
          }
          for (int sfb = 0; sfb < longLimit; sfb++) {
            const int from = longBands[sfb], to = longBands[sfb + 1];
            if (sfb < start) {
              midSide(from, to);
            } else if (sfb == 21 && start == 21 && h.version != 0) {
              // As for short blocks: band 20 is not intensity-coded, so the
              // top band takes position 0.
              intensityBand(from, to, 0, -1);
            } else {
              const int band = sfb == 21 ? 20 : sfb;
              intensityBand(from, to, sfl[band], h.version == 0 ? 7 : s.isLimitLong[band]);
            }
          }
        }
        // Intensity fills right-channel lines that were zero when counted, so the old counts no
        // longer hold.
        s.nonzero[0] = s.nonzero[1] = 576;
      }
      s.nonzero[0] = s.nonzero[1] = std::max(s.nonzero[0], s.nonzero[1]);
    }

    // Reordering, antialias, filter bank and synthesis per channel.
    for (int ch = 0; ch < channels; ch++) {
      const Granule& x = g[gr][ch];
      float* xr = s.xr[ch];
      const bool isShort = x.blockType == 2;
      int longLines = 576;
      if (isShort) {
        longLines = x.mixed ? 3 * shortBands[3] : 0;
        float reordered[576];
        memcpy(reordered, xr, sizeof(reordered));
        for (int sfb = x.mixed ? 3 : 0; sfb < 13; sfb++) {
          const int start = 3 * shortBands[sfb];
          const int width = shortBands[sfb + 1] - shortBands[sfb];
          for (int w = 0; w < 3; w++)
            for (int i = 0; i < width; i++) reordered[start + 3 * i + w] = xr[start + w * width + i];
        }
        memcpy(xr, reordered, sizeof(reordered));
        // Interleaving can move a value beyond the old count.
        s.nonzero[ch] = 576;
      }
      // Antialias butterflies across the subband boundaries of long blocks.
      const int nonzero = s.nonzero[ch];
      // A butterfly carries values up to 8 lines into the next subband, so one boundary past the
      // last value is included: 100 non-zero lines give 126, with boundaries 18 to 108. Pure short
      // blocks get none, mixed ones only those inside their long lines.
      const int aliasEnd = std::min(longLines, ((nonzero + 17) / 18) * 18 + 18);
      for (int sb = 18; sb < aliasEnd && sb < 576; sb += 18)
        for (int i = 0; i < 8; i++) {
          const float a = xr[sb - 1 - i], b = xr[sb + i];
          xr[sb - 1 - i] = a * t.antialiasS[i] - b * t.antialiasA[i];
          xr[sb + i] = b * t.antialiasS[i] + a * t.antialiasA[i];
        }
      const int activeBands = std::min(32, (std::max(nonzero, aliasEnd) + 17) / 18 + 1);
      const LMP3KernelTables& kt = LMP3GetKernelTables();
      for (int sb = 0; sb < 32; sb++) {
        float out[18];
        float* ov = s.overlap[ch][sb];
        // A subband without input still owes the second half of the previous granule. It is
        // output, then cleared so that it does not sound twice.
        if (sb >= activeBands) {
          memcpy(out, ov, sizeof(out));
          memset(ov, 0, sizeof(float) * 18);
        } else if (sb * 18 < longLines) {
          // The lowest two subbands of a mixed block take the normal window,
          // whatever the block type; the others take the block type's own.
          const int type = isShort || (x.mixed && sb < 2) ? 0 : x.blockType;
          kernels.imdct36(xr + sb * 18, kt.imdct[type], ov, out);
        } else {
          // The three short transforms of 12 values start at 6, 12 and 18 and overlap by half,
          // filling 6 to 29 of the 36 outputs. The first 18 join the stored overlap, the last 18
          // replace it.
          float y[36] = {};
          for (int w = 0; w < 3; w++) {
            const float* in = xr + sb * 18 + w;
            for (int i = 0; i < 12; i++) {
              float v = 0;
              for (int k = 0; k < 6; k++) v += in[3 * k] * t.shortImdct[i * 6 + k];
              y[6 + 6 * w + i] += v;
            }
          }
          for (int i = 0; i < 18; i++) {
            out[i] = y[i] + ov[i];
            ov[i] = y[18 + i];
          }
        }
        // Odd subbands leave the transform with their frequencies reversed; negating every second
        // time sample turns them round for the synthesis.
        if (sb & 1)
          for (int i = 1; i < 18; i += 2) out[i] = -out[i];
        for (int i = 0; i < 18; i++) s.slots[ch][i][sb] = out[i];
      }
    }
    // A stream may change between one and two channels: through frames of
    // one, the second channel's overlap and synthesis history stay as the
    // last frame of two left them, and a frame of two continues from there.
    for (int ch = 0; ch < channels; ch++) {
      float* history = s.history[ch];
      int& writeIndex = s.writeIndex[ch];
      for (int slot = 0; slot < 18; slot++) {
        // The index runs down so that newer slots lie before older ones. From 1088 the first slot
        // uses 1024, the next 960, down to 0; then the newest 1024 values are copied to the upper
        // half and writing resumes at 960, so a copy is due once in 16 slots.
        writeIndex -= 64;
        if (writeIndex < 0) {
          memcpy(history + 1024, history, sizeof(float) * 1024);
          writeIndex += 1024;
        }
        // Samples go straight to their interleaved place: granule 1, slot 2, right channel of two
        // starts at (576 + 64) * 2 + 1 = 1281.
        kernels.synthesis(history, writeIndex, s.slots[ch][slot], out + (gr * 576 + slot * 32) * channels + ch,
                          channels);
      }
    }
  }
  return kLMP3Decoded;
}
