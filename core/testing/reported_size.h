// A file system that reports sizes other than what a file holds: include
// this header in the one source file of a test program (or fuzz target)
// that checks a reader against it. It replaces fstat and fstat64 of the
// whole program (the sanitizers' own fstat gives way to these): while a
// change is set, the size of every regular file fstat describes is changed
// by it; the file's bytes stay as they are. No other file of the program may
// include it.
#pragma once

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace movra_testing {

enum class LReportedSize {
  kReal,   // the file's own size
  kMore,   // its size and amount bytes more (a file that shrank since)
  kLess,   // its size less amount bytes, at least 0 (a file still growing)
  kFixed,  // amount bytes, whatever it holds (0: a special file system)
};

inline std::atomic<LReportedSize> gReportedSizeKind{LReportedSize::kReal};
inline std::atomic<int64_t> gReportedSizeAmount{0};
// The fstat calls whose size was changed.
inline std::atomic<long> gReportedSizeChanges{0};

// Sizes from now on are reported so; kReal ends it.
inline void SetReportedSize(LReportedSize kind, int64_t amount = 0) {
  gReportedSizeAmount = amount;
  gReportedSizeKind = kind;
}

// The size fstat reports for a regular file of real bytes.
inline int64_t ReportedSizeOf(int64_t real) {
  const int64_t amount = gReportedSizeAmount.load();
  switch (gReportedSizeKind.load()) {
    case LReportedSize::kReal:
      return real;
    case LReportedSize::kMore:
      return real + amount;
    case LReportedSize::kLess:
      return std::max<int64_t>(0, real - amount);
    case LReportedSize::kFixed:
      return std::max<int64_t>(0, amount);
  }
  return real;
}

// RAII: the change for a scope.
class ReportedSizeScope {
 public:
  ReportedSizeScope(LReportedSize kind, int64_t amount) { SetReportedSize(kind, amount); }
  ~ReportedSizeScope() { SetReportedSize(LReportedSize::kReal); }
  ReportedSizeScope(const ReportedSizeScope&) = delete;
  ReportedSizeScope& operator=(const ReportedSizeScope&) = delete;
};

}  // namespace movra_testing

// The kernel's answer (on x86-64 its struct stat is the C library's), the
// size then changed as set.
extern "C" int fstat(int fd, struct stat* buf) noexcept {
  const int result = int(syscall(SYS_fstat, fd, buf));
  if (result == 0 && S_ISREG(buf->st_mode) &&
      movra_testing::gReportedSizeKind.load(std::memory_order_relaxed) != movra_testing::LReportedSize::kReal) {
    buf->st_size = off_t(movra_testing::ReportedSizeOf(int64_t(buf->st_size)));
    movra_testing::gReportedSizeChanges.fetch_add(1, std::memory_order_relaxed);
  }
  return result;
}

static_assert(sizeof(struct stat) == sizeof(struct stat64), "fstat64 describes a file as fstat does");
extern "C" int fstat64(int fd, struct stat64* buf) noexcept { return fstat(fd, reinterpret_cast<struct stat*>(buf)); }
