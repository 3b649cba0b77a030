// A keyed set of sound sources (tracks) and the source that mixes them,
// each track's input channels routed to output channels with a gain in
// whole decibels per route.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/sound/sound_source.h"

struct LSoundMixTrack {
  LSoundMixTrack();
  // [input channel][output channel], dB; -127 and -128 silence the route.
  int8_t gains[256][256];
  int32_t key = 0;
  LSoundSource source;
  // [input channel][slot]: output channels, the slots before the first -1.
  int32_t routes[256][256];

  bool IsLive();
  void WaitForData(unsigned ms);
};

class LSoundMixTrackList {
 public:
  // lengthOfShortest: the mix ends with its shortest track (else with its
  // longest).
  explicit LSoundMixTrackList(bool lengthOfShortest);
  virtual ~LSoundMixTrackList();

  // Gives the source to every track of the key, or adds a track for it.
  void SetSource(const LSoundSource& source, int key);
  // Adds the output channel to the input channel's routes on the first
  // track of the key (once; nothing for a negative input channel, a key
  // without a track or a full table).
  void Route(int key, int inputChannel, int outputChannel);
  // The gain of one route, in dB.
  void SetGain(int key, int inputChannel, int outputChannel, int decibels);
  // The output format of mix sources created later.
  void SetChannels(uchar channels) { m_channels = channels; }
  void SetRate(int rate) { m_rate = rate; }
  void Clear();
  // The track set must outlive the mix source.
  void CreateMixSource(LSoundSource& out);

 private:
  friend class LSoundMixSource;
  LSoundMixTrack* Find(int key);

  // Held by every change of the tracks and by every mix source operation,
  // so that a source replaced during a read is released only after it.
  std::recursive_mutex m_mutex;
  std::vector<std::unique_ptr<LSoundMixTrack>> m_tracks;  // newest first
  bool m_lengthOfShortest;
  uchar m_channels = 2;
  int m_rate = 44100;
};

class LSoundMixSource : public LSoundSourceBase {
 public:
  explicit LSoundMixSource(LSoundMixTrackList& list);
  void Read(float* out, int64_t frames) override;
  int64_t GetPosition() override;
  int64_t GetLength() override;
  void SetPosition(int64_t frame) override;
  bool Query(int code, int64_t* value) override;
  bool IsLive() override;
  void WaitForData(unsigned ms) override;

 private:
  void MixTrack(LSoundMixTrack& track, float* out, int64_t frames);

  LSoundMixTrackList& m_list;
  std::vector<float> m_scratch;
};

// The factor of a gain byte: 0 for -128 and -127, else 10^(g/20).
float LSoundMixGainFactor(int8_t gain);
