// One media file opened through the FFmpeg libraries: the container, its
// video decoder and the pictures it hands out as video frames.
//
// LFFMPEGInput is counted (core/base/counted_ptr.h): its creator holds the
// first reference and every file source made over it holds one more, so the
// input lives while any of them does. LFFMPEGReader (ffmpeg_reader.h) adds
// packet queues, seeking and sound; LFFMPEGIndexedReader
// (ffmpeg_indexed_reader.h) seeks through a video index.
//
// Times are milliseconds outside and microseconds inside; a duration that is
// not known is kLFFMPEGUnknownDurationMs. Pictures go out without a copy: a
// frame holds a reference to the decoded (or converted) picture, which stays
// valid for as long as the frame keeps it.
#pragma once

#include <cstdint>
#include <deque>

#include "core/base/counted_ptr.h"
#include "media/ffmpeg/ffmpeg_library.h"
#include "media/ffmpeg/ffmpeg_streams.h"
#include "media/image/video_format.h"
#include "media/video/video_source.h"

class LFFMPEGVideoSource;
class LFFMPEGPicture;
class LProcessInterface;

// One undecoded packet handed out by the packet mode and the media
// information reader; data stays valid until the next read.
struct LFFMPEGPacketInfo {
  int64_t pts = 0;  // stream time base, after the offset corrections
  int64_t dts = 0;
  int32_t timeBaseNum = 0;
  int32_t timeBaseDen = 0;
  int32_t flags = 0;  // bit 0 key frame
  const uint8_t* data = nullptr;
  int64_t size = 0;
};

// The main header of an AVI file: microseconds per frame, size and the
// first video stream's handler (upper-cased; 0xFFFFFFFF when none was read).
struct LAVIHeaderInfo {
  uint32_t microSecPerFrame = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t handler = 0xFFFFFFFFu;
};
LAVIHeaderInfo LFFMPEGGetAVIHeaderInfo(const char* path);
// The same from an open descriptor at the start of the file.
LAVIHeaderInfo LReadAVIHeaderInfo(int fd);
// Whether a path may be given to FFmpeg at all (extension rules: ".wpp",
// ".jp2", ".tif" never; ".avi" not for the TSCC codec; ".ram" only for a real
// RealMedia file).
bool LFFMPEGCanReadFile(const char* path);
// An ".avi" file with a RIFF chunk of type "AVIX" (an OpenDML file).
bool LIsOpenDMLAviFile(const char* path);
// The chunk walk of LIsOpenDMLAviFile on an open descriptor.
bool LIsOpenDMLAviDescriptor(int fd);

// The duration of a file's best video stream in ms, 0 on any failure
// (kLFFMPEGUnknownDurationMs when the file tells none).
int64_t LFFMPEGProbeDurationMs(const char* path);
// 0 when the libraries are not there, else LFFMPEGProbeDurationMs.
int64_t LFFMPEGGetFileDurationMs(const char* path);

// Error of a source over a copy-protected stream.
inline constexpr uint8_t kVideoErrorProtected = 10;

class LFFMPEGInput : public LCountedObject {
 public:
  LFFMPEGInput();
  ~LFFMPEGInput() override;
  LFFMPEGInput(const LFFMPEGInput&) = delete;
  LFFMPEGInput& operator=(const LFFMPEGInput&) = delete;

  // Opens the container and reads its stream information; false when an
  // input is already open, the path is refused or FFmpeg cannot read it.
  virtual bool Open(const char* path);
  virtual bool ReadVideoFrame(LProcessInterface* owner, LVideoFrame& frame, int64_t waitMs) = 0;
  virtual bool Seek(int64_t ms);
  virtual bool DecodeNextVideoFrame(int64_t timeLimitMs, bool keyFramesOnly, LFFMPEGPacketInfo* packet);

  // Opens the best video stream's decoder and returns the file video source
  // over input (a counted reference); the null source on failure, a source
  // with kVideoErrorProtected for protected streams.
  static LVideoSourcePtr OpenVideoStream(const LCountedPtr<LFFMPEGInput>& input);
  // Decodes the first picture, fixes the output format and copies it into
  // the video source; clears the end flags. True without video.
  bool InitVideoOutputFormat();
  // The picture handed out last (null before the first).
  LFFMPEGPicture* GetCurrentPicture() const { return m_current; }
  // Points frame at the current picture, stamped with the current frame time.
  bool AttachPictureToFrame(LVideoFrame& frame);
  // Clockwise rotation of the video stream (0, 90, 180, 270).
  int GetRotation() const;

