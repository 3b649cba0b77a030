// Power management against mock login-manager and screen-saver services
// (python3-dbusmock) on a private bus of the test's own.
#include "core/os/power.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "core/threads/main_queue_poll.h"

extern char** environ;

namespace {

std::string gBus;
std::vector<pid_t> gChildren;
pid_t gOwnBusPid = 0;

using movra_testing::ReadCommand;

std::string Tool(const std::string& arguments, int* status = nullptr) {
  return ReadCommand("/usr/bin/python3 testdata/bus_tool.py '" + gBus + "' " + arguments + " 2>/dev/null",
                     status);
}

std::string Inhibitors() { return Tool("inhibitors"); }

pid_t Spawn(std::vector<const char*> argv) {
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // the mocks log every call on their output
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int failed =
      posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    return 0;
  }
  gChildren.push_back(pid);
  return pid;
}

// Waits (bounded) until check() holds.
bool WaitFor(const std::function<bool()>& check) {
  for (int i = 0; i < 200; ++i) {
    if (check()) {
      return true;
    }
    usleep(50 * 1000);
  }
  return check();
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class MockServices : public ::testing::Environment {
public:
  void SetUp() override {
    // A bus of our own, even when the test script runs a session bus: the
    // mocks take well-known names that no other test may hold at the same
    // time, and a forged signal goes to every connection on the bus.
    // "address\npid\n"
    gBus = movra_testing::StartPrivateBus(&gOwnBusPid);
    ASSERT_FALSE(gBus.empty()) << "cannot start a private bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", gBus.c_str(), 1);
    setenv("MOVRA_LOGIND_BUS_ADDRESS", gBus.c_str(), 1);
    ASSERT_NE(Spawn({"/usr/bin/python3", "-m", "dbusmock", "--session", "--template", "logind"}), 0);
    ASSERT_NE(Spawn({"/usr/bin/python3", "-m", "dbusmock", "--session", "--template",
                     "testdata/screensaver_template.py"}),
              0);
    ASSERT_TRUE(WaitFor([] {
      int status = -1;
      Tool("inhibitors", &status);
      return status == 0;
    })) << "the login manager mock did not start";
    ASSERT_TRUE(WaitFor([] {
      int status = -1;
      Tool("calls org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver Inhibit", &status);
      return status == 0;
    })) << "the screen-saver mock did not start";
  }

  void TearDown() override {
    for (pid_t pid : gChildren) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (gOwnBusPid > 0) {
      kill(gOwnBusPid, SIGTERM);
    }
  }
};

const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new MockServices);

class Receiver : public LPowerReceiver {
public:
  void OnPowerCommand(int command, int detail) override {
    commands.push_back(command);
    details.push_back(detail);
    // What the login manager holds while the window handles the command.
    inhibitorsDuringCommand.push_back(Inhibitors());
    if (allowOnCommand) {
      LAllowSystemSleep();  // may end the registration from inside the command
    }
  }
  bool allowOnCommand = false;
  std::vector<int> commands;
  std::vector<int> details;
  std::vector<std::string> inhibitorsDuringCommand;
};

class Power : public ::testing::Test {
protected:
  void SetUp() override { queue.MakeCurrent(); }
  void TearDown() override {
    while (LPowerGetSleepVetoCount() > 0 || LPowerGetPowerOffVetoCount() > 0) {
      LAllowSystemPowerOffAndSleep();
    }
    LPowerUnregister();
    WaitFor([] { return Inhibitors().empty(); });
  }
  LPollMainQueue queue;
  Receiver receiver;
};

TEST_F(Power, VetoCountersHoldBlockInhibitors) {
  ASSERT_EQ(Inhibitors(), "");
  LPreventSystemPowerOffAndSleep(&receiver);
  LPreventSystemSleep(&receiver);
  EXPECT_EQ(LPowerGetSleepVetoCount(), 2);
  EXPECT_EQ(LPowerGetPowerOffVetoCount(), 1);
  EXPECT_TRUE(LPowerIsRegistered());
  std::string held = Inhibitors();
  EXPECT_TRUE(Has(held, "idle:sleep block Movra")) << held;
  EXPECT_TRUE(Has(held, "shutdown block Movra")) << held;
  EXPECT_TRUE(Has(held, "sleep delay Movra")) << held;

  LAllowSystemPowerOffAndSleep();  // 1 and 0: still registered
  EXPECT_EQ(LPowerGetSleepVetoCount(), 1);
  EXPECT_EQ(LPowerGetPowerOffVetoCount(), 0);
  EXPECT_TRUE(LPowerIsRegistered());
  EXPECT_TRUE(WaitFor([] { return !Has(Inhibitors(), "shutdown"); })) << Inhibitors();
  held = Inhibitors();
  EXPECT_TRUE(Has(held, "idle:sleep block")) << held;

  LAllowSystemSleep();  // 0 and 0: gone
  EXPECT_EQ(LPowerGetSleepVetoCount(), 0);
  EXPECT_FALSE(LPowerIsRegistered());
  EXPECT_TRUE(WaitFor([] { return Inhibitors().empty(); })) << Inhibitors();

  LAllowSystemPowerOffAndSleep();  // at zero: nothing
  EXPECT_EQ(LPowerGetSleepVetoCount(), 0);
  EXPECT_EQ(LPowerGetPowerOffVetoCount(), 0);
}

