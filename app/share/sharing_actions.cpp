/*
 * Turns the sharing commands of the recordings list into uploads, an e-mail or the share menu.
 * OnCommand is the entry: it maps a command to a service number and hands the selected paths to
 * the upload pipeline, or starts the e-mail or menu path. The menu posts its choice to the list
 * panel, so a picked entry comes back as an ordinary command. The busy flag spans an upload run
 * and turns away a second one started from the still responsive window.
 */
#include "app/share/sharing_actions.h"

#include <sys/stat.h>

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPointF>
#include <QWidget>
#include <utility>

#include "app/library/recordings_panel.h"
#include "app/share/email_share.h"
#include "gui/paint/gui_image.h"
#include "gui/paint/mouse_handler.h"
#include "gui/paint/tabbed_toolbar.h"
#include "gui/window/menu.h"
#include "gui/window/message_box.h"

namespace {

constexpr int32_t kUploadButton = 2709;
constexpr int32_t kEmailButton = 2710;

void Warn(LWindowHandle owner, const char* title, const char* text) {
  LMessageBoxInfo info(owner, text, title);
  info.alertStyle = kLAlertWarning;
  (void)LMessageBox(info);  // one button: nothing to answer
}

}  // namespace

// The service is written only on a match; for any other command the caller's value stays as it
// was. A plain upload matches with -1, so a negative service still means success.
bool ShareListCommandService(int32_t command, int32_t* service) {
  static const struct {
    int32_t command, service;
  } kServices[] = {{kListCommandUpload, -1},        {kListCommandYouTube, 5}, {kListCommandFlickr, 9},
                   {kListCommandGoogleDrive, 13},   {kListCommandDropbox, 12}, {kListCommandVimeo, 15}};
  for (const auto& entry : kServices)
    if (entry.command == command) {
      *service = entry.service;
      return true;
    }
  return false;
}

// The order counts: ShowShareMenu adds the items in this order and then pairs each menu action
// with its picture by index.
const std::vector<ShareMenuEntry>& ShareMenuEntries() {
  static const std::vector<ShareMenuEntry> entries = {
      {kListCommandYouTube, "Share the selected recordings and snapshots on YouTube", 769},
      {kListCommandFlickr, "Share the selected recordings and snapshots on Flickr", 768},
      {kListCommandVimeo, "Share the selected recordings and snapshots on Vimeo", 770},
      {kListCommandDropbox, "Share the selected recordings and snapshots on Dropbox", 766},
      {kListCommandGoogleDrive, "Share the selected recordings and snapshots on GoogleDrive", 767},
  };
  return entries;
}

MovraSharingActions::MovraSharingActions(MovraRecordingsPanel& panel, LWindow* main, const LTabbedToolBar* toolbar)
    : m_panel(panel), m_main(main), m_toolbar(toolbar) {}

bool MovraSharingActions::OnCommand(int32_t command) {
  int32_t service = 0;
  if (ShareListCommandService(command, &service)) {
    UploadSelected(service);
  } else if (command == kListCommandEmail) {
    EmailSelected();
  } else if (command == kListCommandShareMenu) {
    ShowShareMenu();
  } else {
    return false;
  }
  // The service is the command's only.
  uploadService = 0;
  return true;
}

void MovraSharingActions::UploadSelected(int32_t service) {
  // One run at a time: the progress dialogs keep the window's events
  // flowing meanwhile.
  if (busy || !m_panel.CheckToolSelection(kUploadButton)) return;
  m_panel.SuggestVideoConverter();
  const LWindowHandle owner = m_panel.GetHandle();
  if (!m_choose) {
    Warn(owner, "Upload",
         "Uploading is not available: no upload destinations can be chosen in this version of Movra.");
    return;
  }
  uploadService = service;
  // The paths are copied out before the run starts, so it works on the selection as it is now,
  // even if the list changes while the dialogs are open.
  const std::vector<std::string> paths = m_panel.GetSelectedPaths();
  busy = true;
  // The chooser's window is brought down over the list; the list comes back
  // to the front after it.
  const ChooseUploadDestinationFunction choose = [this](LWindowHandle window, ExportDialogSettings& settings,
                                                        const char* title) {
    const bool chosen = m_choose(window, settings, title);
    if (chosen) m_panel.BringToFront();
    return chosen;
  };
  UploadSelectedFiles(paths, service, owner, choose);
  busy = false;
  m_panel.UpdateControls();
}

