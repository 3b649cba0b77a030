/*
 * Runs the modal wizard that lets the user choose an upload service and its settings, and writes
 * the result into the caller's ExportDialogSettings. RunUploadWizard shows the location page only
 * if no type is set yet; a click there stores the type and moves on to the settings page. Each
 * time that page is shown it builds a new UploadSettingsPanel, which holds one panel per service
 * and shows the one that fits the type. On acceptance, Validate copies the panel's values back
 * and, where a conversion is needed, replaces the upload path with a newly reserved temporary
 * file. Both pages work on the same settings object, which must outlive the run.
 */
#include "app/share/upload_wizard.h"

#include <strings.h>

#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstring>

#include "app/services/web_links.h"
#include "app/share/upload_pipeline.h"
#include "core/files/file.h"
#include "core/text/string_short.h"
#include "gui/window/message_box.h"

namespace {

// The innermost wizard now running, or null. It points to a local of RunUploadWizard and is valid
// only during that call.
LWizard* g_current = nullptr;

struct Destination {
  int32_t button;
  const char* name;
  const char* description;
  int icon;
  int32_t type;
};
// The order here is the order of the buttons from top to bottom. Layout centres the column for
// exactly five rows, so a change in the number of entries needs a change there too.
constexpr Destination kDestinations[] = {
    {kUploadYouTubeButton, "YouTube", "Export a video to YouTube", 735, kExportTypeYouTube},
    {kUploadFlickrButton, "Flickr", "Export a video to Flickr", 736, kExportTypeFlickr},
    {kUploadGoogleDriveButton, "Google Drive", "Export a video to Google Drive", 737, kExportTypeGoogleDrive},
    {kUploadDropboxButton, "Dropbox", "Export a video to Dropbox", 738, kExportTypeDropbox},
    {kUploadVimeoButton, "Vimeo", "Export as video to Vimeo", 739, kExportTypeVimeo},
};

bool IsImagePath(const char* path) {
  const char* name = strrchr(path, '/');
  // The search for the dot starts at the last slash, so a dot in a folder's name is not taken for
  // an extension: "/my.png/clip" is no image. Case is ignored, and ".jpeg" does not count.
  const char* dot = strrchr(name ? name : path, '.');
  return dot && (strcasecmp(dot, ".jpg") == 0 || strcasecmp(dot, ".png") == 0);
}

MediaFileInfo ReadSource(const char* path) {
  MediaFileInfo info;
  // An empty path, a missing file or an image leaves the info at its defaults, and the result of
  // the read is ignored. The panel judges by width and height instead.
  if (path && path[0] && LFileExists(path) && !IsImagePath(path)) (void)GetMediaFileInfo(info, path);
  return info;
}

}  // namespace

LWizard* UploadWizardCurrent() { return g_current; }

bool RunUploadWizard(LWindowHandle parent, ExportDialogSettings* settings, const char* title) {
  if (!settings) return false;
  // Kept because the location page writes its choice straight into the settings, and a cancelled
  // wizard has to undo that.
  const int32_t type = settings->type;
  // The pages are declared before the wizard that holds their addresses, so they are destroyed
  // after it.
  UploadLocationPage location(settings);
  UploadSettingsPage page(settings);
  LWizard wizard;
  if (type == kExportTypeNone) wizard.AddPage(&location, "Select Upload Location", "", 365, 200, true);
  wizard.AddPage(&page, "Choose Upload Settings", "", 365, 200, true);
  // The earlier wizard is remembered and restored, so a wizard opened from within another leaves
  // the right one current when it closes.
  LWizard* outer = g_current;
  g_current = &wizard;
  const bool finished = wizard.DoModal(parent, title);
  g_current = outer;
  // A cancelled run leaves the caller's choice as it was.
  if (!finished) settings->type = type;
  return finished;
}

// ---------------------------------------------------------- location page --

void UploadLocationPage::OnCreate() {
  LCoolButtonContainer::Attach(this);
  for (const Destination& d : kDestinations) {
    char text[300];
    snprintf(text, sizeof text, "%s - %s", d.name, d.description);
    CreateCoolButtonWithText(d.button, text);
    SetButtonImageResource(d.button, d.icon);
    SetShowBorderOnlyOnHover(d.button, true);
  }
}

void UploadLocationPage::OnDestroy() { LCoolButtonContainer::Detach(); }

