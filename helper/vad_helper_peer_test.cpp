// The helper hands an application's endpoint only to a driver of the same
// user. The driver side runs as a child process of this test, once as our
// own user and once as "nobody" (through setpriv).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ipc/vad_link.h"
#include "core/ipc/xpc_client.h"
#include "core/testing/test_support.h"
#include "core/threads/signal_object.h"
#include "helper/vad_helper.h"
#include "platform/sys/xpc/xpc.h"

namespace {

// In the child (MOVRA_VAD_PROBE set): asks the helper for the endpoint as
// the driver does and prints what the reply held. Never starts anything.
TEST(VADHelperProbe, AskForTheEndpoint) {
  if (!getenv("MOVRA_VAD_PROBE")) GTEST_SKIP() << "runs only as the child of VADHelperPeers";
  mxpc::Object* service = mxpc::ConnectionCreateService(kLVADHelperServiceName, true);
  ASSERT_NE(service, nullptr);
  mxpc::ConnectionSetEventHandler(service, [](mxpc::Object*, const mxpc::PeerCredentials&) {});
  mxpc::ConnectionResume(service);
  mxpc::Object* request = mxpc::DictionaryCreate();
  mxpc::DictionarySetBool(request, kLVADRequestEndpoint, true);
  mxpc::Object* reply = mxpc::ConnectionSendMessageWithReplySync(service, request);
  ASSERT_NE(reply, nullptr);
  if (mxpc::GetKind(reply) == mxpc::Kind::Error) {
    printf("probe: error\n");
  } else {
    printf("probe: %s\n", mxpc::DictionaryGetValue(reply, kLVADSendEndpoint) ? "endpoint" : "none");
    mxpc::Release(reply);
  }
  if (strcmp(getenv("MOVRA_VAD_PROBE"), "keep") == 0) {
    // The connection outlives this process: a child keeps it (and nothing
    // else of ours) until it is killed, and this process ends at once.
    const pid_t keeper = fork();
    if (keeper == 0) {
      const int null = open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; fd++) dup2(null, fd);
      for (;;) pause();
    }
    printf("sender: %d\nkeeper: %d\n", static_cast<int>(getpid()), static_cast<int>(keeper));
    fflush(stdout);
    _exit(0);
  }
  fflush(stdout);
  mxpc::Release(request);
  mxpc::ConnectionCancel(service);
  mxpc::Release(service);
}

class VADHelperPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getenv("MOVRA_VAD_PROBE")) GTEST_SKIP();
    if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
    root = movra_testing::MakeTempFolder("vad-peers");
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);  // the other user reaches the socket
    setenv("MOVRA_SYSTEM_SERVICE_DIR", root.c_str(), 1);
    notify = new LVADHelperEventNotify();
    server = new LXPCServer(notify, true);
    notify->server = server;
    server->AllowAnyPeer();  // as the system service does: users are kept apart by pairing
    for (const LXPCDictionaryKey* k = arVADHelperTxKeys; k->name[0]; k++) server->AddKey(*k, true);
    for (const LXPCDictionaryKey* k = arVADHelperRxKeys; k->name[0]; k++) server->AddKey(*k, false);
    ASSERT_TRUE(server->Listen(kLVADHelperServiceName, true));
  }
  void TearDown() override {
    delete server;
    delete notify;
    movra_testing::RemoveTree(root);
  }
  // Registers an endpoint as the application of this user does.
  void RegisterEndpoint(LXPCClientEventNotify& app, int& client) {
    client = LXPCClientManager::Create(&app);
    ASSERT_TRUE(LXPCClientManager::Connect(client, kLVADHelperServiceName, kLVADServiceConnection, true));
    LXPCClientManager::AddKeys(client, arVADHelperTxKeys, false);
    LXPCClientManager::AddKeys(client, arVADHelperRxKeys, true);
    mxpc::Object* endpoint =
        LXPCClientManager::CreateEndPoint(client, kLVADEndPointConnectionName, kLVADEndPointConnection);
    ASSERT_NE(endpoint, nullptr);
    LList<LXPCDataListable> elements;
    elements.AddHead(LXPCBase::CreateXPCData(*LVADFindKey(arVADHelperTxKeys, kLVADNewEndpoint),
                                             reinterpret_cast<intptr_t>(endpoint), 0));
    ASSERT_TRUE(LXPCClientManager::SendMessage(client, kLVADHelperServiceName, kLVADServiceConnection, elements, true));
    elements.DeleteAll();
    mxpc::Release(endpoint);
  }
  std::string Probe(const std::string& prefix, const char* mode = "1") {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return "";
    self[n] = 0;
    std::string out = movra_testing::ReadCommand("MOVRA_VAD_PROBE=" + std::string(mode) +
                                                 " MOVRA_SYSTEM_SERVICE_DIR='" + root + "' " + prefix + " '" + self +
                                                 "' --gtest_filter=VADHelperProbe.AskForTheEndpoint 2>&1");
    lastOutput = out;
    size_t at = out.find("probe: ");
    return at == std::string::npos ? out : out.substr(at + 7, out.find('\n', at) - at - 7);
  }

  // A number the probe printed after name ("sender: 12"), 0 when none.
  pid_t Printed(const char* name) const {
    const size_t at = lastOutput.find(std::string(name) + ": ");
    return at == std::string::npos ? 0 : static_cast<pid_t>(atoi(lastOutput.c_str() + at + strlen(name) + 2));
  }

  std::string root, lastOutput;
  LVADHelperEventNotify* notify = nullptr;
  LXPCServer* server = nullptr;
};

