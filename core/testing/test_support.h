// Small helpers the unit tests share: private temporary folders, whole-file
// reading and writing, running a program or a shell command, and running
// the test program itself again as a peer.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <ftw.h>
#include <functional>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace movra_testing {

// Makes a new folder /tmp/<stem>-XXXXXX; empty when it cannot be made.
inline std::string MakeTempFolder(const char* stem) {
  std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
  char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

inline int RemoveTreeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Removes a folder made by the test and everything in it.
inline void RemoveTree(const std::string& folder) {
  if (!folder.empty()) nftw(folder.c_str(), RemoveTreeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  fclose(f);
  return out;
}

// Replaces a file's content; a file that cannot be made fails the test.
inline void WriteFile(const std::string& path, const std::string& content) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(content.data(), 1, content.size(), f);
  fclose(f);
}

// The locale of the outside programs the tests run, whatever the caller's:
// what they print (titles, numbers, messages) is compared byte for byte.
inline constexpr const char* kChildLocale = "C.UTF-8";

// What a shell command prints on its standard output; status, when given,
// gets its exit status (-1 when it did not run or did not exit normally).
// The command runs under kChildLocale.
inline std::string ReadCommand(const std::string& command, int* status = nullptr) {
  std::string text;
  FILE* pipe = popen((std::string("LC_ALL=") + kChildLocale + "; export LC_ALL; " + command).c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return text;
  }
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
  const int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return text;
}

// The numbers of the record streams a process has on the sound server of
// PULSE_SERVER (tests share the server, so a test counts only its own).
inline std::vector<std::string> ListRecordStreamsOf(pid_t pid) {
  const std::string list = ReadCommand("pactl list source-outputs 2>/dev/null");
  const std::string mark = "application.process.id = \"" + std::to_string(pid) + "\"";
  std::vector<std::string> ids;
  std::string current;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    const std::string line = list.substr(start, end - start);
    if (line.rfind("Source Output #", 0) == 0) current = line.substr(15);
    if (line.find(mark) != std::string::npos) ids.push_back(current);
    start = end + 1;
  }
  return ids;
}

// Starts a private D-Bus session daemon (dbus-daemon --fork, with extra
// arguments appended): its address, and its process id in *pid. Empty when
// it did not start.
inline std::string StartPrivateBus(pid_t* pid, const std::string& extra = "") {
  const std::string started = ReadCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1" + extra);
  const size_t line = started.find('\n');
  if (line == std::string::npos) return "";
  if (pid) *pid = static_cast<pid_t>(atoi(started.c_str() + line + 1));
  return started.substr(0, line);
}

// Points DBUS_SESSION_BUS_ADDRESS at a new private session bus, with no
// Secret Service on it; its process id in *pid. False when it did not start.
inline bool UsePrivateSessionBus(pid_t* pid) {
  const std::string address = StartPrivateBus(pid);
  if (address.empty()) return false;
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  return true;
}

// Starts a Secret Service (gnome-keyring, its keyring unlocked with a
// password on its input) on the session bus of DBUS_SESSION_BUS_ADDRESS; it
// leaves with that bus. True once answers() holds, false after 10 s.
inline bool StartUnlockedKeyring(const std::function<bool()>& answers) {
  ReadCommand("printf test | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null 2>&1");
  for (int i = 0; i < 200; ++i) {  // a guard against a hang
    if (answers()) return true;
    const struct timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

// The number of threads of this process; -1 when it cannot be read.
inline int CountThreads() {
  int n = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') n++;
  closedir(dir);
  return n;
}

// The number of entries of folder whose names begin with prefix; -1 when
// the folder cannot be read.
inline int CountEntriesStartingWith(const std::string& folder, const std::string& prefix) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return -1;
  int n = 0;
  while (dirent* e = readdir(dir))
    if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0) n++;
  closedir(dir);
  return n;
}

// Seconds of the monotonic clock.
inline double SteadySeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The program the build made (MOVRA_BINARY_DIR, set by ctest).
inline std::string MovraProgramPath() {
  const char* binary = getenv("MOVRA_BINARY_DIR");
  return std::string(binary ? binary : "..") + "/app/main/movra";
}

// Runs args[0] (looked up in PATH when it has no slash) with args under
// kChildLocale and waits for it: its exit status, or -1 when it did not exit
// normally.
inline int RunProgram(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("LC_ALL", kChildLocale, 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs this test program again, without arguments, in a child process that
// first calls inChild (to set its environment), and waits for it: the wait
// status, or -1 when the program's own path is unknown.
inline int RunSelf(const std::function<void()>& inChild) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return -1;
  self[n] = 0;
  const pid_t pid = fork();
  if (pid == 0) {
    inChild();
    char* argv[] = {self, nullptr};
    execv(self, argv);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Makes a new folder /tmp/<stem>-XXXXXX that lasts for the whole run: it is
// removed with everything in it when the program exits. Empty when it
// cannot be made.
inline std::string MakeRunFolder(const char* stem) {
  const std::string folder = MakeTempFolder(stem);
  if (folder.empty()) return folder;
  static std::vector<std::string> folders;
  static const bool registered = atexit([] {
                                   for (const std::string& f : folders) RemoveTree(f);
                                 }) == 0;
  (void)registered;
  folders.push_back(folder);
  return folder;
}

// Gives the program a private XDG_RUNTIME_DIR for the run when the
// environment has none (peer processes inherit it). False when it cannot.
inline bool EnsureRuntimeFolder() {
  if (getenv("XDG_RUNTIME_DIR")) return true;
  const std::string folder = MakeRunFolder("movra-runtime-test");
  if (folder.empty()) return false;
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  return true;
}

// Points HOME and the XDG folders (config, data, cache, videos, pictures,
// music, documents) into a new private folder /tmp/<stem>-XXXXXX that lasts
// for the whole run, so settings and recordings start empty. Answers the
// folder (empty when it cannot be made).
inline std::string MakeFreshHome(const char* stem) {
  const std::string home = MakeRunFolder(stem);
  if (home.empty()) return home;
  setenv("HOME", home.c_str(), 1);
  const struct {
    const char* variable;
    const char* folder;
  } folders[] = {{"XDG_CONFIG_HOME", ".config"},    {"XDG_DATA_HOME", ".local/share"}, {"XDG_CACHE_HOME", ".cache"},
                 {"XDG_VIDEOS_DIR", "Videos"},      {"XDG_PICTURES_DIR", "Pictures"},  {"XDG_MUSIC_DIR", "Music"},
                 {"XDG_DOCUMENTS_DIR", "Documents"}};
  for (const auto& f : folders) {
    const std::string path = home + "/" + f.folder;
    setenv(f.variable, path.c_str(), 1);
  }
  return home;
}

}  // namespace movra_testing
