// The `moov` box of the MP4 and MOV writers, built in memory and written
// once after the media data. Times are in the movie timescale (1000) in
// `mvhd`, `tkhd` and `elst`, in the track timescale elsewhere.
#include "media/encode/mp4_movie_box.h"

#include "media/encode/codec_config.h"

#include <algorithm>
#include <cmath>

#include "media/encode/mp4_box.h"
#include "media/encode/mp4_writer.h"

namespace {

constexpr int64_t kMovieTimescale = 1000;

}  // namespace

void LMP4PutAvcC(LMP4BoxBuffer& out, const std::vector<uint8_t>& config) {
  size_t box = out.BeginBox("avcC");
  const int size = int(config.size());
  if (size >= 7) {
    std::vector<uint8_t> record;
    if (!LMP4IsAnnexB(config.data(), size))
      out.PutBytes(config.data(), config.size());
    else if (LBuildAvcC(config.data(), size, record))
      out.PutBytes(record.data(), record.size());
  }
  out.EndBox(box);
}

void LMP4PutHvcC(LMP4BoxBuffer& out, const std::vector<uint8_t>& config, double frameRate) {
  size_t box = out.BeginBox("hvcC");
  const int size = int(config.size());
  if (size >= 7) {
    std::vector<uint8_t> record;
    if (!LMP4IsAnnexB(config.data(), size))
      out.PutBytes(config.data(), config.size());
    else if (LBuildHvcC(config.data(), size, frameRate, record))
      out.PutBytes(record.data(), record.size());
  }
  out.EndBox(box);
}

// Splits the length into four groups of 7 bits, highest first, with the top bit set on all but the
// last byte. For n = 200 the bytes are 0x80 0x80 0x81 0x48. The header is 5 bytes with the tag
// however small n is, and PutEsds counts on that. n must be below 1 << 28.
void LMP4PutDescriptor(LMP4BoxBuffer& out, int tag, uint32_t n) {
  out.Put8(uint32_t(tag));
  out.Put8(((n >> 21) | 0x80) & 0xFF);
  out.Put8(((n >> 14) | 0x80) & 0xFF);
  out.Put8(((n >> 7) | 0x80) & 0xFF);
  out.Put8(n & 0x7F);
}

namespace {

void PutMatrix(LMP4BoxBuffer& out) {
  // The identity matrix: 0x00010000 is 1.0 in 16.16, and the last value is 1.0 in 2.30 fixed
  // point.
  const uint32_t matrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
  for (uint32_t v : matrix) out.Put32(v);
}

// 32 or 64 bits by version.
void PutVersioned(LMP4BoxBuffer& out, bool version1, int64_t v) {
  if (version1)
    out.Put64(uint64_t(v));
  else
    out.Put32(uint32_t(v));
}

}  // namespace

// Works in two passes. The first gives ids and chunks to the tracks that have samples, because the
// headers and sample tables read them; the second writes. An id follows the slot, not the count:
// if only the second slot has samples, its id is 2 and the next free id is 3.
void LMP4FileWriterBase::BuildMovieBox(LMP4BoxBuffer& out) {
  size_t moov = out.BeginBox("moov");
  int lastId = 0;
  for (int i = 0; i < m_trackCount && i < 2; i++) {
    LMP4Track& track = m_tracks[i];
    if (track.sampleCount <= 0) continue;
    m_creationTime = 0;
    track.trackId = i + 1;
    lastId = track.trackId;
    BuildChunks(track);
  }
  int64_t duration = GetMovieDuration();
  if (duration != 0) PutMovieHeader(out, duration, std::max(lastId, 1) + 1);
  // The same filter as above. An empty track must not reach PutTrack, since the edit list and the
  // size table read samples[0].
  for (int i = 0; i < m_trackCount && i < 2; i++)
    if (m_tracks[i].sampleCount > 0) PutTrack(out, m_tracks[i]);
  out.EndBox(moov);
}

