// Fuzz target: where a redirect's Location value leads. The first byte
// picks the request URL and whether it was fetched over TLS; the rest is
// the Location value (absolute or relative, any scheme). A redirect that
// may be followed leads to an http or https address with a host, never
// from TLS down to plain http; a reference without a scheme or authority
// keeps the request's scheme and host; a refused one leaves no target.
#include <strings.h>

#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/http_client.h"

namespace {

struct Request {
  const char* url;
  bool tls;
  const char* origin;  // scheme and host as the URL writes them
};

const Request kRequests[] = {
    {"https://host.test/dir/file?q=1", true, "https://host.test"},
    {"http://host.test:8080/a/b/c", false, "http://host.test:8080"},
    {"https://HOST.test:8443", true, "https://HOST.test:8443"},
    {"http://host.test/", false, "http://host.test"},
};

bool StartsWith(const char* text, const char* prefix) { return strncasecmp(text, prefix, strlen(prefix)) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Request& request = kRequests[data[0] % (sizeof kRequests / sizeof kRequests[0])];
  const std::string location(reinterpret_cast<const char*>(data + 1), size - 1);
  LStringLongTemplate<char> target;
  bool tls = false;
  const int r = LHttpRedirectTarget(request.url, request.tls, location.c_str(), &target, &tls);
  MOVRA_FUZZ_CHECK(r == 0 || r == 2);
  if (r != 0) {
    MOVRA_FUZZ_CHECK(target.IsEmpty());
    return 0;
  }
  const char* text = target.GetText();
  MOVRA_FUZZ_CHECK(StartsWith(text, "https://") || StartsWith(text, "http://"));
  MOVRA_FUZZ_CHECK(tls == StartsWith(text, "https://"));
  if (request.tls) MOVRA_FUZZ_CHECK(tls);
  const char* host = text + (tls ? 8 : 7);
  MOVRA_FUZZ_CHECK(*host != 0 && !strchr("/?#", *host));
  // A relative reference (no scheme, no "//" authority, as far as the text
  // up to its first NUL goes) stays on the request's origin.
  const std::string value = location.c_str();
  const size_t colon = value.find(':');
  const bool hasScheme = colon != std::string::npos && colon > 0 && value.find_first_of("/?#") > colon &&
                         isalpha(static_cast<unsigned char>(value[0]));
  if (!hasScheme && value.rfind("//", 0) != 0) {
    const size_t n = strlen(request.origin);
    MOVRA_FUZZ_CHECK(strncmp(text, request.origin, n) == 0);
    MOVRA_FUZZ_CHECK(text[n] == '/' || text[n] == 0 || text[n] == '?' || text[n] == '#');
  }
  return 0;
}
