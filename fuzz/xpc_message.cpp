// Message bodies of the messaging layer: decoding, and encoding a decoded
// message again gives back exactly the bytes it came from (the encoding has
// one form per message).
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/sys/xpc/xpc_internal.h"

using namespace mxpc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxMessageSize - sizeof(PacketHeader)) return 0;
  std::vector<int> fds;
  Dictionary* dict = DecodeDictionary(data, size, fds);
  if (!dict) return 0;
  PacketHeader header{kPacketMagic, kPacketMessage, 0, 0, 0, 0};
  std::string bytes;
  std::vector<int> sent;
  MOVRA_FUZZ_CHECK(EncodeMessage(header, dict, bytes, sent));
  MOVRA_FUZZ_CHECK(bytes.size() == sizeof(header) + size);
  MOVRA_FUZZ_CHECK(memcmp(bytes.data() + sizeof(header), data, size) == 0);
  Release(dict);
  return 0;
}