void MovraSharingActions::EmailSelected() {
  if (!m_panel.CheckToolSelection(kEmailButton)) return;
  const std::vector<std::string> paths = m_panel.GetSelectedPaths();
  if (paths.empty()) return;
  if (paths.size() > 1) {
    m_panel.MessageBoxWarningApp("You have selected multiple attachments.\r\nEmail can only have a single attachment.");
    return;
  }
  m_panel.SuggestVideoConverter();
  struct stat info {};
  // Only a size that could be read can refuse the file; when stat fails, the dialog opens all the
  // same. 10485760 bytes are refused, 10485759 pass.
  if (stat(paths[0].c_str(), &info) == 0 && int64_t(info.st_size) >= kEmailAttachmentLimit) {
    Warn(m_panel.GetHandle(), "Email video",
         "Your video is too large (more than 10MB) for email. Please share to internet using Upload and choose "
         "YouTube, Google Drive, etc.");
    return;
  }
  SendVideoByEmailDialog dialog(paths[0].c_str());
  (void)dialog.Run(m_panel.GetHandle());
}

void MovraSharingActions::ShowShareMenu() {
  LMenu menu;
  menu.Create(&m_panel, "");
  for (const ShareMenuEntry& entry : ShareMenuEntries()) menu.AddItem(entry.command, entry.text);
  if (QMenu* items = menu.GetMenu()) {
    const QList<QAction*> actions = items->actions();
    // Bounded by both lists, so a menu with more or fewer actions than entries is not read past
    // its end. An entry whose picture does not load keeps its text alone.
    for (qsizetype i = 0; i < actions.size() && i < qsizetype(ShareMenuEntries().size()); ++i) {
      LGuiCocoaImage icon;
      if (icon.LoadFromResourceID(ShareMenuEntries()[size_t(i)].image))
        actions[i]->setIcon(QIcon(QPixmap::fromImage(icon.GetImage())));
    }
  }
  // Placed in the main window; the chosen command goes to the list.
  LWindow* window = m_main ? m_main : &m_panel;
  QWidget* view = window->GetHandle();
  if (!view) return;
  const double scale = window->GetBackingScale() > 0 ? window->GetBackingScale() : 1;
  int x = 0, y = 0, w = 0, h = 0;
  // A button can have a place without being drawn. Then the menu takes its height from the
  // button's lower edge but its x from the pointer; without any place both come from the pointer.
  const bool placed = m_toolbar && m_toolbar->GetButtonRect(kUploadButton, &x, &y, &w, &h);
  menuUnderButton = placed && m_toolbar->IsButtonDrawn(kUploadButton);
  double shift = 0;
  if (menuUnderButton) {
    menuX = x;
    menuY = y + h;
  } else {
    LPixelPoint cursor;
    LGetCursorPos(cursor);
    int point[2] = {cursor.x, cursor.y};
    window->ScreenPointToView(view, point);
    menuX = point[0];
    menuY = placed ? y + h : point[1];
    // Right-aligned at the pointer.
    shift = menu.GetMenu() ? menu.GetMenu()->sizeHint().width() : 0;
  }
  // menuX and menuY are pixels while Qt maps logical units: at scale 2 a menuX of 300 becomes 150.
  // The shift comes from sizeHint, which is logical already, so it is subtracted after the mapping
  // and not divided.
  const QPointF at = view->mapToGlobal(QPointF(menuX / scale, menuY / scale));
  LMenuPopup(&menu, &m_panel, nullptr, true, at.x() - shift, at.y());
}
