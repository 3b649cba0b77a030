// Finding the session bus: the address variable, read on every call, else
// the socket in XDG_RUNTIME_DIR, and never a bus started for us (with an X
// display libdbus would launch one).
// test-labels: x11
#include "platform/sys/dbus/dbus.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/testing/test_support.h"

namespace {

class SessionBus : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = movra_testing::MakeTempFolder("movra-dbus");
    ASSERT_FALSE(folder.empty());
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
      const char* value = getenv(name);
      saved.push_back(value ? value : "");
      had.push_back(value != nullptr);
    }
  }
  void TearDown() override {
    if (busPid > 0) kill(busPid, SIGTERM);
    const char* names[] = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"};
    for (int i = 0; i < 2; i++) {
      if (had[i]) setenv(names[i], saved[i].c_str(), 1);
      else unsetenv(names[i]);
    }
    movra_testing::RemoveTree(folder);
  }
  // A bus listening at the socket path; its address.
  std::string StartBus(const std::string& socket) {
    return movra_testing::StartPrivateBus(&busPid, " --address='unix:path=" + socket + "'");
  }

  std::string folder;
  std::vector<std::string> saved;
  std::vector<bool> had;
  pid_t busPid = 0;
};

TEST_F(SessionBus, NoBusIsStartedForUs) {
  const char* display = getenv("DISPLAY");
  if (!display || !display[0]) GTEST_SKIP() << "needs an X server (DISPLAY)";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);  // no "bus" in it
  char error[260] = {};
  LDBusConnection* connection = LDBusOpenSession(error);
  EXPECT_EQ(connection, nullptr);
  EXPECT_STRNE(error, "");
  LDBusClose(connection);
}

TEST_F(SessionBus, TheRuntimeFolderSocketThenTheVariableOfTheMoment) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  ASSERT_NE(StartBus(folder + "/bus"), "");
  char error[260] = {};
  LDBusConnection* connection = LDBusOpenSession(error);
  EXPECT_NE(connection, nullptr) << error;
  LDBusClose(connection);

  // An address set later is the one used, and one that goes nowhere fails.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder + "/nothing").c_str(), 1);
  connection = LDBusOpenSession(error);
  EXPECT_EQ(connection, nullptr);
  LDBusClose(connection);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder + "/bus").c_str(), 1);
  connection = LDBusOpenSession(error);
  EXPECT_NE(connection, nullptr) << error;
  LDBusClose(connection);
}

}  // namespace
