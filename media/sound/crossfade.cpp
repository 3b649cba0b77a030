/*
 * Mixes two sources in three phases chosen by the count of frames delivered so far: an opening
 * fade of L frames, a middle part read straight from the upstream, and a closing fade that ends at
 * frame U. One read may cross several phases, and the count carries over between reads, so the
 * read size does not move the points where phases change. Both sources are read in sequence; the
 * second is moved only in the middle phase.
 */
#include "media/sound/crossfade.h"

#include <cstring>
#include <new>

#include "media/sound/sound_convert.h"

LSoundCrossfadeSource::LSoundCrossfadeSource(const LSoundSource& upstream, const LSoundSource& second,
                                             int64_t fadeFrames, int64_t renderFrames)
    : LSoundSourceFilter(upstream), m_second(second), m_hasSecond(!second.IsNull()), m_fade(fadeFrames < 0 ? 0 : fadeFrames) {
  // The second source is read into buffers of the upstream's shape.
  if (m_hasSecond) LSoundSourceConvertFormat(GetSampleRate(), GetChannels(), m_second);
  m_frames = renderFrames >= 0 ? renderFrames : m_inner->GetLength() - m_inner->GetPosition();
  // A fade of 0 leaves both tables empty and skips the loop, so nothing is divided by 0.
  m_fadeIn.resize(static_cast<size_t>(m_fade));
  m_fadeOut.resize(static_cast<size_t>(m_fade));
  for (int64_t i = 0; i < m_fade; ++i) {
    const float x = static_cast<float>(i) / static_cast<float>(m_fade);
    m_fadeIn[i] = x;
    m_fadeOut[i] = 1.0f - x;
  }
}

LSoundCrossfadeSource::~LSoundCrossfadeSource() = default;

bool LSoundCrossfadeSource::Reserve(int64_t samples) {
  // The buffers only grow, and growing them drops their old contents.
  if (samples <= m_scratchSamples) return true;
  m_scratchA.reset(new (std::nothrow) float[samples]);
  m_scratchB.reset(new (std::nothrow) float[samples]);
  if (!m_scratchA || !m_scratchB) {
    // Both go together, so that m_scratchSamples stays true for the pair and the next call tries
    // again.
    m_scratchA.reset();
    m_scratchB.reset();
    m_scratchSamples = 0;
    return false;
  }
  m_scratchSamples = samples;
  return true;
}

void LSoundCrossfadeSource::ReadSecond(float* out, int64_t frames) {
  if (m_hasSecond)
    m_second->Read(out, frames);
  else
    memset(out, 0, static_cast<size_t>(frames * GetChannels()) * sizeof(float));
}

void LSoundCrossfadeSource::Read(float* buffer, int64_t n) {
  if (n <= 0) return;
  const int channels = GetChannels();
  if (!Reserve(n * channels)) {
    memset(buffer, 0, static_cast<size_t>(n * channels) * sizeof(float));
    // m_delivered is left as it was: the silent frames do not count as delivered.
    SetError(LSoundErrorMemory);
    return;
  }
  const int64_t L = m_fade;
  const int64_t U = m_frames;
  const int64_t S = m_hasSecond ? m_second->GetLength() : 0;
  const int64_t E = U - L;  // where the closing fade starts
  int64_t total = 0;
  while (total < n) {
    const int64_t r = n - total;
    const int64_t d = m_delivered;
    float* out = buffer + total * channels;
    int64_t step = 0;
    if (d < L) {
      const int64_t m = L - d < r ? L - d : r;
      m_inner->Read(m_scratchA.get(), m);
      ReadSecond(m_scratchB.get(), m);
      for (int64_t k = 0; k < m; ++k) {
        const float in = m_fadeIn[d + k];
        const float outGain = m_fadeOut[d + k];
        for (int c = 0; c < channels; ++c) {
          const int64_t i = k * channels + c;
          out[i] = m_scratchB[i] * outGain + m_scratchA[i] * in;
        }
      }
      step = m;
    } else if (E - r >= d || d < E) {
      // Sets up the closing fade to begin L frames before the second source's end, or at its start
      // when it is shorter than L. When U <= 2L this branch is not reached, and the second source
      // reads on from where the opening fade left it.
      if (m_hasSecond) m_second->SetPosition(S - L > 0 ? S - L : 0);
      // Stops at E even if more was asked for: with L = 10, U = 100, d = 80 and r = 30, E is 90,
      // so 10 frames are copied and the next turn starts the closing fade.
      step = E - r >= d ? r : E - d;
      m_inner->Read(out, step);
    } else {
      const int64_t m = U - d < r ? U - d : r;
      if (m > 0) {
        m_inner->Read(m_scratchA.get(), m);
        ReadSecond(m_scratchB.get(), m);
        for (int64_t k = 0; k < m; ++k) {
          // j stays below L because d + k stays below U = E + L.
          const int64_t j = d - E + k;
          const float in = m_fadeIn[j];
          const float outGain = m_fadeOut[j];
          for (int c = 0; c < channels; ++c) {
            const int64_t i = k * channels + c;
            out[i] = m_scratchB[i] * in + m_scratchA[i] * outGain;
          }
        }
        step = m;
      }
    }
    // Reached once U frames are out; the rest of the buffer becomes silence below.
    if (step <= 0) break;
    m_delivered += step;
    total += step;
  }
  if (total < n) memset(buffer + total * channels, 0, static_cast<size_t>((n - total) * channels) * sizeof(float));
}

int64_t LSoundCrossfadeStep::FadeFramesFor(int rate, int64_t frames) {
  if (rate < 20) return 1;
  const int64_t a = rate / 10;
  const int64_t b = frames / 10;
  return a < b ? a : b;
}

void LSoundCrossfadeStep::Apply(LSoundSource& out, const LSoundSource& in) {
  out = new LSoundCrossfadeSource(in, m_second, m_fadeFrames, m_renderFrames);
}
