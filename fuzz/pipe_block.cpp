// The command socket's block, as a sender delivers it: received from a
// connected socket and checked. Only a block of exactly the block's size
// whose slots hold their NULs is taken.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/ipc/pipe.h"
#include "core/threads/process_interface.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The log lines of refused blocks go to the run's own folder.
  setenv("XDG_DATA_HOME", (movra_fuzz::Folder() + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (movra_fuzz::Folder() + "/cache").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // More than a block and a bit cannot change the verdict.
  if (size > kLPipeBlockSize + 64) size = kLPipeBlockSize + 64;
  int ends[2];
  MOVRA_FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = send(ends[1], data + sent, size - sent, MSG_NOSIGNAL);
    MOVRA_FUZZ_CHECK(n > 0);
    sent += size_t(n);
  }
  close(ends[1]);
  auto block = std::make_unique<LPipeArgumentBlock>();
  LProcessInterfaceVoid job;
  const int result = LPipeReceiveBlock(ends[0], *block, job, 2000);
  close(ends[0]);
  if (result == 0) {
    MOVRA_FUZZ_CHECK(size == kLPipeBlockSize);
    MOVRA_FUZZ_CHECK(LPipeIsBlockValid(*block));
    for (int i = 0; i < block->count; i++) MOVRA_FUZZ_CHECK(strlen(block->arguments[i]) < kLPipeArgumentSize);
  } else {
    MOVRA_FUZZ_CHECK(result == 2);
    if (size == kLPipeBlockSize) {
      memcpy(block.get(), data, size);
      MOVRA_FUZZ_CHECK(!LPipeIsBlockValid(*block));
    }
  }
  return 0;
}
