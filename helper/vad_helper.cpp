#include "helper/vad_helper.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/diagnostics/log.h"
#include "core/ipc/vad_link.h"
#include "core/os/bundle_info.h"
#include "core/threads/child_process.h"

namespace {

constexpr const char* kOlderDriverName = "KOVVirtualAudioDevice.driver";

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A bundle the helper may install: a real folder (not a link) with its
// property list and library, owned by the helper's own user and writable
// by nobody else, so that no other user can change what every user's
// audio host loads.
bool IsTrustedBundle(const std::string& path, std::string& why) {
  if (path.empty() || path[0] != '/') {
    why = "not an absolute path";
    return false;
  }
  const std::string parts[] = {path, path + "/Contents", path + "/Contents/Info.plist",
                               LVADJoinPath(path, kLVADDriverLibraryPath)};
  for (const std::string& part : parts) {
    struct stat st;
    if (lstat(part.c_str(), &st) != 0) {
      why = "missing " + part;
      return false;
    }
    if (S_ISLNK(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
      why = "not owned by the service's user or writable by others: " + part;
      return false;
    }
  }
  return true;
}

bool Run(std::initializer_list<const char*> args) {
  std::vector<const char*> argv(args);
  argv.push_back(nullptr);
  return LRunProcess(argv.data());
}

bool RemoveTree(const std::string& path) { return !Exists(path) || Run({"/bin/rm", "-rf", "--", path.c_str()}); }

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

void LogLine(const std::string& line) { LLogWriteError(("helper: " + line).c_str()); }

}  // namespace

std::string LVADHelperBundleVersion(const std::string& bundlePath) {
  std::string version;
  if (!LBundleGetVersion(bundlePath.c_str(), version) || version.empty()) return "0";
  return version;
}

LVADHelperEventNotify::LVADHelperEventNotify() { arrayForm = false; }

LVADHelperEventNotify::~LVADHelperEventNotify() {
  for (auto& [uid, pair] : pairs) {
    if (pair.endpoint) mxpc::Release(pair.endpoint);
    if (pair.driver) mxpc::Release(pair.driver);
  }
}

void LVADHelperEventNotify::EvConnectionError(long connection, LXPCErrorType error) {
  if (error == LXPCErrorConnectionInterrupted || !server) return;
  // A driver connection that went away is forgotten with its peer.
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [uid, pair] : pairs)
      if (pair.driver && reinterpret_cast<long>(pair.driver) == connection) {
        mxpc::Release(pair.driver);
        pair.driver = nullptr;
      }
  }
  server->RemovePeer(connection);
}

void LVADHelperEventNotify::SendEndpoint(mxpc::Object* connection, mxpc::Object* endpoint) {
  LList<LXPCDataListable> elements;
  elements.AddHead(LXPCBase::CreateXPCData(*LVADFindKey(arVADHelperRxKeys, kLVADSendEndpoint),
                                           reinterpret_cast<intptr_t>(endpoint), 0));
  if (!server->SendMessage(reinterpret_cast<long>(connection), elements, false))
    LogLine("the endpoint could not be pushed to the driver");
  elements.DeleteAll();
}

