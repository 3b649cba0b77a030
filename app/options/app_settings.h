// The application's option accessors: small free functions over the
// settings store, one getter (and mostly one setter) per key. Booleans are
// "1"/"0" read by one of two rules: default off (true only for a value whose
// first character is not '0') or default on (true unless the first
// character is '0'). Text results go to 260-byte buffers.
#pragma once

#include <cstdint>

#include "core/base/rectangle.h"
#include "media/encode/output_settings.h"

class LVideoCaptureDevice;

// Stores a value in the settings store; a refused write is logged with the
// store's reason (the program goes on with the value it has).
bool SettingsStoreText(const char* section, const char* key, const char* value);
bool SettingsStoreInt(const char* section, const char* key, int value);

// The reading rules of boolean keys of section "Settings".
bool SettingsReadFlagDefaultOff(const char* section, const char* key);
bool SettingsReadFlagDefaultOn(const char* section, const char* key);
void SettingsWriteFlag(const char* section, const char* key, bool on);

// Capture mode ("Settings"/"CaptureMode"): 0 screen, 1 network camera,
// 2 webcam, 4 capture device; without the key 2 when variant "PSei" is on,
// else 0.
int SettingsGetCaptureMode();
void SettingsSetCaptureMode(int mode);
void SettingsGetCaptureModeSection(char* section);
void SettingsGetOutputFormat(char* text);
void SettingsSetOutputFormat(const char* text);
void SettingsGetFormatExtension(char* ext, const char* text);
// 49 "Fast Capture", 0..48 a device preset's display name, else -1.
int SettingsGetFormatId(const char* text);
bool SettingsIsResizeAllowed(const char* text);
bool SettingsIsFrameRateChangeAllowed(const char* text);
void SettingsGetOutputSectionName(int kind, char* section);
EditOutputSettings* SettingsGetVideoOutputOptions(EditOutputSettings* options, int kind);
void SettingsSetVideoOutputOptions(int kind, const EditOutputSettings* options);
void SettingsGetFormatAndAspectRatio(LVideoCaptureDevice* device, const char* section, const char* prefix);

// The screen area, kept inside the desktop (display 0). False, with the
// desktop in *r, when the stored size is not positive.
bool SettingsGetScreenCaptureRect(LRectangle* r);
void SettingsSetScreenCaptureRect(const LRectangle* r);
bool SettingsGetScreenCustomCaptureRect(LRectangle* r);
void SettingsSetScreenCustomCaptureRect(const LRectangle* r);
int SettingsGetCaptureMonitor();
void SettingsSetCaptureMonitor(int n);
void SettingsSetCaptureMonitorFromRect(const LRectangle* r);
void SettingsGetScreenSelectionSize(int* width, int* height);
void SettingsSetScreenSelectionSize(int width, int height);
// The capture window: an X window id with its title, valid only while the
// window lives with that title (0 otherwise).
uint64_t SettingsGetScreenCaptureWindow();
void SettingsSetScreenCaptureWindow(uint64_t window);
int* SettingsGetSourceFrameSize(int size[2]);
void SettingsSetSourceFrameSize(const int size[2]);

// Flags of section "Settings".
#define MOVRA_SETTINGS_FLAG(name) \
  bool SettingsGet##name();       \
  void SettingsSet##name(bool on);
MOVRA_SETTINGS_FLAG(RecordWebcamSeparately)
MOVRA_SETTINGS_FLAG(UseAVCaptureScreen)
MOVRA_SETTINGS_FLAG(RecordingMotionDetection)
MOVRA_SETTINGS_FLAG(SaveLastCaptionText)
MOVRA_SETTINGS_FLAG(StopOnWindowRestore)
MOVRA_SETTINGS_FLAG(ActualSizePreview)
MOVRA_SETTINGS_FLAG(DisplayTimestamp)
MOVRA_SETTINGS_FLAG(Playthrough)
MOVRA_SETTINGS_FLAG(ControlCollapsed)
MOVRA_SETTINGS_FLAG(PlayVideoNotification)
MOVRA_SETTINGS_FLAG(WarnAudioAmr3gp)
MOVRA_SETTINGS_FLAG(WarnWrongResolution3gp)
MOVRA_SETTINGS_FLAG(WarnWrongResolutionOgv)
MOVRA_SETTINGS_FLAG(WarnWrongResolutionPreset)
MOVRA_SETTINGS_FLAG(ShowFloatingControl)
MOVRA_SETTINGS_FLAG(ShowFloatingControlOutsideRect)
MOVRA_SETTINGS_FLAG(InformSeparateRecording)
MOVRA_SETTINGS_FLAG(ShowRecordingPreview)
MOVRA_SETTINGS_FLAG(ShowTaskbarNotification)
MOVRA_SETTINGS_FLAG(LoadLastSelection)
MOVRA_SETTINGS_FLAG(MinimizeOnScreenCapture)
MOVRA_SETTINGS_FLAG(WarnChangeMacSoundOutputDevice)
MOVRA_SETTINGS_FLAG(WarnPlaythroughFeedback)
#undef MOVRA_SETTINGS_FLAG
bool SettingsGetShowBackScreen();
void SettingsSetShowBackScreen(int value);
bool SettingsGetShowMouseActions();

int SettingsGetCountdownDuration();
void SettingsSetCountdownDuration(int seconds);
int SettingsGetSnapshotFormat();
void SettingsSetSnapshotFormat(int format);
int SettingsGetScreenMode();
void SettingsSetScreenMode(int mode);
int SettingsGetFloatingControlPosition();
int SettingsGetHighlightOption();
void SettingsGetSendRunExe(char* out);
void SettingsSetSendRunExe(const char* text);
void SettingsGetPlaythroughDevice(char* out);
void SettingsSetPlaythroughDevice(const char* text);
int8_t* SettingsGetPlaythroughVolume(int8_t* out);
void SettingsSetPlaythroughVolume(const int8_t* value);

int SettingsGetHighlightMoveOpacity();
int SettingsGetHighlightLeftOpacity();
int SettingsGetHighlightRightOpacity();
int SettingsGetHighlightMiddleOpacity();
float SettingsGetHighlightMoveSmoothness();
float SettingsGetHighlightLeftSmoothness();
float SettingsGetHighlightRightSmoothness();
float SettingsGetHighlightMiddleSmoothness();

// Tests give the number of configured processors (0: the system's).
void SettingsSetProcessorCountForTest(int count);
