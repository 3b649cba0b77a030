// A sink that hands every block to several sinks at once, each adapted to
// the splitter's own rate and channel count.
#pragma once

#include <memory>

#include "media/sound/sound_sink.h"

class LSoundSinkSplitter : public LSoundSinkBase {
public:
  // A null sink when the array is empty or the largest member rate is 0;
  // otherwise a splitter at the largest member rate and channel count.
  static LSoundSink Create(const LSoundSink* sinks, int count);
  ~LSoundSinkSplitter() override;

  // Writes the same frames to every member in array order.
  void Write(const float* frames, int64_t count) override;
  // Does nothing.
  void Truncate(int64_t) override {}

  int GetMemberCount() const { return m_count; }
  const LSoundSink& GetMember(int index) const { return m_members[index]; }

private:
  LSoundSinkSplitter(int rate, uchar channels, const LSoundSink* sinks, int count);

  std::unique_ptr<LSoundSink[]> m_members;
  int m_count = 0;
};
