// What the application services share: the program's identity, the clock
// they read (tests set their own), and the runner of their network tasks (a
// modal progress dialog; tests run the task directly).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class LProcessInterface;
class LWindow;

inline constexpr const char* kLServicesVersion = "13.03";
inline constexpr double kLServicesVersionNumber = 13.03;
inline constexpr const char* kLServicesBuildRevision = "871377";
inline constexpr const char* kLServicesProductName = "Movra Video Capture Software";
// The system named in what the services send: "Linux".
inline constexpr const char* kLServicesPlatform = "Linux";

// The running system's version as the services send it: VERSION_ID of
// os-release (/etc, then /usr/lib), else the kernel release. Letters,
// digits, '.', '-' and '_' only (others dropped), at most 40 characters.
std::string LServicesOSVersion();
// The same from a given os-release file and kernel release (for tests).
std::string LServicesOSVersionFrom(const char* osReleasePath, const char* kernelRelease);
// That version as one number for the services' version gates: major times
// 100 plus minor ("12" 1200, "22.04" 2204, a kernel's "6.1.0-13" 601; a
// minor above 99 counts as 99, a major above 9999 as 9999); 0 when the
// version does not begin with a digit.
int LServicesOSVersionCode();
int LServicesOSVersionCodeOf(const std::string& version);
// Tests set the running system's version (empty: the system's own).
void LServicesSetOSVersion(const std::string& version);

// Seconds since 1970: the clock set by LServicesSetClock, else the time.
int64_t LServicesNow();
void LServicesSetClock(std::function<int64_t()> clock);
// The program's build date (local midnight); tests set their own.
int64_t LServicesBuildDate();
void LServicesSetBuildDate(int64_t seconds);

// Runs task as the job of a modal progress dialog titled title over parent
// (none: no parent); the task's result, 2 when it did not run.
using LServicesTask = std::function<int(LProcessInterface& job)>;
int LServicesRunTask(const char* title, LWindow* parent, const LServicesTask& task);
// Tests run tasks through their own runner (an empty one restores the
// dialog).
using LServicesTaskRunner = std::function<int(const char* title, const LServicesTask& task)>;
void LServicesSetTaskRunner(LServicesTaskRunner runner);

// A flag setting: set when non-empty and not beginning with '0'.
bool LServicesFlag(const char* section, const char* key);
// A 64-bit integer setting; def when missing or empty.
int64_t LServicesGetInt64(const char* section, const char* key, int64_t def);
[[nodiscard]] bool LServicesSetInt64(const char* section, const char* key, int64_t value);
