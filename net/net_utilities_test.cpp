// Network utilities: host and port texts, resolution without a query, the
// mail-exchanger look-up against a dnsmasq of the test's own on 127.0.0.1,
// address classes, URL checks and the small text readers.
// test-labels: net
#include "net/net_utilities.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "net/net_test_support.h"
#include "platform/sys/dns/dns.h"

namespace {

using namespace movra_net_testing;

// The argument is an address in network byte order, as s_addr holds it: inet_ntop reads its four
// bytes as they lie in memory. The longest IPv4 text needs 16 bytes with its end, so 32 suffice.
std::string Address(uint32_t v4) {
  char text[32];
  inet_ntop(AF_INET, &v4, text, sizeof text);
  return text;
}

TEST(NetUtilitiesTest, HostsPortsAndAddresses) {
  char host[260];
  EXPECT_EQ(LSplitHostPort("mail.test:2525", host, 25), 2525);
  EXPECT_STREQ(host, "mail.test");
  // The colon alone decides about the default. With a colon and nothing after it the port text is
  // no number and gives 0, while the next text, which has no colon, gives the 25 passed in.
  EXPECT_EQ(LSplitHostPort("mail.test:", host, 25), 0);
  EXPECT_EQ(LSplitHostPort("mail.test", host, 25), 25);
  EXPECT_EQ(LSplitHostPort("[::1]:81", host, 80), 81);
  EXPECT_STREQ(host, "::1");

  LHostAddressList list;
  LResolveHostAddresses(&list, "192.0.2.7:8080", 80);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list.port, 8080);
  EXPECT_EQ(Address(list.address[0].v4), "192.0.2.7");
  LResolveHostAddresses(&list, "[::1]:8080", 80);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list.address[0].family, AF_INET6);

  struct {
    const char* address;
    bool isPrivate;
    const char* kind;
  } cases[] = {
      {"10.1.2.3", true, "A"},    {"172.16.0.1", true, "B"},  {"172.31.255.1", true, "B"}, {"172.20.0.1", true, "B"},
      {"172.48.0.1", false, "B"}, {"172.80.0.1", false, "B"}, {"172.15.0.1", false, "B"},  {"192.168.1.1", true, "C"},
      {"169.254.3.4", true, "B"}, {"127.0.0.1", true, ""},    {"127.1.0.1", false, ""},    {"8.8.8.8", false, "A"},
      {"224.0.0.1", false, ""},   {"0.1.2.3", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    uint8_t bytes[4];
    inet_pton(AF_INET, c.address, bytes);
    EXPECT_EQ(LIsPrivateIPv4Address(bytes), c.isPrivate);
    EXPECT_STREQ(LIPv4AddressClass(bytes), c.kind);
  }

  char name[260];
  LGetLocalHostName(name);
  EXPECT_NE(name[0], 0);
  // The result is not checked, since a machine may have no such interface and then gets six zero
  // bytes. Only the zero case below is the same everywhere.
  uint8_t mac[6];
  LGetMACAddress(mac);
  uint8_t zero[6] = {};
  EXPECT_FALSE(LMACAddressIsSet(zero));
}