TEST_F(Power, AllowingBothLowersOnlyWhatIsRaised) {
  LPreventSystemSleep(&receiver);
  EXPECT_FALSE(Has(Inhibitors(), "shutdown"));
  LAllowSystemPowerOffAndSleep();
  EXPECT_EQ(LPowerGetSleepVetoCount(), 0);
  EXPECT_EQ(LPowerGetPowerOffVetoCount(), 0);
  EXPECT_FALSE(LPowerIsRegistered());
}

TEST_F(Power, WithoutTheBusCountersStillCountAndLaterCallsRegister) {
  setenv("MOVRA_LOGIND_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  LPreventSystemSleep(&receiver);
  EXPECT_FALSE(LPowerIsRegistered());
  EXPECT_EQ(LPowerGetSleepVetoCount(), 1);
  setenv("MOVRA_LOGIND_BUS_ADDRESS", gBus.c_str(), 1);
  LPreventSystemSleep(&receiver);
  EXPECT_TRUE(LPowerIsRegistered());
  EXPECT_EQ(LPowerGetSleepVetoCount(), 2);
  // The veto is held once the bus answers, whatever the count.
  EXPECT_TRUE(Has(Inhibitors(), "idle:sleep block Movra"));
  LAllowSystemSleep();
  EXPECT_TRUE(LPowerIsRegistered());
  LAllowSystemSleep();
  EXPECT_FALSE(LPowerIsRegistered());
}

TEST_F(Power, CountersRaisedWithoutTheBusTakeTheirVetoOnTheNextRegistration) {
  setenv("MOVRA_LOGIND_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  LPreventSystemPowerOffAndSleep(&receiver);
  EXPECT_FALSE(LPowerIsRegistered());
  setenv("MOVRA_LOGIND_BUS_ADDRESS", gBus.c_str(), 1);
  // Setting a command registers; the raised counters hold their vetoes.
  LSetCommandOnSystemSleep(&receiver, 2100);
  ASSERT_TRUE(LPowerIsRegistered());
  const std::string held = Inhibitors();
  EXPECT_TRUE(Has(held, "idle:sleep block Movra")) << held;
  EXPECT_TRUE(Has(held, "shutdown block Movra")) << held;
  LAllowSystemPowerOffAndSleep();
  EXPECT_FALSE(LPowerIsRegistered());
  LSetCommandOnSystemSleep(&receiver, 0);
  LPowerUnregister();
}

TEST_F(Power, OnlyTheLoginManagerMaySayTheSystemSleeps) {
  LSetCommandOnSystemSleep(&receiver, 2100);
  LSetCommandOnSystemWake(&receiver, 2101);
  ASSERT_TRUE(LPowerIsRegistered());
  // Another peer addresses PrepareForSleep(false) to every connection,
  // ours among them, and broadcasts it too.
  EXPECT_NE(Tool("forge false"), "0\n");
  // Then the login manager itself announces sleep: that is the first and
  // only command the window sees.
  Tool("sleep true");
  queue.RunUntil([&] { return !receiver.commands.empty(); }, 10000);
  queue.RunPending();
  EXPECT_EQ(receiver.commands, std::vector<int>{2100});
  Tool("sleep false");
  queue.RunUntil([&] { return receiver.commands.size() >= 2; }, 10000);
  EXPECT_EQ(receiver.commands, (std::vector<int>{2100, 2101}));
  LSetCommandOnSystemSleep(&receiver, 0);
  LSetCommandOnSystemWake(&receiver, 0);
  LPowerUnregister();
}

TEST_F(Power, ALoginManagerThatStartsAgainIsFollowed) {
  LSetCommandOnSystemSleep(&receiver, 2100);
  ASSERT_TRUE(LPowerIsRegistered());
  // The login manager goes away and comes back under a new unique name.
  ASSERT_FALSE(gChildren.empty());
  kill(gChildren[0], SIGTERM);
  waitpid(gChildren[0], nullptr, 0);
  gChildren.erase(gChildren.begin());
  ASSERT_NE(Spawn({"/usr/bin/python3", "-m", "dbusmock", "--session", "--template", "logind"}), 0);
  ASSERT_TRUE(WaitFor([] {
    int status = -1;
    Tool("inhibitors", &status);
    return status == 0;
  }));
  Tool("sleep true");
  queue.RunUntil([&] { return !receiver.commands.empty(); }, 10000);
  EXPECT_EQ(receiver.commands, std::vector<int>{2100});
  LSetCommandOnSystemSleep(&receiver, 0);
  LPowerUnregister();
}

TEST_F(Power, SleepCommandComesBeforeSleepIsAllowed) {
  LSetCommandOnSystemSleep(&receiver, 2100);
  LSetCommandOnSystemWake(&receiver, 2101);
  ASSERT_TRUE(LPowerIsRegistered());
  ASSERT_TRUE(Has(Inhibitors(), "sleep delay Movra"));

  Tool("sleep true");
  queue.RunUntil([&] { return !receiver.commands.empty(); }, 10000);
  ASSERT_EQ(receiver.commands, std::vector<int>{2100});
  EXPECT_EQ(receiver.details, std::vector<int>{0});
  // The delay inhibitor was still held while the window handled it...
  EXPECT_TRUE(Has(receiver.inhibitorsDuringCommand[0], "sleep delay Movra"))
      << receiver.inhibitorsDuringCommand[0];
  // ...and is let go afterwards, so the system may sleep.
  EXPECT_TRUE(WaitFor([] { return !Has(Inhibitors(), "sleep delay"); })) << Inhibitors();

  Tool("sleep false");
  queue.RunUntil([&] { return receiver.commands.size() >= 2; }, 10000);
  EXPECT_EQ(receiver.commands, (std::vector<int>{2100, 2101}));
  EXPECT_TRUE(Has(Inhibitors(), "sleep delay Movra"));  // ready for the next sleep

  // Counters at zero: unregistering drops the delay inhibitor too.
  LPowerUnregister();
  EXPECT_FALSE(LPowerIsRegistered());
  EXPECT_TRUE(WaitFor([] { return Inhibitors().empty(); })) << Inhibitors();
}

TEST_F(Power, ShutdownCommandComesBeforePowerOffIsAllowed) {
  LSetCommandOnSystemShutdown(&receiver, 2102);
  ASSERT_TRUE(LPowerIsRegistered());
  ASSERT_TRUE(WaitFor([] { return Has(Inhibitors(), "shutdown delay Movra"); })) << Inhibitors();
  Tool("shutdown true");
  queue.RunUntil([&] { return std::count(receiver.commands.begin(), receiver.commands.end(), 2102) > 0; }, 10000);
  ASSERT_EQ(std::count(receiver.commands.begin(), receiver.commands.end(), 2102), 1);
  const size_t at = size_t(std::find(receiver.commands.begin(), receiver.commands.end(), 2102) - receiver.commands.begin());
  // Held while the window finished its work, let go afterwards.
  EXPECT_TRUE(Has(receiver.inhibitorsDuringCommand[at], "shutdown delay Movra")) << receiver.inhibitorsDuringCommand[at];
  EXPECT_TRUE(WaitFor([] { return !Has(Inhibitors(), "shutdown delay"); })) << Inhibitors();
  LSetCommandOnSystemShutdown(&receiver, 0);
}

TEST_F(Power, CommandMayEndTheRegistration) {
  LPreventSystemSleep(&receiver);
  LSetCommandOnSystemSleep(&receiver, 2100);
  receiver.allowOnCommand = true;
  Tool("sleep true");
  queue.RunUntil([&] { return !receiver.commands.empty(); }, 10000);
  ASSERT_EQ(receiver.commands, std::vector<int>{2100});
  EXPECT_FALSE(LPowerIsRegistered());
  queue.RunPending();
  EXPECT_TRUE(WaitFor([] { return Inhibitors().empty(); })) << Inhibitors();
  LSetCommandOnSystemSleep(&receiver, 0);
  LPowerUnregister();
}

// The first use of the screen-saver service in this program: it must stay
// before the other display tests.
TEST_F(Power, AScreenSaverServiceThatComesLaterIsUsed) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  uint32_t holder = 0;
  LPreventDisplaySleep(holder);
  EXPECT_NE(holder, 0u);  // the X server's screen saver alone
  EXPECT_NE(holder, 7u);
  LAllowDisplaySleep(holder);
  EXPECT_EQ(holder, 0u);
  setenv("DBUS_SESSION_BUS_ADDRESS", gBus.c_str(), 1);
  LPreventDisplaySleep(holder);
  EXPECT_EQ(holder, 7u);  // now through the service
  LAllowDisplaySleep(holder);
  const std::string service = "calls org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver ";
  EXPECT_EQ(Tool(service + "Inhibit"), "Movra DisableDisplaySleeping\n");
  EXPECT_EQ(Tool(service + "UnInhibit"), "7\n");
  Tool("clear org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver");
}

TEST_F(Power, DisplayStaysAwakeThroughTheScreenSaverService) {
  const std::string service = "calls org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver ";
  uint32_t holder = 0;
  LPreventDisplaySleep(holder);
  EXPECT_EQ(holder, 7u);  // the service's cookie
  EXPECT_EQ(Tool(service + "Inhibit"), "Movra DisableDisplaySleeping\n");
  EXPECT_EQ(Tool(service + "SimulateUserActivity"), "\n");
  // Asking again while holding releases the first inhibition.
  LPreventDisplaySleep(holder);
  EXPECT_EQ(Tool(service + "UnInhibit"), "7\n");
  LAllowDisplaySleep(holder);
  EXPECT_EQ(holder, 0u);
  EXPECT_EQ(Tool(service + "UnInhibit"), "7\n7\n");
  LAllowDisplaySleep(holder);  // holds nothing: nothing happens
  EXPECT_EQ(Tool(service + "UnInhibit"), "7\n7\n");
}

}  // namespace
