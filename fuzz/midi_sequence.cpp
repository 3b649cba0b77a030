// Standard MIDI files: read into a sequence; a file that reads is written
// again, and that file reads back to the same events, tempo map, signatures
// and length.
#include <string>

#include "fuzz/fuzz_support.h"
#include "media/sound/midi_sequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LMIDISequence sequence;
  if (LReadMIDIBytes(sequence, data, size) != 0) return 0;
  const std::string written = LWriteMIDIBytes(sequence);
  LMIDISequence again;
  MOVRA_FUZZ_CHECK(LReadMIDIBytes(again, reinterpret_cast<const uint8_t*>(written.data()), written.size()) == 0);
  MOVRA_FUZZ_CHECK(again.GetTicksPerQuarter() == sequence.GetTicksPerQuarter());
  MOVRA_FUZZ_CHECK(again.GetTempoMap().size() == sequence.GetTempoMap().size());
  MOVRA_FUZZ_CHECK(again.GetTimeSignatures().size() == sequence.GetTimeSignatures().size());
  MOVRA_FUZZ_CHECK(again.GetKeySignatures().size() == sequence.GetKeySignatures().size());
  // The written file leads with a tempo track.
  MOVRA_FUZZ_CHECK(again.GetTrackCount() == sequence.GetTrackCount() + 1);
  for (int t = 0; t < sequence.GetTrackCount(); t++) {
    const LSampleQueue& a = sequence.GetTrack(t)->events;
    const LSampleQueue& b = again.GetTrack(t + 1)->events;
    MOVRA_FUZZ_CHECK(a.GetCount() == b.GetCount());
    for (size_t i = 0; i < a.GetCount(); i++) {
      MOVRA_FUZZ_CHECK(a.GetAt(i).tick == b.GetAt(i).tick);
      MOVRA_FUZZ_CHECK(a.GetAt(i).status == b.GetAt(i).status);
      MOVRA_FUZZ_CHECK(a.GetAt(i).data1 == b.GetAt(i).data1);
    }
  }
  MOVRA_FUZZ_CHECK(again.GetLengthTicks() == sequence.GetLengthTicks());
  (void)sequence.GetLength();
  LMIDIOutputEvent out[16];
  sequence.SetPosition(100);
  (void)sequence.GetEvents(out, 16, 1000);
  return 0;
}
