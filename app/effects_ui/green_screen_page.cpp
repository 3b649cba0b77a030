/*
 * Lets the user key a colour out of the camera picture and choose what goes behind it: an image, a
 * video or a solid colour. Commands and colour picks end up in the shared LChromaKeyHelper, which
 * the node made by CreateChromaKeyNode also holds. A built-in background is downloaded once into a
 * private folder and from then on takes the same way as the user's own image, while a video is
 * sampled into sixty pictures. Until OnCreate has run, UpdateControls and Layout do nothing.
 */
#include "app/effects_ui/green_screen_page.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <cstring>

#include "app/options/app_settings.h"
#include "codecs/convert/video_conversion.h"
#include "codecs/image/image_file.h"
#include "core/files/file.h"
#include "core/files/special_folders.h"
#include "core/settings/settings.h"
#include "gui/controls/controls.h"
#include "gui/paint/paint_control.h"
#include "gui/window/file_panels.h"
#include "gui/window/message_box.h"
#include "gui/window/progress_dialog.h"
#include "media/image/image_buffer.h"
#include "media/video/video_frame.h"
#include "net/http_client.h"

// The pull-down list has "Custom Image" at 0, so entry i here is list index i + 1. The file name
// is both the last part of the download address and the name in the local folder. The count of 19
// appears again as the limit in UseBuiltInBackground.
const LBuiltInBackground kLBuiltInBackgrounds[19] = {
    {"Blue Bokeh", "bokeh_blue.jpg"},        {"Green Bokeh", "bokeh_green.jpg"},
    {"Red Bokeh", "bokeh_red.jpg"},          {"Clouds", "clouds.jpg"},
    {"Blue Dots", "dots_blue.jpg"},          {"Green Dots", "dots_green.jpg"},
    {"Purple Dots", "dots_purple.jpg"},      {"Flowers", "flowers.jpg"},
    {"Leaves", "leaves.jpg"},                {"Padded", "padded.jpg"},
    {"Pattern", "pattern.jpg"},              {"Lime Saws", "saws_lime.jpg"},
    {"Sky Saws", "saws_sky.jpg"},            {"Violet Saws", "saws_violet.jpg"},
    {"Striped", "striped.jpg"},              {"Blue TriBand", "tri_band_blue.jpg"},
    {"Orange TriBand", "tri_band_orange.jpg"}, {"Yellow TriBand", "tri_band_yellow.jpg"},
    {"Water", "water.jpg"}};

namespace {

// The file's name with its extension.
std::string BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A progress dialog whose task is a function of the dialog (the job).
class LambdaProgressDialog : public LProgressDialog {
 public:
  // The callers take 0 from Run as success, so a task returns 0 when it is done. Tasks capture the
  // caller's locals by reference, which relies on Run coming back after the task is over.
  LambdaProgressDialog(const char* title, std::function<unsigned(LProgressDialog&)> task)
      : LProgressDialog(title), m_task(std::move(task)) {}
  unsigned RunTask() override { return m_task(*this); }

 private:
  std::function<unsigned(LProgressDialog&)> m_task;
};

// Fetches url into folder/name through a part file beside it, which is used
// only when it is no larger than the limit and decodes as an image.
// 0 done, 1 cancelled, 2 failed.
int FetchBackground(LProcessInterface& job, const std::string& url, const std::string& folder,
                    const std::string& name) {
  // The part file keeps the extension: the image reader goes by it.
  const std::string part = folder + "/.partial-" + name, path = folder + "/" + name;
  int r = LHttpsDownloadToFile(job, url.c_str(), part.c_str(), false, LHttpLimits{uint64_t(kLBackgroundMaxBytes)});
  if (r == 0) {
    // The limit was given to the download already; here the file itself is measured. The picture
    // is decoded just to prove that it can be, and check is dropped afterwards.
    struct stat st;
    LImageBuffer check;
    if (stat(part.c_str(), &st) != 0 || st.st_size <= 0 || st.st_size > kLBackgroundMaxBytes ||
        LoadImageFile(check, part.c_str(), 3000) == 0 || !check.IsValid())
      r = 2;
  }
  // A rename within one folder happens in one step, so a file at path is a complete picture that
  // has been decoded once. UseBuiltInBackground relies on this when it takes an existing file
  // without a new download.
  if (r == 0 && rename(part.c_str(), path.c_str()) != 0) r = 2;
  if (r != 0) unlink(part.c_str());
  return r;
}

}  // namespace

