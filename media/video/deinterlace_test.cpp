/*
 * Checks the deinterlacing filter at three levels: the two row routines against each other, a
 * whole plane against a plainly written model, and the source node on complete frames. The model
 * reads an untouched copy of the picture, while the tested code works in place, so a mistake in
 * carrying the unfiltered line shows up as a difference. Random pictures come from fixed seeds and
 * thus repeat in each run. Further tests cover refused sizes, formats and flags, and a node
 * without a source.
 */
#include "media/video/deinterlace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "media/video/deinterlace_row.h"
#include "media/video/video_test_support.h"

namespace {

// Plain model of the filter: every odd line y from the unfiltered picture,
// (-p[y-2] + 4 p[y-1] + 2 p[y] + 4 p[y+1] - p[y+2] + 4) >> 3 clamped to
// 0..255, with p[-1] read as line 0 and lines past the end as line y itself.
std::vector<uint8_t> ReferencePlane(const std::vector<uint8_t>& in, int rowBytes, int height) {
  // Results go to a copy while `at` reads the input, so no filtered line ever feeds the next one.
  // Even lines come through unchanged by the copy.
  std::vector<uint8_t> out = in;
  auto at = [&](int y, int x) { return int(in[size_t(y) * rowBytes + x]); };
  for (int y = 1; y < height; y += 2) {
    for (int x = 0; x < rowBytes; ++x) {
      const int s = at(y >= 2 ? y - 2 : 0, x);
      const int a = at(y - 1, x);
      const int c = at(y, x);
      const int b = y + 1 < height ? at(y + 1, x) : c;
      const int d = y + 2 < height ? at(y + 2, x) : c;
      const int v = (-s + 4 * a + 2 * c + 4 * b - d + 4) >> 3;
      out[size_t(y) * rowBytes + x] = uint8_t(std::clamp(v, 0, 255));
    }
  }
  return out;
}

// Picture bytes of one plane (without the padding of each row).
std::vector<uint8_t> ReadPlane(const uint8_t* plane, uint64_t stride, int rowBytes, int height) {
  std::vector<uint8_t> bytes;
  // Rows are joined without their padding, so planes with different strides can be compared byte
  // for byte.
  for (int y = 0; y < height; ++y) bytes.insert(bytes.end(), plane + y * stride, plane + y * stride + rowBytes);
  return bytes;
}

void FillRandom(uint8_t* data, size_t size, std::mt19937& rng) {
  for (size_t i = 0; i < size; ++i) data[i] = uint8_t(rng());
}

// A borrowed view into an image's memory; it must not outlive the image. rowBytes counts picture
// bytes alone, so it may be smaller than stride.
struct PlaneView {
  uint8_t* data;
  uint64_t stride;
  int rowBytes;
  int height;
};

// Splits an image into planes by its format. A packed picture is a single plane whose row length
// is rounded up to whole bytes: 36 pixels of 24 bits give 108.
std::vector<PlaneView> Planes(LImageBuffer& image) {
  const LPixelFormat code = image.GetPixelFormat();
  // NV12 keeps both chroma samples in one plane and has no third one.
  if (code == kLPixelFormatNV12)
    return {{image.GetWritableData(), image.GetStride(), image.GetWidth(), image.GetHeight()},
            {image.GetPlaneUData(), image.GetStrideU(), image.GetChromaWidth() * 2, image.GetChromaHeight()}};
  if (LPixelFormatIsPlanar(code))
    return {{image.GetWritableData(), image.GetStride(), image.GetWidth(), image.GetHeight()},
            {image.GetPlaneUData(), image.GetStrideU(), image.GetChromaWidth(), image.GetChromaHeight()},
            {image.GetPlaneVData(), image.GetStrideV(), image.GetChromaWidth(), image.GetChromaHeightV()}};
  return {{image.GetWritableData(), image.GetStride(),
           int((uint64_t(image.GetWidth()) * LPixelFormatBitsPerPixel(code) + 7) / 8), image.GetHeight()}};
}

// A picture of random bytes (padding included) with rows padded by 24 bytes.
LImageBuffer RandomImage(LPixelFormat code, int width, int height, std::mt19937& rng) {
  LImageBuffer image;
  LImageFormat format(code, width, height);
  const uint64_t pad = 24;
  EXPECT_TRUE(image.AllocateWithStrides(format, format.GetDefaultStride() + pad,
                                        LPixelFormatIsPlanar(code) ? format.GetDefaultStrideU() + pad : 0,
                                        code == 9 || code == 10 ? format.GetDefaultStrideV() + pad : 0));
  // The size ends with the picture bytes of the last row, not with its padding, so the fill needs
  // no more memory than the rows themselves.
  for (const PlaneView& p : Planes(image))
    if (p.data != nullptr) FillRandom(p.data, p.stride * (p.height - 1) + p.rowBytes, rng);
  return image;
}

TEST(DeinterlaceRow, VectorRowMatchesReferenceRow) {
  std::mt19937 rng(7);
  // The counts cover empty rows, rows below one 16-byte step and rows with a tail: 70 is four
  // steps and 6 bytes over.
  for (int count = 0; count <= 70; ++count) {
    // The second round passes the line itself as both lines below, as the last line of a plane
    // does. There a routine that wrote before reading all its inputs would give different bytes.
    for (int lastLine = 0; lastLine < 2; ++lastLine) {
      std::vector<uint8_t> s(count), a(count), c(count), b(count), d(count);
      for (auto* v : {&s, &a, &c, &b, &d}) FillRandom(v->data(), v->size(), rng);
      // Extremes reach both ends of the clamp.
      if (count > 2) {
        // Byte 0 sums to -510 and must come out as 0; byte 1 sums to 2550, which is 319 after the
        // shift, and must come out as 255.
        s[0] = d[0] = 255, a[0] = b[0] = c[0] = 0;
        s[1] = d[1] = 0, a[1] = b[1] = c[1] = 255;
      }
      // Both routines change the saved line and the line itself, so each one gets its own copies
      // of the same start.
      std::vector<uint8_t> s1 = s, c1 = c, s2 = s, c2 = c;
      if (lastLine) {
        LDeinterlaceRow_C(s1.data(), a.data(), c1.data(), c1.data(), c1.data(), count);
        LDeinterlaceRow_SSE2(s2.data(), a.data(), c2.data(), c2.data(), c2.data(), count);
      } else {
        LDeinterlaceRow_C(s1.data(), a.data(), c1.data(), b.data(), d.data(), count);
        LDeinterlaceRow_SSE2(s2.data(), a.data(), c2.data(), b.data(), d.data(), count);
      }
      EXPECT_EQ(c1, c2) << "count " << count << " last " << lastLine;
      EXPECT_EQ(s1, s2) << "count " << count;
      EXPECT_EQ(s1, c) << "saved line is the unfiltered line";
    }
  }
}

TEST(DeinterlacePlane, MatchesModelOnOddRowLengthsBothRowRoutines) {
  std::mt19937 rng(11);
  for (bool vector : {true, false}) {
    LDeinterlaceSetVectorRowsEnabled(vector);
    // Rows of 1 and 3 bytes never reach the vector loop, 17 and 33 leave one byte over, and 101
    // leaves five.
    for (int rowBytes : {1, 3, 17, 33, 101}) {
      // Height 2 has a single odd line, which is also the last, so the plane loop is skipped
      // altogether.
      for (int height : {2, 4, 6, 14}) {
        const uint64_t stride = uint64_t(rowBytes) + 5;
        std::vector<uint8_t> plane(stride * height);
        FillRandom(plane.data(), plane.size(), rng);
        // A copy of the whole buffer, padding included; the five bytes after each row must still
        // match it afterwards.
        const std::vector<uint8_t> padding = plane;
        const std::vector<uint8_t> before = ReadPlane(plane.data(), stride, rowBytes, height);
        ASSERT_TRUE(LDeinterlacePlane(plane.data(), stride, rowBytes, height));
        EXPECT_EQ(ReadPlane(plane.data(), stride, rowBytes, height), ReferencePlane(before, rowBytes, height))
            << rowBytes << "x" << height << " vector " << vector;
        for (int y = 0; y < height; ++y)
          for (uint64_t x = rowBytes; x < stride; ++x) ASSERT_EQ(plane[y * stride + x], padding[y * stride + x]);
      }
    }
  }
  // The switch is shared by the whole process, so it is turned on again for the tests that follow.
  LDeinterlaceSetVectorRowsEnabled(true);
}

TEST(DeinterlacePlane, RefusesOddAndTooSmallHeights) {
  std::vector<uint8_t> plane(64, 9);
  EXPECT_FALSE(LDeinterlacePlane(plane.data(), 8, 8, 1));
  EXPECT_FALSE(LDeinterlacePlane(plane.data(), 8, 8, 3));
  // The height is fine here; the empty row is what gets refused.
  EXPECT_FALSE(LDeinterlacePlane(plane.data(), 8, 0, 4));
  EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](uint8_t v) { return v == 9; }));
}

