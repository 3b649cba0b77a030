// The H.264 encoder's settings for a live recording: how many pictures the
// encoder may hold before it gives their packets. Every picture it holds
// is a picture a killed recording loses, so a live recording bounds the
// frame threads (each one holds a picture) and the rate control's
// look-ahead to a fixed share of a second, whatever the frame rate, while
// the preset, bit rate, key-frame interval and B-frames stay the user's.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct LLiveH264Options {
  // Encoder threads (libavcodec's thread_count; frame threads).
  int threads = 1;
  // Pictures the rate control looks ahead (x264's rc-lookahead).
  int lookahead = 1;
  // Pictures the encoder holds before the first packet comes out: what a
  // kill loses beyond what was not yet written.
  int GetDelay() const { return threads - 1 + lookahead; }
  // "rc-lookahead=N:sync-lookahead=0", the x264-params value.
  std::string GetParams() const;
};

// The share of a second each of the two may hold, in milliseconds.
constexpr int kLLiveThreadDelayMs = 100;
constexpr int kLLiveLookaheadMs = 170;
// The look-ahead of the live preset ("veryfast") itself, never exceeded.
constexpr int kLLivePresetLookahead = 10;

// frameRate: pictures per second; threads: the threads the machine offers
// (0 or less: one); keyFrameInterval: pictures between key frames (0: the
// encoder's own), which the look-ahead never passes.
LLiveH264Options LChooseLiveH264Options(double frameRate, int threads, int keyFrameInterval);

// Off: LChooseLiveH264Options gives the threads as asked and the preset's
// own look-ahead (what live recordings had before the bounds). Only the
// recording bench turns it off, to weigh the bounds in one run.
void LSetLiveH264Bounds(bool on);
