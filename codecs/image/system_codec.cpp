// The bridge to the system codec layer (JPEG, PNG, TIFF, GIF, HEIF, JPEG
// 2000, camera raw) and the SVG writer, which embeds a PNG.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <pthread.h>
#include <string>
#include <vector>

#include "codecs/image/image_codec.h"
#include "codecs/image/image_file.h"
#include "codecs/image/image_system.h"
#include "core/base/vector.h"
#include "core/settings/base64.h"
#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"
#include "core/threads/process_interface_notifying.h"
#include "core/threads/queued_notify.h"
#include "core/threads/thread.h"
#include "media/image/image_buffer.h"
#include "platform/sys/imagelibs/imagelibs.h"

// Reads the stream from its start into memory, decodes it there and copies the result into
// rec.image: 0 done, 1 stopped, 2 failed. rec.bitsPerPixel is cleared first and set again only on
// success, so a nonzero value always belongs to a finished decode.
int DecodeSystemImage(LProcessInterface& job, LImageDecodeJob& rec, bool raw) {
  if (job.IsToStop()) return 1;
  rec.bitsPerPixel = 0;
  LImageReadStream& s = *rec.stream;
  const uint64_t size = s.GetSize();
  // Checked before the allocation: an empty stream fails, and so does one longer than 2^31 bytes;
  // exactly 2^31 still passes.
  if (size == 0 || size > (uint64_t(1) << 31)) return 2;
  LSizedArray<uint8_t> data;
  if (!data.Allocate(size)) return 2;
  const uint64_t at = s.Tell();
  s.Seek(0);
  const bool whole = s.ReadExact(data.data, size);
  // The old position is restored before the outcome of the read is looked at, so the caller gets
  // it back after a short read too.
  s.Seek(at);
  if (!whole) return 2;
  LSysImage image;
  const bool decoded = LSysImageDecode(data.data, size, raw, image, nullptr);
  if (!decoded && image.refusedWidth)
    LImageCodecCheckSize(rec, int64_t(image.refusedWidth), int64_t(image.refusedHeight));
  else if (!decoded && image.failure)
    rec.error = std::string("The image could not be loaded: ") + image.failure + ".";
  // The decoder is not given the job, so a stop requested while it runs is first noticed here.
  if (job.IsToStop()) return 1;
  int r = 2;
  if (decoded) {
    r = LImageBufferFromSystemImage(job, *rec.image, image);
    if (r == 0) rec.bitsPerPixel = image.bitsPerPixel;
  }
  // Resolution, carried over as whole dots per inch (at most the largest
  // int: a file may state any number).
  auto ppm = [](double dpi) -> uint32_t {
    // The limit is applied before rounding down, so 72.9 is converted as 72. Zero, negative and
    // NaN values fail the comparison and give 0, which means no resolution.
    return dpi > 0 ? LImageDpiToPixelsPerMetre(std::floor(std::min(dpi, 2147483647.0))) : 0;
  };
  const uint32_t x = ppm(image.dpiX);
  const uint32_t y = ppm(image.dpiY);
  // One known axis is enough to write both; the other is then set to 0.
  if ((x || y) && rec.image->IsFormatValid()) {
    rec.image->SetHorizontalResolution(x);
    rec.image->SetVerticalResolution(y);
  }
  return r;
}

namespace {

// A camera raw decode started on the main thread runs here; its reports
// reach the caller's context as queued notifications on the main thread.
class LImageDecodeThread : public LThread, public LQueuedNotifyDataHandler {
 public:
  // Both references are used until ThreadProc ends, so the job and the record must outlive this
  // object.
  LImageDecodeThread(LProcessInterface& parent, LImageDecodeJob& rec)
      : LThread("image-decode"), m_parent(parent), m_rec(rec) {}
  ~LImageDecodeThread() override {
    QueuedNotifyDataHandlerDestroy();
    // The wait has to happen in this destructor. m_done and m_result are destroyed before the base
    // class destructors run, and ThreadProc may still be writing to them.
    StopAndWait();
  }

