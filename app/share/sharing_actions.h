// The recordings list's sharing tools: the selected files uploaded one
// after another to an online service (through the upload pipeline), one
// file e-mailed as an attachment, and the share menu of the toolbar's
// Upload button. The destination chooser comes from the main window; without
// one the upload tools say that they are not available.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/share/upload_pipeline.h"

class LTabbedToolBar;
class LWindow;
class MovraRecordingsPanel;

// The list's sharing commands.
enum : int32_t {
  kListCommandUpload = 1014,
  kListCommandEmail = 1015,
  kListCommandShareMenu = 1020,
  kListCommandYouTube = 1021,
  kListCommandFlickr = 1023,
  kListCommandGoogleDrive = 1025,
  kListCommandDropbox = 1026,
  kListCommandVimeo = 1027,
};

// The largest recording sent as an attachment is one byte less.
inline constexpr int64_t kEmailAttachmentLimit = 10485760;

// The service a list command uploads to (-1: chosen in the chooser);
// false for other commands.
bool ShareListCommandService(int32_t command, int32_t* service);

// One entry of the share menu.
struct ShareMenuEntry {
  int32_t command;
  const char* text;
  int32_t image;
};
const std::vector<ShareMenuEntry>& ShareMenuEntries();

class MovraSharingActions {
 public:
  // main: the window the share menu opens in; toolbar: its Upload button's
  // place (null: at the mouse).
  MovraSharingActions(MovraRecordingsPanel& panel, LWindow* main, const LTabbedToolBar* toolbar);

  void SetChooser(ChooseUploadDestinationFunction chooser) { m_choose = std::move(chooser); }
  // The sharing commands of the list; false for any other command.
  bool OnCommand(int32_t command);

  void UploadSelected(int32_t service);
  void EmailSelected();
  void ShowShareMenu();

  // The service of the upload running now, 0 when none.
  int32_t uploadService = 0;
  bool busy = false;
  // Where the share menu opened last (pixels of the main window) and
  // whether that was under the Upload button (tests read them).
  int32_t menuX = 0, menuY = 0;
  bool menuUnderButton = false;

 private:
  MovraRecordingsPanel& m_panel;
  LWindow* m_main;
  const LTabbedToolBar* m_toolbar;
  ChooseUploadDestinationFunction m_choose;
};
