/*
 * Plays a MIDI sequence as a sound source by writing it to MIDI file bytes in memory and giving
 * those to the synthesiser. The constructor works out the length, opens the synthesiser and starts
 * it; reading then renders block by block and advances the position. Seeking turns a frame into a
 * tick through the same tempo map that gave the length.
 */
#include "codecs/audio/midi_source.h"

#include "codecs/audio/midi_sequence_file.h"
#include "media/sound/sound_samples.h"

LSoundSourceMusicSequence::LSoundSourceMusicSequence(const LMIDISequence& sequence, int trackIndex,
                                                     const char* soundFont, int rate, uchar channels, bool allTracks,
                                                     bool silenceFirst)
    : LSoundSourceBase(rate, channels, kLSoundUnknownPeak),
      m_ticksPerQuarter(sequence.GetTicksPerQuarter()),
      m_tempo(sequence.GetTempoMap()) {
  if (allTracks) trackIndex = 0;
  // Set before the synthesiser is opened, so the length holds even when opening fails. A tune of
  // 2400 ms at 44100 Hz gives 105840 frames.
  m_length = LMillisecondsToSamples(LMIDITicksToMilliseconds(sequence.GetLengthTicks(), m_ticksPerQuarter, m_tempo),
                                    GetSampleRate());
  bool one = !allTracks && trackIndex >= 0 && trackIndex < sequence.GetTrackCount();
  std::string bytes = LWriteMIDIBytes(sequence, one ? trackIndex : -1);
  std::string font = soundFont && *soundFont ? soundFont : LFluidSynthDefaultSoundFont();
  if (!m_synth.Open(font.c_str(), GetSampleRate()) || !m_synth.LoadMidi(bytes.data(), bytes.size())) {
    SetError(LSoundErrorOpen);
    return;
  }
  if (silenceFirst) m_synth.AllNotesOff();
  (void)m_synth.Play();  // a player that does not start renders silence
}

void LSoundSourceMusicSequence::Read(float* buffer, int64_t frames) {
  const int channels = GetChannels();
  while (frames > 0) {
    // One render call takes at most kMaxBlockFrames, so longer requests are split.
    int n = frames < LFluidSynth::kMaxBlockFrames ? static_cast<int>(frames) : LFluidSynth::kMaxBlockFrames;
    m_synth.Render(buffer, n, channels);
    buffer += static_cast<size_t>(n) * channels;
    frames -= n;
    m_position += n;
  }
}

void LSoundSourceMusicSequence::SetPosition(int64_t frame) {
  if (frame < 0) frame = 0;
  int64_t ms = LSamplesToMilliseconds(frame, GetSampleRate());
  (void)m_synth.Seek(LMIDINanosecondsToTicks(ms * 1000000, m_ticksPerQuarter, m_tempo));
  // The player goes to a tick, but the position reported is the exact frame asked for.
  m_position = frame;
}

LSoundSource& LMIDIFileSource::Create(LSoundSource& out, LProcessInterface* job, const char* path) {
  LMIDISequence sequence(1);
  if (LReadMIDIFile(sequence, job, path) != 0) {
    out = LSoundSourceNull::Create(LSoundErrorEmpty);
    return out;
  }
  out = new LSoundSourceMusicSequence(sequence, 0, nullptr, kLSoundDefaultRate, 2, true, false);
  return out;
}
