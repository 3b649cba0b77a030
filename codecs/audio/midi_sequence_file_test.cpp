// MIDI sequences through the MIDI file reader and writer.
#include "codecs/audio/midi_sequence_file.h"

#include <gtest/gtest.h>

#include <string>

#include "core/testing/test_support.h"
#include "media/sound/testdata/midi_test_events.h"

namespace {

auto Event = LTestMIDIEvent;

// Googletest builds a new fixture object for each test, so the folder member is set up afresh each
// time and file names need to be unique only within one test.
class MIDISequenceFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = m_folder + "/" + name;
    movra_testing::WriteFile(path, bytes);
    return path;
  }
  std::string m_folder = movra_testing::MakeRunFolder("movra-midi-sequence");
};

// Sends a two-track sequence through a file on disk and compares what comes back, including what
// the writer is meant to drop or reorder.
TEST_F(MIDISequenceFile, WrittenAndReadBack) {
  LMIDISequence sequence(2);
  sequence.SetTicksPerQuarter(96);
  sequence.SetTitle("Tune");
  sequence.SetNotice("(c) nobody");
  sequence.AddTempoChange(0, 600000);
  sequence.AddTempoChange(192, 400000);
  snprintf(sequence.GetTrack(0)->name, 260, "%s", "Piano");
  sequence.GetTrack(0)->events.Append(Event(0, 0xC0, 5, 0));
  sequence.GetTrack(0)->events.Append(Event(10, 0x90, 60, 100));
  LMIDIEvent marker = Event(50, 0x90, 61, 100);
  marker.kind = 1;  // a record the player passes over: not a file event
  sequence.GetTrack(0)->events.Append(marker);
  sequence.GetTrack(0)->events.Append(Event(200, 0x80, 60, 0));
  // This pitch bend at tick 300 is the latest event, so it sets the length checked below. Its
  // status 0xE1 also tells this track from the piano track.
  sequence.GetTrack(1)->events.Append(Event(300, 0xE1, 0, 64));
  // Signatures from two tracks of a file come in file order, not tick order.
  sequence.AddTimeSignature(LMIDITimeSignature{240, 6, 3, 36, 8});
  sequence.AddTimeSignature(LMIDITimeSignature{0, 3, 2, 24, 8});
  const std::string path = m_folder + "/tune.mid";
  ASSERT_TRUE(LWriteMIDIFile(sequence, path.c_str()));

  LMIDISequence read;
  ASSERT_EQ(LReadMIDIFile(read, nullptr, path.c_str()), 0);
  EXPECT_EQ(read.GetFormat(), 1);
  EXPECT_EQ(read.GetTicksPerQuarter(), 96u);
  EXPECT_STREQ(read.GetTitle(), "Tune");
  EXPECT_STREQ(read.GetNotice(), "(c) nobody");
  ASSERT_EQ(read.GetTempoMap().size(), 2u);
  EXPECT_EQ(read.GetTempoMap()[1].tick, 192);
  EXPECT_EQ(read.GetTempoMap()[1].usPerQuarter, 400000u);
  // The conductor track holds no channel events and leaves no track; the
  // tracks are written highest index first.
  ASSERT_EQ(read.GetTrackCount(), 2);
  EXPECT_STREQ(read.GetTrack(1)->name, "Piano");
  // Four events were appended, but the marker of kind 1 at tick 50 is dropped, so tick 10 is
  // followed directly by tick 200.
  ASSERT_EQ(read.GetTrack(1)->events.GetCount(), 3u);
  EXPECT_EQ(read.GetTrack(1)->events.GetAt(1).tick, 10);
  EXPECT_EQ(read.GetTrack(1)->events.GetAt(2).tick, 200);
  ASSERT_EQ(read.GetTrack(0)->events.GetCount(), 1u);
  EXPECT_EQ(read.GetTrack(0)->events.GetAt(0).status, 0xE1);
  ASSERT_EQ(read.GetTimeSignatures().size(), 2u);
  // Added as ticks 240 and 0, the signatures come back in tick order, with the 3/4 one first.
  EXPECT_EQ(read.GetTimeSignatures()[0].numerator, 3);
  EXPECT_EQ(read.GetTimeSignatures()[1].tick, 240);
  EXPECT_EQ(read.GetLengthTicks(), 300);
  // Both lengths cover 192 ticks at 600000, which is 1200 ms, and 108 ticks at 400000, which is
  // 450 ms. A lost tempo change would make them differ.
  EXPECT_EQ(read.GetLength(), sequence.GetLength());

  // One track alone beside the conductor track; a track the sequence does
  // not have leaves none.
  for (const auto& [track, count] : {std::pair{1, 1}, {7, 0}}) {
    // Track 1 gives one track on reading. Index 7 matches nothing, yet the bytes must still load
    // as a valid file.
    const std::string bytes = LWriteMIDIBytes(sequence, track);
    LMIDISequence one;
    ASSERT_EQ(LReadMIDIFile(one, nullptr, Write("one.mid", bytes).c_str()), 0);
    ASSERT_EQ(one.GetTrackCount(), count) << track;
    if (count) {
      EXPECT_EQ(one.GetTrack(0)->events.GetAt(0).status, 0xE1);
    }
    // Tempo changes do not depend on the track choice, so both are there even when no track was
    // written.
    EXPECT_EQ(one.GetTempoMap().size(), 2u);
  }
}

