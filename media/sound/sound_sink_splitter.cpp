/*
 * Fans one stream out to several sinks: the factory takes the largest rate and the largest channel
 * count, the constructor wraps members that differ, and a write then passes the same buffer to
 * each in turn.
 */
#include "media/sound/sound_sink_splitter.h"

#include <new>

#include "media/sound/sound_sink_convert.h"

LSoundSink LSoundSinkSplitter::Create(const LSoundSink* sinks, int count) {
  if (!sinks || count < 1) return LSoundSink();
  int rate = 0;
  int channels = 1;
  for (int i = 0; i < count; ++i) {
    if (sinks[i]->GetSampleRate() > rate) rate = sinks[i]->GetSampleRate();
    if (sinks[i]->GetChannels() > channels) channels = sinks[i]->GetChannels();
  }
  if (rate == 0) return LSoundSink();
  LSoundSinkSplitter* splitter = new (std::nothrow) LSoundSinkSplitter(rate, static_cast<uchar>(channels), sinks, count);
  return LSoundSink(splitter);
}

LSoundSinkSplitter::LSoundSinkSplitter(int rate, uchar channels, const LSoundSink* sinks, int count)
    : LSoundSinkBase(rate, channels, -1) {
  m_members.reset(new (std::nothrow) LSoundSink[static_cast<size_t>(count)]);
  if (!m_members) {
    m_flags |= LSoundSinkFlagRefuses;
    return;
  }
  // Set only once the array exists; after a failed allocation it stays 0 and the loop in Write
  // touches nothing.
  m_count = count;
  for (int i = 0; i < count; ++i) {
    LSoundSink member = sinks[i];
    // The converter added last is the first to receive data, so channels are converted before
    // resampling, which then runs at the member's own channel count.
    if (member->GetSampleRate() != rate) member = LSoundSinkConvertSampleRate(member, rate, false);
    if (member->GetChannels() != channels) member = LSoundSinkConvertChannels(member, channels);
    m_members[i] = member;
  }
}

LSoundSinkSplitter::~LSoundSinkSplitter() = default;

void LSoundSinkSplitter::Write(const float* frames, int64_t count) {
  m_framesWritten += count;
  for (int i = 0; i < m_count; ++i) m_members[i]->Write(frames, count);
}
