// Window messages of the main window, the Options sheet with the suspension
// around it, settings changes, the removal of the recording's sound device,
// and the capture-source steps that go with them.
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/main/live_preview.h"
#include "app/effects_ui/effect_panel.h"
#include "app/main/main_dialog.h"
#include "app/main/message_box.h"
#include "app/options/app_settings.h"
#include "core/files/file.h"
#include "core/files/output_file.h"
#include "core/os/display.h"
#include "core/settings/settings.h"
#include "core/threads/main_queue.h"
#include "app/options/output_naming.h"
#include "app/panels/output_option_panel.h"
#include "app/services/feature_variants.h"
#include "gui/paint/small_controls.h"
#include "gui/window/file_panels.h"
#include "gui/window/geometry.h"
#include "gui/window/menu.h"
#include "gui/window/window_manager.h"
#include "media/sound/sound_moniker.h"
#include "media/video/capture_moniker.h"
#include "media/video/screen_capture.h"
#include "media/video/screen_geometry.h"
#include "platform/sys/pulse/pulse_watch.h"

namespace {

// Receives numbered messages from the main window's panels and preview and turns them into changes
// of the stored settings, the capture rectangle and the running capture. Most changes follow one
// path: store the new value, end a recording if there is one, start the preview again, then store
// the capture mode of the device the recorder now holds. The Options sheet wraps that path in a
// suspend and resume pair that also takes the hot keys away and gives them back. Commands for
// sources, displays, zoom and the actual-size view, and the naming of recordings, build on the
// same settings.
const char kTitle[] = "Movra Video Capture Software";

// True only for a stored "0". A setting that is missing or empty reads as "", so callers treat it
// as not switched off.
bool SettingIsZero(const char* key) {
  char text[260];
  _LUserSettingGetString("Settings", key, "", text);
  return strcmp(text, "0") == 0;
}

}  // namespace

// ------------------------------------------------------------ helpers --

LPixelPoint LMapPreviewPointToFrame(int x, int y, int width, int height, int frameWidth, int frameHeight) {
  // Stays at its initial value when a size is unknown; the checks below return it before any
  // division.
  LPixelPoint point;
  if (width <= 0 || height <= 0 || frameWidth <= 0 || frameHeight <= 0) return point;
  // The frame's displayed size with its aspect kept, then its place centred
  // in the control: the bars left and right or above and below are not
  // part of the picture.
  int64_t shownWidth = int64_t(height) * frameWidth / frameHeight;
  // First fits the frame to the control's full height, and falls back to the full width if that is
  // too wide. A 640 x 480 frame in a 1000 x 480 control fits at once as 640 x 480; a 1280 x 720
  // frame in 800 x 600 would be 1066 wide, so it becomes 800 x 450.
  int64_t shownHeight = height;
  if (shownWidth > width) {
    shownWidth = width;
    shownHeight = int64_t(width) * frameHeight / frameWidth;
  }
  // Integer division can bring a very long, thin frame down to nothing: a 1 x 1000 frame in a
  // control one pixel high gives a width of 0, which would be a divisor below.
  if (shownWidth <= 0 || shownHeight <= 0) return point;
  const int64_t left = (width - shownWidth) / 2;
  const int64_t top = (height - shownHeight) / 2;
  // Points on the bars are pulled to the nearest edge of the picture. The far edge is included, so
  // x = 990 in the 1000 x 480 example gives 990 - 180 = 810, cut to 640, and the result is the
  // frame width itself, one past the last pixel.
  const int64_t fx = std::clamp<int64_t>(int64_t(x) - left, 0, shownWidth);
  const int64_t fy = std::clamp<int64_t>(int64_t(y) - top, 0, shownHeight);
  point.x = int32_t(frameWidth * fx / shownWidth);
  point.y = int32_t(frameHeight * fy / shownHeight);
  return point;
}

// A mixer moniker is split into the inputs it combines, so losing one of them counts as losing the
// whole. Names are compared in full: "USB Mic" going away must not stop a recording from "USB Mic
// 2". Empty names on either side match nothing.
bool LSoundMonikerWasRemoved(const char* moniker, const std::vector<std::string>& removed) {
  if (!moniker || !moniker[0]) return false;
  std::vector<std::string> names;
  if (LSoundMonikerIsMixer(moniker)) {
    names = LSoundMixerEntries(moniker);
  } else {
    names.emplace_back(moniker);
  }
  for (const std::string& name : names)
    for (const std::string& gone : removed)
      if (!gone.empty() && name == gone) return true;
  return false;
}

// Yields 0, 1, 2 or 4, the numbers SetCaptureSource and the stored capture mode use. The two
// prefixes are 16 characters long and may be followed by parameters; a null moniker falls to 2
// like an ordinary device.
int MainDialog::GetCaptureModeOfMoniker(const char* moniker) {
  if (!moniker) return 2;
  if (strncmp(moniker, "KOVScreenCapture", 16) == 0) return 0;
  if (strncmp(moniker, "KOVIPCamrCapture", 16) == 0) return 1;
  return LIsMuxedCaptureDevice(moniker) ? 4 : 2;
}

