// OAuth 1.0 signatures compared with python3-oauthlib's for the same nonce
// and timestamp, and SHA-1 HMAC with the RFC 2202 cases and openssl.
// test-labels: net
#include "net/oauth1.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/testing/test_support.h"

namespace {

std::string Hex(const uint8_t* d, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) out += std::string{digits[d[i] >> 4], digits[d[i] & 15]};
  return out;
}

// Splits a header into its fields, with the values still percent-encoded. The map makes the
// comparison independent of the order in which the fields were written.
std::map<std::string, std::string> HeaderFields(const std::string& header) {
  // name="value" pairs, names made of letters and underscores.
  std::map<std::string, std::string> fields;
  // Each round finds an =" and walks back over the name before it. A value that lacks its closing
  // quote ends the search.
  for (size_t at = header.find("=\""); at != std::string::npos; at = header.find("=\"", at + 2)) {
    size_t begin = at;
    while (begin > 0 && (isalnum(static_cast<unsigned char>(header[begin - 1])) || header[begin - 1] == '_')) --begin;
    const size_t end = header.find('"', at + 2);
    if (end == std::string::npos) break;
    fields[header.substr(begin, at - begin)] = header.substr(at + 2, end - at - 2);
    // The loop adds 2, so the search goes on just after the closing quote. For an empty value such
    // as realm="" this still moves forward.
    at = end - 1;
  }
  return fields;
}

// The keys of 80 bytes take the path that hashes the key first, the shorter ones are used
// directly.
TEST(OAuth1Test, HmacSha1MatchesRfc2202AndOpenssl) {
  struct Case {
    std::string key;
    std::string data;
    const char* digest;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const Case& c : cases) {
    uint8_t digest[20];
    LHmacSha1(c.data.data(), c.data.size(), c.key.data(), c.key.size(), digest);
    EXPECT_EQ(Hex(digest, 20), c.digest);
  }
  // A 10 KB message counts whole.
  const std::string folder = movra_testing::MakeTempFolder("movra-hmac");
  // 10240 bytes are exactly 160 blocks, so the padding fills one more block by itself. The text
  // holds letters only and can go through a file unchanged.
  std::string message(10240, 0);
  for (size_t i = 0; i < message.size(); ++i) message[i] = char('a' + i % 26);
  movra_testing::WriteFile(folder + "/m", message);
  uint8_t digest[20];
  LHmacSha1(message.data(), message.size(), "secret", 6, digest);
  // With -r openssl prints the digest first and the file name after it, so the first 40 characters
  // are the hex digits.
  const std::string reference = movra_testing::ReadCommand("openssl dgst -sha1 -hmac secret -r " + folder + "/m");
  EXPECT_EQ(reference.substr(0, 40), Hex(digest, 20));
  movra_testing::RemoveTree(folder);
}

