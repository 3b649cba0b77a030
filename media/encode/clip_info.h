// The clip information file (".clpi", "HDMV0100") that belongs to a BDAV
// M2TS stream: clip and sequence information, the program information of
// its H.264 video and LPCM audio streams and the entry-point map of the
// video key frames.
#pragma once

#include <cstdint>
#include <vector>

struct LClipInfoEntryPoint {
  int64_t pts;   // 90 kHz, offsets included
  uint32_t spn;  // source packet number of the first packet of the key frame's PES
};

struct LClipInfoInput {
  uint32_t sourcePackets = 0;  // after padding
  int64_t startOffset = 0;     // T0 + user offset, 90 kHz
  int64_t lastPesTime = 0;     // 90 kHz, offsets included
  int64_t largestPts = 0;      // 90 kHz, offsets included
  double frameRate = 30.0;
  bool wideScreen = true;
  std::vector<LClipInfoEntryPoint> keyFrames;
};

// The whole file's bytes.
std::vector<uint8_t> LClipInfoBuild(const LClipInfoInput &input);

// The M2TS path with its extension replaced by ".clpi".
void LClipInfoMakePath(char *out260, const char *m2tsPath);

// Writes the file at path under an exclusive lock (1000 ms time-out),
// replacing its content. False with the reason in error (256 bytes) when
// the file cannot be opened or locked or a write is short.
bool LClipInfoWrite(const char *path, const LClipInfoInput &input, char *error256);