void MainDialog::AdjustSoundChannelsForDevice(VideoOutputSettings& settings) {
  // Only one system's stereo mixer device needs this; its name never
  // appears here, but a stored moniker of it still counts.
  static const char kStereoDevice[] =
      "@device:cm:{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\wave:{57807EDE-FC06-484D-AEE8-3908C8BFCFCB}";
  // Only a stored "0" opts out here; with the setting missing the device is still checked.
  if (SettingIsZero("CaptureSoundFromMic")) return;
  char moniker[260];
  _LUserSettingGetString("Settings", "SoundMoniker", "", moniker);
  // The device name may stand anywhere within the moniker. The count is only raised, from 1 to 2,
  // so a larger one is kept.
  if (strstr(moniker, kStereoDevice) && settings.channelCount < 2) settings.channelCount = 2;
}

// ------------------------------------------------------------ messages --

void MainDialog::OnMessage(uint32_t code, intptr_t x, intptr_t y, void* record) {
  // What x, y and record mean depends on the code. Where record or y carries an allocated object,
  // the case that handles it must free it, even when it has no use for the contents.
  switch (code) {
    case 1:
      // The recording area panel changed the area.
      if (CaptureModeNow() == 0) {
        LRectangle stored;
        SettingsGetScreenCaptureRect(&stored);
        // Noting the rectangle as applied keeps ApplyCaptureRectangle from restarting the capture
        // a second time for the same area.
        if (x == 1) {
          LSetGlobalCaptureRect(stored);
          m_lastAppliedRect = stored;
        }
        SettingsSetCaptureMonitorFromRect(&stored);
      }
      ApplyNewSoundSettings();
      break;
    case 6:
      EndRecording(true);
      Show(false);
      break;
    case 7:
      Show(true);
      break;
    case 8:
    case 9:
      SetSoundCaptureEnabled(code == 8 ? 1 : 0);
      break;
    case 10:
      if (IsRecording() || IsPaused()) {
        LMessageBoxRequest request{
            "If you continue, your recording will be stopped. Are you sure you want to apply these new sound settings?",
            "Settings",
            "",
            {"Continue and apply new sound settings", "Cancel"},
            0,
            false};
        // Any answer but 1, the first button, leaves the recording and its sound as they are.
        if (LShowMessageBox(this, request) != 1) break;
      }
      ApplyNewSoundSettings();
      break;
    case 11:
      // A right click on the preview.
      ShowPreviewContextMenu();
      break;
    case 14:
      if (!m_recordingsShown)
        ShowPreviewMessage(
            "Can't render preview\n\nPlease capture at lower resolution, or use Video Options to shrink the output "
            "size",
            3);
      // The failure is counted even when the recordings view hides the message.
      SettingsStoreInt("UsageStats", "displayerror", LUserSettingGetInt("UsageStats", "displayerror", 0) + 1);
      SetTimer(20, 2000);
      break;
    case 15:
    case 16:
      if (QWidget* view = GetControlView(kCtlLivePreview)) view->update();
      break;
    case 19:
      ShowMonitorMenu();
      break;
    case 20:
      // A double click on the selection map: the recording area panel's
      // area selection.
      if (!IsRecording()) PostCommand(8003);
      break;
    case 21:
      CenterCaptureRectOn(int(x), int(y));
      break;
    case 22:
      m_followMouse.CenterOn(int(x), int(y));
      break;
    case 23: {
      // Takes ownership, so the rectangle is freed on each way out of this case.
      std::unique_ptr<LRectangle> rect(static_cast<LRectangle*>(record));
      if (!rect) break;
      LSetGlobalCaptureRect(*rect);
      m_lastAppliedRect = *rect;
      SettingsSetScreenCaptureRect(rect.get());
      m_followMouse.SetRect(*rect);
      // The new size becomes the base that ZoomedCaptureRect scales from. The zoom therefore has
      // to go back to 100 in the member, in the settings and in the mouse follower, or the fresh
      // selection would be scaled by the old percentage.
      SettingsSetScreenSelectionSize(rect->GetWidth(), rect->GetHeight());
      m_zoomPercent = 100;
      SettingsStoreInt("Settings", "Zoom", 100);
      m_followMouse.SetZoom(100);
      break;
    }
    case 27: {
      if (CaptureModeNow() == 0) ApplyFollowCursor();
      const int size[2] = {int(x), int(y)};
      SettingsSetSourceFrameSize(size);
      UpdateControls();
      break;
    }
    case 28:
      // Nothing uses the rectangle of this message, but it still has to be freed here.
      delete static_cast<LRectangle*>(record);
      break;
    case 36: {
      // A window to record: its bounds become the capture area.
      SettingsSetScreenCaptureWindow(uint64_t(x));
      LRectangle bounds;
      LCaptureScreen screen;
      // The window's number and bounds are stored only if its bounds can be read; otherwise the
      // earlier capture rectangle stays.
      if (x > 0 && LGetWindowBoundsInPixels(bounds, screen, int32_t(x))) {
        SettingsStoreInt("Settings", "ScreenCaptureWindowID", int(x));
        SettingsSetScreenCaptureRect(&bounds);
        LSetGlobalCaptureRect(bounds);
      }
      break;
    }
    case 32:
      OpenOptions(0, 1);
      break;
    case 37:
    case 38:
    case 39: {
      // A point on the preview becomes a point of the frame for the
      // caption's placement.
      int width = 0, height = 0;
      if (QWidget* view = GetControlView(kCtlLivePreview)) {
        width = view->width();
        height = view->height();
      }
      int size[2] = {0, 0};
      SettingsGetSourceFrameSize(size);
      // With no preview view the width and height are still 0, and the mapping then returns its
      // default point. The point is kept even when no effect panel is open to receive it.
      m_captionPoint = LMapPreviewPointToFrame(int(x), int(y), width, height, size[0], size[1]);
      if (m_effectPanel) {
        if (code == 37)
          m_effectPanel->BeginCaptionDrag(m_captionPoint.x, m_captionPoint.y);
        else if (code == 38)
          m_effectPanel->EndCaptionDrag(m_captionPoint.x, m_captionPoint.y);
        else
          m_effectPanel->MoveCaptionDrag(m_captionPoint.x, m_captionPoint.y);
      }
      break;
    }
    case 53:
      RestartCapture();
      break;
    case 54:
      OnCountdownFinished();
      break;
    case 57:
      UpdateControls();
      break;
    case 58:
    case 59: {
      const int part = code == 58 ? 0 : 1;
      // Modes above 1 have one sound switch, so both messages flip the stored "CaptureSound".
      // Screen and network camera modes toggle a single input of the running recorder instead and
      // store nothing.
      if (CaptureModeNow() > 1) {
        // Reads the state before the flip: a stored "0" means sound is off now and goes on,
        // anything else goes off.
        const bool on = SettingIsZero("CaptureSound");
        SettingsStoreText("Settings", "CaptureSound", on ? "1" : "0");
        SetSoundCaptureEnabled(on ? 1 : 0);
      } else if (m_recorder.IsRunning()) {
        // Input 2 follows input 1 while sound from mouse clicks is switched on, so the two are
        // toggled together.
        m_recorder.ToggleSoundInput(part);
        if (part == 1 && SettingsReadFlagDefaultOff("Settings", "CaptureSoundFromMouseClicks"))
          m_recorder.ToggleSoundInput(2);
      }
      break;
    }
    case 41:
      ToggleOptions();
      break;
    case 43:
      // The floating controls show or hide their parts (sound, mute).
      m_previewMessages.floatingControlFlags = int(x);
      break;
    case 49:
      // The displayed rectangle is the record, the frame size a pair of ints
      // behind y; the receiver frees both.
      OnPreviewFrameGeometry(static_cast<LRectangle*>(record), reinterpret_cast<int*>(y));
      break;
    case 50:
      // A nonzero x only clears the selection on the preview; zero switches the overlay itself
      // off.
      if (x) {
        m_previewMessages.overlayRectCleared = true;
        m_previewMessages.shown = LRectangle();
        if (m_preview) m_preview->ClearSelection();
      } else {
        // The inset's close button: the overlay goes off.
        m_previewMessages.overlayCalls.push_back("enable 0");
        m_webcamPanel->EnableOverlay(false);
      }
      break;
    case 51:
      m_previewMessages.overlayCalls.push_back("move " + std::to_string(x) + " " + std::to_string(y));
      m_webcamPanel->MoveOverlayBy(int(x), int(y));
      break;
    case 52:
      m_previewMessages.overlayCalls.push_back("resize " + std::to_string(x) + " " + std::to_string(y));
      m_webcamPanel->ResizeOverlayBy(int(x), int(y));
      break;
    case 61:
      UpdateWebcamOverlayButtonImage();
      break;
    case 135:
      // The webcam overlay section of the effect panel opens or closes.
      ShowEffectSection(135, false);
      break;
    case 62:
      m_previewMessages.overlayCalls.push_back("placed");
      m_webcamPanel->MarkManuallyPlaced();
      break;
    case 2045:
      // The format, as text, for the output options panel.
      if (record && GetOutputOptionPanel()) GetOutputOptionPanel()->SelectFormat(static_cast<const char*>(record));
      break;
    default:
      break;
  }
}

