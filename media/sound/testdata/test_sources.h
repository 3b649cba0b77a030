// Sources and sinks that the sound tests build chains from.
#pragma once

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "media/sound/sound_sink.h"
#include "media/sound/sound_source.h"

// Frame f, channel c has the value fn(f, c); frames before 0 and from the
// length on read as 0. Honours positions (negative ones too).
class LTestFunctionSource : public LSoundSourceBase {
public:
  LTestFunctionSource(int rate, uchar channels, int64_t length, std::function<float(int64_t, int)> fn,
                      float peak = kLSoundUnknownPeak)
      : LSoundSourceBase(rate, channels, peak), m_length(length), m_fn(std::move(fn)) {}

  // The position moves on by one for each frame whether or not the frame is in range, so a read
  // may start before 0 and run past the end. From position -2, four frames of a long source give
  // two silent frames and then the values of frames 0 and 1.
  void Read(float* buffer, int64_t frames) override {
    const int channels = GetChannels();
    for (int64_t f = 0; f < frames; ++f, ++m_position)
      for (int c = 0; c < channels; ++c)
        buffer[f * channels + c] = (m_position >= 0 && m_position < m_length) ? m_fn(m_position, c) : 0.0f;
  }
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return m_length; }
  void SetPosition(int64_t frame) override { m_position = frame; }
  bool IsLive() override { return m_live; }

  void SetLive(bool live) { m_live = live; }

private:
  int64_t m_position = 0;
  int64_t m_length;
  bool m_live = false;
  std::function<float(int64_t, int)> m_fn;
};

// The phase comes from the absolute frame number, so the samples do not depend on how reads are
// split or where they start. All channels carry the same value.
inline LSoundSource LTestSine(int rate, uchar channels, int64_t length, double hz, float amplitude = 0.5f) {
  return LSoundSource(new LTestFunctionSource(rate, channels, length, [=](int64_t f, int) {
    return static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(f) / rate));
  }));
}

inline LSoundSource LTestConstant(int rate, uchar channels, int64_t length, float value) {
  return LSoundSource(new LTestFunctionSource(rate, channels, length, [=](int64_t, int) { return value; }));
}

// Reads n frames of a source into a vector.
inline std::vector<float> LTestReadAll(const LSoundSource& source, int64_t frames, int64_t block = 4096) {
  std::vector<float> out(static_cast<size_t>(frames * source->GetChannels()));
  int64_t done = 0;
  while (done < frames) {
    // The last block is cut to what is left: 10000 frames in blocks of 4096 are read as 4096, 4096
    // and 1808. The block size must be above 0, or the loop would not advance.
    const int64_t n = frames - done < block ? frames - done : block;
    source->Read(out.data() + done * source->GetChannels(), n);
    done += n;
  }
  return out;
}

// Keeps every frame written to it.
class LTestCollectSink : public LSoundSinkBase {
public:
  LTestCollectSink(int rate, uchar channels) : LSoundSinkBase(rate, channels, -1) {}
  void Write(const float* frames, int64_t count) override {
    if (count > m_largestWrite) m_largestWrite = count;
    // The count is in frames, so count * m_channels interleaved samples are copied.
    m_data.insert(m_data.end(), frames, frames + count * m_channels);
    m_framesWritten += count;
    ++m_writes;
  }
  // Only the request is noted and the frame count set; m_data keeps what was written, so a test
  // can still look at the cut part.
  void Truncate(int64_t frames) override {
    m_truncatedTo = frames;
    m_framesWritten = frames;
  }
  std::vector<float> m_data;
  int64_t m_truncatedTo = -1;
  int64_t m_largestWrite = 0;
  int m_writes = 0;
};
