#include "media/ffmpeg/movie_samples.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

namespace {

constexpr uint64_t kAll = UINT64_MAX;

uint64_t Add(uint64_t a, uint64_t b) { return a > kAll - b ? kAll : a + b; }
uint64_t Times(uint64_t a, uint64_t b) { return a != 0 && b > kAll / a ? kAll : a * b; }

constexpr uint32_t Tag(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
         uint32_t(uint8_t(name[3]));
}

uint32_t Big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t Big64(const uint8_t* p) { return uint64_t(Big32(p)) << 32 | Big32(p + 4); }

// The file itself, as the parent of its top-level boxes.
constexpr uint32_t kFile = 0;

// libavformat refuses boxes nested deeper than this (its opening fails).
constexpr int kDeepest = 10;

// A time step libavformat takes for 1 (a negative correction written
// unsigned): at most its own limit, 10 s at 48 kHz below 2^32.
constexpr uint32_t kLargestStep = UINT32_MAX - 480000;

// The samples one index entry of the older movies' sound holds at least:
// libavformat indexes their chunks in pieces of 1,024 samples, or of a
// whole number of frames when a frame holds several (160 and more: one).
constexpr uint64_t kLeastPieceSamples = 160;

// The boxes libavformat's movie reader goes into as lists of boxes.
bool IsContainer(uint32_t type) {
  static constexpr uint32_t kContainers[] = {Tag("dinf"), Tag("edts"), Tag("mdia"), Tag("minf"), Tag("mvex"),
                                             Tag("stbl"), Tag("traf"), Tag("tref"), Tag("udta"), Tag("sinf"),
                                             Tag("schi"), Tag("ilst"), Tag("wave")};
  return std::find(std::begin(kContainers), std::end(kContainers), type) != std::end(kContainers);
}

struct Box {
  uint32_t type = 0;
  uint64_t payload = 0;  // where its content begins
  uint64_t end = 0;      // where it ends, within its parent
};

enum class Kind { kOther, kVideo, kSound, kText };

// One track (libavformat's stream) as its boxes state it. The tables read
// while it is the last track are its own; libavformat makes its index when
// its track box ends, and what comes later adds nothing to it.
struct Track {
  Kind kind = Kind::kOther;  // by its last handler
  bool described = false;    // a sample description was read
  // The sample size boxes: the most samples and the most bytes they take.
  uint64_t samples = 0;
  uint64_t sampleBytes = 0;
  // The last time-to-sample box: 0 anything but one entry of one step,
  // 1 one entry of one step (sound then is indexed by chunks), 2 one entry
  // that lies past its box (either).
  int unitTime = 0;
  // The first sample-to-chunk box: its entries but the last, weighed
  // (samples, pieces), then its last entry.
  bool chunked = false;
  bool ordered = true;
  uint64_t chunkSamples = 0, chunkPieces = 0;
  uint64_t lastFirst = 0, lastCount = 0, mostCount = 0;
  // The first chunk offset box: its entries (within the file: libavformat
  // fails on more).
  bool placed = false;
  uint64_t chunks = 0;
};

uint64_t Pieces(uint64_t samples) { return samples / kLeastPieceSamples + (samples % kLeastPieceSamples != 0); }

class Walk {
 public:
  Walk(const LMovieRead& read, uint64_t size) : m_read(read), m_size(size), m_budget(size + 4096) {}

  bool Run(LMovieSamples& found) {
    const Box file{kFile, 0, m_size};
    Container(file, 0);
    // A file without a movie box is read once more, taking a free-space
    // box that opens as a movie box does for one (what else it holds
    // was weighed the first time).
    if (!m_foundMovie && !m_fails && !m_unread && !m_exhausted) {
      m_again = true;
      Container(file, 0);
    }
    found.movie = m_movie;
    found.samples = m_samples;
    found.leastBytes = m_bytes;
    return !m_exhausted && m_bytes <= m_size && m_overrun <= m_size;
  }

  bool Exhausted() const { return m_exhausted; }
  uint64_t Overrun() const { return m_overrun; }

 private:
  bool More() const { return !m_unread && !m_fails && !m_exhausted; }

