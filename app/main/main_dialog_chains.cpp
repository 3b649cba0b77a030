// The chains the recorder asks the main window for, on its capture thread:
// the video chain, the sound filter, the recording sink and the display
// sink; and the default sound output around a recording.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/main/live_preview.h"
#include "app/main/main_dialog.h"
#include "app/options/app_settings.h"
#include "core/files/file.h"
#include "core/threads/main_queue.h"
#include "core/settings/settings.h"
#include "media/encode/encoder_tables.h"
#include "media/encode/encoding_chain.h"
#include "media/encode/output_format.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_pipe.h"
#include "media/sound/sound_sink_splitter.h"
#include "codecs/image/image_file.h"
#include "media/video/capture_moniker.h"
#include "media/video/deinterlace.h"
#include "media/video/frame_rate_node.h"
#include "media/video/pixel_format_node.h"
#include "media/video/screen_capture.h"
#include "media/video/time_lapse.h"

namespace {

const char kVirtualDeviceName[] = "Movra Virtual Device";

}  // namespace

bool MainDialog::CopyNewestFrame(LVideoFrame& out) {
  return m_frames && LLivePreviewCopyNewest(*m_frames, out);
}

bool MainDialog::IsScreenCapture() const {
  return strncmp(m_recorder.GetVideoDevice().moniker.GetText(), "KOVScreenCapture", 16) == 0;
}

bool MainDialog::IsIPCameraCapture() const {
  return strncmp(m_recorder.GetVideoDevice().moniker.GetText(), "KOVIPCamrCapture", 16) == 0;
}

LVideoSourcePtr MainDialog::BuildVideoChain(const LVideoSourcePtr& source) {
  m_effects->GetColorPanel().ForgetNodes();
  m_webcamPanel->ForgetOverlayNode();
  m_sourceFormat = source.GetFormat();
  // A new chain may bring another frame size: the actual-size view is
  // applied again, after the window has the new size (message 27 below);
  // command 2018 turns the cleared flag back on.
  const bool refit = m_actualSize.exchange(false);
  LScreenCaptureMonikerFields fields;
  if (IsScreenCapture() && LParseScreenCaptureMoniker(m_recorder.GetVideoDevice().moniker.GetText(), &fields)) {
    m_sourceFormat.Set(m_sourceFormat.GetPixelFormat(), fields.rect.GetWidth(), fields.rect.GetHeight());
  }
  const bool live = IsScreenCapture() || IsIPCameraCapture();
  const int mode = CaptureModeNow();
  LVideoSourcePtr chain = PrepareRecordingSource(source, m_outputPath, live, m_pauseCaption);
  if (mode == 0) {
    // The capture-rectangle observer: every rectangle the screen source
    // grabs (after the follow-mouse zoom, whose hook runs first) becomes the
    // program-wide last capture rectangle.
    (void)LVideoSourceAddHook(  // a chain without a screen source has nothing to observe
        chain,
        [](LRectangle* rect, void*) {
          if (rect) LSetGlobalCaptureRect(*rect);
        },
        nullptr);
    chain = m_followMouse.CreateNode(chain, this);
  } else if ((mode == 2 && SettingsReadFlagDefaultOff("Settings", "WebcamDeinterlace")) ||
             (mode == 4 && SettingsReadFlagDefaultOff("Settings", "CaptureDeviceDeinterlace"))) {
    chain = LVideoSourcePtr(new LVideoSourceDeinterlace(chain));
  }
  // The webcam in the corner, unless it goes into a file of its own.
  if (!SettingsGetRecordWebcamSeparately()) chain = m_webcamPanel->CreateOverlayNode(chain, mode);
  // The colour effects, the text caption and (webcam only) the green
  // screen; last the watermark, placed in the recording format.
  chain = m_effects->AppendEffectNodes(chain, mode);
  m_outputFormat = chain.GetFormat();
  chain = m_effects->AppendWatermark(chain);
  UpdateWatermarkOverlay();
  // The main window stores the capture size and refreshes its controls on
  // its own thread, when it still exists.
  const intptr_t width = m_sourceFormat.GetWidth(), height = m_sourceFormat.GetHeight();
  (void)LPostToMainQueue([width, height] {  // without a main queue nothing waits for the size
    if (MainDialog* window = LGetMainDialog(); window && !window->IsShutDown())
      window->OnMessage(27, width, height, nullptr);
  });
  if (refit) {
    (void)LPostToMainQueue([] {  // as above
      if (MainDialog* window = LGetMainDialog(); window && !window->IsShutDown()) window->OnCommand(2018, 0);
    });
  }
  return chain;
}

