/*
 * Turns an uncompressed Flash file into a header and a tree of tags. LSWFFile::Read takes the
 * fixed header, then ReadTagList walks the records: it decodes a record's code and length, fixes
 * where the payload ends and lets ReadTagBody fill in fields by code. A sprite (code 39) leads
 * back into ReadTagList for its children. The calls share one Input, whose position has to stay in
 * step with the descriptor's. Sound blocks carry no format, so the list remembers that of the last
 * stream head.
 */
#include "codecs/audio/swf_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "codecs/audio/byte_order.h"

namespace {

// Reads from a descriptor, never past the end of the file.
class Input {
 public:
  // A failed fstat gives size 0 and a failed lseek puts the position at the size, so in both cases
  // Left() is 0 and reads of one byte or more are refused.
  explicit Input(int fd) : m_fd(fd) {
    struct stat st;
    m_size = fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    m_position = at < 0 ? m_size : int64_t(at);
  }
  int64_t Left() const { return m_size > m_position ? m_size - m_position : 0; }
  int64_t Position() const { return m_position; }
  bool AtEnd() const { return m_position >= m_size; }

  // Exactly n bytes, false when fewer are there.
  bool Bytes(void* out, int64_t n) {
    if (n < 0 || n > Left()) return false;
    auto* p = static_cast<uint8_t*>(out);
    int64_t done = 0;
    while (done < n) {
      const ssize_t got = read(m_fd, p + done, size_t(n - done));
      if (got < 0 && errno == EINTR) continue;
      // got is 0 when the file has become shorter since it was measured. Adding the bytes that did
      // arrive keeps m_position equal to the descriptor's offset.
      if (got <= 0) {
        m_position += done;
        return false;
      }
      done += got;
    }
    m_position += n;
    return true;
  }
  // Up to n bytes into out (what is there).
  void Some(std::vector<uint8_t>& out, int64_t n) {
    // The clamp ties the allocation to what is left of the file, whatever length a tag states. A
    // failed read leaves out empty, which callers can see by its size.
    const int64_t take = n < Left() ? n : Left();
    out.resize(size_t(take > 0 ? take : 0));
    if (take > 0 && !Bytes(out.data(), take)) out.clear();
  }
  bool U8(uint8_t& v) { return Bytes(&v, 1); }
  bool U16(uint16_t& v) {
    uint8_t b[2];
    if (!Bytes(b, 2)) return false;
    v = LLoad16LE(b);
    return true;
  }
  bool U32(uint32_t& v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    v = LLoad32LE(b);
    return true;
  }
  // Moves to an absolute position within the file.
  bool SeekTo(int64_t position) {
    if (position < 0 || position > m_size) return false;
    if (lseek(m_fd, off_t(position), SEEK_SET) < 0) return false;
    m_position = position;
    return true;
  }

