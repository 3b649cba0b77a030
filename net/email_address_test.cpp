// The address syntax, address lists and the walk over a list.
#include "net/email_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(EmailAddressTest, SingleAddresses) {
  const std::string local64(64, 'l'), local65(65, 'l');
  // 64 + 1 + 255 = 320 characters: the longest address.
  const std::string domain255 =
      std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(63, 'd');
  // Four labels of 63 and three dots make 255; a slip here would move the cases below off the
  // limit they probe.
  ASSERT_EQ(domain255.size(), 255u);
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"a@b.org", true},
      {"first.last+tag@mail.example.org", true},
      {"!#$%&'*+-/=?^_`{|}~@x.org", true},
      {"a`touch${IFS}p`@x.org", true},
      {local64 + "@x.org", true},
      {local65 + "@x.org", false},
      {local64 + "@" + domain255, true},
      {local64 + "@" + domain255 + "x", false},  // 321 characters
      {"a@localhost", false},
      {".a@b.org", false},
      {"a.@b.org", false},
      {"a..b@b.org", false},
      {"a@b..org", false},
      {"a@-b.org", false},
      {"a@b.org-", false},
      {"a@b@c.org", false},
      {"ab.org", false},
      {"@b.org", false},
      {"a@", false},
      {"a b@c.org", false},
      {"a@b.org\r\nBcc: c@d.org", false},
      {"é@b.org", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LIsValidEmailAddress(c.text.c_str()), c.valid) << c.text;
  // Null stands outside the table because a std::string cannot be built from it.
  EXPECT_FALSE(LIsValidEmailAddress(nullptr));
}

// Blanks pass only around a comma. In the "\t,\r\n " case the tab ends the first address and the
// rest is skipped after the comma; a trailing blank or comma leaves no address to take, so the
// list fails.
TEST(EmailAddressTest, Lists) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"a@b.org", true},
      {"a@b.org,c@d.org", true},
      {"a@b.org , c@d.org", true},
      {"a@b.org\t,\r\n c@d.org", true},
      {"a@b.org c@d.org", false},
      {"a@b.org,", false},
      {"a@b.org, ", false},
      {"a@b.org ", false},
      {" a@b.org", false},
      {"a@b.org,,c@d.org", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LIsValidEmailAddressList(c.text), c.valid) << c.text;
}

TEST(EmailAddressTest, WalkStopsAtAnAddressWithoutComma) {
  std::vector<std::string> seen;
  LEmailAddressListIterator it;
  LEmailAddressListFirst(it, "a@b.org , c@d.org e@f.org");
  // LEmailAddressListFirst returns nothing, so a non-empty item is what tells that there is a
  // first address.
  for (bool more = it.item[0] != 0; more; more = LEmailAddressListNext(it)) seen.push_back(it.item);
  EXPECT_EQ(seen, (std::vector<std::string>{"a@b.org", "c@d.org"}));
  EXPECT_STREQ(it.item, "");
}

TEST(EmailAddressTest, DomainOfAddress) {
  char domain[260];
  // The last "@" counts here, so an address that LIsValidEmailAddress refuses still yields a
  // domain.
  EXPECT_TRUE(LEmailDomainOfAddress("a@b@c.org", domain));
  EXPECT_STREQ(domain, "c.org");
  EXPECT_FALSE(LEmailDomainOfAddress("a@", domain));
  EXPECT_FALSE(LEmailDomainOfAddress("ab", domain));
  // The buffer held "c.org" from the first call; a failed call must leave it empty, not stale.
  EXPECT_STREQ(domain, "");
}

}  // namespace
