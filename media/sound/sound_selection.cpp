/*
 * Turns the recording selection, kept as one moniker text, into flags and back, and opens it as a
 * sound source. Settings store the text, the chooser function composes it, and opening it gives no
 * sound, a single source or a mixer that sums several. The mixer uses the steady clock to place
 * the first block of each live input on a common time line, so inputs that begin to deliver at
 * different moments still line up. The mixer keyword is tested before the other names, since a
 * mixer moniker contains them as entries.
 */
#include "media/sound/sound_selection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/settings/settings.h"
#include "media/sound/sound_convert.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_input_source.h"
#include "media/sound/sound_moniker.h"
#include "media/sound/vad_server.h"

// These texts are matched against stored settings, so a changed one alters what existing monikers
// mean. Format also writes the byte lengths of three of them as fixed numbers.
const char kLSoundMixerKeyword[] = "LAudioMixer";
const char kLSoundSystemOutputName[] = "TonvexarUpperFilter";
const char kLSoundSpeakersName[] = "MMDeviceSpeakers";
const char kLSoundMouseClicksName[] = "MouseClicks";
const char kLSoundVirtualDeviceName[] = "Movra Virtual Device";

namespace {

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

}  // namespace

// ---- the moniker ----

void LSoundCaptureDevice::SetMoniker(const char* text) { snprintf(moniker, sizeof moniker, "%s", text ? text : ""); }

LSoundCaptureDevice& LSoundCaptureDevice::CopyFrom(const LSoundCaptureDevice& other) {
  // memcpy must not be given overlapping buffers, so copying onto itself is skipped.
  if (&other != this) memcpy(moniker, other.moniker, sizeof moniker);
  return *this;
}

bool LSoundCaptureDevice::Equals(const LSoundCaptureDevice& other) const {
  // Stops at the terminator, so bytes left over behind a shorter text do not count.
  return strncmp(moniker, other.moniker, sizeof moniker) == 0;
}

void LSoundCaptureDevice::LoadSetting(const char* section, const char* key) {
  LStringLongTemplate<char> value;
  _LUserSettingGetString(section, key, "", value);
  // A missing setting gives an empty text, which replaces the moniker held before.
  SetMoniker(value.GetText());
}

bool LSoundCaptureDevice::SaveSetting(const char* section, const char* key) const {
  return LUserSettingSetString(section, key, moniker);
}

bool LSoundCaptureDevice::IsMixer() const { return StartsWith(moniker, kLSoundMixerKeyword); }
bool LSoundCaptureDevice::IsSystemOutput() const { return StartsWith(moniker, kLSoundSystemOutputName); }
// Matches the whole text, unlike its neighbours: a longer name that begins this way counts as an
// input device.
bool LSoundCaptureDevice::IsSpeakers() const { return strcmp(moniker, kLSoundSpeakersName) == 0; }
bool LSoundCaptureDevice::IsMouseClicks() const { return StartsWith(moniker, kLSoundMouseClicksName); }

// ---- parsed selection ----

void LSoundMixerSelection::Parse(const char* section, const char* key) {
  LStringLongTemplate<char> value;
  _LUserSettingGetString(section, key, "", value);
  ParseText(value.GetText());
}

