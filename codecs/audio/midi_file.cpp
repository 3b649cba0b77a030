#include "codecs/audio/midi_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/output_file.h"
#include "codecs/audio/byte_order.h"
#include "codecs/audio/sound_file.h"
#include "core/threads/process_interface.h"

namespace {

// What one file may take, far above what any real file holds: a file that
// states a huge track, or whose bytes parse as events without end (zeros
// after a running status are notes), is refused with its reason before it
// takes the memory or the time its sizes would.
constexpr uint32_t kMaxTrackBytes = uint32_t(64) << 20;
constexpr uint64_t kMaxFileTrackBytes = uint64_t(256) << 20;
constexpr uint64_t kMaxEvents = uint64_t(4) << 20;

// 2, the failure, with the reason told to the job.
int Refuse(LProcessInterface* job, const char* reason) {
  if (job) job->SetError(reason);
  return 2;
}

// One chunk's bytes and the parser state of a track.
class TrackParser {
 public:
  TrackParser(const std::vector<uint8_t>& data, LMidiSong& song, bool firstChunk)
      : m_data(data), m_song(song), m_firstChunk(firstChunk) {}

  // The chunk's data is used up, or its end-of-track event was read (bytes
  // after it are not events).
  bool AtEnd() const { return m_ended || m_pos >= m_data.size(); }
  size_t Position() const { return m_pos; }

  // Parses one event. A channel message is stored in *event (true is
  // returned through isChannel); meta texts go to the song or targetTrack.
  // False for a damaged track: an event cut by the chunk's end, a data
  // byte with its top bit set or without a status before it, a system
  // common or real-time message (they have no place in a file), or a tick
  // past the last one a file can hold.
  bool Next(LMidiEvent& event, bool& isChannel, int targetTrack) {
    isChannel = false;
    uint32_t delta = 0;
    uint8_t first = 0;
    if (!ReadVariable(delta) || !Byte(first)) return false;
    m_tick += delta;
    if (m_tick > kLMidiMaxTick) return false;
    if (first < 0xF0) {
      uint8_t status = first;
      uint8_t data1 = first;
      if (first < 0x80) {
        // Running status: the byte is the first data byte.
        if (m_running == 0) return false;
        status = m_running;
      } else {
        m_running = first;
        if (!DataByte(data1)) return false;
      }
      event = LMidiEvent();
      event.tick = int32_t(m_tick);
      event.status = status;
      event.data1 = data1;
      if ((status < 0xC0 || status >= 0xE0) && !DataByte(event.data2)) return false;
      isChannel = true;
      return true;
    }
    if (first == 0xF0 || first == 0xF7) {
      uint32_t length = 0;
      return ReadVariable(length) && Skip(length);
    }
    if (first != 0xFF) return false;
    uint8_t type = 0;
    uint32_t length = 0;
    if (!Byte(type) || !ReadVariable(length) || m_data.size() - m_pos < length) return false;
    const size_t available = length;
    const uint8_t* p = m_data.data() + m_pos;
    switch (type) {
      case 0x02:
        m_song.SetNotice(std::string(reinterpret_cast<const char*>(p), available));
        break;
      case 0x03: {
        const std::string text(reinterpret_cast<const char*>(p), available);
        if (LMidiTrack* track = m_song.GetTrack(targetTrack)) track->name = text.substr(0, LMidiSong::kMaxText);
        if (m_firstChunk && m_song.GetName().empty()) m_song.SetName(text);
        break;
      }
      case 0x51:
        if (available >= 3) m_song.AddTempo({int32_t(m_tick), uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]});
        break;
      case 0x58:
        if (available >= 4) {
          LMidiTimeSignature t;
          t.tick = int32_t(m_tick);
          t.numerator = p[0];
          t.denominatorPower = p[1];
          t.clocksPerClick = p[2];
          t.thirtySecondsPerQuarter = p[3];
          m_song.timeSignatures.push_back(t);
        }
        break;
      case 0x59:
        if (available >= 2) m_song.keySignatures.push_back({int32_t(m_tick), int8_t(p[0]), p[1]});
        break;
      case 0x2F:
        m_ended = true;
        break;
    }
    return Skip(length);
  }

 private:
  bool Byte(uint8_t& b) {
    if (m_pos >= m_data.size()) return false;
    b = m_data[m_pos++];
    return true;
  }
  bool DataByte(uint8_t& b) { return Byte(b) && !(b & 0x80); }
  bool Skip(uint32_t n) {
    if (m_data.size() - m_pos < n) return false;
    m_pos += n;
    return true;
  }
  // At most four bytes of seven bits.
  bool ReadVariable(uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; i++) {
      uint8_t b = 0;
      if (!Byte(b)) return false;
      v = v << 7 | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }

  const std::vector<uint8_t>& m_data;
  LMidiSong& m_song;
  bool m_firstChunk;
  size_t m_pos = 0;
  uint64_t m_tick = 0;
  uint8_t m_running = 0;
  bool m_ended = false;
};

