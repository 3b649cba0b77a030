// Reading an AVI file that was never completed (its program killed, the
// power gone): the streams from its header list, then the chunks of its
// `movi` lists one after the other, each chunk naming its stream and size.
// Size fields of the RIFF parts and `movi` lists are not trusted (a
// recording's header says nothing counted until it is completed); the walk
// ends at the first chunk the file does not hold whole or does not know.
//
// One video stream ("00dc" or "00db" chunks) and at most one audio stream
// ("01wb" chunks), in that order, as the AVI writer writes them; other
// layouts are refused. Index chunks ("ix00", "ix01", "idx1"), "JUNK" and
// the headers of later "AVIX" parts are stepped over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "media/encode/riff_structures.h"

struct LAVIScanStreams {
  LBitmapInfoHeader video;
  uint32_t scale = 0;  // video dwScale / dwRate: seconds per frame
  uint32_t rate = 0;
  std::vector<uint8_t> audioFormat;  // WAVEFORMATEX and its extra bytes; empty: no audio
  int64_t moviData = 0;              // where the first `movi` list's chunks start
};

struct LAVIScanChunk {
  int stream = 0;        // 0 video, 1 audio
  int64_t position = 0;  // of the chunk's data
  uint32_t size = 0;
};

class LAVIChunkScanner {
 public:
  // Reads up to n bytes at a file position into dst; returns how many.
  using ReadFunction = std::function<size_t(int64_t at, void* dst, size_t n)>;

  // A chunk larger than this is not one of a recording.
  static constexpr uint32_t kMaxChunkSize = 1u << 30;

  LAVIChunkScanner(ReadFunction read, int64_t fileSize);

  // Reads the header list; false when the file is not an AVI file of the
  // layout above (streams then hold what was read).
  bool ReadHeader(LAVIScanStreams& streams);
  // The next media chunk the file holds whole; false at the end of what
  // can be read. Only after a true ReadHeader.
  bool Next(LAVIScanChunk& chunk);
  // Where the walk stands (the end of the last whole chunk once Next
  // returned false).
  int64_t GetPosition() const { return m_position; }

 private:
  bool ReadAt(int64_t at, void* dst, size_t n) const;
  bool ReadStreamList(int64_t at, int64_t end, LAVIScanStreams& streams, int& count);

  ReadFunction m_read;
  int64_t m_size = 0;
  int64_t m_position = 0;
  bool m_hasAudio = false;
  bool m_ready = false;
};

// Whether a video chunk of the given compression (a BITMAPINFOHEADER
// four-character code) is a key frame: H.264 access units that hold an IDR
// slice, MPEG-4 part 2 frames whose first picture is intra coded, every
// other non-empty chunk (intra-only formats); empty chunks never.
bool LAVIIsKeyFrame(uint32_t compression, const uint8_t* data, size_t size);
