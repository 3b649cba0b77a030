// LImageBuffer: the program's bitmap and video-frame type: an image format
// plus a pixel store. A buffer owns its store alone, except after ShareFrom:
// then several buffers hold one counted store and none of them writes into
// it (a write gives the writer its own copy first, and a shared store is
// never used again for other pixels) until only one holder is left.
#pragma once

#include <cstdint>
#include <memory>

#include "media/image/image_buffer_store.h"
#include "media/image/image_format.h"

class LImageBuffer;
class LProcessInterface;

// Polled by long fills; returns true when the work should stop.
struct LImageStopCheck {
  bool (*isToStop)(void* context) = nullptr;
  void* context = nullptr;
  bool IsToStop() const { return isToStop != nullptr && isToStop(context); }
};

// Operations that only the GPU layer (media/image/gpu) can do. It installs
// them once at start-up; without them no buffer is ever on the GPU and every
// GPU operation answers false.
struct LImageBufferGPUHooks {
  // A heap copy of the GPU-held source into destination (format, store and
  // row bytes of destination replaced).
  bool (*readBack)(LImageBuffer& destination, const LImageBuffer& source) = nullptr;
  // destination becomes a new GPU image holding a copy of source.
  bool (*copyOnGPU)(LImageBuffer& destination, const LImageBuffer& source) = nullptr;
  // Clears a GPU-held image; channels are 16-bit (8-bit value x 256).
  bool (*clear)(LImageBuffer& image, uint16_t red, uint16_t green, uint16_t blue, uint8_t alpha) = nullptr;
  // image becomes a GPU image of format (on the device of its current GPU
  // store, else the shared device), its pixels uploaded when it has any.
  bool (*allocate)(LImageBuffer& image, const LImageFormat& format) = nullptr;
};
void LImageBufferSetGPUHooks(const LImageBufferGPUHooks* hooks);
const LImageBufferGPUHooks* LImageBufferGetGPUHooks();

class LImageBuffer : public LImageFormat {
 public:
  LImageBuffer();
  LImageBuffer(const LImageFormat& format, bool allocate);
  ~LImageBuffer();
  LImageBuffer(const LImageBuffer&) = delete;
  LImageBuffer& operator=(const LImageBuffer&) = delete;
  LImageBuffer(LImageBuffer&& other) noexcept;
  LImageBuffer& operator=(LImageBuffer&& other) noexcept;

  const LImageFormat& GetFormat() const { return *this; }
  bool IsFormatValid() const { return LImageFormat::IsValid(); }

  // Allocation; returns true on success. 0 row bytes mean the default.
  bool Allocate(const LImageFormat& format);
  bool AllocateWithStrides(const LImageFormat& format, uint64_t rowBytes0, uint64_t rowBytes1, uint64_t rowBytes2);
  bool AllocateAligned(const LImageFormat& format, uint64_t alignment);
  // Takes the format without allocating; keeps a store that still fits.
  void SetFormat(const LImageFormat& format);
  void SetStrides(uint64_t rowBytes0, uint64_t rowBytes1, uint64_t rowBytes2);
  bool CanReuseStore(const LImageFormat& format, uint64_t r0, uint64_t r1, uint64_t r2) const;

  // Takes ownership of store.
  void AttachStore(const LImageFormat& format, LImageBufferStore* store, uint64_t rowBytes0);
  void AttachStoreWithStrides(const LImageFormat& format, LImageBufferStore* store, uint64_t rowBytes0,
                              uint64_t rowBytes1, uint64_t rowBytes2);
  // For the GPU layer: takes a texture store (kind 8) with format; row bytes 0.
  void AttachGPUStore(const LImageFormat& format, LImageBufferStore* store);
  // Replaces (and deletes) the store; the same store is left alone.
  void SetStore(LImageBufferStore* store);
  // Drops the store; format and row bytes stay.
  void Release();
  // Invalid format (pixel aspect kept), no store, row bytes 0.
  void Reset();
  bool MatchesStore(int kind, uint64_t parameter) const;

  bool IsValid() const { return m_store != nullptr && LImageFormat::IsValid(); }
  bool IsOnGPU() const { return m_store != nullptr && m_store->GetKind() == kLImageBufferStoreGPU; }
  LImageBufferStore* GetStore() const { return m_store.get(); }
  // Allocated row bytes of planes 0, 1, 2.
  uint64_t GetStride() const { return m_allocatedRowBytes[0]; }
  uint64_t GetStrideU() const { return m_allocatedRowBytes[1]; }
  uint64_t GetStrideV() const { return m_allocatedRowBytes[2]; }
  uint64_t GetRequiredSize() const;
  uint32_t GetSize32() const;

  // Pixel access; null without a store, with an invalid format or when the
  // pixels cannot be made CPU-addressable. A buffer holding only a valid
  // format gets opaque magenta pixels on first access; a GPU-held buffer is
  // read back.
  const uint8_t* GetData() const;
  uint8_t* GetWritableData();
  const uint8_t* GetLastRowData() const;
  uint8_t* GetPlaneUData() const;
  uint8_t* GetPlaneVData() const;
  uint8_t* GetPlaneULastRowData() const;
  uint8_t* GetPlaneVLastRowData() const;
  bool PrepareData();

