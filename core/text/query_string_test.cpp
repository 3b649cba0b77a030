/*
 * Checks LParseUrlQuery on whole texts, comparing all stored pairs, and on a map that already
 * holds an entry. Pairs is a vector, so a name stored twice shows up as two elements.
 */
#include "core/text/query_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs Parse(const char* text) {
  LHashTableTemplate<char> map;
  LParseUrlQuery(map, text);
  Pairs out;
  // A node without a value counts as one with the empty text.
  for (auto* n = map.First(); n; n = LHashTableTemplate<char>::Next(n))
    out.emplace_back(n->key.GetText(), n->value ? n->value->GetText() : "");
  return out;
}

TEST(QueryString, Pairs) {
  struct Case {
    const char* text;
    Pairs pairs;  // in byte order of the names
  } cases[] = {
      {"a=1&b=hello+world%21", {{"a", "1"}, {"b", "hello world!"}}},
      {"flag&x=2", {{"flag", ""}, {"x", "2"}}},
      {"=5&y=%zz", {{"y", ""}}},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"", {}},
      {"&&k=v&", {{"k", "v"}}},
      {"na%6De=x%3Dy%26z", {{"name", "x=y&z"}}},
      {"code=4%2F0Af&state=%E2%82%AC", {{"code", "4/0Af"}, {"state", "\xE2\x82\xAC"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.pairs) << c.text;
}

TEST(QueryString, LookupAndAppendToAnExistingMap) {
  LHashTableTemplate<char> map;
  map.SetAt("keep", "1");
  LParseUrlQuery(map, "access_token=abc&expires_in=3600");
  // Lookup returns its second argument for an absent name, so "-" here would reveal a pair that
  // was not stored.
  EXPECT_STREQ(map.Lookup("access_token", "-"), "abc");
  EXPECT_STREQ(map.Lookup("expires_in", "-"), "3600");
  EXPECT_STREQ(map.Lookup("keep", "-"), "1");
  EXPECT_STREQ(map.Lookup("missing", "-"), "-");
  EXPECT_EQ(map.GetCount(), 3u);
}

}  // namespace
