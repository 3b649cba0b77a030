/*
 * Checks the splitting against a table of texts with their expected arguments, and the count that
 * leaves out the first argument.
 */
#include "core/base/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects arguments until NextArgument returns false, so nothing after an empty quoted argument
// appears in the result.
std::vector<std::string> Split(const char* text) {
  LCommandLineArgumentStringExpander expander(text);
  std::vector<std::string> out;
  while (expander.NextArgument()) out.push_back(expander.argument.GetText());
  return out;
}

TEST(Arguments, Splitting) {
  struct Case {
    const char* text;
    std::vector<std::string> arguments;
  } cases[] = {
      {"app a b", {"app", "a", "b"}},
      {"  \t app   -x  ", {"app", "-x"}},
      {"\"/opt/My App/run\" -x", {"/opt/My App/run", "-x"}},
      {"a\"b c\"d", {"ab c", "d"}},
      {"my\\ file.txt next", {"my file.txt", "next"}},
      {"a\\b c", {"a\\b", "c"}},
      {"a \"\" b", {"a"}},  // an empty quoted argument ends the splitting
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.text), c.arguments) << c.text;
}

TEST(Arguments, Count) {
  // Has no text of its own: GetArgumentCount splits its parameter with a separate expander, so one
  // object serves all the calls.
  LCommandLineArgumentStringExpander expander;
  EXPECT_EQ(expander.GetArgumentCount("app a b"), 2);
  EXPECT_EQ(expander.GetArgumentCount("app"), 0);
  EXPECT_EQ(expander.GetArgumentCount(""), 0);
  EXPECT_EQ(expander.GetArgumentCount("\"a b\" \"c d\" e"), 2);
}

}  // namespace
