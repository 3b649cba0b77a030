// The service panels of the upload wizard's settings page: YouTube (with
// its category list loaded on a thread of its own), Flickr, Vimeo, and the
// cloud save panel of Dropbox and Google Drive. Each edits a copy of its
// part of the export settings and, on "Upload", checks it, makes sure the
// service is authorised and stores it. A refusal is a bubble tip at the
// control and keeps the wizard on its page. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/share/export_settings.h"
#include "codecs/audio/media_file_info.h"
#include "core/threads/queued_notify.h"
#include "core/threads/thread.h"
#include "gui/paint/small_controls.h"
#include "gui/window/panels.h"

class LUploadService;

// What the panels share: the refusal bubble (kept for tests), the window
// over which their progress dialogs and questions appear, the drawn help
// buttons and a layout in rows of a label and a field.
class UploadPanelBase : public LEmbeddedWindow, public LCoolButtonContainer {
 public:
  UploadPanelBase() : LEmbeddedWindow(false, false) {}
  void OnDestroy() override;
  void OnCustomDraw(LPaintContext& context, int id) override;
  void OnHelp(uint32_t command, uint32_t detail) override;

  LWindow* dialogParent = nullptr;
  const char* helpTopic = "recordingslist";
  // The text and control of the last refusal ("" and 0: none yet).
  std::string lastBubble;
  int32_t lastBubbleControl = 0;

 protected:
  struct Row {
    int32_t label;  // 0: the field takes the whole width
    int32_t field;  // 0: the label alone
    int32_t help;   // 0: no help button
    float lines;    // field height in rows
    bool shown;
  };
  // Shows text at the control; always false.
  bool Refuse(int32_t id, const char* text);
  LWindowHandle DialogParentHandle() const;
  void CreateHelpButton(int32_t id);
  // Rows from the top: side by side (labels in a column) when the width
  // allows, else each label above its field. Returns the top of the next
  // row; fieldLeft and fieldRight bound the field column.
  int LayoutRows(const std::vector<Row>& rows, int x, int y, int width);

 public:
  bool sideBySide = true;
  int fieldLeft = 0, fieldRight = 0;
};

class YouTubeSettingsPanel;

// Loads the assignable YouTube categories (ids and titles in the answer's
// order) and reports to the panel unless it was asked to stop.
class YouTubeCategoryThread : public LThread {
 public:
  explicit YouTubeCategoryThread(LQueuedNotifyDataHandler* panel) : LThread("YTCategories"), m_sender(panel) {}
  ~YouTubeCategoryThread() override { StopAndWait(); }
  std::vector<std::string> ids, titles;
  int attempts = 0;

 protected:
  void ThreadProc() override;

 private:
  // 0 loaded, 1 stopped, 2 failed.
  int LoadOnce();
  LQueuedNotifyDataSender m_sender;
};

enum : int32_t {
  kYouTubeLogOut = 11724,
  kYouTubeTitleLabel = 11707,
  kYouTubeTitle = 11708,
  kYouTubeDescriptionLabel = 11709,
  kYouTubeDescription = 11710,
  kYouTubeCategoryLabel = 11711,
  kYouTubeCategory = 11712,
  kYouTubeKeywordsLabel = 11713,
  kYouTubeKeywords = 11714,
  kYouTubePrivacyLabel = 11729,
  kYouTubePrivacy = 11719,
  kYouTubeTermsLabel = 11725,
  kYouTubeTermsLink = 11726,
  kYouTubeHelp1 = 11745,
  kYouTubeHelp2 = 11746,
};

class YouTubeSettingsPanel : public UploadPanelBase, public LQueuedNotifyDataHandler {
 public:
  YouTubeSettingsPanel(const ExportDialogSettings& settings, const char* actionText);
  ~YouTubeSettingsPanel() override;
  void OnCreate() override;
  void OnDestroy() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) override;
  // Starts the loader unless the list is loaded.
  void StartCategoryLoad();
  // Checks the fields, authorises and stores them into out.
  bool Validate(ExportDialogSettings& out);

  std::vector<std::string> categoryIds, categoryTitles;
  bool categoriesArrived = false;

 private:
  ExportDialogSettings m_copy{nullptr};
  std::string m_action;
  std::unique_ptr<YouTubeCategoryThread> m_thread;
};

