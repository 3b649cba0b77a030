/*
 * Owns a picture's format, its row bytes and the store with its pixels, which lie in memory or in
 * a GPU texture. Pixel access goes through PrepareData, which reads a texture back or allocates a
 * store when there is just a format, so asking for a pointer can replace the store. Stores may be
 * shared: reading leaves them shared, and GetWritableData takes a private copy first. GPU work is
 * reached through a table of hooks installed from outside, without which those operations fail.
 * The m_allocatedRowBytes values describe the memory layout and are zero on the GPU.
 */
#include "media/image/image_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "core/threads/process_interface.h"
#include "media/image/pixel_walker.h"
#include "media/image/ycbcr.h"

namespace {

// Null until hooks are installed. The release store paired with the acquire load makes the table's
// contents visible to a thread that sees the pointer.
std::atomic<const LImageBufferGPUHooks*> g_gpuHooks{nullptr};

// Allocations must stay below this size.
constexpr uint64_t k4GB = uint64_t(1) << 32;

// Whether rows of these byte counts hold a row of the picture in every
// plane; shorter rows would make every converter write into the next row or
// past the store.
bool RowBytesHoldThePicture(const LImageFormat& format, uint64_t r0, uint64_t r1, uint64_t r2) {
  const LPixelFormat code = format.GetPixelFormat();
  const uint64_t w = uint64_t(int64_t(format.GetWidth()));
  // Half the width rounded up, so an odd last column has its own chroma sample. At width 33 this
  // is 17, and an NV12 chroma row needs 2 * 17 = 34 bytes.
  const uint64_t cw = (w + 1) / 2;
  if (code == kLPixelFormatNV12) return r0 >= w && r1 >= 2 * cw;
  if (format.IsPlanar()) return r0 >= w && r1 >= cw && r2 >= cw;
  // Two pixels share four bytes, so an odd width occupies a full last pair: 5 pixels need 12
  // bytes.
  if (code == kLPixelFormatYUY2) return r0 >= 4 * cw;
  const uint64_t bits = w * uint64_t(LPixelFormatBitsPerPixel(code));
  // Rounds up to whole bytes: 5 pixels of 4 bits are 20 bits and need 3 bytes.
  return r0 >= (bits + 7) / 8;
}

bool IsI420Code(int code) { return code == kLPixelFormatI420 || code == kLPixelFormatI420Full; }

// Zeroes every byte of a new store that no row of the picture covers: the
// padding at the end of each row, the unused last luma row of an NV12
// picture of odd height and the tail of the store. Whole rows are copied,
// compared, hashed and written to files, so those bytes must never carry
// whatever the heap held before.
void ClearOutsideThePicture(const LImageFormat& format, uint8_t* data, uint64_t size) {
  const LPixelFormat code = format.GetPixelFormat();
  const uint64_t w = uint64_t(int64_t(format.GetWidth())), h = uint64_t(int64_t(format.GetHeight()));
  const uint64_t cw = (w + 1) / 2;
  uint64_t at = 0;
  // rows rows of stride bytes from at, of which the first pictureRows hold
  // used bytes of the picture.
  auto plane = [&](uint64_t stride, uint64_t rows, uint64_t pictureRows, uint64_t used) {
    for (uint64_t y = 0; y < rows && at < size; y++, at += stride) {
      // Rows beyond pictureRows keep nothing and are zeroed whole. The minimum with stride stops
      // the used part from reaching into the next row.
      const uint64_t keep = y < pictureRows ? std::min(used, stride) : 0;
      const uint64_t end = std::min(at + stride, size);
      if (at + keep < end) memset(data + at + keep, 0, end - at - keep);
    }
  };
  if (format.IsPlanar()) {
    const bool nv12 = code == kLPixelFormatNV12;
    // The luma plane of NV12 is laid out with an even number of rows. At height 5 there are 6, and
    // since pictureRows is 5 the sixth is cleared.
    plane(format.GetStride(), nv12 ? (h + 1) & ~uint64_t(1) : h, h, w);
    const uint64_t ch = uint64_t(int64_t(format.GetChromaHeight()));
    plane(format.GetStrideU(), ch, ch, nv12 ? 2 * cw : cw);
    if (!nv12) {
      const uint64_t chv = uint64_t(int64_t(format.GetChromaHeightV()));
      plane(format.GetStrideV(), chv, chv, cw);
    }
  } else {
    const uint64_t used = code == kLPixelFormatYUY2 ? 4 * cw : (w * uint64_t(LPixelFormatBitsPerPixel(code)) + 7) / 8;
    plane(format.GetStride(), h, h, used);
  }
  if (at < size) memset(data + at, 0, size - at);
}

}  // namespace

// Keeps the pointer and not a copy, so the table has to stay alive while buffers may use it. Null
// takes the hooks out again.
void LImageBufferSetGPUHooks(const LImageBufferGPUHooks* hooks) { g_gpuHooks.store(hooks, std::memory_order_release); }

const LImageBufferGPUHooks* LImageBufferGetGPUHooks() { return g_gpuHooks.load(std::memory_order_acquire); }

LImageBuffer::LImageBuffer() = default;

// Without allocate the buffer gets a format but no pixels. They come later, from the first pixel
// access or from a GPU operation.
LImageBuffer::LImageBuffer(const LImageFormat& format, bool allocate) {
  if (allocate)
    Allocate(format);
  else
    SetFormat(format);
}

