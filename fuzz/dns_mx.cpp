// A name server's answer to an MX query: read without leaving the answer,
// every exchanger name within its 259 bytes, and nothing added when the
// answer cannot be read.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/sys/dns/dns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<LSysMailExchanger> list;
  const bool ok = LSysDnsParseMXAnswer(data, size, &list);
  if (!ok) MOVRA_FUZZ_CHECK(list.empty());
  for (const LSysMailExchanger& mx : list) MOVRA_FUZZ_CHECK(mx.name.size() <= 259);
  return 0;
}
