/*
 * Prepares the process at its start and answers small questions about it later. LUnixAppInitCommon
 * names the thread, sets the file mask, keeps the arguments, chooses the locale and raises the
 * open-file limit, in that order. The argument list lives in globals without a lock, so changing
 * it while another thread reads it is not allowed for; the locale is chosen once under a once_flag
 * and then served from a buffer. The priority and the user checks keep no state and ask the system
 * at each call.
 */
#include "core/os/startup.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <sched.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/diagnostics/thread_data.h"

namespace {

int g_argumentCount = 0;
char* g_emptyArguments[1] = {nullptr};
// Points either at the static empty list or at an array from new[]. The comparison with
// g_emptyArguments decides whether there is something to delete.
char** g_arguments = g_emptyArguments;

std::once_flag g_localeOnce;
char g_locale[256];

// With a soft limit of 1024 and a hard one of 524288 the soft limit becomes 4096; with a hard
// limit of 2048 it becomes 2048. A soft limit already that high is left as it is, and a failure
// changes nothing.
void RaiseOpenFileLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t wanted = 4096;
  if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) wanted = limit.rlim_max;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= wanted) return;
  limit.rlim_cur = wanted;
  setrlimit(RLIMIT_NOFILE, &limit);
}

void ChooseLocale() {
  char identifier[8];
  LUnixAppGetLocaleIdentifier(identifier);
  const char* chosen = nullptr;
  if (identifier[0]) {
    char name[32];
    snprintf(name, sizeof name, "%s.UTF-8", identifier);
    chosen = setlocale(LC_ALL, name);
    // setlocale returns null and changes nothing when a locale is not installed, so each further
    // name is tried only after the one before has failed.
    if (!chosen) chosen = setlocale(LC_ALL, identifier);
  }
  if (!chosen) chosen = setlocale(LC_ALL, "C.UTF-8");
  if (!chosen) setlocale(LC_ALL, "C");
  // Must stay last: each successful LC_ALL call above sets the numeric category too.
  setlocale(LC_NUMERIC, "C");
}

}  // namespace

bool LUnixAppRaiseStartupPriority() {
  struct sched_param parameters = {};
  parameters.sched_priority = 1;
  return sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &parameters) == 0;
}

void LUnixAppEndStartupPriority() {
  const int policy = sched_getscheduler(0);
  // The kernel reports the reset flag together with the policy, so it is masked out before
  // comparing.
  if (policy < 0 || (policy & ~SCHED_RESET_ON_FORK) != SCHED_RR) return;
  struct sched_param parameters = {};
  if (sched_getparam(0, &parameters) != 0 || parameters.sched_priority != 1) return;
  parameters.sched_priority = 0;
  (void)sched_setscheduler(0, SCHED_OTHER, &parameters);
}

bool LUnixAppInitCommon(int argc, char** argv) {
  LDebugThreadDataStartThread("MAIN");
  // Folders and files that others may read get 0755 and 0644; private ones
  // ask for 0700 and 0600 themselves.
  umask(022);
  LUnixAppCopyCommandLineArguments(argc, argv);
  LUnixAppGetLocale(LC_ALL);
  RaiseOpenFileLimit();
  return true;
}

void LUnixAppCopyCommandLineArguments(int argc, char** argv) {
  // Frees the array alone; the strings belong to whoever passed argv and must outlive the list.
  if (g_arguments != g_emptyArguments) delete[] g_arguments;
  g_arguments = g_emptyArguments;
  g_argumentCount = 0;
  if (argc <= 0 || !argv) return;
  char** kept = new char*[argc + 1];
  int count = 0;
  for (int i = 0; i < argc && argv[i]; i++) {
    if (i == 1 && strncmp(argv[i], "-psn", 4) == 0) continue;
    kept[count++] = argv[i];
  }
  kept[count] = nullptr;
  g_arguments = kept;
  g_argumentCount = count;
}

void LUnixAppRemoveCommandLineArgument(int index) {
  if (index < 0 || index >= g_argumentCount) return;
  // The last step copies the closing null pointer from g_arguments[g_argumentCount], so the list
  // stays terminated.
  for (int i = index; i < g_argumentCount; i++) g_arguments[i] = g_arguments[i + 1];
  g_argumentCount--;
  g_arguments[g_argumentCount] = nullptr;
}

int LUnixAppGetArgumentCount() { return g_argumentCount; }
char** LUnixAppGetArguments() { return g_arguments; }

void LUnixAppGetLocaleIdentifier(char* out) {
  out[0] = 0;
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = getenv(name);
    if (v && v[0]) {
      value = v;
      break;
    }
  }
  if (!value || strcmp(value, "C") == 0 || strcmp(value, "POSIX") == 0 || strncmp(value, "C.", 2) == 0) return;
  // "de_DE.UTF-8@euro" -> "de_DE": the text before the codeset or the
  // modifier, at most 5 characters.
  size_t n = strcspn(value, ".@");
  // "en_US_POSIX" has no '.' or '@', so all 11 characters are counted and the cut leaves "en_US".
  if (n > 5) n = 5;
  memcpy(out, value, n);
  out[n] = 0;
}

const char* LUnixAppGetLocale(int category) {
  std::call_once(g_localeOnce, [category] {
    ChooseLocale();
    const char* current = setlocale(category, nullptr);
    // Copied because a later setlocale may overwrite the string it returned.
    snprintf(g_locale, sizeof g_locale, "%s", current ? current : "");
  });
  return g_locale;
}

bool LIsUserRoot() {
  if (getuid() == 0) return true;
  const char* user = getenv("USER");
  return user && strcmp(user, "root") == 0;
}

bool LIsAdministratorGroupName(const char* name) {
  return name && (strcmp(name, "sudo") == 0 || strcmp(name, "admin") == 0);
}

bool LIsUserAdministrator() {
  if (LIsUserRoot()) return true;
  const long maximum = sysconf(_SC_NGROUPS_MAX);
  if (maximum <= 0) return false;
  // POSIX lets getgroups add the effective group to the supplementary ones, hence the one extra
  // place.
  std::vector<gid_t> groups(static_cast<size_t>(maximum) + 1);
  const int count = getgroups(static_cast<int>(groups.size()), groups.data());
  if (count < 0) return false;
  std::vector<char> buffer(16384);
  for (int i = 0; i < count; i++) {
    struct group entry;
    struct group* found = nullptr;
    // A group id without an entry gives 0 with found null. The name points into buffer, which the
    // next round overwrites, so it is compared at once.
    if (getgrgid_r(groups[i], &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        LIsAdministratorGroupName(found->gr_name))
      return true;
  }
  return false;
}