LImageBuffer::~LImageBuffer() = default;

// Goes through TakeFrom, so a store that cannot move is copied. The other buffer is empty
// afterwards in either case.
LImageBuffer::LImageBuffer(LImageBuffer&& other) noexcept { TakeFrom(other); }

LImageBuffer& LImageBuffer::operator=(LImageBuffer&& other) noexcept {
  if (this != &other) TakeFrom(other);
  return *this;
}

bool LImageBuffer::Allocate(const LImageFormat& format) { return AllocateWithStrides(format, 0, 0, 0); }

// Tells whether the present store can serve a new layout. It compares with the current format and
// row bytes, so it has to be asked before either is overwritten.
bool LImageBuffer::CanReuseStore(const LImageFormat& format, uint64_t r0, uint64_t r1, uint64_t r2) const {
  // Pixels another buffer still holds are never overwritten with new ones.
  if (m_store == nullptr || !LImageFormat::IsValid() || IsOnGPU() || m_store->IsShared()) return false;
  if (GetIndirect() != format.GetIndirect()) return false;
  if (GetIndirect() == 1 && !format.IsPlanar()) return false;
  // The current layout was allocated, so its products fit; a new one that
  // does not fit is never reused.
  const uint64_t current0 = uint64_t(int64_t(GetHeight())) * m_allocatedRowBytes[0];
  uint64_t needed0 = 0;
  if (__builtin_mul_overflow(uint64_t(int64_t(format.GetHeight())), r0, &needed0)) return false;
  // The luma plane must fit and use at least half of what is there, so a small picture does not
  // hold on to a large block. A 64 x 48 picture with 256-byte rows has 12288 bytes and is reused
  // for 6144 to 12288.
  if (needed0 > current0 || needed0 < current0 / 2) return false;
  const uint64_t curU = uint64_t(int64_t(GetChromaHeight())) * m_allocatedRowBytes[1];
  const uint64_t curV = uint64_t(int64_t(GetChromaHeightV())) * m_allocatedRowBytes[2];
  uint64_t newU = 0, newV = 0;
  if (format.IsPlanar()) {
    if (__builtin_mul_overflow(uint64_t(int64_t(format.GetChromaHeight())), r1, &newU) ||
        __builtin_mul_overflow(uint64_t(int64_t(format.GetChromaHeightV())), r2, &newV))
      return false;
  }
  // Indirect planes are separate blocks, so each must fit by itself. In a single block the planes
  // can shift, so there the sum counts.
  if (GetIndirect() == 1) return newU <= curU && newV <= curV;
  uint64_t newSum = 0;
  if (__builtin_add_overflow(newU, newV, &newSum)) return false;
  return newSum <= curU + curV;
}

// Zero row bytes stand for the format's default. On success the buffer has the given format and a
// memory store; a new store is cleared outside the picture, a reused one keeps its old bytes. On
// failure the buffer ends up empty, and the previous picture is gone.
bool LImageBuffer::AllocateWithStrides(const LImageFormat& format, uint64_t r0, uint64_t r1, uint64_t r2) {
  if (format.IsValid()) {
    if (r0 == 0) r0 = format.GetDefaultStride();
    if (format.IsPlanar()) {
      if (r1 == 0) r1 = format.GetDefaultStrideU();
      if (r2 == 0) r2 = format.GetDefaultStrideV();
    }
    if (!RowBytesHoldThePicture(format, r0, r1, r2)) {
      LImageFormat::Reset();
      m_store.reset();
      m_allocatedRowBytes[0] = m_allocatedRowBytes[1] = m_allocatedRowBytes[2] = 0;
      return false;
    }
    const bool reuse = CanReuseStore(format, r0, r1, r2);
    // The format assignment below overwrites this flag, but a reused store still has its old
    // arrangement, so the flag is put back afterwards.
    const int indirect = GetIndirect();
    static_cast<LImageFormat&>(*this) = format;
    // Must come before GetRequiredSize, which computes from the row bytes set here.
    SetStrides(r0, r1, r2);
    if (reuse) {
      SetIndirect(indirect);
      return true;
    }
    // The old store is released before the new one is requested, so both need not fit in memory
    // together.
    m_store.reset();
    const uint64_t size = GetRequiredSize();
    // Also stops an overflowing size, which GetRequiredSize reports as UINT64_MAX.
    if (size < k4GB) {
      m_store.reset(new (std::nothrow) LImageBufferMemoryStore(size));
      SetIndirect(0);
      if (m_store != nullptr && m_store->GetData() != nullptr) {
        ClearOutsideThePicture(*this, m_store->GetData(), size);
        return true;
      }
    }
  }
  LImageFormat::Reset();
  m_store.reset();
  m_allocatedRowBytes[0] = m_allocatedRowBytes[1] = m_allocatedRowBytes[2] = 0;
  return false;
}

bool LImageBuffer::AllocateAligned(const LImageFormat& format, uint64_t alignment) {
  if (alignment == 0) {
    Reset();
    return false;
  }
  // Built from code and dimensions alone, so row bytes carried by the caller's format do not enter
  // the alignment.
  LImageFormat fresh(format.GetPixelFormat(), format.GetWidth(), format.GetHeight());
  if (alignment == 1) return AllocateWithStrides(fresh, 0, 0, 0);
  // Raises the alignment to the next power of two, for instance 24 to 32. The bound at 2^62 ends
  // the loop before the shift could run out of bits and leave a at zero.
  uint64_t a = 1;
  while (a < alignment && a < (uint64_t(1) << 62)) a <<= 1;
  fresh.AlignStrides(a);
  return AllocateWithStrides(fresh, fresh.LImageFormat::GetStride(), fresh.LImageFormat::GetStrideU(),
                             fresh.LImageFormat::GetStrideV());
}

