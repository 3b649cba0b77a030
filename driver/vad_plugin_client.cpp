/*
 * Reaches the application in two stages: it asks the helper's service for an endpoint, then
 * connects to that endpoint and sends sound and volume over the connection. Endpoints come in
 * replies or in messages, and both go through TakeEndpoints, which keeps a reference and connects
 * at once. Connect has to run first, as ConnectToApp and the sends do nothing while clientId is 0.
 * The mutex is held only to copy or swap the two fields, never across a call to the client
 * manager.
 */
#include "driver/vad_plugin_client.h"

#include <cstring>

#include "core/ipc/vad_link.h"

LVADPluginXPCClient* LVADPluginXPCClient::GetInstance() {
  // Never destroyed: the audio host may call in until its last moment.
  static LVADPluginXPCClient* instance = new LVADPluginXPCClient();
  return instance;
}

LVADPluginXPCClient::~LVADPluginXPCClient() {
  if (endpoint) mxpc::Release(endpoint);
}

void LVADPluginXPCClient::RequestEndpoint(int client) {
  LList<LXPCDataListable> elements;
  elements.AddHead(LXPCBase::CreateXPCData(*LVADFindKey(arVADHelperTxKeys, kLVADRequestEndpoint), 1, 0));
  // Not answered when the helper is away; the next start of IO asks again.
  (void)LXPCClientManager::SendMessage(client, kLVADHelperServiceName, kLVADServiceConnection, elements, true);
  elements.DeleteAll();
}

void LVADPluginXPCClient::Connect() {
  int client = LXPCClientManager::Create(this);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Stored before connecting, so that an endpoint arriving during the calls below already finds
    // a client in ConnectToApp.
    clientId = client;
  }
  if (!LXPCClientManager::Connect(client, kLVADHelperServiceName, kLVADServiceConnection, true)) return;
  LXPCClientManager::AddKeys(client, arVADHelperTxKeys, false);
  LXPCClientManager::AddKeys(client, arVADHelperRxKeys, true);
  RequestEndpoint(client);
}

void LVADPluginXPCClient::ConnectToApp() {
  int client;
  mxpc::Object* kept;
  {
    std::lock_guard<std::mutex> lock(mutex);
    client = clientId;
    // Takes a reference of its own under the lock: TakeEndpoints may release the kept endpoint on
    // another thread while ConnectEndPoint still uses this one.
    kept = endpoint ? mxpc::Retain(endpoint) : nullptr;
  }
  if (!client) return;
  if (!kept) {
    RequestEndpoint(client);
    return;
  }
  LXPCClientManager::Disconnect(client, kLVADEndPointConnectionName, kLVADEndPointConnection);
  LXPCClientManager::ConnectEndPoint(client, kLVADEndPointConnectionName, kLVADEndPointConnection, kept);
  mxpc::Release(kept);
}

bool LVADPluginXPCClient::IsAppConnected() {
  int client;
  {
    std::lock_guard<std::mutex> lock(mutex);
    client = clientId;
  }
  return client && LXPCClientManager::IsConnectionValid(client, kLVADEndPointConnectionName, kLVADEndPointConnection);
}

void LVADPluginXPCClient::Send(const char* name, int64_t value, unsigned long length, double real) {
  int client;
  {
    std::lock_guard<std::mutex> lock(mutex);
    client = clientId;
  }
  if (!client) return;
  LList<LXPCDataListable> elements;
  LXPCDataListable* element = LXPCBase::CreateXPCData(*LVADFindKey(arVADHelperTxKeys, name), value, length);
  // Set apart from the integer value: a volume change carries its number here and -1 as the value.
  element->doubleValue = real;
  elements.AddHead(element);
  // Without a reply and without waiting: a missing application only
  // means the sound goes nowhere.
  (void)LXPCClientManager::SendMessage(client, kLVADEndPointConnectionName, kLVADEndPointConnection, elements, false);
  elements.DeleteAll();
}

void LVADPluginXPCClient::SendAudioData(const void* data, int32_t bytes) {
  if (!data || bytes < 0) return;
  // The address itself travels as the integer value and the byte count as the length; a count of 0
  // still sends a message.
  Send(kLVADAudioData, reinterpret_cast<intptr_t>(data), static_cast<unsigned long>(bytes), 0);
}

void LVADPluginXPCClient::SendVolumeChanged(double volume) { Send(kLVADVolumeChanged, -1, 0, volume); }

void LVADPluginXPCClient::EvConnectionError(long connection, LXPCErrorType error) {
  (void)connection, (void)error;
}

void LVADPluginXPCClient::TakeEndpoints(const LXPCData* elements, unsigned long count) {
  if (!elements) return;
  for (unsigned long i = 0; i < count; i++) {
    if (strcmp(elements[i].name, kLVADSendEndpoint) != 0) continue;
    auto* received = reinterpret_cast<mxpc::Object*>(static_cast<intptr_t>(elements[i].value));
    // An object of another kind counts as none: the kept endpoint is then cleared, and the next
    // ConnectToApp asks the helper again.
    if (received && mxpc::GetKind(received) != mxpc::Kind::Endpoint) received = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (endpoint) mxpc::Release(endpoint);
      endpoint = received ? mxpc::Retain(received) : nullptr;
    }
    // Called after the lock is gone, because ConnectToApp takes the same mutex, which is not
    // recursive.
    if (received) ConnectToApp();
  }
}

void LVADPluginXPCClient::EvMessageReceived(long connection, long message, const LXPCData* elements,
                                            unsigned long count) {
  (void)connection, (void)message;
  TakeEndpoints(elements, count);
}

void LVADPluginXPCClient::EvReplyReceived(long connection, const LXPCData* elements, unsigned long count) {
  (void)connection;
  TakeEndpoints(elements, count);
}
