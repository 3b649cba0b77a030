/*
 * Checks how a picture gets, keeps, shares and loses its pixel store, and that fills, copies and
 * row iterators stay inside it. Most tests lay out a small picture, write known bytes and read
 * them back at offsets worked out from the row bytes. Store addresses and the process-wide
 * allocation count tell reuse from a new allocation. Decoder frames are played by a class that
 * only counts references, so a test can see when a store lets its frame go.
 */
#include "media/image/image_buffer.h"

#include "core/threads/process_interface.h"
#include "media/image/pixel_walker.h"
#include "media/image/ycbcr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A decoder frame stand-in: three heap planes and a reference count.
class TestFrame : public LImageFrameHandle {
 public:
  // A 5 x 3 frame gets 15 luma bytes and 3 x 2 = 6 in each chroma plane, odd sizes rounding up.
  // Members are initialised in declaration order, so u must stay declared before v, which takes
  // its size.
  TestFrame(int width, int height) : y(size_t(width) * height, 0x10), u(size_t((width + 1) / 2) * ((height + 1) / 2), 0x80), v(u.size(), 0x90) {
    planes[0] = y.data();
    planes[1] = u.data();
    planes[2] = v.data();
  }
  void Retain() override { ++references; }
  void Release() override { --references; }
  uint8_t** GetPlaneTable() override { return planes; }
  std::vector<uint8_t> y, u, v;
  uint8_t* planes[3];
  // Starts at 0, not 1: the store's own Retain is then the only reference, and 0 afterwards means
  // the store has released the frame. The frame never deletes itself.
  int references = 0;
};

// Asks to stop at every poll and counts the polls in the int behind context.
bool AlwaysStop(void* context) {
  ++*static_cast<int*>(context);
  return true;
}

}  // namespace

TEST(ImageBuffer, FirstAccessGivesOpaqueMagenta) {
  LImageBuffer image(LImageFormat(0, 3, 2), false);
  EXPECT_FALSE(image.IsValid());
  const uint8_t* p = image.GetData();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(image.IsValid());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  // Three pixels of 4 bytes fill a 12-byte row without padding, so both rows can be read as one
  // run of six pixels.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(p[4 * i + 0], 0xFF);
    EXPECT_EQ(p[4 * i + 1], 0x00);
    EXPECT_EQ(p[4 * i + 2], 0xFF);
    EXPECT_EQ(p[4 * i + 3], 0xFF);
  }
  LImageBuffer yuv(LImageFormat(9, 3, 3), false);
  ASSERT_NE(yuv.GetData(), nullptr);
  // Magenta in video range: Y 106, Cb 202, Cr 222.
  EXPECT_EQ(yuv.GetData()[0], 106);
  EXPECT_EQ(yuv.GetPlaneUData()[0], 202);
  EXPECT_EQ(yuv.GetPlaneVData()[0], 222);
}

TEST(ImageBuffer, StoreReuse) {
  LImageBuffer image;
  ASSERT_TRUE(image.Allocate(LImageFormat(0, 1920, 1080)));
  const LImageBufferStore* store = image.GetStore();
  const uint64_t allocations = LImageBufferGetStoreAllocationCount();
  ASSERT_TRUE(image.Allocate(LImageFormat(0, 1920, 1080)));
  EXPECT_EQ(image.GetStore(), store);
  EXPECT_EQ(LImageBufferGetStoreAllocationCount(), allocations);
  // 1920 x 1200 x 4 = 9,216,000 bytes do not fit the 8,294,400 of the first store, so exactly one
  // more is made.
  ASSERT_TRUE(image.Allocate(LImageFormat(0, 1920, 1200)));
  EXPECT_EQ(LImageBufferGetStoreAllocationCount(), allocations + 1);
  LImageBuffer big;
  ASSERT_TRUE(big.Allocate(LImageFormat(0, 3840, 2160)));
  const uint64_t before = LImageBufferGetStoreAllocationCount();
  // The store would be large enough, but 8,294,400 bytes are only a quarter of its 33,177,600.
  // Heap stores match down to half their size, so a small picture does not pin a big block.
  ASSERT_TRUE(big.Allocate(LImageFormat(0, 1920, 1080)));
  EXPECT_EQ(LImageBufferGetStoreAllocationCount(), before + 1);
  EXPECT_EQ(big.GetStride(), 7680u);
}