std::string LBackgroundsBaseUrl() {
  char url[1024] = {};
  (void)_LUserSettingGetString("Services", "BackgroundsUrl", "", url);  // missing: no address
  // The scheme is eight characters long, and url[8] must hold something after it. A bare scheme,
  // another scheme and a missing setting all give "", which callers take as no address.
  if (strncmp(url, "https://", 8) != 0 || !url[8]) return {};
  return url;
}

std::string LBackgroundsFolder() {
  char caches[260] = {};
  GetUserSpecialFolder(caches, LFolderKindCaches, "");
  // Trailing slashes go first, because parent_path of "/a/b/" is "/a/b" itself and not "/a". A
  // lone "/" is kept.
  std::string base = caches;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base.empty()) return {};
  // The caches folder and the folder in it are the program's own (0700).
  std::error_code error;
  const std::filesystem::path parent = std::filesystem::path(base).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  // A folder that is already there is no failure. The error from create_directories is not looked
  // at, since a parent that is still missing makes this mkdir fail.
  if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return {};
  const std::string folder = base + "/Backgrounds";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st;
  // EEXIST also comes for a file or a link, so the kind is checked now. lstat looks at the name
  // itself, so a link to a folder is refused, and so is a folder of another user.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  if ((st.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0) return {};
  return folder;
}

LChromaKeyEffectPanel::LChromaKeyEffectPanel(std::shared_ptr<LChromaKeyHelper> helper) : m_helper(std::move(helper)) {}

// The eyedropper's callbacks hold this page's address, so it is cancelled before the page goes.
LChromaKeyEffectPanel::~LChromaKeyEffectPanel() {
  if (m_eyedropper) m_eyedropper->Cancel();
}

// Creates the controls, fills them from the shared helper and sets m_created last. Until then
// UpdateControls and Layout return at once, so they do not touch a control that does not exist
// yet.
void LChromaKeyEffectPanel::OnCreate() {
  m_background.Attach(this);
  m_background.SetColor(QColor(75, 75, 75));
  CreateCheckBox(kEnable, "Enable");
  SetControlToolTip(kEnable, "Toggle to enable/disable green screen effect", nullptr, 0);
  CreateStaticText(kOptionsLabel, "Background Options:");
  ShowControl(kOptionsLabel, false);
  CreateRadioButtonNewGroup(kImage, "Image:");
  CreatePullDownList(kBackgroundList);
  AddPullDownListItem(kBackgroundList, "Custom Image");
  for (const LBuiltInBackground& b : kLBuiltInBackgrounds) AddPullDownListItem(kBackgroundList, b.title);
  SelectPullDownListItem(kBackgroundList, 0);
  SetPullDownListCommand(kBackgroundList, kCmdBackgroundList);
  LTextInputFlags readOnly;
  readOnly.flags[5] = true;
  CreateEdit(kImageFile, readOnly);
  CreatePushButton(kBrowse, "...");
  SetControlToolTip(kBrowse, "Browse Background Image", nullptr, 0);
  CreateRadioButton(kVideo, "Video:");
  CreateEdit(kVideoFile, readOnly);
  CreatePushButton(kBrowseVideo, "...");
  SetControlToolTip(kBrowseVideo, "Browse video background", nullptr, 0);
  CreateRadioButton(kSolidColor, "Solid Color:");
  CreateStaticText(kGreenScreenLabel, "Green Screen:");
  ShowControl(kGreenScreenLabel, false);
  CreateStaticText(kReplaceLabel, "Replace:");
  LButtonStyle image;
  image.kind = 1;
  CreateImageButton(kEyedropper, image);
  SetButtonImageResource(kEyedropper, 339);
  SetControlToolTip(kEyedropper, "Choose the color to replace from the monitor itself", nullptr, 0);
  CreateStaticText(kThresholdLabel, "Threshold:");
  CreateTrackBar(kThreshold);
  SetTrackBarRange(kThreshold, 1, 100);
  SetTrackBarCommand(kThreshold, kThreshold);
  CreateStaticText(kThresholdValue, "");
  const LChromaKeyEffectSettings& s = *m_helper->GetSettings();
  const struct {
    int id;
    LColorPickerControl* control;
    LGuiColor colour;
    const char* tip;
  } swatches[] = {{kBackgroundColor, &m_backgroundColor, s.backgroundColor, "Choose background color"},
                  {kKeyColor, &m_keyColor, s.keyColor, "Choose color to replace"}};
  for (const auto& w : swatches) {
    if (LCreatePaintControlView(this, w.id, 0, 0, 1, 1)) (void)w.control->Create(this, w.id);  // no view: no swatch
    w.control->SetColor(w.colour);
    w.control->observer = this;
    SetControlToolTip(w.id, w.tip, nullptr, 0);
  }
  SetCheck(kEnable, m_helper->IsEnabled());
  CheckRadioButton(kImage, kSolidColor, m_mode == 0 ? kImage : kSolidColor);
  SetCheck(kVideo, m_mode == 2);
  // The reverse of SetTolerance, which is given slider positions: the stored tolerance is divided
  // by the step and rounded, so 12.6 steps show as 13. The clamp keeps the result in the slider's
  // range of 1 to 100.
  const int step = std::clamp(int(s.tolerance / kChromaToleranceStep + 0.5), 1, 100);
  SetTrackBarPos(kThreshold, step);
  if (s.backgroundPath[0]) SetEditText(kImageFile, BaseName(s.backgroundPath).c_str());
  m_created = true;
  UpdateControls();
}