void MainDialog::GetHighlightParameters(LScreenHighlightParameters& parameters) {
  // Pointer moving, left, right and middle button.
  parameters.opacity[0] = SettingsGetHighlightMoveOpacity();
  parameters.opacity[1] = SettingsGetHighlightLeftOpacity();
  parameters.opacity[2] = SettingsGetHighlightRightOpacity();
  parameters.opacity[3] = SettingsGetHighlightMiddleOpacity();
  parameters.smoothness[0] = SettingsGetHighlightMoveSmoothness();
  parameters.smoothness[1] = SettingsGetHighlightLeftSmoothness();
  parameters.smoothness[2] = SettingsGetHighlightRightSmoothness();
  parameters.smoothness[3] = SettingsGetHighlightMiddleSmoothness();
}

LVideoSourcePtr MainDialog::PrepareRecordingSource(const LVideoSourcePtr& source, const char* path, bool live,
                                                   LPauseCaptionFlag& pause) {
  // The extension comes from the output format setting, as the recording's
  // file takes it; the fixed-rate node paces live and file sources alike.
  (void)path;
  (void)live;
  const int mode = CaptureModeNow();
  LVideoSourcePtr chain = source;
  if (chain.GetFormat().GetPixelFormat() != kLPixelFormatBGRA32)
    chain = CreatePixelFormatSource(chain, kLPixelFormatBGRA32);
  char format[260], section[260], ext[260];
  SettingsGetOutputFormat(format);
  SettingsGetFormatExtension(ext, format);
  SettingsGetCaptureModeSection(section);
  const int preset = SettingsGetFormatId(format);
  VideoOutputSettings settings;
  settings.SetFormat(GetVideoFormatFromExtension(ext), section);
  EditOutputSettings options;
  SettingsGetVideoOutputOptions(&options, mode);
  if (settings.edit.forceFixedFrameRate || preset == 39) {
    double rate = chain.GetFormat().GetFrameRate();
    if (settings.formatId == kLOutputFormatDV) rate = settings.dvPal ? 25.0 : 29.97002997002997;
    if (preset == 39) rate = 29.97002997002997;
    chain = LVideoSourcePtr(new LVideoSourceFixedFrameRate(chain, 0, rate));
  }
  if (preset == 39) options.changeFrameRate = false;
  chain = ApplyEditOutputToSource(chain, options);
  pause = false;
  return LVideoSourcePtr(CreatePauseOverlaySource(chain, pause.GetSetting()));
}

void MainDialog::UpdateWatermarkOverlay() {
  const std::shared_ptr<LWatermarkState> node = m_effects->GetWatermark();
  if (!node || m_stopped) return;
  const char* section = "OverlayEffect";
  char path[1024] = {};
  (void)_LUserSettingGetString(section, "SourcePath", "", path);  // no path: the load below fails
  LImageBuffer image;
  if (!path[0] || LoadImageFile(image, path, 1000) == 0 || !image.IsValid()) {  // bits per pixel, 0 on failure
    node->Enable(false);
    return;
  }
  const LRectangle rect =
      LWatermarkPlacement(m_outputFormat.GetWidth(), m_outputFormat.GetHeight(), image.GetWidth(), image.GetHeight());
  node->SetImage(image, rect, float(LUserSettingGetInt(section, "AlphaChannel", 50) / 255.0));
  node->Enable(SettingsReadFlagDefaultOff(section, "Enabled"));
}

LSoundSource MainDialog::FilterRecordingSound(const LSoundSource& sound) {
  if (!SettingsReadFlagDefaultOff("Settings", "NoiseReduction")) return sound;
  LSoundSource filtered;
  LSPNoiseGateAdvanced gate = m_noiseGate;
  gate.Apply(filtered, sound);
  if (filtered->GetError() != LSoundErrorNone) return sound;
  return filtered;
}