// Changes the format without allocating. The store survives if code and size are the same and the
// new layout fits, if the picture is on the GPU, or if CanReuseStore accepts the layout. Otherwise
// it is dropped, and the next pixel access makes a new one. A kept memory store is then read with
// the new row bytes.
void LImageBuffer::SetFormat(const LImageFormat& format) {
  bool keep = false;
  if (m_store != nullptr && format.IsValid() && format.GetIndirect() == GetIndirect()) {
    if ((format.GetPixelFormat() == GetPixelFormat() && IsSameSize(format) &&
         format.GetImageSize() <= GetRequiredSize()) ||
        IsOnGPU())
      keep = true;
    else
      keep = CanReuseStore(format, format.LImageFormat::GetStride(), format.LImageFormat::GetStrideU(),
                           format.LImageFormat::GetStrideV());
  }
  if (!keep) m_store.reset();
  static_cast<LImageFormat&>(*this) = format;
  // Asked after the store decision, because a texture has no row bytes in memory while a memory
  // store or an empty buffer takes those of the format.
  if (IsOnGPU()) {
    m_allocatedRowBytes[0] = m_allocatedRowBytes[1] = m_allocatedRowBytes[2] = 0;
  } else {
    m_allocatedRowBytes[0] = LImageFormat::GetStride();
    m_allocatedRowBytes[1] = LImageFormat::GetStrideU();
    m_allocatedRowBytes[2] = LImageFormat::GetStrideV();
  }
}

// Keeps the format's row bytes and m_allocatedRowBytes in step. It neither checks the values nor
// touches the store, so the caller makes sure that they match the memory.
void LImageBuffer::SetStrides(uint64_t r0, uint64_t r1, uint64_t r2) {
  if (IsPlanar()) {
    // Saved and restored so that setting the plane layout cannot change how the store is
    // addressed.
    const int indirect = GetIndirect();
    SetPlaneLayout(r0, r1, r2);
    SetIndirect(indirect);
    m_allocatedRowBytes[0] = LImageFormat::GetStride();
    m_allocatedRowBytes[1] = LImageFormat::GetStrideU();
    m_allocatedRowBytes[2] = LImageFormat::GetStrideV();
  } else {
    m_rowBytes[0] = r0;
    m_allocatedRowBytes[0] = r0;
    m_allocatedRowBytes[1] = m_allocatedRowBytes[2] = 0;
  }
}

// Takes over the store and derives the chroma row bytes from the luma row. A luma row of 33 bytes
// gives 34 for NV12, rounded up to whole pairs, and 17 for each I420 chroma plane. Stores whose
// planes follow another rule need AttachStoreWithStrides.
void LImageBuffer::AttachStore(const LImageFormat& format, LImageBufferStore* store, uint64_t rowBytes0) {
  static_cast<LImageFormat&>(*this) = format;
  m_allocatedRowBytes[0] = rowBytes0;
  m_allocatedRowBytes[1] = m_allocatedRowBytes[2] = 0;
  if (GetPixelFormat() == kLPixelFormatNV12) {
    m_allocatedRowBytes[1] = (rowBytes0 + 1) & ~uint64_t(1);
  } else if (IsI420Code(GetPixelFormat())) {
    m_allocatedRowBytes[1] = m_allocatedRowBytes[2] = (rowBytes0 + 1) / 2;
  }
  SetStore(store);
  // A memory store whose allocation failed has no data. The buffer is emptied, which also lets go
  // of the store.
  if (store != nullptr && store->GetKind() == kLImageBufferStoreMemory && store->GetData() == nullptr) Reset();
}

void LImageBuffer::AttachStoreWithStrides(const LImageFormat& format, LImageBufferStore* store, uint64_t rowBytes0,
                                          uint64_t rowBytes1, uint64_t rowBytes2) {
  static_cast<LImageFormat&>(*this) = format;
  if (IsPlanar())
    SetStrides(rowBytes0, rowBytes1, rowBytes2);
  else
    SetStrides(rowBytes0, 0, 0);
  SetStore(store);
  if (store != nullptr && store->GetKind() == kLImageBufferStoreMemory && store->GetData() == nullptr) Reset();
}

// Row bytes are set to zero because a texture has no layout in memory. ReadBackFromGPU fills them
// in again from the picture it receives.
void LImageBuffer::AttachGPUStore(const LImageFormat& format, LImageBufferStore* store) {
  static_cast<LImageFormat&>(*this) = format;
  SetIndirect(0);
  m_allocatedRowBytes[0] = m_allocatedRowBytes[1] = m_allocatedRowBytes[2] = 0;
  SetStore(store);
}

void LImageBuffer::SetStore(LImageBufferStore* store) {
  // Attaching the store already held does nothing, so it is not released on the way.
  if (store == m_store.get()) return;
  m_store.reset(store);
}

// Drops the pixels but keeps the format, unlike Reset. The next pixel access allocates and fills a
// new picture of that format.
void LImageBuffer::Release() { m_store.reset(); }

