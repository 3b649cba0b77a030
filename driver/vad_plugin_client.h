// The driver's end of the link: reaches the helper's service, asks it for
// the application's endpoint, connects to the application and sends it
// the mixed output and every volume change.
#pragma once

#include <mutex>

#include "core/ipc/xpc_client.h"

class LVADPluginXPCClient : public LXPCClientEventNotify {
 public:
  // The one instance of the process, made on first use.
  static LVADPluginXPCClient* GetInstance();

  // Registers a new client, connects it to the helper's service and asks
  // for the endpoint.
  void Connect();
  // Connects to the kept endpoint (dropping an endpoint connection that
  // exists), or asks the helper for one when none is kept.
  void ConnectToApp();
  bool IsAppConnected();
  // Sends one buffer of interleaved stereo float frames; nothing when data
  // is null or no application is connected.
  void SendAudioData(const void* data, int32_t bytes);
  void SendVolumeChanged(double volume);

  void EvConnectionError(long connection, LXPCErrorType error) override;
  void EvMessageReceived(long connection, long message, const LXPCData* elements, unsigned long count) override;
  void EvReplyReceived(long connection, const LXPCData* elements, unsigned long count) override;

  LVADPluginXPCClient() = default;
  ~LVADPluginXPCClient() override;

 private:
  void TakeEndpoints(const LXPCData* elements, unsigned long count);
  void RequestEndpoint(int client);
  void Send(const char* name, int64_t value, unsigned long length, double real);

  std::mutex mutex;  // guards clientId and endpoint
  int clientId = 0;
  mxpc::Object* endpoint = nullptr;  // the last one the helper sent (retained)
};