void MainDialog::OnPreviewFrameGeometry(LRectangle* shown, int* frameSize) {
  // Both records are the receiver's, whatever happens.
  std::unique_ptr<LRectangle> rect(shown);
  // The array form frees with delete[], so the sender has to allocate the two ints with new[].
  std::unique_ptr<int[]> frame(frameSize);
  if (m_shutDown || !rect || !frame) return;
  // An all-zero rectangle is the signal that there is no inset. It returns before the new values
  // are stored, so the last known geometry stays.
  if (rect->left == 0 && rect->top == 0 && rect->right == 0 && rect->bottom == 0) {
    // The inset is gone: no handles on the preview.
    if (m_preview) m_preview->ClearSelection();
    return;
  }
  m_previewMessages.shown = *rect;
  m_previewMessages.overlayRectCleared = false;
  m_previewMessages.frameWidth = frame[0];
  m_previewMessages.frameHeight = frame[1];
  // The width of the shown rectangle as a percentage of the frame width, rounded to nearest by
  // adding half the divisor: 854 of 1280 gives (85400 + 640) / 1280 = 67. A frame without width
  // leaves the old percentage.
  if (frame[0] > 0)
    m_previewMessages.displayScalePercent = int(((int64_t(rect->right) - rect->left) * 100 + frame[0] / 2) / frame[0]);
  if (m_preview) {
    m_preview->SetSourceSize(frame[0], frame[1]);
    m_preview->SetSelectionRect(rect->left, rect->top, rect->right, rect->bottom);
  }
}

