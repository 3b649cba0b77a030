/*
 * Offers the sound input devices in a dialog's list and turns the selection and check boxes into a
 * moniker. FillDevices keeps m_uids in step with the list items, and both the preselection in
 * Attach and the reading in GetSelectedDevice look devices up there by item index. The window
 * pointer marks the attached state: before Attach and after Detach, filling does nothing and
 * reading answers false.
 */
#include "gui/audio/sound_capture_device_control.h"

#include <cstdio>
#include <cstring>

#include "gui/window/window.h"
#include "media/sound/sound_device.h"
#include "media/sound/vad_server.h"

LSoundCaptureDeviceControl::LSoundCaptureDeviceControl(int devicePullDownId, int microphoneCheckId,
                                                       int systemSoundCheckId, int systemPullDownId)
    : m_devicePullDownId(devicePullDownId),
      m_microphoneCheckId(microphoneCheckId),
      m_systemSoundCheckId(systemSoundCheckId),
      m_systemPullDownId(systemPullDownId) {}

// A negative index, as for no selection, gives the empty string. The pointer belongs to m_uids and
// holds only until the next FillDevices or Detach.
const char* LSoundCaptureDeviceControl::GetItemUID(int index) const {
  return index >= 0 && size_t(index) < m_uids.size() ? m_uids[size_t(index)].c_str() : "";
}

void LSoundCaptureDeviceControl::FillDevices() {
  if (!m_window) return;
  m_window->DeleteAllPullDownListItems(m_devicePullDownId);
  m_uids.clear();
  LSoundInputDeviceRecord* list = nullptr;
  LSoundInputDevice::Enumerate(&list);
  for (const LSoundInputDeviceRecord* r = list; r; r = r->next) {
    // A device without a UID could not be named in a moniker, so it gets no item.
    if (!r->uid[0]) continue;
    const int index = m_window->AddPullDownListItem(m_devicePullDownId, r->name[0] ? r->name : r->uid);
    if (index < 0) continue;
    // The UID is stored at the index the list returned, not at a count of its own, so skipped
    // devices can't shift the pairing.
    if (m_uids.size() <= size_t(index)) m_uids.resize(size_t(index) + 1);
    m_uids[size_t(index)] = r->uid;
  }
  LSoundInputDeviceListDeleteAll(list);
}

void LSoundCaptureDeviceControl::Attach(LWindow* window, const char* currentMoniker) {
  m_window = window;
  if (!m_window) return;
  m_window->EnableControl(m_devicePullDownId, false);
  FillDevices();
  const char* current = currentMoniker ? currentMoniker : "";
  const int count = m_window->GetPullDownListCount(m_devicePullDownId);
  int chosen = 0;
  for (int i = 0; i < count; ++i) {
    const char* uid = GetItemUID(i);
    // The empty UID must be ruled out first, since strstr finds an empty string in any text.
    if (uid[0] && strstr(current, uid)) {
      chosen = i;
      break;
    }
  }
  if (count > 0) m_window->SelectPullDownListItem(m_devicePullDownId, chosen);
  if (m_systemPullDownId) {
    m_window->DeleteAllPullDownListItems(m_systemPullDownId);
    if (IsVirtualAudioDeviceInstalled()) {
      const int index = m_window->AddPullDownListItem(m_systemPullDownId, kLSoundVirtualDeviceName);
      if (index >= 0) m_window->SelectPullDownListItem(m_systemPullDownId, index);
    }
  }
  // m_enabled is read only here, so SetEnabled has to be called before Attach to take effect.
  m_window->EnableControl(m_devicePullDownId, m_enabled && count > 0);
}

bool LSoundCaptureDeviceControl::GetSelectedDevice(LSoundCaptureDevice& device) const {
  if (!m_window) return false;
  std::string text = GetItemUID(m_window->GetPullDownListSelection(m_devicePullDownId));
  // Without a system sound box the microphone box is not consulted and the selected device is used
  // as it is.
  if (m_systemSoundCheckId) {
    const bool microphone = m_window->GetCheck(m_microphoneCheckId);
    const bool system = m_window->GetCheck(m_systemSoundCheckId);
    if (microphone && system) {
      char mixer[kLSoundMonikerSize * 2];
      // After the keyword come the number of entries and, for each, its length and name. A UID
      // "mic1" ends the text with "4 mic1 "; the lengths allow names with blanks.
      snprintf(mixer, sizeof mixer, "%s %lu %lu %s %lu %s ", kLSoundMixerKeyword, 2ul,
               static_cast<unsigned long>(strlen(kLSoundVirtualDeviceName)), kLSoundVirtualDeviceName,
               static_cast<unsigned long>(text.size()), text.c_str());
      text = mixer;
    } else if (system) {
      text = kLSoundVirtualDeviceName;
    } else if (!microphone) {
      text.clear();
    }
  }
  const LSoundCaptureDevice result(text.c_str());
  // Compared before the copy, after which the two would no longer differ.
  const bool changed = !result.Equals(device);
  device.CopyFrom(result);
  return changed;
}

void LSoundCaptureDeviceControl::Detach() {
  m_uids.clear();
  m_window = nullptr;
}
