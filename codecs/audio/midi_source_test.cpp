// The MIDI source against the synthesiser's own command line rendering the
// same file with the same SoundFont.
#include "codecs/audio/midi_source.h"

#include <gtest/gtest.h>

#include <cmath>

#include "codecs/audio/midi_sequence_file.h"
#include "core/testing/test_support.h"
#include "media/sound/testdata/midi_test_events.h"
#include "media/sound/testdata/test_sources.h"

namespace {

auto Event = LTestMIDIEvent;

// A short tune: three notes on a piano, a pause, a chord on strings, with a
// tempo change half way; "all sound off" on both channels at its end, so
// that nothing sounds past it.
LMIDISequence Tune() {
  LMIDISequence sequence(2);
  sequence.SetTicksPerQuarter(96);
  sequence.AddTempoChange(0, 500000);
  sequence.AddTempoChange(288, 300000);
  LSampleQueue& piano = sequence.GetTrack(0)->events;
  piano.Append(Event(0, 0xC0, 0, 0));
  const int notes[] = {60, 64, 67};
  for (int i = 0; i < 3; i++) {
    piano.Append(Event(i * 96, 0x90, static_cast<uchar>(notes[i]), 110));
    piano.Append(Event(i * 96 + 80, 0x80, static_cast<uchar>(notes[i]), 0));
  }
  LSampleQueue& strings = sequence.GetTrack(1)->events;
  strings.Append(Event(0, 0xC1, 48, 0));
  for (int n : {53, 57, 60}) strings.Append(Event(384, 0x91, static_cast<uchar>(n), 100));
  for (int n : {53, 57, 60}) strings.Append(Event(576, 0x81, static_cast<uchar>(n), 0));
  piano.Append(Event(576, 0xB0, 120, 0));
  strings.Append(Event(576, 0xB1, 120, 0));
  return sequence;
}

// RMS of each 10 ms window of the first channel of interleaved frames.
std::vector<double> Envelope(const std::vector<float>& frames, int channels, int rate) {
  std::vector<double> out;
  const size_t window = static_cast<size_t>(rate / 100);
  const size_t count = frames.size() / channels;
  for (size_t start = 0; start + window <= count; start += window) {
    double sum = 0;
    for (size_t f = start; f < start + window; f++) sum += double(frames[f * channels]) * frames[f * channels];
    out.push_back(std::sqrt(sum / window));
  }
  return out;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; i++) ma += a[i], mb += b[i];
  ma /= n;
  mb /= n;
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; i++) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

