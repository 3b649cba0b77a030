#include "helper/vad_helper.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/diagnostics/log.h"
#include "core/ipc/vad_link.h"
#include "core/os/bundle_info.h"
#include "core/os/secure_path.h"
#include "helper/driver_bundle.h"

namespace {

constexpr const char* kOlderDriverName = "KOVVirtualAudioDevice.driver";

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool MakeFolders(const std::string& path) {
  std::string part;
  size_t at = 0;
  while (at != std::string::npos) {
    at = path.find('/', at + 1);
    part = path.substr(0, at);
    if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Process descriptors through the system calls themselves (the C library's
// header of this release declares them without C linkage).
int OpenProcess(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
bool SignalProcess(int process, int signal) { return syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0) == 0; }

// To the log and to standard error: the system service's home is read-only
// to it, so its lines reach the journal that way.
void WriteLine(const char* line) {
  LLogWriteError((std::string("helper: ") + line).c_str());
  fprintf(stderr, "helper: %s\n", line);
}

void LogLine(const std::string& line) { WriteLine(line.c_str()); }

// A line about what a client of the account asked (a name it sent, a
// request that failed): each account's lines are limited in number and
// length (mxpc::LogForAccount), so that no client can fill the journal.
void LogClientLine(uid_t account, const std::string& line) { mxpc::LogForAccount(account, line.c_str(), WriteLine); }

// True at most once a second for a kind of line, so that a flood of
// refused messages does not flood the journal too.
bool LogNow(std::atomic<int64_t>& last) {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  int64_t before = last.load();
  return now - before >= 1000 && last.compare_exchange_strong(before, now);
}

// A process descriptor of the process that sent the current message, or -1.
// The number the credentials carry may be reused by the time it is opened,
// so the process opened must run as the sender's user and still be alive
// once that was read (then what was read was its own).
int OpenSenderProcess(const LXPCPeer& peer) {
  if (peer.pid < 1) return -1;
  const int process = OpenProcess(peer.pid);
  if (process < 0) return -1;
  std::ifstream status("/proc/" + std::to_string(peer.pid) + "/status");
  bool sameUser = false;
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 4, "Uid:") != 0) continue;
    std::istringstream ids(line.substr(4));
    long real = -1, effective = -1;
    ids >> real >> effective;
    sameUser = real == static_cast<long>(peer.uid) || effective == static_cast<long>(peer.uid);
    break;
  }
  if (!sameUser || !SignalProcess(process, 0)) {
    close(process);
    return -1;
  }
  return process;
}

// A fresh name for a staging folder.
std::string StagingName() {
  unsigned char bytes[8] = {};
  if (getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) return "";
  std::string name = ".install-";
  for (unsigned char byte : bytes) {
    char hex[3];
    snprintf(hex, sizeof(hex), "%02x", byte);
    name += hex;
  }
  return name;
}

}  // namespace

std::string LVADHelperBundleVersion(const std::string& bundlePath) {
  std::string version;
  if (!LBundleGetVersion(bundlePath.c_str(), version) || version.empty()) return "0";
  return version;
}

LVADHelperEventNotify::LVADHelperEventNotify() { arrayForm = false; }

LVADHelperEventNotify::~LVADHelperEventNotify() {
  for (auto& [uid, pair] : pairs) ReleasePair(pair);
}

void LVADHelperEventNotify::ReleasePair(Pair& pair) {
  if (pair.endpoint) mxpc::Release(pair.endpoint);
  if (pair.driver) mxpc::Release(pair.driver);
  if (pair.process >= 0) close(pair.process);
  pair.endpoint = pair.driver = nullptr;
  pair.process = -1;
}

LVADHelperEventNotify::Pair* LVADHelperEventNotify::FindOrMakePair(uid_t uid, uid_t account) {
  auto it = pairs.find(uid);
  if (it != pairs.end()) return &it->second;
  size_t ofAccount = 0;
  for (const auto& [user, pair] : pairs)
    if (pair.account == account) ofAccount++;
  if (ofAccount >= kMaxPairsPerAccount || pairs.size() >= mxpc::kMaxPeers) {
    if (LogNow(refusedPairLogged))
      LogLine("refused to keep an endpoint of user " + std::to_string(uid) + ": its account " +
              std::to_string(account) + " has " + std::to_string(ofAccount) + " kept, " +
              std::to_string(pairs.size()) + " in all");
    return nullptr;
  }
  Pair& pair = pairs[uid];
  pair.account = account;
  return &pair;
}

