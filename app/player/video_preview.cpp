/*
 * Plays a video, still image or sound file in a resizable window with a timeline and transport
 * buttons. OpenAndRun opens the sources first, with lengthy work on a worker thread behind a
 * progress dialog, and then creates the window, whose OnCreate builds the controls and starts the
 * controller. Buttons, keys, menu items and timers meet in HandlePreviewCommand; a step moves the
 * timeline first and then seeks the controller to it. Playback reports travel the other way, from
 * the controller to the timeline, and a few flags hold back reports that a step has made stale.
 */
#include "app/player/video_preview.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <QCursor>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/effects/preview_open_tasks.h"
#include "codecs/audio/audio_open.h"
#include "codecs/audio/ffmpeg_indexed_reader.h"
#include "codecs/convert/video_conversion.h"
#include "codecs/image/image_file.h"
#include "core/files/file.h"
#include "core/files/output_file.h"
#include "core/os/key_table.h"
#include "core/settings/settings.h"
#include "core/threads/process_interface.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "gui/window/button_view.h"
#include "gui/window/menu.h"
#include "gui/window/message_box.h"
#include "gui/window/modal.h"
#include "gui/window/progress_dialog.h"
#include "media/sound/sound_samples.h"
#include "media/sound/temp_file_sound.h"
#include "media/video/still_image_source.h"

namespace {

const char* const kSection = "LVideoPreview";
// A duration of this value is treated like 0: the length is unknown. OpenVideo then tries to index
// the file, and LayoutControls takes the seek controls away.
constexpr int64_t kNoLength = 2147483647;
const char* const kModeItems[3] = {"Fit to window", "Fit to screen", "Actual size"};

enum : uint16_t { kKeyLeft = 123, kKeyRight = 124 };

// The virtual key of a key; Space arrives as its character alone.
uint16_t VirtualKey(const LKey& key) {
  if (!key.IsVirtualKey() && (key.code & kLKeyCharacterMask) == ' ') return kLVirtualKeySpace;
  return uint16_t((key.code >> 24) & 0xFF);
}
bool IsKey(const LKey& key, uint16_t virtualKey, uint32_t modifiers) {
  // Command, Option and Control must match exactly, so Command+Left does not match the plain Left
  // entry. Other bits of the code, such as Shift, are masked out and make no difference.
  return VirtualKey(key) == virtualKey && (key.code & (kLKeyCommand | kLKeyOption | kLKeyControl)) == modifiers;
}

// The key table: Space, Left, Right, Command+Left, Command+Right,
// Option+Return.
struct PreviewKey {
  uint16_t virtualKey;
  uint32_t modifiers;
  uint32_t command;
};
const PreviewKey kKeys[6] = {
    {kLVirtualKeySpace, 0, kPreviewPlayPause}, {kKeyLeft, 0, kPreviewBack},
    {kKeyRight, 0, kPreviewForward},           {kKeyLeft, kLKeyCommand, kPreviewStart},
    {kKeyRight, kLKeyCommand, kPreviewEnd},    {kLVirtualKeyReturn, kLKeyOption, kPreviewFullScreen}};

// Returns 0 when no entry matches, and the callers take 0 as no command.
uint32_t LookUpKey(const LKey& key) {
  for (const PreviewKey& k : kKeys)
    if (IsKey(key, k.virtualKey, k.modifiers)) return k.command;
  return 0;
}

LKey TableKey(uint32_t command) {
  LKey key;
  // The reverse lookup gives menus and tooltips the same keys that the key handler obeys, so a
  // change to the table reaches all of them. A command without an entry gets a default key.
  for (const PreviewKey& k : kKeys)
    if (k.command == command) key.code = (uint32_t(k.virtualKey) << 24) | k.modifiers;
  return key;
}

// The open job on a worker behind a progress dialog: the dialog pumps its
// session while it waits; a cancel stops the worker and waits for it.
class OpenProgress : public LProgressDialog {
 public:
  OpenProgress(const char* title, std::function<int(LProcessInterface&)> job)
      : LProgressDialog(title), m_job(std::move(job)) {}
  // The dialog's result is 0 for success, 1 for a cancel and 2 when the thread cannot start or the
  // job fails. The callers rely on 1 to stay silent after a cancel.
  unsigned RunTask() override {
    VideoOpenThread thread(this, m_job);
    if (!thread.Start()) return 2;
    const int waited = ProcessWaitSignalForever(thread.GetFinished());
    if (waited == 0) return unsigned(thread.GetResult());
    // The worker must have finished before this returns, because jobs such as those of IndexFile
    // and OpenSoundFile use local variables of their caller by reference.
    thread.StopThreadSoon();
    SetStatus("Waiting for the process to stop", 1);
    // This dialog's own wait has already ended with the cancel, so the rest of the waiting goes
    // through a plain interface. Events are pumped between the short waits to keep the windows
    // alive.
    LProcessInterfaceVoid plain;
    while (plain.ProcessWaitSignal(thread.GetFinished(), 10) != 0) LRunLoopPumpEvents();
    return 1;
  }

 private:
  std::function<int(LProcessInterface&)> m_job;
};

}  // namespace

bool IsSoundOnlyPlaybackExtension(const char* extension) {
  static const char* const kSoundOnly[] = {".mid", ".midi", ".smf"};
  // The extension is compared with its leading dot and without regard to case. A null extension
  // matches nothing.
  if (!extension) return false;
  for (const char* e : kSoundOnly)
    if (strcasecmp(extension, e) == 0) return true;
  return false;
}

bool IsIndexedPlaybackExtension(const char* extension) {
  // OpenVideo indexes these kinds straight away instead of trying the plain opening first. GIF is
  // among them, which is why OpenVideo keeps it out of the still image branch.
  static const char* const kIndexed[] = {".mpg", ".mpeg", ".m1v", ".m2v", ".vob", ".gif", ".mts", ".m2ts"};
  if (!extension) return false;
  for (const char* e : kIndexed)
    if (strcasecmp(extension, e) == 0) return true;
  return false;
}

