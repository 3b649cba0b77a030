// A chunked HTTP body: the decoder gives the same data and the same verdict
// however the bytes are cut, never more data than came in, and says where
// the body ended.
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/http_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LChunkedDecoder whole;
  std::string a;
  const bool okWhole = whole.Decode(data, size, &a);
  MOVRA_FUZZ_CHECK(a.size() <= size);
  MOVRA_FUZZ_CHECK(whole.GetUsed() <= size);
  for (size_t step : {size_t(1), size_t(5)}) {
    LChunkedDecoder pieces;
    std::string b;
    bool ok = true;
    for (size_t i = 0; i < size && ok && !pieces.IsEnded(); i += step)
      ok = pieces.Decode(data + i, std::min(step, size - i), &b);
    MOVRA_FUZZ_CHECK(ok == okWhole);
    if (ok) MOVRA_FUZZ_CHECK(a == b && pieces.IsEnded() == whole.IsEnded());
  }
  return 0;
}
