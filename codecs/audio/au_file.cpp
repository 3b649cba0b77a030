/*
 * Reads and writes sound files that open with a 24-byte header: a magic word and five 32-bit
 * fields. The reader looks behind the header for a 20-byte signature, which settles both the byte
 * order of the fields and the table that interprets the encoding code, then seeks to the data and
 * passes the descriptor to the shared sound file reader. The writer pairs a file code with a
 * sample encoding and gives the shared writer a callback that stores the header.
 */
#include "codecs/audio/au_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "codecs/audio/byte_order.h"
#include "core/files/output_file.h"

namespace {

constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;
constexpr char kBlockSignature[] = "AudacityBlockFile112";

struct AuEncoding {
  uint32_t code;
  LSampleEncoding encoding;
  float peak;
};

const AuEncoding kStandard[] = {
    {1, LSampleEncoding::MuLaw, 1.0f},
    {2, LSampleEncoding::S8, kLSoundPCM16Bound},
    {3, LSampleEncoding::S16BE, kLSoundPCM16Bound},
    {27, LSampleEncoding::ALaw, 1.0f},
};
// Kept apart from the standard table because the codes clash: 3 is little-endian here and
// big-endian there.
const AuEncoding kBlockFile[] = {
    {3, LSampleEncoding::S16LE, kLSoundPCM16Bound},
    {4, LSampleEncoding::S24LE, kLSoundPCM16Bound},
    {6, LSampleEncoding::F32LE, kLSoundUnknownPeak},
};

template <size_t N>
const AuEncoding* Find(const AuEncoding (&table)[N], uint32_t code) {
  for (const AuEncoding& e : table)
    if (e.code == code) return &e;
  return nullptr;
}

// Returns the header's length, or -1 when the write fails. The size stays unknown until the final
// call, and even then if the data reaches 0xFFFFFFFF bytes, which the field cannot express.
int64_t WriteAuHeader(LSoundFileWriter& writer, bool final, uint32_t encoding) {
  uint8_t h[24];
  memcpy(h, ".snd", 4);
  LStore32BE(h + 4, 24);
  uint32_t size = kUnknownSize;
  if (final) {
    const uint64_t bytes = uint64_t(writer.GetFramesWritten()) * uint64_t(writer.GetBytesPerFrame());
    if (bytes < kUnknownSize) size = uint32_t(bytes);
  }
  LStore32BE(h + 8, size);
  LStore32BE(h + 12, encoding);
  LStore32BE(h + 16, uint32_t(writer.GetSampleRate()));
  LStore32BE(h + 20, writer.GetChannels());
  return LWriteFully(writer.GetDescriptor(), h, sizeof h) ? 24 : -1;
}

}  // namespace

LSoundSource& OpenAuSoundFile(LSoundSource& out, const char* path) {
  int fd = LOpenNamedFileForReading(path);
  if (fd < 0) return out = LSoundSourceNull::Create(LSoundErrorOpen);
  uint8_t h[24 + 20];
  uchar error = LSoundErrorNone;
  const AuEncoding* encoding = nullptr;
  uint32_t (*load)(const uint8_t*) = LLoad32BE;
  if (LReadFully(fd, h, 24) != 24 || (memcmp(h, ".snd", 4) != 0 && memcmp(h, "dns.", 4) != 0)) {
    error = LSoundErrorFormat;
  } else {
    // The signature decides, not the magic word: "dns." without it is still read big-endian. A
    // file that ends before these 20 bytes counts as a standard one.
    const bool block = LReadFully(fd, h + 24, 20) == 20 && memcmp(h + 24, kBlockSignature, 20) == 0;
    if (block) load = LLoad32LE;
    encoding = block ? Find(kBlockFile, load(h + 12)) : Find(kStandard, load(h + 12));
    if (!encoding)
      error = LSoundErrorUnsupported;
    else if (lseek(fd, off_t(load(h + 4)), SEEK_SET) < 0)
      error = LSoundErrorFormat;
  }
  if (error != LSoundErrorNone) {
    close(fd);
    return out = LSoundSourceNull::Create(error);
  }
  // A rate beyond the range of int is passed on as 0, not as a negative number.
  const uint32_t rate = load(h + 16);
  return out = LOpenSoundFileReader(&fd, rate > 0x7FFFFFFF ? 0 : int(rate), uchar(load(h + 20)), encoding->encoding,
                                    load(h + 8), encoding->peak);
}

LSoundSink& CreateAuSoundFileSink(LSoundSink& out, const char* path, const LAuSettings& settings) {
  struct Row {
    uint32_t code;
    LSampleEncoding encoding;
  };
  // Indexed by CodecIndex, not by the code in the file: index 2 is A-law, stored as 27.
  static const Row kRows[] = {{3, LSampleEncoding::S16BE},
                              {2, LSampleEncoding::S8Rounded},
                              {27, LSampleEncoding::ALaw},
                              {1, LSampleEncoding::MuLaw}};
  int rate = settings.SampleRate;
  int channels = settings.Channels;
  Row row = kRows[0];
  if (settings.CodecIndex >= 0 && settings.CodecIndex < 4) {
    row = kRows[settings.CodecIndex];
  } else {
    rate = 44100;
    channels = 2;
  }
  const uint32_t code = row.code;
  // The lambda holds its own copy of the code, since the writer still calls it after this function
  // has returned.
  return out = LSoundSink(
             new LSoundFileWriter(path, rate, uchar(channels), row.encoding,
                                  [code](LSoundFileWriter& w, bool final) { return WriteAuHeader(w, final, code); }));
}
