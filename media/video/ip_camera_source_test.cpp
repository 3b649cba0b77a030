// The network camera source against motion-JPEG servers on 127.0.0.1: a
// small server of the test's own (each case scripts what it sends) and
// ffmpeg's multipart muxer listening as an independent peer.
// test-labels: net ffmpeg
#include "media/video/ip_camera_source.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/threads/process_interface.h"
#include "media/video/capture_moniker.h"
#include "platform/sys/imagelibs/imagelibs.h"

// Handed to posix_spawnp, so that ffmpeg runs with the environment of the test.
extern char** environ;

namespace {

// A JPEG of one flat colour.
std::string FlatJPEG(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
    rgba[i + 3] = 255;
  }
  std::vector<uint8_t> out;
  EXPECT_TRUE(LSysEncodeJPEG(rgba.data(), width, height, size_t(width) * 4, 90, 0, out));
  return std::string(out.begin(), out.end());
}

// Luma of the middle pixel of a planar frame.
int MiddleLuma(const LVideoFrame& frame) {
  const LImageBuffer& image = frame.GetImage();
  // The luma plane comes first with one byte per pixel, so for 320x240 this is row 120, column
  // 160. The row is multiplied by the stride, which may be larger than the width.
  return image.GetData()[size_t(image.GetHeight() / 2) * image.GetStride() + size_t(image.GetWidth() / 2)];
}

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would end the test
    // program. The loop is needed because send may take only part of the data.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

// Serves one connection at a time on 127.0.0.1: reads the request, keeps
// it, and lets the case's handler write the answer.
class MjpegServer {
 public:
  using Handler = std::function<void(int fd, MjpegServer& server)>;

  // Port 0 lets the system pick a free port, which getsockname then reads back. A given port lets
  // a second server take the place of an earlier one. If listening fails, no thread starts and the
  // port stays 0.
  explicit MjpegServer(Handler handler, uint16_t port = 0) : m_handler(std::move(handler)) {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Lets a restarted server bind a port whose earlier connections still linger in the TCP stack.
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listen, 4) != 0) {
      ADD_FAILURE() << "cannot listen: " << strerror(errno);
      return;
    }
    socklen_t length = sizeof address;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
  }
  ~MjpegServer() { Stop(); }

  // Closes the listening socket and the connection being served.
  void Stop() {
    // The flag goes first, because the join waits for a running handler to return; a handler that
    // loops has to watch it. The listening socket is closed after the join, since the thread polls
    // it until then. A second call does nothing more.
    stopping = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) close(m_listen);
    m_listen = -1;
  }

  uint16_t Port() const { return m_port; }
  std::string Url(const char* path = "/video") const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
  }
  // Waits (up to 10 s) for the test's go.
  bool WaitGo() {
    // 1000 rounds of 10 ms make the 10 seconds; a stop ends the wait early and counts as no go.
    for (int i = 0; i < 1000 && !go && !stopping; ++i) usleep(10000);
    return go && !stopping;
  }

  std::atomic<bool> stopping{false};
  std::atomic<bool> go{false};

 private:
  void Run() {
    while (!stopping) {
      pollfd p = {m_listen, POLLIN, 0};
      // The short time-out brings the loop back to the stopping flag even when no client comes.
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      // The request is read byte by byte up to its blank line, or until the client closes.
      char c;
      while (request.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) request += c;
      {
        // The request is stored before the handler answers, so a test that has seen an answer also
        // finds its request in the list. The lock is needed because tests read the list from their
        // own thread.
        std::lock_guard<std::mutex> lock(m_lock);
        m_requests.push_back(request);
      }
      // Runs on the server's thread, and the connection closes as soon as the handler returns; one
      // that wants to keep the stream open has to stay in its loop.
      m_handler(fd, *this);
      close(fd);
    }
  }

  Handler m_handler;
  int m_listen = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
  std::mutex m_lock;
  std::vector<std::string> m_requests;
};

