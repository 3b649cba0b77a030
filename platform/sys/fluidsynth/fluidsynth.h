// The MIDI synthesiser: a SoundFont synthesiser that plays a standard MIDI
// file held in memory, timed by the frames rendered (not by a clock), so that
// rendering runs as fast as the caller reads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The General MIDI SoundFont: MOVRA_SOUNDFONT when it names a file, else the
// first of the system's usual SoundFont files that exists; empty when none.
std::string LFluidSynthDefaultSoundFont();

class LFluidSynth {
 public:
  static constexpr int kMaxBlockFrames = 8192;

  LFluidSynth();
  ~LFluidSynth();
  LFluidSynth(const LFluidSynth&) = delete;
  LFluidSynth& operator=(const LFluidSynth&) = delete;

  // A synthesiser at the rate with the SoundFont loaded; false when either
  // cannot be had.
  bool Open(const char* soundFont, int rate);
  bool IsOpen() const;
  // Hands a standard MIDI file (copied) to the player; false when refused.
  bool LoadMidi(const void* bytes, size_t size);
  bool Play();
  void Stop();
  // Plays the file again from the tick (also after it ended); sounding notes
  // stop at once. Takes effect at the next render.
  bool Seek(int tick);
  // Control change 123 (all notes off) on every channel.
  void AllNotesOff();
  // Renders frames (at most kMaxBlockFrames) interleaved: two channels as
  // the synthesiser makes them, one as their mean, more with the pair on
  // channels 0 and 1 and silence on the rest. Allocates nothing.
  void Render(float* out, int frames, int channels);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::vector<float> m_stereo;
  std::string m_midi;
};
