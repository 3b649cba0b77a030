// The about box's credits text.
#include "app/services/about_credits.h"

#include <gtest/gtest.h>

#include <string>

TEST(AboutCredits, JoinsRegisteredCreditsWithTheSeparator) {
  std::string before;
  LAboutGetCredits(before);
  const std::string longText(1000, 'x');
  // A, then B, then one without text: the list reads B, A.
  LAboutRegisterCredit("Notice one\r\nline two", 0);
  LAboutRegisterCredit(longText.c_str(), 0);
  LAboutRegisterCredit("", 0);
  std::string joined;
  LAboutGetCredits(joined);
  const std::string added = longText + kLAboutCreditSeparator + "Notice one\r\nline two";
  EXPECT_EQ(joined, before.empty() ? added : added + kLAboutCreditSeparator + before);
  EXPECT_EQ(std::string(kLAboutCreditSeparator).size(), 27u);

  // The agreement first, then B, then A.
  std::string licence = "Agreement";
  LAboutGetCredits(licence);
  EXPECT_EQ(licence, "Agreement" + std::string(kLAboutCreditSeparator) + joined);
}