TEST(ImageBuffer, HugeAllocationFailsAndResets) {
  LImageBuffer image;
  ASSERT_TRUE(image.Allocate(LImageFormat(0, 4, 4)));
  // Row bytes of 0 ask for the defaults. The failure must also drop the 4 x 4 picture held before,
  // so that no caller goes on with old pixels under the new format.
  EXPECT_FALSE(image.AllocateWithStrides(LImageFormat(0, 65536, 16384), 0, 0, 0));  // 4 GiB
  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(image.GetPixelFormat(), -1);
  EXPECT_EQ(image.GetStore(), nullptr);
  EXPECT_EQ(image.GetStride(), 0u);
}

TEST(ImageBuffer, AlignedAllocation) {
  LImageBuffer image;
  // Five pixels take 20 bytes. An alignment of 48 is no power of two and acts as 64, otherwise the
  // row would come out at 48.
  ASSERT_TRUE(image.AllocateAligned(LImageFormat(0, 5, 3), 48));
  EXPECT_EQ(image.GetStride(), 64u);
  ASSERT_TRUE(image.AllocateAligned(LImageFormat(9, 5, 3), 16));
  EXPECT_EQ(image.GetStride(), 16u);
  EXPECT_EQ(image.GetStrideU(), 16u);
  EXPECT_EQ(image.GetStrideV(), 16u);
  // Three luma rows and two rows in each chroma plane, all 16 bytes long: 48 + 32 + 32 = 112.
  EXPECT_EQ(image.GetRequiredSize(), 3u * 16 + 2 * 16 + 2 * 16);
}

TEST(ImageBuffer, TakeFromAndSwap) {
  LImageBuffer a, b;
  b.Allocate(LImageFormat(0, 4, 4));
  a.TakeFrom(b);  // moves the store
  EXPECT_TRUE(a.IsValid());
  EXPECT_FALSE(b.IsValid());
  LImageBuffer empty;
  a.TakeFrom(empty);  // source without a store: destination unchanged
  EXPECT_TRUE(a.IsValid());

  // Declared outside the block because the store calls Release on it and must not outlive it.
  TestFrame frame(5, 3);
  {
    LImageBuffer decoded;
    const uint64_t strides[3] = {5, 3, 3};
    // The trailing 1 in the format marks it indirect: the store's data is the table of plane
    // pointers, not pixels. The new store's first reference passes to the picture, so nothing here
    // deletes it.
    decoded.AttachStoreWithStrides(LImageFormat(9, 5, 3, strides, 1), new LImageBufferPixelBufferStore(&frame), 5, 3, 3);
    EXPECT_EQ(frame.references, 1);
    // A decoder store is recognised by the address of its plane table, a heap store by its byte
    // size.
    EXPECT_TRUE(decoded.MatchesStore(9, uint64_t(uintptr_t(frame.planes))));
    EXPECT_FALSE(decoded.MatchesStore(1, 0));
    EXPECT_EQ(decoded.GetData(), frame.y.data());
    EXPECT_EQ(decoded.GetPlaneVData(), frame.v.data());

    LImageBuffer heap;
    heap.Allocate(LImageFormat(0, 2, 2));
    heap.Fill(0xFF0000FFu);
    // Heap pixels can change hands as they are, but a decoder store is not movable. Its picture
    // therefore arrives in heap as a direct copy, while decoded receives the blue 2 x 2 picture.
    heap.Swap(decoded);
    EXPECT_EQ(frame.references, 0);  // the frame is released, its pixels copied
    EXPECT_EQ(heap.GetPixelFormat(), 9);
    EXPECT_EQ(heap.GetIndirect(), 0);
    EXPECT_EQ(heap.GetStore()->GetKind(), kLImageBufferStoreMemory);
    // Offsets 14 and 5 are the last bytes of the 5 x 3 luma and 3 x 2 chroma planes, so a copy
    // that stops short shows up.
    EXPECT_EQ(heap.GetData()[14], 0x10);
    EXPECT_EQ(heap.GetPlaneUData()[5], 0x80);
    EXPECT_EQ(heap.GetPlaneVData()[0], 0x90);
    EXPECT_EQ(decoded.GetPixelFormat(), 0);
    EXPECT_EQ(decoded.GetData()[0], 0xFF);
    EXPECT_EQ(decoded.GetData()[2], 0x00);
  }
}