bool MainDialog::CreateEncoderChain(LProcessInterface* owner, const LVideoFormat& format, int sampleRate,
                                    uint8_t channels, LVideoSinkPtr* videoOut, LSoundSink* soundOut, const char* path) {
  const int mode = CaptureModeNow();
  EditOutputSettings options;
  SettingsGetVideoOutputOptions(&options, mode);
  if (!path || !path[0]) return false;
  char formatText[260], section[260], ext[260];
  SettingsGetOutputFormat(formatText);
  const int preset = SettingsGetFormatId(formatText);
  if (preset == 49) {
    snprintf(section, sizeof(section), "FastCaptureSettings");
  } else {
    SettingsGetCaptureModeSection(section);
  }
  LFile::_GetFileExtensionFromPath(ext, path);
  VideoOutputSettings settings;
  settings.SetFormat(GetVideoFormatFromExtension(ext), section);
  settings.realTime = true;
  if (preset == 49) {
    settings.aviType = 0;
    settings.aviFFmpegType = 0;
  }
  if (options.resize) {
    settings.edit.width = options.width;
    settings.edit.height = options.height;
    settings.edit.resize = true;
  } else {
    settings.edit.width = format.GetWidth();
    settings.edit.height = format.GetHeight();
    // Non-square pixels: the width the picture shows at.
    if (!format.HasSquarePixels() && format.GetHeight() > 0) {
      const LRational dar = format.GetDisplayAspectRatio();
      if (dar.denominator > 0 &&
          int64_t(dar.numerator) * format.GetHeight() != int64_t(dar.denominator) * format.GetWidth()) {
        settings.edit.width = int(int64_t(format.GetHeight()) * dar.numerator / dar.denominator);
        settings.edit.resize = true;
      }
    }
  }
  if (preset >= 0 && preset <= 48) {
    if (const DevicePreset* p = GetDevicePreset(preset)) {
      settings.SetFormat(kLOutputFormatMP4, "");
      ApplyDevicePreset(settings, *p);
      settings.edit.resize = true;
    }
  }
  if (settings.formatId == kLOutputFormatWMV) settings.wmLiveSource = true;
  if (options.timeLapse) {
    sampleRate = 0;
    channels = 0;
  }
  LVideoSinkPtr video;
  LSoundSink sound;
  if (!BuildEncoderSinkChain(owner, format, sampleRate, channels, path, video, sound, settings, true)) return false;
  if (options.timeLapse && !video.Get()->HasError())
    video = LVideoSinkPtr(new LVideoSinkTimeLapse(video, options.exposureRate));
  *videoOut = video;
  *soundOut = sound;
  return !video.Get()->HasError();
}

bool MainDialog::CreateRecordingSink(LProcessInterface* owner, const LVideoFormat& sourceFormat, int sampleRate,
                                     uint8_t channels, LVideoSinkPtr* videoSink, LSoundSink* soundSink) {
  if (!CreateEncoderChain(owner, sourceFormat, sampleRate, channels, videoSink, soundSink, m_outputPath)) return false;
  m_outputFrameRate = videoSink->GetFormat().GetFrameRate();
  char format[260];
  SettingsGetOutputFormat(format);
  if (strcmp(format, ".dv") == 0)
    *videoSink = LVideoSinkPtr(new LVideoSinkFillFrameRate(*videoSink, m_outputFrameRate));
  // Playthrough: while the computer's sound goes to the virtual device, the
  // recording's sound is also played on the real output, so the user still
  // hears it.
  if (IsVirtualDeviceDefaultOutput() && SettingsReadFlagDefaultOff("Settings", "Playthrough")) {
    StopPlaythrough();
    const int device = FindPlaythroughDevice();
    if (device <= 0) return true;
    int8_t volume = 0;
    SettingsGetPlaythroughVolume(&volume);
    // A scalar volume stops at full scale (the stored default, 101 dB, is
    // far above it).
    LSoundPlayDevice(device, 0, 1).SetVolumeScalar(std::clamp(LSoundPlayDevice::ScalarFromDB(volume), 0.0, 1.0));
    StopPlaythrough();
    m_playthroughPlayer.GetPlayer().SetDevice(LSoundPlayDevice(device, 0, 1));
    LSoundSink sink;
    LSoundSource source;
    LSoundPipeCreate((*soundSink)->GetSampleRate(), (*soundSink)->GetChannels(), 32767.0f / 32768.0f, &sink, &source);
    m_playthroughSink = sink;
    m_playthroughSource = source;
    const LSoundSink both[2] = {*soundSink, m_playthroughSink};
    *soundSink = LSoundSinkSplitter::Create(both, 2);
  } else if (m_playthroughPlayer.IsStarted()) {
    StopPlaythrough();
  }
  return true;
}

