#include "media/sound/sound_limiter.h"

#include <cstring>
#include <new>

#include "media/sound/sound_rows.h"

int64_t LSoundSourceLimiter::BlockFramesFor(int rate, bool live) {
  int64_t block = live ? rate / 70 : rate / 35;
  if (block > kLSoundBlockFrames) block = kLSoundBlockFrames;
  if (block < 16) block = 16;
  return block;
}

LSoundSourceLimiter::LSoundSourceLimiter(const LSoundSource& inner, float bound) : LSoundSourceFilter(inner) {
  SetPeakBound(bound);
  m_block = BlockFramesFor(GetSampleRate(), m_inner->IsLive());
  m_lookAhead = 3 * m_block;
  m_readIndex = m_lookAhead;
  const size_t samples = static_cast<size_t>(m_block) * GetChannels();
  for (std::unique_ptr<float[]>& buffer : m_buffers) {
    buffer.reset(new (std::nothrow) float[samples]);
    if (buffer) memset(buffer.get(), 0, samples * sizeof(float));
  }
  m_current = m_buffers[0].get();
  m_next = m_buffers[1].get();
  m_newest = m_buffers[2].get();
}

LSoundSourceLimiter::~LSoundSourceLimiter() = default;

float LSoundSourceLimiter::BlockGain(const float* block) const {
  const float peak = LSoundPeakDispatch(block, m_block * GetChannels());
  return peak <= GetPeakBound() ? 1.0f : GetPeakBound() / peak;
}

void LSoundSourceLimiter::ComputeStep() {
  const float* g = m_blockGain;
  float target = (g[0] + g[1] + g[2] + g[3]) / 4.0f;
  const float least = g[1] < g[2] ? g[1] : g[2];
  if (least < target) target = least;
  m_step = (target - m_gain) / static_cast<float>(m_block);
  if (m_step < 0.0f && m_step > -1e-7f) m_step = -1e-7f;
}

void LSoundSourceLimiter::Prime() {
  m_inner->Read(m_current, m_block);
  m_inner->Read(m_next, m_block);
  m_inner->Read(m_newest, m_block);
  m_blockGain[0] = m_blockGain[1] = BlockGain(m_current);
  m_blockGain[2] = BlockGain(m_next);
  m_blockGain[3] = BlockGain(m_newest);
  m_gain = m_blockGain[1];
  ComputeStep();
  m_readIndex = 0;
}

void LSoundSourceLimiter::Read(float* buffer, int64_t frames) {
  if (!buffer || frames < 1 || !m_buffers[0] || !m_buffers[1] || !m_buffers[2]) return;
  const int channels = GetChannels();
  while (frames > 0) {
    if (m_readIndex >= m_block) {
      const int64_t before = m_inner->GetPosition();
      // Frames read from the inner source and not handed out yet: the block
      // just handed out leaves, what this refill read comes in. At the end
      // of a finite source the refill reads nothing real.
      int64_t held = m_heldBack - m_block;
      if (m_readIndex < m_lookAhead) {
        float* consumed = m_current;
        m_current = m_next;
        m_next = m_newest;
        m_newest = consumed;
        m_blockGain[0] = m_blockGain[1];
        m_blockGain[1] = m_blockGain[2];
        m_blockGain[2] = m_blockGain[3];
        m_inner->Read(m_newest, m_block);
        m_blockGain[3] = BlockGain(m_newest);
        // The glide ends at or below the gain of the block it ends in; float
        // rounding of the last glide must not start this block above it.
        if (m_gain > m_blockGain[1]) m_gain = m_blockGain[1];
        ComputeStep();
        m_readIndex = 0;
      } else {
        Prime();
        held = 0;
      }
      held += m_inner->GetPosition() - before;
      m_heldBack = held < 0 ? 0 : (held > m_lookAhead ? m_lookAhead : held);
    }
    int64_t n = m_block - m_readIndex;
    if (n > frames) n = frames;
    const float* from = m_current + m_readIndex * channels;
    if (m_gain >= 1.0f && m_step == 0.0f) {
      memcpy(buffer, from, static_cast<size_t>(n) * channels * sizeof(float));
    } else {
      // Every sample is also held within the bound, so that no rounding of
      // the gain lets one through above it.
      m_gain = LSoundGainRampDispatch(buffer, from, n, channels, m_gain, m_step, GetPeakBound());
    }
    m_readIndex += n;
    buffer += n * channels;
    frames -= n;
  }
}

int64_t LSoundSourceLimiter::GetHeldFrames() const {
  // Before the first read nothing is held back and nothing was handed out.
  return m_readIndex >= m_lookAhead ? 0 : m_heldBack - m_readIndex;
}

int64_t LSoundSourceLimiter::GetPosition() {
  // The output stands where the inner source stands, less what is read
  // from it and not handed out yet.
  if (m_readIndex >= m_lookAhead) return m_inner->GetPosition();
  int64_t value = -GetHeldFrames();
  m_inner->Query(LSoundQueryAdjustOffset, &value);
  return m_inner->GetPosition() + value;
}

int64_t LSoundSourceLimiter::GetLength() {
  const int64_t length = m_inner->GetLength();
  return m_inner->IsLive() ? length - m_lookAhead : length;
}

void LSoundSourceLimiter::SetPosition(int64_t frame) {
  m_inner->SetPosition(frame);
  if (!m_buffers[0] || !m_buffers[1] || !m_buffers[2]) return;
  const int64_t before = m_inner->GetPosition();
  Prime();
  const int64_t held = m_inner->GetPosition() - before;
  m_heldBack = held < 0 ? 0 : (held > m_lookAhead ? m_lookAhead : held);
}

bool LSoundSourceLimiter::Query(int code, int64_t* value) {
  if (code == LSoundQueryHeldBack && value) {
    *value = GetHeldFrames();
    return true;
  }
  if (code == LSoundQueryOutputToInputPosition && value) {
    int64_t held = GetHeldFrames();
    m_inner->Query(LSoundQueryAdjustOffset, &held);
    *value += held;
    m_inner->Query(LSoundQueryOutputToInputPosition, value);
    return true;
  }
  return m_inner->Query(code, value);
}

void LSoundSourceLimitAmplitude::Apply(LSoundSource& out, const LSoundSource& in) const {
  if (in->GetPeakBound() > m_bound) {
    out = new LSoundSourceLimiter(in, m_bound);
    return;
  }
  out = in;
}
