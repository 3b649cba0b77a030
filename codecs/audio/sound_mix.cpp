/*
 * Mixes keyed tracks into one interleaved float stream, with each track's channels routed to
 * output channels at a gain in decibels. A mix source reads the list it was made from, not a copy,
 * so the list must outlive it and later changes are heard. Sources are brought to the list's rate
 * in CreateMixSource, so set them before calling it. List and mix source share one mutex,
 * recursive because GetLength and SetPosition call GetPosition while holding it.
 */
#include "codecs/audio/sound_mix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/sound/sound_convert.h"

namespace {

// Samples of one track's block held at a time.
constexpr int64_t kScratchSamples = 0x800000 / 4;

}  // namespace

// The table is built on first use and indexed from -128: a gain of -20 is entry 108 and gives 0.1.
// A gain of 0 gives exactly 1, while -127 and -128 are silence.
float LSoundMixGainFactor(int8_t gain) {
  static const std::vector<float> table = [] {
    std::vector<float> t(256);
    for (int g = -128; g < 128; g++) t[size_t(g + 128)] = g <= -127 ? 0.0f : float(std::pow(10.0, g / 20.0));
    return t;
  }();
  return table[size_t(gain + 128)];
}

// Gains start at 0 decibels, but -1 marks a free route slot, so a new track is silent until it is
// routed.
LSoundMixTrack::LSoundMixTrack() {
  memset(gains, 0, sizeof gains);
  for (auto& row : routes) std::fill(std::begin(row), std::end(row), -1);
}

bool LSoundMixTrack::IsLive() { return source->IsLive(); }

void LSoundMixTrack::WaitForData(unsigned ms) { source->WaitForData(ms); }

LSoundMixTrackList::LSoundMixTrackList(bool lengthOfShortest) : m_lengthOfShortest(lengthOfShortest) {}

LSoundMixTrackList::~LSoundMixTrackList() { Clear(); }

// Takes no lock; Route and SetGain hold the mutex while they use the pointer.
LSoundMixTrack* LSoundMixTrackList::Find(int key) {
  for (auto& t : m_tracks)
    if (t->key == key) return t.get();
  return nullptr;
}

// A known key only changes its source and keeps routes and gains; a new key goes to the front of
// the list.
void LSoundMixTrackList::SetSource(const LSoundSource& source, int key) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  bool found = false;
  for (auto& t : m_tracks) {
    if (t->key != key) continue;
    t->source = source;
    found = true;
  }
  if (found) return;
  auto track = std::make_unique<LSoundMixTrack>();
  track->key = key;
  track->source = source;
  m_tracks.insert(m_tracks.begin(), std::move(track));
}

void LSoundMixTrackList::Route(int key, int inputChannel, int outputChannel) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  LSoundMixTrack* track = Find(key);
  if (!track || inputChannel < 0 || inputChannel > 255) return;
  int32_t* slots = track->routes[inputChannel];
  for (int s = 0; s < 256; s++) {
    // Tested before the free slot, so a repeated route is not mixed twice. Slots fill from the
    // front, which lets MixTrack stop at the first -1.
    if (slots[s] == outputChannel) return;
    if (slots[s] == -1) {
      slots[s] = outputChannel;
      return;
    }
  }
}

void LSoundMixTrackList::SetGain(int key, int inputChannel, int outputChannel, int decibels) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  LSoundMixTrack* track = Find(key);
  if (!track || inputChannel < 0 || inputChannel > 255 || outputChannel < 0 || outputChannel > 255) return;
  // Limited before narrowing, so 200 becomes 127 instead of wrapping to a negative gain.
  track->gains[inputChannel][outputChannel] = int8_t(std::clamp(decibels, -128, 127));
}

void LSoundMixTrackList::Clear() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_tracks.clear();
}

void LSoundMixTrackList::CreateMixSource(LSoundSource& out) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (auto& t : m_tracks) {
    // Replaces the track's own source and keeps its channel count.
    if (t->source->GetSampleRate() != m_rate) LSoundSourceConvertFormat(m_rate, t->source->GetChannels(), t->source);
  }
  out = LSoundSource(new LSoundMixSource(*this));
}

LSoundMixSource::LSoundMixSource(LSoundMixTrackList& list)
    : LSoundSourceBase(list.m_rate, list.m_channels, kLSoundUnknownPeak), m_list(list) {}