  // count bytes at offset, within the file; false (and the walk ends) when
  // they cannot be read.
  bool Read(uint64_t offset, uint8_t* data, size_t count) {
    if (offset > m_size || m_size - offset < count) return false;
    if (offset >= m_cacheAt && offset - m_cacheAt + count <= m_cacheBytes) {
      memcpy(data, m_cache + (offset - m_cacheAt), count);
      return true;
    }
    const size_t bytes = size_t(std::min<uint64_t>(sizeof m_cache, m_size - offset));
    if (!m_read(offset, m_cache, bytes)) {
      m_unread = true;
      m_cacheBytes = 0;
      return false;
    }
    m_cacheAt = offset;
    m_cacheBytes = bytes;
    memcpy(data, m_cache, count);
    return true;
  }

  // A field at offset, which lies before end.
  bool Read32(uint64_t offset, uint64_t end, uint32_t& value) {
    uint8_t p[4];
    if (offset > end || end - offset < 4 || !Read(offset, p, 4)) return false;
    value = Big32(p);
    return true;
  }

  // A field of a box's header: libavformat reads those on past a box that
  // is too short for them, within the file.
  bool Field(uint64_t offset, uint32_t& value) { return Read32(offset, m_size, value); }

  // The box at `at` within [at, limit): false when its header does not fit
  // or states less than itself. A box that runs past its parent ends with
  // it; a size of 0 runs to the parent's end.
  bool BoxAt(uint64_t at, uint64_t limit, Box& box) {
    if (at >= limit || limit - at < 8 || !Spend(1)) return false;
    uint8_t header[16];
    const size_t have = size_t(std::min<uint64_t>(16, limit - at));
    if (!Read(at, header, have)) return false;
    uint64_t size = Big32(header), headerBytes = 8;
    if (size == 1) {
      if (have < 16) return false;
      size = Big64(header + 8);
      headerBytes = 16;
    } else if (size == 0) {
      size = limit - at;
    }
    if (size < headerBytes) return false;
    box.type = Big32(header + 4);
    box.payload = at + headerBytes;
    box.end = size > limit - at ? limit : at + size;
    return true;
  }

  // Takes units (a box, a description, an entry of a list, 16 bytes of a
  // list of words the walk reads) from the budget; false once it is spent.
  bool Spend(uint64_t units) {
    m_spent += units;
    if (m_spent > m_budget) m_exhausted = true;
    return !m_exhausted;
  }

  // Whether a table of entries of entryBytes at `at` runs past the file's
  // end.
  bool Beyond(uint64_t at, uint64_t entries, uint64_t entryBytes) const {
    return at > m_size || entries > (m_size - at) / entryBytes;
  }

  Track* Last() { return m_tracks.empty() ? nullptr : &m_tracks.back(); }

  void Count(uint64_t samples, uint64_t bytes) {
    m_movie = true;
    m_samples = Add(m_samples, samples);
    m_bytes = Add(m_bytes, bytes);
  }

  // The boxes in parent, as libavformat reads a list of boxes; depth is
  // how deep that list stands.
  void Container(const Box& parent, int depth) {
    if (depth > kDeepest) {
      m_fails = true;
      return;
    }
    Box box;
    for (uint64_t at = parent.payload; More() && BoxAt(at, parent.end, box); at = box.end) {
      uint32_t first = 0;
      if ((box.type == Tag("hoov") || (m_again && box.type == Tag("free"))) && Field(box.payload + 4, first) &&
          (first == Tag("mvhd") || first == Tag("cmov")))
        box.type = Tag("moov");
      // The second reading finds only what the first did not.
      if (m_again && parent.type == kFile && box.type != Tag("moov")) continue;
      // Tracks and media data stand in the file or the movie; anywhere
      // else they end the list.
      if (parent.type != kFile && parent.type != Tag("moov") && (box.type == Tag("trak") || box.type == Tag("mdat")))
        return;
      Visit(box, depth + 1);
    }
  }

  void Visit(const Box& box, int depth) {
    switch (box.type) {
      case Tag("moov"):
        m_movie = true;
        // Only the first movie box is read (with what it holds).
        if (!m_foundMovie) {
          Container(box, depth);
          m_foundMovie = true;
        }
        break;
      case Tag("trak"):
        TrackBox(box, depth);
        break;
      case Tag("moof"):
        m_movie = true;
        m_fragmentHeader = false;
        Container(box, depth);
        break;
      case Tag("meta"):
        Meta(box, depth);
        break;
      case Tag("stsd"):
        Descriptions(box, depth);
        break;
      case Tag("hdlr"):
        Handler(box);
        break;
      case Tag("stsz"):
      case Tag("stz2"):
        Sizes(box);
        break;
      case Tag("stts"):
        Steps(box);
        break;
      case Tag("stsc"):
        Chunks(box);
        break;
      case Tag("stco"):
      case Tag("co64"):
        Offsets(box, box.type == Tag("stco") ? 4 : 8);
        break;
      case Tag("ctts"):
        Table(box, 8);
        break;
      case Tag("stss"):
      case Tag("stps"):
        Table(box, 4);
        break;
      case Tag("trex"):
        Extends(box);
        break;
      case Tag("tfhd"):
        FragmentHeader(box);
        break;
      case Tag("trun"):
        Run(box);
        break;
      default:
        if (IsContainer(box.type)) Container(box, depth);
        break;
    }
  }

