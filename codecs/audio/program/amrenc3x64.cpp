// amrenc3x64: the AMR narrow-band encoder component.
//
//   amrenc3x64 MODE INPUT OUTPUT
//
// MODE is one of MR475 MR515 MR59 MR67 MR74 MR795 MR102 MR122. INPUT is
// 16-bit little-endian PCM, 8000 Hz mono ("-" for standard input); OUTPUT
// gets "#!AMR\n" and one storage-format frame per 160 samples ("-" for
// standard output), written as soon as each frame is coded. A last partial
// frame is completed with silence. Exit status 0 when every frame was
// written, 1 on bad arguments, 2 when a file cannot be opened, 3 when a
// write fails.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <opencore-amrnb/interf_enc.h>

namespace {

bool WriteAll(int fd, const unsigned char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= size_t(n);
  }
  return true;
}

// Fills the block unless the input ends first; the bytes read.
size_t ReadBlock(int fd, unsigned char* data, size_t length) {
  size_t got = 0;
  while (got < length) {
    const ssize_t n = read(fd, data + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  return got;
}

}  // namespace

int main(int argc, char** argv) {
  static const char* const kModes[] = {"MR475", "MR515", "MR59", "MR67", "MR74", "MR795", "MR102", "MR122"};
  if (argc != 4) {
    fprintf(stderr, "usage: amrenc3x64 MODE INPUT OUTPUT\n");
    return 1;
  }
  int mode = -1;
  for (int m = 0; m < 8; m++)
    if (strcmp(argv[1], kModes[m]) == 0) mode = m;
  if (mode < 0) {
    fprintf(stderr, "amrenc3x64: unknown mode %s\n", argv[1]);
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);
  const int in = strcmp(argv[2], "-") == 0 ? 0 : open(argv[2], O_RDONLY | O_CLOEXEC);
  const int out = strcmp(argv[3], "-") == 0 ? 1 : open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (in < 0 || out < 0) {
    fprintf(stderr, "amrenc3x64: %s\n", strerror(errno));
    return 2;
  }
  void* state = Encoder_Interface_init(0);
  if (!state) return 3;
  int status = WriteAll(out, reinterpret_cast<const unsigned char*>("#!AMR\n"), 6) ? 0 : 3;
  unsigned char block[320];
  short speech[160];
  unsigned char frame[64];
  while (status == 0) {
    const size_t got = ReadBlock(in, block, sizeof block);
    if (got == 0) break;
    memset(block + got, 0, sizeof block - got);
    for (int i = 0; i < 160; i++) speech[i] = short(uint16_t(block[2 * i] | (block[2 * i + 1] << 8)));
    const int n = Encoder_Interface_Encode(state, Mode(mode), speech, frame, 0);
    if (n <= 0 || !WriteAll(out, frame, size_t(n))) status = 3;
    if (got < sizeof block) break;
  }
  Encoder_Interface_exit(state);
  if (out != 1 && close(out) != 0) status = 3;
  if (status != 0) fprintf(stderr, "amrenc3x64: the output could not be written\n");
  return status;
}