// Takes down the page but leaves the helper's settings as they are. With m_created cleared, later
// calls skip the edit fields and swatches that are gone.
void LChromaKeyEffectPanel::OnDestroy() {
  if (m_eyedropper) m_eyedropper->Cancel();
  m_eyedropper = nullptr;
  m_background.Detach();
  m_created = false;
}

void LChromaKeyEffectPanel::UpdateControls() {
  if (!m_created) return;
  // The key applies to cameras: with the screen as the device and no
  // camera overlay there is nothing to key.
  char device[260] = {};
  (void)_LUserSettingGetString("background", "device", "", device);  // missing: no device yet
  const bool usable =
      SettingsReadFlagDefaultOff("WebcamOverlay", "Enable") || strncmp(device, "KOVScreenCapture", 16) != 0;
  EnableControl(kEnable, usable);
  // The box and the helper have to change together, so ApplyEnable is called here too. With the
  // box now empty it shows no bubble.
  if (!usable && GetCheck(kEnable)) {
    SetCheck(kEnable, false);
    ApplyEnable();
  }
  char text[8];
  snprintf(text, sizeof(text), "%d", GetTrackBarPos(kThreshold));
  SetControlText(kThresholdValue, text);
  const bool on = GetCheck(kEnable);
  for (int id : {int(kOptionsLabel), int(kImage), int(kSolidColor), int(kKeyColor), int(kReplaceLabel),
                 int(kEyedropper), int(kThresholdLabel), int(kThreshold), int(kThresholdValue),
                 int(kGreenScreenLabel), int(kVideo)})
    EnableControl(id, on);
  const bool image = GetCheck(kImage), video = GetCheck(kVideo);
  EnableControl(kBackgroundList, on && image);
  EnableControl(kImageFile, on && image);
  EnableControl(kBrowse, on && image && GetPullDownListSelection(kBackgroundList) == 0);
  EnableControl(kVideoFile, video);
  EnableControl(kBrowseVideo, on && video);
  EnableControl(kBackgroundColor, on && GetCheck(kSolidColor));
}

void LChromaKeyEffectPanel::ApplyEnable() {
  m_helper->SetEnabled(GetCheck(kEnable));
  if (GetCheck(kEnable) && !SettingsReadFlagDefaultOff("WebcamOverlay", "Enable"))
    ShowBubbleTip(GetBubbleTip(), kEnable, "Use green screen effects on your webcam recording or camera overlay");
}