TEST(ImageBuffer, CopyPixels) {
  LImageBuffer a, b;
  // Different row bytes in the two pictures make a single block copy give wrong results; each row
  // has to be placed by its own stride. Five pixels need 6 chroma bytes, as U and V pairs are
  // interleaved.
  a.AllocateWithStrides(LImageFormat(11, 5, 3), 8, 8, 0);
  b.AllocateWithStrides(LImageFormat(11, 5, 3), 16, 16, 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) a.GetWritableData()[y * 8 + x] = uint8_t(y * 5 + x);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) a.GetPlaneUData()[y * 8 + x] = uint8_t(100 + y * 6 + x);
  ASSERT_TRUE(LImageBufferCopyPixels(b, a));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b.GetData()[y * 16 + x], y * 5 + x);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(b.GetPlaneUData()[y * 16 + x], 100 + y * 6 + x);

  LImageBuffer c;
  c.Allocate(LImageFormat(0, 5, 4));
  EXPECT_FALSE(LImageBufferCopyPixels(c, a));  // codes differ
  LImageBuffer d;
  EXPECT_TRUE(d.CopyFrom(a));
  EXPECT_EQ(d.GetPixelFormat(), 11);
  // Both offsets are byte 1 of chroma row 1, value 107: the copy has default rows of 6 bytes (6 +
  // 1), the source rows of 8 (8 + 1).
  EXPECT_EQ(d.GetPlaneUData()[7], a.GetPlaneUData()[9]);
}

TEST(ImageBuffer, Fills) {
  LImageBuffer rgb565;
  rgb565.Allocate(LImageFormat(2, 3, 3));
  // The earlier 0xAB makes bytes the fill skips visible, since a colour of zeros could otherwise
  // pass unnoticed. This code has no alpha, so the 0x80 must leave no trace.
  std::memset(rgb565.GetWritableData(), 0xAB, rgb565.GetSize32());
  const uint8_t alphaOnly[4] = {0, 0, 0, 0x80};
  EXPECT_EQ(rgb565.Fill(alphaOnly), 0);
  for (uint32_t i = 0; i < rgb565.GetSize32(); ++i) EXPECT_EQ(rgb565.GetData()[i], 0);
  LImageBuffer bgra;
  bgra.Allocate(LImageFormat(0, 3, 3));
  EXPECT_EQ(bgra.Fill(alphaOnly), 0);
  // The last of nine 4-byte pixels starts at 32: byte 35 is its alpha and byte 34 its red.
  EXPECT_EQ(bgra.GetData()[35], 0x80);
  EXPECT_EQ(bgra.GetData()[34], 0);

  LImageBuffer tall;
  tall.Allocate(LImageFormat(0, 1, 1000));
  int polls = 0;
  LImageStopCheck stop{AlwaysStop, &polls};
  const uint8_t red[4] = {0, 0, 255, 255};
  // Fills return 0 when done, 1 when stopped and 2 when there is no picture to fill. A stopped
  // fill leaves the rows written so far in place.
  EXPECT_EQ(tall.FillWithStopCheck(red, stop), 1);
  EXPECT_EQ(polls, 1);
  // Rows 1..498 were copied before the poll at row 499.
  EXPECT_EQ(tall.GetData()[498 * 4 + 2], 255);
  LImageBuffer none;
  EXPECT_EQ(none.Fill(red), 2);

  // A job context whose stop request is set stops the fill at its first poll.
  struct Stopped : LProcessInterfaceVoid {
    bool IsToStop() override {
      ++asked;
      return true;
    }
    int asked = 0;
  } job;
  LImageBuffer i420;
  i420.Allocate(LImageFormat(9, 4, 4));
  // Even a picture of four rows polls at least once, so a job that is already cancelled does not
  // run to the end.
  EXPECT_EQ(i420.FillWithProgress(&job, red), 1);
  EXPECT_EQ(job.asked, 1);
  LProcessInterfaceVoid never;
  EXPECT_EQ(i420.FillWithProgress(&never, red), 0);
  // Index 3 is the last byte of the 2 x 2 V plane.
  EXPECT_EQ(i420.GetPlaneVData()[3], LRGBToCrVideoRange(255, 0, 0, 0));

  LImageBuffer yuy2;
  yuy2.Allocate(LImageFormat(8, 4, 2));
  yuy2.Fill(0xFFFFFFFFu);
  // Luma and chroma alternate in this packed code: white gives 235 in byte 0 and the neutral 128
  // in byte 1.
  EXPECT_EQ(yuy2.GetData()[0], 235);
  EXPECT_EQ(yuy2.GetData()[1], 128);
  LImageBuffer nv12;
  nv12.Allocate(LImageFormat(11, 3, 3));
  nv12.ClearToBlack();
  EXPECT_EQ(nv12.GetData()[0], 16);
  EXPECT_EQ(nv12.GetPlaneUData()[3], 128);
}

