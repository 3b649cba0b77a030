// The streams every image reader and writer works over, the records they are
// handed, the save options, and the conventions they share (status lines,
// progress, results 0 done / 1 stopped / 2 failed).
//
// Readers treat their input as hostile: every size, offset and count is
// checked before it is used, and data that ends early fails the decode.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/vector.h"

class LImageBuffer;
class LProcessInterface;
class LReadFileBuffered;

// ---------------------------------------------------------------------------
// Read streams

class LImageReadStream {
 public:
  virtual ~LImageReadStream() = default;
  // False for a stream without data (no descriptor, no memory block).
  virtual bool HasData() const = 0;
  // Copies up to n bytes; fewer only at the end of the data.
  virtual uint64_t Read(void* destination, uint64_t n) = 0;
  // Offset of the next byte from the start of the data.
  virtual uint64_t Tell() = 0;
  // Absolute move; the memory stream clamps to its size.
  virtual void Seek(uint64_t offset) = 0;
  // Forward move by n bytes (clamped to the end for memory).
  virtual void Skip(uint64_t n) = 0;
  // Size of the whole data (0 when unknown).
  virtual uint64_t GetSize() = 0;

  // Exact reads: false when the data ends first.
  bool ReadExact(void* destination, uint64_t n) { return Read(destination, n) == n; }
  bool ReadU8(uint8_t& v) { return ReadExact(&v, 1); }
  bool ReadU16LE(uint16_t& v);
  bool ReadU32LE(uint32_t& v);
  bool ReadU16BE(uint16_t& v);
  bool ReadU32BE(uint32_t& v);
  // Bytes left from the position to the end (0 when the size is unknown
  // or the position is past it).
  uint64_t GetRemaining();
};

// A read stream over a memory block the caller owns.
class LMemoryReadStream : public LImageReadStream {
 public:
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  const uint8_t* current = nullptr;
  uint64_t remaining = 0;

  LMemoryReadStream() = default;
  LMemoryReadStream(const void* block, uint64_t length);

  bool HasData() const override { return data != nullptr; }
  uint64_t Read(void* destination, uint64_t n) override;
  uint64_t Tell() override { return size - remaining; }
  void Seek(uint64_t offset) override;
  void Skip(uint64_t n) override;
  uint64_t GetSize() override { return size; }
};

// A read stream over the buffered reader of an open descriptor.
class LFileReadStream : public LImageReadStream {
 public:
  explicit LFileReadStream(LReadFileBuffered& file) : m_file(file) {}

  bool HasData() const override;
  uint64_t Read(void* destination, uint64_t n) override;
  uint64_t Tell() override;
  void Seek(uint64_t offset) override;
  void Skip(uint64_t n) override;
  uint64_t GetSize() override;
  int GetDescriptor() const;

 private:
  LReadFileBuffered& m_file;
};

// ---------------------------------------------------------------------------
// Write streams

class LImageWriteStream {
 public:
  virtual ~LImageWriteStream() = default;
  virtual bool IsAttached() const = 0;
  // True only when all n bytes were written.
  [[nodiscard]] virtual bool Write(const void* bytes, uint64_t n) = 0;
  virtual uint64_t Tell() = 0;
  virtual void Seek(uint64_t offset) = 0;
  virtual void SeekOffset(int64_t delta) = 0;

  [[nodiscard]] bool WriteU8(uint8_t v) { return Write(&v, 1); }
  [[nodiscard]] bool WriteU16LE(uint16_t v);
  [[nodiscard]] bool WriteU32LE(uint32_t v);
  [[nodiscard]] bool WriteU16BE(uint16_t v);
  [[nodiscard]] bool WriteU32BE(uint32_t v);
  [[nodiscard]] bool WriteZeros(uint64_t n);
};

// Writes to a descriptor owned by somebody else (the destructor leaves it
// open). Short writes are continued; a write that makes no progress fails.
class LFileDescriptorStream : public LImageWriteStream {
 public:
  int fd = -1;

  LFileDescriptorStream() = default;
  explicit LFileDescriptorStream(int descriptor) : fd(descriptor) {}

  bool IsAttached() const override { return fd != -1; }
  [[nodiscard]] bool Write(const void* bytes, uint64_t n) override;
  // 0 when the position cannot be told.
  uint64_t Tell() override;
  void Seek(uint64_t offset) override;
  void SeekOffset(int64_t delta) override;
};

// A growable memory stream writing into the caller's byte array. The array's
// count is its number of valid bytes; the stream keeps the block's capacity.
class LMemoryWriteStream : public LImageWriteStream {
 public:
  LMemoryWriteStream() = default;
  ~LMemoryWriteStream() override = default;

  // Binds the array and empties it (its old data are freed).
  bool Attach(LSizedArray<uint8_t>& array);
  bool IsAttached() const override { return m_target != nullptr; }
  [[nodiscard]] bool Write(const void* bytes, uint64_t n) override;
  uint64_t Tell() override { return m_target ? m_position : 0; }
  // Moves only within the written bytes.
  void Seek(uint64_t offset) override;
  void SeekOffset(int64_t delta) override;
  uint64_t GetCapacity() const { return m_capacity; }

 private:
  LSizedArray<uint8_t>* m_target = nullptr;
  uint64_t m_capacity = 0;
  uint64_t m_position = 0;
};

// ---------------------------------------------------------------------------
// Records

