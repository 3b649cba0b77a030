// MIDI files: ours as mido reads them, mido's as we read them, and the
// header and chunk faults.
#include "codecs/audio/midi_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <utility>
#include <vector>

#include "codecs/audio/audio_test_support.h"
#include "codecs/audio/byte_order.h"
#include "core/testing/reported_size.h"
#include "core/threads/process_interface.h"

using movra_testing::LReportedSize;
using movra_testing::ReadCommand;
using movra_testing::ReadFile;
using movra_testing::WriteFile;

namespace {

using MidiFileTest = AudioFileTest;

// Runs a python3 script with mido; its standard output.
std::string Mido(const std::string& folder, const std::string& script) {
  WriteFile(folder + "/script.py", "import mido, sys\n" + script);
  return ReadCommand("/usr/bin/python3 " + folder + "/script.py 2>&1");
}

LMidiEvent Event(int32_t tick, int status, int d1, int d2 = 0) {
  LMidiEvent e;
  e.tick = tick;
  e.status = uint8_t(status);
  e.data1 = uint8_t(d1);
  e.data2 = uint8_t(d2);
  return e;
}

TEST_F(MidiFileTest, WrittenSongLoadsInMido) {
  LMidiSong song;
  song.SetDivision(96);
  song.SetName("A song");
  song.SetNotice("(c) nobody");
  song.AddTempo({0, 500000});
  song.AddTempo({384, 400000});
  song.timeSignatures.push_back({0, 3, 2, 24, 8});
  song.timeSignatures.push_back({384, 6, 3, 36, 8});
  song.SetTrackCount(2);
  song.GetTrack(0)->name = "piano";
  song.GetTrack(0)->events = {Event(0, 0xC0, 5), Event(0, 0x90, 60, 100), Event(96, 0x80, 60, 0),
                              Event(96, 0x90, 64, 90), Event(300, 0x80, 64, 0)};
  LMidiEvent skipped = Event(200, 0x90, 70, 1);
  skipped.skip = 1;
  song.GetTrack(1)->events = {Event(10, 0x99, 36, 127), skipped, Event(20000, 0x89, 36, 0)};
  const std::string path = Path("song.mid");
  ASSERT_TRUE(LMidiFileSave(song, path.c_str()));

  const std::string out = Mido(m_folder, R"(
f = mido.MidiFile(sys.argv[1] if len(sys.argv) > 1 else ')" +
                                             path + R"(')
print(f.type, f.ticks_per_beat, len(f.tracks))
for i, t in enumerate(f.tracks):
    tick = 0
    for m in t:
        tick += m.time
        if m.is_meta:
            if m.type == 'set_tempo': print(i, tick, 'tempo', m.tempo)
            elif m.type == 'time_signature': print(i, tick, 'sig', m.numerator, m.denominator, m.clocks_per_click, m.notated_32nd_notes_per_beat)
            elif m.type in ('copyright', 'track_name'): print(i, tick, m.type, m.name if m.type == 'track_name' else m.text)
            elif m.type == 'end_of_track': print(i, tick, 'end')
        else:
            print(i, tick, str(m.bytes()))
)");
  EXPECT_EQ(out,
            "1 96 3\n"
            "0 0 copyright (c) nobody\n"
            "0 0 track_name A song\n"
            "0 0 sig 3 4 24 8\n"
            "0 0 tempo 500000\n"
            "0 384 sig 6 8 36 8\n"
            "0 384 tempo 400000\n"
            "0 384 end\n"
            "1 10 [153, 36, 127]\n"
            "1 20000 [137, 36, 0]\n"
            "1 20000 end\n"
            "2 0 track_name piano\n"
            "2 0 [192, 5]\n"
            "2 0 [144, 60, 100]\n"
            "2 96 [128, 60, 0]\n"
            "2 96 [144, 64, 90]\n"
            "2 300 [128, 64, 0]\n"
            "2 300 end\n");

  // And back: the tracks come in the file's order, the conductor leaves none.
  LMidiSong back;
  ASSERT_EQ(LMidiFileLoad(back, nullptr, path.c_str()), 0);
  EXPECT_EQ(back.GetName(), "A song");
  EXPECT_EQ(back.GetNotice(), "(c) nobody");
  ASSERT_EQ(back.GetTrackCount(), 2);
  EXPECT_EQ(back.GetTrack(1)->name, "piano");
  ASSERT_EQ(back.GetTrack(1)->events.size(), 5u);
  EXPECT_EQ(back.GetTrack(1)->events[4].tick, 300);
  ASSERT_EQ(back.GetTrack(0)->events.size(), 2u);
  EXPECT_EQ(back.GetTrack(0)->events[1].tick, 20000);
  ASSERT_EQ(back.GetTempos().size(), 2u);
  EXPECT_EQ(back.GetTempos()[1].tempo, 400000u);
  ASSERT_EQ(back.timeSignatures.size(), 2u);
  EXPECT_EQ(back.timeSignatures[1].numerator, 6);
}

TEST_F(MidiFileTest, ReadsMidoFiles) {
  const std::string path = Path("mido.mid");
  // Format 0 with notes on channels 0 and 9 (running status throughout),
  // a key signature and a note whose data byte is 0.
  Mido(m_folder, R"(
f = mido.MidiFile(type=0, ticks_per_beat=240)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('track_name', name='zero', time=0))
t.append(mido.MetaMessage('key_signature', key='Bb', time=0))
t.append(mido.MetaMessage('set_tempo', tempo=600000, time=0))
t.append(mido.Message('note_on', channel=0, note=0, velocity=64, time=10))
t.append(mido.Message('note_on', channel=0, note=0, velocity=0, time=20))
t.append(mido.Message('sysex', data=[1, 2, 3], time=0))
t.append(mido.Message('note_on', channel=9, note=42, velocity=100, time=30))
t.append(mido.Message('pitchwheel', channel=9, pitch=100, time=5))
f.save(')" + path + "')\n");
  LMidiSong song;
  ASSERT_EQ(LMidiFileLoad(song, nullptr, path.c_str()), 0);
  EXPECT_EQ(song.format, 0);
  EXPECT_EQ(song.GetDivision(), 240);
  EXPECT_EQ(song.GetName(), "zero");
  ASSERT_EQ(song.GetTrackCount(), 10);
  for (int i = 1; i < 9; i++) EXPECT_TRUE(song.GetTrack(i)->events.empty()) << i;
  ASSERT_EQ(song.GetTrack(0)->events.size(), 2u);
  EXPECT_EQ(song.GetTrack(0)->events[1].tick, 30);
  EXPECT_EQ(song.GetTrack(0)->events[1].data1, 0);
  EXPECT_EQ(song.GetTrack(0)->events[1].data2, 0);
  ASSERT_EQ(song.GetTrack(9)->events.size(), 2u);
  EXPECT_EQ(song.GetTrack(9)->events[0].tick, 60);
  EXPECT_EQ(song.GetTrack(9)->events[1].status, 0xE9);
  ASSERT_EQ(song.keySignatures.size(), 1u);
  EXPECT_EQ(song.keySignatures[0].sharpsOrFlats, -2);
  ASSERT_EQ(song.GetTempos().size(), 1u);
  EXPECT_EQ(song.GetTempos()[0].tempo, 600000u);

  // Format 1 announcing a track more than it holds: the tracks present.
  Mido(m_folder, R"(
f = mido.MidiFile(type=1, ticks_per_beat=480)
c = mido.MidiTrack(); f.tracks.append(c)
c.append(mido.MetaMessage('track_name', name='conductor'))
c.append(mido.MetaMessage('time_signature', numerator=7, denominator=8))
for n in (60, 62):
    t = mido.MidiTrack(); f.tracks.append(t)
    t.append(mido.Message('note_on', note=n, velocity=50, time=n))
f.save(')" + path + R"(')
b = bytearray(open(')" +
                     path + R"(', 'rb').read()); b[11] = 5
open(')" + path + R"(', 'wb').write(b)
)");
  // The name of a song that has one stays.
  ASSERT_EQ(LMidiFileLoad(song, nullptr, path.c_str()), 0);
  EXPECT_EQ(song.GetName(), "zero");
  song = LMidiSong();
  ASSERT_EQ(LMidiFileLoad(song, nullptr, path.c_str()), 0);
  EXPECT_EQ(song.format, 1);
  EXPECT_EQ(song.GetName(), "conductor");
  ASSERT_EQ(song.GetTrackCount(), 2);
  EXPECT_EQ(song.GetTrack(0)->events[0].data1, 60);
  EXPECT_EQ(song.GetTrack(1)->events[0].tick, 62);
  ASSERT_EQ(song.timeSignatures.size(), 1u);
  EXPECT_EQ(song.timeSignatures[0].denominatorPower, 3);
}

// Format 0 with two track chunks (a shape real files have): every chunk is
// read, each from tick 0, as mido reads and merges them.
TEST_F(MidiFileTest, FormatZeroWithTwoChunksKeepsBoth) {
  const std::string path = m_folder + "/two.mid";
  const std::string expected = Mido(m_folder, R"(
f = mido.MidiFile(type=1, ticks_per_beat=96)
a = mido.MidiTrack(); f.tracks.append(a)
a.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
a.append(mido.Message('note_on', channel=0, note=60, velocity=90, time=0))
a.append(mido.Message('note_off', channel=0, note=60, velocity=0, time=96))
a.append(mido.Message('note_on', channel=0, note=64, velocity=90, time=96))
b = mido.MidiTrack(); f.tracks.append(b)
b.append(mido.Message('note_on', channel=0, note=48, velocity=70, time=48))
b.append(mido.Message('note_on', channel=1, note=52, velocity=70, time=100))
b.append(mido.Message('note_off', channel=0, note=48, velocity=0, time=10))
f.save(')" + path + R"(')
raw = bytearray(open(')" + path + R"(', 'rb').read()); raw[9] = 0
open(')" + path + R"(', 'wb').write(raw)
g = mido.MidiFile(')" + path + R"(')
assert g.type == 0 and len(g.tracks) == 2
out = []
for t in g.tracks:
    tick = 0
    for m in t:
        tick += m.time
        if not m.is_meta:
            out.append((m.channel, tick, m.bytes()[0], m.bytes()[1]))
for e in sorted(out, key=lambda e: (e[0], e[1])):
    print('%d %d %d %d' % e)
)");
  LMidiSong song;
  ASSERT_EQ(LMidiFileLoad(song, nullptr, path.c_str()), 0) << expected;
  EXPECT_EQ(song.format, 0);
  std::string ours;
  for (int channel = 0; channel < song.GetTrackCount(); channel++)
    for (const LMidiEvent& e : song.GetTrack(channel)->events)
      ours += std::to_string(channel) + " " + std::to_string(e.tick) + " " + std::to_string(e.status) + " " +
              std::to_string(e.data1) + "\n";
  EXPECT_EQ(ours, expected);
  // The ticks of each channel never go back.
  for (int channel = 0; channel < song.GetTrackCount(); channel++) {
    const std::vector<LMidiEvent>& events = song.GetTrack(channel)->events;
    for (size_t i = 1; i < events.size(); i++) EXPECT_LE(events[i - 1].tick, events[i].tick);
  }
}

class StopAtOnce : public LProcessInterfaceVoid {
 public:
  bool IsToStop() override { return true; }
};

TEST_F(MidiFileTest, RefusedFiles) {
  const std::string header = std::string("MThd\0\0\0\6", 8);
  const std::string track = std::string("MTrk\0\0\0\4\0\xFF\x2F\0", 12);
  const std::string format0 = header + std::string("\0\0\0\1\0\x60", 6);
  auto Track = [](const std::string& events) { return "MTrk" + std::string(3, '\0') + char(events.size()) + events; };
  struct Case {
    const char* name;
    std::string bytes;
    int result;
  };
  const Case cases[] = {
      {"smpte", header + std::string("\0\1\0\1\xE7\x28", 6) + track, 2},
      {"format 2", header + std::string("\0\2\0\1\0\x60", 6) + track, 2},
      {"not a track", header + std::string("\0\1\0\1\0\x60", 6) + "MTrx" + track.substr(4), 2},
      {"short chunk", header + std::string("\0\1\0\1\0\x60", 6) + track.substr(0, 10), 2},
      {"huge chunk", header + std::string("\0\0\0\1\0\x60", 6) + std::string("MTrk\x7F\xFF\xFF\xFF", 8), 2},
      {"short header", header.substr(0, 10), 2},
      {"division 0", header + std::string("\0\1\0\1\0\0", 6) + track, 2},
      {"system message in a track", format0 + Track(std::string("\0\xF8\0\xFF\x2F\0", 6)), 2},
      {"8-bit data byte", format0 + Track(std::string("\0\x90\xBC\x40", 4)), 2},
      {"data byte without a status", format0 + Track(std::string("\0\x3C\x40", 3)), 2},
      {"event cut by its chunk", format0 + Track(std::string("\0\x90\x3C", 3)), 2},
      {"meta event past its chunk", format0 + Track(std::string("\0\xFF\x03\x05\x61\x62", 6)), 2},
      {"five-byte delta", format0 + Track(std::string("\x81\x80\x80\x80\0\x90\x3C\x40", 8)), 2},
      // Two of the largest steps run past the last tick a file can hold.
      {"ticks past a file's last",
       header + std::string("\0\1\0\1\0\x60", 6) +
           Track(std::string("\xFF\xFF\xFF\x7F\x90\x3C\x40\xFF\xFF\xFF\x7F\x80\x3C\0", 14)),
       2},
      {"good", header + std::string("\0\1\0\1\0\x60", 6) + track, 0},
      {"bytes after the end of track", format0 + Track(std::string("\0\xFF\x2F\0\xF8\x90", 6)), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("bad.mid"), c.bytes);
    LMidiSong song;
    EXPECT_EQ(LMidiFileLoad(song, nullptr, Path("bad.mid").c_str()), c.result);
  }
  LMidiSong song;
  EXPECT_EQ(LMidiFileLoad(song, nullptr, Path("missing.mid").c_str()), 2);
  StopAtOnce stop;
  WriteFile(Path("stop.mid"), header + std::string("\0\0\0\1\0\x60", 6) + std::string("MTrk\0\0\0\3\0\x90\x40", 11));
  EXPECT_EQ(LMidiFileLoad(song, &stop, Path("stop.mid").c_str()), 1);
  EXPECT_FALSE(LMidiFileSave(song, (m_folder + "/no/such/folder.mid").c_str()));
}

class ErrorText : public LProcessInterfaceVoid {
 public:
  void SetError(const char* text) override { error = text; }
  std::string error;
};

// A big-endian variable-length quantity of the format.
std::string Variable(uint32_t v) {
  std::string out(1, char(v & 0x7F));
  while (v >>= 7) out.insert(out.begin(), char(0x80 | (v & 0x7F)));
  return out;
}

// Files whose sizes say more than any real one holds, sparse (their zeros
// take no disk): each is refused with the reason within seconds, having
// taken far less memory than what it states (a 4 GiB track whose zeros
// would parse as running-status notes, a 64 MiB one that does, tracks of
// system-exclusive data that together pass the bytes one file may take).
TEST_F(MidiFileTest, FilesTooLargeForAnyRealOneAreRefusedWithTheReason) {
  const std::string header = std::string("MThd\0\0\0\6", 8);
  const std::string note = std::string("\0\x90\x3C\x40", 4);  // then zeros: running status
  const int64_t mib = int64_t(1) << 20;
  struct Case {
    const char* name;
    // (offset, bytes) pieces of the file, and its size.
    std::vector<std::pair<int64_t, std::string>> pieces;
    int64_t size;
    const char* reason;
  };
  const std::string track4g = std::string("MTrk\xFF\xFF\xFF\xFF", 8);
  const std::string track64m = std::string("MTrk\x04\0\0\0", 8);
  std::vector<std::pair<int64_t, std::string>> sysex;
  sysex.emplace_back(0, header + std::string("\0\1\0\5\0\x60", 6));
  const int64_t chunk = 60 * mib;
  for (int i = 0; i < 5; i++) {
    const std::string event = std::string("\0\xF0", 2) + Variable(uint32_t(chunk - 6));
    std::string h = "MTrk" + std::string(4, '\0');
    LStore32BE(reinterpret_cast<uint8_t*>(h.data()) + 4, uint32_t(chunk - 6 + event.size()));
    sysex.emplace_back(14 + i * (8 + chunk - 6 + int64_t(event.size())), h + event);
  }
  const int64_t sysexSize = 14 + 5 * (8 + chunk - 6 + int64_t(sysex[1].second.size()) - 8);
  const Case cases[] = {
      {"4 GiB track, format 0", {{0, header + std::string("\0\0\0\1\0\x60", 6) + track4g + note}},
       22 + int64_t(0xFFFFFFFF), "A track of the MIDI file takes 4294967295 bytes; a track may take at most 67108864."},
      {"4 GiB track, format 1", {{0, header + std::string("\0\1\0\1\0\x60", 6) + track4g + note}},
       22 + int64_t(0xFFFFFFFF), "A track of the MIDI file takes 4294967295 bytes; a track may take at most 67108864."},
      {"64 MiB track, format 0", {{0, header + std::string("\0\0\0\1\0\x60", 6) + track64m + note}}, 22 + 64 * mib,
       "The MIDI file holds more than 4194304 events."},
      {"64 MiB track, format 1", {{0, header + std::string("\0\1\0\1\0\x60", 6) + track64m + note}}, 22 + 64 * mib,
       "The MIDI file holds more than 4194304 events."},
      {"five tracks of 60 MiB", sysex, sysexSize, "The tracks of the MIDI file take more than 268435456 bytes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("big.mid");
    unlink(path.c_str());
    {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      for (const auto& [offset, bytes] : c.pieces)
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
      ASSERT_EQ(ftruncate(fd, off_t(c.size)), 0);
      close(fd);
    }
    const LWatchedRun run = LRunWatched(
        [&] {
          ErrorText job;
          LMidiSong song;
          const int result = LMidiFileLoad(song, &job, path.c_str());
          if (result != 2 || job.error != c.reason) {
            fprintf(stderr, "result %d, error \"%s\"\n", result, job.error.c_str());
            return false;
          }
          return true;
        },
        long(2) << 20, 120);
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_LT(run.seconds, 30.0) << run;
    // One track of up to 64 MiB read and events up to the limit, with what
    // the address sanitizer keeps of freed blocks (the pieces of a track
    // read, a list that grew): far below what the old reading took of a
    // 64 MiB track (600 MiB), let alone of a 4 GiB one.
    EXPECT_LT(run.peakGrowthKiB, 448 * 1024) << run;
    unlink(path.c_str());
  }
}

// The largest the program has been in memory so far (KiB).
long PeakResidentKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The size the file system reports is no measure of the file: reported
// short (a file still growing) the tracks load all the same, and a chunk
// that claims more than the file holds is refused having reserved no more
// than the file holds, even reported at 0 bytes (as some file systems say),
// where the file's size less the place read to is no number.
TEST_F(MidiFileTest, ReportedSizeIsNoMeasureOfTheFile) {
  const std::string header = std::string("MThd\0\0\0\6", 8) + std::string("\0\1\0\1\0\x60", 6);
  const std::string events = std::string("\0\x90\x3C\x40\x60\x80\x3C\0\0\xFF\x2F\0", 12);
  const std::string good = header + "MTrk" + std::string(3, '\0') + char(events.size()) + events;
  WriteFile(Path("good.mid"), good);
  for (const int64_t less : {int64_t(1), int64_t(12), int64_t(1000)}) {
    SCOPED_TRACE(less);
    LMidiSong song;
    movra_testing::ReportedSizeScope reported(LReportedSize::kLess, less);
    EXPECT_EQ(LMidiFileLoad(song, nullptr, Path("good.mid").c_str()), 0);
    EXPECT_EQ(song.GetTrackCount(), 1);
    if (song.GetTrackCount() == 1) {
      EXPECT_EQ(song.GetTrack(0)->events.size(), 2u);
    }
    // (The size is reported so in this program.)
    const int fd = open(Path("good.mid").c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    EXPECT_TRUE(fd >= 0 && fstat(fd, &st) == 0 && st.st_size == std::max<off_t>(0, off_t(good.size()) - less));
    if (fd >= 0) close(fd);
  }
  // A track chunk that claims 1 GiB (more than a track may take) or 60 MiB
  // (less) in a file of 30 bytes.
  for (const char* claim : {"\x40\0\0\0", "\x03\xC0\0\0"}) {
    WriteFile(Path("huge.mid"), header + "MTrk" + std::string(claim, 4) + events);
    const long before = PeakResidentKiB();
    LMidiSong song;
    {
      movra_testing::ReportedSizeScope reported(LReportedSize::kFixed, 0);
      EXPECT_EQ(LMidiFileLoad(song, nullptr, Path("huge.mid").c_str()), 2);
    }
    EXPECT_LT(PeakResidentKiB() - before, 256 * 1024);
  }
}

}  // namespace