void LVADHelperEventNotify::EvMessageReceived(long connection, long message, LList<LXPCDataListable>& elements) {
  if (!server || elements.IsEmpty()) return;
  const uid_t uid = LXPCGetEventPeer().uid;
  for (LXPCDataListable* e = elements.head; e; e = e->next) {
    LList<LXPCDataListable> reply;
    if (strcmp(e->name, kLVADNewEndpoint) == 0) {
      auto* endpoint = reinterpret_cast<mxpc::Object*>(static_cast<intptr_t>(e->value));
      if (endpoint && mxpc::GetKind(endpoint) != mxpc::Kind::Endpoint) endpoint = nullptr;
      mxpc::Object* driver = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex);
        Pair& pair = pairs[uid];
        if (pair.endpoint) mxpc::Release(pair.endpoint);
        pair.endpoint = endpoint ? mxpc::Retain(endpoint) : nullptr;
        if (pair.driver && pair.endpoint) driver = mxpc::Retain(pair.driver);
      }
      reply.AddHead(LXPCBase::CreateXPCData(*LVADFindKey(arVADHelperRxKeys, kLVADNewEndpointReply), 1, 0));
      if (!server->SendReply(message, reply)) LogLine("no reply to NEW_ENDPOINT");
      if (driver) {
        SendEndpoint(driver, endpoint);
        mxpc::Release(driver);
      }
    } else if (strcmp(e->name, kLVADLoadDriver) == 0) {
      const char* path = reinterpret_cast<const char*>(static_cast<intptr_t>(e->value));
      bool done = InstallDriver(path, uid);
      reply.AddHead(LXPCBase::CreateXPCData(*LVADFindKey(arVADHelperRxKeys, kLVADLoadDriverReply), done, 0));
      if (!server->SendReply(message, reply)) LogLine("no reply to LOAD_DRIVER");
    } else if (strcmp(e->name, kLVADRequestEndpoint) == 0) {
      mxpc::Object* endpoint = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex);
        Pair& pair = pairs[uid];
        auto* current = reinterpret_cast<mxpc::Object*>(connection);
        if (pair.driver != current) {
          if (pair.driver) mxpc::Release(pair.driver);
          pair.driver = current ? mxpc::Retain(current) : nullptr;
        }
        if (pair.endpoint) endpoint = mxpc::Retain(pair.endpoint);
      }
      // Without an endpoint the reply holds no entry.
      if (endpoint)
        reply.AddHead(LXPCBase::CreateXPCData(*LVADFindKey(arVADHelperRxKeys, kLVADSendEndpoint),
                                              reinterpret_cast<intptr_t>(endpoint), 0));
      if (!server->SendReply(message, reply)) LogLine("no reply to REQUEST_ENDPOINT");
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
  mxpc::Object* driver = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = pairs.find(user);
    if (it != pairs.end() && it->second.driver) driver = mxpc::Retain(it->second.driver);
  }
  if (!driver) return true;  // no host runs: it loads the driver when it starts
  mxpc::PeerCredentials peer = mxpc::ConnectionGetPeerCredentials(driver);
  mxpc::Release(driver);
  if (peer.pid < 1 || peer.uid != user) return false;
  return kill(peer.pid, SIGHUP) == 0;
}

bool LVADHelperEventNotify::InstallDriver(const char* offeredPath, uid_t requester) {
  const std::string folder = LVADGetPlugInFolder();
  const std::string installed = LVADGetInstalledDriverPath();
  const std::string offered = offeredPath ? offeredPath : "";
  const std::string installedVersion = Exists(installed) ? LVADHelperBundleVersion(installed) : "0";
  std::string why;
  const bool trusted = IsTrustedBundle(offered, why);
  const std::string offeredVersion = trusted ? LVADHelperBundleVersion(offered) : "0";
  if (!trusted) LogLine("the offered driver is not installed: " + why);

  if (LCompareVersionStrings(offeredVersion.c_str(), installedVersion.c_str()) <= 0) {
    bool restart;
    {
      std::lock_guard<std::mutex> lock(mutex);
      restart = restartPending;
      restartPending = false;
    }
    bool restarted = !restart || RestartAudioHost(requester);
    return trusted && restarted;
  }

  // An older generation of the driver goes first.
  const std::string older = LVADJoinPath(folder, kOlderDriverName);
  if (Exists(older) && !RemoveTree(older)) LogLine("cannot remove " + older);
  if (!MakeFolders(folder)) {
    LogLine("cannot make " + folder);
    return false;
  }
  // Copied beside its place under a temporary name, then renamed into it:
  // the installed driver is never half written.
  std::string staging = LVADJoinPath(folder, ".install-XXXXXX");
  if (!mkdtemp(staging.data())) {
    LogLine("cannot make a staging folder in " + folder);
    return false;
  }
  const std::string copy = LVADJoinPath(staging, kLVADDriverBundleName);
  const std::string previous = LVADJoinPath(staging, "previous");
  bool done = Run({"/bin/cp", "-R", "-P", "--", offered.c_str(), copy.c_str()}) && chmod(copy.c_str(), 0755) == 0;
  if (done && Exists(installed)) done = rename(installed.c_str(), previous.c_str()) == 0;
  if (done) done = rename(copy.c_str(), installed.c_str()) == 0;
  if (!done) {
    LogLine("cannot install the driver from " + offered);
    if (!Exists(installed) && Exists(previous) && rename(previous.c_str(), installed.c_str()) != 0)
      LogLine("cannot put the previous driver back");
  }
  if (!RemoveTree(staging)) LogLine("cannot remove " + staging);
  return RestartAudioHost(requester) && done;
}