void LImageBuffer::Reset() {
  LImageFormat::Reset();
  m_store.reset();
  m_allocatedRowBytes[0] = m_allocatedRowBytes[1] = m_allocatedRowBytes[2] = 0;
}

bool LImageBuffer::MatchesStore(int kind, uint64_t parameter) const {
  return m_store != nullptr && m_store->Matches(kind, parameter);
}

uint64_t LImageBuffer::GetRequiredSize() const {
  // Row bytes come from callers: a sum that does not fit answers the largest
  // value, which no allocation accepts, instead of wrapping to a small one.
  uint64_t lumaRows = uint64_t(int64_t(GetHeight()));
  // Counts the padding row of an odd-height NV12 picture, as GetPlaneUData does when it steps over
  // the luma plane.
  if (GetPixelFormat() == kLPixelFormatNV12 && (lumaRows & 1)) ++lumaRows;
  uint64_t size = 0;
  if (__builtin_mul_overflow(lumaRows, m_allocatedRowBytes[0], &size)) return UINT64_MAX;
  if (IsPlanar()) {
    uint64_t u = 0, v = 0;
    if (__builtin_mul_overflow(uint64_t(int64_t(GetChromaHeight())), m_allocatedRowBytes[1], &u) ||
        __builtin_mul_overflow(uint64_t(int64_t(GetChromaHeightV())), m_allocatedRowBytes[2], &v) ||
        __builtin_add_overflow(size, u, &size) || __builtin_add_overflow(size, v, &size))
      return UINT64_MAX;
  }
  return size;
}

// Answers 0 when the size does not fit, including the UINT64_MAX that marks an overflow.
uint32_t LImageBuffer::GetSize32() const {
  uint64_t size = GetRequiredSize();
  return size < 0xFFFFFFFFu ? uint32_t(size) : 0;
}

uint8_t* LImageBuffer::GetPlane0() const {
  if (m_store == nullptr || !LImageFormat::IsValid()) return nullptr;
  uint8_t* data = m_store->GetData();
  if (data == nullptr) return nullptr;
  // An indirect store begins with a table of plane pointers instead of pixels, and entry 0 is the
  // first plane.
  if (GetIndirect() == 1) return reinterpret_cast<uint8_t**>(data)[0];
  return data;
}

// Pixel access may allocate (format-only buffers) or read back (GPU buffers):
// the buffer's visible contents do not change, so the read accessors are
// const and prepare through a cast.
const uint8_t* LImageBuffer::GetData() const {
  // Preparation is skipped when the pixels are already in memory, so repeated reads cost little
  // and leave a shared store shared.
  if (m_store == nullptr || m_store->GetData() == nullptr || IsOnGPU()) {
    if (!const_cast<LImageBuffer*>(this)->PrepareData()) return nullptr;
  }
  return GetPlane0();
}

// Prepares first, so the sharing test applies to the store that will be written. The private copy
// can have another address and other row bytes, so pointers and strides fetched earlier must not
// be used after this call.
uint8_t* LImageBuffer::GetWritableData() {
  if (!PrepareData()) return nullptr;
  if (IsShared() && !TakePrivateCopy()) return nullptr;
  return GetPlane0();
}

bool LImageBuffer::TakePrivateCopy() {
  LImageBuffer own;
  // The copy starts from an empty buffer and so gets its own store. If it fails, this buffer still
  // holds the shared picture.
  if (!own.CopyFrom(*this) || !own.IsValid()) return false;
  SetStoreAndFormatFrom(own);
  return true;
}

const uint8_t* LImageBuffer::GetLastRowData() const {
  const uint8_t* data = GetData();
  if (data == nullptr || GetHeight() < 1) return nullptr;
  return data + uint64_t(GetHeight() - 1) * m_allocatedRowBytes[0];
}

// Returns a pointer that can be written through, but does not separate a shared store. Writers
// call GetWritableData first, as FillWithStopCheck and LImageBufferCopyPixels do.
uint8_t* LImageBuffer::GetPlaneUData() const {
  const uint8_t* data = GetData();
  if (data == nullptr) return nullptr;
  if (GetIndirect() == 1) return reinterpret_cast<uint8_t**>(m_store->GetData())[1];
  uint64_t rows = uint64_t(GetHeight());
  // The chroma plane of NV12 begins after an even number of luma rows: at height 5 it starts at
  // row 6.
  if (GetPixelFormat() == kLPixelFormatNV12) rows = (rows + 1) & ~uint64_t(1);
  return const_cast<uint8_t*>(data) + rows * m_allocatedRowBytes[0];
}

uint8_t* LImageBuffer::GetPlaneVData() const {
  const uint8_t* data = GetData();
  if (data == nullptr) return nullptr;
  if (GetIndirect() == 1) return reinterpret_cast<uint8_t**>(m_store->GetData())[2];
  // The third plane follows luma and U directly. The luma rows are not rounded up here, unlike for
  // NV12, which has no separate V plane.
  return const_cast<uint8_t*>(data) + uint64_t(GetHeight()) * m_allocatedRowBytes[0] +
         uint64_t(GetChromaHeight()) * m_allocatedRowBytes[1];
}

uint8_t* LImageBuffer::GetPlaneULastRowData() const {
  uint8_t* plane = GetPlaneUData();
  if (plane == nullptr || GetChromaHeight() < 1) return nullptr;
  return plane + uint64_t(GetChromaHeight() - 1) * m_allocatedRowBytes[1];
}

