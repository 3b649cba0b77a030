// The lines a service logs because of what its clients do, limited per
// account.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys/xpc/xpc.h"

namespace mxpc {

namespace {

struct Second {
  int64_t start = 0;  // steady ms
  size_t lines = 0;   // written in it
  size_t left = 0;    // left out in it
  void (*write)(const char*) = nullptr;
};

std::mutex gMutex;
std::map<uid_t, Second>* gSeconds = nullptr;  // never freed: threads may log during exit

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The line cut to kMaxClientLogLineLength bytes (never inside a UTF-8
// character), with the length it had.
std::string Cut(const char* line) {
  const size_t length = strlen(line);
  if (length <= kMaxClientLogLineLength) return line;
  size_t end = kMaxClientLogLineLength;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) end--;
  return std::string(line, end) + "... (" + std::to_string(length) + " bytes)";
}

}  // namespace

void LogForAccount(uid_t account, const char* line, void (*write)(const char* line)) {
  if (!line || !write) return;
  std::vector<std::pair<std::string, void (*)(const char*)>> out;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gSeconds) gSeconds = new std::map<uid_t, Second>();
    const int64_t now = NowMs();
    // The seconds that are over: what they left out is said once, and
    // accounts that wrote nothing since are forgotten.
    for (auto it = gSeconds->begin(); it != gSeconds->end();) {
      Second& second = it->second;
      if (now - second.start < 1000) {
        ++it;
        continue;
      }
      if (second.left > 0)
        out.emplace_back("left out " + std::to_string(second.left) + " log lines about account " +
                             std::to_string(it->first) + " (at most " + std::to_string(kMaxClientLogLinesPerSecond) +
                             " a second)",
                         second.write);
      it = gSeconds->erase(it);
    }
    Second& second = (*gSeconds)[account];
    if (second.lines == 0 && second.left == 0) second.start = now;
    second.write = write;
    if (second.lines < kMaxClientLogLinesPerSecond) {
      second.lines++;
      out.emplace_back(Cut(line), write);
    } else {
      second.left++;
    }
  }
  for (const auto& [text, to] : out) to(text.c_str());
}

}  // namespace mxpc