void LMP4FileWriterBase::PutMovieHeader(LMP4BoxBuffer& out, int64_t duration, int nextTrackId) {
  // All ones in a 32-bit duration means "unknown", so 0xFFFFFFFF itself already takes version 1.
  // The box size below is a literal and must change with the fields: the three versioned values
  // add 12 bytes, 108 to 120.
  bool v1 = duration >= 0xFFFFFFFFLL;
  out.Put32(v1 ? 120 : 108);
  out.PutFourCC("mvhd");
  out.Put8(v1 ? 1 : 0);
  out.Put24(0);
  PutVersioned(out, v1, m_creationTime);
  PutVersioned(out, v1, m_creationTime);
  out.Put32(uint32_t(kMovieTimescale));
  PutVersioned(out, v1, duration);
  // Playback rate 1.0 in 16.16, then volume 1.0 in 8.8, then the reserved bytes.
  out.Put32(0x00010000);
  out.Put16(0x0100);
  out.PutZeros(2 + 4 + 4);
  PutMatrix(out);
  out.PutZeros(24);
  out.Put32(uint32_t(nextTrackId));
}

void LMP4FileWriterBase::PutTrack(LMP4BoxBuffer& out, LMP4Track& track) {
  size_t trak = out.BeginBox("trak");

  // A track that starts after time 0 lasts from 0 (its empty edit) to its end.
  int64_t d = GetTrackEnd(track);
  // Switches at the signed 32-bit limit, half of what `mvhd` allows, so the two headers of one
  // file can have different versions.
  bool v1 = d >= 0x7FFFFFFFLL;
  bool audio = track.kind == LMP4Track::kAudio;
  out.Put32(v1 ? 104 : 92);
  out.PutFourCC("tkhd");
  out.Put8(v1 ? 1 : 0);
  // Flags 1 and 2: the track is enabled and used in the presentation.
  out.Put24(3);
  PutVersioned(out, v1, m_creationTime);
  PutVersioned(out, v1, m_creationTime);
  out.Put32(uint32_t(track.trackId));
  out.Put32(0);
  PutVersioned(out, v1, d);
  out.PutZeros(8);
  out.Put16(0);
  out.Put16(audio ? 1 : 0);
  out.Put16(audio ? 0x0100 : 0);
  out.Put16(0);
  PutMatrix(out);
  // Sizes are 16.16 fixed point: a width of 1920 becomes 0x07800000. Audio tracks have no picture
  // and put zeros.
  out.Put32(audio ? 0 : uint32_t(track.width) << 16);
  out.Put32(audio ? 0 : uint32_t(track.height) << 16);

  PutEditList(out, track);
  PutMedia(out, track);
  out.EndBox(trak);
}

// Maps the track onto the movie timeline. A late track gets an empty edit for the wait and then
// its media: with a delay of 500 the entries are (500, -1) and (d, offset0). Otherwise one entry
// is enough. Segment durations are in the movie timescale, media times in the track timescale.
void LMP4FileWriterBase::PutEditList(LMP4BoxBuffer& out, const LMP4Track& track) {
  const int64_t first = track.samples[0].dts;
  const int64_t offset0 = track.samples[0].compositionOffset;
  // Rounded up so that the last part of a millisecond is not cut off: 1001 ticks at 30000 per
  // second are 33.4 ms and give 34.
  const int64_t d = LMP4Rescale(track.duration, kMovieTimescale, track.timescale, kLMP4RoundUp);
  const int64_t delay = GetTrackDelay(track);
  const bool v1 = delay >= 0x7FFFFFFFLL || d >= 0x7FFFFFFFLL;
  const int entrySize = v1 ? 20 : 12;
  const int entries = delay > 0 ? 2 : 1;

  // `edts` adds its own 8-byte header to the `elst` size. Two entries of version 0 give 24 + 24 =
  // 48 outside and 40 inside.
  out.Put32(uint32_t(24 + entries * entrySize));
  out.PutFourCC("edts");
  out.Put32(uint32_t(16 + entries * entrySize));
  out.PutFourCC("elst");
  out.Put8(v1 ? 1 : 0);
  out.Put24(0);
  out.Put32(uint32_t(entries));
  if (delay > 0) {
    PutVersioned(out, v1, delay);
    // Media time -1 marks an empty edit. The cast in PutVersioned turns it into all ones at either
    // width.
    PutVersioned(out, v1, -1);
    out.Put32(0x00010000);
    PutVersioned(out, v1, d);
    PutVersioned(out, v1, offset0);
    out.Put32(0x00010000);
  } else {
    // A negative delay shortens the segment. If the first stamp is negative, playback starts that
    // far into the media: a first stamp of -1024 gives media time 1024, while zero or more gives
    // 0.
    PutVersioned(out, v1, d + delay);
    PutVersioned(out, v1, -std::min<int64_t>(first, 0));
    out.Put32(0x00010000);
  }
}

