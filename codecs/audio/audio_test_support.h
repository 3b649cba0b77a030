// The fixture of the audio file tests: a private folder for the files a
// test writes.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/test_support.h"

// Lossless streams joined from files of the reference tool.
// Appends a file to joined: the whole first one, of the next only the
// frames (which start after "fLaC" and the metadata blocks).
inline void LFlacJoinFrames(std::string& joined, const std::string& bytes) {
  size_t at = 4;
  bool last = false;
  while (!last && at + 4 <= bytes.size()) {
    last = (uint8_t(bytes[at]) & 0x80) != 0;
    at += 4 + (size_t(uint8_t(bytes[at + 1])) << 16 | size_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]));
  }
  joined += joined.empty() ? bytes : bytes.substr(at);
}

// The joined file with the stream information's 36-bit length (bytes 8 + 13
// to 8 + 17) set and its MD5, which no longer fits, cleared.
inline std::string LFlacWithLength(std::string file, uint64_t length) {
  file[21] = char((uint8_t(file[21]) & 0xF0) | uint8_t(length >> 32));
  for (int i = 0; i < 4; i++) file[size_t(22 + i)] = char(uint8_t(length >> (24 - 8 * i)));
  std::fill(file.begin() + 26, file.begin() + 42, '\0');
  return file;
}

// The rate change of the tests: a 0.4 s tone at 44100 Hz (17640 frames)
// and a 0.3 s one at 22050 Hz (6615 frames), mono 16-bit, each encoded by
// the reference tool into folder (as a.flac and b.flac, which stay there),
// the second's frames joined after the first file. Its stream information
// states the first part's length, as a plain join leaves it.
constexpr int64_t kLFlacJoinedFirst = 17640, kLFlacJoinedTotal = 17640 + 6615;
inline std::string LFlacMakeJoinedRates(const std::string& folder) {
  std::string joined;
  for (const char* part : {"44100 a 0.4 sine 300", "22050 b 0.3 sine 700"}) {
    const std::string text = part;
    const std::string wav = folder + "/" + text.substr(6, 1) + ".wav";
    const std::string flac = folder + "/" + text.substr(6, 1) + ".flac";
    movra_testing::ReadCommand("sox -n -r " + text.substr(0, 5) + " -b 16 -c 1 '" + wav + "' synth " + text.substr(8) +
                               " gain -3");
    movra_testing::ReadCommand("flac -5 -s -f --no-seektable --no-padding -o '" + flac + "' '" + wav + "'");
    unlink(wav.c_str());
    LFlacJoinFrames(joined, movra_testing::ReadFile(flac));
  }
  return joined;
}

// The bytes after an ID3v2 tag holding 20 bytes of padding (tags the
// lossless reader skips before "fLaC").
inline std::string LWithId3Tag(const std::string& bytes) {
  return std::string("ID3\x03\x00\x00\x00\x00\x00\x14", 10) + std::string(20, '\0') + bytes;
}

class AudioFileTest : public ::testing::Test {
protected:
  void SetUp() override { m_folder = movra_testing::MakeRunFolder("movra-audio"); }
  std::string Path(const std::string& name) const { return m_folder + "/" + name; }
  std::string m_folder;
};