void LSoundMixerSelection::ParseText(const char* text) {
  // Everything is reset before the text is read, so no flag survives from an earlier parse. The
  // text must therefore not point into this object's own name or composed text.
  systemOutput = speakers = mouseClicks = device = false;
  name[0] = 0;
  nameLength = 0;
  composed.Empty();
  // The text as stored: every copy out of it is bounded, so a stored text
  // longer than a moniker is read as far as its entries go.
  const char* moniker = text ? text : "";
  if (!*moniker) return;
  if (StartsWith(moniker, kLSoundMixerKeyword)) {
    LSoundMixerReader reader(moniker);
    const long count = reader.ReadNumber();
    for (long i = 0; i < count; ++i) {
      // When a bad length stops the loop, the entries read before it keep their flags.
      const long length = reader.ReadNumber();
      // A length of 521 or more (negative ones too) ends the parse.
      if (static_cast<unsigned long>(length) >= 521) return;
      const std::string entry = reader.ReadName(static_cast<unsigned long>(length));
      if (StartsWith(entry.c_str(), kLSoundSystemOutputName)) {
        systemOutput = true;
      } else if (StartsWith(entry.c_str(), kLSoundMouseClicksName)) {
        mouseClicks = true;
      } else if (StartsWith(entry.c_str(), kLSoundSpeakersName)) {
        speakers = true;
      } else if (!entry.empty()) {
        // There is room for one device only, so with several device entries the last one stays in
        // name.
        device = true;
        snprintf(name, sizeof name, "%s", entry.c_str());
        nameLength = length;
      }
    }
    return;
  }
  if (StartsWith(moniker, kLSoundSystemOutputName))
    systemOutput = true;
  else if (strcmp(moniker, kLSoundSpeakersName) == 0)
    speakers = true;
  else if (StartsWith(moniker, kLSoundMouseClicksName))
    mouseClicks = true;
  else {
    // What matches no keyword is taken as a device, and that includes the virtual device's name.
    device = true;
    snprintf(name, sizeof name, "%s", moniker);
  }
}

// An unknown index is ignored. Clearing kDevice leaves name in place, so setting it again brings
// back the same device.
void LSoundMixerSelection::SetFlag(int index, bool value) {
  switch (index) {
    case kSystemOutput:
      systemOutput = value;
      break;
    case kSpeakers:
      speakers = value;
      break;
    case kMouseClicks:
      mouseClicks = value;
      break;
    case kDevice:
      device = value;
      break;
    default:
      break;
  }
}

const char* LSoundMixerSelection::Format() {
  // With no flag set the text stays empty, which means no sound; a single flag gives the bare name
  // without the mixer keyword.
  const int n = int(systemOutput) + int(speakers) + int(mouseClicks) + int(device);
  std::string text;
  if (n == 1) {
    text = systemOutput  ? kLSoundSystemOutputName
           : mouseClicks ? kLSoundMouseClicksName
           : speakers    ? kLSoundSpeakersName
                         : name;
  } else if (n >= 2) {
    // System output with speakers gives "LAudioMixer 2 19 TonvexarUpperFilter 16
    // MMDeviceSpeakers".
    text = std::string(kLSoundMixerKeyword) + " " + std::to_string(n);
    // 19, 11 and 16 are the byte lengths of the names and must change with them, or a reader would
    // cut the entries in the wrong places.
    if (systemOutput) text += " 19 " + std::string(kLSoundSystemOutputName);
    if (mouseClicks) text += " 11 " + std::string(kLSoundMouseClicksName);
    if (speakers) text += " 16 " + std::string(kLSoundSpeakersName);
    if (device) text += " " + std::to_string(nameLength) + " " + name;
  }
  // Kept in a member because the local string is gone once the pointer has been returned.
  composed = text.c_str();
  return composed.GetText();
}

// ---- devices and the chooser ----

void LGetDefaultSoundInputDeviceUID(char out[kLSoundMonikerSize]) {
  // Emptied first, so the caller gets an empty text when there is no default device.
  out[0] = 0;
  int index = -1;
  char uid[kLSoundDeviceTextSize] = {};
  if (LSoundInputDevice::GetDefault(&index, uid)) snprintf(out, kLSoundMonikerSize, "%s", uid);
}

std::vector<std::pair<std::string, std::string>> LSoundCaptureDeviceChoices() {
  std::vector<std::pair<std::string, std::string>> choices;
  LSoundInputDeviceRecord* list = nullptr;
  LSoundInputDevice::Enumerate(&list);
  for (LSoundInputDeviceRecord* r = list; r; r = r->next)
    if (r->uid[0]) choices.emplace_back(r->name, r->uid);
  // Names and UIDs were copied into strings above, so the records can go.
  LSoundInputDeviceListDeleteAll(list);
  return choices;
}

