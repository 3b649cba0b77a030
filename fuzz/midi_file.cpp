// Standard MIDI files: read into a song; a file that reads is written again,
// and that file reads back to the same channel events, tempos and
// signatures. The song is also played as a sequence. A refusal may carry
// its reason; what loads stays within the events one file may hold.
#include <algorithm>
#include <string>
#include <vector>

#include "codecs/audio/midi_file.h"
#include "codecs/audio/midi_sequence_file.h"
#include "core/threads/process_interface.h"
#include "fuzz/fuzz_support.h"

namespace {

// The tracks that hold events, in the order a written file holds them.
std::vector<const LMidiTrack*> WrittenTracks(const LMidiSong& song) {
  std::vector<const LMidiTrack*> tracks;
  for (int t = song.GetTrackCount() - 1; t >= 0; t--)
    if (!song.GetTrack(t)->events.empty()) tracks.push_back(song.GetTrack(t));
  return tracks;
}

template <typename T>
std::vector<int32_t> Ticks(const std::vector<T>& list) {
  std::vector<int32_t> ticks;
  for (const T& e : list) ticks.push_back(e.tick);
  std::stable_sort(ticks.begin(), ticks.end());
  return ticks;
}

class Reason : public LProcessInterfaceVoid {
 public:
  void SetError(const char* text) override { reason = text ? text : ""; }
  std::string reason;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = movra_fuzz::Folder() + "/in.mid";
  movra_fuzz::WriteBytes(path, data, size);
  LMidiSong song;
  Reason job;
  const int result = LMidiFileLoad(song, &job, path.c_str());
  MOVRA_FUZZ_CHECK(result == 0 || result == 2);
  // A reason comes only with a refusal, and what loads stays within the
  // bounds of one file.
  MOVRA_FUZZ_CHECK(job.reason.empty() || result == 2);
  size_t loaded = 0;
  for (int t = 0; t < song.GetTrackCount(); t++) loaded += song.GetTrack(t)->events.size();
  MOVRA_FUZZ_CHECK(loaded <= (size_t(4) << 20));
  if (result != 0) return 0;

  const std::string out = movra_fuzz::Folder() + "/out.mid";
  MOVRA_FUZZ_CHECK(LMidiFileSave(song, out.c_str()));
  LMidiSong again;
  MOVRA_FUZZ_CHECK(LMidiFileLoad(again, nullptr, out.c_str()) == 0);
  MOVRA_FUZZ_CHECK(again.GetDivision() == song.GetDivision());
  MOVRA_FUZZ_CHECK(Ticks(again.GetTempos()) == Ticks(song.GetTempos()));
  MOVRA_FUZZ_CHECK(Ticks(again.timeSignatures) == Ticks(song.timeSignatures));
  const std::vector<const LMidiTrack*> a = WrittenTracks(song);
  MOVRA_FUZZ_CHECK(again.GetTrackCount() == int(a.size()));
  for (size_t t = 0; t < a.size(); t++) {
    const std::vector<LMidiEvent>& from = a[t]->events;
    const std::vector<LMidiEvent>& back = again.GetTrack(int(t))->events;
    MOVRA_FUZZ_CHECK(from.size() == back.size());
    for (size_t i = 0; i < from.size(); i++) {
      MOVRA_FUZZ_CHECK(from[i].tick == back[i].tick);
      MOVRA_FUZZ_CHECK(from[i].status == back[i].status);
      MOVRA_FUZZ_CHECK(from[i].data1 == back[i].data1);
      MOVRA_FUZZ_CHECK(from[i].data2 == back[i].data2);
    }
  }

  LMIDISequence sequence;
  LMIDISequenceFromSong(song, sequence);
  LMIDISequence sequenceAgain;
  LMIDISequenceFromSong(again, sequenceAgain);
  MOVRA_FUZZ_CHECK(sequenceAgain.GetLengthTicks() <= sequence.GetLengthTicks());
  (void)sequence.GetLength();
  LMIDIOutputEvent events[16];
  sequence.SetPosition(100);
  (void)sequence.GetEvents(events, 16, 1000);
  return 0;
}