int CacheSoundToPrivateFile(LProcessInterface* job, LSoundSource& sound, std::string& path, double progressFrom,
                            double progressTo) {
  // Returns 0 when the sound is cached, 1 when stopped and 2 on failure. On success the sound is
  // replaced by a reader of the file, and the caller owns the file named by path. If just the
  // reader fails at the end, path stays set, so a caller has to delete the file whenever path is
  // not empty.
  path.clear();
  if (sound.IsNull() || sound->GetError() != 0) return 2;
  char folder[260] = {};
  LFile::GetTempFolder(folder);
  if (!folder[0]) return 2;
  std::string pattern = std::string(folder) + "/0XXXXXX";
  // mkstemp writes the final name over the six X characters, so it needs a writable buffer that
  // ends in a zero.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  // mkstemp creates the file exclusively with mode 0600.
  const int fd = mkstemp(name.data());
  if (fd < 0) return 2;
  path = name.data();
  const int rate = sound->GetSampleRate();
  const int channels = sound->GetChannels();
  const int64_t length = sound->GetLength();
  // The reads below carry no position of their own, so the sound is rewound once and then read in
  // order.
  sound->SetPosition(0);
  constexpr int64_t kBlock = 8192;
  std::vector<float> block(size_t(kBlock) * size_t(channels));
  int result = 0;
  for (int64_t done = 0; length > 0 && done < length;) {
    if (job && job->IsToStop()) {
      result = 1;
      break;
    }
    // The last block is cut to what is left: a length of 20000 is read as 8192, 8192 and 3616
    // samples per channel. The buffer holds a full block for all channels.
    const int64_t n = std::min(kBlock, length - done);
    sound->Read(block.data(), n);
    const char* bytes = reinterpret_cast<const char*>(block.data());
    size_t left = size_t(n) * size_t(channels) * sizeof(float);
    while (left > 0) {
      const ssize_t written = write(fd, bytes, left);
      // A write may be interrupted or take only part of the bytes. An interrupted one is repeated,
      // and a short one moves the pointer on so that the rest follows.
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        result = 2;
        break;
      }
      bytes += written;
      left -= size_t(written);
    }
    // The break above leaves just the inner loop, so the failure has to end the outer one too.
    if (result != 0) break;
    done += n;
    // The share done is mapped into the caller's range: halfway through, a range of 0.91 to 1.0
    // shows 0.955.
    if (job) job->SetProgress(progressFrom + (progressTo - progressFrom) * double(done) / double(length));
  }
  // The loop does not run for a sound without a length, so that case is turned into a failure here
  // and the empty file is deleted below.
  if (length <= 0) result = 2;
  // Closing can report a write error that came late, so it counts as a failure. A cancel already
  // noted keeps its own result.
  if (close(fd) != 0 && result == 0) result = 2;
  if (result != 0) {
    unlink(path.c_str());
    path.clear();
    return result;
  }
  // The file holds bare float samples without a header, so the reader has to be told the rate and
  // the channel count.
  sound = LSoundSource(new LSoundCacheFileSource(path.c_str(), rate, uchar(channels)));
  return sound->GetError() == 0 ? 0 : 2;
}

void LPreviewDisplayControl::OnRButtonUp(int x, int y) {
  (void)x, (void)y;
  // The message travels as a posted command from 0x10000 up, which HandlePreviewCommand turns back
  // into its id. It is handled after the mouse event rather than inside it. A negative id turns
  // the right click off.
  if (owner && rightClickMessage >= 0) owner->PostCommand(uint32_t(0x10000 + rightClickMessage));
}

// A null path becomes an empty one, for which StartPlayback closes the window. A duration of 0
// asks for the length to be taken from the video.
LVideoPreview::LVideoPreview(const char* path, int64_t durationMs)
    : m_path(path ? path : ""), m_controller(&m_display), m_duration(durationMs) {}

LVideoPreview::~LVideoPreview() {
  m_contextMenu.reset();
  // CloseVideo lets go of the sources but leaves the cached sound on disk, so the file is deleted
  // here at the latest.
  RemoveTemporarySound();
  m_index.Reset();
  m_fullScreenState.Leave();
  m_controller.Detach();
}

void LVideoPreview::RemoveTemporarySound() {
  if (m_tempSound.empty()) return;
  // The reader of the file goes first; its descriptor keeps nothing alive.
  if (m_sound.Get() && dynamic_cast<LSoundCacheFileSource*>(m_sound.Get())) m_sound.Reset();
  unlink(m_tempSound.c_str());
  m_tempSound.clear();
}

bool LVideoPreview::OpenAndRun(LWindow* parent) {
  // The file is opened before there is a window, so a file that cannot be played shows no empty
  // player.
  if (!OpenVideo(parent)) return false;
  if (!IsWindow()) {
    const int cw = int(GetCharWidthPixels() + 0.5f), ch = int(GetCharHeightPixels() + 0.5f);
    if (!CreateResizableWindow(105 * cw, 40 * ch, parent ? parent->GetHandle() : nullptr)) return false;
  }
  return Run(parent, 2);
}

int LVideoPreview::RunOpenWithProgress(LWindow* parent, const char* title, bool wantVideo, LVideoSourcePtr& video,
                                       LSoundSource& sound, bool* cancelled) {
  // The job is shared between this method and the dialog's function, so its results can still be
  // read after the dialog has run.
  auto job = std::make_shared<InputFileJob>(m_path.c_str(), wantVideo, true);
  OpenProgress dialog(title, [job](LProcessInterface& process) { return job->Run(&process); });
  const unsigned result = dialog.Run(parent ? parent->GetHandle() : nullptr);
  if (cancelled) *cancelled = result == 1;
  // On a cancel or a failure both outputs are emptied, so the caller cannot go on with half of an
  // opened file.
  if (result != 0) {
    video = LVideoSourcePtr();
    sound.Reset();
    return int(result);
  }
  if (wantVideo) video = job->video;
  sound = job->sound;
  return 0;
}

bool LVideoPreview::IndexFile(LWindow* parent, LVideoSourcePtr& video, LSoundSource& sound) {
  m_index.Reset();
  LVideoSourcePtr indexed;
  LSoundSource indexedSound;
  std::string cached;
  const std::string path = m_path;
  LVideoIndex* index = &m_index;
  OpenProgress dialog("Indexing the video", [&](LProcessInterface& process) {
    process.SetStatus("Indexing the video track", 1);
    process.SetStatus("This will take some time", 2);
    // The two numbers are a start and a length: the video track takes 0 to 0.9 and the opening of
    // the sound takes 0.9 to 0.91. The caching then fills the range from 0.91 to 1.0.
    LProcessInterfaceSubProcess indexPart(process, 0.0, 0.9);
    VideoIndexRequest request;
    request.path = path.c_str();
    request.index = index;
    const int built = BuildVideoIndex(&indexPart, &request);
    if (built != 0) return built;
    CreateIndexedVideoSource(indexed, path.c_str(), *index);
    if (indexed.IsNull() || indexed.GetError() != 0) return 2;
    InputFileJob soundJob(path.c_str(), false, true);
    LProcessInterfaceSubProcess soundPart(process, 0.9, 0.01);
    // A sound that cannot be opened or cached does not fail the job; the video is then shown
    // without sound.
    if (soundJob.Run(&soundPart) == 0 && !soundJob.sound.IsNull() && soundJob.sound->GetError() == 0) {
      process.SetStatus("Indexing the audio track", 1);
      // Caching works on a copy of the pointer, so indexedSound is set only once the whole sound
      // is in the file.
      LSoundSource s = soundJob.sound;
      if (CacheSoundToPrivateFile(&process, s, cached, 0.91, 1.0) == 0) indexedSound = s;
    }
    process.SetProgress(1.0);
    // A cancel during the sound part is not passed on by the lines above, so it is checked here.
    // Otherwise a stopped job would count as a silent video.
    return process.IsToStop() ? 1 : 0;
  });
  const unsigned result = dialog.Run(parent ? parent->GetHandle() : nullptr);
  if (result != 0 || indexed.IsNull()) {
    // No member owns the cached file yet, so it has to be deleted here or it would stay on disk.
    if (!cached.empty()) unlink(cached.c_str());
    m_index.Reset();
    return false;
  }
  if (!cached.empty()) {
    // A restart can come here with an older cached file in use. That file is deleted before its
    // name is overwritten, since afterwards nothing would know of it.
    RemoveTemporarySound();
    m_tempSound = cached;
  }
  video = indexed;
  sound = indexedSound;
  return true;
}