bool LSoundCaptureComposeSelection(const char* uid, bool hasSystemBox, bool microphone, bool systemSound,
                                   LSoundCaptureDevice* moniker) {
  const std::string device = uid ? uid : "";
  std::string text = device;
  // Without the system box both tick values are ignored and the UID is used as it is.
  if (hasSystemBox) {
    if (!microphone && !systemSound)
      text.clear();
    else if (!microphone)
      text = kLSoundVirtualDeviceName;
    else if (systemSound)
      text = std::string(kLSoundMixerKeyword) + " 2 " + std::to_string(strlen(kLSoundVirtualDeviceName)) + " " +
             kLSoundVirtualDeviceName + " " + std::to_string(device.size()) + " " + device + " ";
  }
  // Cut to a moniker's size before the comparison, so it is compared in the form in which it will
  // be kept. With both boxes ticked and the UID "mic1" the text is "LAudioMixer 2 20 Movra Virtual
  // Device 4 mic1 ".
  const LSoundCaptureDevice result(text.c_str());
  const bool changed = !result.Equals(*moniker);
  moniker->CopyFrom(result);
  return changed;
}

// ---- mixing ----

namespace {

// The steady clock never goes back and does not follow changes to the system time, which would
// shift the inputs against each other.
int64_t SteadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

LSoundSourceMixer::LSoundSourceMixer(int rate, uchar channels, const std::vector<LSoundSource>& inputs)
    : LSoundSourceBase(rate, channels), m_startMicroseconds(SteadyMicroseconds()) {
  for (LSoundSource input : inputs) {
    // Tested before and again after the format is fitted, since either step can leave the input
    // with an error.
    if (input->GetError() != LSoundErrorNone) continue;
    LSoundSourceConvertFormat(GetSampleRate(), GetChannels(), input);
    if (input->GetError() == LSoundErrorNone) m_inputs.push_back(Input{input});
  }
  if (m_inputs.empty()) SetError(LSoundErrorInner);
}

int64_t LSoundSourceMixer::GetFrameNow() const {
  const int64_t elapsed = std::max<int64_t>(SteadyMicroseconds() - m_startMicroseconds, 0);
  // Multiplied before dividing, so parts of a second count: 500000 microseconds at 44100 Hz are
  // 22050 frames past the start position.
  return m_startPosition + elapsed * GetSampleRate() / 1000000;
}

// Runs before lengths and reads are worked out, because it sets the silence both depend on. An
// input is placed once and then skipped until a drop makes it wait again.
void LSoundSourceMixer::PlaceFirstBlocks() {
  for (Input& input : m_inputs) {
    if (!input.waiting) continue;
    // A source that is not live has no moment of its own: it starts with the mix.
    if (!input.source->IsLive()) {
      input.waiting = false;
      continue;
    }
    const int64_t ready = input.source->GetLength() - input.source->GetPosition();
    if (ready < 1) continue;
    input.waiting = false;
    input.delivered = true;
    // The frames that came end now; where they begin, against what the
    // mix gave so far.
    int64_t first = GetFrameNow() - ready - m_position;
    // With the present at frame 1000 and 300 frames ready, the block began at 700. A mix at 200
    // puts 500 frames of silence before it; a mix at 900 drops the first 200 and keeps 100.
    if (first >= 0) {
      input.silence = first;
      continue;
    }
    // Heard before the mix's present position: that part is left out.
    for (int64_t left = std::min(-first, ready); left > 0;) {
      // Dropping in pieces of at most 4096 frames keeps the scratch buffer small however much has
      // piled up.
      const int64_t n = std::min<int64_t>(left, 4096);
      const size_t floats = size_t(n) * GetChannels();
      if (m_scratch.size() < floats) m_scratch.resize(floats);
      input.source->Read(m_scratch.data(), n);
      left -= n;
    }
  }
}

void LSoundSourceMixer::Read(float* buffer, int64_t frames) {
  const size_t floats = size_t(frames) * GetChannels();
  std::fill(buffer, buffer + floats, 0.0f);
  // Has to come before the loop below, which clears waiting and so ends the chance to place a
  // first block.
  PlaceFirstBlocks();
  if (m_scratch.size() < floats) m_scratch.resize(floats);
  for (Input& input : m_inputs) {
    // A read past what an input gave takes it as it comes.
    input.waiting = false;
    // With 100 frames of silence due and 480 asked for, the first 100 add nothing and 380 frames
    // are read and added behind them.
    const int64_t quiet = std::min(input.silence, frames);
    input.silence -= quiet;
    const size_t skip = size_t(quiet) * GetChannels();
    // The whole block falls into the silence, so the input is not read and keeps its frames for
    // later.
    if (quiet == frames) continue;
    input.source->Read(m_scratch.data(), frames - quiet);
    // Plain addition without a limit, so loud inputs together can exceed the range of each one.
    for (size_t i = skip; i < floats; ++i) buffer[i] += m_scratch[i - skip];
  }
  m_position += frames;
}

int64_t LSoundSourceMixer::GetLength() {
  // Without inputs nothing is ever ready, so the length is just the position.
  if (m_inputs.empty()) return m_position;
  PlaceFirstBlocks();
  int64_t ready = INT64_MAX;
  for (Input& input : m_inputs)
    ready = std::min(ready, input.silence + input.source->GetLength() - input.source->GetPosition());
  // The slowest input decides: at position 1000 with 480 and 200 frames ready, the length is 1200.
  return m_position + std::max<int64_t>(ready, 0);
}

void LSoundSourceMixer::SetPosition(int64_t frame) {
  // Moving to the length drops what waits in every input (a capture's start).
  if (frame < GetLength()) return;
  for (Input& input : m_inputs) {
    // An input that never delivered is placed by its first block; one that
    // did goes on with its next (having nothing at this moment is only
    // the wait between its server's blocks).
    input.delivered = input.delivered || input.source->GetLength() - input.source->GetPosition() >= 1;
    input.waiting = input.source->IsLive() && !input.delivered;
    input.silence = 0;
    // Moving each input to its own end is what discards the waiting frames.
    input.source->SetPosition(input.source->GetLength());
  }
  m_position = frame;
  // Position and clock are reset as a pair, because GetFrameNow counts from both; changing one
  // alone would misplace the next first block.
  m_startPosition = frame;
  m_startMicroseconds = SteadyMicroseconds();
}

void LSoundSourceMixer::WaitForData(unsigned ms) {
  // Waits on the first input only. The others may still have nothing afterwards, so GetLength
  // tells what can be read.
  if (!m_inputs.empty()) m_inputs.front().source->WaitForData(ms);
}

// ---- opening ----

namespace {

LSoundSource OpenEntry(const std::string& name) {
  // The virtual device carries the computer's own sound over its link.
  if (name == kLSoundVirtualDeviceName) return LVADOpenRecordingSound();
  // The kinds without a source of their own have nothing to record from.
  if (StartsWith(name.c_str(), kLSoundSystemOutputName) || name == kLSoundSpeakersName ||
      StartsWith(name.c_str(), kLSoundMouseClicksName))
    return LSoundSourceNull::Create(LSoundErrorOpen);
  // Any other text is passed on as the name or UID of an input device.
  return LCreateSoundInputSource(name.c_str());
}

}  // namespace

LSoundSource LOpenRecordingSoundSource(const char* text, bool* failed) {
  *failed = false;
  const LSoundCaptureDevice moniker(text ? text : "");
  if (!moniker.IsSet()) return LSoundSource();
  if (!moniker.IsMixer()) return OpenEntry(moniker.GetMoniker());
  long count = 0;
  const std::vector<std::string> names = LSoundMixerEntries(moniker.GetMoniker(), &count);
  // A count of zero or less means no sound and is not a failure; a positive count that yields no
  // names is one.
  if (count <= 0) return LSoundSource();
  if (names.empty()) {
    *failed = true;
    return LSoundSource();
  }
  std::vector<LSoundSource> inputs;
  // An entry that cannot be opened still yields a source with an error, which the mixer leaves
  // out, so the remaining inputs are recorded. If none is left, the mixer itself carries the
  // error.
  for (const std::string& name : names) inputs.push_back(OpenEntry(name));
  return LSoundSource(new LSoundSourceMixer(44100, 2, inputs));
}