  LSignalObjectRef GetDoneSignal() const { return m_done.Ref(); }
  int GetResult() const { return m_result.load(); }

  void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) override {
    if (IsToStop()) return;  // nothing more once the caller gave up
    switch (code) {
      case LProcessNotifyError:
        // The text is passed on without its length, so it must end with a zero byte.
        if (data && length) m_parent.SetError(static_cast<const char*>(data));
        break;
      case LProcessNotifyStatusLine:
        // A payload of any other size is dropped rather than read as a status.
        if (data && length == sizeof(LProcessNotifyStatus)) {
          const auto* status = static_cast<const LProcessNotifyStatus*>(data);
          m_parent.SetStatus(status->text, status->line);
        }
        break;
      case LProcessNotifyProgress:
        if (data && length == sizeof(double)) {
          double value;
          // Copied byte by byte because data carries no promise of being aligned for a double.
          memcpy(&value, data, sizeof value);
          m_parent.SetProgress(value);
        }
        break;
      case LProcessNotifyIndeterminateOn:
        m_parent.SetProgressIndeterminateOn();
        break;
      case LProcessNotifyIndeterminateOff:
        m_parent.SetProgressIndeterminateOff();
        break;
    }
  }

 protected:
  void ThreadProc() override {
    LProcessInterfaceNotifying context(this, this);
    // Stored before the signal is raised, so whoever wakes on the signal reads the final result.
    m_result = DecodeSystemImage(context, m_rec, true);
    m_done.Signal();
  }

 private:
  LProcessInterface& m_parent;
  LImageDecodeJob& m_rec;
  LSignalObject m_done;
  // Starts as 2, so the result counts as failed until ThreadProc has stored one.
  std::atomic<int> m_result{2};
};

// Converts the image to rows of 4 bytes per pixel, encodes them in memory and writes the stream
// once at the end. A failed conversion or encoding therefore leaves the stream untouched. Only
// JPEG drops the alpha channel.
bool EncodeWithSystemCodec(const LImageBuffer& image, LImageWriteStream& stream, int kind, int quality) {
  std::vector<uint8_t> rgba;
  const bool ignoreAlpha = kind == kLSysImageJPEG;
  if (!LImageBufferToSystemImage(image, ignoreAlpha, rgba)) return false;
  const unsigned resolution = image.GetHorizontalResolution();
  std::vector<uint8_t> encoded;
  // The stored resolution is per metre and the encoder gets it per inch: 2835 * 0.0254 is about
  // 72. An image without a resolution passes 0.
  if (!LSysImageEncode(kind, rgba.data(), image.GetWidth(), image.GetHeight(), uint64_t(image.GetWidth()) * 4,
                       ignoreAlpha, quality, resolution >= 1 ? float(resolution * 0.0254) : 0.0, encoded))
    return false;
  return stream.Write(encoded.data(), encoded.size());
}

}  // namespace

int DecodeRAW(LProcessInterface& job, LImageDecodeJob& rec) {
  LImageCodecSetDecodingStatus(job, "RAW");
  // Off the main thread the decode may simply block. On the main thread it moves to a worker,
  // while the job's own wait function does the waiting here.
  if (!LIsMainThread()) return DecodeSystemImage(job, rec, true);
  LImageDecodeThread thread(job, rec);
  // The worker takes over the priority of the calling thread.
  if (!thread.Start(LGetThreadPriority(pthread_self()))) return 2;
  // A return of 0 means the signal came; any other value is handled as a request to stop.
  if (job.ProcessWaitSignalForever(thread.GetDoneSignal()) == 0) return thread.GetResult();
  thread.StopThreadSoon();
  job.SetStatus("Waiting for the process to stop", 0);
  // The worker still uses rec, so returning has to wait until it has ended. The result is 1 even
  // if the decode finishes in the meantime.
  while (thread.IsRunning()) {
    // The answer is not needed, since only the end of the thread ends this loop.
    job.IsToStop();
    LSleepMs(10);
  }
  return 1;
}

