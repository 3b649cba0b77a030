// Video encoders of the video file writer, over libavcodec.
//
// LFFMPEGVideoEncoder encodes synchronously on the caller's thread: frames in
// with WriteFrame (converted with libswscale when the codec wants another
// pixel layout), packets out with GetPacket in the codec's time base, the tail
// with Flush. LFFMPEGMPEG4Encoder is its MPEG-4 Part 2 set-up (fixed
// quantiser 4, no B-frames). LVTVideoEncoder is the H.264 / HEVC encoder of
// the output settings through libx264 / libx265; its packets come in Annex B
// form (parameter sets before each key frame) or length-prefixed with the
// parameter sets in the configuration record ('avcC' / 'hvcC'), as the
// container needs. The record is known as soon as the codec is open. It
// encodes on a thread of its own: WriteFrame copies the picture into one of
// two hand-over slots and returns (it waits only while both slots are still
// taken), Flush waits until the thread has encoded what is left; packets are
// collected with GetPacket on the writing thread.
#pragma once

#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/threads/thread.h"
#include "media/encode/output_settings.h"
#include "media/encode/video_file_writer_encoders.h"
#include "media/image/convert/bgra_i420_bilinear.h"
#include "media/image/video_format.h"
#include "media/video/video_frame.h"

class LImageBuffer;

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct SwsContext;

// The thread of an encoder that codes on one of its own ("video-encoder",
// started with raised priority as the capture's): it runs one body, which
// ends by itself once its owner has told it to; the destruction waits for it.
class LEncoderThread : public LThread {
 public:
  explicit LEncoderThread(std::function<void()> body) : LThread("video-encoder"), m_body(std::move(body)) {}
  ~LEncoderThread() override { StopAndWait(); }

 protected:
  void ThreadProc() override { m_body(); }

 private:
  std::function<void()> m_body;
};

class LFFMPEGVideoEncoder : public LVideoEncoderBase {
 public:
  LFFMPEGVideoEncoder() = default;
  ~LFFMPEGVideoEncoder() override;
  LFFMPEGVideoEncoder(const LFFMPEGVideoEncoder&) = delete;
  LFFMPEGVideoEncoder& operator=(const LFFMPEGVideoEncoder&) = delete;

  // Encodes the frame (a frame not later than the last one is skipped, true).
  bool WriteFrame(const LVideoFrame& frame) override;
  // The same for an image stamped timeMs.
  bool WriteImage(const LImageBuffer& image, int64_t timeMs);
  bool Flush() override;
  bool GetPacket(LEncodedPacket& packet) override;

  // Codec context and picture present, the input format valid.
  bool IsReady() const;
  const LVideoFormat& GetInputFormat() const { return m_input; }
  AVCodecContext* GetContext() const { return m_context; }
  // Why the set-up or the last encode failed ("" when fine).
  const char* GetErrorText() const { return m_error.c_str(); }
  // Pairs of B,G,R,A rows converted for a 4:2:0 codec so far.
  int64_t GetRowPairsConverted() const { return m_rowPairsConverted; }

 protected:
  // Allocates the context for codec and fills the fields every set-up
  // shares (size, time base from the frame rate, pixel format); the caller
  // adds its own and calls Open.
  AVCodecContext* Allocate(const AVCodec* codec, const LVideoFormat& format);
  // Opens the codec with options ("key=value" pairs); false with the reason.
  bool Open(const std::vector<std::pair<std::string, std::string>>& options);
  // A packet as the codec gave it; the derived class may rewrite the data.
  virtual void Deliver(LEncodedPacket& packet, bool keyFrame);
  void Fail(const char* what, int code = 0);

  // A picture in the codec's pixel format made from frames of another, with
  // the converter that made it; both serve again for the next frame.
  struct Conversion {
    SwsContext* scaler = nullptr;
    int source = -1;  // the pixel format the converter takes
    AVFrame* picture = nullptr;
  };
  static void FreeConversion(Conversion& conversion);
  // True when image's pixels must be converted for the codec.
  bool NeedsConversion(const LImageBuffer& image) const;
  // Converts image (of the encoder's size) into conversion.picture; false
  // with the reason. pairs (optional, B,G,R,A for a 4:2:0 codec only): a
  // flag per pair of rows whose pixels changed since the picture was made:
  // only their rows are converted, with the chroma rows whose filter reads
  // them, and the others keep what the picture held (all are converted
  // when the picture is new or held another layout). The picture gets the
  // bytes libswscale gives for the whole frame.
  bool ConvertImage(const LImageBuffer& image, Conversion& conversion, const uint8_t* pairs = nullptr);
  // Encodes a picture in the codec's pixel format stamped timeMs (a picture
  // not later than the last one is skipped, true).
  bool WritePicture(AVFrame* picture, int64_t timeMs);

  LVideoFormat m_input;
  AVCodecContext* m_context = nullptr;
  std::string m_error;

 private:
  bool Send(AVFrame* frame);

  // The codec's time stamp for a picture taken at timeMs.
  int64_t PictureSlot(int64_t timeMs) const;
  // The AV layout of image's planes; -1 with the reason when it has none.
  int GetImageLayout(const LImageBuffer& image, const uint8_t* planes[4], int strides[4]);
  bool ConvertPlanes(const uint8_t* const planes[4], const int strides[4], int avFormat, Conversion& conversion,
                     const uint8_t* pairs = nullptr);

