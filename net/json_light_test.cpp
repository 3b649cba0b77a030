// The light JSON reader over token answers and odd texts, and the member
// look-up on the core value tree.
// test-labels: net
#include "net/json_light.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/json.h"
#include <cstring>

namespace {

std::vector<LJsonLightMember*> Members(LJsonLightMember* first) {
  std::vector<LJsonLightMember*> list;
  for (; first; first = first->next) list.push_back(first);
  return list;
}

// Reads text into object and frees it at the end of the scope.
struct Parsed {
  LJsonLightObject object;
  const char* end;
  explicit Parsed(const char* text) : end(text) {
    LJsonLightObjectInit(&object);
    LJsonLightParseObject(&end, &object);
  }
  ~Parsed() { LJsonLightObjectFree(&object); }
};

TEST(JsonLightTest, TokenAnswer) {
  Parsed p(
      "ignored text {\n  \"access_token\": \"abc\",\n  \"expires_in\": 3599,\n  \"token_type\": \"Bearer\",\n"
      "  \"last\": 7\n} tail");
  const auto m = Members(p.object.members);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_STREQ(m[0]->name, "access_token");
  EXPECT_STREQ(m[0]->value.GetText(), "abc");
  EXPECT_STREQ(m[1]->name, "expires_in");
  EXPECT_STREQ(m[1]->value.GetText(), "3599");
  EXPECT_STREQ(m[2]->value.GetText(), "Bearer");
  EXPECT_STREQ(m[3]->value.GetText(), "7\n");  // line ends belong to a bare token
  EXPECT_STREQ(p.end, " tail");
}

TEST(JsonLightTest, ValuesArraysAndRawArrays) {
  Parsed p(R"({"s":"a\"b","n":null,"e":"","a":[{"x":"1"},{"y":"2"}],"m":[[1,2],[3]],"after":"yes"})");
  const auto m = Members(p.object.members);
  ASSERT_EQ(m.size(), 6u);
  EXPECT_STREQ(m[0]->value.GetText(), "a\\\"b");
  EXPECT_STREQ(m[1]->value.GetText(), "null");
  EXPECT_STREQ(m[2]->name, "e");
  EXPECT_STREQ(m[2]->value.GetText(), "");
  ASSERT_NE(m[3]->array, nullptr);
  int objects = 0;
  for (LJsonLightObject* o = m[3]->array->objects; o; o = o->next) ++objects;
  EXPECT_EQ(objects, 2);
  EXPECT_STREQ(m[3]->array->objects->next->members->name, "y");
  EXPECT_STREQ(m[4]->value.GetText(), "[1,2],[3]");
  EXPECT_STREQ(m[5]->value.GetText(), "yes");

  // An array of numbers ends the array at its first element, and the rest
  // of the object is not read.
  Parsed numbers(R"({"a":[1,2],"b":"x"})");
  ASSERT_EQ(Members(numbers.object.members).size(), 1u);
  EXPECT_EQ(numbers.object.members->array->objects, nullptr);

  Parsed none("no braces");
  EXPECT_EQ(none.object.members, nullptr);
  EXPECT_STREQ(none.end, "");
}

TEST(JsonLightTest, DeepNestingStopsQuietly) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
  Parsed p(deep.c_str());
  EXPECT_NE(p.object.members, nullptr);
}

TEST(JsonLightTest, FindMemberAndSkip) {
  LJsonValue root;
  root.AppendMember("id")->value.text = "first";
  root.AppendMember("id")->value.text = "second";
  LJsonMember* n = root.AppendMember("n");
  n->value.type = LJsonTypeNumber;
  for (LJsonMember* m = root.members; m; m = m->next)
    if (strcmp(m->name, "id") == 0) m->value.type = LJsonTypeString;
  const LJsonValue* id = LJsonFindMember(root, "id");
  ASSERT_NE(id, nullptr);
  EXPECT_STREQ(id->GetString(), "first");
  EXPECT_EQ(LJsonFindMember(root, "ID"), nullptr);
  EXPECT_EQ(LJsonFindMember(*LJsonFindMember(root, "n"), "x"), nullptr);

  LJsonParseContext cursor;
  cursor.position = "123 ,x";
  LJsonSkipToDelimiter(cursor, ",]} \t\r\n");
  EXPECT_STREQ(cursor.position, " ,x");
  cursor.position = "abc";
  LJsonSkipToDelimiter(cursor, ",");
  EXPECT_STREQ(cursor.position, "");
}

}  // namespace