const char kMultipartHeader[] = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n";

// A negative timestamp leaves the line out, which makes the source use the wall clock. Without a
// length the source has to find the end of the picture itself. The line break after the picture
// belongs to the framing, not to the JPEG.
std::string Part(const std::string& jpeg, int64_t timestamp, bool withLength) {
  std::string part = "--frame\r\nContent-Type: image/jpeg\r\n";
  if (timestamp >= 0) part += "Timestamp: " + std::to_string(timestamp) + "\r\n";
  if (withLength) part += "Content-Length: " + std::to_string(jpeg.size()) + "\r\n";
  return part + "\r\n" + jpeg + "\r\n";
}

// A job that keeps the error text it is given.
class Job : public LProcessInterfaceVoid {
 public:
  // The source's constructor passes the camera's reason here, which lets the tests compare it.
  void SetError(const char* text) override { error = text; }
  std::string error;
};

// Reads frames until one satisfies done (at most tries reads).
bool ReadUntil(LIPCameraSource& source, Job& job, int tries, const std::function<bool(const LVideoFrame&)>& done) {
  for (int i = 0; i < tries; ++i) {
    LVideoFrame frame;
    if (source.ReadFrame(&job, frame, 2000) && done(frame)) return true;
  }
  return false;
}

TEST(IPCameraSourceTest, PartsWithAndWithoutLengthScaledToTheAnnouncedSize) {
  const std::string small = FlatJPEG(160, 120, 200, 200, 200);
  struct Case {
    const char* name;
    bool timestamps;
    // Sent only after the go; the first part, which lets the constructor finish, always has a
    // length.
    std::vector<bool> lengths;  // per part after the first
  } cases[] = {
      {"timestamps, with lengths", true, {true, true, true}},
      {"wall clock, by boundary and by end marker", false, {false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MjpegServer server([&](int fd, MjpegServer& s) {
      std::string head = std::string(kMultipartHeader) + "X-Resolution: 320x240\r\nX-Frame-Rate: 10\r\n\r\n";
      // The first part goes out at once, because the constructor waits for a frame. The others
      // wait for the go, since Start clears the queue and would throw away those that came before
      // it.
      if (!SendAll(fd, head + Part(small, c.timestamps ? 5000 : -1, true)) || !s.WaitGo()) return;
      int64_t t = 5000;
      for (size_t i = 0; i < c.lengths.size(); ++i) {
        // The steps grow by 50: 5100, 5250 and 5450.
        t += 100 + 50 * int64_t(i);
        if (!SendAll(fd, Part(small, c.timestamps ? t : -1, c.lengths[i]))) return;
      }
      // The last part without a length ends at the next boundary: send it.
      SendAll(fd, "--frame\r\n");
      while (!s.stopping) usleep(10000);
    });
    Job job;
    LIPCameraSource source(&job, server.Url().c_str(), "", "");
    ASSERT_FALSE(source.HasError()) << job.error;
    // The pictures are 160x120, so 320 can only come from the announced resolution.
    EXPECT_EQ(source.GetFormat().GetWidth(), 320);
    EXPECT_EQ(source.GetFormat().GetFrameRate(), 10.0);
    // Start comes before the go, so that the first part sent afterwards sets time 0.
    source.Start(nullptr);
    server.go = true;
    std::vector<int64_t> times;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      LVideoFrame frame;
      ASSERT_TRUE(source.ReadFrame(&job, frame, 5000)) << source.GetStatusText() << " " << source.GetState();
      EXPECT_EQ(frame.GetImage().GetWidth(), 320);
      EXPECT_EQ(frame.GetImage().GetHeight(), 240);
      // Equal red, green and blue give the same value as luma; the margin of 8 allows for JPEG
      // loss and scaling.
      EXPECT_NEAR(MiddleLuma(frame), 200, 8);
      times.push_back(frame.GetTime());
    }
    if (c.timestamps) {
      // The camera's own times, from the first part after the start.
      EXPECT_EQ(times, (std::vector<int64_t>{0, 150, 350}));
    } else {
      for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i], times[i - 1]);
    }
    // No camera frame waiting: the last one again, with a later time.
    LVideoFrame repeat;
    // The handler still holds the connection open, so the source sees a silent camera and not an
    // ended one: it waits out its repeat time and hands out the last picture.
    ASSERT_TRUE(source.ReadFrame(&job, repeat, 5000));
    EXPECT_GT(repeat.GetTime(), times.back());
    EXPECT_EQ(source.GetState(), kIPCameraReceiving);
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check.
    EXPECT_EQ(requests[0].rfind("GET /video HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n", 0),
              0u);
    EXPECT_NE(requests[0].find("User-Agent: KOV Software Movra 13.03\r\n"), std::string::npos);
    EXPECT_EQ(requests[0].find("Authorization"), std::string::npos);
    server.Stop();
  }
}

