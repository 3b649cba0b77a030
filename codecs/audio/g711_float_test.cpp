// The single-sample G.711 conversions: the known codes of both laws, and
// every code surviving a trip through float and back.
#include "codecs/audio/g711_float.h"

#include <gtest/gtest.h>

namespace {

TEST(G711Float, KnownCodes) {
  struct Case {
    uint8_t code;
    bool muLaw;
    float sample;
  };
  const Case cases[] = {
      {0xFF, true, 0.0f},
      {0x7F, true, 0.0f},
      {0x80, true, 513984.0f / 516096},
      {0x00, true, -513984.0f / 516096},
      {0xD5, false, 128.0f / 516096},
      {0x55, false, -128.0f / 516096},
      {0xAA, false, 1.0f},
      {0x2A, false, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    EXPECT_FLOAT_EQ(c.muLaw ? MuLawToFloat(&c.code) : ALawToFloat(&c.code), c.sample);
  }
  struct Encode {
    float sample;
    uint8_t muLaw, aLaw;
  };
  const Encode encodes[] = {{1.0f, 0x80, 0xAA}, {0.0f, 0xFF, 0xD5}, {-1.0f, 0x00, 0x2A}, {4.0f, 0x80, 0xAA}};
  for (const Encode& e : encodes) {
    SCOPED_TRACE(e.sample);
    uint8_t mu = 0x11, a = 0x11;
    FloatToMuLaw(&mu, e.sample);
    FloatToALaw(&a, e.sample);
    EXPECT_EQ(mu, e.muLaw);
    EXPECT_EQ(a, e.aLaw);
  }
}

TEST(G711Float, EveryCodeSurvivesARoundTrip) {
  for (int i = 0; i < 256; i++) {
    SCOPED_TRACE(i);
    const uint8_t code = uint8_t(i);
    uint8_t a = 0, mu = 0;
    FloatToALaw(&a, ALawToFloat(&code));
    EXPECT_EQ(a, code);
    FloatToMuLaw(&mu, MuLawToFloat(&code));
    // Mu-law has two zeros; both come back as the positive one.
    EXPECT_EQ(mu, code == 0x7F ? 0xFF : code);
  }
}

}  // namespace
