/*
 * Turns files of other audio formats into WAV files in two independent ways. DecodeWithPlugin
 * looks the extension up in a static table, gets the path of the decoder program, builds its
 * argument vector and runs it, leaving the output to that program. LoadDartFile runs no program:
 * it writes a fixed header, copies the input from byte 1024 on, then writes the header again with
 * the final sizes. Both report through the job and ask it between steps whether to stop.
 */
#include "codecs/audio/plugin_decode.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/files/output_file.h"
#include "codecs/audio/component_process.h"
#include "codecs/audio/sound_file.h"
#include "core/files/file.h"
#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"

namespace {

// Where the user finds the decoders we can use.
constexpr const char* kComponentsPage = "https://movra.org/components";

enum Order { OutputFirst, InputFirst };

// One extension and the shape of its command line: component, before, first path, between, second
// path. The order field tells which of input and output is the first path.
struct PluginRow {
  const char* ext;
  std::vector<const char*> before;   // options before the first path
  std::vector<const char*> between;  // options between the paths
  Order order;
  const char* component;  // when the shared table has none
};

const PluginRow kRows[] = {
    {".oga", {"-o"}, {}, OutputFirst, nullptr},
    {".ogg", {"-o"}, {}, OutputFirst, nullptr},
    {".flac", {"-d", "-o"}, {"-F"}, OutputFirst, "flacdec"},
    {".aac", {"-d", "-o"}, {}, OutputFirst, nullptr},
    {".m4a", {"-d", "-o"}, {}, OutputFirst, nullptr},
    {".m4r", {"-d", "-o"}, {}, OutputFirst, nullptr},
    {".mp4", {"-d", "-o"}, {}, OutputFirst, nullptr},
    {".caf", {}, {}, InputFirst, "cafdec"},
    {".sd2", {}, {}, InputFirst, nullptr},
    {".spx", {}, {}, InputFirst, nullptr},
    {".opus", {}, {}, InputFirst, "opusdec"},
    {".wma", {"-i"}, {"-vn", "-f", "wav"}, InputFirst, nullptr},
    {".wmv", {"-i"}, {"-vn", "-f", "wav"}, InputFirst, nullptr},
    {".mpc", {}, {}, InputFirst, nullptr},
};

// The shared table's name wins and the row's own component is the fallback, so .flac still yields
// flacdec when that table has nothing. A row can come back with an empty name if both lack one.
// Without a row the name is cleared, so nothing from an earlier call survives.
const PluginRow* FindRow(const char* path, std::string& componentName) {
  char ext[260];
  LFile::_GetFileExtensionFromPath(ext, path);
  for (const PluginRow& row : kRows) {
    if (strcasecmp(ext, row.ext) != 0) continue;
    char name[260] = {};
    LGetDecoderComponentForExtension(name, ext);
    componentName = *name ? name : row.component ? row.component : "";
    return &row;
  }
  componentName.clear();
  return nullptr;
}

// The low byte goes first, as WAV fields require, whatever the byte order of the host: 70000 is
// 0x11170 and is stored by Put32 as 70 11 01 00 in hex.
void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v & 0xFFFF), Put16(p + 2, v >> 16); }

}  // namespace

std::vector<std::string> LBuildPluginArguments(const std::string& component, const char* input, const char* output,
                                               std::string& componentName) {
  const PluginRow* row = FindRow(input, componentName);
  if (!row || !LComponentPathFits(input) || !LComponentPathFits(output)) return {};
  std::vector<std::string> argv = {component};
  argv.insert(argv.end(), row->before.begin(), row->before.end());
  // For .wma this gives component, -i, input, -vn, -f, wav, output. Each path is a single element
  // and goes in without quoting.
  argv.push_back(row->order == OutputFirst ? output : input);
  argv.insert(argv.end(), row->between.begin(), row->between.end());
  argv.push_back(row->order == OutputFirst ? input : output);
  return argv;
}