namespace {

// Keeps the first error text of the opening for one box after it (the
// progress dialog would show each at once).
class FirstError : public LProcessInterfaceForward {
 public:
  explicit FirstError(LProcessInterface* parent) : LProcessInterfaceForward(parent) {}
  void SetError(const char* text) override {
    // Only the first text is kept, and it is not passed on to the dialog.
    if (text && *text && error.empty()) error = text;
  }
  std::string error;
};

}  // namespace

bool LVideoPreview::OpenSoundFile(LWindow* parent) {
  LSoundSource sound;
  std::string error;
  const std::string path = m_path;
  OpenProgress dialog("Opening the sound file...", [&](LProcessInterface& process) {
    FirstError opening(&process);
    const int opened = ProcessAudioOpen(sound, path.c_str(), &opening, false, nullptr);
    error = opening.error;
    return opened;
  });
  const unsigned result = dialog.Run(parent ? parent->GetHandle() : nullptr);
  // The sample rate must be above zero because the length in milliseconds is worked out from it
  // below.
  const bool opened = result == 0 && !sound.IsNull() && sound->GetError() == 0 && sound->GetSampleRate() > 0;
  LVideoSourcePtr video;
  if (opened) {
    // A black picture as long as the sound, on the 30 fps grid.
    LImageBuffer black;
    // The length is at least 1 ms. A sound too short to fill a millisecond would otherwise get a
    // length of 0, which means unknown here and would turn seeking off.
    if (black.Allocate(LImageFormat(kLPixelFormatBGRA32, 320, 240)) && black.FillOpaqueBlack() == 0)
      video = LVideoSourcePtr(new LVideoSourceStillImage(
          black, std::max<int64_t>(1, LSamplesToMilliseconds(sound->GetLength(), sound->GetSampleRate())), true));
  }
  if (video.IsNull() || video.GetError() != 0) {
    // A result of 1 is the user's own cancel and needs no message.
    if (result != 1)
      LMessageBoxError(parent ? parent->GetHandle() : nullptr,
                       error.empty() ? "Could not open the sound file." : error.c_str(), "Error", "OK");
    // A window exists here when playback is being restarted, and it is closed because it has
    // nothing left to show. On the first opening the return value is enough.
    if (IsWindow()) PostCommand(uint32_t(kLCommandCancel));
    return false;
  }
  m_video = WrapVideoSource(video);
  m_sound = sound;
  return true;
}

bool LVideoPreview::OpenVideo(LWindow* parent) {
  char extension[260] = {};
  LFile::_GetFileExtensionFromPath(extension, m_path.c_str());
  // The flag turns off seeking for these two kinds, both with the mouse on the timeline and with
  // the buttons.
  m_swfOrWebp = strcasecmp(extension, ".swf") == 0 || strcasecmp(extension, ".webp") == 0;
  if (strcasecmp(extension, ".gif") != 0 && IsLoadableImageFile(m_path.c_str())) {
    // A still image: its picture for a second on the 30 fps grid, without
    // sound or wrapping.
    m_stillImage = true;
    LImageBuffer image;
    if (LoadImageFile(image, m_path.c_str(), 1000) == 0) image.Release();
    m_video = LVideoSourcePtr(new LVideoSourceStillImage(image, 1000, false));
    m_sound.Reset();
    if (m_video.GetError() == 0) return true;
    if (IsWindow()) PostCommand(uint32_t(kLCommandCancel));
    return false;
  }
  if (IsSoundOnlyPlaybackExtension(extension)) return OpenSoundFile(parent);
  LVideoSourcePtr video;
  LSoundSource sound;
  bool cancelled = false;
  bool opened = false;
  const bool indexedKind = IsIndexedPlaybackExtension(extension);
  if (!indexedKind)
    opened = RunOpenWithProgress(parent, "Opening the video file to display...", true, video, sound, &cancelled) == 0 &&
             !video.IsNull() && video.GetError() == 0;
  if (!cancelled) {
    const int64_t duration = opened ? video.GetDuration() : 0;
    // A plain opening that yields no usable length is followed by indexing, which can supply one
    // and so make seeking possible.
    if (indexedKind || (opened && (duration == 0 || duration == kNoLength))) {
      LVideoSourcePtr indexedVideo;
      LSoundSource indexedSound;
      opened = IndexFile(parent, indexedVideo, indexedSound);
      if (opened) {
        video = indexedVideo;
        sound = indexedSound;
      }
    }
    // The plain opening is the last resort: for a file whose indexing failed, including the kinds
    // that skipped it at first, and as a second try for one that failed. IndexFile also returns
    // false when it is cancelled, so cancelling the indexing leads here rather than out of the
    // method.
    if (!opened) {
      const int again =
          RunOpenWithProgress(parent, "Opening the video file to display...", true, video, sound, &cancelled);
      opened = again == 0 && !video.IsNull() && video.GetError() == 0;
      if (!opened && !cancelled) {
        // A name that leads to a named pipe or a device: what it is; FFmpeg's
        // reason for refusing the file under the text otherwise.
        const std::string refused = LNamedFileRefusalText(m_path.c_str());
        const std::string why = LFFMPEGOpenRefusalText(m_path.c_str());
        std::string text = !refused.empty() ? refused
                           : strstr(m_path.c_str(), "DVD: VTS_")
                               ? "Could not open file, it may be a DVD menu or the DVD is probably encrypted."
                               : "Could not open the video file.";
        if (refused.empty() && !why.empty()) text += "\n\n" + why;
        LMessageBoxError(parent ? parent->GetHandle() : nullptr, text.c_str(), "Error", "OK");
      }
    }
  }
  if (!opened) {
    if (IsWindow()) PostCommand(uint32_t(kLCommandCancel));
    return false;
  }
  m_video = WrapVideoSource(video);
  // The old sound is dropped even if the new one is missing or broken, so a restarted video cannot
  // play with the sound of the earlier opening.
  m_sound.Reset();
  if (!sound.IsNull() && sound->GetError() == 0) m_sound = sound;
  return true;
}

