// A MIDI event record for tests.
#pragma once

#include "media/sound/midi_sequence.h"

inline LMIDIEvent LTestMIDIEvent(int tick, uchar status, uchar data1, uchar data2) {
  LMIDIEvent e;
  e.tick = tick;
  e.status = status;
  e.data1 = data1;
  e.data2 = data2;
  return e;
}
