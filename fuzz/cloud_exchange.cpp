// What a server answers to the cloud clients' exchanges, read as they read
// it: the input goes out over a loopback connection as the whole answer,
// then the server ends its side. The cloud exchange (status line, header
// block, body by its length, chunked or to the close) and the web request
// layer's POST read it within their deadlines; a whole answer is kept,
// anything else fails with a reason and an empty body.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/threads/process_interface.h"
#include "fuzz/fuzz_support.h"
#include "net/cloud_request.h"
#include "net/web_request.h"

namespace {

int Listener(int* port) {
  static int fd = -1, bound = 0;
  if (fd < 0) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
      abort();
    bound = ntohs(a.sin_port);
  }
  *port = bound;
  return fd;
}

// Takes one request (its head and the body its Content-Length names),
// sends the answer, ends its side and waits for the client to go.
void Serve(int listener, const uint8_t* data, size_t size) {
  const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::string request;
  char buffer[4096];
  size_t want = std::string::npos;
  while (request.size() < want) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, size_t(n));
    const size_t end = request.find("\r\n\r\n");
    if (want == std::string::npos && end != std::string::npos) {
      const size_t at = request.find("Content-Length: ");
      want = end + 4 + (at != std::string::npos && at < end ? strtoul(request.c_str() + at + 16, nullptr, 10) : 0);
    }
  }
  for (size_t sent = 0; sent < size;) {
    const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  shutdown(fd, SHUT_WR);
  while (recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int port = 0;
  const int listener = Listener(&port);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  LProcessInterfaceVoid job;
  {
    std::thread server(Serve, listener, data, size);
    LCloudAnswer answer;
    const int r = LCloudRequestText(job, "GET", (base + "/answer").c_str(), nullptr, nullptr, &answer, 10000);
    server.join();
    MOVRA_FUZZ_CHECK(r == 0 || r == 2);
    if (r == 0) {
      MOVRA_FUZZ_CHECK(answer.failure.IsEmpty());
      MOVRA_FUZZ_CHECK(answer.body.GetLength() <= size && answer.body.GetLength() <= kLCloudMaxAnswerBody);
    } else {
      MOVRA_FUZZ_CHECK(!answer.failure.IsEmpty());
      MOVRA_FUZZ_CHECK(answer.body.IsEmpty());
      MOVRA_FUZZ_CHECK(!answer.certificateRefused);
    }
  }
  {
    std::thread server(Serve, listener, data, size);
    LWebText body("x"), response;
    const int r = LHttpPost(job, (base + "/post").c_str(), nullptr, nullptr, &body, &response, "text/plain", 10000);
    server.join();
    MOVRA_FUZZ_CHECK(r == 0 || r == 2);
    MOVRA_FUZZ_CHECK(response.GetLength() <= size);
  }
  return 0;
}
