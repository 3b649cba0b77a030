/*
 * Loads a dictation file into a header and channel blocks that the caller owns, and writes them
 * back. Both ways make one pass over a locked descriptor, with the version and flags near the
 * front deciding which parts follow. Load reads through a helper that knows the file's length and
 * refuses sizes beyond it; Save writes through one that remembers a failure, so success is checked
 * once at the end. The stored total length ties the two together: Save fills it in last, and Load
 * compares it with the real size before reading on.
 */
#include "codecs/audio/dct_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/files/output_file.h"
#include "codecs/audio/byte_order.h"
#include "codecs/audio/sound_file.h"
#include "core/files/file.h"
#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"

namespace {

constexpr unsigned kLockMs = 3000;
constexpr int kMaxChannels = 32;

enum { kFlagHeaderOnly = 1, kFlagEncrypted = 2, kFlagAttachments = 4 };

// Line breaks (CR, LF, CR LF, LF CR) as one given break.
std::string Breaks(const std::string& text, const char* lineBreak) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // A CR and an LF side by side, in either order, are one break, while two equal characters
      // are two: CR LF LF gives two breaks.
      if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c) i++;
      out += lineBreak;
    } else {
      out += c;
    }
  }
  return out;
}

class Reader {
 public:
  Reader(int fd, uint64_t length) : m_fd(fd), m_length(length) {}
  bool Bytes(void* p, uint64_t n) {
    // The bounds test comes first, so a size taken from the file can't ask for more than is left.
    // The offset moves only after a full read, so after a failure Left still counts from the last
    // good field.
    if (n > Left() || LReadFully(m_fd, p, int64_t(n)) != int64_t(n)) return false;
    m_offset += n;
    return true;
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
  // One length byte, then that many bytes with no terminator, which is why a text holds at most
  // 255 bytes.
  bool Text(std::string& s) {
    uint8_t n;
    if (!U8(n)) return false;
    s.assign(n, '\0');
    return Bytes(s.data(), n);
  }
  // A sized block; its size must lie within the file before memory is
  // taken for it.
  bool Block(std::vector<uint8_t>& data, uint64_t size) {
    if (size > Left()) return false;
    data.resize(size_t(size));
    return Bytes(data.data(), size);
  }
  uint64_t Left() const { return m_length > m_offset ? m_length - m_offset : 0; }
  double Fraction() const { return m_length ? double(m_offset) / double(m_length) : 1.0; }

 private:
  int m_fd;
  uint64_t m_length;
  uint64_t m_offset = 0;
};

class Writer {
 public:
  explicit Writer(int fd) : m_fd(fd) {}
  // A failure sticks: once m_ok is false the write is skipped, so Save can issue its whole
  // sequence and ask Ok at the end.
  void Bytes(const void* p, size_t n) { m_ok = m_ok && LWriteFully(m_fd, p, int64_t(n)); }
  void U8(uint8_t v) { Bytes(&v, 1); }
  void U16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    Bytes(b, 2);
  }
  void U32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Bytes(b, 4);
  }
  void Text(const std::string& s) {
    const size_t n = std::min<size_t>(s.size(), 255);
    U8(uint8_t(n));
    Bytes(s.data(), n);
  }
  void Block(const std::vector<uint8_t>& d) {
    // A size beyond 32 bits would be cut here, but the file would then also end past 0xFFFFFFFF,
    // which Save refuses.
    U32(uint32_t(d.size()));
    Bytes(d.data(), d.size());
  }
  bool Ok() const { return m_ok; }

 private:
  int m_fd;
  bool m_ok = true;
};

int Fail(LProcessInterface& job, const char* text) {
  job.SetError(text);
  return LProcessResultFailed;
}

}  // namespace

// The constructor runs this version even for a derived header, whose own fields start from their
// initializers. A cleared header is stamped with the current time, so a new dictation has a
// creation time without the caller setting one.
void LDCTHeader::Clear() {
  value1 = value2 = 0;
  headerOnly = false;
  for (auto& t : texts) t.clear();
  creationTime = uint32_t(time(nullptr));
  byte = 50;
  notes.clear();
  attachments.clear();
}

// Load clears through the base reference and reaches this override, so results of an earlier load
// don't survive a failed one.
void LDCTReadHeader::Clear() {
  LDCTHeader::Clear();
  version = 0;
  length = 0;
  keyState = -1;
}