TEST(MIDISource, RendersLikeTheSynthesiserCommandLine) {
  const std::string font = LFluidSynthDefaultSoundFont();
  ASSERT_FALSE(font.empty()) << "no General MIDI SoundFont installed";
  const std::string folder = movra_testing::MakeRunFolder("movra-midi-render");
  const std::string midi = folder + "/tune.mid", raw = folder + "/tune.raw";
  LMIDISequence tune = Tune();
  ASSERT_TRUE(LWriteMIDIFile(tune, midi.c_str()));

  LSoundSource source;
  LMIDIFileSource::Create(source, nullptr, midi.c_str());
  ASSERT_EQ(source->GetError(), LSoundErrorNone);
  ASSERT_EQ(source->GetSampleRate(), 44100);
  ASSERT_EQ(source->GetChannels(), 2);
  // 288 ticks at 500000 and 288 more at 300000, 96 to the quarter.
  const int64_t expectedMs = 1500 + 900;
  EXPECT_EQ(source->GetLength(), expectedMs * 44100 / 1000);
  std::vector<float> ours = LTestReadAll(source, source->GetLength(), 4096);

  // The command line's rendering, as raw float stereo frames.
  auto Render = [&](std::vector<std::string> options) {
    std::vector<std::string> args{"fluidsynth", "-q", "-n", "-i", "-r", "44100", "-T", "raw", "-O", "float", "-F", raw};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(font);
    args.push_back(midi);
    EXPECT_EQ(movra_testing::RunProgram(args), 0);
    const std::string bytes = movra_testing::ReadFile(raw);
    std::vector<float> frames(bytes.size() / sizeof(float));
    memcpy(frames.data(), bytes.data(), frames.size() * sizeof(float));
    return frames;
  };
  // It keeps rendering a while after the end: where its sound stops (with no
  // reverb or chorus tail) is where it took the file to end.
  std::vector<float> plain = Render({"-R", "0", "-C", "0"});
  int64_t theirFrames = static_cast<int64_t>(plain.size() / 2);
  while (theirFrames > 0 && plain[2 * theirFrames - 2] == 0.0f && plain[2 * theirFrames - 1] == 0.0f) theirFrames--;
  EXPECT_LE(std::llabs(theirFrames - source->GetLength()), 441) << theirFrames;  // 10 ms
  std::vector<float> theirs = Render({});
  double peak = 0;
  for (float s : ours) peak = std::max(peak, double(std::fabs(s)));
  EXPECT_GT(peak, 0.01);
  EXPECT_GT(Correlation(Envelope(ours, 2, 44100), Envelope(theirs, 2, 44100)), 0.95);

  // Back to the start: the tune again from its first note (past the first
  // 100 ms, where the reverb of the end still rings).
  source->SetPosition(0);
  EXPECT_EQ(source->GetPosition(), 0);
  std::vector<float> again = LTestReadAll(source, 44100, 4096);
  std::vector<float> first(ours.begin(), ours.begin() + 2 * 44100);
  std::vector<double> a = Envelope(again, 2, 44100), b = Envelope(first, 2, 44100);
  EXPECT_GT(Correlation({a.begin() + 10, a.end()}, {b.begin() + 10, b.end()}), 0.95);
}

TEST(MIDISource, OneTrackAlone) {
  LMIDISequence tune = Tune();
  // Only the strings: nothing before their chord at 1.8 s.
  LSoundSource strings(new LSoundSourceMusicSequence(tune, 1, nullptr, 22050, 1, false, true));
  ASSERT_EQ(strings->GetError(), LSoundErrorNone);
  std::vector<float> frames = LTestReadAll(strings, strings->GetLength());
  double early = 0, late = 0;
  for (size_t f = 0; f < 22050 * 17 / 10; f++) early = std::max(early, double(std::fabs(frames[f])));
  for (size_t f = 22050 * 18 / 10; f < frames.size(); f++) late = std::max(late, double(std::fabs(frames[f])));
  EXPECT_LT(early, 1e-4);
  EXPECT_GT(late, 0.01);
  // A track index beyond the count plays every track.
  LSoundSource all(new LSoundSourceMusicSequence(tune, 9, nullptr, 22050, 1, false, false));
  frames = LTestReadAll(all, 22050);
  double first = 0;
  for (float s : frames) first = std::max(first, double(std::fabs(s)));
  EXPECT_GT(first, 0.01);
}

TEST(MIDISource, MissingSoundFontIsAnError) {
  LMIDISequence tune = Tune();
  LSoundSource source(new LSoundSourceMusicSequence(tune, 0, "/nonexistent/font.sf2", 44100, 2, true, false));
  EXPECT_EQ(source->GetError(), LSoundErrorOpen);
  EXPECT_EQ(source->GetLength(), 2400 * 44100 / 1000);
}

TEST(MIDISource, FileThatIsNotMIDIIsSilent) {
  const std::string folder = movra_testing::MakeRunFolder("movra-midi-source");
  const std::string text = folder + "/notes.mid";
  movra_testing::WriteFile(text, "RIFF....WAVEfmt ");
  LSoundSource source;
  LMIDIFileSource::Create(source, nullptr, text.c_str());
  EXPECT_EQ(source->GetError(), LSoundErrorEmpty);
  EXPECT_EQ(source->GetLength(), 0);
}

}  // namespace