  AVFormatContext* GetFormatContext() const { return m_format; }
  AVCodecContext* GetVideoDecoder() const { return m_videoDecoder; }
  int GetVideoStreamIndex() const { return m_videoStream; }
  AVStream* GetVideoStream() const;
  const LVideoFormat& GetOutputFormat() const { return m_output; }
  int64_t GetCurrentFrameTime() const { return m_frameTimeMs; }
  int64_t GetLastFrameDuration() const { return m_frameDurationMs; }
  bool IsVideoEnded() const { return m_videoEnded; }
  // Called by the video source's destructor.
  void ForgetVideoSource(LFFMPEGVideoSource* source);

 protected:
  // One video packet into the decoder (null: drain). With decode false only
  // the time model runs (packet copying). gotPicture is 1 when a picture
  // came out. forcedTimeUs >= 0 stamps the picture with that time instead of
  // its own. Returns a negative status when the decoder refused the packet.
  int DecodeVideoPacket(AVPacket* packet, bool adjustTimes, bool decode, int* gotPicture, int64_t forcedTime);
  // A picture decoded earlier and not yet taken (a packet may give several).
  bool TakeQueuedPicture(bool adjustTimes);
  bool HasQueuedPictures() const { return !m_queued.empty(); }
  // Makes the picture to hand out from source: deinterlaced when it is an
  // interlaced picture, converted to the output format and size when they
  // differ. False on failure.
  bool ConvertPicture(AVFrame* source);
  // The interlaced 4:2:0 or 4:2:2 picture source filtered into
  // m_deinterlaced (odd lines from their neighbours); source itself when it
  // cannot be filtered.
  AVFrame* DeinterlacePicture(AVFrame* source);
  // Runs the picture time model on a decoded picture; its time in ms.
  int64_t PictureTime(AVFrame* picture, bool adjustTimes, int64_t forcedTimeUs);
  // The picture at hand after a decode: files it as pending or after the
  // seek target, converts it and marks a frame ready.
  void AcceptPicture(AVFrame* picture, bool decode, bool adjustTimes, int64_t forcedTimeUs);
  void ClearSeekPictures();
  void ReleaseCurrent();
  int64_t OffsetInStreamBase() const;

  AVFormatContext* m_format = nullptr;
  bool m_videoEnded = false;
  bool m_soundEnded = false;
  bool m_inputExhausted = false;
  AVCodecContext* m_videoDecoder = nullptr;
  int m_videoStream = -1;
  bool m_drainSent = false;
  std::deque<AVFrame*> m_queued;   // received, not yet timed
  AVFrame* m_received = nullptr;   // scratch for avcodec_receive_frame
  AVFrame* m_last = nullptr;       // the latest timed picture
  AVFrame* m_converted = nullptr;  // converted picture
  // The deinterlaced copy of an interlaced picture; deinterlacing stops for
  // the input at the first picture it cannot filter.
  AVFrame* m_deinterlaced = nullptr;
  bool m_deinterlaceOff = false;
  LFFMPEGPicture* m_current = nullptr;
  SwsContext* m_converter = nullptr;
  int m_converterFormat = -1, m_converterWidth = 0, m_converterHeight = 0;
  int m_openFormat = -1;
  bool m_layoutChanged = false;
  // Seeking: the picture at or before the target, the first one after it.
  bool m_seeking = false;
  AVFrame* m_pending = nullptr;
  int64_t m_pendingTime = 0;
  AVFrame* m_after = nullptr;
  int64_t m_afterTime = 0;
  int64_t m_frameTimeMs = 0;
  int64_t m_frameDurationMs = 0;
  int64_t m_lastPacketUs = AV_NOPTS_VALUE;
  int64_t m_expectedUs = AV_NOPTS_VALUE;
  int64_t m_lastPictureUs = AV_NOPTS_VALUE;
  bool m_frameReady = false;
  bool m_decodedSinceSeek = false;
  LVideoFormat m_output;
  int64_t m_offsetUs = 0;
  bool m_firstPictureChecked = false;
  LFFMPEGVideoSource* m_source = nullptr;
  bool m_waitingForKey = false;
  int64_t m_skippedPackets = 0;
  bool m_swf = false;
};

// A handle to input as the base class (one more reference).
inline LCountedPtr<LFFMPEGInput> LFFMPEGInputHandle(LFFMPEGInput* input) {
  LCountedPtr<LFFMPEGInput> handle;
  handle.Share(input);
  return handle;
}

// The file video source: a thin adapter holding a counted reference to its
// input.
class LFFMPEGVideoSource : public LVideoSourceBase {
 public:
  LFFMPEGVideoSource(const LCountedPtr<LFFMPEGInput>& input, int64_t durationMs);
  ~LFFMPEGVideoSource() override;
  // The input's frame; at the end a duration that was not known becomes the
  // last frame's time plus its duration.
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
  bool Seek(int64_t timeMs) override;
  LFFMPEGInput* GetInput() const { return m_input.Get(); }

 private:
  LCountedPtr<LFFMPEGInput> m_input;
};