int LDCTFile::Load(LProcessInterface& job) {
  char name[260];
  LFile::_GetFileFromPath(name, m_path.c_str());
  job.SetStatusF(0, "Loading DCT File: %s", name);
  const int fd = LOpenNamedFileForReading(m_path.c_str());
  // The shared lock keeps out a Save, which takes the exclusive one; after kLockMs without it the
  // load gives up. Closing the descriptor releases the lock.
  if (fd < 0 || flocktimed(fd, LOCK_SH, kLockMs) != 0) {
    if (fd >= 0) close(fd);
    return Fail(job, "File could not be opened");
  }
  struct stat st;
  // Measured under the lock. If fstat fails the size is 0, and the first read below then fails.
  const uint64_t size = fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
  Reader r(fd, size);
  LDCTHeader& h = m_header;
  auto* read = dynamic_cast<LDCTReadHeader*>(&m_header);
  h.Clear();
  // A lambda, so that the many early returns all pass the one close below.
  const int result = [&]() -> int {
    uint16_t version;
    uint32_t length, flags;
    if (!r.U16(version)) return Fail(job, "File read failed");
    if (version >= 4) return Fail(job, "Unsupported DCT file format version");
    if (!r.U32(length)) return Fail(job, "File read failed");
    // Must match exactly: both a cut file and one with bytes appended are refused before anything
    // after the length is used.
    if (length != size) return Fail(job, "Invalid file length");
    if (!r.U32(flags) || !r.U32(h.value1) || !r.U32(h.value2)) return Fail(job, "File read failed");
    // A caller who passed a plain LDCTHeader has no place for these, so they are stored only when
    // the cast succeeded.
    if (read) read->version = version, read->length = length;
    int keyState = 0;
    h.headerOnly = flags & kFlagHeaderOnly;
    if (h.headerOnly) {
      if (read) read->keyState = 0;
      return LProcessResultDone;
    }
    // The flag counts from version 2 on; in versions 0 and 1 it is ignored and no check byte is
    // expected.
    if ((flags & kFlagEncrypted) && version >= 2) {
      uint8_t check;
      if (!r.U8(check)) return Fail(job, "File read failed");
      // No key is ever given here: the texts can be read, nothing else.
      keyState = 1;
      job.SetProgress(r.Fraction() * 0.5);
    }
    if (read) read->keyState = keyState;
    if (!r.U32(h.creationTime)) return Fail(job, "File read failed");
    for (auto& t : h.texts)
      if (!r.Text(t)) return Fail(job, "File read failed");
    if (!r.U8(h.byte)) return Fail(job, "File read failed");
    job.SetProgress(r.Fraction() * 0.5);
    // Ends as a success with the texts filled in, so callers must look at the key state to tell
    // this from a full load.
    if (keyState == 1) return LProcessResultDone;
    uint32_t notesLength;
    std::vector<uint8_t> notes;
    if (!r.U32(notesLength) || !r.Block(notes, notesLength)) return Fail(job, "File read failed");
    h.notes = Breaks(std::string(notes.begin(), notes.end()), "\n");
    job.SetProgress(r.Fraction() * 0.5);
    if (flags & kFlagAttachments) {
      uint8_t count;
      if (!r.U8(count)) return Fail(job, "File read failed");
      for (int i = 0; i < count; i++) {
        LDCTDataBlock block;
        uint32_t blockSize;
        if (!r.Text(block.name) || !r.U32(blockSize) || !r.Block(block.data, blockSize))
          return Fail(job, "File read failed");
        // Up to version 2 the name is built from the index and the stored text: ".txt" in the
        // first attachment becomes "Attachment0.txt". Save uses version 3 for attachments, so
        // names it wrote come back unchanged.
        if (version <= 2) block.name = "Attachment" + std::to_string(i) + block.name;
        h.attachments.push_back(std::move(block));
        job.SetProgress(r.Fraction() * 0.5);
      }
    }
    // The channels.
    m_channels.clear();
    // Version 0 stores neither a count nor a size: whatever is left of the file is its single
    // channel.
    if (version == 0) {
      LDCTDataBlock block;
      if (!r.Block(block.data, r.Left())) return Fail(job, "File read failed");
      m_channels.push_back(std::move(block));
    } else {
      uint8_t count;
      if (!r.U8(count)) return Fail(job, "File read failed");
      if (count == 0) return Fail(job, "File contains no audio channels");
      if (count > kMaxChannels) return Fail(job, "File contains too many audio channels");
      for (int i = 0; i < count; i++) {
        LDCTDataBlock block;
        uint32_t blockSize;
        if (!r.U32(blockSize) || !r.Block(block.data, blockSize)) return Fail(job, "File read failed");
        m_channels.push_back(std::move(block));
        // Channels fill the second half of the progress by count, not by bytes: two channels give
        // 0.75 and 1.0.
        job.SetProgress(0.5 + 0.5 * (i + 1) / count);
      }
    }
    struct stat now;
    // The lock is advisory, so a program that doesn't take it may have changed the file meanwhile;
    // a different size now fails the load.
    if (fstat(fd, &now) != 0 || uint64_t(now.st_size) != length) return Fail(job, "Invalid file length");
    return LProcessResultDone;
  }();
  close(fd);
  return result;
}