TEST(OAuth1Test, ParameterSectionAndEncoding) {
  LOAuth1Credentials cr;
  strcpy(cr.consumerKey, "K");
  strcpy(cr.token, "T");
  LStringLongTemplate<char> section;
  // With an empty parameter text only the six oauth_ parameters remain. The nonce and timestamp
  // are made by this call, so the expected text below can read them from the credentials only
  // afterwards.
  LOAuth1SignatureBase(cr, &section, "");
  const std::string text = section.GetText();
  EXPECT_EQ(text, std::string("oauth_consumer_key%3DK%26oauth_nonce%3D") + cr.nonce +
                      "%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D" + cr.timestamp +
                      "%26oauth_token%3DT%26oauth_version%3D1.0");
  // Two counter digits, three clock digits and three letters.
  EXPECT_EQ(strlen(cr.nonce), 8u);
  // An empty token is a parameter too.
  cr.token[0] = 0;
  // The section is appended to what the buffer holds, so it has to be emptied between the calls.
  section.Empty();
  LOAuth1SignatureBase(cr, &section, "");
  EXPECT_NE(std::string(section.GetText()).find("%26oauth_token%3D%26"), std::string::npos);
  section.Empty();
  LOAuth1SignatureBase(cr, &section, "oauth_callback=kov.movra%3Aflickrauth");
  // rfind from position 0 that gives 0 means "starts with". The given "%3A" is decoded to ":",
  // encoded to "%3A" and encoded again to "%253A"; "oauth_callback" sorts before
  // "oauth_consumer_key".
  EXPECT_EQ(std::string(section.GetText()).rfind("oauth_callback%3Dkov.movra%253Aflickrauth%26oauth_consumer_key", 0),
            0u);

  LStringLongTemplate<char> encoded;
  for (char c : std::string("a~ /!")) LOAuthPercentEncodeChar(&encoded, c);
  EXPECT_STREQ(encoded.GetText(), "a~%20%2F%21");

  LStringLongTemplate<char> base;
  LOAuth1BaseString(cr, &base, "GET", "HTTPS://Api.Example.TEST:8443/Path?x=1", "");
  // Host and scheme are lowered, the path keeps its capitals, and port 8443 stays because it is
  // not the default of https. x=1 is missing from the URI, as the query belongs to the parameters.
  EXPECT_EQ(std::string(base.GetText()).rfind("GET&https%3A%2F%2Fapi.example.test%3A8443%2FPath&", 0), 0u);
}

