// Fuzz target: the end of a cut transport stream (the M2TS repair's PES
// walk). Every input ends; the packet count and every arrival header stay,
// and a packet is either kept as it was or made a null packet, no more of
// them than it says.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "media/encode/ts_packet.h"
#include "media/encode/ts_stream_end.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool lastComplete = data[0] & 1;
  const int64_t count = int64_t((size - 1) / 192);
  std::vector<uint8_t> packets(data + 1, data + 1 + size_t(count) * 192);
  const std::vector<uint8_t> before = packets;
  const LTSStreamEnd end = LTSEndStreamsTogether(packets.data(), count, lastComplete);
  uint8_t null[188];
  LTSBuildNullPacket(null);
  int64_t nulled = 0;
  for (int64_t i = 0; i < count; i++) {
    const uint8_t* now = packets.data() + i * 192;
    const uint8_t* was = before.data() + i * 192;
    MOVRA_FUZZ_CHECK(memcmp(now, was, 4) == 0);
    if (memcmp(now, was, 192) != 0) {
      MOVRA_FUZZ_CHECK(memcmp(now + 4, null, 188) == 0);
      nulled++;
    }
  }
  MOVRA_FUZZ_CHECK(nulled <= end.nulledPackets);
  return 0;
}
