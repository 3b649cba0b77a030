// The copy-file job: one file copied in chunks under a job context.
#include <cerrno>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/file.h"
#include "core/files/output_file.h"
#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"

// Opens and locks both files, truncates the destination, copies in chunks, then sets the time and
// closes. Failures up to the destination's lock return directly; from the truncation on, result
// carries the outcome to one shared end, which closes both files and removes the partial copy.
int Process(LProcessInterface& job, LProcessCopyFile const& copy) {
  char name[260], compact[260];
  LFile::_GetFileFromPath(name, copy.destination);
  LFile::CompactFilePath(compact, name, 50);
  job.SetStatus("Copy File", 0);
  job.SetStatus(compact, 1);
  job.SetProgress(0);

  char folder[260];
  LFile::_GetFolderFromPath(folder, copy.destination);
  if (folder[0] && !LFolderExists(folder)) return 2;

  int in = open(copy.source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 2;
  if (flocktimed(in, LOCK_SH | LOCK_NB, 1000) != 0) {
    close(in);
    return 2;
  }
  int out = LOpenOutputFile(copy.destination, O_RDWR | O_CREAT, 0666);
  if (out < 0) {
    // Kept at once, because later calls may change errno.
    const int error = errno;
    job.SetErrorF("Cannot create the file \"%s\": %s", copy.destination,
                  LOutputFileErrorReason(copy.destination, error).c_str());
    close(in);
    return 2;
  }
  // Lock first, then truncate: the file may be in use by another holder.
  if (flocktimed(out, LOCK_EX | LOCK_NB, 1000) != 0) {
    // A file copied onto itself also ends here, before it is truncated: the shared lock on in
    // conflicts with the exclusive one.
    close(out);
    close(in);
    return 2;
  }
  int result = 0;
  struct stat source;
  if (fstat(in, &source) != 0 || ftruncate(out, 0) != 0) result = 2;

  // An empty source skips the loop and still gets its time set.
  if (result == 0 && source.st_size > 0) {
    const uint64_t total = uint64_t(source.st_size);
    uint64_t done = 0;
    double reported = 0;
    static const size_t kChunk = 32768;
    std::vector<char> buffer(kChunk);
    char* chunk = buffer.data();
    while (done < total) {
      if (job.IsToStop()) {
        result = 1;
        break;
      }
      // 100000 bytes go as three chunks of 32768 and a last one of 1696.
      size_t want = total - done < kChunk ? size_t(total - done) : kChunk;
      size_t got = 0;
      while (got < want) {
        ssize_t n = read(in, chunk + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
      }
      // read() failed or came to the end early, as when the source shrinks after fstat.
      if (got != want) {
        result = 2;
        break;
      }
      size_t put = 0;
      while (put < want) {
        ssize_t n = write(out, chunk + put, want - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        put += size_t(n);
      }
      if (put != want) {
        result = 2;
        break;
      }
      done += want;
      double fraction = double(done) / double(total);
      // Limits the reports to steps of 1%: in a 32 MiB file a chunk is 1/1024 of the whole, so a
      // report follows every 11 chunks.
      if (fraction - reported >= 0.01) {
        job.SetProgress(fraction);
        reported = fraction;
      }
    }
  }

  if (result == 0) {
    // The source's modification time; the destination keeps its access time.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = source.st_mtim;
    if (futimens(out, times) != 0) result = 2;
  }
  // close() can still report a failed write, so its result decides too. Whichever branch runs, out
  // is closed just once.
  if (result == 0 && close(out) != 0) result = 2;
  else if (result != 0) close(out);
  close(in);
  if (result != 0) {
    unlink(copy.destination);
    return result;
  }
  job.SetProgress(1.0);
  return 0;
}