void LVideoPreview::OnCreate() {
  // LayoutControls does nothing until this is set, and OnDestroy clears it again.
  m_created = true;
  m_fullScreenState.SetWindow(this);
  // The views start at one pixel because LayoutControls gives them their real places once playback
  // has been set up.
  LCreatePaintControlView(this, kPreviewDisplay, 0, 0, 1, 1);
  m_display.owner = this;
  (void)m_display.Create(this, kPreviewDisplay);
  LCreatePaintControlView(this, kPreviewTimeline, 0, 0, 1, 1);
  LCreatePaintControlView(this, kPreviewTime, 0, 0, 1, 1);
  CreateStaticText(kPreviewModeLabel, "Preview mode:");
  CreatePullDownList(kPreviewModeList);
  for (const char* item : kModeItems) AddPullDownListItem(kPreviewModeList, item);
  // A stored value outside the three modes is pulled to the nearest one, so 7 selects the last.
  const int stored = std::clamp(LUserSettingGetInt(kSection, "PreviewMode", 0), 0, 2);
  SelectPullDownListItem(kPreviewModeList, stored);
  SetPullDownListCommand(kPreviewModeList, kPreviewModeChanged);
  // This loop and several others count from kPreviewStart to kPreviewEnd, so the ids of the five
  // buttons must stay consecutive and in the order start, back, play/pause, forward, end.
  for (int id = kPreviewStart; id <= kPreviewEnd; ++id) CreateCoolButton(id);
  // Back and forward step while the mouse holds them: a press and a release
  // command each.
  const int held[2][3] = {{kPreviewBack, kPreviewBackPressed, kPreviewBackReleased},
                          {kPreviewForward, kPreviewForwardPressed, kPreviewForwardReleased}};
  for (const auto& h : held)
    if (auto* button = dynamic_cast<LCocoaButtonImpl*>(GetControlView(h[0]))) {
      button->setCommandDown(h[1]);
      button->setCommandUp(h[2]);
    }
  CreateStaticText(kPreviewStatus, "");
  // The keys of the table belong to the window: the buttons and the list
  // are used with the mouse and never hold the keyboard focus.
  for (int id : {int(kPreviewModeList), int(kPreviewStart), int(kPreviewBack), int(kPreviewPlayPause),
                 int(kPreviewForward), int(kPreviewEnd)})
    if (QWidget* view = GetControlView(id)) view->setFocusPolicy(Qt::NoFocus);
  AttachKeyHandler(this);
  // The window's own view takes the keys when the window becomes active.
  if (QWidget* content = GetHandle()) content->setFocus(Qt::OtherFocusReason);
  SetResizableHandler(this);
  const int cw = CharWidth(), ch = int(GetCharHeightPixels() + 0.5f);
  LResizable::SetMinSize(105 * cw, 11 * ch);
  RestorePlacement(kSection, 105 * cw, 40 * ch, 105 * cw, 11 * ch, false);
  // This comes last because it attaches the timeline and the time display to views made above and
  // then lays out all controls.
  StartPlayback();
}

bool LVideoPreview::StartPlayback() {
  if (m_path.empty()) {
    // The close is posted, not carried out at once, because the window is still being created at
    // this point.
    PostCommand(uint32_t(kLCommandCancel));
    return false;
  }
  SetTitle(m_path.c_str());
  BuildContextMenu();
  m_timeline.SetMouseSeeking(!m_swfOrWebp);
  (void)m_timeline.Create(this, kPreviewTimeline);
  m_timeline.SetFollowPosition(true);
  m_timeline.SetNotify(this, 0);
  m_timeline.SetLabelMilliseconds(false);
  (void)m_time.Create(this, kPreviewTime);
  m_time.SetColours(QColor(75, 75, 75), QColor(255, 255, 255));
  m_timeline.SetBackgroundColour(QColor(75, 75, 75));
  m_timeline.SetBorderColour(QColor(48, 48, 48));
  m_timeline.SetTrackColours(QColor(75, 75, 75), QColor(48, 48, 48));
  m_timeline.SetLabelColour(QColor(255, 255, 255));
  char extension[260] = {};
  LFile::_GetFileExtensionFromPath(extension, m_path.c_str());
  // A length given to the constructor wins over the one the video reports. For .iso the length is
  // set to 0 in any case, which hides the seek buttons and makes play/pause do nothing.
  if (m_duration == 0) m_duration = m_video.GetDuration();
  if (strcasecmp(extension, ".iso") == 0) m_duration = 0;
  m_timeline.SetUnits(0);
  m_timeline.SetLength(m_duration);
  m_timeline.SetView(0, m_duration);
  SetPosition(0);
  // The stored mode is applied from a timer, after the window has been set up, because it may
  // resize the window or open a message box.
  SetTimer(kPreviewTimerApplyMode, 0);
  const int images[5][2] = {
      {kPreviewPlayPause, 386}, {kPreviewStart, 381}, {kPreviewBack, 384}, {kPreviewForward, 383}, {kPreviewEnd, 382}};
  for (const auto& image : images) SetButtonImageResource(image[0], image[1]);
  static const char* const kTips[5] = {"Return to the start of the recorded video", "Move back in the recorded video",
                                       "Play/Pause the recorded video", "Move forward in the recorded video",
                                       "Go to the end of the recorded video"};
  for (int id = kPreviewStart; id <= kPreviewEnd; ++id) {
    char shortcut[260] = {}, tip[600];
    // The shortcut comes from the key table. The text is picked by the distance from
    // kPreviewStart, so kTips must keep the order of the ids.
    TableKey(uint32_t(id)).GetText(shortcut);
    snprintf(tip, sizeof(tip), "%s (%s)", kTips[id - kPreviewStart], shortcut);
    if (QWidget* view = GetControlView(id)) view->setToolTip(QString::fromUtf8(tip));
  }
  // The controller gets its listener and both sources before Play, so the first position reports
  // already have somewhere to go.
  m_controller.SetNotify(this);
  m_display.rightClickMessage = kPreviewMessageRightClick;
  m_controller.Stop();
  m_controller.SetVideoSource(m_video);
  m_controller.SetSoundSource(m_sound);
  if (!m_controller.Play()) {
    LMessageBoxError(GetHandle(),
                     "Audio playback could not be started.\n\nPlease check that your sound playback device is "
                     "correctly configured, and that your speakers or headphones are connected.",
                     "Movra Video Capture Software", "OK");
    PostCommand(uint32_t(kLCommandCancel));
    return false;
  }
  int width = 0, height = 0;
  GetSize(&width, &height);
  // The layout waits until here because it depends on the duration, which decides between the seek
  // buttons and the status text.
  LayoutControls(width, height);
  return true;
}