// Handled commands end with a refresh of the controls; others go to the base page and return
// without one. m_mode is the background the user picked, while the helper's mode is the one in
// use. The two differ while a chosen video has no pictures yet.
void LChromaKeyEffectPanel::OnCommand(uint32_t command, uint32_t detail) {
  switch (int(command)) {
    case kEnable:
      ApplyEnable();
      break;
    case kImage:
      m_mode = 0;
      m_helper->SetMode(0);
      break;
    case kSolidColor:
      m_mode = 1;
      m_helper->SetMode(1);
      break;
    case kVideo:
      // Without pictures the key keeps its mode until a video is loaded.
      m_mode = 2;
      if (m_helper->HasBackgroundFrames()) m_helper->SetMode(2);
      break;
    case kBrowse:
      BrowseImage();
      break;
    case kBrowseVideo:
      BrowseVideo();
      break;
    case kEyedropper:
      BeginEyeDropper();
      break;
    case kCmdBackgroundList:
      (void)UseBuiltInBackground(GetPullDownListSelection(kBackgroundList));  // a failure leaves it all as it was
      break;
    case kThreshold:
      m_helper->SetTolerance(GetTrackBarPos(kThreshold));
      break;
    default:
      MovraEffectPage::OnCommand(command, detail);
      return;
  }
  UpdateControls();
}

// Both swatches report here, and the view's tag, compared with the control id, tells which one it
// was.
void LChromaKeyEffectPanel::OnColorPicked(LViewRef view) {
  if (LGetViewTag(view) == kKeyColor)
    m_helper->SetKeyColour(m_keyColor.GetColor());
  else
    m_helper->SetBackgroundColour(m_backgroundColor.GetColor());
}

void LChromaKeyEffectPanel::BeginEyeDropper() {
  if (m_eyedropper) m_eyedropper->Cancel();
  m_eyedropper = LScreenEyedropper::Open(
      [this](QPointF global) {
        // Qt's global points are device-independent; the screen's pixels
        // are the backing scale times them.
        const double scale = GetBackingScale();
        // Cleared first, so that EndEyeDropper finds no eyedropper and does not cancel the one
        // whose callback is running. With a scale of 2 the point (100, 40) becomes pixel (200,
        // 80).
        m_eyedropper = nullptr;
        EndEyeDropper(int(global.x() * scale + 0.5), int(global.y() * scale + 0.5));
      },
      [this] { m_eyedropper = nullptr; });
}

void LChromaKeyEffectPanel::EndEyeDropper(int x, int y) {
  if (m_eyedropper) m_eyedropper->Cancel();
  m_eyedropper = nullptr;
  // The pixel under the pointer, on whichever display it is: the grab's
  // origin is the global pixel space's, with no work-area offset.
  LGuiColor colour;
  if (!LSampleScreenPixel(x, y, colour)) return;
  m_helper->SetKeyColour(colour);
  if (m_created) m_keyColor.SetColor(colour);
}

// Decodes and converts before anything is stored, so a failure leaves the old background in use.
// After that the shown name, the helper's path, the BGRA picture and mode 0 are set one after the
// other.
bool LChromaKeyEffectPanel::LoadBackgroundImage(const char* path) {
  LImageBuffer image;
  if (LoadImageFile(image, path, 3000) == 0 || !image.IsValid()) {
    LMessageBoxInfo info(GetHandle(), "Unable to load image.", "Image Format Unknown");
    (void)LMessageBox(info);  // one button: nothing to decide
    return false;
  }
  LImageBuffer bgra;
  if (image.GetPixelFormat() == kLPixelFormatBGRA32) {
    bgra.TakeFrom(image);
  } else if (!bgra.Allocate(LImageFormat(kLPixelFormatBGRA32, image.GetWidth(), image.GetHeight())) ||
             !bgra.ConvertFrom(image)) {
    return false;
  }
  if (m_created) SetEditText(kImageFile, BaseName(path).c_str());
  snprintf(m_helper->GetSettings()->backgroundPath, sizeof(m_helper->GetSettings()->backgroundPath), "%s", path);
  m_helper->SetBackgroundImage(bgra);
  m_helper->SetMode(0);
  return true;
}

// Index 3 means entry 2 of the table. A file already in the folder is loaded without the network;
// otherwise it is downloaded first, and the address setting matters only then.
bool LChromaKeyEffectPanel::UseBuiltInBackground(int index) {
  if (index < 1 || index > 19) return false;
  const LBuiltInBackground& b = kLBuiltInBackgrounds[index - 1];
  const std::string folder = LBackgroundsFolder();
  if (folder.empty()) return false;
  const std::string path = folder + "/" + b.fileName;
  if (!FileExists(path)) {
    // Without an address the choice fails as a failed download does.
    const std::string base = LBackgroundsBaseUrl();
    if (base.empty()) return false;
    const std::string url = base + (base.back() == '/' ? "" : "/") + b.fileName;
    LambdaProgressDialog progress("Downloading", [&url, &folder, &b](LProgressDialog& job) {
      job.SetStatus("Downloading Background", 0);
      return unsigned(FetchBackground(job, url, folder, b.fileName));
    });
    progress.parentWindow = this;
    if (progress.Run(GetHandle()) != 0 || !FileExists(path)) return false;
  }
  return LoadBackgroundImage(path.c_str());
}