void MainDialog::ToggleOptions() {
  m_optionsHidden = !m_optionsHidden;
  SettingsSetControlCollapsed(m_optionsHidden);
  // The button shows where the options go next.
  for (const auto& part : m_previewParts)
    if (auto* button = dynamic_cast<LPaintControlCollapseButton*>(part.get())) {
      button->collapsed = !m_optionsHidden;
      button->Invalidate();
    }
  if (QWidget* view = GetControlView(kCtlCollapse))
    view->setToolTip(m_optionsHidden ? "Show more options" : "Hide options");
  LayoutControls();
}

void MainDialog::UpdateWebcamOverlayButtonImage() {
  // Without this test code the image is -1. Otherwise the number depends on the stored "Enable":
  // 600 for any text except "0", 741 for "0" or nothing.
  if (!LSplitTestIsCodeOn("Sraj")) {
    m_previewMessages.webcamButtonImage = -1;
    return;
  }
  char text[260];
  _LUserSettingGetString("WebcamOverlay", "Enable", "", text);
  m_previewMessages.webcamButtonImage = text[0] && strcmp(text, "0") != 0 ? 600 : 741;
}

// ------------------------------------------------------ Options sheet --

bool MainDialog::OpenOptions(int page, int arg) {
  (void)arg;
  // Asked before anything is suspended, so a refusal leaves the recording, the preview and the hot
  // keys untouched.
  if (IsRecording() || IsPaused()) {
    LMessageBoxRequest request{
        "If you continue, your recording will be stopped. Are you sure you want to change settings?",
        "Settings",
        "",
        {"Continue and Change Settings", "Cancel"},
        0,
        false};
    if (LShowMessageBox(this, request) != 1) return false;
  }
  // Fails when the settings are already suspended, which keeps a second sheet from opening over
  // the first, for example when a sound device goes away while Options is showing.
  if (!SuspendForSettings(true)) return false;
  bool keysChanged = false;
  // The first number asks for the network camera alone, the second is the
  // page (OpenOptions(1, 0) when no network camera URL is stored).
  const bool ok = ShowOptionsDialog(GetHandle(), &keysChanged, this, arg, page != 0);
  // Runs even when the dialog was not confirmed: this call is what ends the suspension, registers
  // the hot keys again and brings the preview back.
  ApplySettingsChanges(keysChanged);
  return ok;
}

// Returns false if a suspension is already in force, and that caller must not resume, since the
// suspension belongs to someone else. Each true result needs one ResumeAfterSettings, or the hot
// keys stay unregistered and later attempts are refused.
bool MainDialog::SuspendForSettings(bool stopRecording) {
  if (m_settingsSuspended) return false;
  m_settingsSuspended = true;
  RemoveNotification();
  UnregisterHotKeys();
  if (stopRecording) {
    if (IsRecording() || IsPaused()) EndRecording(true);
    StopPreview();
  }
  return true;
}

void MainDialog::ResumeAfterSettings(bool restartPreview) {
  // Cleared first, so the window counts as resumed whether or not the preview is restarted.
  m_settingsSuspended = false;
  if (restartPreview && !m_shutDown) {
    StartPreview();
    // Read after StartPreview, so that the stored mode follows the device the recorder holds now
    // and not the one from before the suspension.
    SettingsSetCaptureMode(GetCaptureModeOfMoniker(m_recorder.GetVideoDevice().moniker.GetText()));
    UpdateControls();
  }
  RegisterHotKeys();
}

void MainDialog::ApplySettingsChanges(bool keysChanged) {
  m_soundCapture = SettingIsZero("CaptureSound") ? 0 : 1;
  // The map has to be rebuilt before ResumeAfterSettings registers the hot keys again.
  if (keysChanged) BuildKeyToCommandMap();
  UpdateControls();
  SetTimer(6, 800);
  // A scheduled recording gets its hot keys back, but the preview is not restarted here.
  if (m_scheduledRecording) {
    ResumeAfterSettings(false);
    return;
  }
  // The rectangle goes to the program-wide one before the preview starts again below.
  if (keysChanged && CaptureModeNow() == 0) {
    LRectangle stored;
    if (SettingsGetScreenCaptureRect(&stored) || SettingsGetLoadLastSelection()) LSetGlobalCaptureRect(stored);
  }
  ResumeAfterSettings(true);
  UpdateControlTooltips();
}

// The general restart of the capture, used for area changes as well as for sound. It ends a
// running recording without asking, so callers that want a confirmation, such as message 10, must
// ask first. Hot keys are left alone, unlike in RestartCapture.
void MainDialog::ApplyNewSoundSettings() {
  if (IsRecording() || IsPaused()) EndRecording(true);
  StartPreview();
  SettingsSetCaptureMode(GetCaptureModeOfMoniker(m_recorder.GetVideoDevice().moniker.GetText()));
  UpdateControls();
}