void LVideoPreview::CloseVideo() {
  // The controller is stopped and detached before the sources are released, so it is not still
  // playing from them.
  m_controller.Stop();
  m_controller.Detach();
  m_video = LVideoSourcePtr();
  m_sound.Reset();
}

void LVideoPreview::OnDestroy() {
  // The window leaves the screen before the playback is taken down: stopping
  // the sound output (round trips to the sound server) and releasing the
  // decoders take their time on a busy machine, and a closed player must not
  // stay up meanwhile. Its placement is the normal (not full-screen) one.
  m_fullScreenState.Leave();
  SavePlacement(kSection);
  Show(false);
  CloseVideo();
  m_display.Prepare();
  m_display.Disable();
  KillAllTimers();
  DetachKeyHandler(this);
  m_heldKey = 0;
  SetResizableHandler(nullptr);
  m_created = false;
}

void LVideoPreview::BuildContextMenu() {
  // The menu is built anew because the text of its first item depends on m_fullScreen. It has to
  // be called again after each change of that flag.
  m_contextMenu = std::make_unique<LMenu>();
  LMenu& menu = *m_contextMenu;
  menu.AddItemWithKey(kPreviewFullScreen, m_fullScreen ? "Exit Full Screen" : "Toggle Full Screen",
                      TableKey(kPreviewFullScreen));
  if (m_stillImage) return;
  menu.AddSeparator();
  menu.AddItemWithKey(kPreviewPlayPause, "Play/pause", TableKey(kPreviewPlayPause));
  menu.AddSeparator();
  menu.AddItemWithKey(kPreviewBack, "Move back in the recorded video", TableKey(kPreviewBack));
  menu.AddItemWithKey(kPreviewForward, "Move forward in the recorded video", TableKey(kPreviewForward));
  menu.AddSeparator();
  menu.AddItemWithKey(kPreviewStart, "Go to start of video", TableKey(kPreviewStart));
  menu.AddItemWithKey(kPreviewEnd, "Go to end of video", TableKey(kPreviewEnd));
}

void LVideoPreview::ShowContextMenu() {
  if (!m_contextMenu) return;
  // Whether the video can be sought may change with each layout, so the items are updated just
  // before the menu opens. The range includes play/pause.
  for (int id = kPreviewStart; id <= kPreviewEnd; ++id) m_contextMenu->EnableItem(id, !m_noSeek);
  const QPoint at = QCursor::pos();
  LMenuPopup(m_contextMenu.get(), this, nullptr, true, at.x(), at.y());
}

void LVideoPreview::SetPosition(int64_t ms) {
  // This moves the timeline and the time text but does not seek. A caller that wants the playback
  // to follow has to call the controller itself.
  m_timeline.SetPosition(ms, true, true);
  m_time.SetTime(ms);
}

void LVideoPreview::LayoutControls(int width, int height) {
  if (!m_created) return;
  const float cwf = GetCharWidthPixels(), chf = GetCharHeightPixels();
  const int cw = std::max(1, int(cwf + 0.5f));
  // Controls are first shown or hidden by full screen alone; the cases below then take more of
  // them away.
  for (int id = kPreviewTimeline; id <= kPreviewModeLabel; ++id) ShowControl(id, !m_fullScreen);
  const bool noLength = m_duration == 0 || m_duration == kNoLength;
  m_noSeek = noLength || m_swfOrWebp;
  if (m_noSeek) {
    for (int id = kPreviewStart; id <= kPreviewEnd; ++id) ShowControl(id, false);
    // For these two kinds the timeline stays visible as a display of progress, although it takes
    // no mouse seeking.
    if (!m_swfOrWebp) ShowControl(kPreviewTimeline, false);
    SetStaticText(kPreviewStatus, "This video format doesn't support seek/pause");
    ShowControl(kPreviewStatus, !m_fullScreen);
  } else {
    ShowControl(kPreviewStatus, false);
  }
  if (m_fullScreen) {
    MoveControl(kPreviewDisplay, 0, 0, width, height);
  } else {
    const int timelineHeight = int(1.3f * chf + 0.5f), margin = int(0.59f * chf + 0.5f);
    const int rowHeight = int(3.15f * chf + 0.5f);
    // The picture gets what the timeline, the margin and the button row leave. With a character
    // height of 16 these take 21, 9 and 50, so a height of 640 leaves 560 and the row begins at
    // 590. In a very low window the picture shrinks to nothing rather than below zero.
    const int displayHeight = std::max(0, height - timelineHeight - margin - rowHeight);
    MoveControl(kPreviewDisplay, 0, 0, width, displayHeight);
    MoveControl(kPreviewTimeline, 0, displayHeight, width, timelineHeight);
    const int rowTop = displayHeight + timelineHeight + margin;
    const int listLeft = int(1.25f * cwf + 0.5f), listWidth = int(13 * cwf) + 17;
    MoveControl(kPreviewModeLabel, listLeft, rowTop, listWidth, int(chf + 0.5f));
    MoveControl(kPreviewModeList, listLeft, rowTop + int(chf + 0.5f), listWidth, int(1.6f * chf + 0.5f));
    const int buttonWidth = 9 * cw, gap = int(1.25f * cwf + 0.5f), buttonHeight = int(4.96f * cwf + 0.5f);
    // The five buttons are centred as one group. With characters 8 wide a button is 72 and a gap
    // 10, so the row is 400 wide and starts at 220 in a window of 840.
    const int rowWidth = 5 * buttonWidth + 4 * gap;
    const int buttonTop = rowTop + std::max(0, (rowHeight - buttonHeight) / 2);
    for (int i = 0; i < 5; ++i)
      MoveControl(kPreviewStart + i, (width - rowWidth) / 2 + i * (buttonWidth + gap), buttonTop, buttonWidth,
                  std::min(buttonHeight, rowHeight));
    MoveControl(kPreviewStatus, (width - 40 * cw) / 2, rowTop + rowHeight / 3, 40 * cw, int(chf + 0.5f));
    const int timeWidth = 13 * cw, timeHeight = int(2 * chf + 0.5f);
    MoveControl(kPreviewTime, width - timeWidth - listLeft, rowTop + (rowHeight - timeHeight) / 2, timeWidth,
                timeHeight);
  }
  // A size that differs from the one ApplyPreviewMode set means the window was resized in some
  // other way, so the mode falls back to "Fit to window". The test on m_modeRect skips this while
  // no mode has been applied.
  if (!m_resizing && (m_previewMode == 1 || m_previewMode == 2) && m_modeRect[2] > m_modeRect[0]) {
    int w = 0, h = 0;
    GetWindowSize(&w, &h);
    if (w != m_modeRect[2] - m_modeRect[0] || h != m_modeRect[3] - m_modeRect[1]) {
      m_previewMode = 0;
      SelectPullDownListItem(kPreviewModeList, 0);
      (void)LUserSettingSetString(kSection, "PreviewMode", "0");
    }
  }
  // The flag covers a single layout, the one caused by ApplyPreviewMode. If it stayed set, later
  // resizing by the user would go unnoticed.
  m_resizing = false;
  // This has to come after the code above, which shows some of these controls again.
  if (m_stillImage)
    for (int id = kPreviewTimeline; id <= kPreviewEnd + 5; ++id) ShowControl(id, false);
  m_display.MarkGeometryChanged();
}

