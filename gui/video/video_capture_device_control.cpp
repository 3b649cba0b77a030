/*
 * Fills a dialog's device and format lists, ticks its 16:9 box from a stored record and reads the
 * controls back into such a record. Attach and Reload list the devices and then call Select, which
 * picks the device first because FillFormats asks the list for the selected name. The window
 * pointer is borrowed and null while detached, which makes the methods that use it return early.
 * The lists themselves hold the user's choice; no copy is kept here.
 */
#include "gui/video/video_capture_device_control.h"

#include <cstdio>
#include <cstring>

#include "gui/window/window.h"
#include "media/video/camera_device.h"

LVideoCaptureDeviceControl::LVideoCaptureDeviceControl(int devicePullDownId, int formatPullDownId, int aspectCheckId,
                                                       int firstId, int lastId)
    : m_firstId(firstId),
      m_lastId(lastId),
      m_devicePullDownId(devicePullDownId),
      m_formatPullDownId(formatPullDownId),
      m_aspectCheckId(aspectCheckId) {}

void LFormatCaptureDeviceFormatText(char* out, size_t size, const LVideoFormat& format) {
  const int code = int(format.GetPixelFormat());
  // Codes 0 to 7 share one label; only 8 and 9 have labels of their own.
  const char* pixels = code >= 0 && code <= 7 ? "RGB" : code == 8 ? "YUV" : code == 9 ? "IYUV" : "Unsupported";
  const LRational aspect = format.GetDisplayAspectRatio();
  if (aspect.numerator != 0 && aspect.denominator != 0)
    snprintf(out, size, "%d x %d [%i:%i], %.2lf fps, %s", format.GetWidth(), format.GetHeight(), aspect.numerator,
             aspect.denominator, format.GetFrameRate(), pixels);
  else
    snprintf(out, size, "%d x %d, %.2lf fps, %s", format.GetWidth(), format.GetHeight(), format.GetFrameRate(), pixels);
}

void LVideoCaptureDeviceControl::FillDevices(int kind) {
  if (!m_window) return;
  // Every device here delivers pictures alone: the muxed kinds list none.
  const bool video = (kind & 1) || !(kind & 6);
  // Kinds 0, 1 and 7 list the cameras, while 2, 4 and 6 add nothing.
  if (!video) return;
  // A device is found again by its name alone, and an empty name reads as no choice, so nameless
  // devices are left out.
  for (const LCameraDeviceInfo& device : LGetCameraBackend()->ListDevices())
    if (!device.name.empty()) m_window->AddPullDownListItem(m_devicePullDownId, device.name.c_str());
}

void LVideoCaptureDeviceControl::Attach(LWindow* window, const LVideoCaptureDevice& current, int kind) {
  m_window = window;
  if (!m_window) return;
  // FillDevices only appends, so a second Attach would list the devices twice without this.
  m_window->DeleteAllPullDownListItems(m_devicePullDownId);
  m_window->EnableControl(m_devicePullDownId, false);
  FillDevices(kind);
  Select(current);
  UpdateEnabled();
}

void LVideoCaptureDeviceControl::Select(const LVideoCaptureDevice& device) {
  if (!m_window) return;
  const int count = m_window->GetPullDownListCount(m_devicePullDownId);
  const char* moniker = device.moniker.GetText();
  int chosen = 0;
  for (int i = 0; i < count; ++i) {
    char name[260] = {};
    m_window->GetPullDownListItemText(m_devicePullDownId, i, name);
    // The test of name[0] matters because strstr finds an empty string in any text, which would
    // choose that item at once.
    if (name[0] && moniker && strstr(moniker, name)) {
      chosen = i;
      break;
    }
  }
  // This must come before FillFormats, which lists the formats of the selected device.
  if (count > 0) m_window->SelectPullDownListItem(m_devicePullDownId, chosen);
  if (m_formatPullDownId) {
    FillFormats();
    const int formats = m_window->GetPullDownListCount(m_formatPullDownId);
    // FillFormats has already selected the first entry; a stored index of -1 or past the end
    // leaves it so.
    if (device.formatIndex >= 0 && device.formatIndex < formats)
      m_window->SelectPullDownListItem(m_formatPullDownId, device.formatIndex);
    if (m_window->GetPullDownListSelection(m_formatPullDownId) < 0 && formats > 0)
      m_window->SelectPullDownListItem(m_formatPullDownId, 0);
  }
  if (m_aspectCheckId) m_window->SetCheck(m_aspectCheckId, device.aspect.IsWide());
  UpdateEnabled();
}