void MainDialog::CenterCaptureRectOn(int x, int y) {
  LRectangle stored;
  SettingsGetScreenCaptureRect(&stored);
  const int width = stored.GetWidth(), height = stored.GetHeight();
  // The right and bottom edges are the left and top plus the full size, so an odd size is kept: a
  // width of 101 centred on 500 runs from 450 to 551. Adding half the width to the centre would
  // lose a pixel.
  LRectangle rect(x - width / 2, y - height / 2, x - width / 2 + width, y - height / 2 + height);
  LRectangle bounds;
  LGetDisplayRect(SettingsGetCaptureMonitor(), bounds);
  // A stored monitor that reports no size, such as one no longer connected, is replaced by display
  // 0; clamping to empty bounds would lose the rectangle.
  if (bounds.GetWidth() <= 0 || bounds.GetHeight() <= 0) LGetDisplayRect(0, bounds);
  rect = LClampRectToBounds(rect, bounds);
  SettingsSetScreenCaptureRect(&rect);
  LSetGlobalCaptureRect(rect);
  // During a recording only the rectangles change; a restart here would end that recording.
  if (!IsRecording() && !IsPaused()) ApplyNewSoundSettings();
  if (QWidget* view = GetControlView(5004)) {
    char tip[200];
    snprintf(tip, sizeof(tip), "Left:%d, Top:%d, Width:%d, Height:%d", rect.left, rect.top, rect.GetWidth(),
             rect.GetHeight());
    view->setToolTip(tip);
  }
}

bool MainDialog::SelectDisplay(int display) {
  if (IsRecording() || IsPaused()) return false;
  if (CaptureModeNow() != 0) SetCaptureSource(0);
  LRectangle rect;
  LGetDisplayRect(display, rect);
  // A display number without a usable rectangle leaves the capture rectangle and selection size as
  // they were.
  if (rect.GetWidth() <= 0 || rect.GetHeight() <= 0) return false;
  LSetGlobalCaptureRect(rect);
  SettingsSetScreenSelectionSize(rect.GetWidth(), rect.GetHeight());
  // The display's own rectangle, not the program-wide one read back: the
  // running preview's capture sets that to each rectangle it grabs, the
  // old one, until it starts again with this one.
  ApplyCaptureRectangle(rect);
  return true;
}

void MainDialog::ApplyCaptureRectangle(const LRectangle& current) {
  // The same rectangle again does nothing, which spares the preview a restart and a running
  // recording its end. The comparison is with the last applied rectangle, so code that applies one
  // by another way should update m_lastAppliedRect too.
  if (current.left == m_lastAppliedRect.left && current.top == m_lastAppliedRect.top &&
      current.right == m_lastAppliedRect.right && current.bottom == m_lastAppliedRect.bottom)
    return;
  m_lastAppliedRect = current;
  // Both settings are stored before the restart, so the new capture starts from them.
  SettingsSetScreenCaptureRect(&current);
  SettingsSetCaptureMonitorFromRect(&current);
  ApplyNewSoundSettings();
}

void MainDialog::RememberCaptureSource() {
  const char* moniker = m_recorder.GetVideoDevice().moniker.GetText();
  std::string name = moniker;
  if (strncmp(moniker, "KOVScreenCapture", 16) == 0) {
    name = "Screen";
  } else if (strncmp(moniker, "KOVIPCamrCapture", 16) == 0) {
    const char* url = strstr(moniker, "&url=");
    // Takes the text between "&url=", which is 5 characters long, and the next "&": from
    // "&url=abc&x=1" it keeps "abc". Without that parameter the whole moniker stays as the name.
    if (url) name = std::string(url + 5).substr(0, strcspn(url + 5, "&"));
  }
  // Longer names are cut to the size of the buffer.
  snprintf(m_captureSourceText, sizeof(m_captureSourceText), "%s", name.c_str());
}

// --------------------------------------------------- sound device removed --

void MainDialog::StartAudioDeviceWatch() {
  if (!m_soundWatch) m_soundWatch = std::make_unique<LPulseSourceWatch>();
  // Makes repeated calls harmless: a watch that is running is kept, and one that failed to start
  // is tried again.
  if (m_soundWatch->IsWatching()) return;
  // Reported on the sound server's thread: the main window hears of it on
  // the main thread, when it still exists.
  const bool started = m_soundWatch->Start(
      [](void*, const char* name) {
        // Copied before posting, because the lambda runs later on another thread and must not
        // depend on the callback's pointer. The window is looked up when it runs instead of being
        // captured, since it may be gone by then.
        const std::string gone = name;
        LPostToMainQueue([gone] {
          if (MainDialog* window = LGetMainDialog(); window && !window->IsShutDown())
            window->OnAudioDeviceRemoved({gone});
        });
      },
      nullptr);
  if (!started) fprintf(stderr, "movra: sound inputs that go away are not noticed: no sound server\n");
}

void MainDialog::OnAudioDeviceRemoved(const std::vector<std::string>& names) {
  char moniker[260];
  _LUserSettingGetString("Settings", "SoundMoniker", "", moniker);
  // Devices other than the chosen one, or the inputs of the chosen mixer, can go away without
  // disturbing anything.
  if (!LSoundMonikerWasRemoved(moniker, names)) return;
  // The capture is stopped before the message box appears, so it does not go on with a missing
  // input while the box waits.
  if (IsRecording() || IsPaused()) {
    EndRecording(true);
  } else {
    StopPreview();
  }
  char text[400];
  // The fixed words take about 77 bytes and the moniker at most 259, so the text fits in 400.
  snprintf(text, sizeof(text), "The current audio device \"%s\" was removed. Please select a new one in Settings.",
           moniker);
  LMessageBoxRequest request{text, "Audio Device Was Removed", "", {"Continue"}, 0, false};
  LShowMessageBox(this, request);
  OpenOptions(0, 1);
}