uint8_t* LImageBuffer::GetPlaneVLastRowData() const {
  uint8_t* plane = GetPlaneVData();
  if (plane == nullptr || GetChromaHeightV() < 1) return nullptr;
  return plane + uint64_t(GetChromaHeightV() - 1) * m_allocatedRowBytes[2];
}

// Ensures that the pixels are in memory, and may replace the store to do so. A texture is read
// back, a store already in memory is kept, and a buffer with just a format gets a new store filled
// with one colour. False means that no pixels can be had.
bool LImageBuffer::PrepareData() {
  if (IsOnGPU()) {
    if (ReadBackFromGPU()) return true;
    // After a failed read-back the texture is given up and the code below continues as for a
    // buffer with just a format, so the result is a freshly filled picture and not the texture's
    // contents.
    m_store.reset();
  }
  if (LImageFormat::IsValid()) {
    if (m_store != nullptr) return m_store->GetData() != nullptr;
    const uint64_t size = GetDefaultImageSize();
    if (size == 0 || size >= k4GB) return false;
    LImageBufferMemoryStore* store = new (std::nothrow) LImageBufferMemoryStore(size);
    if (store == nullptr) return false;
    if (store->GetData() == nullptr) {
      delete store;
      return false;
    }
    // Rebuilt from code and dimensions so that it matches the default size allocated above,
    // whatever row bytes the format carried.
    LImageFormat layout(GetPixelFormat(), GetWidth(), GetHeight());
    LImageBuffer temporary;
    // The temporary owns the store from here on. Filling through it works because it already has a
    // store, so Fill's own call to PrepareData does not allocate again.
    temporary.AttachStoreWithStrides(layout, store, layout.GetDefaultStride(), layout.GetDefaultStrideU(),
                                     layout.GetDefaultStrideV());
    // Opaque magenta: B, R and alpha are 0xFF and G is 0.
    temporary.Fill(0xFFFF00FFu);
    m_store = std::move(temporary.m_store);
    SetIndirect(0);
    SetStrides(layout.GetDefaultStride(), layout.GetDefaultStrideU(), layout.GetDefaultStrideV());
    return true;
  }
  return m_store != nullptr && m_store->GetData() != nullptr;
}

// Does nothing and succeeds for a picture already in memory. Otherwise the hook writes into a
// temporary that replaces the texture after success, so on failure the buffer is still on the GPU.
bool LImageBuffer::ReadBackFromGPU() {
  if (!LImageFormat::IsValid()) return false;
  if (!IsOnGPU()) return true;
  const LImageBufferGPUHooks* hooks = LImageBufferGetGPUHooks();
  if (hooks == nullptr || hooks->readBack == nullptr) return false;
  LImageBuffer temporary;
  if (!hooks->readBack(temporary, *this) || !temporary.IsValid()) return false;
  SetStoreAndFormatFrom(temporary);
  return true;
}

// Moves the store out but leaves the source's format and row bytes behind. Callers therefore
// discard the source or reset it, as TakeFrom does.
void LImageBuffer::SetStoreAndFormatFrom(LImageBuffer& source) {
  static_cast<LImageFormat&>(*this) = static_cast<const LImageFormat&>(source);
  for (int i = 0; i < 3; ++i) m_allocatedRowBytes[i] = source.m_allocatedRowBytes[i];
  m_store = std::move(source.m_store);
}

// Fails without changing the buffer when no hook is installed, so callers need a path in memory.
bool LImageBuffer::AllocateOnGPU(const LImageFormat& format) {
  const LImageBufferGPUHooks* hooks = LImageBufferGetGPUHooks();
  if (hooks == nullptr || hooks->allocate == nullptr) return false;
  return hooks->allocate(*this, format);
}

bool LImageBuffer::CopyOnGPU(const LImageBuffer& source) {
  const LImageBufferGPUHooks* hooks = LImageBufferGetGPUHooks();
  if (hooks == nullptr || hooks->copyOnGPU == nullptr) return false;
  return hooks->copyOnGPU(*this, source);
}

bool LImageBuffer::CopyFrom(const LImageBuffer& source) {
  if (source.m_store == nullptr) return false;
  if (source.m_store == m_store) return true;
  // A destination with the same code and size and an unshared, direct store keeps its own row
  // bytes and its place in memory or on the GPU. In the other cases it gets a new store: a copy of
  // a texture stays on the GPU, and a copy of a memory picture uses default row bytes instead of
  // the source's.
  if (m_store == nullptr || !LImageFormat::IsValid() || GetPixelFormat() != source.GetPixelFormat() ||
      !IsSameSize(source) || GetIndirect() == 1 || m_store->IsShared()) {
    if (source.IsOnGPU()) return CopyOnGPU(source);
    if (!AllocateWithStrides(source.GetFormat(), 0, 0, 0) || !IsValid()) return false;
  }
  return LImageBufferCopyPixels(*this, source);
}