// Frames of every handled format pass the node with each plane filtered as
// the model says; even lines stay as they were.
TEST(DeinterlaceNode, FiltersEveryPlaneOfHandledFormats) {
  std::mt19937 rng(3);
  struct Case {
    LPixelFormat code;
    int width;
    int height;
  };
  // The sizes are multiples of 4, as the filter demands, but mostly not of 16, so the row tails
  // are used as well.
  for (const Case& c :
       {Case{kLPixelFormatBGRA32, 640, 480}, Case{kLPixelFormatBGR24, 36, 20}, Case{kLPixelFormatYUY2, 52, 12},
        Case{kLPixelFormatI420, 44, 28}, Case{kLPixelFormatI420Full, 20, 8}}) {
    LImageBuffer original = RandomImage(c.code, c.width, c.height, rng);
    auto* list = new video_test::ImageListSource(original.GetFormat());
    list->Add(original);
    LVideoSourcePtr node(new LVideoSourceDeinterlace(LVideoSourcePtr(list)));
    LVideoFrame frame;
    ASSERT_TRUE(node.ReadFrame(nullptr, frame, 0)) << c.code;
    std::vector<PlaneView> in = Planes(original);
    std::vector<PlaneView> out = Planes(frame.GetImage());
    ASSERT_EQ(in.size(), out.size());
    for (size_t p = 0; p < in.size(); ++p) {
      const std::vector<uint8_t> before = ReadPlane(in[p].data, in[p].stride, in[p].rowBytes, in[p].height);
      const std::vector<uint8_t> expected = ReferencePlane(before, in[p].rowBytes, in[p].height);
      EXPECT_EQ(ReadPlane(out[p].data, out[p].stride, out[p].rowBytes, out[p].height), expected)
          << "format " << c.code << " plane " << p;
      // Guards the comparison above: were the expected plane equal to its input, a node that did
      // nothing would pass too.
      EXPECT_NE(expected, before);
    }
    // The list held one picture, so the second read finds the end.
    EXPECT_FALSE(node.ReadFrame(nullptr, frame, 0));
  }
}