 private:
  int m_fd;
  int64_t m_size = 0;
  int64_t m_position = 0;
};

bool ReadTagList(Input& in, std::vector<LSWFTag>& list, int64_t end, bool untilEnd, int depth);

// The payload of a tag from its first byte to end: fields by code.
bool ReadTagBody(Input& in, LSWFTag& tag, int64_t end, int lastStreamCompression, int lastStreamFlags, int depth) {
  const int64_t length = end - in.Position();
  switch (tag.code) {
    case 4:
    case 26:
    case 70: {
      // PlaceObject, PlaceObject2, PlaceObject3: the whole payload.
      if (length > in.Left()) return false;
      in.Some(tag.payload, length);
      const auto& p = tag.payload;
      if (tag.code == 4) {
        if (p.size() < 4) return false;
        tag.characterId = p[0] | p[1] << 8;
        tag.depth = uint16_t(p[2] | p[3] << 8);
        return true;
      }
      // PlaceObject2 has one flag byte before the 16-bit depth and PlaceObject3 has two, so the
      // depth is the last two bytes of the fixed part. A PlaceObject3 payload of 00 00 01 00 gives
      // depth 1 and leaves characterId at -1.
      const size_t fixed = tag.code == 26 ? 3 : 4;
      if (p.size() < fixed) return false;
      const bool hasCharacter = (p[0] & 2) != 0;
      if (hasCharacter && p.size() < fixed + 2) return false;
      tag.depth = uint16_t(p[fixed - 2] | p[fixed - 1] << 8);
      if (hasCharacter) tag.characterId = p[fixed] | p[fixed + 1] << 8;
      return true;
    }
    case 5:
    case 28: {
      if (length > in.Left()) return false;
      in.Some(tag.payload, length);
      const auto& p = tag.payload;
      if (tag.code == 5) {
        if (p.size() < 4) return false;
        tag.characterId = p[0] | p[1] << 8;
        tag.depth = uint16_t(p[2] | p[3] << 8);
      } else {
        if (p.size() < 2) return false;
        tag.depth = uint16_t(p[0] | p[1] << 8);
      }
      return true;
    }
    case 14: {
      // DefineSound: a short sound payload does not fail the tag.
      uint8_t flags;
      // The fixed fields take 2 + 1 + 4 = 7 bytes and what remains is sound. Flags of 0x2E would
      // give format 2, rate 3, size 1 and type 0.
      if (length < 7 || !in.U16(tag.soundId) || !in.U8(flags) || !in.U32(tag.soundSampleCount)) return false;
      tag.soundFlags = flags;
      tag.sound = std::make_unique<LSWFSoundData>();
      tag.sound->format = flags >> 4;
      tag.sound->rate = (flags >> 2) & 3;
      tag.sound->size = (flags >> 1) & 1;
      tag.sound->type = flags & 1;
      in.Some(tag.sound->bytes, length - 7);
      return true;
    }
    case 15: {
      // StartSound with its SOUNDINFO.
      uint8_t flags;
      if (!in.U16(tag.soundId) || !in.U8(flags)) return false;
      tag.soundFlags = flags;
      uint32_t u32;
      uint16_t u16;
      if ((flags & 1) && !in.U32(u32)) return false;
      if ((flags & 2) && !in.U32(u32)) return false;
      if ((flags & 4) && !in.U16(u16)) return false;
      if (flags & 8) {
        uint8_t points;
        if (!in.U8(points)) return false;
        std::vector<uint8_t> envelope;
        if (int64_t(points) * 8 > in.Left()) return false;
        in.Some(envelope, int64_t(points) * 8);
        if (envelope.size() != size_t(points) * 8) return false;
      }
      return in.Position() <= end;
    }
    case 18:
    case 45: {
      uint8_t b[2];
      uint16_t count;
      if (!in.Bytes(b, 2) || !in.U16(count)) return false;
      tag.soundFlags = b[1];
      tag.streamCompression = b[1] >> 4;
      tag.soundSampleCount = count;
      if (tag.streamCompression == 2) {
        uint16_t latency;
        if (!in.U16(latency)) return false;
        tag.latencySeek = int16_t(latency);
      }
      return in.Position() <= end;
    }
    case 19: {
      // SoundStreamBlock: a short payload does not fail the tag.
      tag.sound = std::make_unique<LSWFSoundData>();
      tag.sound->format = lastStreamCompression;
      tag.sound->rate = (lastStreamFlags >> 2) & 3;
      tag.sound->size = (lastStreamFlags >> 1) & 1;
      tag.sound->type = lastStreamFlags & 1;
      int64_t rest = length;
      // MP3 blocks open with a sample count and a seek value, 4 bytes in total, so a 44-byte block
      // leaves 40 bytes of sound. In a block too short for them the missing value stays 0.
      if (lastStreamCompression == 2) {
        uint16_t count = 0, seek = 0;
        if (rest >= 2 && in.U16(count)) rest -= 2;
        if (rest >= 2 && in.U16(seek)) rest -= 2;
        tag.sound->sampleCount = count;
        tag.sound->seekSamples = int16_t(seek);
      }
      in.Some(tag.sound->bytes, rest);
      return true;
    }
    case 39: {
      // The file's own list has depth 0, so 16 sprites may nest and a 17th is refused before its
      // list is read. This bounds the recursion.
      if (depth >= kLSWFMaxSpriteDepth) return false;
      if (!in.U16(tag.spriteId) || !in.U16(tag.spriteFrameCount)) return false;
      return ReadTagList(in, tag.children, end, true, depth + 1);
    }
    default:
      if (length > in.Left()) return false;
      in.Some(tag.payload, length);
      return int64_t(tag.payload.size()) == length;
  }
}

bool ReadTagList(Input& in, std::vector<LSWFTag>& list, int64_t end, bool untilEnd, int depth) {
  // These are local to one list: frames inside a sprite count from 0, and a stream head outside
  // the sprite does not apply within it.
  int showFrames = 0;
  int streamCompression = 0, streamFlags = 0;
  for (;;) {
    if (!untilEnd && in.AtEnd()) return true;
    if (untilEnd && in.Position() >= end) return false;  // no End tag inside the sprite
    uint16_t header;
    if (!in.U16(header)) return false;
    LSWFTag tag;
    tag.code = header >> 6;
    tag.shortLength = header & 63;
    if (tag.shortLength == 63 && !in.U32(tag.longLength)) return false;
    const int64_t length = tag.GetLength();
    // A payload never reaches past what is left of the file (or the
    // sprite); a sound payload may be cut short by the end of the file.
    const bool soundData = tag.code == 14 || tag.code == 19;
    // In 64 bits a length such as 0xFFFFFFF0 cannot wrap. It lands past end, where it is refused
    // or, for sound, cut.
    int64_t tagEnd = in.Position() + length;
    if (tagEnd > end) {
      if (!soundData) return false;
      tagEnd = end;
    }
    if (!ReadTagBody(in, tag, tagEnd, streamCompression, streamFlags, depth)) return false;
    // Skips bytes the body did not use, such as those after a sprite's End tag, so that the next
    // record header is read from the right place.
    if (in.Position() != tagEnd && !in.SeekTo(tagEnd)) return false;
    if (tag.code == 18 || tag.code == 45) {
      streamCompression = tag.streamCompression;
      streamFlags = tag.soundFlags;
    }
    tag.showFramesBefore = showFrames;
    const uint16_t code = tag.code;
    list.push_back(std::move(tag));
    if (code == 1) showFrames++;
    if (untilEnd && code == 0) return true;
  }
}

}  // namespace

