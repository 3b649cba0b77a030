// The about box's credits text.
#include "app/services/about_credits.h"

#include <gtest/gtest.h>

#include <string>

TEST(AboutCredits, JoinsRegisteredCreditsWithTheSeparator) {
  std::string before;
  LAboutGetCredits(before);
  const std::string longText(1000, 'x');
  LAboutRegisterCredit("Notice one\r\nline two", 0);
  LAboutRegisterCredit(longText.c_str(), 0);
  std::string joined;
  LAboutGetCredits(joined);
  const std::string added = std::string("Notice one\r\nline two") + kLAboutCreditSeparator + longText;
  EXPECT_EQ(joined, before.empty() ? added : before + kLAboutCreditSeparator + added);
  EXPECT_EQ(std::string(kLAboutCreditSeparator).size(), 27u);

  // Appends to text already there.
  std::string licence = "Licence";
  LAboutGetCredits(licence);
  EXPECT_EQ(licence, "Licence" + std::string(kLAboutCreditSeparator) + joined);
}
