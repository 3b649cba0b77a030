#include "media/encode/avi_writer_rate.h"

#include "media/encode/mp4_box.h"

// The container writers share one set of libavutil-compatible rational
// helpers (media/encode/mp4_box.h); these keep the AVI writer's names.

LAVIRational LAVIRationalFromDouble(double value, int max) {
  LAVIRational r = {0, 0};
  LMP4DoubleToRational(value, max, r.num, r.den);
  return r;
}

int64_t LAVIRescaleNearest(int64_t value, LAVIRational from, LAVIRational to) {
  return LMP4RescaleQ(value, from.num, from.den, to.num, to.den, kLMP4RoundNearInf);
}
