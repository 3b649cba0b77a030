// Scheduled launches as systemd user timer and service units.
#include "app/options/schedule_units.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/files/file.h"

// Handed to spawned programs, so systemctl sees the session variables through which it finds the
// user manager.
extern char** environ;

namespace {

constexpr const char* kUnitPrefix = "movra-schedule-";
constexpr size_t kUnitNameMax = 255;

LScheduleSystemctlRunner g_systemRunner;
// Null means g_systemRunner. A runner set here must outlive its use, since only the pointer is
// kept.
LScheduleUnitRunner* g_runner = nullptr;
bool g_deferred = false;
std::vector<std::vector<std::string>> g_deferredSteps;

LScheduleUnitRunner& Runner() { return g_runner ? *g_runner : g_systemRunner; }

// The choice is made at the first call and kept for the life of the process. The fallback path is
// not tested, so a system without systemctl shows up later as a failed spawn.
const char* SystemctlPath() {
  static const char* const path = access("/usr/bin/systemctl", X_OK) == 0 ? "/usr/bin/systemctl" : "/bin/systemctl";
  return path;
}

// Runs a step now, or holds it back in a process started by a schedule
// (each step once).
bool RunStep(const std::vector<std::string>& arguments) {
  // A held step reports success because it was queued, not because it ran. It is stored with
  // systemctl's full path, ready to be spawned as it stands. A repeated step keeps its first
  // place, so two installs share one daemon-reload; that works because the steps run after both
  // sets of files are written.
  if (g_deferred) {
    std::vector<std::string> step = {SystemctlPath(), "--user"};
    step.insert(step.end(), arguments.begin(), arguments.end());
    for (const auto& held : g_deferredSteps)
      if (held == step) return true;
    g_deferredSteps.push_back(step);
    return true;
  }
  return Runner().RunSystemctl(arguments) == 0;
}

// Spawns argv (argv[0] an absolute path) with the standard streams on
// /dev/null when quiet, and waits: its exit status, -1 when it did not run.
int SpawnAndWait(const std::vector<std::string>& args, bool quiet) {
  // The pointers refer to the strings in args, which stay alive until the function returns. The
  // final null ends the list, as posix_spawn requires.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  // Unlike posix_spawnp this does not search PATH, hence the need for an absolute path.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait while the child is still running; giving up then would lose
  // its exit status.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child ended by a signal has no exit status and also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Creates path and its missing parents with mode 0700.
bool MakeFolders(const std::string& path) {
  // Starts at 1 to pass over the leading slash and runs to the full length so that the last part
  // is made too. For "/a/b" it creates "/a" at 2 and "/a/b" at 4.
  for (size_t at = 1; at <= path.size(); at++) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST above is also what a plain file of that name gives, so the result is checked to be a
  // folder. stat follows links, so a link to a folder is accepted.
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Writes text to path (replacing it through a temporary file) with mode 0644.
bool WriteUnitFile(const std::string& path, const std::string& text) {
  // Being in the same folder, the temporary file can replace the unit in a single rename, and a
  // reader sees either the old text or the new one. The extra ending also keeps systemd from
  // taking it for a unit.
  const std::string temporary = path + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  // The mode given to open is reduced by the umask, so it is set again here. A short write counts
  // as failure.
  bool ok = fchmod(fd, 0644) == 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
  // close stands first so that it runs even after a failed write; an error it reports also stops
  // the rename.
  ok = close(fd) == 0 && ok;
  if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

// Mixes in one byte at a time, with the product wrapping at 64 bits. The result depends on the
// name alone, so a shortened unit name is found again by a later run of the program.
uint64_t HashName(const std::string& name) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h;
}

// lstat looks at the entry itself, so a link whose target is gone still counts as existing.
bool FileExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

}  // namespace

int LScheduleSystemctlRunner::RunSystemctl(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {SystemctlPath(), "--user"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return SpawnAndWait(args, true);
}

// Records a plain "systemctl" in place of the path, so that expectations do not depend on where it
// is installed.
int LScheduleFakeRunner::RunSystemctl(const std::vector<std::string>& arguments) {
  std::vector<std::string> call = {"systemctl", "--user"};
  call.insert(call.end(), arguments.begin(), arguments.end());
  calls.push_back(call);
  return status;
}

void ScheduleUnitsSetRunner(LScheduleUnitRunner* runner) { g_runner = runner; }
void ScheduleUnitsSetDeferred(bool deferred) { g_deferred = deferred; }
bool ScheduleUnitsIsDeferred() { return g_deferred; }
const std::vector<std::vector<std::string>>& ScheduleUnitsGetDeferred() { return g_deferredSteps; }

// A slash becomes "-", so a real "-" has to be written as an escape to keep the two apart: "a-b/c"
// gives "a\x2db-c". A backslash is escaped as well, so each one in the result begins an escape.
// Bytes from 0x80 are escaped singly, whatever the locale says about letters, and a dot only when
// it comes first.
std::string ScheduleUnitEscape(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '/') {
      out += '-';
    } else if ((c == '.' && i == 0) || !(isalnum(c) || c == ':' || c == '_' || c == '.') || c >= 0x80) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

std::string ScheduleUnitUnescape(const std::string& escaped) {
  std::string out;
  for (size_t i = 0; i < escaped.size(); i++) {
    if (escaped[i] == '-') {
      // Only an unescaped "-" arrives here as a slash; "\x2d" is handled below and gives back the
      // dash.
      out += '/';
    } else if (escaped[i] == '\\' && i + 3 < escaped.size() && escaped[i + 1] == 'x' &&
               isxdigit(static_cast<unsigned char>(escaped[i + 2])) &&
               isxdigit(static_cast<unsigned char>(escaped[i + 3]))) {
      out += char(strtol(escaped.substr(i + 2, 2).c_str(), nullptr, 16));
      // Together with the loop's own step this passes the four characters of the escape. An
      // incomplete escape fails the test above and is copied unchanged.
      i += 3;
    } else {
      out += escaped[i];
    }
  }
  return out;
}

// A name that fits can be recovered with ScheduleUnitUnescape; a shortened one cannot, since its
// tail is replaced by the hash.
std::string ScheduleUnitBaseName(const std::string& name) {
  const std::string escaped = ScheduleUnitEscape(name);
  // The longest suffix is ".service".
  const size_t room = kUnitNameMax - strlen(kUnitPrefix) - strlen(".service");
  if (escaped.size() <= room) return kUnitPrefix + escaped;
  // The prefix takes 15 bytes and ".service" 8, which leaves 232. The hash with its underscore
  // needs 17, so 215 bytes of the escaped name remain, and 15 + 215 + 17 + 8 is 255 again.
  size_t cut = room - 17;
  // Never half an escape: a cut within "\xNN" moves back to its backslash.
  for (size_t back = 1; back <= 3 && back <= cut; back++)
    if (escaped[cut - back] == '\\') {
      // A backslash one to three places before the cut means that its escape is split; at four
      // places the escape is whole and stays.
      cut -= back;
      break;
    }
  char hash[24];
  // Hashes the full unescaped name, so long names that differ only after the cut still get
  // different units.
  snprintf(hash, sizeof hash, "_%016llx", static_cast<unsigned long long>(HashName(name)));
  return kUnitPrefix + escaped.substr(0, cut) + hash;
}

std::string ScheduleUnitFolder() {
  const char* config = getenv("XDG_CONFIG_HOME");
  // A relative value is ignored like an unset one, as the XDG base directory rules require.
  if (config && config[0] == '/') return std::string(config) + "/systemd/user";
  char home[260];
  LFile::GetUserFolder(home);
  return std::string(home) + "/.config/systemd/user";
}

// A launch at 14:59:50 gives "*-*-* 14:59:00" when daily and, with weekdays 0x22, "Mon,Fri *-*-*
// 14:59:00". A single launch carries its full date, so it does not come round again. Dropping the
// seconds can only make the timer fire earlier, by less than a minute.
std::string ScheduleUnitCalendar(const LaunchAgentCalendar& calendar, int64_t launchTime, const LScheduleClock& clock) {
  static const char* const days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  struct tm at;
  clock.ToLocal(launchTime, &at);
  char time[32];
  snprintf(time, sizeof time, "%.2d:%.2d:00", at.tm_hour, at.tm_min);
  if (calendar.daily) return std::string("*-*-* ") + time;
  if (calendar.weekly) {
    std::string list;
    for (int day = 0; day < 7; day++)
      if (calendar.weekDays >> day & 1) list += (list.empty() ? "" : ",") + std::string(days[day]);
    // Without any day the text would begin with the date pattern, which systemd reads as every
    // day.
    if (list.empty()) return "";
    return list + " *-*-* " + time;
  }
  char date[64];
  snprintf(date, sizeof date, "%.4d-%.2d-%.2d ", at.tm_year + 1900, at.tm_mon + 1, at.tm_mday);
  return date + std::string(time);
}

// Keeps the argument in one piece on one line of the unit file: a line feed becomes "\x0a" and so
// cannot end the setting. "%" is doubled because systemd would expand it as a specifier. With
// dollar set, the argument 5"$ is written as "5\"$$".
std::string ScheduleUnitQuote(const std::string& argument, bool dollar) {
  std::string out = "\"";
  for (unsigned char c : argument) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += char(c);
    } else if (c == '%') {
      out += "%%";
    } else if (c == '$' && dollar) {
      out += "$$";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// The weekday mask is filled in for each run type, but ScheduleUnitCalendar reads it only for a
// weekly task.
void ScheduleTaskLaunchCalendar(int32_t runType, int weekDays, int64_t startTime, LaunchAgentCalendar* calendar,
                                int64_t* launchTime, const LScheduleClock& clock) {
  *launchTime = startTime - 10;
  calendar->daily = runType == ScheduleRunDaily;
  calendar->weekly = runType == ScheduleRunWeekly;
  uint32_t mask = uint32_t(weekDays) & 0x7F;
  // A start within ten seconds after midnight is launched the evening before, so each day moves
  // back by one and Sunday wraps round to Saturday. Monday 00:00:05 turns 0x02 into 0x01, and
  // Sunday's 0x01 into 0x40.
  if (!clock.IsSameDay(*launchTime, startTime)) mask = (mask >> 1 | mask << 6) & 0x7F;
  calendar->weekDays = mask;
}

std::string ScheduleGetProgramPath() {
  char path[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return "";
  return std::string(path, size_t(n));
}

bool ScheduleAgentInstall(const LaunchAgentCalendar& calendar, const char* name, const char* programPath,
                          const char* extraArgument, int64_t launchTime, const LScheduleClock& clock) {
  // This switch comes first in the program's argument list; a null or empty extra argument is left
  // out, not passed as an empty one.
  std::vector<std::string> arguments = {"-scheduled_launch"};
  if (extraArgument && extraArgument[0]) arguments.emplace_back(extraArgument);
  return ScheduleAgentInstallCommand(calendar, name, programPath, arguments, launchTime, clock);
}

bool ScheduleAgentInstallCommand(const LaunchAgentCalendar& calendar, const char* name, const char* programPath,
                                 const std::vector<std::string>& arguments, int64_t launchTime,
                                 const LScheduleClock& clock) {
  if (!name || !name[0] || !programPath || programPath[0] != '/') return false;
  // systemd refuses an executable path with quotes, backslashes or control
  // characters: such a program cannot be started by a unit.
  for (const char* c = programPath; *c; c++)
    if (*c == '"' || *c == '\'' || *c == '\\' || static_cast<unsigned char>(*c) < 0x20) return false;
  // Worked out before anything touches the disk, so that a weekly calendar without a day leaves no
  // folder or file behind.
  const std::string onCalendar = ScheduleUnitCalendar(calendar, launchTime, clock);
  if (onCalendar.empty()) return false;
  const std::string folder = ScheduleUnitFolder();
  if (!MakeFolders(folder)) return false;
  const std::string base = ScheduleUnitBaseName(name);
  const std::string timer = base + ".timer";
  // Has to be asked before the files are written, since afterwards the timer is there in either
  // case.
  const bool existed = FileExists(folder + "/" + timer);

  std::string exec = ScheduleUnitQuote(programPath, false);
  for (const std::string& argument : arguments) exec += " " + ScheduleUnitQuote(argument, true);
  std::string service = "[Unit]\nDescription=Movra scheduled recording\n\n[Service]\nExecStart=" + exec + "\n";
  // The user manager may lack these variables, so their values at the time of installing are fixed
  // in the unit. If the display changes later, the unit keeps the old value until it is installed
  // again.
  for (const char* variable : {"DISPLAY", "XAUTHORITY"}) {
    const char* value = getenv(variable);
    if (value && value[0])
      service += "Environment=" + ScheduleUnitQuote(std::string(variable) + "=" + value, false) + "\n";
  }
  // On a stop systemd then ends only the main process, and processes it has started live on.
  service += "KillMode=process\n";
  // systemd may by default delay a timer by up to a minute, which could use up the lead before the
  // recording's start, hence the accuracy of one second. Persistent=false means that a launch
  // missed while the machine was off is not made up later.
  const std::string timerText = "[Unit]\nDescription=Movra scheduled recording\n\n[Timer]\nOnCalendar=" + onCalendar +
                                "\nAccuracySec=1s\nPersistent=false\n\n[Install]\nWantedBy=timers.target\n";
  // No systemctl step is taken unless both files were written.
  if (!WriteUnitFile(folder + "/" + base + ".service", service) || !WriteUnitFile(folder + "/" + timer, timerText))
    return false;
  // Each step stands before "&& ok", so it runs even when an earlier one failed, while the failure
  // is still reported.
  bool ok = true;
  // A rewritten timer is stopped first, so that it runs on its new calendar.
  if (existed) ok = RunStep({"stop", timer}) && ok;
  // The manager must read the new files before enable; "--now" also starts the timer, which
  // otherwise would wait for the next start of timers.target.
  ok = RunStep({"daemon-reload"}) && ok;
  ok = RunStep({"enable", "--now", timer}) && ok;
  return ok;
}

void ScheduleAgentRemove(const char* name) {
  if (!name || !name[0]) return;
  const std::string folder = ScheduleUnitFolder();
  const std::string base = ScheduleUnitBaseName(name);
  const std::string timer = base + ".timer";
  // Either file is enough, so a half-present pair is cleared as well. With neither, systemctl is
  // not called at all.
  const bool existed = FileExists(folder + "/" + timer) || FileExists(folder + "/" + base + ".service");
  if (!existed) return;
  // A held-back step runs after the files are gone, when disable could no
  // longer find the unit: stop it then, and unlink its link here.
  if (g_deferred)
    (void)RunStep({"stop", timer});  // a missing manager is not reported
  else
    (void)RunStep({"disable", "--now", timer});
  // This link is what enabling the timer creates. After a successful disable it is already gone
  // and the unlink fails harmlessly; in deferred mode this is the call that removes it.
  unlink((folder + "/timers.target.wants/" + timer).c_str());
  unlink((folder + "/" + timer).c_str());
  unlink((folder + "/" + base + ".service").c_str());
  (void)RunStep({"daemon-reload"});
}

bool ScheduleUnitsWriteDeferred(std::string* path) {
  char caches[260];
  LFile::GetTempFolder(caches);
  std::string name = std::string(caches) + "/0XXXXXX";
  // mkstemp replaces the X's in name itself, so the removal step below can be built only after
  // this call.
  const int fd = mkstemp(name.data());
  if (fd < 0) return false;
  std::string text;
  // Becomes the last line, so the file deletes itself once the steps before it have been read and
  // run.
  const std::vector<std::string> remove = {"/bin/rm", "-f", "--", name};
  // Writes one step per line with tabs between its arguments, for example systemctl's path,
  // "--user" and "daemon-reload". A refused argument may leave part of a line in text, but the
  // whole file is then discarded.
  auto add = [&](const std::vector<std::string>& step) {
    for (size_t i = 0; i < step.size(); i++) {
      // Tabs and line ends separate arguments and steps: such an argument
      // cannot be written.
      if (step[i].find_first_of("\t\n\r") != std::string::npos) return false;
      text += (i ? "\t" : "") + step[i];
    }
    text += "\n";
    return true;
  };
  bool ok = fchmod(fd, 0600) == 0;
  for (const auto& step : g_deferredSteps) ok = add(step) && ok;
  ok = add(remove) && ok;
  ok = write(fd, text.data(), text.size()) == ssize_t(text.size()) && ok;
  ok = close(fd) == 0 && ok;
  // A partly written file is removed, so a caller never receives the path of an incomplete list of
  // steps.
  if (!ok) {
    unlink(name.c_str());
    return false;
  }
  if (path) *path = name;
  return true;
}

bool ScheduleUnitsRunDeferred(std::string* path) {
  // Without held steps no file is made and path is left as it was.
  if (g_deferredSteps.empty()) return true;
  std::string script;
  if (!ScheduleUnitsWriteDeferred(&script)) return false;
  // Set before the run, so the caller knows the file even when starting the program fails.
  if (path) *path = script;
  const std::string self = ScheduleGetProgramPath();
  if (self.empty()) return false;
  // Not quiet, so the child's messages go to this process's own streams. Any exit status other
  // than 0 counts as failure.
  return SpawnAndWait({self, "-call_launchctl_script", script}, false) == 0;
}