void LMP4FileWriterBase::PutMedia(LMP4BoxBuffer& out, LMP4Track& track) {
  const bool audio = track.kind == LMP4Track::kAudio;
  size_t mdia = out.BeginBox("mdia");

  bool v1 = track.duration >= 0x7FFFFFFFLL;
  out.Put32(v1 ? 44 : 32);
  out.PutFourCC("mdhd");
  out.Put8(v1 ? 1 : 0);
  out.Put24(0);
  PutVersioned(out, v1, m_creationTime);
  PutVersioned(out, v1, m_creationTime);
  out.Put32(uint32_t(track.timescale));
  PutVersioned(out, v1, track.duration);
  out.Put16(uint32_t(track.language));
  out.Put16(0);

  size_t hdlr = out.BeginBox("hdlr");
  out.Put32(0);
  // QuickTime names the component type here; MP4 has only a predefined field in this place.
  out.PutFourCC(IsMOV() ? "mhlr" : nullptr);
  out.PutFourCC(audio ? "soun" : "vide");
  out.PutZeros(12);
  const char* name = audio ? "SoundHandler" : "VideoHandler";
  // Both names have 12 letters, so one count serves both. A name of another length needs its own.
  out.PutBytes(name, 13);  // with its terminating zero
  out.EndBox(hdlr);

  size_t minf = out.BeginBox("minf");
  if (audio) {
    out.Put32(16);
    out.PutFourCC("smhd");
    out.Put32(0);
    out.Put16(0);
    out.Put16(0);
  } else {
    out.Put32(20);
    out.PutFourCC("vmhd");
    out.Put32(1);
    out.PutZeros(8);
  }
  size_t dinf = out.BeginBox("dinf");
  out.Put32(28);
  out.PutFourCC("dref");
  out.Put32(0);
  out.Put32(1);
  out.Put32(12);
  out.PutFourCC("url ");
  // Flag 1 says that the media data is in this same file, so no location string follows and the
  // box stays at 12 bytes.
  out.Put32(1);
  out.EndBox(dinf);
  PutSampleTable(out, track);
  out.EndBox(minf);

  out.EndBox(mdia);
}