bool LVideoPreview::OnSize(int32_t width, int32_t height) {
  // The arguments are just starting values; the layout uses the size read back from the window.
  int w = width, h = height;
  GetSize(&w, &h);
  LayoutControls(w, h);
  return true;
}

void LVideoPreview::ApplyPreviewMode() {
  QWidget* top = GetHandle() ? GetHandle()->window() : nullptr;
  if (!top) return;
  const std::vector<LScreenInfo> screens = LGetScreens();
  if (screens.empty()) return;
  const LScreenInfo& screen = screens.front();
  // The screen's area is multiplied by its scale to match the window's geometry: a width of 1440
  // at scale 2 becomes 2880. A scale that is not positive counts as 1.
  const double scale = screen.scale > 0 ? screen.scale : 1.0;
  const int sx = int(screen.visible.x * scale), sy = int(screen.visible.y * scale);
  const int sw = int(screen.visible.width * scale), sh = int(screen.visible.height * scale);
  const QRect frame = top->geometry();
  // The rectangle holds left, top, right and bottom, with right and bottom one past the last
  // pixel, so plain differences give width and height. QRect's own right and bottom would be one
  // less.
  int rect[4] = {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
  const int ch = int(GetCharHeightPixels() + 0.5f);
  int mode = m_previewMode;
  auto actualSize = [&]() {
    int clientW = 0, clientH = 0;
    GetSize(&clientW, &clientH);
    const int vw = m_video.GetFormat().GetWidth(), vh = m_video.GetFormat().GetHeight();
    // This is the height below the picture: button row, timeline and two margins, 5.63 character
    // heights in all. With a height of 16 that is 90 pixels.
    const int bottom = int((3.15 + 1.3 + 2 * 0.59) * GetCharHeightPixels());
    // Frame minus client size is what the window's border and title take. If they take 28 pixels
    // of height and the controls 90, a video 720 high needs a window of 838.
    int w = frame.width() - clientW + vw, h = frame.height() - clientH + vh + bottom;
    if (w > sw || h > sh) {
      char warn[16] = {};
      _LUserSettingGetString(kSection, "PreviewModeWarning", "", warn);
      if (warn[0] != '0') {
        // Playback is paused while the message is open. Afterwards it goes on from the current
        // position, but only if it was running before.
        const bool wasPlaying = m_controller.IsPlaying();
        if (wasPlaying) m_controller.Pause();
        bool dontShow = false;
        LMessageBoxDontShowAgain(GetHandle(),
                                 "Actual video size is larger than the maximum preview size. Preview mode will become "
                                 "'Fit to screen'.",
                                 "Video Size Too Large", "Don't show this again in the future", &dontShow, "OK");
        if (dontShow) (void)LUserSettingSetString(kSection, "PreviewModeWarning", "0");
        if (wasPlaying) {
          m_controller.Seek(GetPositionNow());
          m_controller.Resume();
        }
      }
      // A video too large for the screen changes the mode itself, not just the size, so the list
      // and the stored setting are changed along with it.
      mode = 1;
      rect[0] = sx, rect[1] = sy, rect[2] = sx + sw, rect[3] = sy + sh;
      SelectPullDownListItem(kPreviewModeList, 1);
      (void)LUserSettingSetString(kSection, "PreviewMode", "1");
      return;
    }
    // The controls need 105 characters of width, so a narrow video does not make the window
    // narrower than that.
    w = std::max(w, 105 * CharWidth());
    const int cx = frame.center().x(), cy = frame.center().y();
    // The window keeps its centre unless that would put its left or top edge outside the screen: a
    // centre at 600 with a width of 1280 gives -40, which becomes 0 on a screen starting at 0.
    rect[0] = std::max(sx, cx - w / 2);
    rect[1] = std::max(sy, cy - h / 2);
    rect[2] = rect[0] + w;
    rect[3] = rect[1] + h;
  };
  if (mode == 0) {
    if (rect[3] - rect[1] < 40 * ch) {
      rect[3] = rect[1] + 40 * ch;
      // The window grows downwards first and is moved up if it passes the bottom. A top of 400
      // with a height of 640 ends at 1040; on a screen ending at 900 it moves up by 140, to 260.
      if (rect[3] > sy + sh) {
        rect[1] -= rect[3] - (sy + sh);
        rect[3] = sy + sh;
      }
    }
    if (rect[2] - rect[0] > sw || rect[3] - rect[1] > sh) actualSize();
  } else if (mode == 1) {
    rect[0] = sx, rect[1] = sy, rect[2] = sx + sw, rect[3] = sy + sh;
  } else {
    actualSize();
  }
  m_previewMode = mode;
  // LayoutControls compares later window sizes with this rectangle to tell whether the mode still
  // holds.
  std::copy(rect, rect + 4, m_modeRect);
  if (rect[2] - rect[0] != frame.width() || rect[3] - rect[1] != frame.height()) {
    // The flag is set before the geometry changes because the resulting layout can run inside that
    // call.
    m_resizing = true;
    top->setGeometry(rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]);
    const char* keys[4] = {"X", "Y", "Width", "Height"};
    const int values[4] = {rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]};
    for (int i = 0; i < 4; ++i) {
      char text[32];
      snprintf(text, sizeof(text), "%d", values[i]);
      (void)LUserSettingSetString(kSection, keys[i], text);
    }
  }
}

void LVideoPreview::ShowPlayImage(bool playing) { SetButtonImageResource(kPreviewPlayPause, playing ? 386 : 385); }

bool LVideoPreview::RestartFromBeginning() {
  SetPosition(0);
  // The file is opened anew instead of being sought to 0. If that fails, OpenVideo has already
  // posted the close of the window.
  if (!OpenVideo(this)) return false;
  m_controller.Stop();
  m_controller.SetVideoSource(m_video);
  m_controller.SetSoundSource(m_sound);
  return m_controller.Play();
}

