// Fuzz target: the recognition of a fragmented movie file by its top-level
// boxes, and the two rewrites of such a file into the ordinary layout (the
// start-up repair's and the normal end's). Input: the file.
// The recognition ends on every input and answers yes only for a file that
// starts with a file type box and holds a fragment box or a movie extends
// box. For a file it recognises: neither rewrite ever changes the
// recording; a repaired copy is no fragmented movie and reads, a failed
// repair, or one that waits for room, says why; the normal end leaves either the recording as it was
// (and no other file beside it) or an ordinary file that reads in its
// place.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "media/encode/fragmented_movie.h"
#include "media/encode/recording_repair.h"

namespace {

// Whether the bytes hold the four characters anywhere.
bool Holds(const uint8_t* data, size_t size, const char* type) {
  for (size_t i = 0; i + 4 <= size; i++)
    if (memcmp(data + i, type, 4) == 0) return true;
  return false;
}

// Entries of the folder other than the one named.
int CountOthers(const std::string& folder, const std::string& keep) {
  int count = 0;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return -1;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || name == keep) continue;
    ++count;
  }
  closedir(dir);
  return count;
}

bool IsFragmentedFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return false;
  const bool fragmented = LIsFragmentedMovie(fd);
  close(fd);
  return fragmented;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = movra_fuzz::Folder() + "/movie";
  mkdir(folder.c_str(), 0700);
  const std::string name = "Recording.mp4";
  const std::string path = folder + "/" + name;
  movra_fuzz::WriteBytes(path, data, size);
  const std::string before(reinterpret_cast<const char*>(data), size);

  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  MOVRA_FUZZ_CHECK(fd != -1);
  const bool fragmented = LIsFragmentedMovie(fd);
  MOVRA_FUZZ_CHECK(LIsFragmentedMovie(fd) == fragmented);
  if (fragmented) {
    MOVRA_FUZZ_CHECK(size >= 8 && memcmp(data + 4, "ftyp", 4) == 0);
    MOVRA_FUZZ_CHECK(Holds(data, size, "moof") || Holds(data, size, "mvex"));
  }
  if (!fragmented) {
    close(fd);
    nftw(folder.c_str(), movra_fuzz::RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
  }

  // The start-up repair: a copy beside the recording, which stays.
  const std::string temp = folder + "/repaired.mp4";
  const int out = open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  MOVRA_FUZZ_CHECK(out != -1);
  const LRecordingRepairResult r = LRepairFragmentedMovie(fd, path, out, nullptr);
  close(out);
  MOVRA_FUZZ_CHECK(movra_fuzz::ReadBytes(path) == before);
  MOVRA_FUZZ_CHECK(r.status == kLRepairRecovered || r.status == kLRepairIntact || r.status == kLRepairFailed ||
                   r.status == kLRepairLater);
  if (r.status == kLRepairRecovered) {
    MOVRA_FUZZ_CHECK(r.durationMs >= 0);
    MOVRA_FUZZ_CHECK(!IsFragmentedFile(temp));
    MOVRA_FUZZ_CHECK(LReadableDurationMs(temp) >= 0);
  } else if (r.status == kLRepairIntact) {
    MOVRA_FUZZ_CHECK(LReadableDurationMs(path) >= 0);
  } else if (r.status == kLRepairLater) {
    // (The copy found the disk full.)
    MOVRA_FUZZ_CHECK(r.neededBytes > 0 && !r.reason.empty());
  } else {
    MOVRA_FUZZ_CHECK(!r.reason.empty());
  }
  unlink(temp.c_str());

  // The normal end: the ordinary file in the recording's place, or the
  // recording as it was and nothing beside it.
  std::string error;
  const bool finished = LFinishFragmentedMovie(path, fd, LMovieRewrite(), error);
  close(fd);
  MOVRA_FUZZ_CHECK(CountOthers(folder, name) == 0);
  if (finished) {
    MOVRA_FUZZ_CHECK(!IsFragmentedFile(path));
    MOVRA_FUZZ_CHECK(LReadableDurationMs(path) >= 0);
  } else {
    MOVRA_FUZZ_CHECK(!error.empty());
    MOVRA_FUZZ_CHECK(movra_fuzz::ReadBytes(path) == before);
  }
  // A clean folder for the next input.
  nftw(folder.c_str(), movra_fuzz::RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