TEST(NetUtilitiesTest, UrlsAndTexts) {
  EXPECT_TRUE(LUrlIsValid("https://example.test:8443/a/b?c=1&d=%20"));
  EXPECT_FALSE(LUrlIsValid("https://example.test/a b"));
  EXPECT_FALSE(LUrlIsValid("http://example.test:8a/"));
  EXPECT_FALSE(LUrlIsValid("http://example.test:/"));
  EXPECT_FALSE(LUrlIsValid("example.test/a"));
  EXPECT_FALSE(LUrlIsValid("http:///a"));
  char host[260];
  LUrlGetHost(host, "http://example.test:80/x");
  EXPECT_STREQ(host, "example.test");

  const char* cursor = "name=value&other=2";
  char out[260];
  // The copy stops in front of the pattern and leaves the cursor on it. LStringTakeUntil below
  // moves past it instead, which is why its cursor shows "b" and not ";b".
  LStringCopyUntil(&cursor, "&", out);
  EXPECT_STREQ(out, "name=value");
  EXPECT_STREQ(cursor, "&other=2");
  // The pattern is searched for ahead of the cursor and need not stand at it: the "&" in between
  // is skipped too.
  EXPECT_TRUE(LStringSkipPast(&cursor, "other="));
  EXPECT_STREQ(cursor, "2");
  cursor = "a;b";
  LStringTakeUntil(&cursor, ";", out);
  EXPECT_STREQ(out, "a");
  EXPECT_STREQ(cursor, "b");
  // A failed search still moves the cursor, to the end of the text, so a caller who wants to try
  // another pattern must keep the old position.
  EXPECT_FALSE(LStringSkipPast(&cursor, "zz"));
  EXPECT_STREQ(cursor, "");
  EXPECT_EQ(LStringCopyUntilAnyOf("key: value", ":;", out), 3u);
  EXPECT_STREQ(out, "key");

  LCsvFieldReader reader;
  // Within quotes a doubled quote stands for one, so the first field is x"y. The blanks around the
  // unquoted b are dropped.
  reader.cursor = "\"x\"\"y\", b ";
  LCsvReadNextField(&reader);
  EXPECT_STREQ(reader.field.GetText(), "x\"y");
  LCsvReadNextField(&reader);
  EXPECT_STREQ(reader.field.GetText(), "b");
  // Reading the last field does not set atEnd; only a further read that finds nothing does. A loop
  // must therefore test atEnd after each read and before it uses the field.
  EXPECT_FALSE(reader.atEnd);
  LCsvReadNextField(&reader);
  EXPECT_STREQ(reader.field.GetText(), "");
  EXPECT_TRUE(reader.atEnd);

  LStringLongTemplate<char> decoded;
  LUrlDecode(&decoded, "a+b%2Fc%2f");
  EXPECT_STREQ(decoded.GetText(), "a b/c/");

  const std::string folder = movra_testing::MakeTempFolder("movra-netutil");
  EXPECT_TRUE(LFolderIsEmpty(folder.c_str()));
  EXPECT_TRUE(LFolderIsEmpty((folder + "/missing").c_str()));
  movra_testing::WriteFile(folder + "/f", "x");
  EXPECT_FALSE(LFolderIsEmpty(folder.c_str()));
  movra_testing::RemoveTree(folder);
}

TEST(NetUtilitiesTest, MailExchangerWithTheLowestPreference) {
  const int port = FreePort();
  Server dns;
  // dnsmasq answers the records in the reverse of the order given here: the
  // answer lists preference 20 first. The exchangers are address texts, so
  // no further look-up is needed.
  ASSERT_TRUE(StartDnsmasq(dns, port, {"--mx-host=mail.test,127.0.0.10,10", "--mx-host=mail.test,127.0.0.20,20"}));
  const std::string server = "127.0.0.1:" + std::to_string(port);
  std::vector<LSysMailExchanger> answer;
  // At most 200 tries with 20 ms after each failed query, so about four seconds of waiting. The
  // size check below ends the test if no answer came.
  for (int i = 0; i < 200 && answer.empty(); ++i) {  // until dnsmasq answers
    answer.clear();
    if (!LSysDnsQueryMX("mail.test", server.c_str(), &answer)) LSleepMs(20);
  }
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0].preference, 20);
  EXPECT_EQ(answer[0].name, "127.0.0.20");

  // The name server stays set beyond this test, so it is put back at the end. No ASSERT may stand
  // between the two calls, as it would leave the test early.
  LDnsSetNameServer(server.c_str());
  sockaddr_in to;
  LDnsLookupMX(&to, "mail.test");
  EXPECT_EQ(ntohs(to.sin_port), 25);
  EXPECT_EQ(Address(to.sin_addr.s_addr), "127.0.0.10");

  // A port in the text: no MX query at all (dnsmasq is stopped first).
  dns.Stop();
  LDnsLookupMX(&to, "192.0.2.7:2525");
  EXPECT_EQ(ntohs(to.sin_port), 2525);
  EXPECT_EQ(Address(to.sin_addr.s_addr), "192.0.2.7");
  // A domain without MX records (the server gone): the domain itself on 25.
  LDnsLookupMX(&to, "127.0.0.9");
  EXPECT_EQ(ntohs(to.sin_port), 25);
  EXPECT_EQ(Address(to.sin_addr.s_addr), "127.0.0.9");
  LDnsSetNameServer(nullptr);
}

}  // namespace
