/*
 * Checks the start-up functions against the real process: its arguments, environment, file mask,
 * limits, thread name, locale and scheduling policy. These are process-wide, so the tests share
 * them; the ones that change LANG or USER for a table or a check keep a copy and put it back. The
 * locale is chosen by the first LUnixAppGetLocale call in the process, so the start-up test has to
 * be the one that makes it, through LUnixAppInitCommon. The argument tests each copy their own
 * list before they read it.
 */
#include "core/os/startup.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/wait.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/testing/test_support.h"

namespace {

// Copies the list into strings for comparing, and checks on the way that a null pointer follows
// the last entry.
std::vector<std::string> KeptArguments() {
  std::vector<std::string> kept;
  char** argv = LUnixAppGetArguments();
  for (int i = 0; i < LUnixAppGetArgumentCount(); i++) kept.emplace_back(argv[i]);
  EXPECT_EQ(argv[LUnixAppGetArgumentCount()], nullptr);
  return kept;
}

using movra_testing::ReadCommand;

}  // namespace

TEST(Startup, KeptArgumentsDropTheLauncherArgumentOnlyInFirstPlace) {
  // a3 also begins with "-psn" but stands at index 3, so it must stay. The arrays are local and
  // the list keeps pointers into them, so it may be read only until this test returns.
  char a0[] = "/opt/Movra/movra", a1[] = "-psn_0_12345", a2[] = "-record", a3[] = "-psn_keep";
  char* argv[] = {a0, a1, a2, a3, nullptr};
  LUnixAppCopyCommandLineArguments(4, argv);
  EXPECT_EQ(KeptArguments(), (std::vector<std::string>{"/opt/Movra/movra", "-record", "-psn_keep"}));
  // The kept entries are the process's own strings.
  EXPECT_EQ(LUnixAppGetArguments()[1], a2);

  // Without a launcher argument the result is the same three entries, and the second copy replaces
  // the first list instead of adding to it.
  char* plain[] = {a0, a2, a3, nullptr};
  LUnixAppCopyCommandLineArguments(3, plain);
  EXPECT_EQ(KeptArguments(), (std::vector<std::string>{"/opt/Movra/movra", "-record", "-psn_keep"}));
}

TEST(Startup, RemovingAnArgumentMovesTheRestDown) {
  char a0[] = "movra", a1[] = "-installer", a2[] = "-x", a3[] = "y";
  char* argv[] = {a0, a1, a2, a3, nullptr};
  LUnixAppCopyCommandLineArguments(4, argv);
  LUnixAppRemoveCommandLineArgument(1);
  EXPECT_EQ(KeptArguments(), (std::vector<std::string>{"movra", "-x", "y"}));
  // Index 2 counts in the list as already shortened: it is "y" now, where it was "-x" before the
  // first removal.
  LUnixAppRemoveCommandLineArgument(2);
  EXPECT_EQ(KeptArguments(), (std::vector<std::string>{"movra", "-x"}));
  LUnixAppRemoveCommandLineArgument(5);  // outside: nothing
  LUnixAppRemoveCommandLineArgument(-1);
  EXPECT_EQ(KeptArguments(), (std::vector<std::string>{"movra", "-x"}));
}

TEST(Startup, LocaleIdentifierIsLanguageAndTerritory) {
  struct Case {
    const char* lcAll;
    const char* lang;
    const char* expected;
  } cases[] = {
      {"", "en_US_POSIX", "en_US"},  {"", "de_DE.UTF-8", "de_DE"},   {"fr_FR@euro", "de_DE", "fr_FR"},
      {"", "C", ""},                 {"", "C.UTF-8", ""},            {"", "POSIX", ""},
      {"", "pt", "pt"},
  };
  const char* savedLang = getenv("LANG");
  // Copied, since the setenv calls below may make the pointer from getenv invalid.
  std::string lang = savedLang ? savedLang : "";
  for (const Case& c : cases) {
    // An empty LC_ALL is set rather than removed, so these cases also show that an empty variable
    // is passed over in favour of LANG.
    setenv("LC_ALL", c.lcAll, 1);
    // LC_MESSAGES is asked before LANG, so a value from the tester's own environment would
    // otherwise decide the cases.
    unsetenv("LC_MESSAGES");
    setenv("LANG", c.lang, 1);
    char out[16];
    LUnixAppGetLocaleIdentifier(out);
    EXPECT_STREQ(out, c.expected) << c.lcAll << " / " << c.lang;
  }
  unsetenv("LC_ALL");
  if (savedLang) setenv("LANG", lang.c_str(), 1);
  else unsetenv("LANG");
}

