// Standard MIDI Files put together byte by byte for tests: the header chunk
// "MThd" (format, track count, ticks per quarter note) and one "MTrk" chunk
// per track, each event a variable-length delta time and its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace movra_smf_testing {

// value as that many big-endian bytes.
inline std::string Big(uint32_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += char((value >> (8 * i)) & 0xFF);
  return out;
}
// A variable-length quantity: 7 bits a byte, the high bit on all but the last.
inline std::string Delta(uint32_t ticks) {
  std::string out(1, char(ticks & 0x7F));
  while (ticks >>= 7) out.insert(out.begin(), char(0x80 | (ticks & 0x7F)));
  return out;
}
// A track chunk of events, ended by the end-of-track meta event.
inline std::string Track(const std::string& events) {
  const std::string body = events + Delta(0) + std::string("\xFF\x2F\x00", 3);
  return "MTrk" + Big(uint32_t(body.size()), 4) + body;
}
inline std::string MidiFile(int format, const std::vector<std::string>& tracks, int ticksPerQuarter) {
  std::string out = "MThd" + Big(6, 4) + Big(uint32_t(format), 2) + Big(uint32_t(tracks.size()), 2) +
                    Big(uint32_t(ticksPerQuarter), 2);
  for (const std::string& t : tracks) out += t;
  return out;
}
// The set-tempo meta event.
inline std::string Tempo(uint32_t delta, uint32_t microsecondsPerQuarter) {
  return Delta(delta) + std::string("\xFF\x51\x03", 3) + Big(microsecondsPerQuarter, 3);
}
inline std::string Program(int channel, int program) { return Delta(0) + char(0xC0 | channel) + char(program); }
inline std::string Note(uint32_t delta, int channel, int key, int velocity, bool on) {
  return Delta(delta) + char((on ? 0x90 : 0x80) | channel) + char(key) + char(velocity);
}

}  // namespace movra_smf_testing
