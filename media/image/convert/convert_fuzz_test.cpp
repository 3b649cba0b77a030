// Every pair of the 14 x 14 table through ConvertFrom at sizes from 1 x 1 up,
// odd and even, with tight and padded rows on both sides. Under the address
// sanitizer a read or write past a plane shows here; besides, the picture
// that comes out must not depend on the bytes of the source's row padding,
// and the destination's row padding must be left alone.
#include "media/image/convert/convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

struct Plane
{
  uint8_t* data;
  uint64_t stride;
  int rows;
};

// The planes of an image in memory, with their rows.
std::vector<Plane> Planes(LImageBuffer& image)
{
  const int code = image.GetPixelFormat();
  const int ch = (image.GetHeight() + 1) / 2;
  std::vector<Plane> planes{{image.GetWritableData(), image.GetStride(), image.GetHeight()}};
  if (code == kLPixelFormatI420 || code == kLPixelFormatI420Full) {
    planes.push_back({image.GetPlaneUData(), image.GetStrideU(), ch});
    planes.push_back({image.GetPlaneVData(), image.GetStrideV(), ch});
  } else if (code == kLPixelFormatNV12) {
    planes.push_back({image.GetPlaneUData(), image.GetStrideU(), ch});
  }
  return planes;
}

// Allocates with the default row bytes of each plane plus pad bytes; the
// default row bytes are returned in tight.
bool AllocatePadded(LImageBuffer& image, int code, int w, int h, int pad, uint64_t tight[3])
{
  LImageBuffer probe;
  if (!probe.Allocate(LImageFormat(code, w, h)))
    return false;
  tight[0] = probe.GetStride();
  tight[1] = probe.GetStrideU();
  tight[2] = probe.GetStrideV();
  const bool planar = LPixelFormatIsPlanar(static_cast<LPixelFormat>(code));
  return image.AllocateWithStrides(LImageFormat(code, w, h), tight[0] + pad, planar ? tight[1] + pad : 0,
                                   planar ? tight[2] + pad : 0);
}

// Fills the picture part of every row (the default row bytes) from pictures
// and the padding after it from padding.
void Fill(LImageBuffer& image, const uint64_t tight[3], std::mt19937& pictures, std::mt19937& padding)
{
  const std::vector<Plane> planes = Planes(image);
  for (size_t i = 0; i < planes.size(); ++i)
    for (int y = 0; y < planes[i].rows; ++y) {
      uint8_t* row = planes[i].data + y * planes[i].stride;
      for (uint64_t x = 0; x < planes[i].stride; ++x)
        row[x] = uint8_t(x < tight[i] ? pictures() : padding());
    }
}

std::vector<uint8_t> AllBytes(LImageBuffer& image)
{
  std::vector<uint8_t> out;
  for (const Plane& plane : Planes(image))
    out.insert(out.end(), plane.data, plane.data + plane.stride * plane.rows);
  return out;
}

}  // namespace

TEST(ConvertFuzz, EveryPairAtAwkwardSizesAndPaddings)
{
  const int sizes[][2] = {{1, 1}, {1, 2}, {2, 1}, {3, 3}, {5, 7}, {2, 2}, {17, 9}, {33, 2}, {4, 5}, {66, 3}};
  int converted = 0;
  for (int from = 0; from < kLPixelFormatCount; ++from) {
    for (int to = 0; to < kLPixelFormatCount; ++to) {
      for (const auto& size : sizes) {
        for (int pad : {0, 4, 13}) {
          const int w = size[0], h = size[1];
          SCOPED_TRACE(::testing::Message() << from << " -> " << to << " " << w << "x" << h << " pad " << pad);
          uint64_t sourceTight[3], destinationTight[3];
          LImageBuffer sourceA, sourceB, destinationA, destinationB;
          ASSERT_TRUE(AllocatePadded(sourceA, from, w, h, pad, sourceTight));
          ASSERT_TRUE(AllocatePadded(sourceB, from, w, h, pad, sourceTight));
          ASSERT_TRUE(AllocatePadded(destinationA, to, w, h, pad, destinationTight));
          ASSERT_TRUE(AllocatePadded(destinationB, to, w, h, pad, destinationTight));
          const uint32_t seed = uint32_t(from * 1000 + to * 50 + w * 7 + h);
          std::mt19937 pictureA(seed), pictureB(seed), paddingA(seed + 1), paddingB(seed + 2);
          std::mt19937 fillA(99), fillB(99), fillPadA(98), fillPadB(98);
          Fill(sourceA, sourceTight, pictureA, paddingA);
          Fill(sourceB, sourceTight, pictureB, paddingB);
          Fill(destinationA, destinationTight, fillA, fillPadA);
          Fill(destinationB, destinationTight, fillB, fillPadB);
          const std::vector<uint8_t> before = AllBytes(destinationA);

          const bool okA = destinationA.ConvertFrom(sourceA);
          const bool okB = destinationB.ConvertFrom(sourceB);
          ASSERT_EQ(okA, okB);
          if (from == to || LGetImageBufferConverter(from, to) != nullptr) {
            EXPECT_TRUE(okA) << "a converter of the table failed";
          }
          if (!okA)
            continue;
          ++converted;
          ASSERT_EQ(destinationA.GetPixelFormat(), to);
          ASSERT_EQ(destinationA.GetWidth(), w);
          ASSERT_EQ(destinationA.GetHeight(), h);
          // Same picture in, same bytes out, whatever the source's padding.
          if (from != to || pad == 0) {
            EXPECT_EQ(AllBytes(destinationA), AllBytes(destinationB));
          }
          // The destination kept its layout and its padding.
          if (pad != 0 && from != to) {
            const std::vector<Plane> planes = Planes(destinationA);
            ASSERT_EQ(destinationA.GetStride(), destinationTight[0] + pad);
            size_t offset = 0;
            for (size_t i = 0; i < planes.size(); ++i) {
              for (int y = 0; y < planes[i].rows; ++y)
                for (uint64_t x = destinationTight[i]; x < planes[i].stride; ++x)
                  ASSERT_EQ(planes[i].data[y * planes[i].stride + x], before[offset + y * planes[i].stride + x])
                      << "plane " << i << " row " << y;
              offset += planes[i].stride * planes[i].rows;
            }
          }
        }
      }
    }
  }
  // Most pairs convert (directly or through B,G,R,A).
  EXPECT_GT(converted, 1000);
}
