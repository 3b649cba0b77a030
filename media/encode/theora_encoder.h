// LTheoraEncoder: Theora video through libtheora's own encoder, loaded at
// run time as the FFmpeg libraries are. A live recording codes Theora with
// it instead of through libavcodec, whose wrapper offers no speed setting:
// libtheora's one thread codes a 1280 x 720 picture in more than a frame
// period at its slowest (best) speed level, and the faster levels are faster
// on most pictures but not on all (without its motion search, a scrolling
// picture costs more bytes and more time), so the encoder lets its owner
// move to the level that codes fastest while frames wait for it and back
// toward the best once they no longer do (AdaptSpeed).
//
// Pictures come in as 4:2:0 planes of the encoder's size (I420), stamped
// in ms; packets go out with their stamps in the encoder's time base
// (1 / frame rate), the key flag set on key frames, in the form Ogg keeps
// them. The three stream headers are known once Open has succeeded,
// Xiph-laced as a muxer takes them for the stream's codec configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/encode/video_file_writer_encoders.h"

class LImageBuffer;
class LVideoFrame;

class LTheoraEncoder : public LVideoEncoderBase {
 public:
  struct Setup {
    int width = 0;  // even
    int height = 0;
    // Frame rate rateNum / rateDen; the time base is its inverse.
    int rateNum = 30;
    int rateDen = 1;
    // Pixel aspect; 0 terms: square.
    int aspectNum = 0;
    int aspectDen = 0;
    // 0..63, or -1 for bitRate (bit/s).
    int quality = -1;
    int bitRate = 0;
    // At most this many pictures from one key frame to the next.
    int keyFrameInterval = 12;
  };

  // The names of the two library files (decoder first: the encoder library
  // takes its shared functions from it). Tests may name files that do not
  // exist to see the FFmpeg encoder take over; later Opens use them.
  static void SetLibraryFiles(const char* decoder, const char* encoder);
  // Whether the libraries load and have every function the encoder calls.
  static bool IsAvailable();

  LTheoraEncoder();
  ~LTheoraEncoder() override;
  LTheoraEncoder(const LTheoraEncoder&) = delete;
  LTheoraEncoder& operator=(const LTheoraEncoder&) = delete;

  // Loads the libraries, makes the encoder and takes the stream headers;
  // false with the reason (GetErrorText).
  [[nodiscard]] bool Open(const Setup& setup);
  // The three headers, Xiph-laced (empty before Open).
  const std::vector<uint8_t>& GetHeaders() const { return m_headers; }

  // Codes the frame's picture (I420 of the encoder's size); a frame not
  // later than the last one is skipped (true).
  bool WriteFrame(const LVideoFrame& frame) override;
  bool WriteImage(const LImageBuffer& image, int64_t timeMs);
  // Nothing is held back: every picture's packet is out when WriteImage
  // returns.
  bool Flush() override;
  bool GetPacket(LEncodedPacket& packet) override;

  // Speed levels: 0 codes best, higher ones faster (libtheora's fastest
  // drops the motion search: more bytes at the same quality).
  int GetSpeedLevel() const { return m_level; }
  int GetMaxSpeedLevel() const { return m_maxLevel; }
  [[nodiscard]] bool SetSpeedLevel(int level);
  // Before each picture, with the number of frames waiting behind it. With
  // kRaiseBacklog or more waiting the encoder moves to a faster level: the
  // next one up while what its pictures cost is unknown (or old), else, of the levels
  // whose pictures have coded faster than the current one's, the best whose
  // pictures take at most kFitShare of a frame period, or the fastest when
  // none does (the fastest may cost several times the bytes). After
  // kCalmFrames pictures with none waiting it steps one level back toward
  // the best.
  void AdaptSpeed(size_t waiting);
  // Notes what coding a picture other than a key frame cost at the current
  // level (ms; key frames cost alike at every level). WriteImage notes each.
  void NoteCodingTime(double ms);
  // The running average for level (ms); 0 while unknown.
  double GetCodingTime(int level) const;
  static constexpr size_t kRaiseBacklog = 2;
  static constexpr int kCalmFrames = 30;
  static constexpr double kFitShare = 0.8;
  // A level's cost noted longer ago than this many pictures counts as
  // unknown.
  static constexpr int64_t kStaleFrames = 60;
  // Bits of the Ogg granule that count the pictures since a key frame.
  static constexpr int kGranuleShift = 16;
  // Pictures coded at each level so far.
  int64_t GetPicturesAtLevel(int level) const;

  int GetTimeBaseNum() const { return m_setup.rateDen; }
  int GetTimeBaseDen() const { return m_setup.rateNum; }
  const char* GetErrorText() const { return m_error.c_str(); }

 private:
  struct Library;
  void Fail(const std::string& text);
  bool TakePackets();
  bool ForceKeyFrame(bool force);

  const Library* m_library = nullptr;  // the process's
  void* m_encoder = nullptr;           // th_enc_ctx
  Setup m_setup;
  std::string m_error;
  std::vector<uint8_t> m_headers;
  int m_granuleShift = kGranuleShift;
  int m_level = 0;
  int m_maxLevel = 0;
  int m_calm = 0;
  std::vector<int64_t> m_levelCounts;
  std::vector<double> m_levelCosts;
  std::vector<int64_t> m_levelNoted;  // when each cost was last noted
  int64_t m_adaptations = 0;          // AdaptSpeed calls: a picture each
  int64_t m_lastPts = INT64_MIN;
  int64_t m_lastKeyPts = 0;
  int64_t m_pts = 0;  // of the picture whose packets are being taken
  // The packets waiting for GetPacket, read from m_packetHead on.
  std::vector<LEncodedPacket> m_packets;
  size_t m_packetHead = 0;
};