void UploadLocationPage::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Buttons take nine tenths of the width and are centred: at 365 they are 328 wide and start 18
  // from the left.
  const int buttonWidth = width * 9 / 10;
  const int buttonHeight = int(76 * GetBackingScale());
  // Five rows and the four one-pixel gaps between them are centred in the height. At a scale of 1
  // and a height of 500 that leaves (500 - 380 - 4) / 2 = 58 above the first button.
  int top = y + (height - 5 * buttonHeight - 4) / 2;
  for (const Destination& d : kDestinations) {
    MoveControl(d.button, x + (width - buttonWidth) / 2, top, buttonWidth, buttonHeight);
    top += buttonHeight + 1;
  }
}

// A click on a service moves the wizard on, so Next stays hidden until one has been chosen.
void UploadLocationPage::OnPageShown() { ShowWizardNextButton(false); }

void UploadLocationPage::OnCommand(uint32_t command, uint32_t detail) {
  for (const Destination& d : kDestinations) {
    if (command != uint32_t(d.button)) continue;
    // Stored before the wizard moves on, because the settings page reads the type when it is
    // shown.
    m_settings->type = d.type;
    EnableWizardButtons(true);
    ShowWizardNextButton(true);
    // A click can arrive before the wizard is ready to change pages. The step is then only noted
    // in advancePending instead of being taken here.
    if (wizard && wizard->IsWindow() && wizard->IsReady())
      wizard->Next();
    else
      advancePending = true;
    return;
  }
  LWizardPage::OnCommand(command, detail);
}

void UploadLocationPage::OnHelp(uint32_t, uint32_t) { OpenOnlineHelp(this, "recordingslist"); }

// --------------------------------------------------------- settings panel --

UploadSettingsPanel::UploadSettingsPanel(int t, const ExportDialogSettings& settings, const char* actionText)
    : type(t),
      source(ReadSource(settings.uploadFilePath)),
      hasSource(source.width > 0 && source.height > 0),
      youTube(settings, actionText),
      flickr(settings.flickr),
      dropbox(settings.dropbox, kExportTypeDropbox),
      googleDrive(settings.googleDrive, kExportTypeGoogleDrive),
      vimeo(hasSource ? &source : nullptr, settings) {
  // Vimeo was given the address of this object's own source, or null when no width and height were
  // found, as for an image or a missing file.
  copy.type = t;
}

void UploadSettingsPanel::SetOwnerPage(UploadSettingsPage* page, LWindow* dialogParentWindow) {
  m_page = page;
  dialogParent = dialogParentWindow;
  for (UploadPanelBase* p : {static_cast<UploadPanelBase*>(&youTube), static_cast<UploadPanelBase*>(&flickr),
                             static_cast<UploadPanelBase*>(&dropbox), static_cast<UploadPanelBase*>(&googleDrive)})
    p->dialogParent = dialogParentWindow;
  // Vimeo also gets this panel and a command to send to it, by which the user can change over to
  // YouTube without leaving the page.
  vimeo.SetOwner(dialogParentWindow, this, kUploadVimeoToYouTube);
}

void UploadSettingsPanel::OnCreate() {
  DisableDarkTheme();
  LCoolButtonContainer::Attach(this);
  int w = 0, h = 0;
  GetSize(&w, &h);
  // All five panels are created at once and hidden; ShowOnly later reveals one. The size is kept
  // at 1 or more because this panel may not have been laid out yet.
  for (UploadPanelBase* p : {static_cast<UploadPanelBase*>(&youTube), static_cast<UploadPanelBase*>(&flickr),
                             static_cast<UploadPanelBase*>(&dropbox), static_cast<UploadPanelBase*>(&googleDrive),
                             static_cast<UploadPanelBase*>(&vimeo)}) {
    p->CreateInParentSized(this, std::max(w, 1), std::max(h, 1));
    if (QWidget* view = p->GetOuterView()) view->hide();
  }
}

void UploadSettingsPanel::OnDestroy() {
  for (UploadPanelBase* p : {static_cast<UploadPanelBase*>(&youTube), static_cast<UploadPanelBase*>(&flickr),
                             static_cast<UploadPanelBase*>(&dropbox), static_cast<UploadPanelBase*>(&googleDrive),
                             static_cast<UploadPanelBase*>(&vimeo)})
    if (p->GetHandle()) p->DestroyPanel();
  UploadPanelBase::OnDestroy();
}