// The per-format choices of a save. Callers change single fields.
struct LImageSaveOptions {
  uint32_t flags = 1u << 9;
  int32_t jpegQuality = 100;
  int32_t bmpMode = 2;
  uint8_t bmpBackground[4] = {255, 255, 255, 255};  // blue, green, red, spare
  uint16_t colourCount = 0;
  uint8_t flag1 = 1;
  int32_t value = -1;
  uint8_t flag2 = 1;
  int32_t pnmType = 5;
  int32_t pnmThreshold = 32;
  int32_t heifMode = 0;
  int32_t heifQuality = 90;

  // Stores min(quality, 100) compared as unsigned: a negative value counts
  // as 100.
  void SetJpegQuality(int quality) { jpegQuality = static_cast<unsigned>(quality) > 100u ? 100 : quality; }
};

struct LImageDecodeJob {
  LImageReadStream* stream = nullptr;
  LImageBuffer* image = nullptr;
  int bitsPerPixel = 0;
  // Why the decoder refused the picture, where it can say more than the
  // front end's "The image could not be loaded." (else empty).
  std::string error;
};

struct LImageEncodeJob {
  const LImageBuffer* image = nullptr;
  const LImageSaveOptions* options = nullptr;  // never null when an encoder runs
  LImageWriteStream* stream = nullptr;
};

// ---------------------------------------------------------------------------
// Decoders and encoders (0 done, 1 stopped, 2 failed)

int DecodeBMP(LProcessInterface& job, LImageDecodeJob& rec);
// pixelDataOffset: absolute offset of the pixel rows, 0 when none is known.
int DecodeDIB(LProcessInterface& job, LImageDecodeJob& rec, uint64_t pixelDataOffset);
int DecodePCX(LProcessInterface& job, LImageDecodeJob& rec);
int DecodePNM(LProcessInterface& job, LImageDecodeJob& rec);
int DecodePSD(LProcessInterface& job, LImageDecodeJob& rec);
int DecodeRAS(LProcessInterface& job, LImageDecodeJob& rec);
int DecodeTGA(LProcessInterface& job, LImageDecodeJob& rec);
int DecodeWBMP(LProcessInterface& job, LImageDecodeJob& rec);
// The system codecs (the format is taken from the data itself); raw tries
// the camera raw decoder first.
int DecodeSystemImage(LProcessInterface& job, LImageDecodeJob& rec, bool raw = false);
// Camera raw files: on the main thread the decode runs on a worker thread
// while the caller's context waits; its reports arrive as queued
// notifications. A stop request returns 1 once the worker has ended.
int DecodeRAW(LProcessInterface& job, LImageDecodeJob& rec);

int EncodeBMP(LProcessInterface& job, LImageEncodeJob& j);
int EncodePCX(LProcessInterface& job, LImageEncodeJob& j);
int EncodePNM(LProcessInterface& job, LImageEncodeJob& j);
int EncodeRAS(LProcessInterface& job, LImageEncodeJob& j);
int EncodeWBMP(LProcessInterface& job, LImageEncodeJob& j);
int EncodeTGA(LProcessInterface& job, LImageEncodeJob& j);
int EncodePSD(LProcessInterface& job, LImageEncodeJob& j);
int EncodeGIF(LProcessInterface& job, LImageEncodeJob& j);
int EncodeJPEG(LProcessInterface& job, LImageEncodeJob& j);
int EncodePNG(LProcessInterface& job, LImageEncodeJob& j);
int EncodeTIFF(LProcessInterface& job, LImageEncodeJob& j);
int EncodeHEIF(LProcessInterface& job, LImageEncodeJob& j);
int EncodeSVG(LProcessInterface& job, LImageEncodeJob& j);

// ---------------------------------------------------------------------------
// Shared conventions

// "Decoding %s image" / "Encoding %s image" on line 0.
void LImageCodecSetDecodingStatus(LProcessInterface& job, const char* word);
void LImageCodecSetEncodingStatus(LProcessInterface& job, const char* word);

// Progress by rows: reports (and asks about a stop) whenever the fraction
// grew by at least 0.01 since the last report.
class LImageRowProgress {
 public:
  explicit LImageRowProgress(LProcessInterface& job) : m_job(job) {}
  // SetProgress(0) and a stop check: false when stopped.
  bool Start();
  // False when the job is to stop.
  bool Update(double fraction);

 private:
  LProcessInterface& m_job;
  double m_last = 0.0;
};

// Whether a picture of width x height may be decoded (LImageSizeAllowed:
// positive, at most kLImageMaxPixels); a refusal of a picture too large
// leaves its reason in rec.error.
bool LImageCodecCheckSize(LImageDecodeJob& rec, int64_t width, int64_t height);
// Allocates *rec.image as pixelFormat x width x height; false when
// LImageCodecCheckSize refuses the size or the allocation fails.
bool LImageCodecAllocate(LImageDecodeJob& rec, int pixelFormat, int64_t width, int64_t height);

// For a B,G,R,A image whose alpha bytes are all 0 (a fourth byte that
// carries nothing): makes every pixel opaque.
void LImageCodecMakeOpaqueWhenAlphaEmpty(LImageBuffer& image);

// Pixels per metre from dots per inch as integer part of (dpi x 39.3701 + 0.5).
uint32_t LImageDpiToPixelsPerMetre(double dpi);
// Sets the pixel aspect vertical : horizontal when both are non-zero.
void LImageCodecSetAspectFromResolution(LImageBuffer& image, uint32_t horizontal, uint32_t vertical);
