// The socket primitives on 127.0.0.1: connects, sends, waits and receives
// against sockets of the test's own.
// test-labels: net
#include "net/socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "core/threads/signal_object.h"
#include "net/net_test_support.h"
#include "net/secure_socket.h"

namespace {

using movra_net_testing::SilentListener;
using movra_net_testing::StoppableJob;

sockaddr_in Loopback(int port, const char* address = "127.0.0.1") {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, address, &a.sin_addr);
  return a;
}

int Connect(StoppableJob& job, int& fd, int port, int timeoutMs = 5000) {
  sockaddr_in a = Loopback(port);
  return LSocketConnectTimeout(job, fd, reinterpret_cast<sockaddr*>(&a), sizeof a, timeoutMs);
}

// A connected pair: our socket and the accepted peer.
struct Pair {
  SilentListener listener;
  int ours = -1;
  int peer = -1;
  StoppableJob job;
  Pair() {
    EXPECT_EQ(Connect(job, ours, listener.port), 0);
    peer = accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
  }
  ~Pair() {
    LSocketClose(ours);
    if (peer >= 0) close(peer);
  }
};

TEST(SocketTest, ConnectResults) {
  StoppableJob job;
  int fd = -1;
  // The broadcast address fails at once; a refused connect fails on the
  // first report, long before the time-out.
  sockaddr_in broadcast = Loopback(80, "255.255.255.255");
  EXPECT_EQ(LSocketConnectTimeout(job, fd, reinterpret_cast<sockaddr*>(&broadcast), sizeof broadcast, 60000), 2);
  EXPECT_EQ(fd, -1);
  int closedPort;
  {
    SilentListener gone;
    closedPort = gone.port;
  }
  const int64_t begin = LMonotonicMs();
  EXPECT_EQ(Connect(job, fd, closedPort, 60000), 2);
  EXPECT_LT(LMonotonicMs() - begin, 30000);
  EXPECT_EQ(fd, -1);
  LHostAddressList empty;
  EXPECT_EQ(LSocketConnectAny(job, fd, empty, 1000), 2);

  // A stop request set before the call closes the socket held and returns 1.
  SilentListener listener;
  ASSERT_EQ(Connect(job, fd, listener.port), 0);
  const int held = fd;
  job.stop = true;
  EXPECT_EQ(Connect(job, fd, listener.port), 1);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(fcntl(held, F_GETFD), -1);  // closed
  EXPECT_EQ(LSocketSendAll(job, fd, "x", 1, 1000), 1);
  EXPECT_EQ(LSocketWaitReadable(job, fd, 1000), 1);
}

TEST(SocketTest, ReceivesAndPeeks) {
  Pair pair;
  ASSERT_GE(pair.peer, 0);
  char buffer[64];
  size_t count = 99;
  EXPECT_EQ(LSocketRecv(pair.job, pair.ours, buffer, 0, &count, 1000), 0);
  EXPECT_EQ(count, 0u);

  const std::string head = "HTTP/1.0 200 OK\r\nServer";
  ASSERT_EQ(send(pair.peer, head.data(), head.size(), 0), ssize_t(head.size()));
  // Wait until all of it is pending, so the peek sees it whole.
  for (int i = 0; i < 500; ++i) {
    int pending = 0;
    ioctl(pair.ours, FIONREAD, &pending);
    if (pending == int(head.size())) break;
    LSleepMs(2);
  }
  ASSERT_EQ(LSocketPeekUntil(pair.job, pair.ours, buffer, sizeof buffer, &count, "\n", 1000), 0);
  EXPECT_EQ(count, 17u);
  EXPECT_EQ(std::string(buffer, count), "HTTP/1.0 200 OK\r\n");
  ASSERT_EQ(LSocketRecv(pair.job, pair.ours, buffer, sizeof buffer, &count, 1000), 0);
  EXPECT_EQ(std::string(buffer, count), "Server");

  // Ten bytes and a close: the normal end of a read to the close.
  ASSERT_EQ(send(pair.peer, "0123456789", 10, 0), 10);
  close(pair.peer);
  pair.peer = -1;
  char big[100];
  uint64_t total = 0;
  EXPECT_FALSE(LSocketRecvToClose(pair.job, pair.ours, big, sizeof big, &total, 5000));
  EXPECT_EQ(total, 10u);
  EXPECT_EQ(LSocketRecv(pair.job, pair.ours, buffer, sizeof buffer, &count, 1000), 2);
}

TEST(SocketTest, WaitsEndAtTheTimeOutOrAtTheStop) {
  Pair pair;
  char buffer[8];
  size_t count = 0;
  int64_t begin = LMonotonicMs();
  EXPECT_EQ(LSocketRecv(pair.job, pair.ours, buffer, sizeof buffer, &count, 0), 2);  // one slice
  EXPECT_GE(LMonotonicMs() - begin, 190);

  std::thread stopper([&] {
    LSleepMs(300);
    pair.job.stop = true;
  });
  begin = LMonotonicMs();
  EXPECT_EQ(LSocketRecvExact(pair.job, pair.ours, buffer, 4, 60000), 1);
  stopper.join();
  EXPECT_LT(LMonotonicMs() - begin, 30000);
}

TEST(SecureSocketTest, HostRules) {
  StoppableJob job;
  SilentListener listener;
  LSecureSocket s;
  LHostAddressList list;
  list.count = 1;
  list.address[0].v4 = htonl(INADDR_LOOPBACK);
  list.port = uint16_t(listener.port);
  ASSERT_EQ(LSecureSocketConnectAny(job, s, "example.test:8443", list, 5000), 0);
  EXPECT_STREQ(s.host, "example.test");
  EXPECT_FALSE(LSecureSocketSetHost(s, "other.test"));
  EXPECT_STREQ(s.host, "example.test");
  LSecureSocketClose(s);
  EXPECT_EQ(s.descriptor, -1);
  EXPECT_TRUE(LSecureSocketSetHost(s, "other.test"));
  // No descriptor: no TLS.
  EXPECT_EQ(LSecureSocketStartTLS(job, s, 1000), 2);
}

}  // namespace
