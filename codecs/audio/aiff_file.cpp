/*
 * Reads and writes AIFF and AIFC files. Opening walks the chunks to the common and sound data
 * headers, maps form, compression type and sample size to a sample encoding, and passes the
 * descriptor, left at the first sample byte, to the shared sound file reader. The sink factories
 * choose an encoding and give a sound file writer a callback that stores the header from the
 * writer's counts. Both directions rely on the same big-endian offsets in the common chunk and on
 * the two conversions of the 80-bit sample rate.
 */
#include "codecs/audio/aiff_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "codecs/audio/byte_order.h"
#include "codecs/audio/system_audio_file.h"
#include "core/files/output_file.h"

namespace {

// The type is four bare characters without a terminator; the name follows it in the header as a
// Pascal string. Entry 3 is reached by format 2 with 64-bit samples, not by format 3.
struct Compression {
  char type[4];
  const char* name;
};

// By the writers' compression index.
const Compression kCompressions[] = {
    {{'N', 'O', 'N', 'E'}, "not compressed"},
    {{'s', 'o', 'w', 't'}, "not compressed"},
    {{'f', 'l', '3', '2'}, "32-bit floating point"},
    {{'f', 'l', '6', '4'}, "64-bit floating point"},
    {{'a', 'l', 'a', 'w'}, "ALaw 2:1"},
    {{'u', 'l', 'a', 'w'}, "uLaw 2:1"},
};

bool IdIs(const char* id, const char* text) { return memcmp(id, text, 4) == 0; }

// Eight-bit samples are signed and have no byte order, so bigEndian counts from 16 bits up. Other
// sizes return false and leave encoding untouched.
bool LinearBySize(int sampleSize, bool bigEndian, LSampleEncoding& encoding) {
  switch (sampleSize) {
    case 8:
      encoding = LSampleEncoding::S8;
      return true;
    case 16:
      encoding = bigEndian ? LSampleEncoding::S16BE : LSampleEncoding::S16LE;
      return true;
    case 24:
      encoding = bigEndian ? LSampleEncoding::S24BE : LSampleEncoding::S24LE;
      return true;
    case 32:
      encoding = bigEndian ? LSampleEncoding::S32BE : LSampleEncoding::S32LE;
      return true;
  }
  return false;
}

// The encoding of the file's form and compression type; false when not
// supported.
bool EncodingOf(const char formType[4], const LAiffCommon& common, LSampleEncoding& encoding) {
  const char* type = common.compression;
  // The form is tested first because an AIFF file leaves the compression bytes zero. Integer types
  // depend on the sample size; the float and G.711 types below settle the encoding alone.
  if (IdIs(formType, "AIFF") || IdIs(type, "NONE") || IdIs(type, "twos"))
    return LinearBySize(common.sampleSize, true, encoding);
  if (IdIs(type, "sowt")) return LinearBySize(common.sampleSize, false, encoding);
  if (IdIs(type, "fl32") || IdIs(type, "FL32"))
    encoding = LSampleEncoding::F32BE;
  else if (IdIs(type, "fl64") || IdIs(type, "FL64"))
    encoding = LSampleEncoding::F64BE;
  else if (IdIs(type, "alaw") || IdIs(type, "ALAW"))
    encoding = LSampleEncoding::ALaw;
  else if (IdIs(type, "ulaw") || IdIs(type, "ULAW"))
    encoding = LSampleEncoding::MuLaw;
  else
    return false;
  return true;
}

// The common chunk's bytes: 18 of AIFF, 22 + name of AIFC.
void StoreCommon(uint8_t* p, const LSoundFileWriter& writer, uint32_t frames, int sampleSize) {
  // ReadAIFFHeader loads from these same offsets, so the two must change together.
  LStore16BE(p, writer.GetChannels());
  LStore32BE(p + 2, frames);
  LStore16BE(p + 6, uint32_t(sampleSize));
  LAiffRateToExtended(uint32_t(writer.GetSampleRate()), p + 8);
}

// 54 bytes: 12 of form header, 26 of common chunk, 16 of sound data header. A chunk size leaves
// out its own first 8 bytes, hence data + 46 for the form.
int64_t WriteAIFFHeader(LSoundFileWriter& writer, bool final, int sampleSize) {
  uint8_t h[54] = {};
  const uint64_t frames = final ? uint64_t(writer.GetFramesWritten()) : 0;
  const uint64_t data = frames * uint64_t(writer.GetBytesPerFrame());
  memcpy(h, "FORM", 4);
  LStore32BE(h + 4, uint32_t(data + 46));
  memcpy(h + 8, "AIFFCOMM", 8);
  LStore32BE(h + 16, 18);
  StoreCommon(h + 20, writer, uint32_t(frames), sampleSize);
  memcpy(h + 38, "SSND", 4);
  // All ones until the final call. FindAIFFChunk compares the id before it looks at the size, so a
  // file left in this state still passes ReadAIFFHeader.
  LStore32BE(h + 42, final ? uint32_t(data + 8) : 0xFFFFFFFFu);
  return LWriteFully(writer.GetDescriptor(), h, sizeof h) ? int64_t(sizeof h) : -1;
}

// Both headers carry the same counts, provisional or final.
int64_t WriteAIFCHeader(LSoundFileWriter& writer, bool /*final*/, int compression, int sampleSize) {
  const Compression& c = kCompressions[compression];
  const size_t n = strlen(c.name);
  // A Pascal string padded to an even size.
  const size_t nameBytes = 1 + n + ((n & 1) ? 0 : 1);
  // The longest name in the table has 21 characters and takes 22 bytes, which makes 92 in all; a
  // new name must keep the sum within the 128 bytes of h.
  const size_t headerSize = 54 + nameBytes + 16;
  uint8_t h[128] = {};
  const uint64_t data = uint64_t(writer.GetFramesWritten()) * uint64_t(writer.GetBytesPerFrame());
  memcpy(h, "FORM", 4);
  LStore32BE(h + 4, uint32_t(headerSize - 8 + data));
  memcpy(h + 8, "AIFCFVER", 8);
  LStore32BE(h + 16, 4);
  LStore32BE(h + 20, 0xA2805140u);
  memcpy(h + 24, "COMM", 4);
  LStore32BE(h + 28, uint32_t(22 + nameBytes));
  StoreCommon(h + 32, writer, uint32_t(writer.GetFramesWritten()), sampleSize);
  memcpy(h + 50, c.type, 4);
  h[54] = uint8_t(n);
  memcpy(h + 55, c.name, n);
  uint8_t* s = h + 54 + nameBytes;
  memcpy(s, "SSND", 4);
  LStore32BE(s + 4, uint32_t(data + 8));
  return LWriteFully(writer.GetDescriptor(), h, headerSize) ? int64_t(headerSize) : -1;
}

LSoundSink MakeWriter(const char* path, int rate, uchar channels, LSampleEncoding encoding,
                      LSoundFileWriter::HeaderWriter header) {
  return LSoundSink(new LSoundFileWriter(path, rate, channels, encoding, std::move(header)));
}

// Every format but AIFF's 0: the AIFC compression of the index.
LSoundSink CreateAIFCCompressedSink(const char* path, int rate, uchar channels, int sampleSize, int format) {
  LSampleEncoding encoding;
  int compression = format;
  // The sample size stated in the common chunk. It stays 16 for sowt and G.711 whatever sampleSize
  // was asked for.
  int sizeField = 16;
  switch (format) {
    case 0:
      if (!LinearBySize(sampleSize, true, encoding)) return LSoundSink(new LSoundSinkNull());
      sizeField = sampleSize;
      break;
    case 1:
      encoding = LSampleEncoding::S16LE;
      break;
    case 2:
      if (sampleSize == 32) {
        encoding = LSampleEncoding::F32BE;
      } else if (sampleSize == 64) {
        encoding = LSampleEncoding::F64BE;
        // Callers have one float format, the table two entries, so 64-bit samples move on to fl64.
        compression = 3;
      } else {
        return LSoundSink(new LSoundSinkNull());
      }
      sizeField = sampleSize;
      break;
    case 4:
      encoding = LSampleEncoding::ALaw;
      break;
    case 5:
      encoding = LSampleEncoding::MuLaw;
      break;
    default:
      return LSoundSink(new LSoundSinkNull());
  }
  // Captured by value, since the final header is written after this function has returned.
  return MakeWriter(path, rate, channels, encoding, [compression, sizeField](LSoundFileWriter& w, bool final) {
    return WriteAIFCHeader(w, final, compression, sizeField);
  });
}

}  // namespace

