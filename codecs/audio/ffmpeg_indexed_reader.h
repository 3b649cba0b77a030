// The key-frame indexed reader of the trim and preview tools, and the file
// type lists by extension.
//
// LFFMPEGIndexedReader decodes a file's video like LFFMPEGInput but seeks
// through a video index (video_index.h): to the key frame before the target,
// then decoding forward to the picture at the target; stepping forward
// inside a group of pictures decodes on without any container seek.
#pragma once

#include <cstdint>

#include "codecs/audio/ffmpeg_input.h"
#include "codecs/audio/video_index.h"

// Extension tests (with the dot, any letter case).
bool IsVideoFileExtension(const char* extension);
bool IsExcludedInputExtension(const char* extension);
bool IsRecordedVideoExtension(const char* extension);

enum : int {
  kLVideoIndexExact = 0,
  kLVideoIndexPreviousKey = 1,
  kLVideoIndexNextKey = 2,
  kLVideoIndexByPosition = 4,
};

class LFFMPEGIndexedReader : public LFFMPEGInput {
 public:
  LFFMPEGIndexedReader();
  ~LFFMPEGIndexedReader() override;

  // Copies the index (false without entries or memory), then opens path.
  bool Init(const char* path, const LVideoIndex& index);
  // The source's duration from the index, the output format, a seek to 0.
  bool OpenDecoder();
  bool ReadVideoFrame(LProcessInterface* owner, LVideoFrame& frame, int64_t waitMs) override;
  bool Seek(int64_t ms) override;
  bool DecodeNextVideoFrame(int64_t timeLimitMs, bool keyFramesOnly, LFFMPEGPacketInfo* packet) override;
  // The entry of value (a time, or with kLVideoIndexByPosition a byte
  // position): the last one not above it; with the key flags the key frame
  // before it or the next one.
  int64_t FindEntry(int64_t value, int flags) const;
  void SetByteSeek(bool byteSeek) { m_byteSeek = byteSeek; }
  // How many container seeks were made (tests).
  int GetSeekCount() const { return m_seekCount; }

 private:
  // One picture: decodes packets until one comes out. With inSeek the
  // times follow the byte-seek rule.
  bool DecodePicture(bool inSeek);
  bool SeekToEntry(int64_t entry, bool raiseToZero);
  bool Deliver(LVideoFrame& frame);
  // The decode time of the packet of the latest picture, with the offset.
  int64_t LastPictureDts() const;

  bool m_byteSeek = false;
  int64_t m_durationMs = 0;
  LVideoIndexEntries m_entries;
  bool m_hasPicture = false;
  int64_t m_lastDts = 0;
  int64_t m_targetMs = -1;
  AVFrame* m_spare = nullptr;  // a reference to the last picture before the target
  int64_t m_spareTime = 0;
  AVPacket* m_packet = nullptr;
  int m_seekCount = 0;
};

// The file video source over an indexed reader; the null source on any
// failure (no entries, no video). A stream tagged as turned gets square
// pixels and the turn.
void CreateIndexedVideoSource(LVideoSourcePtr& out, const char* path, const LVideoIndex& index);