size_t LVADHelperEventNotify::GetPairCount() {
  std::lock_guard<std::mutex> lock(mutex);
  return pairs.size();
}

void LVADHelperEventNotify::EvConnectionError(long connection, LXPCErrorType error) {
  if (error == LXPCErrorConnectionInterrupted || !server) return;
  const mxpc::PeerCredentials accepted = server->GetAcceptedCredentials(connection);
  // A driver connection that went away is forgotten with its peer.
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [uid, pair] : pairs)
      if (pair.driver && reinterpret_cast<long>(pair.driver) == connection) {
        mxpc::Release(pair.driver);
        pair.driver = nullptr;
        if (pair.process >= 0) close(pair.process);
        pair.process = -1;
      }
  }
  if (!server->RemovePeer(connection) || accepted.pid == 0) return;
  // With the user's last connection its application and driver are gone:
  // what was kept for them goes too. (Events of the server's peers come
  // one after another, so no message of the user is being handled now.)
  std::lock_guard<std::mutex> lock(mutex);
  auto it = pairs.find(accepted.uid);
  if (it != pairs.end() && server->GetPeerCountOfUser(accepted.uid) == 0) {
    ReleasePair(it->second);
    pairs.erase(it);
  }
}

void LVADHelperEventNotify::SendEndpoint(mxpc::Object* connection, mxpc::Object* endpoint, uid_t account) {
  LList<LXPCDataListable> elements;
  elements.AddHead(LXPCBase::CreateXPCData(*LVADFindKey(arVADHelperRxKeys, kLVADSendEndpoint),
                                           reinterpret_cast<intptr_t>(endpoint), 0));
  if (!server->SendMessage(reinterpret_cast<long>(connection), elements, false))
    LogClientLine(account, "the endpoint could not be pushed to the driver");
  elements.DeleteAll();
}