void LVideoCaptureDeviceControl::UpdateEnabled() {
  if (!m_window) return;
  // The range needs both ids set and in order. The two lists below also need at least one item to
  // be enabled.
  if (m_firstId && m_lastId && m_lastId >= m_firstId)
    for (int id = m_firstId; id <= m_lastId; ++id) m_window->EnableControl(id, m_enabled);
  m_window->EnableControl(m_devicePullDownId, m_enabled && m_window->GetPullDownListCount(m_devicePullDownId) > 0);
  if (m_formatPullDownId)
    m_window->EnableControl(m_formatPullDownId, m_enabled && m_window->GetPullDownListCount(m_formatPullDownId) > 0);
}

void LVideoCaptureDeviceControl::FillFormats() {
  if (!m_window || !m_formatPullDownId) return;
  m_window->DeleteAllPullDownListItems(m_formatPullDownId);
  char name[260] = {};
  // Without a selected device the name stays empty and the format list stays empty too.
  if (m_window->GetPullDownListSelection(m_devicePullDownId) >= 0)
    m_window->GetPullDownListSelectedText(m_devicePullDownId, name);
  if (name[0]) {
    LCaptureDeviceFormatRecord* records = nullptr;
    LListCaptureDeviceFormats(name, &records);
    // The stored formatIndex is a position in this list, so each record must give exactly one
    // item, in order.
    for (const LCaptureDeviceFormatRecord* r = records; r; r = r->next) {
      char text[260];
      LFormatCaptureDeviceFormatText(text, sizeof text, r->format);
      m_window->AddPullDownListItem(m_formatPullDownId, text);
    }
    // The records belong to this function once listed and are freed here.
    LCaptureDeviceFormatListDeleteAll(records);
  }
  if (m_window->GetPullDownListCount(m_formatPullDownId) > 0) m_window->SelectPullDownListItem(m_formatPullDownId, 0);
  UpdateEnabled();
}

void LVideoCaptureDeviceControl::Refresh() {
  if (!m_window) return;
  // To be called after another device is chosen; it also puts the format back to the first entry.
  if (m_formatPullDownId) FillFormats();
  UpdateEnabled();
}

void LVideoCaptureDeviceControl::Reload(int kind) {
  if (!m_window) return;
  LVideoCaptureDevice current;
  // The choice must be read before the list is emptied. If the reload finds no device the name is
  // lost, and a later reload selects the first device.
  GetSelectedDevice(current);
  m_window->DeleteAllPullDownListItems(m_devicePullDownId);
  m_window->EnableControl(m_devicePullDownId, false);
  FillDevices(kind);
  Select(current);
  UpdateEnabled();
}

bool LVideoCaptureDeviceControl::GetSelectedDevice(LVideoCaptureDevice& device) const {
  if (!m_window) return false;
  char name[260] = {};
  if (m_window->GetPullDownListSelection(m_devicePullDownId) >= 0)
    m_window->GetPullDownListSelectedText(m_devicePullDownId, name);
  // A dialog without a format list reads as format 0.
  const int format = m_formatPullDownId ? m_window->GetPullDownListSelection(m_formatPullDownId) : 0;
  LAspectRatio aspect;
  if (m_aspectCheckId && m_window->GetCheck(m_aspectCheckId)) aspect = LAspectRatio{16, 9};
  // This may point into the record's own text, so the comparison has to finish before the moniker
  // is assigned below.
  const char* old = device.moniker.GetText() ? device.moniker.GetText() : "";
  bool changed = strncmp(old, name, 260) != 0 || format != device.formatIndex;
  // Ratios are compared by cross products, in 64 bits against overflow: 16:9 equals 32:18 because
  // 16 * 18 = 32 * 9 = 288.
  if (aspect.IsSet() != device.aspect.IsSet())
    changed = true;
  else if (aspect.IsSet() && int64_t(aspect.x) * device.aspect.y != int64_t(device.aspect.x) * aspect.y)
    changed = true;
  // The record is overwritten even when nothing counts as changed, so a stored 32:18 becomes 16:9.
  device.moniker = name;
  device.formatIndex = format;
  device.aspect = aspect;
  return changed;
}
