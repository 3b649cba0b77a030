// Fuzz target: the MIDI file reader, and writing what it read.
#include "codecs/audio/midi_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = movra_fuzz::Folder() + "/in.mid";
  movra_fuzz::WriteBytes(path, data, size);
  LMidiSong song;
  const int result = LMidiFileLoad(song, nullptr, path.c_str());
  MOVRA_FUZZ_CHECK(result == 0 || result == 2);
  if (result == 0) {
    const std::string out = movra_fuzz::Folder() + "/out.mid";
    MOVRA_FUZZ_CHECK(LMidiFileSave(song, out.c_str()));
    LMidiSong again;
    MOVRA_FUZZ_CHECK(LMidiFileLoad(again, nullptr, out.c_str()) == 0);
  }
  return 0;
}
