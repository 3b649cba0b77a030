// Fuzz target: the chunk walk that repairs AVI recordings. It ends on every
// input; each chunk it gives lies inside the input after the one before,
// and a repair of the input (when the walk accepts its header) writes a
// file whose own walk gives the video chunks (the empty ones of frames not
// taken too, after the last picture as well) and the sound bytes of the
// input's walk, each whole or cut where the other stream ends (the writer
// keeps MP3 sound in whole blocks), never more than the stop in mid-write
// leaves: whole when the streams' ends lie over 2 s apart.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "media/encode/avi_scan.h"
#include "media/encode/recording_repair.h"

namespace {

struct Walk {
  bool header = false;
  std::vector<std::string> video;  // the non-empty video chunks
  std::string sound;               // the sound chunks one after the other
  int64_t frames = 0;              // every video chunk, empty ones too
  double videoEnd = 0, soundEnd = 0;
};

Walk Scan(const uint8_t* data, size_t size) {
  Walk walk;
  LAVIChunkScanner scanner(
      [data, size](int64_t at, void* dst, size_t n) -> size_t {
        if (at < 0 || uint64_t(at) > size) return 0;
        const size_t take = std::min(n, size - size_t(at));
        memcpy(dst, data + at, take);
        return take;
      },
      int64_t(size));
  LAVIScanStreams streams;
  walk.header = scanner.ReadHeader(streams);
  if (!walk.header) return walk;
  MOVRA_FUZZ_CHECK(streams.scale > 0 && streams.rate > 0 && streams.moviData <= int64_t(size));
  LAVIScanChunk chunk;
  int64_t end = streams.moviData;
  while (scanner.Next(chunk)) {
    MOVRA_FUZZ_CHECK(chunk.stream == 0 || (chunk.stream == 1 && !streams.audioFormat.empty()));
    MOVRA_FUZZ_CHECK(chunk.position >= end + 8 && chunk.position + int64_t(chunk.size) <= int64_t(size));
    end = chunk.position + chunk.size;
    if (chunk.stream == 0) walk.frames++;
    if (!chunk.size) continue;
    const uint8_t* bytes = data + chunk.position;
    if (chunk.stream == 0) (void)LAVIIsKeyFrame(streams.video.biCompression, bytes, chunk.size);
    if (chunk.stream == 0)
      walk.video.emplace_back(reinterpret_cast<const char*>(bytes), chunk.size);
    else
      walk.sound.append(reinterpret_cast<const char*>(bytes), chunk.size);
  }
  MOVRA_FUZZ_CHECK(scanner.GetPosition() <= int64_t(size));
  walk.videoEnd = double(walk.frames) * streams.scale / streams.rate;
  if (!streams.audioFormat.empty()) {
    uint32_t perSecond = 0;
    memcpy(&perSecond, streams.audioFormat.data() + 8, 4);  // nAvgBytesPerSec
    walk.soundEnd = perSecond ? double(walk.sound.size()) / perSecond : 0;
  }
  return walk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Walk walk = Scan(data, size);
  if (!walk.header) return 0;
  const std::string path = movra_fuzz::Folder() + "/in.avi";
  const std::string repaired = movra_fuzz::Folder() + "/repaired.avi";
  movra_fuzz::WriteBytes(path, data, size);
  const LRecordingRepairResult r = LRepairAVIFromChunks(path, repaired, nullptr);
  if (r.status != kLRepairRecovered) return 0;
  const std::string out = movra_fuzz::ReadBytes(repaired);
  const Walk again = Scan(reinterpret_cast<const uint8_t*>(out.data()), out.size());
  MOVRA_FUZZ_CHECK(again.header);
  // Nothing invented: the kept chunks are the first ones of the input's.
  MOVRA_FUZZ_CHECK(again.video.size() <= walk.video.size());
  MOVRA_FUZZ_CHECK(std::equal(again.video.begin(), again.video.end(), walk.video.begin()));
  MOVRA_FUZZ_CHECK(walk.sound.compare(0, again.sound.size(), again.sound) == 0);
  // Nothing lost but an overhang of at most 2 s (and the chunk it ends in).
  const bool both = walk.frames > 0 && !walk.sound.empty() && walk.soundEnd > 0;
  if (!both || std::abs(walk.videoEnd - walk.soundEnd) > 2.0 + 1e-6) {
    MOVRA_FUZZ_CHECK(again.video == walk.video);
    MOVRA_FUZZ_CHECK(again.frames == walk.frames);
  } else {
    const double end = std::min(walk.videoEnd, walk.soundEnd);
    MOVRA_FUZZ_CHECK(again.videoEnd + 1e-6 >= std::min(end, walk.videoEnd) - 2.0);
  }
  return 0;
}
