// The chains the recorder asks the main window for, on its capture thread:
// the video chain, the sound filter, the recording sink and the display
// sink; and the default sound output around a recording.
#include <cstring>

#include "app/main/live_preview.h"
#include "app/main/main_dialog.h"
#include "app/options/app_settings.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "media/encode/encoder_tables.h"
#include "media/encode/encoding_chain.h"
#include "media/encode/output_format.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_sink_splitter.h"
#include "media/video/capture_moniker.h"
#include "media/video/frame_rate_node.h"
#include "media/video/pixel_format_node.h"
#include "media/video/time_lapse.h"

namespace {

const char kVirtualDeviceName[] = "Movra Virtual Device";

}  // namespace

bool MainDialog::CopyNewestFrame(LVideoFrame& out) {
  if (!m_frames) return false;
  std::lock_guard<std::mutex> lock(m_frames->lock);
  return m_frames->has && out.CopyFrom(m_frames->frame);
}

bool MainDialog::IsScreenCapture() const {
  return strncmp(m_recorder.GetVideoDevice().moniker.GetText(), "KOVScreenCapture", 16) == 0;
}

bool MainDialog::IsIPCameraCapture() const {
  return strncmp(m_recorder.GetVideoDevice().moniker.GetText(), "KOVIPCamrCapture", 16) == 0;
}

LVideoSourcePtr MainDialog::BuildVideoChain(const LVideoSourcePtr& source) {
  m_sourceFormat = source.GetFormat();
  LScreenCaptureMonikerFields fields;
  if (IsScreenCapture() && LParseScreenCaptureMoniker(m_recorder.GetVideoDevice().moniker.GetText(), &fields)) {
    m_sourceFormat.Set(m_sourceFormat.GetPixelFormat(), fields.rect.GetWidth(), fields.rect.GetHeight());
  }
  const bool live = IsScreenCapture() || IsIPCameraCapture();
  const int mode = CaptureModeNow();
  // Conversion to B,G,R,A, the fixed rate when the output needs it, the
  // editing steps of the capture mode's output options.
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
  (void)live;
  chain = ApplyEditOutputToSource(chain, options);
  // The pause caption, the colour effects, the webcam overlay, the text
  // caption, the green screen and the watermark are nodes of the effects
  // panels, which this window does not have yet: the chain passes through.
  m_pauseCaption = false;
  if (mode == 0) chain = m_followMouse.CreateNode(chain, this);
  m_outputFormat = chain.GetFormat();
  return chain;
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
  // Playthrough plays the recorded sound only while the virtual device is
  // the default output, which needs the virtual audio device; without it
  // the recording keeps the encoder's sound sink.
  return true;
}

LVideoSinkPtr MainDialog::CreateDisplaySink(const LVideoSinkPtr& sink) { return sink; }

LVideoSinkPtr MainDialog::CreatePreviewSink(const LVideoFormat& format) {
  auto* sink = new LNewestFrameSink(format, m_frames);
  m_displaySink = sink;
  return LVideoSinkPtr(sink);
}

void MainDialog::SelectVirtualOutput() {
  if (LUserSettingGetInt("Settings", "CaptureSound", 1) == 0) return;
  if (!SettingsReadFlagDefaultOff("Settings", "CaptureSoundFromSpeakers") || !m_soundCapture) return;
  // The virtual device would become the default output here. It does not
  // exist on this system yet: the computer's sound is "not available" and
  // only the microphone is recorded.
  if (LSoundPlayDevice::FindDevice(kVirtualDeviceName) <= 0) return;
}

void MainDialog::RestoreDefaultOutput() { StopPlaythrough(); }

void MainDialog::StopPlaythrough() {
  if (m_playthroughPlayer.IsStarted()) m_playthroughPlayer.StopPlay();
  m_playthroughSource.Reset();
  m_playthroughSink.Reset();
}