enum : int32_t {
  kFlickrTitleLabel = 11601,
  kFlickrTitle = 11602,
  kFlickrDescriptionLabel = 11603,
  kFlickrDescription = 11604,
  kFlickrTagsLabel = 11605,
  kFlickrTags = 11606,
  kFlickrSafetyLabel = 11607,
  kFlickrSafety = 11608,
  kFlickrVisibleLabel = 11609,
  kFlickrEveryone = 11610,
  kFlickrSelected = 11611,
  kFlickrSelf = 11612,
  kFlickrFriends = 11613,
  kFlickrFamily = 11614,
  kFlickrHidden = 11615,
};

class FlickrSettingsPanel : public UploadPanelBase {
 public:
  explicit FlickrSettingsPanel(const ExportDialogSettings::Flickr& block) : m_copy(block) {
    helpTopic = "upload_flickr";
  }
  void OnCreate() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;
  bool Validate(ExportDialogSettings::Flickr& out);

 private:
  ExportDialogSettings::Flickr m_copy;
};

enum : int32_t {
  kVimeoFormatLabel = 3001,
  kVimeoFormat = 3002,
  kVimeoFrameRateLabel = 3003,
  kVimeoFrameRate = 3004,
  kVimeoLogOut = 3005,
  kVimeoTitleLabel = 3006,
  kVimeoTitle = 3007,
  kVimeoDescriptionLabel = 3008,
  kVimeoDescription = 3009,
  kVimeoPrivacyLabel = 3010,
  kVimeoPrivacy = 3011,
  kVimeoPasswordLabel = 3012,
  kVimeoPassword = 3013,
  kVimeoFormatHelp = 3025,
  kVimeoFrameRateHelp = 3026,
};

// The Vimeo fields of the export settings, as the panel edits them.
struct VimeoUploadSettings {
  char title[260] = {};
  char resolution[260] = {};
  std::string description;
  int32_t width = 0, height = 0;
  int32_t videoBitrate = 0, audioBitrate = 0;
  double frameRate = 0;
  int32_t privacy = 0;
  bool automaticFrameRate = true;
  char password[260] = {};

  void LoadFrom(const ExportDialogSettings& settings);
  void StoreInto(ExportDialogSettings& settings) const;
};

class VimeoUploadPanel : public UploadPanelBase {
 public:
  // source: the recording's picture size and rate (null: unknown).
  VimeoUploadPanel(const MediaFileInfo* source, const ExportDialogSettings& settings);
  void SetOwner(LWindow* parentWindow, LWindow* owner, uint32_t command);
  void OnCreate() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;
  bool Commit(ExportDialogSettings& out);
  void SignIn();

  bool signedIn = false;

 private:
  bool HasSource() const { return m_source.width > 0 && m_source.height > 0; }
  MediaFileInfo m_source;
  VimeoUploadSettings m_copy;
  LWindow* m_owner = nullptr;
  uint32_t m_ownerCommand = 0;
};

enum : int32_t { kCloudLink = 200, kCloudNameLabel = 202, kCloudName = 203 };

class CloudSaveSettingsPanel : public UploadPanelBase {
 public:
  // type: 12 Dropbox, 13 Google Drive.
  CloudSaveSettingsPanel(const ExportDialogSettings::Cloud& block, int type);
  ~CloudSaveSettingsPanel() override;
  void OnCreate() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void UpdateControls() override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void CheckAuthorization();
  void Link();
  bool Validate(ExportDialogSettings::Cloud& out);

  bool linked = false;
  const char* serviceName;

 private:
  ExportDialogSettings::Cloud m_copy;
  std::unique_ptr<LUploadService> m_service;
  int m_type;
};