// Derives each table from the one sample array, which BuildChunks must have marked first: `chunk`
// is nonzero only on the sample that opens a chunk, and that sample also carries samplesInChunk.
// Run-length tables put a placeholder count and patch it when the runs are known.
void LMP4FileWriterBase::PutSampleTable(LMP4BoxBuffer& out, LMP4Track& track) {
  const bool video = track.kind == LMP4Track::kVideo;
  const int n = track.sampleCount;
  const LMP4Sample* s = track.samples;
  size_t stbl = out.BeginBox("stbl");

  PutSampleDescription(out, track);

  // stts: durations from the decoding stamps (low 32 bits), equal runs merged.
  {
    size_t box = out.BeginBox("stts");
    out.Put32(0);
    size_t countAt = out.GetSize();
    out.Put32(0);
    uint32_t entries = 0;
    int i = 0;
    while (i < n) {
      auto delta = [&](int k) {
        // The last sample has no successor, so its duration comes from nextDts. Stamps 0, 1024,
        // 2048 with nextDts 3072 merge into one entry, 3 samples of 1024.
        int64_t next = k + 1 < n ? s[k + 1].dts : track.nextDts;
        return uint32_t(uint64_t(next) - uint64_t(s[k].dts));
      };
      uint32_t d = delta(i);
      int run = 1;
      while (i + run < n && delta(i + run) == d) run++;
      out.Put32(uint32_t(run));
      out.Put32(d);
      entries++;
      i += run;
    }
    out.Patch32(countAt, entries);
    out.EndBox(box);
  }

  // With only key frames the table is left out, since its absence means that every sample is a
  // sync sample. The count comes from the track, so keyFrameCount must equal the number of flagged
  // samples. Sample numbers start at 1.
  if (video && track.keyFrameCount > 0 && track.keyFrameCount < n) {
    size_t box = out.BeginBox("stss");
    out.Put32(0);
    out.Put32(uint32_t(track.keyFrameCount));
    for (int i = 0; i < n; i++)
      if (s[i].keyFrame) out.Put32(uint32_t(i + 1));
    out.EndBox(box);
  }

  if (video && (track.flags & 1)) {
    size_t box = out.BeginBox("ctts");
    out.Put32(0);
    size_t countAt = out.GetSize();
    out.Put32(0);
    uint32_t entries = 0;
    int i = 0;
    while (i < n) {
      // Offsets 2, 2, 0 give the entries (2, 2) and (1, 0).
      int run = 1;
      while (i + run < n && s[i + run].compositionOffset == s[i].compositionOffset) run++;
      out.Put32(uint32_t(run));
      out.Put32(uint32_t(s[i].compositionOffset));
      entries++;
      i += run;
    }
    out.Patch32(countAt, entries);
    out.EndBox(box);
  }

  {
    size_t box = out.BeginBox("stsc");
    out.Put32(0);
    size_t countAt = out.GetSize();
    // Only a placeholder: the patch after the loop replaces it with the number of entries, which
    // is smaller when neighbouring chunks are alike.
    out.Put32(uint32_t(track.chunkCount));
    uint32_t entries = 0;
    int last = -1;
    for (int i = 0; i < n; i++) {
      if (!s[i].chunk) continue;
      // An entry holds until the next one, so a chunk is listed only when its sample count differs
      // from the chunk before. Chunks of 5, 5 and 3 samples give (1, 5, 1) and (3, 3, 1); the last
      // value is the single sample description.
      if (entries == 0 || s[i].samplesInChunk != last) {
        out.Put32(uint32_t(s[i].chunk));
        out.Put32(uint32_t(s[i].samplesInChunk));
        out.Put32(1);
        last = s[i].samplesInChunk;
        entries++;
      }
    }
    out.Patch32(countAt, entries);
    out.EndBox(box);
  }

  {
    size_t box = out.BeginBox("stsz");
    out.Put32(0);
    bool same = true;
    for (int i = 1; i < n && same; i++) same = s[i].size == s[0].size;
    // A nonzero common size stands for all samples and no table follows. A zero in that field
    // tells the reader that one size per sample comes next.
    if (same) {
      out.Put32(uint32_t(s[0].size));
      out.Put32(uint32_t(n));
    } else {
      out.Put32(0);
      out.Put32(uint32_t(n));
      out.Reserve(out.GetSize() + size_t(n) * 4 + 4096);
      for (int i = 0; i < n; i++) out.Put32(uint32_t(s[i].size));
    }
    out.EndBox(box);
  }

  {
    int64_t highest = 0;
    for (int i = 0; i < n; i++) highest = std::max(highest, s[i].offset);
    // One offset beyond 32 bits moves the whole table to 64-bit entries, since the box type sets
    // the width for all of them.
    bool co64 = highest > 0xFFFFFFFFLL;
    size_t box = out.BeginBox(co64 ? "co64" : "stco");
    out.Put32(0);
    // Must equal the number of samples with a nonzero `chunk`, as the loop puts one offset for
    // each of those.
    out.Put32(uint32_t(track.chunkCount));
    for (int i = 0; i < n; i++) {
      if (!s[i].chunk) continue;
      if (co64)
        out.Put64(uint64_t(s[i].offset));
      else
        out.Put32(uint32_t(s[i].offset));
    }
    out.EndBox(box);
  }

  out.EndBox(stbl);
}

void LMP4FileWriterBase::PutSampleDescription(LMP4BoxBuffer& out, const LMP4Track& track) {
  size_t stsd = out.BeginBox("stsd");
  out.Put32(0);
  out.Put32(1);
  if (track.kind == LMP4Track::kVideo)
    PutVideoSampleEntry(out, track);
  else
    PutAudioSampleEntry(out, track);
  out.EndBox(stsd);
}