  // Copies and moves.
  bool CopyFrom(const LImageBuffer& source);
  // Holds source's pixels too, without copying them: format, row bytes and
  // a reference to its store. Stores of other owners (GPU textures, decoder
  // frames) are copied instead. False when source has no pixels or the copy
  // failed.
  bool ShareFrom(const LImageBuffer& source);
  // Whether another buffer holds this buffer's store too.
  bool IsShared() const { return m_store != nullptr && m_store->IsShared(); }
  void TakeFrom(LImageBuffer& source);
  void Swap(LImageBuffer& other);

  // Fills with B, G, R, A bytes, polling the job's stop request. 0 done,
  // 1 stopped, 2 failed (no store, invalid format).
  int FillWithProgress(LProcessInterface* progress, const uint8_t colour[4]);
  int FillWithStopCheck(const uint8_t colour[4], const LImageStopCheck& stop);
  int Fill(const uint8_t colour[4]);
  int Fill(uint32_t bgra) {
    const uint8_t c[4] = {uint8_t(bgra), uint8_t(bgra >> 8), uint8_t(bgra >> 16), uint8_t(bgra >> 24)};
    return Fill(c);
  }
  int FillOpaqueBlack() { return Fill(0xFF000000u); }
  void ClearToBlack();

  // GPU placement (false without the GPU layer or GPU processing).
  bool AllocateOnGPU(const LImageFormat& format);
  bool CopyOnGPU(const LImageBuffer& source);
  bool ReadBackFromGPU();

  // Pixel-format conversion of source into this buffer's format and size
  // (media/image/convert; link movra_media_image_convert).
  bool ConvertFrom(const LImageBuffer& source);

  // Row iterators over plane 0 (RowIterator, ConstRowIterator), plane 1
  // (U, or interleaved U,V of NV12) and plane 2 (V).
  template <typename Pointer>
  class RowIteratorBase {
   public:
    bool IsValid() const { return m_current != nullptr && m_first <= m_current && m_current <= m_last; }
    Pointer GetRow() const { return m_current; }
    bool Next() {
      m_current += m_step;
      return m_current <= m_last;
    }
    bool Skip(uint64_t n) {
      m_current += n * m_step;
      return m_current <= m_last;
    }
    bool Prev() {
      m_current -= m_step;
      return m_current >= m_first;
    }
    bool Back(uint64_t n) {
      m_current -= n * m_step;
      return m_current >= m_first;
    }
    uint64_t GetStep() const { return m_step; }

   protected:
    void Set(Pointer start, Pointer lastRow, uint64_t step, uint64_t byteOffset) {
      if (start == nullptr || lastRow == nullptr) {
        Clear();
        return;
      }
      m_first = start + byteOffset;
      m_last = lastRow + byteOffset;
      m_current = m_first;
      m_step = step;
    }
    void Clear() {
      m_first = m_last = m_current = nullptr;
      m_step = 0;
    }
    Pointer m_first = nullptr;
    Pointer m_last = nullptr;
    Pointer m_current = nullptr;
    uint64_t m_step = 0;
  };

  class RowIterator : public RowIteratorBase<uint8_t*> {
   public:
    RowIterator() = default;
    explicit RowIterator(LImageBuffer& image, uint64_t byteOffset = 0) { Begin(image, byteOffset); }
    bool Begin(LImageBuffer& image, uint64_t byteOffset = 0);
  };
  class ConstRowIterator : public RowIteratorBase<const uint8_t*> {
   public:
    ConstRowIterator() = default;
    explicit ConstRowIterator(const LImageBuffer& image, uint64_t byteOffset = 0) { Begin(image, byteOffset); }
    bool Begin(const LImageBuffer& image, uint64_t byteOffset = 0);
  };
  class PlaneURowIterator : public RowIteratorBase<uint8_t*> {
   public:
    PlaneURowIterator() = default;
    explicit PlaneURowIterator(const LImageBuffer& image, uint64_t byteOffset = 0) { Begin(image, byteOffset); }
    bool Begin(const LImageBuffer& image, uint64_t byteOffset = 0);
  };
  class PlaneVRowIterator : public RowIteratorBase<uint8_t*> {
   public:
    PlaneVRowIterator() = default;
    explicit PlaneVRowIterator(const LImageBuffer& image, uint64_t byteOffset = 0) { Begin(image, byteOffset); }
    bool Begin(const LImageBuffer& image, uint64_t byteOffset = 0);
  };

 private:
  uint8_t* GetPlane0() const;
  void SetStoreAndFormatFrom(LImageBuffer& source);
  // Replaces a shared store with a copy of its pixels that this buffer owns.
  bool TakePrivateCopy();

  std::unique_ptr<LImageBufferStore, LImageBufferStoreDisposer> m_store;
  uint64_t m_allocatedRowBytes[3] = {0, 0, 0};
};

// Copies pixels between two buffers of the same code and size.
bool LImageBufferCopyPixels(LImageBuffer& destination, const LImageBuffer& source);
