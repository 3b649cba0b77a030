// Subtitle tracks handed to the FFmpeg encoder: what a caption producer
// fills in and the encoder reads (it only marks items done).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/image/image_buffer.h"

enum LSubtitleKind : int {
  kLSubtitleBitmap = 1,
  kLSubtitleText = 2,
  kLSubtitleSSA = 3,
};

struct LSubtitleItem {
  int64_t start = 0;  // ms
  int duration = 0;   // ms; a negative duration is never due
  std::string text;
  int left = 0, right = 0, top = 0, bottom = 0;  // margins in pixels
  std::shared_ptr<const LImageBuffer> image;     // B,G,R,A; bitmap tracks only
  bool done = false;                             // set by the encoder once written
};

struct LSubtitleTrack {
  int kind = kLSubtitleText;
  std::string title;
  std::string header;  // the codec's header text (SSA script info and styles)
  std::vector<LSubtitleItem> items;
};

struct LSubtitleSource {
  std::vector<LSubtitleTrack> tracks;
};