void LVADHelperEventNotify::EvMessageReceived(long connection, long message, LList<LXPCDataListable>& elements) {
  if (!server || elements.IsEmpty()) return;
  // Everything a connection asks is kept for the user it connected as. A
  // message that claims another user (a sender allowed to set the
  // credentials it sends, as a namespace's root is) is not its to send.
  const mxpc::PeerCredentials accepted = server->GetAcceptedCredentials(connection);
  const uid_t uid = accepted.uid;
  if (accepted.pid == 0 || LXPCGetEventPeer().uid != uid) {
    if (LogNow(refusedMessageLogged))
      LogLine("refused a message of user " + std::to_string(LXPCGetEventPeer().uid) + " on a connection of user " +
              std::to_string(uid));
    return;
  }
  const uid_t account = mxpc::AccountOf(uid);
  for (LXPCDataListable* e = elements.head; e; e = e->next) {
    LList<LXPCDataListable> reply;
    if (strcmp(e->name, kLVADNewEndpoint) == 0) {
      auto* endpoint = reinterpret_cast<mxpc::Object*>(static_cast<intptr_t>(e->value));
      if (endpoint && mxpc::GetKind(endpoint) != mxpc::Kind::Endpoint) endpoint = nullptr;
      mxpc::Object* driver = nullptr;
      bool kept = false;
      // A connection of the client's own to this service, sent as its
      // endpoint, leads nowhere a driver could connect to, and kept here it
      // would hold that connection (and the user's pair) open after the
      // client ended: it is not kept.
      if (endpoint && mxpc::EndpointIsConnectionToListenerOf(endpoint, reinterpret_cast<mxpc::Object*>(connection))) {
        if (LogNow(refusedMessageLogged))
          LogClientLine(account,
                        "refused an endpoint of user " + std::to_string(uid) + ": it is a connection to this service");
      } else {
        std::lock_guard<std::mutex> lock(mutex);
        if (Pair* pair = FindOrMakePair(uid, account)) {
          if (pair->endpoint) mxpc::Release(pair->endpoint);
          pair->endpoint = endpoint ? mxpc::Retain(endpoint) : nullptr;
          if (pair->driver && pair->endpoint) driver = mxpc::Retain(pair->driver);
          kept = true;
        }
      }
      reply.AddHead(LXPCBase::CreateXPCData(*LVADFindKey(arVADHelperRxKeys, kLVADNewEndpointReply), kept, 0));
      if (!server->SendReply(message, reply)) LogClientLine(account, "no reply to NEW_ENDPOINT");
      if (driver) {
        SendEndpoint(driver, endpoint, account);
        mxpc::Release(driver);
      }
    } else if (strcmp(e->name, kLVADLoadDriver) == 0) {
      const char* path = reinterpret_cast<const char*>(static_cast<intptr_t>(e->value));
      LPathUser requester;
      requester.uid = uid;
      requester.gid = accepted.gid;
      requester.groups = mxpc::ConnectionGetPeerGroups(reinterpret_cast<mxpc::Object*>(connection));
      bool done = InstallDriver(path, requester);
      reply.AddHead(LXPCBase::CreateXPCData(*LVADFindKey(arVADHelperRxKeys, kLVADLoadDriverReply), done, 0));
      if (!server->SendReply(message, reply)) LogClientLine(account, "no reply to LOAD_DRIVER");
    } else if (strcmp(e->name, kLVADRequestEndpoint) == 0) {
      mxpc::Object* endpoint = nullptr;
      // The process that registers is the one a restart signals.
      const int process = OpenSenderProcess(LXPCGetEventPeer());
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (Pair* pair = FindOrMakePair(uid, account)) {
          auto* current = reinterpret_cast<mxpc::Object*>(connection);
          if (pair->driver != current) {
            if (pair->driver) mxpc::Release(pair->driver);
            pair->driver = current ? mxpc::Retain(current) : nullptr;
          }
          if (pair->process >= 0) close(pair->process);
          pair->process = process;
          if (pair->endpoint) endpoint = mxpc::Retain(pair->endpoint);
        } else if (process >= 0) {
          close(process);
        }
      }
      // Without an endpoint the reply holds no entry.
      if (endpoint)
        reply.AddHead(LXPCBase::CreateXPCData(*LVADFindKey(arVADHelperRxKeys, kLVADSendEndpoint),
                                              reinterpret_cast<intptr_t>(endpoint), 0));
      if (!server->SendReply(message, reply)) LogClientLine(account, "no reply to REQUEST_ENDPOINT");
      if (endpoint) mxpc::Release(endpoint);
    }
    reply.DeleteAll();
  }
}

bool LVADHelperEventNotify::HasDriverConnection(uid_t user) {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = pairs.find(user);
  return it != pairs.end() && it->second.driver;
}

bool LVADHelperEventNotify::RestartAudioHost(uid_t user) {
  bool registered = false;
  int process = -1;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = pairs.find(user);
    if (it != pairs.end() && it->second.driver) {
      registered = true;
      if (it->second.process >= 0) process = fcntl(it->second.process, F_DUPFD_CLOEXEC, 0);
    }
  }
  if (!registered) return true;  // no host runs: it loads the driver when it starts
  if (process < 0) {
    LogClientLine(mxpc::AccountOf(user), "the audio host's process is not known");
    return false;
  }
  const bool told = SignalProcess(process, SIGHUP);
  const bool ended = !told && errno == ESRCH;
  close(process);
  // A host that has ended loads the driver when it starts again.
  if (ended) LogClientLine(mxpc::AccountOf(user), "the audio host that registered has ended");
  return told || ended;
}

