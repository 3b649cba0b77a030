// The sound channel-layout conversion filter: remixes every block from one
// named channel layout to another with the FFmpeg resampler (loaded at run
// time), sample rate and format unchanged (interleaved 32-bit float).
//
// Layout index 0..26 stands for one of the named layouts, in the order of
// the table in channel_layout_filter.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "media/sound/sound_source.h"

struct SwrContext;

// The index of a layout mask, -1 for a mask outside the table.
int ChannelLayoutToIndex(uint64_t mask);
// The mask of an index, 0 outside 0..26.
uint64_t IndexToChannelLayout(int index);
// The layout's name ("stereo", "5.1", ...), "" outside 0..26.
const char* ChannelLayoutName(int index);

class LChannelLayoutFilter : public LSoundSourceFilter {
 public:
  LChannelLayoutFilter(const LSoundSource& upstream, int fromIndex, int toIndex);
  ~LChannelLayoutFilter() override;

  bool IsReady() const { return m_ready; }
  // Any number of frames, in passes of at most 8192; nothing allocated here.
  void Read(float* out, int64_t frames) override;

 private:
  SwrContext* m_context = nullptr;
  int m_inChannels = 1;
  int m_outChannels = 1;
  std::unique_ptr<float[]> m_buffer;  // 8192 frames of the upstream's channels
  bool m_ready = false;
};

// The filter over upstream; an upstream that carries an error comes back
// unchanged.
LSoundSource CreateChannelLayoutFilter(const LSoundSource& upstream, int fromIndex, int toIndex);