int EncodeJPEG(LProcessInterface& job, LImageEncodeJob& j) {
  LImageCodecSetEncodingStatus(job, "JPEG");
  return EncodeWithSystemCodec(*j.image, *j.stream, kLSysImageJPEG, j.options->jpegQuality) ? 0 : 2;
}

int EncodePNG(LProcessInterface& job, LImageEncodeJob& j) {
  LImageCodecSetEncodingStatus(job, "PNG");
  return EncodeWithSystemCodec(*j.image, *j.stream, kLSysImagePNG, -1) ? 0 : 2;
}

int EncodeTIFF(LProcessInterface& job, LImageEncodeJob& j) {
  LImageCodecSetEncodingStatus(job, "TIFF");
  return EncodeWithSystemCodec(*j.image, *j.stream, kLSysImageTIFF, -1) ? 0 : 2;
}

int EncodeHEIF(LProcessInterface& job, LImageEncodeJob& j) {
  job.SetStatus("Encoding HEIF", 0);
  const int q = j.options->heifQuality;
  // Mode 1 forces 100 whatever heifQuality says. Otherwise the value is limited to 0..100: -5
  // becomes 0 and 130 becomes 100.
  const int quality = j.options->heifMode == 1 ? 100 : q < 1 ? 0 : q > 100 ? 100 : q;
  return EncodeWithSystemCodec(*j.image, *j.stream, kLSysImageHEIF, quality) ? 0 : 2;
}

namespace {

// Builds the whole document in memory before the one write, so a stop leaves the stream untouched.
// base64 goes into the attribute unescaped, which works because its alphabet has no quotes or
// markup characters.
int WriteSVGDocument(LProcessInterface& job, LImageEncodeJob& j, const char* base64) {
  const std::string w = std::to_string(j.image->GetWidth()), h = std::to_string(j.image->GetHeight());
  std::string text;
  text += "<svg\r\n xmlns=\"http://www.w3.org/2000/svg\"\r\n xmlns:xlink=\"http://www.w3.org/1999/xlink\"\r\n";
  text += " version=\"1.1\"\r\n";
  text += " width=\"" + w + "\"\r\n";
  text += " height=\"" + h + "\">\r\n";
  text += " <g>\r\n";
  text += "    <image x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h + "\"\r\n";
  text += "       xlink:href=\"data:image/png;base64,";
  text += base64;
  text += "\"/>\r\n";
  text += " </g>\r\n";
  text += "</svg>\r\n";
  if (job.IsToStop()) return 1;
  return j.stream->Write(text.data(), text.size()) ? 0 : 2;
}

}  // namespace

int EncodeSVG(LProcessInterface& job, LImageEncodeJob& j) {
  // Declared outside the block because the second step needs it; the PNG bytes are released at the
  // end of the block, before the document text is built.
  LStringLongTemplate<char> base64;
  {
    // The arguments are a start and a share of the job's progress: this step covers 0 to 0.8,
    // writing the document 0.8 to 1.
    LProcessInterfaceSubProcess sub(job, 0, 0.8);
    LSizedArray<uint8_t> png;
    if (SaveImageToMemory(*j.image, png, kLImageTypePNG) != 0) return 2;
    // Every 3 bytes become 4 characters. Line breaks are left out so that the data address stays
    // in one piece.
    Base64EncodeString(png.data, png.count, base64, LBase64NoLineBreaks);
    if (job.IsToStop()) return 1;
    sub.SetProgress(1.0);
  }
  LProcessInterfaceSubProcess sub(job, 0.8, 0.2);
  // A null pointer must not reach the string append in WriteSVGDocument, so it is replaced by an
  // empty text.
  return WriteSVGDocument(sub, j, base64.data ? base64.data : "");
}