TEST_F(MIDISequenceFile, RunningStatusAndMetaEvents) {
  // Format 0: notice, tempo, a note on with running status for the next.
  const uint8_t file[] = {
      'M', 'T',  'h', 'd', 0,  0,    0,    6, 0,   0,   0, 1,    0,    48, 'M',  'T',  'r',  'k',
      0,   0,    0,   28,  0,  0xFF, 0x02, 2, 'c', 'n', 0, 0xFF, 0x51, 3,  0x03, 0xD0, 0x90,  // 250000
      0,   0x90, 60,  100, 24, 62,   100,                                                     // running status
      24,  0x80, 60,  0,   0,  0xFF, 0x2F, 0};
  // The header gives 48 ticks to the quarter. The delta times 0, 24 and 24 put the three channel
  // events at ticks 0, 24 and 48.
  LMIDISequence sequence;
  const std::string path = Write("format0.mid", std::string(reinterpret_cast<const char*>(file), sizeof file));
  ASSERT_EQ(LReadMIDIFile(sequence, nullptr, path.c_str()), 0);
  EXPECT_EQ(sequence.GetFormat(), 0);
  EXPECT_STREQ(sequence.GetNotice(), "cn");
  ASSERT_EQ(sequence.GetTrackCount(), 1);
  ASSERT_EQ(sequence.GetTrack(0)->events.GetCount(), 3u);
  // The second note is stored as just 62 and 100 after its delta time, so its status has to come
  // from the note before.
  EXPECT_EQ(sequence.GetTrack(0)->events.GetAt(1).status, 0x90);
  EXPECT_EQ(sequence.GetTrack(0)->events.GetAt(1).data1, 62);
  // The last event is at tick 48, one quarter of 250000 microseconds, hence 250 ms.
  EXPECT_EQ(sequence.GetLength(), 250);
}

TEST_F(MIDISequenceFile, ANoteBeforeItsProgramChangeReadsAfterIt) {
  // The track stores note on, then program change, both at tick 0.
  const uint8_t file[] = {'M', 'T', 'h', 'd', 0,    0,  0,   6, 0,    0, 0,  1,    0,  96, 'M', 'T',  'r',  'k', 0,
                          0,   0,   15,  0,   0x90, 60, 100, 0, 0xC0, 7, 96, 0x80, 60, 0,  0,   0xFF, 0x2F, 0};
  LMIDISequence sequence;
  const std::string path = Write("order.mid", std::string(reinterpret_cast<const char*>(file), sizeof file));
  ASSERT_EQ(LReadMIDIFile(sequence, nullptr, path.c_str()), 0);
  const LSampleQueue& events = sequence.GetTrack(0)->events;
  ASSERT_EQ(events.GetCount(), 3u);
  // The sort must move the program change ahead of the note on, though both have tick 0. Otherwise
  // the note would start with the previous program.
  EXPECT_EQ(events.GetAt(0).status, 0xC0);
  EXPECT_EQ(events.GetAt(0).data1, 7);
  EXPECT_EQ(events.GetAt(1).status, 0x90);
  EXPECT_EQ(events.GetAt(2).status, 0x80);
}

// Each way of failing gives the same result 2: a file with another signature, a path with no file
// and a null path.
TEST_F(MIDISequenceFile, FilesThatAreNotMIDI) {
  LMIDISequence sequence;
  EXPECT_EQ(LReadMIDIFile(sequence, nullptr, Write("notes.mid", "RIFF....WAVEfmt ").c_str()), 2);
  EXPECT_EQ(LReadMIDIFile(sequence, nullptr, (m_folder + "/missing.mid").c_str()), 2);
  // The null path is answered before the file loader is reached.
  EXPECT_EQ(LReadMIDIFile(sequence, nullptr, nullptr), 2);
}

}  // namespace