void LMP4FileWriterBase::PutVideoSampleEntry(LMP4BoxBuffer& out, const LMP4Track& track) {
  // Unpacks the tag high byte first, so 0x61766331 becomes "avc1". The configuration box below is
  // chosen by videoCodec instead, so the two must agree.
  char tag[5] = {char(track.tag >> 24), char(track.tag >> 16), char(track.tag >> 8), char(track.tag), 0};
  size_t entry = out.BeginBox(tag);
  out.PutZeros(6);
  out.Put16(1);
  out.Put16(0);
  out.Put16(0);
  // QuickTime has vendor and quality fields here where MP4 has reserved zeros; both branches put
  // 12 bytes.
  if (IsMOV()) {
    out.PutFourCC("FFMP");
    out.Put32(512);
    out.Put32(512);
  } else
    out.PutZeros(12);
  out.Put16(uint32_t(track.width));
  out.Put16(uint32_t(track.height));
  // 72 dpi in 16.16, across and down. After it come one frame per sample, a blank 32-byte
  // compressor name, depth 24 and -1 for no colour table.
  out.Put32(0x00480000);
  out.Put32(0x00480000);
  out.Put32(0);
  out.Put16(1);
  out.PutZeros(32);
  out.Put16(0x0018);
  out.Put16(0xFFFF);
  switch (m_params.videoCodec) {
    case kLCodecH264:
      LMP4PutAvcC(out, track.config);
      break;
    case kLCodecHEVC:
      LMP4PutHvcC(out, track.config, m_hevcFrameRate);
      break;
    case kLCodecMPEG4:
      PutEsds(out, track);
      break;
    default:
      break;
  }
  out.EndBox(entry);
}

void LMP4FileWriterBase::PutAudioSampleEntry(LMP4BoxBuffer& out, const LMP4Track& track) {
  size_t entry = out.BeginBox("mp4a");
  out.PutZeros(6);
  out.Put16(1);
  out.Put16(0);
  out.Put16(0);
  out.Put32(0);
  out.Put16(2);
  out.Put16(16);
  out.Put16(0);
  out.Put16(0);
  // 16.16 fixed point: 48000 becomes 0xBB800000.
  out.Put32(uint32_t(track.sampleRate) << 16);
  // QuickTime expects `esds` inside a `wave` atom, which ends with an 8-byte terminator of type 0.
  if (IsMOV()) {
    size_t wave = out.BeginBox("wave");
    out.Put32(12);
    out.PutFourCC("mp4a");
    out.Put32(0);
    PutEsds(out, track);
    out.Put32(8);
    out.Put32(0);
    out.EndBox(wave);
  } else
    PutEsds(out, track);
  out.EndBox(entry);
}

// The descriptors are nested, so the lengths are worked out before anything is put. D is the whole
// configuration descriptor, 5 header bytes plus c, or 0 when there is none. The decoder descriptor
// holds 13 + D. The outer one adds 3 bytes of its own, that 5-byte header and the 6-byte
// descriptor at the end: 27 + D. For c = 2 they are 20 and 34.
void LMP4FileWriterBase::PutEsds(LMP4BoxBuffer& out, const LMP4Track& track) {
  const uint32_t c = uint32_t(track.config.size());
  const uint32_t D = c > 0 ? c + 5 : 0;
  const bool video = track.kind == LMP4Track::kVideo;

  int64_t bytes = 0;
  for (int i = 0; i < track.sampleCount; i++) bytes += track.samples[i].size;
  int64_t average = 0;
  // Bits per second, multiplied before dividing to keep precision: 48000 bytes over 96000 ticks at
  // 48000 per second give 192000. A zero duration leaves 0.
  if (track.duration > 0 && track.sampleCount > 0) average = bytes * 8 * track.timescale / track.duration;
  int64_t maximum = std::max<int64_t>(average, track.audioBitrate);

  size_t esds = out.BeginBox("esds");
  out.Put32(0);
  LMP4PutDescriptor(out, 3, D + 27);
  out.Put16(uint32_t(track.trackId));
  out.Put8(0);
  LMP4PutDescriptor(out, 4, D + 13);
  if (video)
    out.Put8(0x20);
  else
    out.Put8(m_params.audioCodec == kLCodecMP3 ? 0x6B : 0x40);
  // The stream type sits in the upper six bits, 4 for video and 5 for audio, above a reserved 1
  // bit.
  out.Put8(video ? 0x11 : 0x15);
  out.Put24(0);
  out.Put32(uint32_t(maximum));
  out.Put32(uint32_t(average));
  if (c > 0) {
    LMP4PutDescriptor(out, 5, c);
    out.PutBytes(track.config.data(), c);
  }
  LMP4PutDescriptor(out, 6, 1);
  out.Put8(2);
  out.EndBox(esds);
}