// With n as the exponent's low byte, the top 32 mantissa bits move right by 30 - n. For 44100 the
// exponent is 0x400E and the mantissa 0xAC440000, so a shift of 16 gives 0xAC44. The sign bit is
// masked off.
int LAiffExtendedToRate(const uint8_t e[10]) {
  const int exponent = LLoad16BE(e) & 0x7FFF;
  if (exponent < 0x4000 || exponent > 0x401E) return 0;
  const uint32_t mantissa = LLoad32BE(e + 2);
  const int shift = 30 - (exponent & 0xFF);
  if (shift <= 0) return int(mantissa << -shift);
  // Adding the highest bit shifted out rounds to the nearest integer, halves up.
  return int((mantissa >> shift) + ((mantissa >> (shift - 1)) & 1));
}

void LAiffRateToExtended(uint32_t rate, uint8_t e[10]) {
  memset(e, 0, 10);
  // The search below needs a set bit to stop at; zero has none and stays ten zero bytes.
  if (rate == 0) return;
  int top = 31;
  while (!(rate & (1u << top))) top--;
  // 8000 has its top bit at 12: exponent 0x400B, mantissa 0xFA000000.
  LStore16BE(e, uint32_t(0x4000 + top - 1));
  LStore32BE(e + 2, rate << (31 - top));
}