// Makes this buffer a second holder of the source's store, without copying pixels where the kind
// of store allows it. Later writes through GetWritableData separate the two again.
bool LImageBuffer::ShareFrom(const LImageBuffer& source) {
  if (&source == this) return source.m_store != nullptr;
  if (source.m_store == nullptr || !source.LImageFormat::IsValid()) return false;
  // Heap pictures and lent grabs go back to their owner only when the last
  // holder lets them go; textures and decoder frames have owners of their
  // own that may use them again, so those pixels are copied.
  const int kind = source.m_store->GetKind();
  if (kind != kLImageBufferStoreMemory && kind != kLImageBufferStoreLent) return CopyFrom(source);
  // The reference is added before the old store is let go, so the count already covers this holder
  // if both are the same store.
  source.m_store->AddRef();
  m_store.reset(source.m_store.get());
  static_cast<LImageFormat&>(*this) = static_cast<const LImageFormat&>(source);
  for (int i = 0; i < 3; ++i) m_allocatedRowBytes[i] = source.m_allocatedRowBytes[i];
  return true;
}

namespace {

// Copies the given number of bytes per row and leaves the rest of each destination row as it was.
bool CopyPlaneRows(uint8_t* dst, uint64_t dstStride, const uint8_t* src, uint64_t srcStride, uint64_t bytes,
                   int rows) {
  if (dst == nullptr || src == nullptr) return false;
  for (int y = 0; y < rows; ++y) std::memcpy(dst + uint64_t(y) * dstStride, src + uint64_t(y) * srcStride, bytes);
  return true;
}

}  // namespace

// Copies between pictures of equal code and size, with each side in memory or on the GPU. The
// destination keeps its row bytes, unless it was a texture that had to be moved to memory or a
// shared store that had to be separated.
bool LImageBufferCopyPixels(LImageBuffer& destination, const LImageBuffer& source) {
  if (destination.GetStore() != nullptr && destination.GetStore() == source.GetStore()) return true;
  if (destination.GetStore() == nullptr || source.GetStore() == nullptr) return false;
  if (destination.GetPixelFormat() != source.GetPixelFormat() || !destination.IsSameSize(source)) return false;
  const LImageBufferGPUHooks* hooks = LImageBufferGetGPUHooks();
  if (source.IsOnGPU()) {
    if (destination.IsOnGPU()) return destination.CopyOnGPU(source);
    if (hooks == nullptr || hooks->readBack == nullptr) return false;
    return hooks->readBack(destination, source);
  }
  if (destination.IsOnGPU()) {
    if (destination.CopyOnGPU(source) && destination.IsValid()) return true;
    // The format is saved because Reset clears it. When the upload fails, the destination is
    // rebuilt in memory and filled by the code below.
    LImageFormat own = destination.GetFormat();
    destination.Reset();
    if (!destination.Allocate(own)) return false;
  }
  const uint8_t* src = source.GetData();
  // Fetched before the strides are compared, since separating a shared store can change the
  // destination's row bytes.
  uint8_t* dst = destination.GetWritableData();
  if (src == nullptr || dst == nullptr) return false;
  const LPixelFormat code = source.GetPixelFormat();
  const int width = source.GetWidth();
  const int height = source.GetHeight();
  // With the same direct layout on both sides one copy covers the whole block, padding included.
  if (source.GetIndirect() == 0 && destination.GetIndirect() == 0 && source.GetStride() == destination.GetStride() &&
      source.GetStrideU() == destination.GetStrideU() && source.GetStrideV() == destination.GetStrideV()) {
    std::memcpy(dst, src, source.GetSize32());
    return true;
  }
  if (!LPixelFormatIsPlanar(code)) {
    // The shorter of the two rows bounds the copy, so neither buffer is overrun when one has more
    // padding.
    const uint64_t bytes = source.GetStride() < destination.GetStride() ? source.GetStride() : destination.GetStride();
    return CopyPlaneRows(dst, destination.GetStride(), src, source.GetStride(), bytes, height);
  }
  const uint64_t w = uint64_t(width);
  const uint64_t c = (uint64_t(width) + 1) / 2;
  const int ch = source.GetChromaHeight();
  if (IsI420Code(code)) {
    if (source.GetStride() < w || destination.GetStride() < w || source.GetStrideU() < c ||
        destination.GetStrideU() < c || source.GetStrideV() < c || destination.GetStrideV() < c)
      return false;
    return CopyPlaneRows(dst, destination.GetStride(), src, source.GetStride(), w, height) &&
           CopyPlaneRows(destination.GetPlaneUData(), destination.GetStrideU(), source.GetPlaneUData(),
                         source.GetStrideU(), c, ch) &&
           CopyPlaneRows(destination.GetPlaneVData(), destination.GetStrideV(), source.GetPlaneVData(),
                         source.GetStrideV(), c, source.GetChromaHeightV());
  }
  // NV12 with differing row bytes: row by row, as long as both rows hold the
  // picture.
  const uint64_t uv = 2 * c;
  if (source.GetStride() < w || destination.GetStride() < w || source.GetStrideU() < uv ||
      destination.GetStrideU() < uv)
    return false;
  return CopyPlaneRows(dst, destination.GetStride(), src, source.GetStride(), w, height) &&
         CopyPlaneRows(destination.GetPlaneUData(), destination.GetStrideU(), source.GetPlaneUData(),
                       source.GetStrideU(), uv, ch);
}

// A movable store changes hands, another kind is copied. The source ends empty in either case. If
// the source has no store or no valid format, this buffer keeps the picture it had.
void LImageBuffer::TakeFrom(LImageBuffer& source) {
  if (&source == this) return;
  if (source.m_store != nullptr && source.LImageFormat::IsValid()) {
    if (source.m_store->IsMovable())
      SetStoreAndFormatFrom(source);
    else
      CopyFrom(source);
  }
  source.Reset();
}

