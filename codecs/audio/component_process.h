// Codec components: programs found by component name in the components
// folder (or, for the encoders the system ships, the system's own program)
// and run as child processes with an argument vector, never through a
// shell, joined to us by pipes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// The components folder: "Components" in the program data folder unless
// set (tests set their own).
void LComponentSetFolder(const char* folder);
std::string LComponentGetFolder();
// The path of the component's program: the components folder's executable
// of that name, else the system program that stands for it, else for a
// component the program ships (amrenc3x64) the one beside the program;
// empty when none exists.
std::string LComponentGetPath(const char* name);

class LProcessInterface;

// Installs a missing component inside a job (with its status and
// progress); true when the component is present afterwards. Downloads live
// above the codecs: the application sets the installer at start-up.
using LComponentInstaller = std::function<bool(LProcessInterface& job, const char* name)>;
void LComponentSetInstaller(LComponentInstaller installer);
// LComponentGetPath; a missing component is installed first when an
// installer is set. Empty when the component is not available.
std::string LComponentGetPathOrInstall(LProcessInterface& job, const char* name);

// Paths longer than the program's path buffers are refused, never cut.
constexpr size_t kLComponentMaxPath = 259;
bool LComponentPathFits(const char* path);

// Runs the program to its end (0) or ends it when the job stops (1);
// 2 when it cannot be started. Status lines 0 and 1 get title and the name
// of the file worked on; progress is indeterminate meanwhile.
int LRunComponent(LProcessInterface* job, const char* title, const char* fileName,
                  const std::vector<std::string>& argv);

class LChildProcess {
 public:
  enum { PipeNone = 0, PipeInput = 1, PipeOutput = 2 };

  LChildProcess() = default;
  // Closes the pipes and waits for the child.
  ~LChildProcess();
  LChildProcess(const LChildProcess&) = delete;
  LChildProcess& operator=(const LChildProcess&) = delete;

  // argv[0] is the program's path. pipes: PipeInput gives the child's
  // standard input as WriteFd, PipeOutput its standard output as ReadFd;
  // what is not piped is /dev/null, or for the standard output the open
  // file output when one is given (the caller keeps and closes it). Our
  // ends are close-on-exec.
  bool Start(const std::vector<std::string>& argv, int pipes, int output = -1);
  // All of length bytes; false when the child's input is closed or gone
  // (no SIGPIPE reaches the process).
  [[nodiscard]] bool Write(const void* data, size_t length);
  // Up to length bytes; 0 at the end, -1 on error.
  ssize_t Read(void* buffer, size_t length);
  // Exactly length bytes unless the end comes first; the bytes read.
  size_t ReadFully(void* buffer, size_t length);
  void CloseInput();
  void CloseOutput();
  // Waits for the child; its exit status, -1 when it did not exit normally.
  int Wait();
  // Ends the child now (SIGKILL) and reaps it.
  void Kill();
  // The child has ended (reaped here when it has).
  bool HasEnded();

  int GetWriteFd() const { return m_in; }
  int GetReadFd() const { return m_out; }
  pid_t GetPid() const { return m_pid; }

 private:
  int m_in = -1;
  int m_out = -1;
  pid_t m_pid = -1;
  int m_status = -1;
};