LVideoSinkPtr MainDialog::CreateDisplaySink(const LVideoSinkPtr& sink) { return WrapDisplaySinkForSnapshots(sink); }

LVideoSinkPtr MainDialog::CreatePreviewSink(const LVideoFormat& format) {
  auto* sink = new LLivePreviewSink(format, m_frames);
  m_displaySink = sink;
  return LVideoSinkPtr(sink);
}

namespace {

// A device setting: "[Default Sound Output]" stands for the default entry.
std::string ReadOutputSetting(const char* section, const char* key) {
  char text[1024] = {};
  if (!_LUserSettingGetString(section, key, "", text)) text[0] = 0;
  if (strcmp(text, "[Default Sound Output]") == 0 || strcmp(text, "[Default Sound Out]") == 0)
    return "Default Playback Device";
  return text;
}

// The index of a real output named by text, 0 when there is none (the
// default entry and the virtual device are not real outputs).
int FindRealOutput(const std::string& text) {
  if (text.empty()) return 0;
  const int index = LSoundPlayDevice::FindDevice(text.c_str());
  if (index <= 0 || index == LSoundPlayDevice::FindDevice(kVirtualDeviceName)) return 0;
  return index;
}

}  // namespace

bool IsVirtualDeviceDefaultOutput() {
  const int index = LSoundPlayDevice::FindDevice(kVirtualDeviceName);
  return index > 0 && LSoundPlayDevice::GetAudioDeviceID(index) == LSoundPlayDevice::GetDefaultOutputDeviceID();
}

int MainDialog::FindPlaythroughDevice() {
  char name[260] = {};
  SettingsGetPlaythroughDevice(name);
  if (const int index = FindRealOutput(name)) return index;
  // Without a device of its own (no built-in output either), playthrough
  // goes to the application's playback device: the output the user had.
  return FindRealOutput(ReadOutputSetting("Player", "Device"));
}

void MainDialog::SelectVirtualOutput() {
  if (LUserSettingGetInt("Settings", "CaptureSound", 1) == 0) return;
  if (!SettingsReadFlagDefaultOff("Settings", "CaptureSoundFromSpeakers") || !m_soundCapture) return;
  if (IsVirtualDeviceDefaultOutput()) return;
  const int virtualIndex = LSoundPlayDevice::FindDevice(kVirtualDeviceName);
  if (virtualIndex <= 0) return;
  // The output the user had is written down before it changes, so that a
  // start after a crash can give it back.
  const int current = LSoundPlayDevice::IndexOfDeviceId(LSoundPlayDevice::GetDefaultOutputDeviceID());
  if (current > 0 && current != virtualIndex) {
    char uid[1024] = {};
    LSoundPlayDevice::GetDeviceUID(current, uid);
    if (uid[0]) SettingsStoreText("Audio", "OutputDefault", uid);
  }
  LSoundPlayDevice(virtualIndex, 0, 1).SetAsSystemDefault();
}

void MainDialog::RestoreDefaultOutput() {
  StopPlaythrough();
  if (!IsVirtualDeviceDefaultOutput()) return;
  RestoreRecordedOutput();
}

void MainDialog::RestoreRecordedOutput() {
  int target = FindRealOutput(ReadOutputSetting("Audio", "OutputDefault"));
  if (target <= 0) {
    char name[260] = {};
    SettingsGetPlaythroughDevice(name);
    target = FindRealOutput(name);
  }
  if (target <= 0) {
    char builtIn[1024] = {};
    if (LSoundPlayDevice::GetBuiltInDeviceUID(builtIn)) target = FindRealOutput(builtIn);
  }
  if (target <= 0) return;
  LSoundPlayDevice(target, 0, 1).SetAsSystemDefault();
  // Given back: nothing is left for the next start to restore.
  if (LSoundPlayDevice::GetDefaultOutputDeviceID() == LSoundPlayDevice::GetAudioDeviceID(target))
    LUserSettingDeleteItem("Audio", "OutputDefault");
}

void MainDialog::RestoreOutputAfterCrash() {
  // A switch that is still written down was never undone: the last run
  // ended while the computer's sound went to the virtual device.
  if (ReadOutputSetting("Audio", "OutputDefault").empty()) return;
  RestoreRecordedOutput();
}

void MainDialog::StopPlaythrough() {
  if (m_playthroughPlayer.IsStarted()) m_playthroughPlayer.StopPlay();
  m_playthroughSource.Reset();
  m_playthroughSink.Reset();
}
