/*
 * Renders a MIDI file to interleaved float samples through the system's FluidSynth library, whose
 * functions are reached through the Fluid() table. Open builds settings, synthesiser and player,
 * each from the one before; LoadMidi gives the player the file and keeps a copy, because Seek
 * replaces the player and must feed the new one. Musical time passes only while Render pulls
 * frames, so the caller's reads drive playback. While nothing is open, Render yields silence and
 * the playback calls do nothing or return false.
 */
#include "platform/sys/fluidsynth/fluidsynth.h"

#include <fluidsynth.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "platform/sys/loader/system_library.h"

namespace {

// A function must be listed here before it can be called through Fluid().
#define FLUIDSYNTH_FUNCTIONS(X) \
  X(delete_fluid_player)        \
  X(delete_fluid_settings)      \
  X(delete_fluid_synth)         \
  X(fluid_player_add_mem)       \
  X(fluid_player_play)          \
  X(fluid_player_seek)          \
  X(fluid_player_stop)          \
  X(fluid_settings_setint)      \
  X(fluid_settings_setnum)      \
  X(fluid_settings_setstr)      \
  X(fluid_synth_all_sounds_off) \
  X(fluid_synth_cc)             \
  X(fluid_synth_sfload)         \
  X(fluid_synth_write_float)    \
  X(new_fluid_player)           \
  X(new_fluid_settings)         \
  X(new_fluid_synth)
L_SYSTEM_LIBRARY_CALLS(FluidSynthCalls, Fluid, "libfluidsynth.so.3", FLUIDSYNTH_FUNCTIONS)
#undef FLUIDSYNTH_FUNCTIONS

}  // namespace

// An override that is unset, empty or not a regular file is passed over without a message. stat
// follows symbolic links, so a default-GM entry that links to another font counts.
std::string LFluidSynthDefaultSoundFont() {
  struct stat st;
  const char* chosen = getenv("MOVRA_SOUNDFONT");
  if (chosen && *chosen && stat(chosen, &st) == 0 && S_ISREG(st.st_mode)) return chosen;
  static const char* const kKnown[] = {
      "/usr/share/sounds/sf2/default-GM.sf2",
      "/usr/share/sounds/sf2/TimGM6mb.sf2",
      "/usr/share/sounds/sf2/FluidR3_GM.sf2",
      "/usr/share/sounds/sf3/default-GM.sf3",
  };
  for (const char* path : kKnown)
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) return path;
  return {};
}

struct LFluidSynth::Impl {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_player_t* player = nullptr;

  // Frees in reverse order of creation, because the player uses the synthesiser and the
  // synthesiser its settings. The null tests matter when Open gave up half way or Seek could not
  // make a new player.
  ~Impl() {
    if (player) {
      Fluid()->fluid_player_stop(player);
      Fluid()->delete_fluid_player(player);
    }
    if (synth) Fluid()->delete_fluid_synth(synth);
    if (settings) Fluid()->delete_fluid_settings(settings);
  }
};

// Sized once for the largest block, 8192 x 2 = 16384 floats, so that Render never has to grow it.
LFluidSynth::LFluidSynth() : m_stereo(static_cast<size_t>(kMaxBlockFrames) * 2, 0.0f) {}
LFluidSynth::~LFluidSynth() = default;

// The player is tested as well, because Seek can leave m_impl in place without one.
bool LFluidSynth::IsOpen() const { return m_impl && m_impl->player; }

bool LFluidSynth::Open(const char* soundFont, int rate) {
  // The old synthesiser goes first, so a failed Open leaves the object closed.
  m_impl.reset();
  if (!soundFont || !*soundFont || rate < 1 || !Fluid()) return false;
  // Held in a local until all three objects exist: each early return below then frees what was
  // made so far.
  std::unique_ptr<Impl> impl(new Impl);
  impl->settings = Fluid()->new_fluid_settings();
  if (!impl->settings) return false;
  Fluid()->fluid_settings_setnum(impl->settings, "synth.sample-rate", rate);
  // The player advances with the frames rendered, not with the wall clock.
  Fluid()->fluid_settings_setstr(impl->settings, "player.timing-source", "sample");
  Fluid()->fluid_settings_setint(impl->settings, "synth.lock-memory", 0);
  impl->synth = Fluid()->new_fluid_synth(impl->settings);
  if (!impl->synth || Fluid()->fluid_synth_sfload(impl->synth, soundFont, 1) == FLUID_FAILED) return false;
  impl->player = Fluid()->new_fluid_player(impl->synth);
  if (!impl->player) return false;
  m_impl = std::move(impl);
  return true;
}

bool LFluidSynth::LoadMidi(const void* bytes, size_t size) {
  if (!IsOpen() || Fluid()->fluid_player_add_mem(m_impl->player, bytes, size) != FLUID_OK) return false;
  // Stored only once the player has accepted the file.
  m_midi.assign(static_cast<const char*>(bytes), size);
  return true;
}

bool LFluidSynth::Play() { return IsOpen() && Fluid()->fluid_player_play(m_impl->player) == FLUID_OK; }

void LFluidSynth::Stop() {
  if (IsOpen()) Fluid()->fluid_player_stop(m_impl->player);
}

bool LFluidSynth::Seek(int tick) {
  if (!IsOpen() || m_midi.empty()) return false;
  // A player that reached the end does not move again: a fresh one takes
  // the file from the tick.
  Fluid()->fluid_player_stop(m_impl->player);
  // If the replacement cannot be made, player becomes null, IsOpen turns false and later calls
  // fall back to their closed behaviour.
  Fluid()->delete_fluid_player(m_impl->player);
  // Sounding voices stop (the effects ring on for a moment); the player
  // sends the programs and controllers up to the tick again.
  Fluid()->fluid_synth_all_sounds_off(m_impl->synth, -1);
  m_impl->player = Fluid()->new_fluid_player(m_impl->synth);
  if (!m_impl->player || Fluid()->fluid_player_add_mem(m_impl->player, m_midi.data(), m_midi.size()) != FLUID_OK)
    return false;
  // Starting before seeking plays nothing from the beginning, since the player moves only when
  // frames are rendered. A negative tick counts as 0.
  return Play() && Fluid()->fluid_player_seek(m_impl->player, tick < 0 ? 0 : tick) == FLUID_OK;
}

void LFluidSynth::AllNotesOff() {
  if (!IsOpen()) return;
  for (int channel = 0; channel < 16; channel++) Fluid()->fluid_synth_cc(m_impl->synth, channel, 123, 0);
}

void LFluidSynth::Render(float* out, int frames, int channels) {
  if (frames <= 0 || channels < 1) return;
  // Frames beyond the limit are not written: of 10000 requested, the first 8192 are filled and the
  // rest of out is left as it was, so callers must split longer spans.
  if (frames > kMaxBlockFrames) frames = kMaxBlockFrames;
  float* stereo = m_stereo.data();
  // Left and right share one buffer, starting at 0 and 1 and each stepping by 2, which interleaves
  // them.
  if (IsOpen())
    Fluid()->fluid_synth_write_float(m_impl->synth, frames, stereo, 0, 2, stereo, 1, 2);
  else
    memset(stereo, 0, static_cast<size_t>(frames) * 2 * sizeof(float));
  for (int f = 0; f < frames; f++) {
    float left = stereo[2 * f], right = stereo[2 * f + 1];
    float* frame = out + static_cast<size_t>(f) * channels;
    if (channels == 1) {
      frame[0] = 0.5f * (left + right);
      continue;
    }
    frame[0] = left;
    frame[1] = right;
    for (int c = 2; c < channels; c++) frame[c] = 0.0f;
  }
}