// Each answer is refused before a picture is decoded, so the constructor returns with an error and
// the reason has to show up both in the job and in the status text. The rows also cover the login:
// a user with an empty password still sends the header, and no user sends none.
TEST(IPCameraSourceTest, RefusedAnswersGiveTheirReasons) {
  struct Case {
    const char* answer;
    const char* user;
    const char* password;
    const char* error;
    const char* authorization;  // expected in the request, or null for none
  } cases[] = {
      {"HTTP/1.0 401 Unauthorized\r\n\r\n", "user", "", "Server had an issue 401: Unauthorized",
       "Authorization: Basic dXNlcjo=\r\n"},
      {"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\n", "user", "pw",
       "Server had an issue 401: Unauthorized", "Authorization: Basic dXNlcjpwdw==\r\n"},
      {"HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n", "", "",
       "Server is displaying a format that can not be understood. image/jpeg", nullptr},
      {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html></html>", "", "",
       "Server didn't gave an image but a web page instead.", nullptr},
      {"HTTP/1.0 200 OK\r\nX-Resolution: 100000x100000\r\n\r\n", "", "",
       "Server announced a picture size that can not be used: 100000x100000", nullptr},
      {"SSH-2.0-OpenSSH\r\n\r\n", "", "", "Can't understand response: SSH-2.0-OpenSSH", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Returning right after the answer closes the connection.
    MjpegServer server([&](int fd, MjpegServer&) { SendAll(fd, c.answer); });
    Job job;
    LIPCameraSource source(&job, server.Url().c_str(), c.user, c.password);
    EXPECT_TRUE(source.HasError());
    EXPECT_EQ(job.error, c.error);
    EXPECT_EQ(source.GetStatusText(), c.error);
    EXPECT_EQ(source.GetState(), kIPCameraFailed);
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    if (c.authorization)
      EXPECT_NE(requests[0].find(c.authorization), std::string::npos) << requests[0];
    else
      EXPECT_EQ(requests[0].find("Authorization"), std::string::npos);
  }
}

TEST(IPCameraSourceTest, ReconnectsAfterTheServerWasKilledAndRestarted) {
  const std::string grey = FlatJPEG(64, 48, 100, 100, 100);
  const std::string white = FlatJPEG(64, 48, 235, 235, 235);
  // The picture is captured by value in the returned handler, which the server's thread runs long
  // after serve has returned.
  auto serve = [](const std::string& jpeg) {
    return [jpeg](int fd, MjpegServer& s) {
      if (!SendAll(fd, std::string(kMultipartHeader) + "\r\n")) return;
      while (!s.stopping && SendAll(fd, Part(jpeg, -1, true))) usleep(50000);
    };
  };
  auto first = std::make_unique<MjpegServer>(serve(grey));
  // Kept before the first server goes, so that the second can listen where the source connects
  // again.
  const uint16_t port = first->Port();
  Job job;
  LIPCameraSource source(&job, first->Url().c_str(), "", "");
  ASSERT_FALSE(source.HasError()) << job.error;
  source.Start(nullptr);
  EXPECT_TRUE(ReadUntil(source, job, 5, [](const LVideoFrame& f) { return std::abs(MiddleLuma(f) - 100) < 10; }));
  // Joins the server's thread and closes both its sockets, so the source sees its stream end.
  first.reset();  // the camera goes away
  // Reads go on (the last picture again, or nothing while nobody answers)
  // until the camera is back.
  MjpegServer second(serve(white), port);
  // The repeated grey picture has a luma near 100 and fails the check, so only a white frame from
  // the second server, near 235, ends the loop.
  EXPECT_TRUE(ReadUntil(source, job, 40, [](const LVideoFrame& f) { return std::abs(MiddleLuma(f) - 235) < 10; }));
  EXPECT_GE(second.Requests().size(), 1u);
  // A new picture can come only over a new connection, so the state has to be back at receiving.
  EXPECT_EQ(source.GetState(), kIPCameraReceiving);
}

TEST(IPCameraSourceTest, EndlessPartEndsInAnErrorNotInMemory) {
  // Atomic because the server's thread adds to it while the test reads it.
  std::atomic<uint64_t> sent{0};
  MjpegServer server([&](int fd, MjpegServer& s) {
    // A picture that starts well and never ends, with no boundary after it.
    std::string start = std::string(kMultipartHeader) + "\r\n--frame\r\nContent-Type: image/jpeg\r\n\r\n";
    // The explicit length of 8 keeps the zero bytes, which would otherwise cut the string short.
    start += std::string("\xFF\xD8\xFF\xDA\x00\x04\x00\x00", 8);
    if (!SendAll(fd, start)) return;
    // No byte of the filler is 0xFF, so none can begin a JPEG marker and the end search keeps
    // running until the size limit.
    const std::string filler(1 << 16, '\x11');
    while (!s.stopping && sent < (uint64_t(64) << 20) && SendAll(fd, filler)) sent += filler.size();
  });
  Job job;
  LIPCameraSource source(&job, server.Url().c_str(), "", "");
  EXPECT_TRUE(source.HasError());
  EXPECT_EQ(job.error, "Web server gave a frame that is too large.");
  EXPECT_EQ(source.GetState(), kIPCameraFailed);
  // The source stopped reading at the limit, long before the server's end.
  EXPECT_LT(sent.load(), uint64_t(48) << 20);
  // The count grows only after a whole block is sent, so it can trail what the source has read; 1
  // MiB is allowed for that.
  EXPECT_GE(sent.load(), uint64_t(kIPCameraMaxPartBytes) - (uint64_t(1) << 20));
  server.Stop();
}

TEST(IPCameraSourceTest, FramesFromFfmpegsMultipartServer) {
  // A free port for ffmpeg's listener.
  uint16_t port = 0;
  {
    // Binding port 0 finds a free port, and the end of the scope closes the probe so that ffmpeg
    // can listen there.
    MjpegServer probe([](int, MjpegServer&) {});
    port = probe.Port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/cam";
  std::vector<std::string> args = {"ffmpeg",
                                   "-v",
                                   "error",
                                   "-re",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc=size=160x120:rate=10",
                                   "-t",
                                   "20",
                                   "-f",
                                   "mpjpeg",
                                   "-content_type",
                                   "multipart/x-mixed-replace;boundary=ffmpeg",
                                   "-listen",
                                   "1",
                                   url};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which therefore must not change before the spawn.
  // The list has to end with a null pointer.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ), 0);
  // ffmpeg takes a moment to listen; it serves one client.
  std::unique_ptr<LIPCameraSource> source;
  Job job;
  for (int i = 0; i < 50; ++i) {
    // A constructor makes a single connection attempt, so every try needs a new source. Attempts
    // fail until ffmpeg listens, and the sleep spreads them out.
    source = std::make_unique<LIPCameraSource>(&job, url.c_str(), "", "");
    if (!source->HasError()) break;
    usleep(100000);
  }
  ASSERT_FALSE(source->HasError()) << source->GetStatusText();
  source->Start(nullptr);
  std::vector<int64_t> times;
  for (int i = 0; i < 5; ++i) {
    LVideoFrame frame;
    ASSERT_TRUE(source->ReadFrame(&job, frame, 5000));
    EXPECT_EQ(frame.GetImage().GetWidth(), 160);
    EXPECT_EQ(frame.GetImage().GetHeight(), 120);
    times.push_back(frame.GetTime());
  }
  // Frames are sent at 10 per second in real time, so their times have to rise strictly.
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]);
  // The source goes first, which ends its reader while ffmpeg is still there. The waitpid after
  // the kill collects the child, so no zombie stays behind.
  source.reset();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST(IPCameraProtocolTest, ChunkedBodies) {
  struct Case {
    std::string wire;
    std::string data;
    // False when the decoder refuses the bytes, and feeding stops there. ended turns true only
    // with the zero-size chunk: the second case stops inside a size line, which is no error but no
    // end either.
    bool ok;
    bool ended;
  } cases[] = {
      {"4\r\nWiki\r\n5;x=1\r\npedia\r\n0\r\n\r\n", "Wikipedia", true, true},
      {"a\r\n0123456789\r\n3", "0123456789", true, false},
      {"zz\r\n", "", false, false},
      {"1234567890123456\r\n", "", false, false},  // a size that would overflow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire);
    // Fed in one piece and byte by byte: the same result.
    for (size_t step : {c.wire.size(), size_t(1)}) {
      // Sizes are hexadecimal, so the a in the second case stands for 10 bytes. Single-byte steps
      // split size lines and line breaks between calls, so the decoder has to keep its place from
      // one call to the next.
      LChunkedDecoder decoder;
      std::string out;
      bool ok = true;
      for (size_t i = 0; i < c.wire.size() && ok; i += step)
        ok = decoder.Decode(reinterpret_cast<const uint8_t*>(c.wire.data()) + i, std::min(step, c.wire.size() - i),
                            &out);
      EXPECT_EQ(ok, c.ok);
      // For refused input only the result and the end state are checked, not the data.
      if (c.ok) {
        EXPECT_EQ(out, c.data);
      }
      EXPECT_EQ(decoder.IsEnded(), c.ended);
    }
  }
}

TEST(IPCameraProtocolTest, UrlsAndMonikers) {
  struct Case {
    const char* url;
    bool ok;
    // host keeps the port and the brackets as written in the URL, while name is the bare address
    // to resolve: [::1]:81 against ::1. A URL without a port gives 80, and one without a path
    // gives a single slash.
    const char* host;
    const char* name;
    uint16_t port;
    const char* path;
  } cases[] = {
      {"http://cam.local/video.mjpg", true, "cam.local", "cam.local", 80, "/video.mjpg"},
      {"http://10.0.0.2:8080", true, "10.0.0.2:8080", "10.0.0.2", 8080, "/"},
      {"http://[::1]:81/x", true, "[::1]:81", "::1", 81, "/x"},
      {"http://cam:0/", false, "", "", 0, ""},
      {"http://cam/a b", false, "", "", 0, ""},  // would change the request line
      {"http://cam/a\r\nX: y", false, "", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string host, name, path;
    uint16_t port = 0;
    ASSERT_EQ(LIPCameraSplitUrl(c.url, &host, &name, &port, &path), c.ok);
    // The outputs are compared only for accepted URLs.
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(path, c.path);
  }
  // A moniker that is no network camera opens nothing.
  LVideoSourcePtr source;
  LProcessInterfaceVoid job;
  // The function sets the pointer to null before it looks at the moniker, so a refusal leaves it
  // null and no connection is tried.
  LOpenIPCameraSource(&source, &job, "Some Camera");
  EXPECT_TRUE(source.IsNull());
}

}  // namespace