TEST_F(VADHelperPeers, AnotherUsersDriverNeverGetsTheEndpoint) {
  struct Waiter : LXPCClientEventNotify {
    LSignalObject replied;
    void EvReplyReceived(long, const LXPCData*, unsigned long) override { replied.Signal(); }
  } app, restarted;
  // Before any application registered, nobody gets an endpoint.
  EXPECT_EQ(Probe(""), "none");
  int client = 0;
  RegisterEndpoint(app, client);
  ASSERT_TRUE(app.replied.WaitSignal(20000));
  ASSERT_EQ(movra_testing::RunProgram({"setpriv", "--reuid", "nobody", "--regid", "nogroup", "--clear-groups", "true"}),
            0)
      << "setpriv cannot switch users here";
  EXPECT_EQ(Probe("setpriv --reuid nobody --regid nogroup --clear-groups"), "none");
  EXPECT_EQ(Probe(""), "endpoint");
  // The probe has ended: its connection, remembered as our user's driver,
  // is forgotten with it, so the next endpoint is pushed nowhere.
  bool forgotten = false;
  for (int i = 0; i < 400 && !forgotten; i++) {
    forgotten = !notify->HasDriverConnection(getuid());
    if (!forgotten) usleep(50 * 1000);
  }
  EXPECT_TRUE(forgotten);
  LXPCClientManager::Destroy(client);
  RegisterEndpoint(restarted, client);
  EXPECT_TRUE(restarted.replied.WaitSignal(20000));
  LXPCClientManager::Destroy(client);
}

// The process that registered a driver connection has ended while the
// connection lives on (a child of it kept it), and its process id now
// belongs to an unrelated process: restarting the audio host must not
// signal that one.
TEST_F(VADHelperPeers, ARestartNeverSignalsAProcessThatTookTheRegisteredId) {
  EXPECT_EQ(Probe("", "keep"), "none");
  const pid_t sender = Printed("sender"), keeper = Printed("keeper");
  ASSERT_GT(sender, 0) << lastOutput;
  ASSERT_GT(keeper, 0) << lastOutput;
  ASSERT_TRUE(notify->HasDriverConnection(getuid()));
  // An unrelated process made with the sender's id; SIGHUP would end it.
  clone_args args{};
  args.exit_signal = SIGCHLD;
  pid_t wanted = sender;
  args.set_tid = reinterpret_cast<uintptr_t>(&wanted);
  args.set_tid_size = 1;
  const long made = syscall(SYS_clone3, &args, sizeof(args));
  if (made == 0) {
    for (;;) pause();
  }
  if (made < 0) {
    kill(keeper, SIGKILL);
    GTEST_SKIP() << "cannot make a process with the id " << sender << ": " << strerror(errno);
  }
  ASSERT_EQ(made, sender);
  EXPECT_TRUE(notify->RestartAudioHost(getuid()));
  // Whatever was sent to it came before this, and a pending SIGHUP would be
  // taken first.
  ASSERT_EQ(kill(sender, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(sender, &status, 0), sender);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM) << "the unrelated process got signal " << WTERMSIG(status);
  kill(keeper, SIGKILL);
}

}  // namespace
