// Layer III frame decoding for MPEG-1, MPEG-2 and MPEG-2.5 streams: one
// frame in, 1152 (MPEG-1) or 576 frames of 32-bit integer samples out, full
// scale 1.0 being 2^19. The decoder keeps the bit reservoir, the overlap of
// the filter bank and the synthesis history between frames, so frames go in
// stream order after a Reset. Frames may change between one and two
// channels: through frames of one, the second channel's filter state is kept
// as the last frame of two left it.
#pragma once

#include <cstdint>
#include <memory>

struct LMP3Header {
  int version = 0;          // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  bool crc = false;         // a 2-byte check follows the header
  int bitRate = 0;          // bit/s
  int sampleRateIndex = 0;  // 0 to 2
  int padding = 0;
  int mode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  int modeExtension = 0;

  int GetSampleRate() const;
  int GetSamplesPerFrame() const { return version == 0 ? 1152 : 576; }
  int GetChannels() const { return mode == 3 ? 1 : 2; }
  // Bytes of the whole frame, header included.
  int GetFrameLength() const;
  int GetSideInfoSize() const;
  // The index of the sample rate over the nine rates of the three versions.
  int GetRateIndex() const { return version * 3 + sampleRateIndex; }
};

// Reads 4 header bytes: false unless they hold the sync pattern, Layer III,
// a known version, a bit rate other than free format and a valid rate.
bool LMP3ParseHeader(const uint8_t* bytes, LMP3Header* header);

class LMP3FrameDecoder {
 public:
  enum Result {
    kLMP3Decoded,
    // The main data refer to bytes before what the decoder holds (the
    // start of a stream or after a seek): nothing was written, the frame's
    // main data are kept for the frames after it.
    kLMP3ReservoirShort,
    // Not a frame that can be decoded (too short, main data too large).
    kLMP3Bad,
  };

  LMP3FrameDecoder();
  ~LMP3FrameDecoder();
  LMP3FrameDecoder(const LMP3FrameDecoder&) = delete;
  LMP3FrameDecoder& operator=(const LMP3FrameDecoder&) = delete;

  // Empties the bit reservoir, the overlap and the synthesis history.
  void Reset();
  // frame holds size bytes from the header on (at least the frame length).
  // out receives samples per frame x channels interleaved integers.
  Result DecodeFrame(const uint8_t* frame, int size, int32_t* out);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};