  void TrackBox(const Box& box, int depth) {
    m_movie = true;
    m_tracks.emplace_back();
    const size_t index = m_tracks.size() - 1;
    m_inTrack = true;
    Container(box, depth);
    m_inTrack = false;
    // An opening that failed inside the track made no index for it.
    if (!m_fails) Index(m_tracks[index]);
  }

  // What libavformat indexes for the track: each sample (a sample size box
  // states them), or, for sound whose one time step is one sample, pieces
  // of the chunks the sample-to-chunk and chunk offset boxes state. Where
  // either may be taken, the one that needs more.
  void Index(const Track& track) {
    uint64_t pieces = 0, chunkSamples = 0;
    if (track.chunked && track.chunks) {
      if (track.ordered && track.lastFirst <= track.chunks) {
        const uint64_t lastChunks = track.chunks - track.lastFirst + 1;
        pieces = Add(track.chunkPieces, Times(lastChunks, Pieces(track.lastCount)));
        chunkSamples = Add(track.chunkSamples, Times(lastChunks, track.lastCount));
      } else {
        pieces = Times(track.chunks, Pieces(track.mostCount));
        chunkSamples = Times(track.chunks, track.mostCount);
      }
    }
    const bool bySample = track.kind != Kind::kSound || track.unitTime != 1;
    const bool byChunk = (track.kind == Kind::kSound || track.kind == Kind::kOther) && track.unitTime != 0;
    if (byChunk && (!bySample || pieces > track.sampleBytes))
      Count(chunkSamples, pieces);
    else if (bySample)
      Count(track.samples, track.sampleBytes);
  }

  // A metadata box: libavformat looks for its handler word by word and
  // reads the boxes from there.
  void Meta(const Box& box, int depth) {
    uint64_t at = box.payload;
    while (box.end - at > 8 && More()) {
      uint32_t word = 0;
      if ((at - box.payload) % 16 == 0 && !Spend(1)) return;
      if (!Read32(at, box.end, word)) return;
      at += 4;
      if (word == Tag("hdlr")) {
        Container(Box{Tag("meta"), at - 8, box.end}, depth);
        return;
      }
    }
  }

  // A sample description box: each description's own boxes follow its
  // fields, whose length depends on the kind of track (a track of no
  // known kind is walked as sound and as pictures).
  void Descriptions(const Box& box, int depth) {
    Track* track = Last();
    uint32_t count = 0;
    // A second one in a track fails the opening.
    if (!track || track->described || !Field(box.payload + 4, count)) return;
    track->described = true;
    if (count == 0 || count > 1024 || count > (box.end - box.payload) / 8) return;
    // The descriptions' own boxes may hold tracks of their own: the track
    // is kept by its place.
    const size_t index = m_tracks.size() - 1;
    uint64_t at = box.payload + 8;
    for (uint32_t i = 0; i < count && at < m_size && Spend(1) && More(); i++) {
      uint32_t size = 0, version = 0;
      if (!Field(at, size) || size <= 7) return;
      const uint64_t end = std::min(at + size, m_size);
      (void)Field(at + 16, version);
      version >>= 16;
      uint64_t fields[3] = {};
      size_t n = 0;
      const Kind kind = m_tracks[index].kind;
      if (kind == Kind::kSound || kind == Kind::kOther) {
        fields[n++] = 36;
        if (version == 1 || version == 2) fields[n++] = version == 1 ? 52 : 72;
      }
      if (kind == Kind::kVideo || kind == Kind::kOther) fields[n++] = 86;
      for (size_t k = 0; k < n; k++)
        if (size > fields[k] + 8) Container(Box{Tag("stsd"), at + fields[k], end}, depth);
      at += size;
    }
  }

