#include "media/sound/midi_sequence.h"

#include <gtest/gtest.h>

#include <climits>
#include <iterator>

#include "media/sound/testdata/midi_test_events.h"

namespace {

auto Event = LTestMIDIEvent;

TEST(MIDITempo, TicksAndTimeBothWays) {
  const LMIDITempoMap none, faster{{960, 250000}}, faster48{{96, 250000}};
  const struct {
    int tick;
    uint32_t tpq;
    const LMIDITempoMap* tempo;
    int64_t ns;
  } cases[] = {
      {480, 480, &none, 500000000}, {1440, 480, &faster, 1250000000}, {960, 480, &faster, 1000000000},
      {48, 48, &none, 500000000},   {144, 48, &faster48, 1250000000}, {0, 480, &faster, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LMIDITicksToNanoseconds(c.tick, c.tpq, *c.tempo), c.ns) << c.tick;
    EXPECT_EQ(LMIDINanosecondsToTicks(c.ns, c.tpq, *c.tempo), c.tick) << c.ns;
    EXPECT_EQ(LMIDITicksToMilliseconds(c.tick, c.tpq, *c.tempo), c.ns / 1000000) << c.tick;
  }
  EXPECT_EQ(LMIDITicksToNanoseconds(480, 0, none), 0);
  EXPECT_EQ(LMIDINanosecondsToTicks(1000000, 0, none), 0);

  LMIDISequence sequence;
  EXPECT_EQ(sequence.GetTicksPerQuarter(), 48u);
  EXPECT_EQ(sequence.TicksToMilliseconds(48), 500);
  sequence.AddTempoChange(96, 250000);
  EXPECT_EQ(sequence.TicksToMilliseconds(144), 1250);
  EXPECT_EQ(sequence.MillisecondsToTicks(1250), 144);
}

TEST(MIDIEventRecords, PredicatesAndCopies) {
  EXPECT_TRUE(LMIDIEventIsSustain(Event(0, 0xB3, 64, 127)));
  EXPECT_FALSE(LMIDIEventIsSustain(Event(0, 0x93, 64, 127)));
  EXPECT_TRUE(LMIDIEventIsController65(Event(0, 0xB0, 65, 0)));
  EXPECT_TRUE(LMIDIEventIsPan(Event(0, 0xBF, 10, 64)));
  EXPECT_FALSE(LMIDIEventIsNonEmpty(Event(5, 0, 0, 0)));
  EXPECT_TRUE(LMIDIEventIsNonEmpty(Event(5, 0, 0, 1)));
  LMIDIEvent linked = Event(7, 0x90, 60, 100), other;
  linked.next = &other;
  LMIDIEvent copy(linked);
  EXPECT_EQ(copy.next, nullptr);
  EXPECT_EQ(copy.tick, 7);
  EXPECT_EQ(copy.data1, 60);
}

TEST(MIDISequence, LengthAndEventOrder) {
  LMIDISequence sequence(2);
  EXPECT_EQ(sequence.GetTrackCount(), 2);
  LMIDISequence::Track* a = sequence.GetTrack(0);
  LMIDISequence::Track* b = sequence.GetTrack(1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(sequence.GetTrack(2), nullptr);
  a->events.Append(Event(0, 0xB0, 7, 100));  // channel volume: never handed out
  a->events.Append(Event(48, 0x90, 60, 100));
  a->events.Append(Event(1000, 0x80, 60, 0));
  b->events.Append(Event(48, 0x91, 64, 90));
  sequence.AddTempoChange(48, 250000);
  sequence.AddKeySignature(LMIDIKeySignature{1200, 2, 0});
  sequence.AddKeySignature(LMIDIKeySignature{500, 0, 0});  // read from a later track
  EXPECT_EQ(sequence.GetLengthTicks(), 1200);

  LMIDIOutputEvent out[8];
  int n = sequence.GetEvents(out, 8, 600);  // 600 ms: up to tick 48 + 100 x 2 = 248 at the new tempo
  ASSERT_EQ(n, 4);
  EXPECT_FALSE(out[0].isMIDI);  // the tempo change wins its tick
  EXPECT_EQ(out[0].message, 250000u);
  EXPECT_EQ(out[0].tick, 48);
  EXPECT_TRUE(out[1].isMIDI);
  EXPECT_EQ(out[1].message, 0x91u | 64u << 8 | 90u << 16);  // the newer track first on equal ticks
  EXPECT_EQ(out[2].message, 0x90u | 60u << 8 | 100u << 16);
  EXPECT_FALSE(out[3].isMIDI);  // end marker at the window's end
  EXPECT_EQ(out[3].message, 0u);
  EXPECT_EQ(out[3].tick, sequence.MillisecondsToTicks(600));
  EXPECT_EQ(sequence.GetPosition(), 600);
  // Nothing due before the note off: one end marker.
  EXPECT_EQ(sequence.GetEvents(out, 8, 10), 1);
  EXPECT_EQ(out[0].message, 0u);
}

TEST(MIDISequence, PositioningRestoresControllers) {
  LSampleQueue queue;
  queue.Reserve(8);
  queue.Append(Event(0, 0xB0, 64, 127));  // sustain on
  queue.Append(Event(10, 0xB0, 10, 20));  // pan
  queue.Append(Event(20, 0xB0, 10, 90));  // pan again: the latest counts
  queue.Append(Event(30, 0x90, 60, 100));
  queue.SetPosition(25);
  ASSERT_EQ(queue.GetCount(), 6u);
  ASSERT_NE(queue.GetCurrent(), nullptr);
  EXPECT_EQ(queue.GetCurrent()->tick, 25);
  EXPECT_EQ(queue.GetCurrent()->data1, 64);
  queue.Advance();
  EXPECT_EQ(queue.GetCurrent()->data1, 10);
  EXPECT_EQ(queue.GetCurrent()->data2, 90);
  queue.Advance();
  EXPECT_EQ(queue.GetCurrent()->status, 0x90);
  // A second positioning drops the first one's copies.
  queue.SetPosition(0);
  EXPECT_EQ(queue.GetCount(), 4u);
  EXPECT_EQ(queue.GetAt(9).tick, INT_MIN);
}

TEST(MIDISequence, SortOrdersEventsAtOneTick) {
  LSampleQueue queue;
  queue.Append(Event(5, 0x90, 70, 1));   // a later tick goes last whatever it is
  queue.Append(Event(0, 0x93, 60, 1));   // note, channel 3
  queue.Append(Event(0, 0x91, 61, 1));   // note, channel 1
  queue.Append(Event(0, 0xB0, 7, 100));  // controller, channel 0
  queue.Append(Event(0, 0xC5, 4, 0));    // program change, channel 5: before any controller
  queue.Append(Event(0, 0x81, 61, 0));   // note off, channel 1: same key as the note on
  queue.Append(Event(0, 0xB0, 10, 3));   // a second controller on channel 0 keeps its place
  queue.Sort();
  const struct {
    int tick;
    uchar status, data1;
  } expected[] = {{0, 0xC5, 4},  {0, 0xB0, 7},  {0, 0xB0, 10}, {0, 0x91, 61},
                  {0, 0x81, 61}, {0, 0x93, 60}, {5, 0x90, 70}};
  ASSERT_EQ(queue.GetCount(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); i++) {
    const LMIDIEvent e = queue.GetAt(i);
    EXPECT_EQ(e.tick, expected[i].tick) << i;
    EXPECT_EQ(e.status, expected[i].status) << i;
    EXPECT_EQ(e.data1, expected[i].data1) << i;
  }
  ASSERT_NE(queue.GetCurrent(), nullptr);
  EXPECT_EQ(queue.GetCurrent()->status, 0xC5);
}

TEST(MIDISequence, SortAfterPositioningDropsTheRestoredCopies) {
  LSampleQueue queue;
  queue.Append(Event(0, 0xB0, 64, 127));
  queue.Append(Event(30, 0x90, 60, 100));
  queue.SetPosition(20);
  ASSERT_EQ(queue.GetCount(), 3u);
  queue.Sort();
  EXPECT_EQ(queue.GetCount(), 2u);
  queue.SetPosition(20);  // and positioning works as before afterwards
  EXPECT_EQ(queue.GetCount(), 3u);
  EXPECT_EQ(queue.GetCurrent()->tick, 20);
}

}  // namespace
