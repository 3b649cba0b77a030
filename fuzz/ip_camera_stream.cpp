// What a network camera sends: the answer's header block, a body that may
// come in chunks, part header blocks and pictures found by their end
// marker. The incremental end search agrees with the one-piece search, and
// the chunked decoder gives the same data however the bytes are cut.
#include <string>

#include "fuzz/fuzz_support.h"
#include "media/video/ip_camera_protocol.h"

namespace {

// Header blocks read byte by byte as the source reads them; the rest after.
size_t ReadBlock(const uint8_t* data, size_t size, std::string* block) {
  LHeaderBlockReader reader;
  for (size_t i = 0; i < size; ++i) {
    const LHeaderBlockReader::Result r = reader.Add(data[i]);
    if (r == LHeaderBlockReader::kTooLong) return size;
    if (r == LHeaderBlockReader::kDone) {
      *block = reader.GetBlock();
      MOVRA_FUZZ_CHECK(block->size() <= kIPCameraMaxHeaderBlock);
      return i + 1;
    }
  }
  return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string block;
  size_t at = ReadBlock(data, size, &block);
  LIPCameraResponse response;
  std::string status;
  if (!LIPCameraParseResponse(block, &response, &status)) MOVRA_FUZZ_CHECK(!status.empty());
  if (response.width > 0) MOVRA_FUZZ_CHECK(uint64_t(response.width) * uint64_t(response.height) <= (uint64_t(1) << 26));

  // The body, dechunked in one piece and in pieces of three bytes.
  std::string body(reinterpret_cast<const char*>(data) + at, size - at);
  if (response.chunked) {
    LChunkedDecoder whole, pieces;
    std::string a, b;
    const bool okWhole = whole.Decode(data + at, size - at, &a);
    bool okPieces = true;
    for (size_t i = at; i < size && okPieces; i += 3)
      okPieces = pieces.Decode(data + i, std::min<size_t>(3, size - i), &b);
    MOVRA_FUZZ_CHECK(okWhole == okPieces);
    if (okWhole) MOVRA_FUZZ_CHECK(a == b);
    body = a;
  }

  // Parts: a header block, then a picture.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(body.data());
  size_t left = body.size();
  while (left > 0) {
    std::string partBlock;
    const size_t used = ReadBlock(p, left, &partBlock);
    p += used;
    left -= used;
    LIPCameraPart part;
    LIPCameraParsePart(partBlock, &part);
    size_t end = 0;
    const int found = LFindJPEGEnd(p, left, &end);
    LJPEGEndFinder finder;
    size_t endPieces = 0;
    int foundPieces = 0;
    for (size_t n = 0; n <= left; n += 7) {
      foundPieces = finder.Scan(p, std::min(n, left), &endPieces);
      if (foundPieces != 0) break;
    }
    if (foundPieces == 0) foundPieces = finder.Scan(p, left, &endPieces);
    MOVRA_FUZZ_CHECK(found == foundPieces);
    if (found != 1) break;
    MOVRA_FUZZ_CHECK(end == endPieces && end <= left);
    p += end;
    left -= end;
  }
  return 0;
}