  void Handler(const Box& box) {
    Track* track = Last();
    uint32_t type = 0;
    if (!m_inTrack || !track || !Field(box.payload + 8, type)) return;
    if (type == Tag("vide"))
      track->kind = Kind::kVideo;
    else if (type == Tag("soun"))
      track->kind = Kind::kSound;
    else if (type == Tag("subp") || type == Tag("clcp"))
      track->kind = Kind::kText;
  }

  void Sizes(const Box& box) {
    Track* track = Last();
    uint32_t size = 0, count = 0, bits = 32;
    if (!track || !Field(box.payload + 8, count)) return;
    if (box.type == Tag("stsz") && !Field(box.payload + 4, size)) return;
    if (box.type == Tag("stz2") && Field(box.payload + 4, bits)) bits &= 0xff;
    if (size == 0) Past(box, box.payload + 12, (Times(count, bits) + 4) / 8);
    track->samples = std::max<uint64_t>(track->samples, count);
    track->sampleBytes = std::max(track->sampleBytes, Times(count, std::max<uint32_t>(size, 1)));
  }

  // The time-to-sample box: libavformat reads its entries on past its end,
  // and fails at the file's.
  void Steps(const Box& box) {
    Track* track = Last();
    uint32_t entries = 0, step = 0;
    if (!track || !Field(box.payload + 4, entries)) return;
    if (entries >= INT32_MAX / 8 || Beyond(box.payload + 8, entries, 8)) {
      m_fails = true;
      return;
    }
    Past(box, box.payload + 8, Times(entries, 8));
    if (entries != 1)
      track->unitTime = 0;
    else if (Read32(box.payload + 12, box.end, step))
      track->unitTime = step == 1 || step > kLargestStep ? 1 : 0;
    else
      track->unitTime = 2;
  }

  // The sample-to-chunk box: read once, within itself (libavformat fails
  // on one whose entries do not fit in it, and takes only a track's first).
  void Chunks(const Box& box) {
    Track* track = Last();
    uint32_t entries = 0;
    if (!track || !Field(box.payload + 4, entries)) return;
    if (uint64_t(entries) * 12 + 4 > box.end - box.payload) {
      m_fails = true;
      return;
    }
    if (track->chunked || entries == 0) return;
    track->chunked = true;
    uint64_t first = 0, count = 0;
    for (uint32_t i = 0; i < entries && Spend(1) && More(); i++) {
      uint32_t nextFirst = 0, nextCount = 0;
      const uint64_t at = box.payload + 8 + uint64_t(i) * 12;
      if (!Read32(at, box.end, nextFirst) || !Read32(at + 4, box.end, nextCount)) return;
      nextCount = std::max<uint32_t>(nextCount, 1);
      if (i == 0) {
        track->ordered = nextFirst >= 1;
      } else if (nextFirst <= first) {
        track->ordered = false;
      } else {
        track->chunkPieces = Add(track->chunkPieces, Times(nextFirst - first, Pieces(count)));
        track->chunkSamples = Add(track->chunkSamples, Times(nextFirst - first, count));
      }
      first = nextFirst;
      count = nextCount;
      track->mostCount = std::max(track->mostCount, count);
    }
    track->lastFirst = first;
    track->lastCount = count;
  }

  // The chunk offset box: libavformat reads its entries on past its end,
  // and fails at the file's.
  void Offsets(const Box& box, uint64_t entryBytes) {
    Track* track = Last();
    uint32_t entries = 0;
    if (!m_inTrack || !track || track->placed || !Field(box.payload + 4, entries) || entries == 0) return;
    if (Beyond(box.payload + 8, entries, entryBytes)) {
      m_fails = true;
      return;
    }
    track->placed = true;
    track->chunks = entries;
    Past(box, box.payload + 8, Times(entries, entryBytes));
  }

  // Tables of a track libavformat reads (composition offsets, sync
  // samples) but the walk does not weigh: only where they end.
  void Table(const Box& box, uint64_t entryBytes) {
    uint32_t entries = 0;
    if (Last() && Field(box.payload + 4, entries)) Past(box, box.payload + 8, Times(entries, entryBytes));
  }

  // A table of bytes at `at` in box: libavformat reads on past the box's
  // end (and then back), so what runs past it is read twice; the walk
  // adds it up, reading none of it.
  void Past(const Box& box, uint64_t at, uint64_t bytes) {
    const uint64_t inside = at < box.end ? box.end - at : 0;
    if (bytes > inside) m_overrun = Add(m_overrun, bytes - inside);
  }