// Runs body in a child process whose files cannot grow beyond bytes (a disk
// that fills up): 0 when body answered true, else non-zero.
inline int RunWithFileSizeLimit(rlim_t bytes, const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(body() ? 0 : 1);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How a body run by LRunWatched went: its exit status (128 + the signal
// when one ended it, -1 when it was ended for passing a limit), how much
// memory it took at most beyond what it held at its start (KiB, from
// getrusage once the peak was set back), and the seconds it ran.
struct LWatchedRun {
  int status = -1;
  bool overLimit = false;  // ended for running too long or holding too much
  long peakGrowthKiB = -1;
  double seconds = 0;
};

// The resident memory of a process (KiB); 0 when it cannot be read.
inline long LResidentKiB(pid_t pid) {
  long pages = 0, resident = 0;
  if (FILE* f = fopen(("/proc/" + std::to_string(pid) + "/statm").c_str(), "r")) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs body in a child process (so that an abort or a runaway fails the
// test instead of ending it or the machine) watched by this one: a child
// that holds maxGrowthKiB more than this process holds, or runs past
// maxSeconds, is ended. The child exits 0 when body answered true, 1 when
// not.
inline LWatchedRun LRunWatched(const std::function<bool()>& body, long maxGrowthKiB, int maxSeconds) {
  int fds[2];
  LWatchedRun run;
  if (pipe(fds) != 0) return run;
  const long maxResidentKiB = LResidentKiB(getpid()) + maxGrowthKiB;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The peak so far (this process's share of its parent's) set back to
    // what is held now.
    if (FILE* f = fopen("/proc/self/clear_refs", "w")) {
      fputs("5", f);
      fclose(f);
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const long base = usage.ru_maxrss;
    const bool ok = body();
    getrusage(RUSAGE_SELF, &usage);
    const long growth = usage.ru_maxrss - base;
    if (write(fds[1], &growth, sizeof growth) != ssize_t(sizeof growth)) _exit(2);
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (LResidentKiB(pid) > maxResidentKiB || seconds > maxSeconds) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      run.overLimit = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long growth = -1;
  if (!run.overLimit && read(fds[0], &growth, sizeof growth) == ssize_t(sizeof growth)) run.peakGrowthKiB = growth;
  close(fds[0]);
  return run;
}

inline std::ostream& operator<<(std::ostream& out, const LWatchedRun& run) {
  return out << "exit " << run.status << (run.overLimit ? " (ended at a limit)" : "") << ", " << run.seconds
             << " s, peak +" << run.peakGrowthKiB << " KiB";
}

// A sparse file: bytes, then zeros up to size (no disk used for them).
inline bool LWriteSparse(const std::string& path, const std::string& bytes, int64_t size) {
  movra_testing::WriteFile(path, bytes);
  return truncate(path.c_str(), off_t(size)) == 0;
}

// Interleaved frames of one sine per channel (300 Hz, then 200 Hz higher per
// channel) at 0.4 of full scale.
inline std::vector<float> MakeTones(int frames, int channels, int rate) {
  std::vector<float> v(size_t(frames) * size_t(channels));
  for (int f = 0; f < frames; f++)
    for (int c = 0; c < channels; c++)
      v[size_t(f) * size_t(channels) + size_t(c)] = float(0.4 * std::sin(2 * M_PI * (300 + 200 * c) * f / rate));
  return v;
}

// A file that grows while it is opened, as a download, a copy or an encoder
// still at work leaves it: a thread writes bytes to path in pieces of piece
// bytes with a pause after each, rounds times over, each round into a fresh
// empty file put in place of path (a reader that has the former one open
// keeps what it had).
class LGrowingFile {
 public:
  LGrowingFile(const std::string& path, const std::string& bytes, int rounds, size_t piece = 64,
               std::chrono::microseconds pause = std::chrono::microseconds(100))
      : m_thread([=, this] {
          const std::string fresh = path + ".part";
          for (int round = 0; round < rounds && !m_stop; round++) {
            const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || rename(fresh.c_str(), path.c_str()) != 0) {
              if (fd >= 0) close(fd);
              break;
            }
            for (size_t at = 0; at < bytes.size() && !m_stop; at += piece) {
              const size_t n = std::min(piece, bytes.size() - at);
              if (write(fd, bytes.data() + at, n) != ssize_t(n)) break;
              std::this_thread::sleep_for(pause);
            }
            close(fd);
          }
          m_done = true;
        }) {}
  ~LGrowingFile() {
    m_stop = true;
    m_thread.join();
  }
  LGrowingFile(const LGrowingFile&) = delete;
  LGrowingFile& operator=(const LGrowingFile&) = delete;
  bool IsDone() const { return m_done; }

 private:
  std::atomic<bool> m_stop{false}, m_done{false};
  std::thread m_thread;  // last: it starts once the flags are there
};

// Whether ours holds the first samples of expected (each off by at most
// tolerance) and then only silence, as a reader gives a file that ended
// early (while it was written).
template <typename A, typename B>
::testing::AssertionResult LIsPrefixThenSilence(const std::vector<A>& ours, const std::vector<B>& expected,
                                                int64_t tolerance = 0) {
  if (ours.size() > expected.size())
    return ::testing::AssertionFailure() << ours.size() << " samples, the file holds " << expected.size();
  size_t same = 0;
  while (same < ours.size() && std::llabs(int64_t(ours[same]) - int64_t(expected[same])) <= tolerance) same++;
  for (size_t i = same; i < ours.size(); i++)
    if (ours[i] != 0)
      return ::testing::AssertionFailure() << "sample " << i << " is " << int64_t(ours[i]) << ", the file's is "
                                           << int64_t(expected[i]) << " (the first " << same << " agree)";
  return ::testing::AssertionSuccess();
}