bool LSWFFile::Read(int* fd) {
  if (!fd || *fd < 0) return false;
  Input in(*fd);
  uint8_t signature[3];
  if (!in.Bytes(signature, 3)) return false;
  compressed = memcmp(signature, "FWS", 3) == 0 ? 0 : 1;
  if (!in.U8(version) || !in.U32(fileLength)) return false;
  if (compressed) return false;
  if (!in.U8(header.rectFirstByte)) return false;
  const int nbits = header.rectFirstByte >> 3;
  // The RECT is 5 + 4 * nbits bits long, and 3 of the coordinate bits sit in the first byte; the
  // others are rounded up to bytes. Nbits 10 gives (40 - 3 + 7) / 8 = 5, and Nbits 0 gives 0.
  const int rest = (4 * nbits - 3 + 7) / 8;
  header.rectRest.assign(size_t(rest > 0 ? rest : 0), 0);
  if (rest > 0 && !in.Bytes(header.rectRest.data(), rest)) return false;
  if (!in.U16(header.frameRate) || !in.U16(header.frameCount)) return false;
  tags.clear();
  // The end comes from the real size of the file; fileLength is stored but does not act as a
  // limit. After a failure tags keeps the top-level records completed before it.
  return ReadTagList(in, tags, in.Position() + in.Left(), false, 0);
}

double LSWFFrameRate(uint16_t stored) {
  if (stored == 0) return 25.0;
  // The low byte is divided by 255, so 0x0CFF gives 12 + 1 = 13 and 0x0C80 gives about 12.502.
  return double(stored % 256) / 255.0 + double(stored / 256);
}
