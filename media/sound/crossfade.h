// Crossfade step: joins a second source to both ends of a rendered source.
// The result begins with the second source's start fading out under the
// rendered source fading in, and ends with the rendered source fading out
// under the second source's last frames fading in; both fades are linear
// and L frames long.
#pragma once

#include <cstdint>
#include <vector>
#include <memory>

#include "media/sound/sound_plugin.h"
#include "media/sound/sound_source.h"

class LSoundCrossfadeSource : public LSoundSourceFilter {
public:
  // upstream is the source being rendered, from its present position to its
  // length; second is fitted to the upstream's rate and channels (a null
  // second source fades from and to silence). A fade below 0 counts as 0.
  // renderFrames is the length of the rendered part; below 0 it is the
  // upstream's length minus its position now.
  LSoundCrossfadeSource(const LSoundSource& upstream, const LSoundSource& second, int64_t fadeFrames,
                        int64_t renderFrames = -1);
  ~LSoundCrossfadeSource() override;

  // Always fills frames x channels floats: frames past the rendered part's
  // end read as silence.
  void Read(float* buffer, int64_t frames) override;

  int64_t GetFadeFrames() const { return m_fade; }
  int64_t GetFramesDelivered() const { return m_delivered; }
  // fade-in[i] = i / L and fade-out[i] = 1 - i / L, in single precision.
  const std::vector<float>& GetFadeIn() const { return m_fadeIn; }
  const std::vector<float>& GetFadeOut() const { return m_fadeOut; }

private:
  bool Reserve(int64_t samples);
  void ReadSecond(float* out, int64_t frames);

  LSoundSource m_second;
  bool m_hasSecond;
  int64_t m_fade;
  int64_t m_frames;  // U: the frames of the rendered part
  std::vector<float> m_fadeIn;
  std::vector<float> m_fadeOut;
  int64_t m_delivered = 0;
  std::unique_ptr<float[]> m_scratchA;
  std::unique_ptr<float[]> m_scratchB;
  int64_t m_scratchSamples = 0;
};

class LSoundCrossfadeStep : public LSoundPlugin {
public:
  LSoundCrossfadeStep() = default;
  LSoundCrossfadeStep(int64_t fadeFrames, const LSoundSource& second) : m_fadeFrames(fadeFrames), m_second(second) {}

  // A new crossfade source over in with the step's second source and fade.
  void Apply(LSoundSource& out, const LSoundSource& in) override;

  // min(rate / 10, frames / 10), 1 when the rate is below 20.
  static int64_t FadeFramesFor(int rate, int64_t frames);

  int64_t m_fadeFrames = 0;
  LSoundSource m_second;
  // The frames to render; below 0 the input's length minus its position.
  int64_t m_renderFrames = -1;
};
