// The built-in answers of the command-line interface: the main window hands
// the arguments of a command line (after the program path) to
// LCommandLineApi, which answers "-testapi" and "-version" itself and passes
// every other command to the application's handler.
#pragma once

// Size of the reply buffer that every caller passes.
inline constexpr unsigned long kLCommandLineApiReplySize = 8192;

// The version text that "-version" answers.
inline constexpr const char* kLCommandLineApiVersion = "13.03";

// The application's command handler.
class LCommandLineApiInterface {
 public:
  virtual ~LCommandLineApiInterface() = default;
  // Handles a command the built-in answers do not cover; writes its reply
  // (at most kLCommandLineApiReplySize bytes with the NUL) and returns its
  // result.
  virtual int OnCommandLine(int argc, const char* const* argv, char* reply) = 0;
};

// reply: kLCommandLineApiReplySize bytes.
//   no argument                     "Command Not Specified."       -2
//   "-testapi" alone                "API Test Fail (No data)."     -1
//   "-testapi" value                "API Test OK [value]."          0
//   "-version"                      kLCommandLineApiVersion         0
//   anything else                   the handler's reply and result (-2 with
//                                   "Command Not Specified." without one)
int LCommandLineApi(LCommandLineApiInterface* api, int argc, const char* const* argv, char* reply);
