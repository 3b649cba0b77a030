// Feature variants drawn, stored in "SVar" and found again.
#include "app/services/feature_variants.h"

#include <gtest/gtest.h>

#include <string>

#include "core/settings/settings.h"
#include "core/testing/test_support.h"

namespace {

// The bit every draw returns. SetUp does not reset it, so a test that draws sets it first.
int g_nextBit = 1;
// Shows whether an answer came from the stored string (no change) or from a draw.
int g_draws = 0;
int FixedBit() {
  ++g_draws;
  return g_nextBit;
}

class SplitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    movra_testing::MakeFreshHome("movra-split");
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    LSplitTestSetBitSource(FixedBit);
    g_draws = 0;
  }
  // Gives the random pool back, so FixedBit does not leak into later tests.
  void TearDown() override { LSplitTestSetBitSource(nullptr); }
  // The assertion returns from this helper only; the calling test runs on, though marked as
  // failed.
  static void SetVariants(const char* text) { ASSERT_TRUE(LUserSettingSetString("Software", "SVar", text)); }
  static std::string Variants() {
    std::string text;
    LSplitTestGetString(text);
    return text;
  }
};

// Each row searches one stored string for one code, with no settings or draws involved.
TEST_F(SplitTest, TokensAreCutAtACapitalAfterANonCapital) {
  const struct {
    const char* stored;
    const char* code;
    int found;
  } cases[] = {
      {"Xk7jIHUk", "Xk7j", 1},
      {"Xk7jIHUk", "IHUk", 1},
      {"Xk7vIHUw", "Xk7j", 0},
      {"Xk7vIHUw", "IHUk", 0},
      {"Cgcu", "Cgci", 0},
      {"MOVRAShowpreviewv2offCgcu", "Cgci", 0},
      {"MOVRAShowpreviewv2offCgcu", "MOVRAShowpreviewv2", 0},
      {"MOVRAShowpreviewv2on", "MOVRAShowpreviewv2", 1},
      // The fourth character is neither the code's nor 12 above it: no
      // decision, the search goes on to the next token.
      {"CgcaCgci", "Cgci", 1},
      {"Cgca", "Cgci", -1},
      {"", "Cgci", -1},
      // "IHUk" inside a longer run of capitals is not cut.
      {"XIHUk", "IHUk", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.code);
    EXPECT_EQ(LSplitTestFindCode(c.stored, c.code), c.found);
  }
}

TEST_F(SplitTest, ACodeIsDrawnOnceThenFound) {
  g_nextBit = 1;
  EXPECT_TRUE(LSplitTestIsCodeOn("Cgci"));
  EXPECT_EQ(Variants(), "Cgci");
  // The next bit is now 0, so a second true can only come from the stored token.
  g_nextBit = 0;
  EXPECT_TRUE(LSplitTestIsCodeOn("Cgci"));
  EXPECT_EQ(g_draws, 1);
  // A drawn 0 stores the off form, raised by 12.
  EXPECT_FALSE(LSplitTestIsCodeOn("Xk7j"));
  EXPECT_EQ(Variants(), "CgciXk7v");
  EXPECT_FALSE(LSplitTestIsCodeOn("Xk7j"));
  EXPECT_EQ(g_draws, 2);
}

TEST_F(SplitTest, PairsAndStoredOffForms) {
  SetVariants("MOVRAShowpreviewv2offCgcu");
  EXPECT_FALSE(SplitTestShowPreviewV2());
  EXPECT_FALSE(SplitTestCgci());
  // Both off forms were found in the string, so no bit was needed.
  EXPECT_EQ(g_draws, 0);
  g_nextBit = 1;
  EXPECT_TRUE(LSplitTestIsOn("MOVRATextcoloron", "MOVRATextcoloroff"));
  // The new token goes to the end and the older ones are unchanged.
  EXPECT_EQ(Variants(), "MOVRAShowpreviewv2offCgcuMOVRATextcoloron");
  LSplitTestClear();
  EXPECT_EQ(Variants(), "");
}

TEST(SplitTestPool, ThirtyOneBitsPerRefillAndAHostNameHash) {
  EXPECT_EQ(LSplitTestHostNameHash(""), 0);
  // 'a' << 0 ^ 'b' << 6.
  EXPECT_EQ(LSplitTestHostNameHash("ab"), 'a' ^ ('b' << 6));
  // A negative value would look like an empty pool to DrawBit.
  for (int i = 0; i < 100; ++i) EXPECT_GE(LSplitTestRandom(), 0);
}

}  // namespace
