// Fuzz target: the AVI main-header reader behind the readability test and
// the OpenDML chunk walk. Both end on every input; a file that is not
// "RIFF....AVI " gives the empty header and is no OpenDML file.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "codecs/audio/ffmpeg_input.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = movra_fuzz::Folder() + "/in.avi";
  movra_fuzz::WriteBytes(path, data, size);
  const LAVIHeaderInfo info = LFFMPEGGetAVIHeaderInfo(path.c_str());
  const bool riff = size >= 12 && memcmp(data, "RIFF", 4) == 0;
  if (!riff || memcmp(data + 8, "AVI ", 4) != 0) {
    MOVRA_FUZZ_CHECK(info.handler == 0xFFFFFFFFu && info.width == 0 && info.microSecPerFrame == 0);
  }
  const bool openDML = LIsOpenDMLAviFile(path.c_str());
  if (!riff) MOVRA_FUZZ_CHECK(!openDML);
  (void)LFFMPEGCanReadFile(path.c_str());
  return 0;
}