  AVFrame* m_picture = nullptr;
  Conversion m_conversion;
  // B,G,R,A rows to a 4:2:0 picture, planned for the encoder's size.
  LBGRAToI420Bilinear m_rows;
  int64_t m_rowPairsConverted = 0;
  int64_t m_lastPts = INT64_MIN;
  int64_t m_lastTimeMs = INT64_MIN;  // the time of the picture in m_lastPts
  bool m_lastMoved = false;          // it took the slot after its nearest
  bool m_finishing = false;
  bool m_drained = false;
  // The packets waiting for GetPacket; the encoding and the collecting side
  // may be different threads.
  std::mutex m_packetLock;
  // A list read from m_packetHead on and emptied once all are taken, so
  // its room serves again (a queue of blocks would allocate as it moves).
  std::vector<LEncodedPacket> m_packets;
  size_t m_packetHead = 0;
  // The list's room reserved when the codec opens: more than the hand-over
  // slots and the codec's own delay let wait at once.
  static constexpr size_t kPacketRoom = 16;
  // At most this many buffers wait for reuse.
  static constexpr size_t kSpareBuffers = 4;
  // Byte buffers GetPacket got back from the collecting side, for the next
  // packets: a steady stream of frames allocates none.
  std::vector<std::vector<uint8_t>> m_spareBuffers;
};

class LFFMPEGMPEG4Encoder : public LFFMPEGVideoEncoder {
 public:
  // format: the frames' format; I420 is what the codec takes without
  // conversion.
  bool Setup(const LVideoFormat& format);
};

class LVTVideoEncoder : public LFFMPEGVideoEncoder {
 public:
  LVTVideoEncoder(const VideoOutputSettings& settings, const LVideoFormat& format, int threads = 0);
  ~LVTVideoEncoder() override;
  bool HasFailed() const { return m_failed; }

  // Copies the frame into a free hand-over slot (waiting up to 300 s for
  // one); a frame not later than the last one is skipped (true).
  bool WriteFrame(const LVideoFrame& frame) override;
  // Waits until every frame handed over is encoded and the encoder drained;
  // true when that went well.
  bool Flush() override;

  bool GetConfigurationRecord(const uint8_t*& data, int& size) const override;
  // Annex B parameter sets as the codec gave them (VPS, SPS, PPS).
  const std::vector<uint8_t>& GetParameterSets() const { return m_parameterSets; }

  int GetCodec() const { return m_codec; }
  int GetBitRate() const { return m_bitRate; }  // kbit/s
  int GetKeyFrameInterval() const { return m_keyFrameInterval; }
  bool IsLengthPrefixed() const { return m_lengthPrefixed; }
  // The libavcodec encoder in use ("libx264", "h264_vaapi", ...).
  const char* GetEncoderName() const;

  // Bit rate (kbit/s) derived from the picture size, frame rate and quality
  // level when the settings give none.
  static int DeriveBitRate(int width, int height, double frameRate, int qualityLevel);

 protected:
  void Deliver(LEncodedPacket& packet, bool keyFrame) override;

 private:
  // The encoding thread's loop.
  void RunWorker();
  void StopWorker();

  std::atomic<bool> m_failed{false};
  std::unique_ptr<LEncoderThread> m_worker;
  std::mutex m_slotLock;
  std::condition_variable m_slotChanged;
  // A frame handed over: converted for the codec on the writing side when
  // its pixels need it (no copy of the frame then), else copied.
  struct Slot {
    LVideoFrame frame;
    Conversion conversion;
    bool converted = false;
    int64_t time = 0;
    bool filled = false;
    // The producer's number of the picture the conversion holds (0: none
    // known) and the producer.
    uint64_t picture = 0;
    const void* producer = nullptr;
  };
  // A flag per pair of rows that the slot's picture must have converted
  // again for the frame with `damage`; null: every row.
  const uint8_t* ChangedRowPairs(const LVideoFrameDamage& damage, const Slot& slot);
  Slot m_slots[2];
  int m_fillSlot = 0;    // the writing side fills this one next
  int m_submitSlot = 0;  // the encoding thread takes this one next
  bool m_flushRequested = false;
  bool m_finished = false;
  bool m_finishedOk = false;
  bool m_stopping = false;
  int64_t m_lastInputTime = INT64_MIN;
  // The list of changed rows of the last frame handed over, and the flags
  // ChangedRowPairs fills.
  LVideoFrameDamage m_lastDamage;
  std::vector<uint8_t> m_rowPairs;
  int m_codec = 0;
  bool m_hevc = false;
  bool m_lengthPrefixed = false;
  int m_bitRate = 0;
  int m_qualityLevel = 3;
  int m_keyFrameInterval = 0;
  std::vector<uint8_t> m_parameterSets;
  std::vector<uint8_t> m_record;
  // The length-prefixed form of the last packet; swapped with the packet's
  // own bytes, so both keep their room for the next frame.
  std::vector<uint8_t> m_converted;
};

// A key frame's Annex B payload with the parameter sets in front (4-byte start
// codes) unless it already carries them.
void LPrependParameterSets(const std::vector<uint8_t>& sets, bool hevc, LEncodedPacket& packet);
