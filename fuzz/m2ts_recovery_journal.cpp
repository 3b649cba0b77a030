// Fuzz target: the M2TS writer's recovery journal. It ends on every input;
// what it accepts has its key frames in order inside its packets and
// encodes back to the same bytes.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "media/encode/m2ts_recovery_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LClipInfoInput clip;
  if (!LM2TSJournalRead(data, size, clip)) return 0;
  for (size_t i = 0; i < clip.keyFrames.size(); i++) {
    MOVRA_FUZZ_CHECK(clip.keyFrames[i].spn < clip.sourcePackets);
    MOVRA_FUZZ_CHECK(i == 0 || clip.keyFrames[i].spn > clip.keyFrames[i - 1].spn);
  }
  const std::vector<uint8_t> again = LM2TSJournalBuild(clip);
  MOVRA_FUZZ_CHECK(again.size() == size && memcmp(again.data(), data, size) == 0);
  return 0;
}
