// The "Video" page of the Options sheet: the source the program records
// from (screen, webcam, capture device or network camera) with each
// source's settings, and the list of up to ten network cameras. Camera
// passwords are password keys of the settings store: "IPcamPassword" of
// "Settings" and "Password %d" of "NetworkCamera" beside each "Item %d",
// whose moniker holds only the URL and the user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/options/options_page.h"

class MovraOptionsHost;
struct OptionsSharedState;

struct NetworkCameraCredentials {
  std::string url, user, password;
  // Unticked "Save password": the password is kept for this session only.
  bool savePassword = true;
};

// The stored list: at most ten entries with a URL, in item order.
std::vector<NetworkCameraCredentials> LoadNetworkCameras();
// Stores the list (Count at most 10) with the passwords as password keys
// (or for this session only, as each camera's savePassword says); stale
// items above the new count are removed.
void SaveNetworkCameras(const std::vector<NetworkCameraCredentials>& cameras);
// A URL with a scheme, "://", a host, an optional numeric port and a path
// of printable characters.
bool OptionsIsValidUrl(const char* url);
// The network camera's password of "Settings"; a value stored in the clear
// by an older version is read once, moved into a password key and removed.
void OptionsGetNetworkCameraPassword(char* out);

class OptionsVideoPage : public OptionsPage {
 public:
  enum : int32_t {
    kScreen = 33602,
    kLoadLast = 33603,
    kRateValue = 33606,
    kRateLabel = 33607,
    kRate = 33608,
    kWebcam = 33610,
    kWebcamList = 33611,
    kWebcamNameLabel = 33612,
    kWebcamFormats = 33614,
    kWebcamFormatLabel = 33615,
    kStretch = 33618,
    kWebcamDeinterlace = 33619,
    kDevice = 33621,
    kDeviceList = 33622,
    kDeviceNameLabel = 33623,
    kDeviceFormats = 33625,
    kDeviceFormatLabel = 33626,
    kDeviceDeinterlace = 33630,
    kNetwork = 33632,
    kUrlLabel = 33634,
    kUrl = 33635,
    kUserLabel = 33637,
    kUser = 33638,
    kPasswordLabel = 33640,
    kPassword = 33641,
    kSavePassword = 33642,
    kPasswordNotice = 33643,
    kDevicesLink = 1500,
    kUrlLink = 1501,
    kUrlChosen = 1001,
    kWebcamChosen = 1002,
    kDeviceChosen = 1003,
  };
  OptionsVideoPage(bool* changed, MovraOptionsHost* host, OptionsSharedState* shared, bool networkCameraOnly)
      : m_changed(changed), m_host(host), m_shared(shared), m_networkOnly(networkCameraOnly) {
    helpTopic = "video";
  }
  void OnCreate() override;
  bool OnOK() override;
  bool OnCancel() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnPageHidden() override;

  std::vector<NetworkCameraCredentials> cameras;  // the URL list's entries

 private:
  void FillCameraList();
  void ShowCamera(int index);
  void FillFormats(int32_t list, int32_t formats, const char* key);
  bool SaveDevice(int32_t list, int32_t formats, const char* key);
  void RemoveCamera(int index);
  int CheckedMode() const;
  void SetChanged();

  bool* m_changed;
  MovraOptionsHost* m_host;
  OptionsSharedState* m_shared;
  bool m_networkOnly;
  bool m_ready = false;
  int m_cameraIndex = 0;
};
LDialogGenData OptionsVideoPageGenData();
