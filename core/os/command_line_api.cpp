/*
 * Answers the built-in commands itself and hands the rest to the handler. The built-in ones come
 * before the check for a handler, so they work without one.
 */
#include "core/os/command_line_api.h"

#include <cstdio>
#include <cstring>

#include "core/text/utf.h"

int LCommandLineApi(LCommandLineApiInterface* api, int argc, const char* const* argv, char* reply) {
  reply[0] = 0;
  if (argc <= 0 || !argv || !argv[0]) {
    utf8strlcpy(reply, "Command Not Specified.", kLCommandLineApiReplySize);
    return -2;
  }
  if (strcmp(argv[0], "-testapi") == 0) {
    if (argc < 2 || !argv[1]) {
      utf8strlcpy(reply, "API Test Fail (No data).", kLCommandLineApiReplySize);
      return -1;
    }
    // The value is cut on a character boundary so that the reply always
    // ends with "].".
    char value[kLCommandLineApiReplySize - 16];
    // At most 8175 bytes are kept. With 13 before them, 2 after them and the NUL that makes 8191,
    // within the 8192 of the reply.
    utf8strlcpy(value, argv[1], sizeof value);
    snprintf(reply, kLCommandLineApiReplySize, "API Test OK [%s].", value);
    return 0;
  }
  if (strcmp(argv[0], "-version") == 0) {
    utf8strlcpy(reply, kLCommandLineApiVersion, kLCommandLineApiReplySize);
    return 0;
  }
  if (!api) {
    utf8strlcpy(reply, "Command Not Specified.", kLCommandLineApiReplySize);
    return -2;
  }
  const int result = api->OnCommandLine(argc, argv, reply);
  // Ends the reply inside the buffer even if the handler filled it to the last byte.
  reply[kLCommandLineApiReplySize - 1] = 0;
  return result;
}
