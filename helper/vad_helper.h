// The helper service: keeps each user's application endpoint, hands it to
// that user's driver (pushing newer ones), installs the driver bundle the
// application offers and restarts the audio host.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "core/ipc/xpc_server.h"
#include "core/os/secure_path.h"

// The version of a bundle, "0" when it has none.
std::string LVADHelperBundleVersion(const std::string& bundlePath);

class LVADHelperEventNotify : public LXPCServerEventNotify {
 public:
  LVADHelperEventNotify();
  ~LVADHelperEventNotify() override;

  void EvConnectionError(long connection, LXPCErrorType error) override;
  void EvMessageReceived(long connection, long message, LList<LXPCDataListable>& elements) override;

  // Installs or refreshes the driver from the offered bundle and restarts
  // the requesting user's audio host when needed; true
  // when everything it had to do was done. The bundle is opened once from
  // "/" through folders nobody but root and the service's user can change
  // and read only through that descriptor; its copy is staged in the
  // plug-in folder, checked (owner, modes, no links, the library's
  // SHA-256 against driverDigest) and then renamed into place.
  // Only what the requester could reach and read itself is looked at: a
  // path it could not reach is answered as one that does not exist.
  bool InstallDriver(const char* offeredPath, const LPathUser& requester);
  // Restarts the audio host of the user (the process that registered that
  // user's driver connection, held by a process descriptor so that a
  // reused process id is never signalled); true when it was told or none
  // runs.
  bool RestartAudioHost(uid_t user);

  // Whether a driver connection of the user is remembered.
  bool HasDriverConnection(uid_t user);
  // How many users have an application endpoint or a driver connection
  // kept.
  size_t GetPairCount();

  // Users of one account (mxpc::AccountOf: an account and the subordinate
  // ids of its ranges) have at most this many pairs kept at once; a
  // message that would make one more is refused.
  static constexpr size_t kMaxPairsPerAccount = 8;

  LXPCServer* server = nullptr;
  bool restartPending = true;  // the first request of a run restarts the host
  // The SHA-256 (lower-case hex) of the only driver library this helper
  // installs; empty: none is installed.
  std::string driverDigest;

 private:
  struct Pair {
    uid_t account = 0;                 // what the user counts with
    mxpc::Object* endpoint = nullptr;  // the application's (retained)
    mxpc::Object* driver = nullptr;    // the driver's connection (retained)
    int process = -1;                  // a process descriptor of its sender, or -1
  };
  void SendEndpoint(mxpc::Object* connection, mxpc::Object* endpoint, uid_t account);
  // The pair of uid, made when there is room for it (mutex held); null
  // when the account has as many as it may.
  Pair* FindOrMakePair(uid_t uid, uid_t account);
  static void ReleasePair(Pair& pair);
  // Copies the bundle open at bundle into the plug-in folder and renames
  // the checked copy into place; false with the reason in why.
  [[nodiscard]] bool StageAndInstall(int bundle, const std::string& version, const LPathUser& reader, std::string& why);

  // When a refused message or pair was last logged (steady clock, ms).
  std::atomic<int64_t> refusedMessageLogged{-1000000};
  std::atomic<int64_t> refusedPairLogged{-1000000};
  std::mutex mutex;  // guards pairs and restartPending
  // One application and one driver per user: the user a connection had
  // when it was made, kept while that user has a connection open.
  std::map<uid_t, Pair> pairs;
};