bool LVADHelperEventNotify::InstallDriver(const char* offeredPath, const LPathUser& requester) {
  const std::string installed = LVADGetInstalledDriverPath();
  const std::string offered = offeredPath ? offeredPath : "";
  const std::string installedVersion = Exists(installed) ? LVADHelperBundleVersion(installed) : "0";
  // The offered name is resolved once, here; everything after reads from
  // the descriptor.
  std::string why;
  const int bundle = LOpenSecurePath(offered.c_str(), geteuid(), true, why, &requester);
  const bool trusted = bundle >= 0;
  const std::string offeredVersion = trusted ? LVADReadBundleVersion(bundle, &requester) : "0";
  const uid_t account = mxpc::AccountOf(requester.uid);
  if (!trusted) LogClientLine(account, "the offered driver is not installed: " + why);

  if (LCompareVersionStrings(offeredVersion.c_str(), installedVersion.c_str()) <= 0) {
    if (trusted) close(bundle);
    bool restart;
    {
      std::lock_guard<std::mutex> lock(mutex);
      restart = restartPending;
      restartPending = false;
    }
    bool restarted = !restart || RestartAudioHost(requester.uid);
    return trusted && restarted;
  }
  const bool done = StageAndInstall(bundle, offeredVersion, requester, why);
  close(bundle);
  if (!done) LogClientLine(account, "cannot install the driver from " + offered + ": " + why);
  // This restart is the run's one: a later request that installs nothing
  // leaves the host, and the sound going through it, alone.
  {
    std::lock_guard<std::mutex> lock(mutex);
    restartPending = false;
  }
  return RestartAudioHost(requester.uid) && done;
}

bool LVADHelperEventNotify::StageAndInstall(int bundle, const std::string& version, const LPathUser& reader,
                                            std::string& why) {
  const std::string folder = LVADGetPlugInFolder();
  if (!MakeFolders(folder)) {
    why = "cannot make " + folder;
    return false;
  }
  const int plugins = LOpenSecurePath(folder.c_str(), geteuid(), true, why);
  if (plugins < 0) return false;
  // An older generation of the driver goes first.
  const uid_t account = mxpc::AccountOf(reader.uid);
  if (!LVADRemoveTree(plugins, kOlderDriverName)) LogClientLine(account, std::string("cannot remove ") + kOlderDriverName);
  // Copied beside its place under a temporary name, checked there, then
  // renamed into it: the installed driver is never half written nor
  // anything but the copy that was checked.
  std::string staging;
  for (int attempt = 0; attempt < 16 && staging.empty(); attempt++) {
    staging = StagingName();
    if (!staging.empty() && mkdirat(plugins, staging.c_str(), 0700) != 0) staging.clear();
  }
  if (staging.empty()) {
    why = "cannot make a staging folder in " + folder;
    close(plugins);
    return false;
  }
  const int stage = openat(plugins, staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool done = stage >= 0 && LVADCopyBundle(bundle, stage, kLVADDriverBundleName, geteuid(), why, &reader);
  if (stage < 0) why = "cannot open the staging folder";
  if (done) {
    const int copy = openat(stage, kLVADDriverBundleName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (copy < 0) why = "cannot open the copy";
    done = copy >= 0 && LVADCheckStagedBundle(copy, geteuid(), driverDigest, why);
    if (done && LVADReadBundleVersion(copy) != version) {
      why = "the bundle changed while it was copied";
      done = false;
    }
    if (copy >= 0) close(copy);
  }
  if (done) {
    // Into the empty place, else exchanged with the installed driver (which
    // then goes with the staging folder).
    done = renameat2(stage, kLVADDriverBundleName, plugins, kLVADDriverBundleName, RENAME_NOREPLACE) == 0;
    if (!done && errno == EEXIST)
      done = renameat2(stage, kLVADDriverBundleName, plugins, kLVADDriverBundleName, RENAME_EXCHANGE) == 0;
    if (!done) why = std::string("cannot rename the copy into place: ") + strerror(errno);
    if (done && fsync(plugins) != 0) LogClientLine(account, "cannot flush " + folder);
  }
  if (stage >= 0) close(stage);
  if (!LVADRemoveTree(plugins, staging.c_str()))
    LogClientLine(account, "cannot remove " + LVADJoinPath(folder, staging.c_str()));
  close(plugins);
  return done;
}