// Adds to out, which Read must have cleared first. Long reads go in blocks of 2097152 samples, or
// 1048576 stereo frames, to bound the scratch buffer.
void LSoundMixSource::MixTrack(LSoundMixTrack& track, float* out, int64_t frames) {
  const int inChannels = track.source->GetChannels();
  const int outChannels = GetChannels();
  const int64_t block = std::max<int64_t>(1, kScratchSamples / inChannels);
  while (frames > 0) {
    const int64_t n = std::min(frames, block);
    m_scratch.resize(size_t(n * inChannels));
    track.source->Read(m_scratch.data(), n);
    for (int i = 0; i < inChannels; i++) {
      for (int s = 0; s < 256 && track.routes[i][s] != -1; s++) {
        const int o = track.routes[i][s];
        // Route stores output channels unchecked, so those the mix does not have are passed over
        // here.
        if (o < 0 || o >= outChannels) continue;
        const float f = LSoundMixGainFactor(track.gains[i][o]);
        const float* in = m_scratch.data() + i;
        float* dst = out + o;
        if (f == 1.0f) {
          for (int64_t t = 0; t < n; t++) dst[t * outChannels] += in[t * inChannels];
        } else {
          for (int64_t t = 0; t < n; t++) dst[t * outChannels] += f * in[t * inChannels];
        }
      }
    }
    out += n * outChannels;
    frames -= n;
  }
}

void LSoundMixSource::Read(float* out, int64_t frames) {
  if (frames <= 0) return;
  std::lock_guard<std::recursive_mutex> lock(m_list.m_mutex);
  std::fill(out, out + frames * GetChannels(), 0.0f);
  for (auto& t : m_list.m_tracks)
    if (t->source->GetError() == LSoundErrorNone) MixTrack(*t, out, frames);
}

// The mix stands where its farthest track stands, or at 0 without tracks.
int64_t LSoundMixSource::GetPosition() {
  std::lock_guard<std::recursive_mutex> lock(m_list.m_mutex);
  int64_t position = 0;
  bool any = false;
  for (auto& t : m_list.m_tracks) {
    const int64_t p = t->source->GetPosition();
    position = any ? std::max(position, p) : p;
    any = true;
  }
  return position;
}

int64_t LSoundMixSource::GetLength() {
  std::lock_guard<std::recursive_mutex> lock(m_list.m_mutex);
  if (m_list.m_lengthOfShortest) {
    int64_t remaining = -1;
    bool any = false;
    for (auto& t : m_list.m_tracks) {
      LSoundSourceBase& s = *t->source;
      int64_t ignored = 0;
      // Failed tracks and those that ask to have their length ignored do not shorten the mix. At
      // position 100, with 400 and 250 frames left, the length is 350.
      if (s.GetError() != LSoundErrorNone || s.Query(LSoundQueryIgnoreLength, &ignored)) continue;
      const int64_t r = s.GetLength() - s.GetPosition();
      remaining = any ? std::min(remaining, r) : r;
      any = true;
    }
    return GetPosition() + remaining;
  }
  for (auto& t : m_list.m_tracks)
    if (t->source->GetLength() == kLSoundUnknownLength) return kLSoundUnknownLength;
  LSoundSourceBase* longest = nullptr;
  int64_t maxRemaining = 0;
  for (auto& t : m_list.m_tracks) {
    LSoundSourceBase& s = *t->source;
    if (s.GetError() != LSoundErrorNone) continue;
    const int64_t r = s.GetLength() - s.GetPosition();
    // Among equally long tracks, the one with fewer frames left is chosen.
    if (!longest || s.GetLength() > longest->GetLength() ||
        (s.GetLength() == longest->GetLength() && r < longest->GetLength() - longest->GetPosition()))
      longest = &s;
    maxRemaining = std::max(maxRemaining, r);
  }
  if (!longest) return 0;
  // A track of 1000 frames at 200 and one of 900 at 0 leave 800 and 900 frames, so the length is
  // 200 + 900 = 1100.
  return longest->GetPosition() + std::max(maxRemaining, longest->GetLength() - longest->GetPosition());
}

void LSoundMixSource::SetPosition(int64_t frame) {
  std::lock_guard<std::recursive_mutex> lock(m_list.m_mutex);
  // Tracks move by the same distance and keep their offsets: from 100 and 40, a seek to 150 gives
  // 150 and 90, unless a track's end stops it sooner.
  const int64_t shift = frame - GetPosition();
  for (auto& t : m_list.m_tracks) {
    LSoundSourceBase& s = *t->source;
    s.SetPosition(std::min(s.GetPosition() + shift, s.GetLength()));
  }
}

// True only when all tracks agree, and also for an empty list.
bool LSoundMixSource::Query(int code, int64_t* value) {
  std::lock_guard<std::recursive_mutex> lock(m_list.m_mutex);
  for (auto& t : m_list.m_tracks)
    if (!t->source->Query(code, value)) return false;
  return true;
}

bool LSoundMixSource::IsLive() {
  std::lock_guard<std::recursive_mutex> lock(m_list.m_mutex);
  for (auto& t : m_list.m_tracks)
    if (t->IsLive()) return true;
  return false;
}

void LSoundMixSource::WaitForData(unsigned ms) {
  std::lock_guard<std::recursive_mutex> lock(m_list.m_mutex);
  // Live tracks wait one after another, so the times can add up: two tracks given 10 ms may take
  // 20.
  for (auto& t : m_list.m_tracks)
    if (t->IsLive()) t->WaitForData(ms);
}