// ------------------------------------------------------ capture source --

bool MainDialog::ConfirmCaptureModeChange(int mode) {
  const char* name = mode == 0 ? "screen" : mode == 1 ? "network camera" : mode == 2 ? "web camera" : "capture device";
  // Returns true when the switch may go ahead. Unknown modes and the mode already in use pass
  // without a question. Whether a recording is running is not checked here; command 2350 does so
  // before calling.
  if (mode != 0 && mode != 1 && mode != 2 && mode != 4) return true;
  if (mode == CaptureModeNow()) return true;
  char text[300];
  snprintf(text, sizeof(text),
           "If you continue, your recording will be stopped. Are you sure you want to switch to %s capture mode?",
           name);
  LMessageBoxRequest request{text, kTitle, "", {"Continue and Stop Recording", "Cancel"}, 0, false};
  return LShowMessageBox(this, request) == 1;
}

void MainDialog::RestartCapture() {
  if (IsRecording() || IsPaused()) StopRecording();
  // Read once before the capture is torn down, so the same mode is stored and decides about the
  // rectangle.
  const int mode = CaptureModeNow();
  SettingsSetCaptureMode(mode);
  if (mode == 0) {
    LRectangle stored;
    if (SettingsGetScreenCaptureRect(&stored) || SettingsGetLoadLastSelection()) LSetGlobalCaptureRect(stored);
  }
  // The hot keys are away while the recorder is ended and started, and come back only after the
  // preview has been started.
  UnregisterHotKeys();
  EndRecording(true);
  StartPreview();
  SetTimer(6, 800);
  RegisterHotKeys();
  UpdateControls();
}

void MainDialog::TogglePreview(bool forceOn) {
  // With forceOn the preview ends up on whatever was stored; otherwise the stored choice is
  // flipped.
  const bool on = forceOn || !SettingsGetShowRecordingPreview();
  SettingsStoreText("Settings", "ShowRecordingPreview", on ? "1" : "0");
  StartPreview();
  if (GetHandle()) GetHandle()->update();
}

// With resize the window may be changed to make room; without it the window is only measured, and
// timer 21 is set or stopped by the result. m_actualSizeRect is filled only when the picture fits,
// so on the other ways out after measuring the layout uses the whole preview area.
void MainDialog::FitPreviewToActualSize(bool resize) {
  if (!m_actualSize) return;
  QWidget* native = GetNativeWindow();
  if (!native) return;
  // The recording's size: the capture size, or the output size when the
  // output options resize.
  int size[2] = {0, 0};
  SettingsGetSourceFrameSize(size);
  EditOutputSettings options;
  SettingsGetVideoOutputOptions(&options, CaptureModeNow());
  if (options.resize && options.width > 0 && options.height > 0) size[0] = options.width, size[1] = options.height;
  if (size[0] <= 0 || size[1] <= 0) return;
  int minWidth = 0, minHeight = 0, extraWidth = 0, extraHeight = 0;
  // This first call is for the minimum size. The extra space is measured again below, after the
  // layout has run with the actual-size rectangle cleared.
  GetActualSizeMetrics(&minWidth, &minHeight, nullptr, nullptr, nullptr, &extraWidth, &extraHeight);
  // While the view is held the preview is smaller than its area: measure
  // the window around the whole area.
  m_actualSizeRect = LRectangle();
  LayoutControls();
  GetActualSizeMetrics(nullptr, nullptr, nullptr, nullptr, nullptr, &extraWidth, &extraHeight);
  // The extra values are what the window needs around the picture: with 40 and 200, a 1280 x 720
  // recording needs a window of 1320 x 920.
  const int neededWidth = size[0] + extraWidth, neededHeight = size[1] + extraHeight;
  const LPixelRect visible = LGetWindowScreenVisibleRect(GetHandle());
  if (neededWidth > visible.right - visible.left || neededHeight > visible.bottom - visible.top) {
    // Larger than the screen: timer 21 leaves the view (after asking).
    if (resize) {
      // Kept for the window's way back once the view is given up.
      if (m_frameBeforeActualSize.IsEmpty() && native->windowState() == Qt::WindowNoState) {
        const QRect frame = native->geometry();
        m_frameBeforeActualSize =
            LRectangle(frame.x(), frame.y(), frame.x() + frame.width(), frame.y() + frame.height());
      }
      native->setGeometry(visible.left, visible.top, visible.right - visible.left, visible.bottom - visible.top);
      SetTimer(21, 100);
    } else {
      KillTimer(21);
    }
    return;
  }
  if (native->width() < neededWidth || native->height() < neededHeight) {
    if (!resize) {
      KillTimer(21);
      // While a mouse button is down, perhaps in the middle of a drag of the window's edge, the
      // timer is set again; otherwise it stays stopped.
      if (QGuiApplication::mouseButtons() != Qt::NoButton) SetTimer(21, 100);
      return;
    }
    // Each side only grows: one that is already larger than needed keeps its size, and neither
    // goes below the minimum.
    native->resize(std::max({native->width(), neededWidth, minWidth}),
                   std::max({native->height(), neededHeight, minHeight}));
    LayoutControls();
  }
  // The preview at its size, centred in its area by the layout.
  m_actualSizeRect = LRectangle(0, 0, size[0], size[1]);
  KillTimer(21);
  LayoutControls();
}

