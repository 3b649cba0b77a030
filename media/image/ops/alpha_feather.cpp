/*
 * Softens an alpha channel with a weighted sum of centred running box averages, first along rows
 * and then along columns. Init must run first for a given radius: it picks the box radii and their
 * fixed-point weights, which BlurLine then applies to one line at a time. ApplyRows drives both
 * passes, and Apply adds the checks on image buffers. The running sums and window bounds live in
 * the object, so one object can't serve two threads at once. A radius of 0, which is also the
 * state before Init, makes the whole operation a plain copy.
 */
#include "media/image/ops/alpha_feather.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"

namespace {

// Radii of n nested boxes for radius R, smallest first; false when two are equal.
bool ComputeRadii(double R, int n, int* radii) {
  // Neighbouring radii differ by the constant factor R^(1/n) before rounding up. For R = 10 and n
  // = 4 the factor is about 1.78 and the radii are 2, 4, 6 and 10.
  const double h = std::pow(R, 1.0 / n);
  double q = R;
  radii[n - 1] = static_cast<int>(std::ceil(R));
  for (int i = n - 2; i >= 0; i--) {
    q /= h;
    radii[i] = static_cast<int>(std::ceil(q));
    if (radii[i] == radii[i + 1]) return false;
  }
  return true;
}

// The constant scale has no effect on the result, since Init uses these values as ratios to
// mean[0].
double Gauss(double j, double sigma) { return std::exp(-j * j / (2 * sigma * sigma)) / (sigma * 2.5066282746310002); }

// Radii beyond this would make the box sums overflow 32 bits; a larger radius
// softens no differently on any real picture.
const uint64_t kMaxRadius = 1 << 20;

}  // namespace

void LAlphaFeather::Init(uint64_t newRadius) {
  memset(boxSums, 0, sizeof(boxSums));
  memset(boxStart, 0, sizeof(boxStart));
  memset(boxEnd, 0, sizeof(boxEnd));
  radius = newRadius > kMaxRadius ? kMaxRadius : newRadius;
  boxCount = 0;
  if (radius == 0) return;
  const double R = static_cast<double>(radius);
  // The count grows slowly with the radius and is lowered further down until the rounded radii all
  // differ. Radius 1 ends with a single box.
  int n = static_cast<int>(std::ceil(std::pow(R, 0.4)));
  if (n < 4) n = 4;
  if (n > kMaxBoxes) n = kMaxBoxes;
  while (n > 1 && !ComputeRadii(R, n, boxRadii)) n--;
  if (n == 1) boxRadii[0] = static_cast<int>(std::ceil(R));
  boxCount = n;

  const double sigma = R / 3;
  double mean[kMaxBoxes];
  {
    // Half of the centre sample plus one side, over r0 + 0.5, equals the average over the full
    // symmetric window.
    const int r0 = boxRadii[0];
    double sum = Gauss(0, sigma) / 2;
    for (int j = 1; j <= r0; j++) sum += Gauss(j, sigma);
    mean[0] = sum / (r0 + 0.5);
  }
  for (int k = 1; k < n; k++) {
    double sum = 0;
    for (int j = boxRadii[k - 1] + 1; j <= boxRadii[k]; j++) sum += Gauss(j, sigma);
    mean[k] = sum / (boxRadii[k] - boxRadii[k - 1]);
  }
  int W[kMaxBoxes];
  int64_t total = 0;
  for (int k = 0; k < n; k++) {
    // The differences telescope: they add up to mean[0], so the scaled weights add up to about
    // 65535.
    const double w = k + 1 < n ? mean[k] - mean[k + 1] : mean[k];
    W[k] = static_cast<int>(w / mean[0] * 65535 + 0.5);
    total += W[k];
  }
  // Rounding can push the sum over 65535. Taking the excess from the largest weight keeps the
  // 16-bit shift in BlurLine within a byte.
  if (total > 65535) {
    int largest = 0;
    for (int k = 1; k < n; k++)
      if (W[k] >= W[largest]) largest = k;
    W[largest] -= static_cast<int>(total - 65535);
  }
  // Spreads the box's share over its samples, so that BlurLine can multiply it by a plain sum.
  // Radius 1 alone gives 65535 / 3 = 21845.
  for (int k = 0; k < n; k++) boxWeights[k] = W[k] / (2 * boxRadii[k] + 1);
}

