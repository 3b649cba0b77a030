// The bridge to the system codec layer (JPEG, PNG, TIFF, GIF, HEIF, JPEG
// 2000, camera raw) and the SVG writer, which embeds a PNG.
#include <cstring>
#include <string>
#include <vector>

#include "codecs/image/image_codec.h"
#include "codecs/image/image_file.h"
#include "codecs/image/image_system.h"
#include "core/base/vector.h"
#include "core/settings/base64.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "platform/sys/imagelibs/imagelibs.h"

int DecodeSystemImage(LProcessInterface& job, LImageDecodeJob& rec, bool raw) {
  if (job.IsToStop()) return 1;
  rec.bitsPerPixel = 0;
  LImageReadStream& s = *rec.stream;
  const uint64_t size = s.GetSize();
  if (size == 0 || size > (uint64_t(1) << 31)) return 2;
  LSizedArray<uint8_t> data;
  if (!data.Allocate(size)) return 2;
  const uint64_t at = s.Tell();
  s.Seek(0);
  const bool whole = s.ReadExact(data.data, size);
  s.Seek(at);
  if (!whole) return 2;
  LSysImage image;
  const bool decoded = LSysImageDecode(data.data, size, raw, image, nullptr);
  if (job.IsToStop()) return 1;
  int r = 2;
  if (decoded) {
    r = LImageBufferFromSystemImage(job, *rec.image, image);
    if (r == 0) rec.bitsPerPixel = image.bitsPerPixel;
  }
  // Resolution, carried over as whole dots per inch.
  const uint32_t x = image.dpiX > 0 ? LImageDpiToPixelsPerMetre(double(int32_t(image.dpiX))) : 0;
  const uint32_t y = image.dpiY > 0 ? LImageDpiToPixelsPerMetre(double(int32_t(image.dpiY))) : 0;
  if ((x || y) && rec.image->IsFormatValid()) {
    rec.image->SetHorizontalResolution(x);
    rec.image->SetVerticalResolution(y);
  }
  return r;
}

namespace {

bool EncodeWithSystemCodec(const LImageBuffer& image, LImageWriteStream& stream, int kind, int quality) {
  std::vector<uint8_t> rgba;
  const bool ignoreAlpha = kind == kLSysImageJPEG;
  if (!LImageBufferToSystemImage(image, ignoreAlpha, rgba)) return false;
  const unsigned resolution = image.GetHorizontalResolution();
  std::vector<uint8_t> encoded;
  if (!LSysImageEncode(kind, rgba.data(), image.GetWidth(), image.GetHeight(), uint64_t(image.GetWidth()) * 4,
                       ignoreAlpha, quality, resolution >= 1 ? float(resolution * 0.0254) : 0.0, encoded))
    return false;
  return stream.Write(encoded.data(), encoded.size());
}

}  // namespace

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
  const int quality = j.options->heifMode == 1 ? 100 : q < 1 ? 0 : q > 100 ? 100 : q;
  return EncodeWithSystemCodec(*j.image, *j.stream, kLSysImageHEIF, quality) ? 0 : 2;
}

namespace {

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
  LStringLongTemplate<char> base64;
  {
    LProcessInterfaceSubProcess sub(job, 0, 0.8);
    LSizedArray<uint8_t> png;
    if (SaveImageToMemory(*j.image, png, kLImageTypePNG) != 0) return 2;
    Base64EncodeString(png.data, png.count, base64, LBase64NoLineBreaks);
    if (job.IsToStop()) return 1;
    sub.SetProgress(1.0);
  }
  LProcessInterfaceSubProcess sub(job, 0.8, 0.2);
  return WriteSVGDocument(sub, j, base64.data ? base64.data : "");
}