void UploadSettingsPanel::ShowOnly(UploadPanelBase* panel, const char* title) {
  for (UploadPanelBase* p : {static_cast<UploadPanelBase*>(&youTube), static_cast<UploadPanelBase*>(&flickr),
                             static_cast<UploadPanelBase*>(&dropbox), static_cast<UploadPanelBase*>(&googleDrive),
                             static_cast<UploadPanelBase*>(&vimeo)})
    if (QWidget* view = p->GetOuterView()) view->setVisible(p == panel);
  if (m_page) m_page->SetTitle(title);
  Relayout();
}

void UploadSettingsPanel::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    case kUploadVimeoToYouTube:
      // The panel's type changes here, but the caller's settings do not. Validate works from the
      // panel's type and passes it on once the page is accepted.
      type = kExportTypeYouTube;
      [[fallthrough]];
    case kUploadShowYouTube:
      ShowOnly(&youTube, "Choose YouTube Settings");
      return;
    case kUploadShowFlickr:
      ShowOnly(&flickr, "Choose Flickr Settings");
      return;
    case kUploadShowDropbox:
    case kUploadShowGoogleDrive: {
      // The delayed check below is tied to this panel's view, so Qt drops it if the view is
      // destroyed before the event loop gets to it.
      CloudSaveSettingsPanel* cloud = command == kUploadShowDropbox ? &dropbox : &googleDrive;
      ShowOnly(cloud, command == kUploadShowDropbox ? "Choose Dropbox Settings" : "Choose Google Drive Settings");
      // The check runs once the page is on the screen, over it.
      if (QWidget* view = cloud->GetHandle()) QTimer::singleShot(0, view, [cloud] { cloud->CheckAuthorization(); });
      return;
    }
    case kUploadShowVimeo:
      ShowOnly(&vimeo, "Choose Vimeo Settings");
      return;
    default:
      UploadPanelBase::OnCommand(command, detail);
  }
}

void UploadSettingsPanel::OnHelp(uint32_t command, uint32_t detail) {
  // Help goes to the panel on display. Visibility is asked relative to this panel, so a hidden
  // window further up does not change the answer.
  for (UploadPanelBase* p : {static_cast<UploadPanelBase*>(&youTube), static_cast<UploadPanelBase*>(&flickr),
                             static_cast<UploadPanelBase*>(&dropbox), static_cast<UploadPanelBase*>(&googleDrive),
                             static_cast<UploadPanelBase*>(&vimeo)})
    if (p->GetOuterView() && p->GetOuterView()->isVisibleTo(GetHandle())) {
      p->OnHelp(command, detail);
      return;
    }
}

void UploadSettingsPanel::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  const float cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
  const int left = x + CharCellPixels(cw, 1.25f), top = y + CharCellPixels(ch, 0.94f);
  const int w = width - 2 * CharCellPixels(cw, 2);
  const int h = height - (top - y) - CharCellPixels(ch, 0.59f);
  // Hidden panels get the same rectangle as the visible one, and a very small window still yields
  // a size of at least 1.
  for (UploadPanelBase* p : {static_cast<UploadPanelBase*>(&youTube), static_cast<UploadPanelBase*>(&flickr),
                             static_cast<UploadPanelBase*>(&dropbox), static_cast<UploadPanelBase*>(&googleDrive),
                             static_cast<UploadPanelBase*>(&vimeo)})
    if (p->GetHandle()) p->SetPanelRect(left, top, std::max(w, 1), std::max(h, 1));
}

// ---------------------------------------------------------- settings page --

UploadSettingsPage::~UploadSettingsPage() { DropPanel(); }

// Called from the destructor, from OnDestroy and before each new panel, so it may find nothing to
// do. The window is destroyed before the object that owns it.
void UploadSettingsPage::DropPanel() {
  if (!panel) return;
  if (panel->GetHandle()) panel->DestroyPanel();
  panel.reset();
}

void UploadSettingsPage::OnDestroy() { DropPanel(); }

void UploadSettingsPage::OnHelp(uint32_t, uint32_t) { OpenOnlineHelp(this, "recordingslist"); }

