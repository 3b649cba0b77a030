// Scheduled launches as systemd user units: a timer and a service
// "movra-schedule-<escaped name>" in $XDG_CONFIG_HOME/systemd/user, whose
// service starts the program with "-scheduled_launch" (and an extra
// argument) at the timer's calendar time.
//
// The user manager is driven with `systemctl --user` argument vectors
// through a runner (never a shell); tests install a recording fake. In a
// process started by a schedule the systemctl steps are held back and run
// after the program ends, from a file of argument vectors (the format that
// "-call_launchctl_script" reads).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/options/schedule_task.h"

// When a unit fires. Daily wins over weekly; with both off it fires once.
struct LaunchAgentCalendar {
  bool daily = false;
  bool weekly = false;
  uint32_t weekDays = 0;  // bit 0 Sunday to bit 6 Saturday, days of the launch moment
};

// Runs `systemctl --user` with the arguments after "--user" and waits.
class LScheduleUnitRunner {
 public:
  virtual ~LScheduleUnitRunner() = default;
  // The exit status; -1 when systemctl could not be run.
  virtual int RunSystemctl(const std::vector<std::string>& arguments) = 0;
};

// The real runner: the system's systemctl, its output discarded.
class LScheduleSystemctlRunner : public LScheduleUnitRunner {
 public:
  int RunSystemctl(const std::vector<std::string>& arguments) override;
};

// Records every call as its whole argument vector ("systemctl", "--user",
// ...) and answers status.
class LScheduleFakeRunner : public LScheduleUnitRunner {
 public:
  int RunSystemctl(const std::vector<std::string>& arguments) override;

  std::vector<std::vector<std::string>> calls;
  int status = 0;
};

// The runner in use; null restores the real one. Not owned.
void ScheduleUnitsSetRunner(LScheduleUnitRunner* runner);
// On in a process started by a schedule: systemctl steps wait for
// ScheduleUnitsRunDeferred.
void ScheduleUnitsSetDeferred(bool deferred);
bool ScheduleUnitsIsDeferred();
// The held-back steps, each a whole argument vector.
const std::vector<std::vector<std::string>>& ScheduleUnitsGetDeferred();

// systemd's escaping of a name (as systemd-escape) and its reverse.
std::string ScheduleUnitEscape(const std::string& name);
std::string ScheduleUnitUnescape(const std::string& escaped);
// "movra-schedule-" and the escaped name, without a suffix; a name whose
// unit name would pass 255 bytes is cut and gets a hash of the whole name.
std::string ScheduleUnitBaseName(const std::string& name);
// $XDG_CONFIG_HOME/systemd/user ($HOME/.config when unset).
std::string ScheduleUnitFolder();
// The OnCalendar= value of a launch moment (local time, seconds dropped);
// empty for a weekly calendar without a day.
std::string ScheduleUnitCalendar(const LaunchAgentCalendar& calendar, int64_t launchTime,
                                 const LScheduleClock& clock = LScheduleClock::System());
// One argument in systemd's command-line quoting; dollar doubles "$" (for
// ExecStart=, which expands variables).
std::string ScheduleUnitQuote(const std::string& argument, bool dollar);
// The calendar and launch moment of a task: 10 seconds before its start,
// its weekdays moved with the launch moment when that falls on the day
// before.
void ScheduleTaskLaunchCalendar(int32_t runType, int weekDays, int64_t startTime, LaunchAgentCalendar* calendar,
                                int64_t* launchTime, const LScheduleClock& clock = LScheduleClock::System());
// This program's executable (/proc/self/exe); empty when unknown.
std::string ScheduleGetProgramPath();

// Writes the units of name (folder 0700, files 0644) and enables the timer.
// False when nothing was written (a weekly calendar without a day gets no
// units) or when the user manager refused or is missing; callers ignore it.
bool ScheduleAgentInstall(const LaunchAgentCalendar& calendar, const char* name, const char* programPath,
                          const char* extraArgument, int64_t launchTime,
                          const LScheduleClock& clock = LScheduleClock::System());
// The same with the program's whole argument list after its path (the
// survey's start has "-surveysched" alone).
bool ScheduleAgentInstallCommand(const LaunchAgentCalendar& calendar, const char* name, const char* programPath,
                                 const std::vector<std::string>& arguments, int64_t launchTime,
                                 const LScheduleClock& clock = LScheduleClock::System());
// Stops and deletes the units of name (the files even when the manager does
// not answer).
void ScheduleAgentRemove(const char* name);

// Writes the held-back steps to a new file (0600) in the private caches
// folder, followed by the file's own removal, and runs it with this
// program's "-call_launchctl_script", waiting for it. True when there was
// nothing to do or the file ran; path (optional) receives the file's path.
bool ScheduleUnitsRunDeferred(std::string* path = nullptr);
// Only the file, for ScheduleUnitsRunDeferred and tests.
bool ScheduleUnitsWriteDeferred(std::string* path);
