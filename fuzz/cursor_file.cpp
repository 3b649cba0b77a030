// Cursor files of the bundle: the hot spot read from the file header.
#include "fuzz/fuzz_support.h"
#include "gui/paint/cursor_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = movra_fuzz::Folder() + "/input.cur";
  movra_fuzz::WriteBytes(path, data, size);
  int x = -1, y = -1;
  const bool read = LReadCursorHotSpot(path.c_str(), x, y);
  MOVRA_FUZZ_CHECK(!read || (size >= 14 && x >= 0 && x < 65536 && y >= 0 && y < 65536));
  return 0;
}