// Reads a chunk header and its data; 0 done, 2 failed, -1 the file ended
// before the header. A length beyond the file is a short chunk, refused
// having reserved at most about twice what the file holds: the data is
// read in pieces twice as large each, each reserved once the one before
// came whole (the size the file system reports is no measure: a file still
// growing holds more, and some file systems report 0). A chunk longer than
// a track may be, or than the bytes left of the file's budget (taken from
// it), is refused with the reason before anything is read.
int ReadChunk(int fd, std::vector<uint8_t>& data, uint64_t& budget, LProcessInterface* job) {
  uint8_t h[8];
  const int64_t got = LReadFully(fd, h, 8);
  if (got == 0) return -1;
  if (got != 8 || memcmp(h, "MTrk", 4) != 0) return 2;
  const uint32_t length = LLoad32BE(h + 4);
  if (length > kMaxTrackBytes) {
    char reason[160];
    snprintf(reason, sizeof reason, "A track of the MIDI file takes %u bytes; a track may take at most %u.", length,
             kMaxTrackBytes);
    return Refuse(job, reason);
  }
  if (length > budget) {
    char reason[160];
    snprintf(reason, sizeof reason, "The tracks of the MIDI file take more than %llu bytes.",
             static_cast<unsigned long long>(kMaxFileTrackBytes));
    return Refuse(job, reason);
  }
  budget -= length;
  data.clear();
  for (size_t piece = size_t(1) << 16; data.size() < length; piece *= 2) {
    const size_t had = data.size();
    const size_t want = std::min<size_t>(piece, length - had);
    data.resize(had + want);
    if (LReadFully(fd, data.data() + had, int64_t(want)) != int64_t(want)) return 2;
  }
  return 0;
}

int Load(LMidiSong& song, LProcessInterface* job, int fd) {
  song.Clear();
  uint8_t h[14];
  if (LReadFully(fd, h, 14) != 14 || memcmp(h, "MThd", 4) != 0 || LLoad32BE(h + 4) != 6) return 2;
  const int format = LLoad16BE(h + 8);
  const int tracks = LLoad16BE(h + 10);
  const int division = LLoad16BE(h + 12);
  if (format > 1 || division == 0 || (division & 0x8000)) return 2;
  song.SetTrackCount(tracks);
  song.SetDivision(division);
  song.format = format;

  std::vector<uint8_t> data;
  LMidiEvent event;
  bool isChannel = false;
  uint64_t budget = kMaxFileTrackBytes;
  uint64_t events = 0;
  char tooManyEvents[96];
  snprintf(tooManyEvents, sizeof tooManyEvents, "The MIDI file holds more than %llu events.",
           static_cast<unsigned long long>(kMaxEvents));
  if (format == 0) {
    // One track chunk by rule, but files with more exist and every player
    // plays them together: each chunk from tick 0, its channel messages
    // merged by channel.
    song.SetTrackCount(1);
    song.ReserveTrackEvents(0, 0);
    const int chunks = std::max(tracks, 1);
    int read = 0;
    for (int chunk = 0; chunk < chunks; chunk++) {
      const int result = ReadChunk(fd, data, budget, job);
      if (result < 0 && chunk > 0) break;
      if (result != 0) return 2;
      read++;
      TrackParser parser(data, song, chunk == 0);
      while (!parser.AtEnd()) {
        if (job) {
          job->SetProgress((double(chunk) + double(parser.Position()) / double(data.size())) / double(chunks));
          if (job->IsToStop()) return 1;
        }
        if (!parser.Next(event, isChannel, 0)) return 2;
        if (++events > kMaxEvents) return Refuse(job, tooManyEvents);
        if (!isChannel) continue;
        const int channel = event.status & 0x0F;
        if (channel >= song.GetTrackCount()) song.SetTrackCount(channel + 1);
        song.GetTrack(channel)->events.push_back(event);
      }
    }
    if (read > 1) {
      for (int t = 0; t < song.GetTrackCount(); t++) {
        std::vector<LMidiEvent>& events = song.GetTrack(t)->events;
        std::stable_sort(events.begin(), events.end(),
                         [](const LMidiEvent& a, const LMidiEvent& b) { return a.tick < b.tick; });
      }
    }
    return 0;
  }

  int target = 0;
  for (int chunk = 0; chunk < tracks; chunk++) {
    if (job) job->SetProgress(double(chunk) / double(tracks));
    const int result = ReadChunk(fd, data, budget, job);
    if (result < 0) break;
    if (result != 0) {
      song.SetTrackCount(target);
      return 2;
    }
    LMidiTrack* track = song.GetTrack(target);
    track->events.clear();
    track->name.clear();
    TrackParser parser(data, song, chunk == 0);
    bool damaged = false;
    bool tooMany = false;
    while (!parser.AtEnd() && !damaged && !tooMany) {
      damaged = !parser.Next(event, isChannel, target);
      tooMany = !damaged && ++events > kMaxEvents;
      if (isChannel && !tooMany) track->events.push_back(event);
    }
    if (damaged || tooMany) {
      song.SetTrackCount(track->events.empty() ? target : target + 1);
      return tooMany ? Refuse(job, tooManyEvents) : 2;
    }
    // A chunk without channel messages (a conductor track) leaves no track.
    if (!track->events.empty()) target++;
    if (job && job->IsToStop()) {
      song.SetTrackCount(target);
      return 1;
    }
  }
  song.SetTrackCount(target);
  return 0;
}

