// The full-rate GSM speech codec (RPE-LTP): 160 samples become one frame of
// 76 parameters (260 bits) and back, and the two byte layouts of frames in
// files (33-byte frames, and 65-byte pairs of frames in WAV files).
#pragma once

#include <cstdint>

struct LGSMFrame {
  uint8_t LARc[8];
  uint8_t Nc[4], bc[4], Mc[4], xmaxc[4];
  uint8_t xMc[4][13];
};

class LGSMEncoder {
public:
  LGSMEncoder() { Reset(); }
  void Reset();
  // in: 160 samples, full scale +-1.0.
  void Encode(const float* in, LGSMFrame* frame);

private:
  int16_t m_z1;
  int32_t m_z2;
  int16_t m_mp;
  int16_t m_LARpp[2][8];
  int m_current;
  int16_t m_u[8];
  int16_t m_dp[120];
};

class LGSMDecoder {
public:
  LGSMDecoder() { Reset(); }
  void Reset();
  void Decode(const LGSMFrame& frame, float* out);

private:
  int16_t m_LARpp[2][8];
  int m_current;
  int16_t m_v[9];
  int16_t m_drp[120];
  int16_t m_nrp;
  int16_t m_msr;
};

// 33 bytes, most significant bit first, with the 0xD signature.
void LGSMPackFrame(const LGSMFrame& frame, uint8_t out[33]);
void LGSMUnpackFrame(const uint8_t in[33], LGSMFrame* frame);
// 65 bytes holding two frames, least significant bit first.
void LGSMPackPair(const LGSMFrame& first, const LGSMFrame& second, uint8_t out[65]);
void LGSMUnpackPair(const uint8_t in[65], LGSMFrame* first, LGSMFrame* second);