void MainDialog::ToggleActualSizePreview() {
  // A pending timer belongs to the state being left and must not act on the new one.
  KillTimer(21);
  m_actualSize = !m_actualSize;
  SettingsSetActualSizePreview(m_actualSize);
  if (LMenuGetMainMenu().menu) LCocoaMenuImpl::checkItem(LMenuGetMainMenu().menu, 2018, m_actualSize);
  if (m_actualSize) {
    FitPreviewToActualSize(true);
  } else {
    m_actualSizeRect = LRectangle();
    // A window made as large as its screen for a picture that did not fit
    // goes back to the size and place it had before.
    QWidget* native = GetNativeWindow();
    const LRectangle frame = m_frameBeforeActualSize;
    // Cleared as it is taken, so the frame is restored at most once and the next actual-size view
    // can save a new one.
    m_frameBeforeActualSize = LRectangle();
    if (native && !frame.IsEmpty() && native->windowState() == Qt::WindowNoState && !IsFullScreenRecordingShown())
      native->setGeometry(frame.left, frame.top, frame.GetWidth(), frame.GetHeight());
    LayoutControls();
  }
}

// Stores the device under key only if one was found and can be opened. On false the settings are
// unchanged, but device may already hold what the search found.
bool MainDialog::TakeFirstCaptureDevice(LVideoCaptureDevice& device, int mode, const char* key) {
  LGetFirstCaptureDeviceName(&device, mode == 2 ? 1 : 6);
  if (!device.moniker.GetText()[0] || !device.CanOpen()) return false;
  char name[64], value[64];
  SettingsStoreText("Settings", key, device.moniker.GetText());
  const struct {
    const char* suffix;
    int value;
  } fields[] = {
      {"Format", device.formatIndex}, {"AspectRatioNum", device.aspect.x}, {"AspectRatioDen", device.aspect.y}};
  for (const auto& f : fields) {
    // The names are key plus suffix, such as key + "AspectRatioNum". That suffix has 14
    // characters, so keys of up to 49 fit in the 64 bytes; a longer one would be cut and stored
    // under a wrong name.
    snprintf(name, sizeof(name), "%s%s", key, f.suffix);
    snprintf(value, sizeof(value), "%d", f.value);
    SettingsStoreText("Settings", name, value);
  }
  return true;
}

void MainDialog::ReadCaptureWindowRect(LRectangle& rect) {
  const int window = LUserSettingGetInt("Settings", "ScreenCaptureWindowID", 0);
  // Without a stored window rect keeps the caller's value, as it does when the bounds cannot be
  // read.
  if (window < 1) return;
  LRectangle bounds;
  LCaptureScreen screen;
  if (LGetWindowBoundsInPixels(bounds, screen, window)) {
    rect = bounds;
    return;
  }
  // A window whose bounds cannot be read is forgotten, so later calls do not look for it again.
  SettingsStoreText("Settings", "ScreenCaptureWindowID", "0");
  SettingsStoreText("Settings", "ScreenCaptureAppName", "");
}

LRectangle MainDialog::ZoomedCaptureRect(const LRectangle& rect) {
  const int zoom = LUserSettingGetInt("Settings", "Zoom", 100);
  // A zoom of 100, or a stored value that makes no sense as a percentage, leaves the rectangle
  // alone.
  if (zoom == 100 || zoom <= 0) return rect;
  int width = 0, height = 0;
  // Scales from the stored selection size, not from the rectangle, which may already be zoomed;
  // otherwise zooms would multiply. For a 1280 x 720 selection 200 gives 640 x 360, and 50 gives
  // 2560 x 1440, cut to the display. The rectangle's own size serves only when no selection size
  // is stored.
  SettingsGetScreenSelectionSize(&width, &height);
  if (width <= 0) width = rect.GetWidth();
  if (height <= 0) height = rect.GetHeight();
  LRectangle bounds;
  LGetDisplayRect(SettingsGetCaptureMonitor(), bounds);
  if (bounds.GetWidth() <= 0 || bounds.GetHeight() <= 0) LGetDisplayRect(0, bounds);
  return LZoomCaptureRect(rect, width, height, zoom, bounds);
}