class ChunkWriter {
 public:
  void Variable(uint32_t v) {
    uint8_t b[5];
    int n = 0;
    b[n++] = uint8_t(v & 0x7F);
    while (v >>= 7) b[n++] = uint8_t(0x80 | (v & 0x7F));
    while (n > 0) m_bytes.push_back(char(b[--n]));
  }
  void Bytes(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) m_bytes.push_back(char(b));
  }
  void Text(uint8_t type, const std::string& text) {
    if (text.empty()) return;
    Bytes({0x00, 0xFF, type});
    Variable(uint32_t(text.size()));
    m_bytes += text;
  }
  // Delta from the previous event written; events out of order get 0.
  void Delta(int32_t tick) {
    Variable(tick > m_tick ? uint32_t(tick - m_tick) : 0);
    if (tick > m_tick) m_tick = tick;
  }
  void EndTrack() { Bytes({0x00, 0xFF, 0x2F, 0x00}); }
  void AppendTo(std::string& out) const {
    uint8_t h[8] = {'M', 'T', 'r', 'k'};
    LStore32BE(h + 4, uint32_t(m_bytes.size()));
    out.append(reinterpret_cast<const char*>(h), sizeof h);
    out += m_bytes;
  }

 private:
  std::string m_bytes;
  int32_t m_tick = 0;
};

template <typename T>
std::vector<T> InTickOrder(const std::vector<T>& list) {
  std::vector<T> sorted = list;
  std::stable_sort(sorted.begin(), sorted.end(), [](const T& a, const T& b) { return a.tick < b.tick; });
  return sorted;
}

}  // namespace

int LMidiFileLoad(LMidiSong& song, LProcessInterface* job, const char* path) {
  const int fd = LOpenNamedFileForReading(path);
  if (fd < 0) return 2;
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno != EINVAL && errno != ENOLCK) {
    close(fd);
    return 2;
  }
  const int result = Load(song, job, fd);
  close(fd);
  return result;
}

std::string LMidiFileBytes(const LMidiSong& song) {
  uint8_t h[14] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  LStore16BE(h + 10, uint32_t(song.GetTrackCount() + 1));
  LStore16BE(h + 12, uint32_t(song.GetDivision()));
  std::string out(reinterpret_cast<const char*>(h), sizeof h);

  ChunkWriter conductor;
  conductor.Text(0x02, song.GetNotice());
  conductor.Text(0x03, song.GetName());
  // Lists read from several tracks keep the order of the file: merged by
  // tick, as the deltas of one track need.
  const std::vector<LMidiTempo> tempos = InTickOrder(song.GetTempos());
  const std::vector<LMidiTimeSignature> signatures = InTickOrder(song.timeSignatures);
  size_t t = 0, s = 0;
  while (t < tempos.size() || s < signatures.size()) {
    if (t < tempos.size() && (s == signatures.size() || tempos[t].tick < signatures[s].tick)) {
      const LMidiTempo& e = tempos[t++];
      conductor.Delta(e.tick);
      conductor.Bytes({0xFF, 0x51, 0x03, uint8_t(e.tempo >> 16), uint8_t(e.tempo >> 8), uint8_t(e.tempo)});
    } else {
      const LMidiTimeSignature& e = signatures[s++];
      conductor.Delta(e.tick);
      conductor.Bytes({0xFF, 0x58, 0x04, e.numerator, e.denominatorPower, e.clocksPerClick, e.thirtySecondsPerQuarter});
    }
  }
  conductor.EndTrack();
  conductor.AppendTo(out);

  for (int i = song.GetTrackCount() - 1; i >= 0; i--) {
    const LMidiTrack& track = *song.GetTrack(i);
    ChunkWriter chunk;
    chunk.Text(0x03, track.name);
    for (const LMidiEvent& e : track.events) {
      if (e.skip) continue;
      chunk.Delta(e.tick);
      if (e.status >= 0xC0 && e.status < 0xE0)
        chunk.Bytes({e.status, e.data1});
      else
        chunk.Bytes({e.status, e.data1, e.data2});
    }
    chunk.EndTrack();
    chunk.AppendTo(out);
  }
  return out;
}

bool LMidiFileSave(const LMidiSong& song, const char* path) {
  const int fd = LOpenOutputFile(path, O_RDWR | O_CREAT | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  if ((flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != EINVAL && errno != ENOLCK) || ftruncate(fd, 0) != 0) {
    close(fd);
    return false;
  }
  const std::string bytes = LMidiFileBytes(song);
  // A file that could not be written whole (a full disk) is a failure too.
  const bool written = LWriteFully(fd, bytes.data(), int64_t(bytes.size()));
  close(fd);
  return written;
}