bool FindAIFFChunk(int fd, LAiffChunkHeader& header, const char id[4]) {
  uint8_t raw[8];
  while (LReadFully(fd, raw, 8) == 8) {
    memcpy(header.id, raw, 4);
    header.size = LLoad32BE(raw + 4);
    if (IdIs(header.id, id)) return true;
    if (header.size & 0x80000000u) return false;
    // Bodies are padded to an even length, so a size of 17 skips 18. Seeking past the end of a
    // file succeeds; the next header read then comes up short and ends the walk.
    if (lseek(fd, off_t(header.size) + (header.size & 1), SEEK_CUR) < 0) return false;
  }
  return false;
}

// Both searches only move forward, so the common chunk has to come before the sound data. The
// output arguments are filled step by step and are complete only when 0 is returned.
int ReadAIFFHeader(int fd, char formType[4], LAiffCommon& common, uint32_t& dataSize) {
  uint8_t form[12];
  const int64_t got = LReadFully(fd, form, 12);
  if (got < 0 || fd < 0) return 4;
  if (got < 12 || !IdIs(reinterpret_cast<char*>(form), "FORM")) return 3;
  memcpy(formType, form + 8, 4);
  const bool aifc = IdIs(formType, "AIFC");
  if (!aifc && !IdIs(formType, "AIFF")) return 3;

  LAiffChunkHeader chunk;
  if (!FindAIFFChunk(fd, chunk, "COMM")) return 3;
  uint8_t comm[282] = {};
  uint32_t size = chunk.size;
  if (!aifc && size > 18) size = 18;
  if (aifc && size > sizeof comm) return 3;
  if (size < 18 || LReadFully(fd, comm, size) != int64_t(size)) return 3;
  common.channels = LLoad16BE(comm);
  common.frames = LLoad32BE(comm + 2);
  common.sampleSize = LLoad16BE(comm + 6);
  memcpy(common.rate, comm + 8, 10);
  memset(common.compression, 0, 4);
  // An AIFC chunk of 18 to 21 bytes has no room for the type; it stays zero and EncodingOf refuses
  // it.
  if (aifc && size >= 22) memcpy(common.compression, comm + 18, 4);
  // An odd-sized chunk is followed by a pad byte.
  if (aifc && (size & 1)) lseek(fd, 1, SEEK_CUR);

  if (!FindAIFFChunk(fd, chunk, "SSND")) return 3;
  uint8_t offsets[8];
  if (LReadFully(fd, offsets, 8) != 8) return 3;
  // The chunk size counts the 8 bytes just read; one below 8 gives 0 instead of wrapping around.
  dataSize = chunk.size < 8 ? 0 : chunk.size - 8;
  return 0;
}

LSoundSource OpenAIFFSoundFile(const char* path) {
  int fd = LOpenNamedFileForReading(path);
  if (fd < 0) return LSoundSourceNull::Create(LSoundErrorOpen);
  char formType[4];
  LAiffCommon common;
  uint32_t dataSize = 0;
  const int result = ReadAIFFHeader(fd, formType, common, dataSize);
  // IMA 4:1 blocks are decoded by the system audio file reader.
  if (result == 0 && IdIs(formType, "AIFC") && IdIs(common.compression, "ima4")) {
    close(fd);
    LSoundSource source;
    return OpenSystemAudioFileSource(source, path);
  }
  LSampleEncoding encoding;
  uchar error = LSoundErrorNone;
  // The header result is tested first because formType may be unset after a failure. The channel
  // limit has to precede the cast to uchar below, where 256 would become 0.
  if (result != 0)
    error = uchar(result);
  else if (!EncodingOf(formType, common, encoding))
    error = LSoundErrorEncoding;
  else if (common.channels == 0 || common.channels > 255)
    error = LSoundErrorFormat;
  if (error != LSoundErrorNone) {
    close(fd);
    return LSoundSourceNull::Create(error);
  }
  return LOpenSoundFileReader(&fd, LAiffExtendedToRate(common.rate), uchar(common.channels), encoding, dataSize,
                              LSampleEncodingPeak(encoding));
}

LSoundSink CreateAIFFSoundFileSink(const char* path, int rate, uchar channels, int sampleSize, int format) {
  // Only format 0 gives the plain AIFF form; the others produce AIFC from this factory too.
  if (format != 0) return CreateAIFCCompressedSink(path, rate, channels, sampleSize, format);
  LSampleEncoding encoding;
  if (!LinearBySize(sampleSize, true, encoding)) return LSoundSink(new LSoundSinkNull());
  return MakeWriter(path, rate, channels, encoding,
                    [sampleSize](LSoundFileWriter& w, bool final) { return WriteAIFFHeader(w, final, sampleSize); });
}

LSoundSink CreateAIFCSoundFileSink(const char* path, int rate, uchar channels, int sampleSize, int format) {
  return CreateAIFCCompressedSink(path, rate, channels, sampleSize, format);
}