void LImageBuffer::Swap(LImageBuffer& other) {
  if (&other == this) return;
  // A store that cannot move has to be copied. The copy goes into a temporary first, because other
  // is overwritten by the next step. The temporary is a plain memory picture, so the indirect flag
  // is cleared for it.
  if (other.m_store != nullptr && !other.m_store->IsMovable()) {
    LImageBuffer temporary;
    LImageFormat plain = other.GetFormat();
    plain.SetIndirect(0);
    temporary.AllocateWithStrides(plain, other.GetStride(), other.GetStrideU(), other.GetStrideV());
    LImageBufferCopyPixels(temporary, other);
    other.TakeFrom(*this);
    TakeFrom(temporary);
    return;
  }
  // The mirrored case: this buffer's pixels are saved before it takes over the other's.
  if (m_store != nullptr && !m_store->IsMovable()) {
    LImageBuffer temporary;
    LImageFormat plain = GetFormat();
    plain.SetIndirect(0);
    temporary.AllocateWithStrides(plain, GetStride(), GetStrideU(), GetStrideV());
    LImageBufferCopyPixels(temporary, *this);
    TakeFrom(other);
    other.TakeFrom(temporary);
    return;
  }
  std::swap(static_cast<LImageFormat&>(*this), static_cast<LImageFormat&>(other));
  std::swap(m_store, other.m_store);
  for (int i = 0; i < 3; ++i) std::swap(m_allocatedRowBytes[i], other.m_allocatedRowBytes[i]);
}

// Wraps the progress object in a plain function pointer with a context. The lambda captures
// nothing because it has to convert to such a pointer. Without a progress object the fill runs
// unconditionally.
int LImageBuffer::FillWithProgress(LProcessInterface* progress, const uint8_t colour[4]) {
  LImageStopCheck stop;
  if (progress != nullptr) {
    stop.isToStop = [](void* context) { return static_cast<LProcessInterface*>(context)->IsToStop(); };
    stop.context = progress;
  }
  return FillWithStopCheck(colour, stop);
}

int LImageBuffer::Fill(const uint8_t colour[4]) { return FillWithStopCheck(colour, LImageStopCheck()); }

// Answers 0 when filled, 1 when stopped part way, leaving the picture partly filled, and 2 when
// there are no pixels to write. The colour comes as B, G, R, A bytes.
int LImageBuffer::FillWithStopCheck(const uint8_t colour[4], const LImageStopCheck& stop) {
  if (m_store == nullptr || !LImageFormat::IsValid()) return 2;
  const uint8_t b = colour[0], g = colour[1], r = colour[2], a = colour[3];
  if (IsOnGPU()) {
    const LImageBufferGPUHooks* hooks = LImageBufferGetGPUHooks();
    // The hook takes colour on a 16-bit scale, so 255 is passed as 65280, and alpha as a byte. If
    // it fails, GetWritableData further down brings the picture into memory and the fill goes on
    // there.
    if (hooks != nullptr && hooks->clear != nullptr && hooks->clear(*this, r * 256, g * 256, b * 256, a)) return 0;
  }
  const int code = GetPixelFormat();
  const int height = GetHeight();
  // Rows between two stop checks: a hundredth of the height, but at least 500. A height of 480 is
  // filled without a check in the row loops, and one of 60000 is checked every 600 rows.
  const int interval = height / 100 > 500 ? height / 100 : 500;
  // Relies on the YCbCr codes forming one unbroken range from YUY2 to NV12. A new code placed
  // between them would take this branch.
  if (code >= kLPixelFormatYUY2 && code <= kLPixelFormatNV12) {
    uint8_t y, cb, cr;
    if (code == kLPixelFormatI420Full) {
      y = LRGBToYFullRange(r, g, b);
      cb = LRGBToCbFullRange(r, g, b, 0);
      cr = LRGBToCrFullRange(r, g, b, 0);
    } else {
      y = LRGBToYVideoRange(r, g, b);
      cb = LRGBToCbVideoRange(r, g, b, 0);
      cr = LRGBToCrVideoRange(r, g, b, 0);
    }
    // Called before the chroma pointers are fetched, so that a shared store is already separated
    // and they point into the private copy.
    uint8_t* plane0 = GetWritableData();
    if (plane0 == nullptr) return 2;
    if (IsI420Code(code)) {
      uint8_t* u = GetPlaneUData();
      uint8_t* v = GetPlaneVData();
      if (u == nullptr || v == nullptr) return 2;
      std::memset(plane0, y, m_allocatedRowBytes[0] * uint64_t(height));
      if (stop.IsToStop()) return 1;
      std::memset(u, cb, m_allocatedRowBytes[1] * uint64_t(GetChromaHeight()));
      if (stop.IsToStop()) return 1;
      std::memset(v, cr, m_allocatedRowBytes[2] * uint64_t(GetChromaHeightV()));
      return 0;
    }
    if (code == kLPixelFormatNV12) {
      uint8_t* uv = GetPlaneUData();
      if (uv == nullptr) return 2;
      // Covers the picture's rows. The padding row of an odd height is not written and keeps the
      // zero it got at allocation.
      std::memset(plane0, y, m_allocatedRowBytes[0] * uint64_t(height));
      const int pairs = GetChromaWidth();
      for (int j = 0; j < GetChromaHeight(); ++j) {
        uint8_t* row = uv + uint64_t(j) * m_allocatedRowBytes[1];
        for (int i = 0; i < pairs; ++i) {
          row[2 * i] = cb;
          row[2 * i + 1] = cr;
        }
      }
      return 0;
    }
    const int groups = GetWidth() / 2;
    for (int j = 0; j < height; ++j) {
      uint8_t* row = plane0 + uint64_t(j) * m_allocatedRowBytes[0];
      for (int i = 0; i < groups; ++i) {
        row[4 * i] = y;
        row[4 * i + 1] = cb;
        row[4 * i + 2] = y;
        row[4 * i + 3] = cr;
      }
      if ((j + 1) % interval == 0 && stop.IsToStop()) return 1;
    }
    return 0;
  }
  const bool hasAlpha = code == 0 || code == 3 || code == 5 || code == 7;
  uint8_t* data = GetWritableData();
  if (data == nullptr) return 2;
  // When each byte to be stored is zero, one memset does the work. Without an alpha channel the
  // alpha value does not matter, so opaque black qualifies there too.
  if ((b | g | r | a) == 0 || ((b | g | r) == 0 && !hasAlpha)) {
    std::memset(data, 0, GetSize32());
    return 0;
  }
  LImagePixelWriteRoutine write = LGetPixelWriteRoutine(code);
  const int bytesPerPixel = LPixelWalkerBytesPerPixel(code);
  // Only the first row is converted pixel by pixel. The loop below copies it, padding included, to
  // the other rows.
  for (int x = 0; x < GetWidth(); ++x) write(data + uint64_t(x) * bytesPerPixel, colour);
  const uint64_t stride = m_allocatedRowBytes[0];
  for (int n = 1; n < height; ++n) {
    if ((n + 1) % interval == 0 && stop.IsToStop()) return 1;
    std::memcpy(data + uint64_t(n) * stride, data, stride);
  }
  return 0;
}

