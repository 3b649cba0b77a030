// Animated GIF files: the image encoder (a local colour table of at most 256
// colours per image, LZW coding, graphic control and loop extensions, canvas
// tracking) and LGIFVideoSink, the video sink that writes one image per
// frame, shown until the next frame's time.
#pragma once

#include <cstdint>
#include <memory>

#include "media/encode/video_container_writer.h"
#include "media/video/video_sink.h"

class LImageBuffer;
class LProcessInterface;

// The logical screen descriptor (7 bytes in the file).
struct LGifScreenDescriptor {
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t packed = 0;
  uint8_t background = 0;
  uint8_t aspect = 0;
};

struct GifWriterState {
  LVideoOutputFile* file = nullptr;
  int64_t frameCount = 0;  // images written
  int32_t version = 2;     // 1 "87a", any other "89a"
  std::unique_ptr<LGifScreenDescriptor> screenDescriptor;
  uint16_t canvasWidth = 0;  // grown to the largest extent written
  uint16_t canvasHeight = 0;
  int32_t loopCount = 0;  // 0 loop for ever, -1 no loop extension
  // Delays are kept to whole hundredths of a second, at least 2; the
  // milliseconds written so far and the hundredths they became let later
  // delays absorb the rounding, so the animation lasts what the frames
  // lasted.
  int64_t delayMsWritten = 0;
  int64_t delayCsWritten = 0;
  bool open = false;  // the file is open and the trailer is still to be written
};

// A writer state for a canvas of width x height (0 when not known yet).
void LGifInitWriter(GifWriterState& writer, LVideoOutputFile* file, int width, int height, int32_t loopCount);

// "GIF87a" (version 1) or "GIF89a"; false on a closed file or a failed write.
bool WriteGifHeader(int32_t version, LVideoOutputFile* file);
bool WriteGifScreenDescriptor(const LGifScreenDescriptor& descriptor, LVideoOutputFile* file);

// Disposal methods of the graphic control extension.
enum { kGifDisposalNone = 1, kGifDisposalBackground = 2 };

// Writes image (any packed RGB code 0..7) as one image of the animation at
// (x, y), shown delayMs milliseconds; the first image also writes the
// header, the screen descriptor and the loop extension. 0 on success, 2
// when a write failed or the image cannot be read, 1 when owner stopped.
int LGifWriteImage(GifWriterState& writer, LProcessInterface* owner, const LImageBuffer& image, int x, int y,
                   int delayMs, int disposal);

// Writes the trailer and, when the canvas size was not known at the start,
// the header and screen descriptor again with the canvas size. False when
// not open or a write failed; the writer is closed in every case.
bool FinishGif(GifWriterState& writer);

class LGIFVideoSink : public LVideoSinkBase {
 public:
  // Creates (or truncates) path; a file that cannot be opened leaves the
  // sink with error 2 (GetErrorText tells why).
  LGIFVideoSink(const LVideoFormat& format, const char* path, bool loopForever);
  // Writes the kept frame (shown until the end time, else one frame
  // interval) and finishes the file.
  ~LGIFVideoSink() override;

  bool WriteFrame(const LVideoFrame& frame) override;
  void SetEndTime(int64_t timeMs) override { m_endTime = timeMs; }

  // Finishes the file now: true when every write succeeded. Later frames
  // are refused.
  bool Finish();
  bool Close() override { return Finish(); }
  const char* GetErrorText() override { return m_file.GetErrorText(); }

 private:
  bool WriteKept(int64_t delayMs);

  LVideoOutputFile m_file;
  GifWriterState m_writer;
  LVideoFrame m_kept;
  int64_t m_lastTime = 0;
  int64_t m_endTime = 0;
  bool m_finished = false;
  bool m_finishResult = false;
};