TEST(ImageBuffer, RowIterators) {
  LImageBuffer none;
  LImageBuffer::ConstRowIterator empty(none);
  EXPECT_FALSE(empty.IsValid());
  EXPECT_EQ(empty.GetRow(), nullptr);

  LImageBuffer image;
  image.Allocate(LImageFormat(9, 5, 5));
  // The 2 is a byte offset added to each row's start.
  LImageBuffer::RowIterator rows(image, 2);
  ASSERT_TRUE(rows.IsValid());
  EXPECT_EQ(rows.GetRow(), image.GetData() + 2);
  // Starts at 1 because a new iterator already stands on row 0.
  int count = 1;
  while (rows.Next()) ++count;
  EXPECT_EQ(count, 5);
  // The failed Next left the iterator one past the last row, so Prev lands on row 4, at 4 * 5 + 2
  // = 22.
  EXPECT_TRUE(rows.Prev());
  EXPECT_EQ(rows.GetRow(), image.GetData() + 4 * 5 + 2);
  LImageBuffer::PlaneURowIterator u(image);
  LImageBuffer::PlaneVRowIterator v(image);
  // The chroma planes follow 5 x 5 = 25 luma bytes, each with 3 x 3 = 9 bytes.
  EXPECT_EQ(u.GetRow(), image.GetData() + 25);
  EXPECT_EQ(v.GetRow(), image.GetData() + 25 + 9);
  // Skip(2) reaches the last of the three chroma rows, so Next has nowhere to go.
  EXPECT_TRUE(u.Skip(2));
  EXPECT_FALSE(u.Next());
}

TEST(ImageBuffer, SetFormatKeepsFittingStore) {
  LImageBuffer image;
  image.Allocate(LImageFormat(9, 6, 4));
  const LImageBufferStore* store = image.GetStore();
  image.SetFormat(LImageFormat(11, 5, 3));  // smaller: kept
  EXPECT_EQ(image.GetStore(), store);
  // The store was made for 24 + 6 + 6 = 36 bytes and this format needs 16,384. SetFormat lets the
  // store go without making another.
  image.SetFormat(LImageFormat(0, 64, 64));
  EXPECT_EQ(image.GetStore(), nullptr);
  image.Reset();
  EXPECT_FALSE(image.IsValid());
}