int DecodeWithPlugin(LProcessInterface& job, const char* input, const char* output) {
  char ext[260];
  LFile::_GetFileExtensionFromPath(ext, input);
  job.SetStatusF(0, "Decoding %s file", ext);
  if (job.IsToStop()) return LProcessResultStopped;
  std::string componentName;
  // The name has to be known before the arguments are built, because the component's path is
  // looked up by it.
  FindRow(input, componentName);
  const std::string component =
      componentName.empty() ? std::string() : LComponentGetPathOrInstall(job, componentName.c_str());
  const std::vector<std::string> argv =
      component.empty() ? std::vector<std::string>() : LBuildPluginArguments(component, input, output, componentName);
  if (argv.empty()) {
    std::string text =
        std::string("Movra Video Capture Software could not locate a plugin for the file with extension \"") + ext +
        "\".";
    // With a name there is a definite decoder to install; without one the format itself may be
    // unsupported, so the text differs.
    if (!componentName.empty())
      text += std::string("\r\n\r\nYou will need to download and install the plugin yourself from here: ") +
              kComponentsPage + ".";
    else
      text += std::string(" No plugin appears to be available, therefore this format may be unsupported. Visit ") +
              kComponentsPage + " to check if there is a plugin for this format.";
    job.SetError(text.substr(0, 519).c_str());
    return LProcessResultFailed;
  }
  // Asked again because the job may have been stopped while the component was being located or
  // installed.
  if (job.IsToStop()) return LProcessResultStopped;
  const int result = LRunComponent(&job, "Decoding", input, argv);
  return job.IsToStop() ? LProcessResultStopped : result;
}

int LoadDartFile(LProcessInterface& job, const char* input, const char* output) {
  job.SetStatus("Loading Dart File", 0);
  job.SetStatus(input, 1);
  job.SetProgress(0);
  const int in = LOpenNamedFileForReading(input);
  // The shared lock is part of opening: if it is not obtained, the descriptor is closed and the
  // load fails before any output is created.
  if (in < 0 || flocktimed(in, LOCK_SH, 1000) != 0) {
    if (in >= 0) close(in);
    return LProcessResultFailed;
  }
  job.SetProgress(0.1);
  struct stat st;
  const int64_t size = fstat(in, &st) == 0 ? int64_t(st.st_size) : 0;
  // A file of 1024 bytes or less, or one whose size cannot be read, counts as no data. The upper
  // limit leaves room for the 70 added below without overflowing 32 bits.
  const uint32_t data = size > 1024 ? uint32_t(std::min<int64_t>(size - 1024, 0xFFFFFF00)) : 0;
  uint8_t h[78] = {};
  memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 78 - 8 = 70, plus the data.
  Put32(h + 4, 70 + data);
  memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 50);
  Put16(h + 20, 34);
  Put16(h + 22, 1);
  Put32(h + 24, 8000);
  Put32(h + 28, 1067);
  Put16(h + 32, 32);
  Put16(h + 34, 1);
  Put16(h + 36, 32);
  Put16(h + 38, 1);
  Put16(h + 40, 240);
  memcpy(h + 70, "data", 4);
  Put32(h + 74, data);
  const int out = LOpenOutputFile(output, O_RDWR | O_CREAT | O_TRUNC | O_NONBLOCK, 0666);
  // An output that did not open is not handled here; it leaves written false and ends as a failure
  // after the loop.
  if (out >= 0 && flock(out, LOCK_EX | LOCK_NB) != 0) {
    close(out);
    close(in);
    return LProcessResultFailed;
  }
  bool written = out >= 0 && LWriteFully(out, h, sizeof h);
  int result = LProcessResultDone;
  int64_t done = 0;
  if (lseek(in, 1024, SEEK_SET) == 1024) {
    std::vector<uint8_t> block(32768);
    for (;;) {
      if (job.IsToStop()) {
        result = LProcessResultStopped;
        break;
      }
      // The maximum avoids dividing by zero when no data was expected, and the minimum holds the
      // progress at 1 if the file has grown.
      job.SetProgress(0.1 + 0.9 * std::min(1.0, double(done) / double(std::max<uint32_t>(data, 1))));
      const int64_t n = LReadFully(in, block.data(), int64_t(block.size()));
      if (n > 0) written = written && LWriteFully(out, block.data(), n);
      done += n;
      // A block that is not full marks the end of the input.
      if (n < int64_t(block.size())) break;
    }
  }
  // The sizes count the bytes copied: the size the file system reported
  // (for the progress above) may be another, of a file still growing, one
  // that shrank or none at all.
  const uint32_t copied = uint32_t(std::min<int64_t>(done, 0xFFFFFF00));
  Put32(h + 4, 70 + copied);
  Put32(h + 74, copied);
  // Writing at offset 0 replaces the provisional header in place, also after a stop, so its sizes
  // match what was copied.
  written = written && pwrite(out, h, sizeof h, 0) == ssize_t(sizeof h);
  // An output that could not be written whole is a failure, not a WAV file.
  if (out >= 0) close(out);
  close(in);
  // A stopped job stays stopped even when a write failed as well.
  if (result == LProcessResultDone && !written) result = LProcessResultFailed;
  return result;
}
