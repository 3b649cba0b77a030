#include "media/encode/live_encoder_options.h"

#include <algorithm>
#include <atomic>
#include <cmath>

std::string LLiveH264Options::GetParams() const {
  // The frame threads hand pictures to the look-ahead without a buffer of
  // their own (sync-lookahead=0): a picture less held, the same bitstream.
  return "rc-lookahead=" + std::to_string(lookahead) + ":sync-lookahead=0";
}

namespace {

std::atomic<bool> gBounds{true};

}  // namespace

void LSetLiveH264Bounds(bool on) { gBounds = on; }

LLiveH264Options LChooseLiveH264Options(double frameRate, int threads, int keyFrameInterval) {
  if (!(frameRate > 0) || !std::isfinite(frameRate)) frameRate = 30.0;
  frameRate = std::min(frameRate, 1000.0);
  LLiveH264Options options;
  if (!gBounds) {
    options.threads = std::max(threads, 1);
    options.lookahead = kLLivePresetLookahead;
    if (keyFrameInterval > 0) options.lookahead = std::min(options.lookahead, keyFrameInterval);
    return options;
  }
  // Each frame thread beyond the first holds a picture.
  const int threadBound = 1 + int(std::floor(frameRate * kLLiveThreadDelayMs / 1000.0));
  options.threads = std::clamp(threads, 1, threadBound);
  int lookahead = std::max(1, int(std::lround(frameRate * kLLiveLookaheadMs / 1000.0)));
  lookahead = std::min(lookahead, kLLivePresetLookahead);
  if (keyFrameInterval > 0) lookahead = std::min(lookahead, keyFrameInterval);
  options.lookahead = lookahead;
  return options;
}