// Signs with our code first and then hands the nonce and timestamp it made to oauthlib. Both sides
// thus sign the same request, and all fields can be compared, the signature included.
TEST(OAuth1Test, HeaderEqualsOauthlibs) {
  // The first row has a blank in the token and an empty token secret, so its key ends in "&". The
  // second writes "~" as "%7E", which has to come out as a bare "~" in the base string.
  struct Case {
    const char* method;
    const char* url;
    const char* token;
    const char* tokenSecret;
  } cases[] = {
      {"GET", "https://api.example.test/services/oauth/request_token?oauth_callback=kov.movra%3Aflickrauth&perms=write",
       "tok 1", ""},
      {"POST", "https://up.example.test/services/upload/?title=A%20b%7Ec&tags=x%2Cy", "tok-123", "tsecret~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    LOAuth1Credentials cr;
    strcpy(cr.consumerKey, "consumer key");
    strcpy(cr.consumerSecret, "consumer/secret");
    strcpy(cr.token, c.token);
    strcpy(cr.tokenSecret, c.tokenSecret);
    LStringLongTemplate<char> header;
    // The empty texts choose the defaults: HMAC-SHA1 as the method and the URL's query as the
    // parameters.
    LOAuth1AuthorizationHeader(cr, &header, c.method, c.url, "", "", "");
    const std::string ours = header.GetText();
    ASSERT_EQ(ours.rfind("Authorization: OAuth realm=\"\",oauth_version=\"1.0\",", 0), 0u);
    // The arguments are method, URL, token, token secret, nonce and timestamp, read as a[0] to
    // a[5]. The consumer's key and secret are written into the script and must equal those set
    // above.
    const std::string script =
        std::string("/usr/bin/python3 -c '\n") +
        "import sys\n"
        "from oauthlib.oauth1 import Client\n"
        "a = sys.argv[1:]\n"
        "c = Client(\"consumer key\", client_secret=\"consumer/secret\", resource_owner_key=a[2] or None,\n"
        "           resource_owner_secret=a[3], nonce=a[4], timestamp=a[5])\n"
        "print(c.sign(a[1], http_method=a[0])[1][\"Authorization\"])\n"
        "' " +
        c.method + " '" + c.url + "' '" + c.token + "' '" + c.tokenSecret + "' " + cr.nonce + " " + cr.timestamp;
    const std::string theirs = movra_testing::ReadCommand(script);
    // The output is empty when Python or oauthlib cannot run, and comparing fields would then say
    // little about the cause.
    ASSERT_FALSE(theirs.empty());
    std::map<std::string, std::string> a = HeaderFields(ours), b = HeaderFields(theirs);
    // oauthlib is given no realm, while our header always writes one, even if empty.
    a.erase("realm");
    EXPECT_EQ(a, b) << ours << "\n" << theirs;
  }
}

// The base string URI by RFC 5849 3.4.1.2 and its examples: scheme and
// host in lower case, the default port left out, no query.
TEST(OAuth1Test, BaseStringUriIsNormalised) {
  // Ports 80 and 443 appear with both schemes: each is dropped only with its own, so "http" keeps
  // 443 and "https" keeps 80. The "[::1]" row has colons inside the address that must not be taken
  // for the port.
  const struct {
    const char* url;
    const char* uri;
  } cases[] = {
      {"HTTP://EXAMPLE.COM:80/r%20v/X?id=123", "http://example.com/r%20v/X"},
      {"https://www.example.net:8080/?q=1", "https://www.example.net:8080/"},
      {"https://Up.Example.TEST:443/services/upload/", "https://up.example.test/services/upload/"},
      {"https://api.example.test:443", "https://api.example.test/"},
      {"http://example.com:443/a", "http://example.com:443/a"},
      {"https://example.com:80/a#part", "https://example.com:80/a"},
      {"http://[::1]:80/x?y", "http://[::1]/x"},
      {"https://user@Example.com:8443/p", "https://example.com:8443/p"},
  };
  for (const auto& c : cases) EXPECT_EQ(LOAuth1BaseStringUri(c.url), c.uri) << c.url;
}

// The example request of RFC 5849 3.1 gives the base string of 3.4.1.1;
// our requests always carry oauth_version, which sorts last. The signature
// is Python's HMAC-SHA1 over that text.
TEST(OAuth1Test, Rfc5849ExampleBaseStringAndSignature) {
  LOAuth1Credentials cr;
  strcpy(cr.consumerKey, "9djdj82h48djs9d2");
  strcpy(cr.consumerSecret, "kd24iq12o263ja94");
  strcpy(cr.token, "kkk9d7dh3k39sjv7");
  strcpy(cr.tokenSecret, "pfsferu6ol9j7j98");
  // Nonce and timestamp are fixed by hand here, so the test must use LOAuth1BaseStringWithNonce;
  // LOAuth1BaseString would replace them.
  strcpy(cr.nonce, "7d8f3e4a");
  strcpy(cr.timestamp, "137131201");
  const std::string rfc =
      "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%2540%3D%"
      "26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_method%3DHMAC-"
      "SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkk9d7dh3k39sjv7";
  const std::string expected = rfc + "%26oauth_version%3D1.0";
  // The query's and the form body's parameters, the port written out.
  for (const char* url : {"http://example.com/request", "HTTP://Example.COM:80/request"}) {
    LStringLongTemplate<char> base;
    // Out of order on purpose of the sort: "c%40" comes before "c2" because "%" is below "2", and
    // of the two a3 values "2%20q" comes before "a". The value "%3D%253D" decodes to "=%3D" and
    // ends, encoded twice, as "%253D%25253D".
    LOAuth1BaseStringWithNonce(cr, &base, "POST", url, "b5=%3D%253D&a3=a&c%40=&a2=r%20b&c2&a3=2+q");
    EXPECT_EQ(base.GetText(), expected) << url;
  }
  LStringLongTemplate<char> signature;
  // Signs the expected text and not the one built above, so a fault in the base string cannot hide
  // or cause one in the signature.
  LOAuth1SignBaseString(cr, &signature, expected.c_str());
  const std::string python = movra_testing::ReadCommand(
      "/usr/bin/python3 -c 'import base64,hashlib,hmac,sys,urllib.parse as u\n"
      "d=hmac.new(sys.argv[1].encode(),sys.argv[2].encode(),hashlib.sha1).digest()\n"
      "print(u.quote(base64.b64encode(d).decode(),safe=\"\"))' kd24iq12o263ja94\\&pfsferu6ol9j7j98 '" +
      expected + "'");
  // Python's print ends the line, so the newline is added to our side.
  EXPECT_EQ(std::string(signature.GetText()) + "\n", python);
}

// The header's signature against one computed in Python from the RFC's
// rules alone, for endpoints that write the default port.
TEST(OAuth1Test, HeaderSignatureLeavesTheDefaultPortOut) {
  // The URI column goes to the Python script as an argument. The script does no normalising of its
  // own, so the expected signature rests on the URI written here.
  const struct {
    const char* url;
    const char* uri;  // the base string URI, as RFC 5849 3.4.1.2 makes it
  } cases[] = {
      {"https://Up.Example.TEST:443/services/upload/?title=A%20b&tags=x%2Cy",
       "https://up.example.test/services/upload/"},
      {"http://www.example.test:80/services/rest?method=m", "http://www.example.test/services/rest"},
      {"https://www.example.test:8443/services/oauth/request_token?perms=write",
       "https://www.example.test:8443/services/oauth/request_token"},
  };
  const std::string folder = movra_testing::MakeTempFolder("movra-oauth");
  const std::string script = folder + "/sign.py";
  // The script encodes each name and value once, sorts the pairs, joins them and encodes the whole
  // text again. That is the same result as our section, which encodes each part a second time and
  // writes "%3D" and "%26" directly. Blank values are kept, since they are signed too.
  movra_testing::WriteFile(script,
                           "import base64, hashlib, hmac, sys, urllib.parse as u\n"
                           "method, url, uri, key, secret, token, token_secret, nonce, stamp = sys.argv[1:]\n"
                           "q = lambda s: u.quote(s, safe='~')\n"
                           "params = u.parse_qsl(u.urlsplit(url).query, keep_blank_values=True)\n"
                           "params += [('oauth_consumer_key', key), ('oauth_nonce', nonce),\n"
                           "           ('oauth_signature_method', 'HMAC-SHA1'), ('oauth_timestamp', stamp),\n"
                           "           ('oauth_token', token), ('oauth_version', '1.0')]\n"
                           "pairs = sorted((q(k), q(v)) for k, v in params)\n"
                           "text = '&'.join(k + '=' + v for k, v in pairs)\n"
                           "base = '&'.join([method, q(uri), q(text)])\n"
                           "d = hmac.new((q(secret) + '&' + q(token_secret)).encode(), base.encode(), hashlib.sha1)\n"
                           "print(q(base64.b64encode(d.digest()).decode()))\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    LOAuth1Credentials cr;
    strcpy(cr.consumerKey, "consumer key");
    strcpy(cr.consumerSecret, "consumer/secret");
    strcpy(cr.token, "tok-1");
    strcpy(cr.tokenSecret, "t secret");
    LStringLongTemplate<char> header;
    // The method name is written out here, where the test against oauthlib leaves it empty; both
    // lead to HMAC-SHA1.
    LOAuth1AuthorizationHeader(cr, &header, "POST", c.url, "", "HMAC-SHA1", "");
    const std::map<std::string, std::string> fields = HeaderFields(header.GetText());
    // Runs after the header was made, because only then do the credentials hold the nonce and
    // timestamp that were signed.
    const std::string python =
        movra_testing::ReadCommand("/usr/bin/python3 '" + script + "' POST '" + c.url + "' '" + c.uri +
                                   "' 'consumer key' 'consumer/secret' tok-1 't secret' " + cr.nonce + " " +
                                   cr.timestamp);
    // Stops here if the field is missing, as at() below would throw.
    ASSERT_TRUE(fields.count("oauth_signature"));
    EXPECT_EQ(fields.at("oauth_signature") + "\n", python);
  }
  movra_testing::RemoveTree(folder);
}

}  // namespace