// Works in two steps, each behind its own progress dialog: open the file, then sample it. The name
// is shown before the first step, so it changes even when the file turns out to be no video.
bool LChromaKeyEffectPanel::LoadBackgroundVideo(const char* path) {
  if (m_created) SetEditText(kVideoFile, BaseName(path).c_str());
  InputFileJob input(path, true, false);
  LambdaProgressDialog opening("Opening", [&input](LProgressDialog& job) {
    job.SetStatus("Opening the video file to display...", 0);
    job.SetProgressIndeterminateOn();
    return unsigned(input.Run(&job));
  });
  opening.parentWindow = this;
  if (opening.Run(GetHandle()) != 0 || input.video.IsNull() || !input.video.IsOK()) return false;
  const LVideoSourcePtr video = input.video;
  LambdaProgressDialog sampling("Processing", [this, &video](LProgressDialog& job) {
    job.SetStatus("Processing video background", 0);
    // Sixty samples spread evenly from the start: a clip of 3 seconds gives one every 50 ms, the
    // last at 2.95 s. A duration of zero or less gives step 0.
    const int64_t step = std::max<int64_t>(video.GetDuration(), 0) / 60;
    for (int i = 0; i < 60; ++i) {
      if (job.IsToStop()) return 1u;
      (void)video.Seek(i * step);  // a source that cannot seek gives its next picture
      LVideoFrame frame;
      // A picture that cannot be read leaves its place empty.
      if (video.ReadFrame(&job, frame, 2000) && frame.IsValid()) m_helper->SetBackgroundFrame(i, frame.GetImage());
      job.SetProgress(double(i + 1) / 60.0);
    }
    return 0u;
  });
  sampling.parentWindow = this;
  (void)sampling.Run(GetHandle());  // a cancel keeps the pictures read so far
  if (m_helper->HasBackgroundFrames()) m_helper->SetMode(2);
  return true;
}

void LChromaKeyEffectPanel::BrowseImage() {
  char path[4096] = {}, folder[4096] = {}, pictures[4096] = {};
  snprintf(path, sizeof(path), "%s", m_helper->GetSettings()->backgroundPath);
  LFile::GetUserPicturesFolder(pictures);
  (void)_LUserSettingGetString("OverlayEffect", "SourceDir", pictures, folder);  // missing: Pictures
  // Pairs of a title and its patterns, each part ended by a zero byte, with an empty part to close
  // the list.
  static const char kFilter[] = "Image Files\0*.bmp;*.tga;*.icns;*.jpeg;*.jpg;*.png\0All Files\0*.*\0";
  if (!LFileOpenDialog(GetHandle(), path, "Locate Image File", folder, kFilter, "bmp", nullptr, nullptr)) return;
  (void)LoadBackgroundImage(path);  // a failure has told the user
}

void LChromaKeyEffectPanel::BrowseVideo() {
  char path[4096] = {}, folder[4096] = {};
  GetUserSpecialFolder(folder, LFolderKindMovies, "Movies");
  static const char kFilter[] =
      "Video Files\0*.mp4;*.mov;*.m4v;*.avi;*.mkv;*.webm;*.wmv;*.asf;*.flv;*.mpg;*.mpeg\0All Files\0*.*\0";
  if (!LFileOpenDialog(GetHandle(), path, "Locate Video File", folder, kFilter, "mp4", nullptr, nullptr)) return;
  if (SettingsGetRecordingMotionDetection()) {
    SettingsSetRecordingMotionDetection(false);
    LMessageBoxInfo info(GetHandle(), "Change in background will be falsely detected as motion. Setting motion "
                                      "detection to off",
                         "Motion Detection Conflict");
    (void)LMessageBox(info);  // one button: nothing to decide
  }
  (void)LoadBackgroundVideo(path);  // a failure changes nothing but the name shown
  ShowCountedHint("GreenScreenVideoInfoCount", kVideoFile,
                  "The video background will be compressed and the speed may change.");
}

