// LAVIFileWriter: AVI files with OpenDML 1.02 extensions, one video stream
// ("00dc" chunks) and optionally one audio stream ("01wb" chunks).
//
// A file below about 1 GB is a plain AVI 1.0 file with an idx1 index (the
// OpenDML index chunks stay in place as JUNK); a longer one continues in
// RIFF "AVIX" parts indexed by the OpenDML super and standard indexes. The
// header is written by WriteHeader as it stands then (nothing counted, the
// `movi` list open to the end) and again when the file is completed
// (Finish or the destructor).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "media/encode/avi_writer_rate.h"
#include "media/encode/riff_structures.h"
#include "media/encode/video_container_writer.h"

// Where parts and indexes end. The defaults are the file format's; tests
// lower them to reach the boundaries with small files.
struct LAVIWriterLimits {
  int64_t firstPartLimit = 1000000001;  // file position + idx1 size that closes the AVI part
  int64_t laterPartLimit = 2000000001;  // bytes of an AVIX part
  int standardIndexEntries = 15000;     // entries of one ix00/ix01 chunk
  int superIndexEntries = 1000;         // standard indexes per stream
};

class LAVIFileWriter : public LVideoContainerWriter {
 public:
  explicit LAVIFileWriter(LVideoOutputFile* file);
  ~LAVIFileWriter() override;

  // -1 when the rate is below 0.01, no frame duration results or a video
  // stream exists; else 0, the video stream index.
  int AddVideoStream(const LBitmapInfoHeader& header, double frameRate);
  // format points at a WAVEFORMATEX followed by its cbSize extra bytes;
  // size is what may be read there. -1 when an audio stream exists or the
  // record does not fit size; else 1, the audio stream index.
  int AddAudioStream(const void* format, size_t size);

  bool WriteHeader() override;
  bool WritePacket(LEncodedPacket* packet, int streamIndex) override;
  // Adds empty video chunks (frames not taken, each holding its frame's
  // time) until the video stream holds that many chunks. WritePacket adds
  // the run before a picture itself; this adds the run after the last one.
  // False when a chunk is to be added and a write fails, the index is full
  // or the file is complete.
  [[nodiscard]] bool WriteEmptyVideoChunksTo(int64_t chunks);
  // Completes the file now: last indexes, the real header, close. True
  // when every write of the file succeeded and it holds at least one chunk
  // ("Nothing was recorded" otherwise; the file is still completed).
  bool Finish() override;
  // After Finish: the file holds chunks but its indexes (or its sizes)
  // could not be written; the repair rebuilds it from its chunks.
  bool IsLeftForRepair() const override { return m_leftForRepair; }

  void SetLimitsForTest(const LAVIWriterLimits& limits) { m_limits = limits; }

  int GetHeaderSize() const { return m_headerSize; }
  LAVIRational GetVideoRate() const { return {m_scale, m_rate}; }  // dwScale / dwRate
  int64_t GetFrameDuration() const { return m_frameDuration; }

 private:
  struct SuperEntry {
    uint64_t offset;
    uint32_t size;
    uint32_t duration;
  };
  struct StdEntry {
    uint32_t offset;
    uint32_t size;
  };
  struct StreamIndex {
    std::vector<SuperEntry> super;
    std::vector<StdEntry> entries;
    int64_t base = 0;
    int64_t bytesInEntries = 0;  // audio bytes the open standard index covers
  };
  struct Idx1Entry {
    uint32_t chunkId;
    uint32_t flags;
    uint32_t offset;
    uint32_t size;
  };
  struct Part {
    int64_t sizeFieldPosition;
    int64_t size;
  };

  bool Put(const void* data, size_t size);
  bool PutChunkHeader(const char* fourcc, uint32_t size);
  bool StartAVIXPart();
  // Closes the first part (idx1) or a full later part before a chunk.
  bool StartPartWhenDue();
  bool WriteIdx1();
  bool AddIndexEntry(int stream, uint32_t size, bool keyFrame);
  bool FlushStandardIndexes();
  bool FlushStandardIndex(int stream);
  bool WriteChunk(int stream, const uint8_t* data, uint32_t size, bool keyFrame);
  bool WriteVideo(const LEncodedPacket& packet);
  bool WriteAudio(const LEncodedPacket& packet);
  bool Complete();
  void BuildHeader(LRiffBuffer& out, int64_t firstPartSize, int64_t idx1Size);
  void Fail(const char* what);

  LAVIWriterLimits m_limits;
  LBitmapInfoHeader m_videoFormat;
  std::vector<uint8_t> m_audioFormat;  // WAVEFORMATEX and its extra bytes
  LWaveFormatEx m_audio;
  bool m_headerWritten = false;
  bool m_hasVideo = false;
  bool m_hasAudio = false;
  bool m_indexFull = false;
  bool m_completed = false;
  bool m_failed = false;
  bool m_completeResult = false;
  bool m_leftForRepair = false;
  std::recursive_mutex m_mutex;
  int64_t m_position = 0;
  int64_t m_partStart = 0;
  std::vector<Part> m_parts;
  int m_scale = 1;
  int m_rate = 1;
  int64_t m_frameDuration = 333333;
  StreamIndex m_index[2];
  uint32_t m_videoSuggestedBuffer = 0;
  int64_t m_videoChunks = 0;
  int64_t m_audioChunks = 0;
  int64_t m_firstPartVideoChunks = 0;
  bool m_firstPart = true;
  std::vector<Idx1Entry> m_idx1;
  int64_t m_idx1Size = 0;
  std::vector<int64_t> m_stdIndexPositions;
  uint32_t m_audioSuggestedBuffer = 0;
  int m_audioExtraSize = 0;
  std::vector<uint8_t> m_block;
  size_t m_blockFill = 0;
  uint16_t m_blockSize = 0;
  int64_t m_audioBytesIndexed = 0;
  int m_headerSize = 0;
};