// Row bytes chosen by the caller: a product that wraps past 2^64 must not
// pass for a small size, and rows too short for the picture must not be laid
// out (every converter writes a whole row).
TEST(ImageBuffer, RowBytesThatWrapOrAreTooShortAreRefused) {
  LImageBuffer image;
  // Four rows of 2^62 bytes make 2^64, which wraps to 0 and would pass for an empty picture.
  EXPECT_FALSE(image.AllocateWithStrides(LImageFormat(0, 16, 4), uint64_t(1) << 62, 0, 0));
  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(image.GetData(), nullptr);
  // Here only the U plane wraps: two rows of 2^63 bytes.
  EXPECT_FALSE(image.AllocateWithStrides(LImageFormat(9, 16, 4), 16, uint64_t(1) << 63, 8));
  EXPECT_FALSE(image.IsValid());
  EXPECT_FALSE(image.AllocateWithStrides(LImageFormat(0, 100, 10), 8, 0, 0));
  // Five pixels of 3 bytes need 15, so 14 is refused and 15 taken. The pairs below test the same
  // edge for the other layouts.
  EXPECT_FALSE(image.AllocateWithStrides(LImageFormat(1, 5, 2), 14, 0, 0));
  EXPECT_TRUE(image.AllocateWithStrides(LImageFormat(1, 5, 2), 15, 0, 0));
  EXPECT_FALSE(image.AllocateWithStrides(LImageFormat(9, 16, 4), 15, 8, 8));
  // Luma fits in 5 bytes, but three interleaved chroma pairs need 6.
  EXPECT_FALSE(image.AllocateWithStrides(LImageFormat(11, 5, 3), 5, 5, 0));
  EXPECT_TRUE(image.AllocateWithStrides(LImageFormat(11, 5, 3), 5, 6, 0));
  // Pixels are stored in pairs of 4 bytes, so three pixels take two pairs, 8 bytes rather than 6.
  EXPECT_FALSE(image.AllocateWithStrides(LImageFormat(8, 3, 1), 6, 0, 0));
  EXPECT_TRUE(image.AllocateWithStrides(LImageFormat(8, 3, 1), 8, 0, 0));
  // Two pixels share a byte, so three need 2.
  EXPECT_FALSE(image.AllocateWithStrides(LImageFormat(12, 3, 1), 1, 0, 0));
  EXPECT_TRUE(image.AllocateWithStrides(LImageFormat(12, 3, 1), 2, 0, 0));
  // A format whose size wraps does not keep a small store.
  ASSERT_TRUE(image.Allocate(LImageFormat(0, 4, 4)));
  uint64_t strides[3] = {uint64_t(1) << 62, 0, 0};
  image.SetFormat(LImageFormat(0, 4, 4, strides, 0));
  // The 32-bit size reads 0 for a size that cannot be told, while GetImageSize saturates at the
  // largest value, so a comparison with a store's size fails as it must.
  EXPECT_EQ(image.GetSize32(), 0u);
  EXPECT_EQ(LImageFormat(0, 4, 4, strides, 0).GetImageSize(), UINT64_MAX);
}

// Widths near the int limit give sizes above 4 GB: refused without signed
// overflow (the sanitizer build aborts on one).
TEST(ImageBuffer, WidthsNearTheIntLimitAreRefused) {
  for (int code : {0, 8, 9, 10, 11, 12}) {
    LImageBuffer image;
    // Four rows bring even the half-byte code to the limit: 2^30 bytes a row times 4 is 2^32.
    const LImageFormat format(code, 2147483647, 4);
    EXPECT_FALSE(image.Allocate(format)) << code;
    EXPECT_GE(format.GetDefaultImageSize(), uint64_t(1) << 32) << code;
    if (code >= 9 && code <= 11) {
      // (2^31 - 1 + 1) / 2 = 2^30; the sum does not fit an int, so the rounding has to happen in a
      // wider type.
      EXPECT_EQ(format.GetChromaWidth(), 1073741824) << code;
    }
  }
}

// Fills, clears and copies of every code at sizes from 1 x 1, with tight rows
// so that the address sanitizer sees a write past the store; fills of the
// packed codes read back as the colour through the pixel walker.
TEST(ImageBuffer, FillsAndCopiesOfEveryCodeAtAwkwardSizes) {
  const int sizes[][2] = {{1, 1}, {1, 3}, {3, 1}, {2, 2}, {5, 3}, {7, 6}};
  for (int code = 0; code < kLPixelFormatCount; ++code) {
    for (const auto& size : sizes) {
      SCOPED_TRACE(::testing::Message() << code << " " << size[0] << "x" << size[1]);
      LImageBuffer image;
      ASSERT_TRUE(image.Allocate(LImageFormat(code, size[0], size[1])));
      EXPECT_EQ(image.Fill(0xFF204080u), 0);
      if (code <= 6) {
        LImagePixelWalker walker;
        ASSERT_TRUE(walker.Attach(image, 0));
        const uint8_t colour[4] = {0x80, 0x40, 0x20, 0xFF};
        uint8_t written[4] = {};
        // Narrow codes lose colour bits, so the expected value is not the fill colour itself but
        // what one pixel gives after being written and read by the code's own routines.
        LGetPixelWriteRoutine(code)(written, colour);
        const uint32_t stored = LGetPixelReadRoutine(code)(written);
        while (walker.HasMore()) {
          ASSERT_EQ(walker.ReadPixel(), stored);
          walker.Advance();
        }
      }
      EXPECT_EQ(image.FillOpaqueBlack(), 0);
      image.ClearToBlack();
      LImageBuffer copy;
      ASSERT_TRUE(copy.CopyFrom(image));
      EXPECT_EQ(copy.GetRequiredSize(), image.GetRequiredSize());
      EXPECT_EQ(0, memcmp(copy.GetData(), image.GetData(), size_t(image.GetRequiredSize())));
      // Width and height are exchanged, so unless the size is square, the widths after the swap
      // show that each picture took the other's format too.
      LImageBuffer other(LImageFormat(code, size[1], size[0]), true);
      other.Swap(copy);
      EXPECT_EQ(other.GetWidth(), size[0]);
      EXPECT_EQ(copy.GetWidth(), size[1]);
    }
  }
}