// Each step adds one sample and drops one per box, so the cost doesn't depend on the radius. The
// source must not be the destination: samples already passed are read again when they leave a
// window.
void LAlphaFeather::BlurLine(const uint8_t* src, uint8_t* dst, int length, int64_t srcStep, int64_t dstStep) {
  if (length <= 0) return;
  const uint8_t* a = src + 3;
  // Start every box on the window of position 0: [0, min(r, L - 1)].
  for (int k = 0; k < boxCount; k++) {
    const int r = boxRadii[k];
    const int end = r < length - 1 ? r : length - 1;
    int sum = 0;
    for (int i = 0; i <= end; i++) sum += a[i * srcStep];
    boxSums[k] = sum;
    boxStart[k] = 0;
    boxEnd[k] = end;
  }
  for (int x = 0; x < length; x++) {
    if (x > 0) {
      for (int k = 0; k < boxCount; k++) {
        const int r = boxRadii[k];
        // Past the right end nothing enters, and the window shrinks from the left.
        if (x + r < length) {
          boxSums[k] += a[(x + r) * srcStep];
          boxEnd[k] = x + r;
        }
        if (x - r - 1 >= 0) {
          boxSums[k] -= a[(x - r - 1) * srcStep];
          boxStart[k] = x - r;
        }
      }
    }
    uint8_t* out = dst + x * dstStep + 3;
    // Tested after the sums have moved on, because the next position needs them even if this one
    // is skipped.
    if (a[x * srcStep] == 0) {
      *out = 0;
      continue;
    }
    int64_t total = 0;
    for (int k = 0; k < boxCount; k++) {
      const int64_t width = 2 * static_cast<int64_t>(boxRadii[k]) + 1;
      const int64_t count = boxEnd[k] - boxStart[k] + 1;
      // Near the ends fewer samples are in the window, so the weight is scaled up to avoid fading.
      // With radius 1 at position 0, two of three samples count: 3 x 21845 / 2 = 32767.
      const int64_t factor = count == width ? boxWeights[k] : width * boxWeights[k] / count;
      total += factor * boxSums[k];
    }
    *out = static_cast<uint8_t>(total >> 16);
  }
}

int LAlphaFeather::ApplyRows(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t srcStride, int width,
                             int height) {
  if (!dst || !src || width <= 0 || height <= 0) return 2;
  // The row pass blurs into a line of its own, so that the destination may
  // be the source.
  std::vector<uint8_t> line(static_cast<size_t>(width) * 4);
  for (int y = 0; y < height; y++) {
    uint8_t* d = dst + y * dstStride;
    const uint8_t* s = src + y * srcStride;
    if (radius != 0) BlurLine(s, line.data(), width, 4, 4);
    // Copies the colour bytes; the blurred alpha must be written after this or the copy would
    // overwrite it.
    if (d != s) memcpy(d, s, static_cast<size_t>(width) * 4);
    if (radius != 0)
      for (int x = 0; x < width; x++) d[x * 4 + 3] = line[static_cast<size_t>(x) * 4 + 3];
  }
  if (radius == 0) return 0;
  // Columns: gather a column so that the blur reads the row pass's alpha
  // while it writes the new one.
  std::vector<uint8_t> column(static_cast<size_t>(height) * 4);
  for (int x = 0; x < width; x++) {
    uint8_t* d = dst + static_cast<int64_t>(x) * 4;
    for (int y = 0; y < height; y++) memcpy(&column[static_cast<size_t>(y) * 4], d + y * dstStride, 4);
    // Writes straight into the picture with the row stride as step, touching the alpha bytes
    // alone.
    BlurLine(column.data(), d, height, 4, dstStride);
  }
  return 0;
}

int LAlphaFeather::Apply(LProcessInterface* job, LImageBuffer& dst, const LImageBuffer& src) {
  if (!dst.IsValid() || !src.IsValid() || dst.GetPixelFormat() != 0 || src.GetPixelFormat() != 0) return 2;
  // The destination is written at the source's size.
  if (dst.GetWidth() != src.GetWidth() || dst.GetHeight() != src.GetHeight()) return 2;
  LImageBuffer::ConstRowIterator in(src);
  LImageBuffer::RowIterator out(dst);
  if (!in.IsValid() || !out.IsValid()) return 2;
  // Both passes touch width x 4 bytes per row, so shorter rows would be overrun.
  if (in.GetStep() < static_cast<uint64_t>(src.GetWidth()) * 4 ||
      out.GetStep() < static_cast<uint64_t>(dst.GetWidth()) * 4)
    return 2;
  const int result = ApplyRows(out.GetRow(), static_cast<int64_t>(out.GetStep()), in.GetRow(),
                               static_cast<int64_t>(in.GetStep()), src.GetWidth(), src.GetHeight());
  if (result == 0 && job) job->SetProgress(1.0);
  return result;
}

int LAlphaFeatherImage(LAlphaFeather& feather, LImageBuffer& dst, const LImageBuffer& src) {
  LProcessInterfaceVoid quiet;
  return feather.Apply(&quiet, dst, src);
}