void LVideoPreview::StartStep(uint32_t command) {
  // A command that arrives while a step is still being carried out is dropped; PerformStep clears
  // the mark when it is done.
  if (m_pendingStep != 0) return;
  m_stepReady = false;
  // The timer runs once the event loop is reached again. Until then OnKeyRepeat swallows repeats
  // of the arrow keys, so they cannot pile up faster than the steps are shown.
  SetTimer(kPreviewTimerStepReady, 0);
  m_pendingStep = command;
  PerformStep();
}

void LVideoPreview::PerformStep() {
  const int64_t position = m_timeline.GetPosition(), length = m_timeline.GetLength();
  bool moved = true;
  switch (m_pendingStep) {
    case kPreviewStart:
      SetPosition(0);
      break;
    case kPreviewBack:
      SetPosition(std::max<int64_t>(0, position - kPreviewStepMs));
      break;
    case kPreviewForward:
      // At the very end there is nowhere to go, so no seek is made. Otherwise the last step is
      // shortened to stop exactly at the length.
      if (position == length)
        moved = false;
      else
        SetPosition(std::min(length, position + kPreviewStepMs));
      break;
    case kPreviewEnd:
      if (position != length)
        SetPosition(length);
      else
        moved = false;
      break;
    default:
      moved = false;
      break;
  }
  if (moved) {
    const int64_t target = m_timeline.GetPosition();
    m_controller.Seek(target);
    // The first report after a seek to the start may already lie a little past it. The flag makes
    // OnPlaybackPosition take that report as 0.
    if (target == 0) m_reportZero = true;
  }
  m_pendingStep = 0;
}

bool LVideoPreview::HandlePreviewCommand(uint32_t command) {
  switch (command) {
    case kPreviewBackPressed:
    case kPreviewForwardPressed: {
      bool& held = command == kPreviewBackPressed ? m_backHeld : m_forwardHeld;
      if (!held) {
        // The old value is kept because playback is already paused when a second button or key is
        // pressed during a hold. Without it the pause would be taken for the user's own and
        // playback would not resume.
        m_wasPlaying = m_controller.IsPlaying() || m_wasPlaying;
        if (m_controller.IsPlaying()) m_controller.Pause();
        held = true;
        SetButtonState(command == kPreviewBackPressed ? kPreviewBack : kPreviewForward, true);
        // The first step comes from the timer, as do the ones that follow while the button is
        // held.
        SetTimer(command == kPreviewBackPressed ? kPreviewTimerBackRepeat : kPreviewTimerForwardRepeat, 0);
      }
      return true;
    }
    case kPreviewBackReleased:
    case kPreviewForwardReleased: {
      const bool back = command == kPreviewBackReleased;
      KillTimer(back ? kPreviewTimerBackRepeat : kPreviewTimerForwardRepeat);
      (back ? m_backHeld : m_forwardHeld) = false;
      m_suppressReport = true;
      // The release makes a step of its own. A click too short for the timer to fire still moves
      // the video once.
      HandlePreviewCommand(back ? kPreviewBack : kPreviewForward);
      SetTimer(kPreviewTimerResume, 0);
      return true;
    }
    case kPreviewStart:
    case kPreviewBack:
      // Remembers that this step leaves the end, since the player may report the end once more
      // instead of a new position. OnPlaybackEnded uses it to step back further.
      if (m_timeline.GetPosition() == m_timeline.GetLength()) m_backFromEnd = true;
      m_suppressReport = true;
      StartStep(command);
      return true;
    case kPreviewForward:
      m_suppressReport = true;
      StartStep(command);
      return true;
    case kPreviewEnd:
      StartStep(command);
      return true;
    case kPreviewPlayPause:
      // A video without a length cannot be paused, so the command is accepted and has no effect.
      if (m_timeline.GetLength() == 0) return true;
      if (m_controller.IsPlaying()) {
        ShowPlayImage(false);
        m_controller.Pause();
      } else {
        ShowPlayImage(true);
        // At the end there is nothing to resume, so the video starts again from the beginning. If
        // that fails, the button goes back to its paused picture.
        if (m_duration > 0 && m_timeline.GetPosition() >= m_timeline.GetLength()) {
          if (!RestartFromBeginning()) ShowPlayImage(false);
        } else {
          m_controller.Resume();
        }
      }
      // The user has now chosen to play or to pause, so a resume still due from an earlier hold is
      // called off.
      m_wasPlaying = false;
      return true;
    case kPreviewFullScreen:
      // The flag changes first because the menu text and the layout both read it.
      m_fullScreen = !m_fullScreen;
      BuildContextMenu();
      SetFocusControl(kPreviewDisplay);
      SetFullScreen(m_fullScreen);
      return true;
    case kPreviewContextMenu:
      ShowContextMenu();
      return true;
    case kPreviewLeaveFullScreen:
      if (m_fullScreen) {
        m_fullScreen = false;
        BuildContextMenu();
        SetFullScreen(false);
      }
      return true;
    case kPreviewModeChanged: {
      const int selection = std::max(0, GetPullDownListSelection(kPreviewModeList));
      const int previous = m_previewMode;
      char stored[16] = {};
      _LUserSettingGetString(kSection, "PreviewMode", "0", stored);
      m_previewMode = selection;
      // Choosing the stored mode again does nothing once a mode has been applied. A previous value
      // of -1 lets the first call from the timer through, and "Fit to window" is applied on each
      // choice.
      if (previous != -1 && selection != 0 && selection == atoi(stored)) return true;
      char text[16];
      snprintf(text, sizeof(text), "%d", selection);
      (void)LUserSettingSetString(kSection, "PreviewMode", text);
      ApplyPreviewMode();
      return true;
    }
    default:
      // These are window messages sent as commands: 0x10005 stands for message 5. Numbers from
      // 0x10100 up are left to the dialog.
      if (command >= 0x10000 && command < 0x10100) {
        OnWindowMessage(int(command - 0x10000));
        return true;
      }
      return false;
  }
}

void LVideoPreview::OnCommand(uint32_t command, uint32_t detail) {
  // A held button's release comes with the button's own id after it; the
  // release already made the last step.
  if (m_releasedButton != 0 && command == m_releasedButton) {
    m_releasedButton = 0;
    return;
  }
  // Any other command ends the wait for the button's own id, so a later click on the same button
  // is not swallowed. Key releases go to HandlePreviewCommand directly and leave no such wait.
  m_releasedButton = 0;
  if (command == kPreviewBackReleased || command == kPreviewForwardReleased)
    m_releasedButton = command == kPreviewBackReleased ? kPreviewBack : kPreviewForward;
  if (!HandlePreviewCommand(command)) LDialog::OnCommand(command, detail);
}