void LImageBuffer::ClearToBlack() {
  if (m_store == nullptr || !LImageFormat::IsValid()) return;
  if (IsOnGPU()) {
    const LImageBufferGPUHooks* hooks = LImageBufferGetGPUHooks();
    if (hooks != nullptr && hooks->clear != nullptr && hooks->clear(*this, 0, 0, 0, 0)) return;
  }
  // Zero bytes mean black in these codes, with alpha 0 where there is one. In the YCbCr codes
  // black has chroma 128, so those go through Fill, which converts the colour.
  if (GetPixelFormat() >= 0 && GetPixelFormat() <= 7) {
    uint8_t* data = GetWritableData();
    if (data != nullptr) std::memset(data, 0, GetSize32());
    return;
  }
  Fill(0u);
}

// Row iterators.

bool LImageBuffer::RowIterator::Begin(LImageBuffer& image, uint64_t byteOffset) {
  // Clearing first leaves the iterator invalid on each early return, so a loop over it does not
  // use rows of an earlier picture.
  Clear();
  // The pixels must be in memory before the row bytes are tested, because those are zero while the
  // picture is on the GPU. A buffer without a store is refused instead of being allocated.
  if (image.m_store == nullptr || !image.LImageFormat::IsValid() || !image.PrepareData()) return false;
  if (image.m_allocatedRowBytes[0] == 0) return false;
  uint8_t* start = image.GetWritableData();
  // Computed after GetWritableData, since a private copy may have other row bytes than the shared
  // store had.
  uint8_t* last = start ? start + uint64_t(image.GetHeight() - 1) * image.m_allocatedRowBytes[0] : nullptr;
  Set(start, last, image.m_allocatedRowBytes[0], byteOffset);
  return IsValid();
}

bool LImageBuffer::ConstRowIterator::Begin(const LImageBuffer& image, uint64_t byteOffset) {
  Clear();
  if (image.m_store == nullptr || !image.LImageFormat::IsValid()) return false;
  // Zero row bytes are accepted here for a GPU picture, as GetData reads it back and sets them;
  // they are tested again after that.
  if (image.m_allocatedRowBytes[0] == 0 && !image.IsOnGPU()) return false;
  const uint8_t* start = image.GetData();
  if (start == nullptr || image.m_allocatedRowBytes[0] == 0) return false;
  Set(start, image.GetLastRowData(), image.m_allocatedRowBytes[0], byteOffset);
  return IsValid();
}

bool LImageBuffer::PlaneURowIterator::Begin(const LImageBuffer& image, uint64_t byteOffset) {
  Clear();
  // GetData is called ahead of Set because the order in which arguments are evaluated is not
  // fixed: a read-back in the middle could leave the row bytes at their old zero.
  if (image.m_store == nullptr || !image.LImageFormat::IsValid() || image.GetData() == nullptr) return false;
  Set(image.GetPlaneUData(), image.GetPlaneULastRowData(), image.m_allocatedRowBytes[1], byteOffset);
  return IsValid();
}

bool LImageBuffer::PlaneVRowIterator::Begin(const LImageBuffer& image, uint64_t byteOffset) {
  Clear();
  // As for the U plane, the picture has to be in memory before its row bytes are read.
  if (image.m_store == nullptr || !image.LImageFormat::IsValid() || image.GetData() == nullptr) return false;
  Set(image.GetPlaneVData(), image.GetPlaneVLastRowData(), image.m_allocatedRowBytes[2], byteOffset);
  return IsValid();
}