void LChromaKeyEffectPanel::ShowCountedHint(const char* key, int id, const char* text) {
  const int shown = LUserSettingGetInt("Settings", key, 0);
  // The stored count lets the hint through at 0, 1, 2 and 3, which makes four times. The fourth
  // stores 4, and from then on this returns before the bubble.
  if (shown > 3) return;
  (void)SettingsStoreInt("Settings", key, shown + 1);  // logged by the store
  ShowBubbleTip(GetBubbleTip(), id, text);
}

// The node gets the shared helper and no copy of the settings, so later changes on this page reach
// a chain already built. An enabled key starts in the mode picked on the page.
LVideoSourcePtr LChromaKeyEffectPanel::CreateChromaKeyNode(const LVideoSourcePtr& upstream) {
  if (m_helper->IsEnabled()) m_helper->SetMode(m_mode);
  return LVideoSourcePtr(new LChromaKeySource(upstream, m_helper));
}

void LChromaKeyEffectPanel::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!m_created) return;
  const double ux = GetCharWidthPixels(), uy = GetCharHeightPixels();
  // Sizes follow the font, and + 0.5 rounds them. At a width of 560 with g = 10, r is 540, t is
  // 270 and v is 216, so the second column, c, starts 216 to the right of x.
  const int g = int(1.25 * ux + 0.5), h = int(1.23 * uy + 0.5), m = int(0.59 * uy + 0.5);
  const int r = width - 2 * g, t = r / 2, v = 4 * t / 5, c = x + v;
  MoveControl(kEnable, x, y, GetCheckBoxWidth(kEnable) + g + h, h);
  // The image row: the radio button and the list of backgrounds.
  MoveControl(kImage, x, y + h + m - m / 4, v, h);
  MoveControl(kBackgroundList, c, y + h + m, std::max(1, std::min(6 * t / 5, width - c - g / 2)), h);
  // A name field with its browse button, kept inside the page.
  const int browseW = std::max(r / 8, GetPushButtonWidthForText("..."));
  // The button's place is settled first and kept g / 2 away from the right edge. The field takes
  // what is left, and max keeps its width from falling below 1 in a narrow page.
  const int browseX = std::min(c + t - g, width - browseW - g / 2);
  const auto fileRow = [&](int field, int button, int rowY) {
    MoveControl(field, c, rowY, std::max(1, browseX - c - g / 2), h + 1);
    MoveControl(button, browseX, rowY, browseW, h);
  };
  const int y1 = y + 2 * m + 2 * h;
  fileRow(kImageFile, kBrowse, y1);
  const int y2 = y1 + m + h;
  MoveControl(kVideo, x, y2 - m / 4, v, h);
  fileRow(kVideoFile, kBrowseVideo, y2);
  const int y3 = y2 + m + h;
  MoveControl(kSolidColor, x, y3 - m / 4, v, h + 3);
  MoveControl(kBackgroundColor, c, y3, r / 4, h);
  const int y4 = y3 + 2 * m + h;
  MoveControl(kReplaceLabel, x, y4 + m / 2, v, h);
  MoveControl(kKeyColor, c, y4, r / 4, h);
  const int pickW = std::max(r / 8, int(1.5 * h));
  MoveControl(kEyedropper, std::min(c + r / 4 + g, width - pickW - g / 2), y4 - h / 4, pickW, int(1.5 * h));
  const int k = int(1.29 * uy + 0.5);
  const int y5 = y4 + h + m + h / 4;
  MoveControl(kThresholdLabel, x, y5 + m / 2, v, k);
  MoveControl(kThreshold, c, y5, std::max(1, t), k);
  MoveControl(kThresholdValue, c + t + g / 2, y5 + m / 3, g + r / 8, k);
  SetContentHeight(width, height, y5 + 2 * m + k - y);
  // The eyedropper's hint, once per page and at most four times in all.
  if (GetCheck(kEnable) && m_eyedropperHintDue) {
    m_eyedropperHintDue = false;
    ShowCountedHint("GreenScreenEyeDropperCount", kEyedropper, "Click here to select the color to remove");
  }
}