int LDCTFile::Save(LProcessInterface& job) {
  char name[260];
  LFile::_GetFileFromPath(name, m_path.c_str());
  job.SetStatusF(0, "Saving DCT File: %s", name);
  const LDCTHeader& h = m_header;
  if (!h.headerOnly && m_channels.empty()) return Fail(job, "File contains no audio channels");
  if (!h.headerOnly && m_channels.size() > size_t(kMaxChannels))
    return Fail(job, "File contains too many audio channels");
  const bool attachments = !h.attachments.empty();
  // The version follows from the content. Attachments need 3, several channels need the count of
  // version 1, and one channel alone fits 0. A mono dictation with an attachment is therefore
  // version 3 with a channel count of 1.
  m_version = h.headerOnly ? 0 : attachments ? 3 : m_channels.size() >= 2 ? 1 : 0;
  const int fd = LOpenOutputFile(m_path.c_str(), O_RDWR | O_CREAT, 0666);
  if (fd < 0) return Fail(job, "File could not be opened");
  // Emptied only under the exclusive lock, and the open flags carry no O_TRUNC, so a Load in
  // progress doesn't lose the file beneath it.
  if (flocktimed(fd, LOCK_EX, kLockMs) != 0 || ftruncate(fd, 0) != 0) {
    close(fd);
    return Fail(job, "File could not be opened");
  }
  Writer w(fd);
  w.U16(uint16_t(m_version));
  // Holds the place of the total length at offset 2, which is known only at the end.
  w.U32(0);
  w.U32(h.headerOnly ? kFlagHeaderOnly : attachments ? kFlagAttachments : 0);
  w.U32(h.value1);
  w.U32(h.value2);
  if (!h.headerOnly) {
    w.U32(h.creationTime);
    for (const auto& t : h.texts) w.Text(t);
    w.U8(h.byte);
    // Notes have CR LF in the file and LF in memory; Load turns them back.
    const std::string notes = Breaks(h.notes, "\r\n");
    w.Block(std::vector<uint8_t>(notes.begin(), notes.end()));
    if (attachments) {
      // The count is a single byte, so attachments past the 255th are not written.
      const size_t count = std::min<size_t>(h.attachments.size(), 255);
      w.U8(uint8_t(count));
      for (size_t i = 0; i < count; i++) {
        w.Text(h.attachments[i].name);
        w.Block(h.attachments[i].data);
      }
    }
    if (m_version == 0) {
      w.Bytes(m_channels[0].data.data(), m_channels[0].data.size());
    } else {
      w.U8(uint8_t(m_channels.size()));
      for (const auto& c : m_channels) w.Block(c.data);
    }
  }
  const off_t end = lseek(fd, 0, SEEK_CUR);
  // The final position is the file's length and must fit the 32-bit field; a header-only file ends
  // at 18. Seeking to 2 skips the version and lands on the placeholder.
  bool ok = w.Ok() && end >= 0 && uint64_t(end) <= 0xFFFFFFFFu && lseek(fd, 2, SEEK_SET) == 2;
  if (ok) {
    Writer length(fd);
    length.U32(uint32_t(end));
    ok = length.Ok();
  }
  close(fd);
  if (!ok) {
    // The old content went with the truncation, so a half-written file is removed instead of being
    // left with a wrong length.
    unlink(m_path.c_str());
    return Fail(job, "File write failed");
  }
  return LProcessResultDone;
}