TEST(Startup, InitCommonSetsMaskLimitThreadNameAndLocale) {
  char a0[] = "startup_test";
  char* argv[] = {a0, nullptr};
  // A locale that cannot exist here: the start-up falls back and still
  // reads numbers with a '.'.
  setenv("LANG", "xx_YY.UTF-8", 1);
  ASSERT_TRUE(LUnixAppInitCommon(1, argv));

  // The mask can be read only by setting a new one, so the value is put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(mask, 022u);

  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The limit that can be expected on this machine: 4096, or the hard limit where that is lower.
  // The soft limit may be above it, because a higher one is not reduced.
  const rlim_t wanted = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= 4096 ? 4096 : limit.rlim_max;
  EXPECT_GE(limit.rlim_cur, wanted);

  // The kernel's name for the calling thread, which shows that the name reached the system.
  std::ifstream comm("/proc/thread-self/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_EQ(name, "MAIN");

  EXPECT_EQ(KeptArguments(), (std::vector<std::string>{"startup_test"}));

  // The pointer is kept because the later call with another category is compared by address: it
  // must answer the same buffer, not just an equal text.
  const char* locale = LUnixAppGetLocale(LC_ALL);
  ASSERT_NE(locale, nullptr);
  EXPECT_NE(locale[0], 0);
  // Every later call answers the first result, whatever it is asked.
  EXPECT_EQ(LUnixAppGetLocale(LC_CTYPE), locale);
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
  char number[16];
  // Both snprintf and strtod take the decimal sign from LC_NUMERIC, so writing and reading are
  // each tried.
  snprintf(number, sizeof number, "%.1f", 1.5);
  EXPECT_STREQ(number, "1.5");
  EXPECT_EQ(strtod("2.25", nullptr), 2.25);
}

TEST(Startup, AdministratorGroups) {
  EXPECT_TRUE(LIsAdministratorGroupName("sudo"));
  EXPECT_TRUE(LIsAdministratorGroupName("admin"));
  // The whole name has to match; a name that merely begins with "sudo" gives no rights.
  EXPECT_FALSE(LIsAdministratorGroupName("sudoers"));
  EXPECT_FALSE(LIsAdministratorGroupName("users"));
  EXPECT_FALSE(LIsAdministratorGroupName(""));
  EXPECT_FALSE(LIsAdministratorGroupName(nullptr));
}

TEST(Startup, RootAndAdministratorMatchTheSystemsAnswer) {
  const std::string uid = ReadCommand("id -u");
  // The spaces around the list let each name be searched for with its borders, so "sudoers" is not
  // taken for "sudo". The variants with a line end match a last name that is followed by one.
  const std::string groups = " " + ReadCommand("id -Gn") + " ";
  const bool root = std::stoi(uid) == 0 || (getenv("USER") && strcmp(getenv("USER"), "root") == 0);
  EXPECT_EQ(LIsUserRoot(), root);
  const bool inGroup = groups.find(" sudo ") != std::string::npos || groups.find(" sudo\n") != std::string::npos ||
                       groups.find(" admin ") != std::string::npos || groups.find(" admin\n") != std::string::npos;
  EXPECT_EQ(LIsUserAdministrator(), root || inGroup);

  // USER alone makes root.
  const char* saved = getenv("USER");
  // Kept as a copy before setenv replaces the value.
  std::string user = saved ? saved : "";
  setenv("USER", "root", 1);
  EXPECT_TRUE(LIsUserRoot());
  EXPECT_TRUE(LIsUserAdministrator());
  if (saved) setenv("USER", user.c_str(), 1);
  else unsetenv("USER");
}

// The start's real-time policy, where the process may have it (root, or
// RLIMIT_RTPRIO): given with priority 1, not handed to a child, and taken
// back by the end; where it may not, nothing changes. The end leaves a
// policy it did not give alone.
TEST(Startup, TheStartsPriorityIsGivenNotInheritedAndTakenBack) {
  const int before = sched_getscheduler(0);
  // The test compares with the normal policy throughout, so it stops here when the process was
  // started under another one.
  ASSERT_EQ(before & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
  if (!LUnixAppRaiseStartupPriority()) {
    EXPECT_EQ(sched_getscheduler(0), before) << "a refused policy changed the thread";
    LUnixAppEndStartupPriority();
    EXPECT_EQ(sched_getscheduler(0), before);
    GTEST_SKIP() << "the process may not have a real-time policy here";
  }
  EXPECT_EQ(sched_getscheduler(0), SCHED_RR | SCHED_RESET_ON_FORK);
  struct sched_param parameters = {};
  ASSERT_EQ(sched_getparam(0, &parameters), 0);
  EXPECT_EQ(parameters.sched_priority, 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status, 0 for the normal policy. _exit ends it without
  // running the parent's exit handlers or writing out its buffered test output a second time.
  if (child == 0) _exit((sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_OTHER ? 0 : 1);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child kept the start's policy";
  LUnixAppEndStartupPriority();
  EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_OTHER);

  // A real-time policy of another priority (a capture thread's) is not the
  // start's: the end leaves it.
  parameters.sched_priority = 2;
  ASSERT_EQ(sched_setscheduler(0, SCHED_RR, &parameters), 0);
  LUnixAppEndStartupPriority();
  EXPECT_EQ(sched_getscheduler(0), SCHED_RR);
  // Later tests in this process should run under the normal policy again, which accepts no
  // priority but 0.
  parameters.sched_priority = 0;
  ASSERT_EQ(sched_setscheduler(0, SCHED_OTHER, &parameters), 0);
}
