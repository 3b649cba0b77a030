// The sound cache's information files (n.audinfo): the format, the source
// descriptions and the consistency check of a slot against its files.
#include <sys/stat.h>

#include <string>

#include "fuzz/fuzz_support.h"
#include "media/sound/sound_cache.h"

namespace {

LSoundCache& Cache() {
  static LSoundCache* cache = [] {
    auto* made = new LSoundCache();
    made->SetFolder((movra_fuzz::Folder() + "/cache").c_str());
    return made;
  }();
  return *cache;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LSoundCache& cache = Cache();
  const uint16_t slot = 1;
  char path[260];
  cache.GetSlotPath(slot, ".audinfo", path);
  movra_fuzz::WriteBytes(path, data, size);
  // Sound and peak files of a few frames, their sizes chosen by the input.
  const size_t frames = size > 0 ? data[0] : 0;
  char aud[260], grf[260];
  cache.GetSlotPath(slot, ".aud", aud);
  cache.GetSlotPath(slot, ".grf", grf);
  std::string zeros(frames * 8, '\0');
  movra_fuzz::WriteBytes(aud, reinterpret_cast<const uint8_t*>(zeros.data()), zeros.size());
  movra_fuzz::WriteBytes(grf, reinterpret_cast<const uint8_t*>(zeros.data()), (frames + 255) / 256 * 4);

  int rate = 0;
  uchar channels = 0;
  if (cache.ReadFormat(slot, &rate, &channels)) MOVRA_FUZZ_CHECK(rate != 0 && channels != 0);
  LSoundCacheSourceInfo info;
  cache.HasCurrentSource(path, &info);
  LSoundCacheSourceInfo wanted;
  snprintf(wanted.path, sizeof wanted.path, "%s", path);
  cache.MatchesSource(slot, wanted);
  return 0;
}
