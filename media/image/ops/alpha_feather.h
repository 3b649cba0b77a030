// Softening of the alpha channel of B,G,R,A pictures with nested box filters
// that together approximate a Gaussian; colour bytes are never changed and
// transparent pixels stay transparent.
#pragma once

#include <cstdint>

class LImageBuffer;
class LProcessInterface;

class LAlphaFeather {
 public:
  static constexpr int kMaxBoxes = 50;

  int boxSums[kMaxBoxes] = {};
  int boxWeights[kMaxBoxes] = {};
  int boxCount = 0;
  uint64_t radius = 0;
  int boxRadii[kMaxBoxes] = {};
  int boxStart[kMaxBoxes] = {};
  int boxEnd[kMaxBoxes] = {};

  // Prepares the boxes for one radius (0: no blurring).
  void Init(uint64_t radius);

  // Blurs the alpha bytes of a line of length 4-byte pixels (src, step
  // srcStep bytes) into the alpha bytes of dst (step dstStep bytes).
  void BlurLine(const uint8_t* src, uint8_t* dst, int length, int64_t srcStep = 4, int64_t dstStep = 4);

  // The whole picture on raw rows: 0 done, 2 failed.
  int ApplyRows(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t srcStride, int width, int height);

  // Status 0 done or 2 failed (not B,G,R,A, invalid images).
  int Apply(LProcessInterface* job, LImageBuffer& dst, const LImageBuffer& src);
};

int LAlphaFeatherImage(LAlphaFeather& feather, LImageBuffer& dst, const LImageBuffer& src);
