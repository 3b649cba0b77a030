// MIDI as a sound source: a MIDI sequence played by the SoundFont
// synthesiser and pulled out of it frame by frame, and the factory that
// turns a standard MIDI file into such a source.
#pragma once

#include "media/sound/midi_sequence.h"
#include "media/sound/sound_source.h"
#include "platform/sys/fluidsynth/fluidsynth.h"

class LProcessInterface;

class LSoundSourceMusicSequence : public LSoundSourceBase {
 public:
  // Plays the sequence (every track, or only trackIndex when allTracks is
  // false and the sequence has that track) with the SoundFont (null or empty:
  // the General MIDI one installed with the program). silenceFirst sends
  // "all notes off" on every channel before the start. The sequence is
  // handed to the synthesiser as a standard MIDI file held in memory; the
  // caller may destroy it afterwards. A synthesiser or SoundFont that cannot
  // be had gives a silent source of the sequence's length with error 4.
  LSoundSourceMusicSequence(const LMIDISequence& sequence, int trackIndex, const char* soundFont, int rate,
                            uchar channels, bool allTracks, bool silenceFirst);

  void Read(float* buffer, int64_t frames) override;
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return m_length; }
  // Moves the player to the tick of that time.
  void SetPosition(int64_t frame) override;
  virtual int Reserved() { return 0; }

 private:
  LFluidSynth m_synth;
  int64_t m_position = 0;
  int64_t m_length = 0;
  uint32_t m_ticksPerQuarter;
  LMIDITempoMap m_tempo;
};

class LMIDIFileSource {
 public:
  // The file read into a sequence (LReadMIDIFile) and played at 44100 Hz in
  // stereo through the General MIDI synthesiser; a silent source with error
  // 1 when the file cannot be read, is not a standard MIDI file or the job
  // stopped the reading.
  static LSoundSource& Create(LSoundSource& out, LProcessInterface* job, const char* path);
};
