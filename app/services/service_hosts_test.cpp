// The service hosts when nothing is set, the project page setting, and the
// system version the services send.
#include "app/services/service_hosts.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <string>

#include "app/services/services_common.h"
#include "app/services/web_links.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

namespace {

// Written out by hand, because an enum class cannot be iterated: a host added to LServiceHost must
// be added here too, or the loop over kAll does not check it.
constexpr LServiceHost kAll[] = {LServiceHost::Update,     LServiceHost::Component, LServiceHost::MainWeb,
                                 LServiceHost::CompanyWeb, LServiceHost::SecureWeb, LServiceHost::Report,
                                 LServiceHost::Help,       LServiceHost::BugReport, LServiceHost::Forum};

// Gives each test a home folder of its own, so that a setting stored by one test does not reach
// the next.
class ServiceHostsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = movra_testing::MakeFreshHome("movra-hosts");
    // A fatal failure in SetUp makes gtest skip the test body, so no test stores settings without
    // its own home.
    ASSERT_FALSE(home.empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
  }
  std::string home;
};

TEST_F(ServiceHostsTest, NoHostIsBuiltInAndAnUnsetHostGivesNoAddress) {
  for (LServiceHost host : kAll) {
    // Adds the host's settings key to a failure message, which would otherwise not tell the rounds
    // of the loop apart.
    SCOPED_TRACE(LServiceHostKey(host));
    EXPECT_STREQ(LServiceHostDefault(host), "");
    EXPECT_FALSE(LServiceHostIsSet(host));
    EXPECT_EQ(LServiceUrl(host, "/x.html"), "");
  }
  EXPECT_EQ(LMakerPageUrl("+capture/index"), "");
  EXPECT_EQ(GetOnlineHelpUrl("index"), "");
  EXPECT_EQ(GetNewsletterPageUrl(), "");

  // Set, cleared again, and a text that is no host name.
  ASSERT_TRUE(LUserSettingSetString("Services", "HelpHost", "help.test:8443"));
  EXPECT_TRUE(LServiceHostIsSet(LServiceHost::Help));
  EXPECT_EQ(LServiceUrl(LServiceHost::Help, "/a"), "https://help.test:8443/a");
  // Only "HelpHost" was written, so another host must still be unset.
  EXPECT_FALSE(LServiceHostIsSet(LServiceHost::Forum));
  ASSERT_TRUE(LUserSettingSetString("Services", "HelpHost", ""));
  EXPECT_FALSE(LServiceHostIsSet(LServiceHost::Help));
  // '/' and '?' are outside the characters a host may hold. The whole text is refused; it is not
  // cut down to "evil.test".
  ASSERT_TRUE(LUserSettingSetString("Services", "HelpHost", "evil.test/x?y"));
  EXPECT_FALSE(LServiceHostIsSet(LServiceHost::Help));
  EXPECT_EQ(LServiceUrl(LServiceHost::Help, "/a"), "");
}

TEST_F(ServiceHostsTest, TheProjectPageIsOneWebAddressOrNothing) {
  EXPECT_EQ(LServiceProjectPage(), "");
  // value is stored as the setting, page is what must come back: an accepted address unchanged, a
  // refused text as empty. A missing host, a blank or tab inside the address and a missing or
  // different scheme are refused.
  const struct {
    const char* value;
    const char* page;
  } cases[] = {
      {"https://example.org/movra", "https://example.org/movra"},
      {"http://example.org/", "http://example.org/"},
      {"", ""},
      {"https://", ""},
      {"file:///etc/passwd", ""},
      {"--help", ""},
      {"https://a.org/x y", ""},
      {"https://a.org/\tx", ""},
      {"example.org", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(LUserSettingSetString("Services", "ProjectPage", c.value));
    EXPECT_EQ(LServiceProjectPage(), c.page) << c.value;
  }
}

TEST_F(ServiceHostsTest, TheSystemVersionIsTheRunningSystems) {
  const std::string file = home + "/os-release";
  // In the fifth row the quotes, the blank, '&' and '=' are dropped from the value and the rest
  // closes up to "12xy".
  const struct {
    const char* text;
    const char* kernel;
    const char* version;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n", "6.1.0-9-amd64", "12"},
      {"VERSION_ID=22.04\n", "6.5.0", "22.04"},
      {"VERSION_ID='3.19.1'\n", "", "3.19.1"},
      // Rolling releases have none: the kernel's release.
      {"NAME=Arch\nBUILD_ID=rolling\n", "6.6.7-arch1-1", "6.6.7-arch1-1"},
      {"VERSION_ID=\"1 2&x=y\"\n", "k", "12xy"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    movra_testing::WriteFile(file, c.text);
    EXPECT_EQ(LServicesOSVersionFrom(file.c_str(), c.kernel), c.version) << c.text;
  }
  // A file that cannot be opened counts as one without VERSION_ID, so the kernel release answers.
  EXPECT_EQ(LServicesOSVersionFrom((home + "/none").c_str(), "5.10"), "5.10");
  // The machine's own: never the fixed version gates compare against.
  const std::string own = LServicesOSVersion();
  EXPECT_FALSE(own.empty());
  EXPECT_NE(own, "14.0.0");
  // With an empty kernel release an empty result can only mean that /etc/os-release gave no
  // version. Only then is the second file tried, in the same order as in LServicesOSVersion.
  std::string expected = LServicesOSVersionFrom("/etc/os-release", "");
  if (expected.empty()) {
    struct utsname names;
    ASSERT_EQ(uname(&names), 0);
    expected = LServicesOSVersionFrom("/usr/lib/os-release", names.release);
  }
  EXPECT_EQ(own, expected);
}

}  // namespace
