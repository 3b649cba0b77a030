// The upload wizard: where a recording goes (a page of one large button per
// service, shown only when the caller has not fixed the target) and how
// (the settings panel of the chosen service). "Upload" checks and stores
// the panel's values into the caller's export settings and, for services
// that receive a converted copy, reserves the temporary file the
// conversion writes.
//
// As the recordings list's destination chooser:
//   [](LWindowHandle owner, ExportDialogSettings& s, const char* title) {
//     return RunUploadWizard(owner, &s, title); }
#pragma once

#include <cstdint>
#include <memory>

#include "app/share/upload_panels.h"
#include "gui/paint/small_controls.h"
#include "gui/window/pages.h"

// True when the user finished with "Upload", false when cancelled.
bool RunUploadWizard(LWindowHandle parent, ExportDialogSettings* settings, const char* title);
// The wizard RunUploadWizard shows (null when none runs); for tests.
LWizard* UploadWizardCurrent();

// The location page's buttons.
enum : int32_t {
  kUploadYouTubeButton = 1400,
  kUploadFlickrButton = 1402,
  kUploadGoogleDriveButton = 1403,
  kUploadDropboxButton = 1404,
  kUploadVimeoButton = 1405,
};

// The settings panel's commands: each shows one service's panel.
enum : uint32_t {
  kUploadShowYouTube = 11500,
  kUploadShowFlickr = 11502,
  kUploadShowDropbox = 11503,
  kUploadShowGoogleDrive = 11504,
  kUploadShowVimeo = 11507,
  kUploadVimeoToYouTube = 11499,
};

class UploadLocationPage : public LWizardPage, public LCoolButtonContainer {
 public:
  explicit UploadLocationPage(ExportDialogSettings* settings) : m_settings(settings) {}
  void OnCreate() override;
  void OnDestroy() override;
  void OnPageShown() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;

 private:
  ExportDialogSettings* m_settings;
};

class UploadSettingsPage;

// The chosen service's panel among the five, each made from a copy of the
// settings.
class UploadSettingsPanel : public UploadPanelBase {
 public:
  UploadSettingsPanel(int type, const ExportDialogSettings& settings, const char* actionText);
  void OnCreate() override;
  void OnDestroy() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;
  // The page whose title follows the panel shown.
  void SetOwnerPage(UploadSettingsPage* page, LWindow* dialogParentWindow);

  int type;
  ExportDialogSettings copy{nullptr};
  MediaFileInfo source;
  bool hasSource = false;
  YouTubeSettingsPanel youTube;
  FlickrSettingsPanel flickr;
  CloudSaveSettingsPanel dropbox;
  CloudSaveSettingsPanel googleDrive;
  VimeoUploadPanel vimeo;

 private:
  void ShowOnly(UploadPanelBase* panel, const char* title);
  UploadSettingsPage* m_page = nullptr;
};

class UploadSettingsPage : public LWizardPage {
 public:
  explicit UploadSettingsPage(ExportDialogSettings* settings) : m_settings(settings) {}
  ~UploadSettingsPage() override;
  void OnCreate() override {}
  void OnPageShown() override;
  bool OnOK() override;
  void OnDestroy() override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;
  bool Validate();

  std::unique_ptr<UploadSettingsPanel> panel;

 private:
  void DropPanel();
  ExportDialogSettings* m_settings;
};