bool MainDialog::OnCaptureCommand(uint32_t command) {
  // The Options pages of the commands that open the sheet.
  static const struct {
    uint32_t command;
    int page;
  } kPages[] = {{2008, 7}, {2365, 7}, {2040, 5}, {2041, 1}, {2042, 2}, {2044, 2},
                {2043, 8}, {2377, 3}, {2378, 6}, {2379, 9}, {2608, 4}};
  // True from this method means that the command belongs here, not that it succeeded: a cancelled
  // Options sheet still returns true. False lets the caller try elsewhere.
  for (const auto& p : kPages)
    if (p.command == command) {
      OpenOptions(0, p.page);
      return true;
    }
  switch (command) {
    case 2007:
      // The screen as the source (the button's arrow is 2350).
      if (SplitTestNg7c()) SetScreenButtonImage(LUserSettingGetInt("Settings", "ScreenMode", 0));
      ShowRecordingsView(false);
      (void)LCheckScreenRecordingPermission(this);  // where the system asks, it asks; the capture says the rest
      // With the window in full screen on the only display, the source is not switched.
      if (!(IsFullScreen() && LGetDisplayCount() <= 1)) SetCaptureSource(0);
      return true;
    case 2004:
      SetCaptureSource(2);
      return true;
    case 2005:
      SetCaptureSource(4);
      return true;
    case 2006: {
      char url[260];
      _LUserSettingGetString("Settings", "IPcamURL", "", url);
      if (url[0]) {
        SetCaptureSource(1);
      } else if (OpenOptions(1, 0)) {
        SetCaptureSource(SettingsGetCaptureMode());
      }
      return true;
    }
    case 2018:
      ToggleActualSizePreview();
      return true;
    case 2019:
      ToggleFollowCursor();
      return true;
    case 2015:
    case 2016:
      // 2015 selects display 1 and 2016 display 2; 2017 below takes the display the window is on.
      SelectDisplay(int(command) - 2014);
      return true;
    case 2017:
      SelectDisplay(LGetWindowScreenNumber(GetHandle()));
      return true;
    case 2331:
    case 2332:
    case 2333:
    case 2334:
    case 2335:
    case 2336: {
      static const int kPercents[] = {25, 50, 75, 100, 150, 200};
      // The command's distance from 2331 is the index: 2334 gives 3, which is 100 percent. The
      // case labels keep it within the six entries.
      ApplyZoom(kPercents[command - 2331], false);
      return true;
    }
    case 2350:
      if ((IsRecording() || IsPaused()) && ConfirmCaptureModeChange(0)) EndRecording(true);
      return true;
    case 2381:
      if (SplitTestShowPreviewV2() && CaptureModeNow() == 0) TogglePreview(false);
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------- file names --

void MainDialog::MakeScheduledRecordingPath(char* path, const char* folder, const char* taskName,
                                            const char* extension) {
  char name[260];
  // A task name that cannot be made into a file name, or leaves nothing, gets a fixed name, so an
  // unattended recording still has a path.
  if (!LFile::PreprocessName(taskName, name) || !name[0]) snprintf(name, sizeof(name), "Scheduled Recording");
  LFile::_MakeFilePath(path, folder, name, extension);
  // The plain name comes first, then "Morning 2", "Morning 3" and so on until one is free. The
  // limit ends the search after 99999.
  for (int n = 2; LOutputNameTaken(path) && n < 100000; ++n) {
    char numbered[300];
    snprintf(numbered, sizeof(numbered), "%s %d", name, n);
    LFile::_MakeFilePath(path, folder, numbered, extension);
  }
}

bool MainDialog::PromptForRecordingName(char* path, const char* folder, const char* extension, bool image) {
  // Pairs of label and pattern, each ended by a zero byte, with an empty string closing the list.
  // A new type has to keep this form, as the embedded zeros are the only separators.
  static const char kImageTypes[] = "JPG files\0*.jpg;\0PNG files\0*.png;\0\0";
  static const char kVideoTypes[] =
      "3GP files\0*.3gp;\0ASF files\0*.asf;\0AVI files\0*.avi;\0DV files\0*.dv;\0FLV files\0*.flv;\0"
      "MKV files\0*.mkv;\0MOV files\0*.mov;\0MP4 files\0*.mp4;\0MPG files\0*.mpg;\0OGV files\0*.ogv;\0"
      "WEBM files\0*.webm;\0WMV files\0*.wmv;\0\0";
  // A recording that stopped by itself, with "StopReachMaxTime" at "0", is named from the settings
  // without a dialog. Images are not covered by this.
  if (!image && m_automaticStop && SettingIsZero("StopReachMaxTime")) {
    SettingsMakeOutputFilePath(path, folder, extension, false);
    return true;
  }
  char start[260];
  snprintf(start, sizeof(start), "%s", folder);
  char chosen[260] = {};
  // The dialog takes the type without its dot: ".mp4" becomes "mp4".
  const char* type = extension[0] == '.' ? extension + 1 : extension;
  if (!LFileSaveDialogNoTypeResult(GetHandle(), chosen, "Enter File Name", start, image ? kImageTypes : kVideoTypes,
                                   type))
    return false;
  const char* slash = strrchr(chosen, '/');
  const char* base = slash ? slash + 1 : chosen;
  bool valid = false;
  // One byte above the space character is enough, so a name of blanks alone is refused. The cast
  // matters for UTF-8 names, whose bytes would be negative where char is signed and so count as
  // blank.
  for (const char* p = base; *p && !valid; ++p) valid = uint8_t(*p) >= '!';
  if (!valid) {
    LMessageBoxOK(this, "Please enter a valid file name.", kTitle);
    return false;
  }
  // The caller's buffer must hold 260 bytes. It is written only once the name has passed the
  // check, so a cancelled or refused dialog leaves it unchanged.
  snprintf(path, 260, "%s", chosen);
  if (!image) {
    // Later recordings are numbered after the chosen name.
    std::string pattern = base;
    const size_t dot = pattern.rfind('.');
    // Only the last extension goes: "Trip.v2.mp4" is stored as "Trip.v2%autonumber%". A dot in
    // first place is part of the name and stays.
    if (dot != std::string::npos && dot > 0) pattern.resize(dot);
    SettingsStoreText("Settings", "AutoNumber", "1");
    SettingsStoreText("Settings", "FileNameFormat", (pattern + "%autonumber%").c_str());
  }
  return true;
}
