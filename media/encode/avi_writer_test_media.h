// Test helpers of the AVI and M2TS writer tests: running the ffmpeg tools
// with argument vectors, real H.264 access units and reading ffprobe output.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace avitest {

// Runs argv, returns its exit status and its standard output in out.
inline int RunTool(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr) {
  int o[2], e[2];
  if (pipe(o) != 0 || pipe(e) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(o[1], 1);
    dup2(e[1], 2);
    close(o[0]);
    close(e[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(o[1]);
  close(e[1]);
  std::string so, se;
  char buf[65536];
  // Read both pipes until closed (stderr is small; read stdout first).
  for (ssize_t n; (n = read(o[0], buf, sizeof(buf))) > 0;) so.append(buf, size_t(n));
  for (ssize_t n; (n = read(e[0], buf, sizeof(buf))) > 0;) se.append(buf, size_t(n));
  close(o[0]);
  close(e[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = so;
  if (err) *err = se;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string MakeTempDir() {
  char tmpl[] = "/tmp/movra-writer-XXXXXX";
  char* d = mkdtemp(tmpl);
  return d ? d : "";
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct AccessUnit {
  std::vector<uint8_t> bytes;
  bool key = false;
};

// Splits an Annex B stream written with access unit delimiters into access
// units; an access unit holding an IDR slice is a key frame.
inline std::vector<AccessUnit> SplitAnnexB(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;  // positions of start codes (of 3 or 4 bytes)
  std::vector<int> types;
  for (size_t i = 0; i + 3 < s.size(); i++) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      size_t at = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
      starts.push_back(at);
      types.push_back(s[i + 3] & 0x1F);
      i += 2;
    }
  }
  std::vector<AccessUnit> units;
  for (size_t k = 0; k < starts.size(); k++) {
    if (types[k] == 9 || units.empty()) units.push_back({});
    size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    units.back().bytes.insert(units.back().bytes.end(), s.begin() + long(starts[k]), s.begin() + long(end));
    if (types[k] == 5) units.back().key = true;
  }
  return units;
}

// ffprobe -show_streams -show_format -count_frames in its flat form.
inline std::map<std::string, std::string> Probe(const std::string& path) {
  std::string out;
  RunTool({"ffprobe", "-v", "error", "-show_streams", "-show_format", "-count_frames", "-of", "flat", path}, &out);
  std::map<std::string, std::string> m;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string v = line.substr(eq + 1);
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    m[line.substr(0, eq)] = v;
  }
  return m;
}

// The md5 column of ffmpeg -f framemd5 for one stream ("v" or "a").
inline std::vector<std::string> FrameMD5(const std::string& path, const char* stream,
                                         const std::vector<std::string>& inputOptions = {}) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error"};
  argv.insert(argv.end(), inputOptions.begin(), inputOptions.end());
  argv.insert(argv.end(), {"-i", path, "-map", std::string("0:") + stream, "-f", "framemd5", "-"});
  std::string out;
  RunTool(argv, &out);
  std::vector<std::string> md5;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t comma = line.rfind(',');
    if (comma != std::string::npos) md5.push_back(line.substr(comma + 1));
  }
  return md5;
}

// Decodes the whole file; the error output (empty when clean).
inline std::string DecodeErrors(const std::string& path, int* status) {
  std::string err;
  *status = RunTool({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"}, nullptr, &err);
  return err;
}

// H.264 Annex B of a test pattern, no B-frames, one access unit delimiter
// per frame, a key frame every 12 frames.
inline std::vector<AccessUnit> MakeH264(const std::string& dir, int frames, const char* rate = "25",
                                        const char* size = "160x120") {
  std::string path = dir + "/source.h264";
  RunTool({"ffmpeg",
           "-v",
           "error",
           "-y",
           "-f",
           "lavfi",
           "-i",
           std::string("testsrc=size=") + size + ":rate=" + rate,
           "-frames:v",
           std::to_string(frames),
           "-pix_fmt",
           "yuv420p",
           "-c:v",
           "libx264",
           "-bf",
           "0",
           "-g",
           "12",
           "-x264-params",
           "aud=1",
           "-f",
           "h264",
           path});
  return SplitAnnexB(ReadAll(path));
}

}  // namespace avitest
