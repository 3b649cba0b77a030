#include "media/ffmpeg/movie_samples.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>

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

// The top-level boxes a file of the family begins with.
bool IsFirstBox(uint32_t type) {
  static constexpr uint32_t kFirst[] = {Tag("ftyp"), Tag("styp"), Tag("moov"), Tag("moof"), Tag("mdat"), Tag("free"),
                                        Tag("skip"), Tag("wide"), Tag("pnot"), Tag("pdin"), Tag("sidx")};
  return std::find(std::begin(kFirst), std::end(kFirst), type) != std::end(kFirst);
}

struct Box {
  uint32_t type = 0;
  uint64_t payload = 0;  // where its content begins
  uint64_t end = 0;      // where it ends, within its parent
};

// A track's stated samples.
struct Track {
  uint32_t handler = 0;
  uint64_t sizeCount = 0;  // stsz or stz2
  uint32_t constantSize = 0;
  uint64_t timeCount = 0;  // the sum of stts's counts
};

class Walk {
 public:
  Walk(const LMovieRead& read, uint64_t size) : m_read(read), m_size(size) {}

  bool Run(LMovieSamples& found) {
    Box first;
    if (!BoxAt(0, m_size, first) || !IsFirstBox(first.type)) return true;
    found.movie = true;
    // The movie boxes first: the fragments take their track's defaults.
    for (int pass = 0; pass < 2; pass++) {
      Box box;
      for (uint64_t at = 0; More() && BoxAt(at, m_size, box); at = box.end) {
        if (pass == 0 && box.type == Tag("moov")) Movie(box);
        if (pass == 1 && box.type == Tag("moof")) Fragment(box);
      }
    }
    found.samples = m_samples;
    found.leastBytes = m_bytes;
    return m_bytes <= m_size;
  }

 private:
  bool More() const { return !m_failed && m_boxes < kLMovieSampleBoxes; }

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
      m_failed = true;
      m_cacheBytes = 0;
      return false;
    }
    m_cacheAt = offset;
    m_cacheBytes = bytes;
    memcpy(data, m_cache, count);
    return true;
  }

  bool Read32(uint64_t offset, uint64_t end, uint32_t& value) {
    uint8_t p[4];
    if (offset > end || end - offset < 4 || !Read(offset, p, 4)) return false;
    value = Big32(p);
    return true;
  }

  // The box at `at` within [at, limit): false when its header does not fit
  // or states less than itself. A box that runs past its parent ends with
  // it; a size of 0 runs to the parent's end.
  bool BoxAt(uint64_t at, uint64_t limit, Box& box) {
    if (at >= limit || limit - at < 8) return false;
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
    m_boxes++;
    box.type = Big32(header + 4);
    box.payload = at + headerBytes;
    box.end = size > limit - at ? limit : at + size;
    return true;
  }

  template <typename F>
  void Children(const Box& parent, F&& each) {
    Box box;
    for (uint64_t at = parent.payload; More() && BoxAt(at, parent.end, box); at = box.end) each(box);
  }

  void Count(uint64_t samples, uint64_t bytes) {
    m_samples = Add(m_samples, samples);
    m_bytes = Add(m_bytes, bytes);
  }

  void Movie(const Box& movie) {
    Children(movie, [&](const Box& box) {
      if (box.type == Tag("trak")) {
        Track track;
        TrackBoxes(box, track, 0);
        const uint64_t samples = std::max(track.sizeCount, track.timeCount);
        uint64_t bytes = Times(samples, std::max<uint32_t>(track.constantSize, 1));
        // A sound track whose samples are all one byte counts its frames:
        // the older movie files' compressed sound packs up to 64 of them
        // in a byte, and libavformat indexes its chunks, not its frames.
        if (track.handler == Tag("soun") && track.constantSize == 1) bytes = samples / 64 + (samples % 64 != 0);
        Count(samples, bytes);
      } else if (box.type == Tag("mvex")) {
        Children(box, [&](const Box& trex) {
          uint32_t id = 0, size = 0;
          if (trex.type == Tag("trex") && Read32(trex.payload + 4, trex.end, id) &&
              Read32(trex.payload + 16, trex.end, size))
            m_defaultSize[id] = size;
        });
      }
    });
  }

  // The track's boxes down to its sample table (mdia, minf, stbl: no
  // deeper than that, however the file nests them).
  void TrackBoxes(const Box& parent, Track& track, int depth) {
    Children(parent, [&](const Box& box) {
      switch (box.type) {
        case Tag("mdia"):
        case Tag("minf"):
        case Tag("stbl"):
          if (depth < 3) TrackBoxes(box, track, depth + 1);
          break;
        case Tag("hdlr"):
          (void)Read32(box.payload + 8, box.end, track.handler);
          break;
        case Tag("stsz"): {
          uint32_t size = 0, count = 0;
          if (Read32(box.payload + 4, box.end, size) && Read32(box.payload + 8, box.end, count)) {
            track.constantSize = size;
            track.sizeCount = std::max<uint64_t>(track.sizeCount, count);
          }
          break;
        }
        case Tag("stz2"): {
          uint32_t count = 0;
          if (Read32(box.payload + 8, box.end, count)) track.sizeCount = std::max<uint64_t>(track.sizeCount, count);
          break;
        }
        case Tag("stts"):
          track.timeCount = std::max(track.timeCount, TimeCounts(box));
          break;
        default:
          break;
      }
    });
  }

  // The sum of the counts of a time-to-sample box. libavformat reads its
  // entries on past the box's end, up to the file's.
  uint64_t TimeCounts(const Box& box) {
    uint32_t entries = 0;
    if (!Read32(box.payload + 4, box.end, entries)) return 0;
    uint64_t sum = 0;
    const uint64_t first = box.payload + 8;
    for (uint64_t i = 0; i < entries && !m_failed; i++) {
      uint32_t count = 0;
      if (!Read32(first + i * 8, m_size, count)) break;
      sum = Add(sum, count);
    }
    return sum;
  }

  void Fragment(const Box& fragment) {
    Children(fragment, [&](const Box& traf) {
      if (traf.type != Tag("traf")) return;
      uint32_t defaultSize = 0;
      Children(traf, [&](const Box& box) {
        uint32_t flags = 0, value = 0;
        if (!Read32(box.payload, box.end, flags)) return;
        flags &= 0xffffff;
        if (box.type == Tag("tfhd") && Read32(box.payload + 4, box.end, value)) {
          const auto known = m_defaultSize.find(value);
          defaultSize = known != m_defaultSize.end() ? known->second : 0;
          // Base data offset, sample description index, default duration.
          const uint64_t at =
              box.payload + 8 + (flags & 0x01 ? 8 : 0) + (flags & 0x02 ? 4 : 0) + (flags & 0x08 ? 4 : 0);
          if ((flags & 0x10) && Read32(at, box.end, value)) defaultSize = value;
        } else if (box.type == Tag("trun") && Read32(box.payload + 4, box.end, value)) {
          // With sizes of its own each sample takes at least a byte.
          Count(value, Times(value, flags & 0x200 ? 1 : std::max<uint32_t>(defaultSize, 1)));
        }
      });
    });
  }

  const LMovieRead& m_read;
  const uint64_t m_size;
  uint64_t m_boxes = 0;
  bool m_failed = false;
  uint64_t m_samples = 0, m_bytes = 0;
  std::map<uint32_t, uint32_t> m_defaultSize;  // by track id (trex)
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
  const bool fit = Walk(read, size).Run(result);
  if (found) *found = result;
  if (reason) {
    reason->clear();
    if (!fit)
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