  void Extends(const Box& box) {
    uint32_t id = 0, size = 0;
    if (Field(box.payload + 4, id) && Field(box.payload + 16, size)) m_defaultSize.emplace(id, size);
  }

  void FragmentHeader(const Box& box) {
    uint32_t flags = 0, id = 0, size = 0;
    if (!Field(box.payload, flags) || !Field(box.payload + 4, id) || id == 0) return;
    const auto known = m_defaultSize.find(id);
    if (known == m_defaultSize.end()) return;
    flags &= 0xffffff;
    m_fragmentHeader = true;
    m_fragmentSize = known->second;
    // Base data offset, sample description index, default duration.
    const uint64_t at = box.payload + 8 + (flags & 0x01 ? 8 : 0) + (flags & 0x02 ? 4 : 0) + (flags & 0x08 ? 4 : 0);
    if ((flags & 0x10) && Field(at, size)) m_fragmentSize = size;
  }

  // A fragment's run: with sizes of its own each sample takes at least a
  // byte, otherwise the fragment's default size.
  void Run(const Box& box) {
    uint32_t flags = 0, entries = 0;
    if (!Field(box.payload, flags) || !Field(box.payload + 4, entries)) return;
    const uint32_t size = flags & 0x200 || !m_fragmentHeader ? 1 : std::max<uint32_t>(m_fragmentSize, 1);
    Count(entries, Times(entries, size));
  }

  const LMovieRead& m_read;
  const uint64_t m_size;
  // The work allowed: a box takes 8 bytes, and a byte is walked a few
  // times at most (the two readings of a file without a movie box, the
  // readings of a description as sound and as pictures). Boxes whose
  // lists run over other boxes' bytes again and again spend it.
  const uint64_t m_budget;
  uint64_t m_spent = 0;
  bool m_unread = false;     // a read failed
  bool m_fails = false;      // libavformat's opening fails here: it reads on no further
  bool m_exhausted = false;  // the budget is spent
  bool m_again = false;      // the reading that looks into free-space boxes
  bool m_movie = false;
  bool m_foundMovie = false;
  bool m_inTrack = false;
  std::vector<Track> m_tracks;
  std::map<uint32_t, uint32_t> m_defaultSize;  // by track id (trex; the first)
  bool m_fragmentHeader = false;
  uint32_t m_fragmentSize = 0;
  uint64_t m_samples = 0, m_bytes = 0;
  uint64_t m_overrun = 0;  // the bytes of tables past their boxes
  uint8_t m_cache[4096];
  uint64_t m_cacheAt = 0;
  size_t m_cacheBytes = 0;
};

std::string Grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
  return digits;
}

}  // namespace

std::string LMovieSizeText(uint64_t bytes) {
  char text[64];
  if (bytes < 1024)
    snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  else if (bytes < 1024 * 1024)
    snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>((bytes + 512) / 1024));
  else if (bytes < uint64_t(1) << 30)
    snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1024.0 * 1024.0));
  else
    snprintf(text, sizeof text, "%.1f GB", double(bytes) / (1024.0 * 1024.0 * 1024.0));
  return text;
}

bool LMovieSamplesFit(const LMovieRead& read, uint64_t size, std::string* reason, LMovieSamples* found) {
  LMovieSamples result;
  Walk walk(read, size);
  const bool fit = walk.Run(result);
  if (found) *found = result;
  if (reason) {
    reason->clear();
    if (walk.Exhausted())
      *reason = "its boxes are too many for its " + LMovieSizeText(size) + " to be weighed";
    else if (walk.Overrun() > size)
      *reason = "its tables run " + LMovieSizeText(walk.Overrun()) + " past their boxes, more than its " +
                LMovieSizeText(size);
    else if (!fit)
      *reason =
          "it states " + Grouped(result.samples) + " samples, more than its " + LMovieSizeText(size) + " can hold";
  }
  return fit;
}

bool LMovieSamplesFitDescriptor(int fd, std::string* reason, LMovieSamples* found) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (reason) reason->clear();
    if (found) *found = LMovieSamples();
    return true;
  }
  const LMovieRead read = [fd](uint64_t offset, void* data, size_t count) {
    size_t done = 0;
    while (done < count) {
      const ssize_t n = pread(fd, static_cast<uint8_t*>(data) + done, count - done, off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  };
  return LMovieSamplesFit(read, uint64_t(info.st_size), reason, found);
}