// Shared pixels: two pictures hold one store; a write through either one,
// a copy into it or a new allocation never reaches the other holder.
TEST(ImageBuffer, SharedPixelsAreNeverWrittenForTheOtherHolder) {
  const LImageFormat format(0, 6, 4);
  struct Change {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture: what they need comes
    // in through the two parameters.
    bool (*apply)(LImageBuffer& holder, const LImageBuffer& other);
  };
  const Change changes[] = {
      {"fill", [](LImageBuffer& b, const LImageBuffer&) { return b.Fill(0xFF112233u) == 0; }},
      {"row iterator",
       [](LImageBuffer& b, const LImageBuffer&) {
         // Making a writable iterator must itself move the holder to its own store, because the
         // memset then writes through a bare pointer that nothing can check.
         LImageBuffer::RowIterator row(b);
         if (!row.IsValid()) return false;
         std::memset(row.GetRow(), 0x44, 24);
         return true;
       }},
      {"copy of another picture", [](LImageBuffer& b, const LImageBuffer& other) { return b.CopyFrom(other); }},
      {"allocation of the same format",
       [](LImageBuffer& b, const LImageBuffer&) {
         // The store already fits this format, so an unshared picture would keep it; sharing alone
         // is the reason for a new one.
         return b.Allocate(LImageFormat(0, 6, 4)) && b.Fill(0xFF556677u) == 0;
       }},
  };
  LImageBuffer other(format, true);
  ASSERT_EQ(other.Fill(0xFF0000FFu), 0);
  for (const Change& change : changes) {
    // A fresh pair each round, as the change before has ended the sharing.
    LImageBuffer original(format, true);
    ASSERT_EQ(original.Fill(0xFF808080u), 0);
    LImageBuffer holder;
    ASSERT_TRUE(holder.ShareFrom(original)) << change.name;
    EXPECT_EQ(holder.GetData(), original.GetData()) << change.name;
    EXPECT_EQ(holder.GetStride(), original.GetStride()) << change.name;
    EXPECT_TRUE(holder.IsShared() && original.IsShared()) << change.name;

    ASSERT_TRUE(change.apply(holder, other)) << change.name;
    // The picture that changes moves to another store; the original keeps its address and becomes
    // sole holder, free to write in place again.
    EXPECT_NE(holder.GetData(), original.GetData()) << change.name;
    EXPECT_FALSE(holder.IsShared() || original.IsShared()) << change.name;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x)
        ASSERT_EQ(*reinterpret_cast<const uint32_t*>(original.GetData() + y * original.GetStride() + 4 * x),
                  0xFF808080u)
            << change.name << " at " << x << "," << y;
  }
}

