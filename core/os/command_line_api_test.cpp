/*
 * Checks the built-in answers, the hand-over to a handler and the limit of the reply size. A
 * recording handler shows which commands reach it, so the tests can tell a built-in answer from a
 * passed-on one.
 */
#include "core/os/command_line_api.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class RecordingApi : public LCommandLineApiInterface {
 public:
  std::vector<std::string> seen;
  int OnCommandLine(int argc, const char* const* argv, char* reply) override {
    for (int i = 0; i < argc; i++) seen.emplace_back(argv[i]);
    snprintf(reply, kLCommandLineApiReplySize, "handled %d", argc);
    // Differs from the built-in results -2, -1 and 0, so it can only have come from this handler.
    return 7;
  }
};

}  // namespace

TEST(CommandLineApi, BuiltInAnswers) {
  // An empty value after "-testapi" still counts as a value, and further arguments after
  // "-version" are ignored.
  struct Case {
    std::vector<const char*> args;
    const char* reply;
    int result;
  } cases[] = {
      {{}, "Command Not Specified.", -2},
      {{"-testapi"}, "API Test Fail (No data).", -1},
      {{"-testapi", "hello world"}, "API Test OK [hello world].", 0},
      {{"-testapi", ""}, "API Test OK [].", 0},
      {{"-version"}, "13.03", 0},
      {{"-version", "extra"}, "13.03", 0},
  };
  for (const Case& c : cases) {
    RecordingApi api;
    char reply[kLCommandLineApiReplySize];
    const int result = LCommandLineApi(&api, static_cast<int>(c.args.size()), c.args.data(), reply);
    EXPECT_EQ(result, c.result) << c.reply;
    EXPECT_STREQ(reply, c.reply);
    // The handler must not have been called for any of these.
    EXPECT_TRUE(api.seen.empty());
  }
}

TEST(CommandLineApi, OtherCommandsGoToTheHandler) {
  RecordingApi api;
  char reply[kLCommandLineApiReplySize];
  const char* args[] = {"-record", "-fullscreen"};
  EXPECT_EQ(LCommandLineApi(&api, 2, args, reply), 7);
  EXPECT_STREQ(reply, "handled 2");
  // The command itself is passed on as the first argument, not just what follows it.
  EXPECT_EQ(api.seen, (std::vector<std::string>{"-record", "-fullscreen"}));
  // Without a handler the command is not answered.
  EXPECT_EQ(LCommandLineApi(nullptr, 2, args, reply), -2);
}

TEST(CommandLineApi, LongTestValueIsCutWithinTheReply) {
  // Far longer than the reply buffer, so the value has to be cut.
  std::string value(20000, 'x');
  value += "\xC3\xA9";  // a two-byte character at the end
  const char* args[] = {"-testapi", value.c_str()};
  char reply[kLCommandLineApiReplySize];
  ASSERT_EQ(LCommandLineApi(nullptr, 2, args, reply), 0);
  const std::string text = reply;
  EXPECT_LT(text.size(), kLCommandLineApiReplySize);
  EXPECT_EQ(text.substr(0, 13), "API Test OK [");
  // The closing characters must survive, which shows that the value was shortened and not the
  // finished reply.
  EXPECT_EQ(text.substr(text.size() - 2), "].");
}