void UploadSettingsPage::OnPageShown() {
  // The panel is rebuilt on every showing, since the user may have gone back and picked another
  // service, and a panel's type is fixed from the settings when it is made.
  DropPanel();
  // The wizard's holder of a later page keeps its first size; it takes
  // the whole page area, so the panel is not cut at its right.
  if (viewItem && viewItem->parentWidget()) viewItem->setGeometry(viewItem->parentWidget()->rect());
  ExportDialogSettings& s = *m_settings;
  ExportDialogSettings::Cloud* cloud = s.type == kExportTypeDropbox       ? &s.dropbox
                                       : s.type == kExportTypeGoogleDrive ? &s.googleDrive
                                                                          : nullptr;
  // The cloud panels start from the file's own path and name, so "/v/clip.mp4" offers "clip.mp4".
  // This has to precede the panel's construction, which hands these settings to them.
  if (cloud) {
    utf8strlcpy(cloud->filePath, s.uploadFilePath, sizeof cloud->filePath);
    LFile::_GetFileNameFromPath(cloud->fileName, s.uploadFilePath);
  }
  panel = std::make_unique<UploadSettingsPanel>(s.type, s, "Upload");
  // The owner is set before the windows are created and before a show command runs, because
  // ShowOnly sets the title through this page.
  panel->SetOwnerPage(this, wizard);
  int w = 0, h = 0;
  GetSize(&w, &h);
  panel->CreateInParentSized(this, std::max(w, 1), std::max(h, 1));
  switch (s.type) {
    case kExportTypeYouTube:
      panel->OnCommand(kUploadShowYouTube, 0);
      panel->youTube.StartCategoryLoad();
      break;
    case kExportTypeFlickr:
      panel->OnCommand(kUploadShowFlickr, 0);
      break;
    case kExportTypeDropbox:
      panel->OnCommand(kUploadShowDropbox, 0);
      break;
    case kExportTypeGoogleDrive:
      panel->OnCommand(kUploadShowGoogleDrive, 0);
      break;
    case kExportTypeVimeo:
      panel->OnCommand(kUploadShowVimeo, 0);
      break;
    default:
      break;
  }
  panel->SetPanelRect(0, 0, std::max(w, 1), std::max(h, 1));
  EnableWizardButtons(true);
  if (wizard) wizard->SetFinishText("Upload");
}

void UploadSettingsPage::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (panel && panel->GetHandle()) panel->SetPanelRect(x, y, width, height);
}

// Without a panel there is nothing to check and the page is accepted.
bool UploadSettingsPage::OnOK() { return !panel || Validate(); }

bool UploadSettingsPage::Validate() {
  ExportDialogSettings& s = *m_settings;
  // Stays null when the file is uploaded as it is; otherwise it is the extension of the
  // conversion's output.
  const char* temporaryExtension = nullptr;
  // Decided by the panel's type and not by the settings', which is still Vimeo after a change to
  // YouTube inside the panel.
  switch (panel->type) {
    case kExportTypeYouTube:
      if (!panel->youTube.Validate(s)) return false;
      temporaryExtension = ".mp4";
      break;
    case kExportTypeFlickr:
      if (!panel->flickr.Validate(s.flickr)) return false;
      if (!IsImagePath(s.uploadFilePath)) temporaryExtension = ".avi";
      break;
    case kExportTypeDropbox:
      // Dropbox and Google Drive take the recording itself, so these cases return without
      // reserving an output, and the upload path stays as it is.
      return panel->dropbox.Validate(s.dropbox);
    case kExportTypeGoogleDrive:
      return panel->googleDrive.Validate(s.googleDrive);
    case kExportTypeVimeo:
      if (!panel->vimeo.Commit(s)) return false;
      temporaryExtension = ".mp4";
      break;
    default:
      return false;
  }
  s.type = panel->type;
  if (!temporaryExtension) return true;  // an image goes as it is
  // The conversion's output, reserved only once the choices are accepted,
  // so a refused page leaves neither a stray file nor a changed path.
  char path[260];
  if (!MakeTemporaryExportFile(path, temporaryExtension)) {
    char folder[260], text[400];
    LFile::GetTempFolder(folder);
    snprintf(text, sizeof text, "Could not create a temporary file for the conversion in:\n%s", folder);
    LMessageBoxError(GetHandle(), text, "Error", "OK");
    return false;
  }
  // From here on the path names the conversion's empty output and no longer the recording, so a
  // caller that still needs the recording must have kept its path.
  utf8strlcpy(s.uploadFilePath, path, sizeof s.uploadFilePath);
  return true;
}