TEST(DeinterlaceNode, AlternatingFieldsAreBlended) {
  // Even lines 200, odd lines 40: line 1 (its saved line is line 0) becomes
  // (-200 + 800 + 80 + 800 - 40 + 4) >> 3 = 180, inner odd lines 200, the
  // last one (-40 + 800 + 200 + 4) >> 3 = 120.
  LImageBuffer image(LImageFormat(0, 640, 480), true);
  // All four bytes of a pixel get the line's value, so the check below needs no knowledge of the
  // channels.
  for (int y = 0; y < 480; ++y)
    std::fill_n(image.GetWritableData() + y * image.GetStride(), 640 * 4, uint8_t(y % 2 == 0 ? 200 : 40));
  auto* list = new video_test::ImageListSource(image.GetFormat());
  list->Add(image);
  LVideoSourcePtr node(new LVideoSourceDeinterlace(LVideoSourcePtr(list)));
  LVideoFrame frame;
  ASSERT_TRUE(node.ReadFrame(nullptr, frame, 0));
  const LImageBuffer& out = frame.GetImage();
  for (int y = 0; y < 480; ++y) {
    // An inner odd line works out as (-40 + 800 + 80 + 800 - 40 + 4) >> 3 = 200.
    const uint8_t expected = y % 2 == 0 ? 200 : (y == 1 ? 180 : (y == 479 ? 120 : 200));
    const uint8_t* row = out.GetData() + y * out.GetStride();
    ASSERT_TRUE(std::all_of(row, row + 640 * 4, [&](uint8_t v) { return v == expected; })) << "line " << y;
  }
}

TEST(DeinterlaceNode, LeavesOtherFramesAsTheyAre) {
  std::mt19937 rng(5);
  struct Case {
    LPixelFormat code;
    int width;
    int height;
    int flags;
  };
  // One reason for refusal at a time: a width and a height that are not multiples of 4, an I420
  // size with both odd, two formats that are not handled, and the progressive flag. The last case
  // sets a further bit, since the flag must be tested as a bit and not as the whole value.
  for (const Case& c :
       {Case{kLPixelFormatBGRA32, 642, 480, 0}, Case{kLPixelFormatBGRA32, 640, 478, 0},
        Case{kLPixelFormatI420, 37, 21, 0}, Case{kLPixelFormatNV12, 64, 48, 0}, Case{kLPixelFormatGray8, 64, 48, 0},
        Case{kLPixelFormatBGRA32, 64, 48, kVideoFrameFlagProgressive},
        Case{kLPixelFormatI420, 64, 48, kVideoFrameFlagProgressive | 1}}) {
    LVideoFrame frame;
    frame.GetImage() = RandomImage(c.code, c.width, c.height, rng);
    frame.SetFlags(c.flags);
    frame.SetTime(1234);
    // The comparison needs a real copy, because a filter working in place would change the frame's
    // own memory.
    LImageBuffer before;
    ASSERT_TRUE(before.CopyFrom(frame.GetImage()));
    EXPECT_FALSE(LDeinterlaceFrame(frame)) << c.code << " " << c.width << "x" << c.height;
    EXPECT_TRUE(video_test::SamePixels(frame.GetImage(), before));
    EXPECT_EQ(frame.GetFlags(), c.flags);
    EXPECT_EQ(frame.GetTime(), 1234);
  }
}

// The upstream read fails first, so the node returns false before it touches the frame, and the
// missing source shows as the node's own error.
TEST(DeinterlaceNode, PassesEndAndErrorsOfItsUpstream) {
  LVideoSourcePtr node(new LVideoSourceDeinterlace(LVideoSourcePtr()));
  LVideoFrame frame;
  EXPECT_FALSE(node.ReadFrame(nullptr, frame, 0));
  EXPECT_TRUE(node.HasError());
  EXPECT_EQ(node.GetError(), kVideoErrorNoSource);
}

}  // namespace
