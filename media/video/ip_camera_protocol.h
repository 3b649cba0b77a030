// The network camera's protocol: one HTTP/1.0 GET, a response header block,
// then a multipart stream of JPEG pictures, each part with its own header
// block (read with net/'s header block reader and chunked decoder). These
// pieces hold no socket: the source feeds them bytes, so every rule about
// what the camera sends is here, and a hostile camera meets limits here
// before anything grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/http_reader.h"

// Limits on what a camera may send.
constexpr size_t kIPCameraMaxHeaderBlock = kLHttpMaxHeaderBlock;  // bytes of one header block
constexpr size_t kIPCameraMaxPartBytes = size_t(32) << 20;        // bytes of one picture
constexpr size_t kIPCameraFirstPartBuffer = 128000;

// The user agent the requests carry.
extern const char kIPCameraUserAgent[];

// "Authorization: Basic <base64 of user:password>\r\n" ("user:" without a
// password); empty without a user name.
std::string LIPCameraAuthorizationLine(const char* user, const char* password);
// The request for path on host (as the URL has it, port included).
std::string LIPCameraRequest(const std::string& path, const std::string& host, const std::string& authorization);
// Splits "http://host[:port]/path" (the scheme is optional) into the host as
// written, the host name, the port (80 by default) and the path ("/" when
// none). False for an empty host or a port that is not 1..65535.
bool LIPCameraSplitUrl(const std::string& url, std::string* host, std::string* name, uint16_t* port, std::string* path);

// What the response header block says.
struct LIPCameraResponse {
  int frameRate = 0;  // 0 when not announced
  int width = 0;      // 0 when not announced
  int height = 0;
  bool chunked = false;  // "Transfer-Encoding: chunked" (some servers answer so)
};

// Checks the response block; false with *statusText set to the reason when
// the camera's answer is refused.
bool LIPCameraParseResponse(const std::string& block, LIPCameraResponse* response, std::string* statusText);

// The header block of one part: its first line is the boundary line.
struct LIPCameraPart {
  std::string boundary;
  int64_t timestamp = -1;      // ms; -1 when absent
  int64_t contentLength = -1;  // bytes; -1 when absent or not a number
};
void LIPCameraParsePart(const std::string& block, LIPCameraPart* part);

// Where a JPEG picture at the start of data ends: 1 with *end (one past its
// end-of-image marker) when complete, 0 when more data is needed, -1 when
// the data does not begin as a JPEG picture.
int LFindJPEGEnd(const uint8_t* data, size_t size, size_t* end);

// The same over data that grows between calls (the same bytes first, more
// after them): each call goes on where the last one stopped.
class LJPEGEndFinder {
 public:
  int Scan(const uint8_t* data, size_t size, size_t* end);

 private:
  size_t m_at = 2;        // the next byte to look at
  bool m_inScan = false;  // past the start-of-scan segment
};