void LVideoPreview::SetFullScreen(bool on) {
  if (on) {
    // Paused playback brings no new picture by itself, so the current position is sought again for
    // the larger display.
    if (!m_controller.IsPlaying()) m_controller.Seek(m_timeline.GetPosition());
    m_fullScreenState.Enter();
  } else {
    m_fullScreenState.Leave();
  }
  int width = 0, height = 0;
  GetSize(&width, &height);
  LayoutControls(width, height);
}

void LVideoPreview::OnTimer(int32_t id) {
  switch (id) {
    case kPreviewTimerBackRepeat:
      HandlePreviewCommand(kPreviewBack);
      // Each step arms the next one, so the repetition ends by itself at the start of the video or
      // when the release kills the timer.
      if (m_timeline.GetPosition() != 0) SetTimer(kPreviewTimerBackRepeat, 100);
      break;
    case kPreviewTimerForwardRepeat:
      HandlePreviewCommand(kPreviewForward);
      if (m_timeline.GetPosition() != m_timeline.GetLength()) SetTimer(kPreviewTimerForwardRepeat, 100);
      break;
    case kPreviewTimerResume:
      SetButtonState(kPreviewBack, false);
      SetButtonState(kPreviewForward, false);
      if (m_wasPlaying) {
        // The controller was paused where the hold began, so it is moved to where the steps ended
        // before it resumes.
        m_controller.Seek(m_timeline.GetPosition());
        m_controller.Resume();
        m_wasPlaying = false;
      }
      break;
    case kPreviewTimerStepReady:
      m_stepReady = true;
      break;
    case kPreviewTimerApplyMode:
      HandlePreviewCommand(kPreviewModeChanged);
      break;
    default:
      break;
  }
}

bool LVideoPreview::OnKeyDown(LKey key) {
  const uint16_t vk = VirtualKey(key);
  const uint32_t modifiers = key.code & (kLKeyCommand | kLKeyOption | kLKeyControl);
  // In full screen the first Escape returns to the window, and the next one closes the player.
  if (vk == kLVirtualKeyEscape && modifiers == 0) {
    if (m_fullScreen)
      HandlePreviewCommand(kPreviewFullScreen);
    else
      PostCommand(uint32_t(kLCommandCancel));
    return true;
  }
  if (vk == kLVirtualKeyReturn && modifiers == 0) return true;
  if (modifiers == 0 && (vk == kKeyLeft || vk == kKeyRight)) {
    // OnKeyUp and ReleaseHeldKey use this to end the hold. An arrow with a modifier goes through
    // the table below instead and does not set it.
    m_heldKey = vk;
    return HandlePreviewCommand(vk == kKeyLeft ? kPreviewBackPressed : kPreviewForwardPressed);
  }
  // This comes before the test for seeking, so full screen also works for videos that cannot be
  // sought.
  if (IsKey(key, kLVirtualKeyReturn, kLKeyOption)) return HandlePreviewCommand(kPreviewFullScreen);
  if (m_noSeek) return false;
  const uint32_t command = LookUpKey(key);
  return command != 0 && HandlePreviewCommand(command);
}

bool LVideoPreview::OnKeyRepeat(LKey key) {
  const uint16_t vk = VirtualKey(key);
  if (vk == kKeyLeft || vk == kKeyRight) {
    if (m_noSeek) return false;
    // The repeat is still reported as handled, so it does not travel on to other handlers.
    if (!m_stepReady) return true;
    const uint32_t command = LookUpKey(key);
    return command == 0 || HandlePreviewCommand(command);
  }
  return vk == kLVirtualKeyReturn;
}

bool LVideoPreview::OnKeyUp(LKey key) {
  const uint16_t vk = VirtualKey(key);
  if (vk != kKeyLeft && vk != kKeyRight) return false;
  // Only the release of the key that started the hold ends it (a step key
  // pressed with a modifier steps once and holds nothing).
  if (vk != m_heldKey) return true;
  m_heldKey = 0;
  return HandlePreviewCommand(vk == kKeyLeft ? kPreviewBackReleased : kPreviewForwardReleased);
}

void LVideoPreview::OnWindowDeactivated() {
  // The release of a held key now goes to another window.
  ReleaseHeldKey();
  LDialog::OnWindowDeactivated();
}

void LVideoPreview::ReleaseHeldKey() {
  if (m_heldKey == 0) return;
  const uint16_t vk = m_heldKey;
  // The key is forgotten before the command runs, so a release that arrives meanwhile is not
  // carried out twice.
  m_heldKey = 0;
  HandlePreviewCommand(vk == kKeyLeft ? kPreviewBackReleased : kPreviewForwardReleased);
}

void LVideoPreview::SeekToTimelinePosition() {
  const int64_t position = m_timeline.GetPosition();
  // Here the timeline leads and the controller follows, the reverse of OnPlaybackPosition.
  m_controller.Seek(position);
  if (position == 0) m_reportZero = true;
  m_time.SetTime(position);
}

void LVideoPreview::OnPositionChanged(int id) {
  (void)id;
  SeekToTimelinePosition();
}

void LVideoPreview::OnPlaybackPosition(int64_t ms, int reserved) {
  (void)reserved;
  if (m_reportZero) {
    m_reportZero = false;
    ms = 0;
  }
  // The first report after a step can still carry the position from before it, which would make
  // the timeline jump back. It is dropped, and its arrival also shows that playback has left the
  // end.
  if (m_suppressReport) {
    m_suppressReport = false;
    m_backFromEnd = false;
    return;
  }
  // A report beyond a known length is ignored. With an unknown length of 0 there is no limit to
  // compare with.
  if (ms <= m_duration || m_duration == 0) SetPosition(ms);
}

void LVideoPreview::OnPlaybackEnded(int reserved) {
  (void)reserved;
  ++m_endReports;
  // The step back was answered with another end report, so the target was too close to the end to
  // show a picture. Each such report moves 1200 ms further back: 9000 becomes 7800, while 1000
  // would give -200 and becomes 0, which also ends the retries.
  if (m_suppressReport && m_backFromEnd) {
    int64_t position = m_timeline.GetPosition() - 1200;
    if (position <= 0) {
      position = 0;
      m_backFromEnd = false;
    }
    SetPosition(position);
    m_controller.Seek(position);
    if (position == 0) m_reportZero = true;
    return;
  }
  // The last report may fall short of the length, so the timeline is put exactly at the end.
  // Play/pause compares the two to decide on a restart.
  m_timeline.SetPosition(m_timeline.GetLength(), true, true);
  m_time.SetTime(m_timeline.GetLength());
  ShowPlayImage(false);
}

void LVideoPreview::OnWindowMessage(int id) {
  // The right click arrives here by way of the posted command, once the mouse event is over.
  if (id == kPreviewMessageRightClick) ShowContextMenu();
  if (id == 12) m_display.Invalidate();
}