TEST(ImageBuffer, SharingTakesHeapPicturesAndCopiesDecoderFrames) {
  LImageBuffer heap(LImageFormat(9, 8, 6), true);
  LImageBuffer shared;
  ASSERT_TRUE(shared.ShareFrom(heap));
  EXPECT_EQ(shared.GetStore(), heap.GetStore());
  EXPECT_EQ(shared.GetPixelFormat(), 9);
  EXPECT_EQ(shared.GetPlaneVData(), heap.GetPlaneVData());
  // The last holder decides when the pixels go: the store outlives the
  // picture it was made for.
  heap.Reset();
  EXPECT_FALSE(shared.IsShared());
  EXPECT_NE(shared.GetData(), nullptr);

  TestFrame decoded(8, 6);
  LImageBuffer frame;
  const uint64_t strides[3] = {8, 4, 4};
  frame.AttachStoreWithStrides(LImageFormat(9, 8, 6, strides, 1), new LImageBufferPixelBufferStore(&decoded), 8, 4, 4);
  ASSERT_TRUE(frame.IsValid());
  LImageBuffer copy;
  // Succeeds with a heap copy instead of a second reference, so the decoder gets its frame back as
  // soon as the first picture lets go, whatever the copy's lifetime.
  ASSERT_TRUE(copy.ShareFrom(frame));
  EXPECT_NE(copy.GetStore(), frame.GetStore());
  EXPECT_NE(copy.GetData(), decoded.y.data());
  EXPECT_EQ(copy.GetData()[0], 0x10);
  EXPECT_FALSE(frame.IsShared());
  frame.Reset();
  EXPECT_EQ(decoded.references, 0);

  LImageBuffer empty, target;
  EXPECT_FALSE(target.ShareFrom(empty));
}

// A new picture's bytes outside its rows (the padding at the end of each
// row, NV12's unused row, the store's tail) are zero, whatever the heap held
// before: rows are copied, compared and written whole.
TEST(ImageBuffer, BytesOutsideTheRowsOfANewPictureAreZero) {
  struct Case {
    int code, width, height;
    uint64_t used;        // picture bytes of a (luma) row
    uint64_t strides[3];  // 0: the default
  } cases[] = {
      {kLPixelFormatBGR24, 5, 3, 15, {}},      {kLPixelFormatRGB565, 3, 4, 6, {}},
      {kLPixelFormatPal4, 5, 2, 3, {}},        {kLPixelFormatGray8, 3, 2, 3, {}},
      {kLPixelFormatI420, 5, 3, 5, {8, 4, 6}}, {kLPixelFormatNV12, 5, 3, 5, {}},
      {kLPixelFormatNV12, 5, 2, 5, {8, 8, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const LImageFormat format(c.code, c.width, c.height);
    {
      // The heap held other bytes where the picture is about to go.
      LImageBuffer dirty;
      // Same format and strides as the picture below: once this one is freed at the end of the
      // block, the heap is likely to hand out the same dirty bytes again.
      ASSERT_TRUE(dirty.AllocateWithStrides(format, c.strides[0], c.strides[1], c.strides[2]));
      memset(dirty.GetWritableData(), 0xAB, dirty.GetRequiredSize());
    }
    LImageBuffer image;
    ASSERT_TRUE(image.AllocateWithStrides(format, c.strides[0], c.strides[1], c.strides[2]));
    const uint8_t* data = image.GetData();
    const uint64_t size = image.GetRequiredSize();
    // One flag per byte of the picture's size; bytes still false after the marks are padding or
    // tail.
    std::vector<bool> picture(size, false);
    auto mark = [&](const uint8_t* plane, uint64_t stride, int rows, uint64_t used) {
      for (int y = 0; y < rows; y++)
        for (uint64_t x = 0; x < used; x++) picture[uint64_t(plane - data) + y * stride + x] = true;
    };
    mark(data, image.GetStride(), c.height, c.used);
    const uint64_t cw = uint64_t(c.width + 1) / 2;
    if (c.code == kLPixelFormatI420) {
      mark(image.GetPlaneUData(), image.GetStrideU(), image.GetChromaHeight(), cw);
      mark(image.GetPlaneVData(), image.GetStrideV(), image.GetChromaHeightV(), cw);
    } else if (c.code == kLPixelFormatNV12) {
      // Interleaved rows hold a U and a V byte for each chroma column: 6 bytes at width 5.
      mark(image.GetPlaneUData(), image.GetStrideU(), image.GetChromaHeight(), 2 * cw);
    }
    int outside = 0, dirtyBytes = 0;
    for (uint64_t i = 0; i < size; i++) {
      if (picture[i]) continue;
      outside++;
      if (data[i] != 0) dirtyBytes++;
    }
    // Guards the test itself: a case without padding would prove nothing. The I420 case has 24 + 8
    // + 12 = 44 bytes, of which 15 + 6 + 6 = 27 are picture, leaving 17 to check.
    EXPECT_GT(outside, 0);
    EXPECT_EQ(dirtyBytes, 0) << "of " << outside << " bytes outside the rows";
  }
}
