/*
 * Turns passing video frames into picture files on request and washes frames out while a pause
 * flag is set. RequestSnapshot leaves a path and raises a flag; the next frame through WriteFrame
 * or ReadFrame reaches TakeRequestedSnapshot, which takes both over, names the file if the path is
 * empty, saves it and posts the result. The path is guarded by a lock and the flag is atomic, so
 * requester and frame thread may differ. Both filters take the snapshot before they tint, so a
 * file made during a pause shows the original colours.
 */
#include "app/snapshot/snapshot_sink.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/options/app_settings.h"
#include "app/options/output_naming.h"
#include "codecs/image/image_file.h"
#include "core/files/file.h"
#include "core/files/output_file.h"
#include "core/settings/settings.h"

void BuildTintTable(LTintTable& table, double f) {
  table.factor = f;
  for (int v = 0; v < 256; ++v) {
    table.entries[v][0] = uint8_t(int(table.c0 * (1 - f) + v * f));
    table.entries[v][1] = uint8_t(int(table.c1 * (1 - f) + v * f));
    table.entries[v][2] = uint8_t(int(table.c2 * (1 - f) + v * f));
  }
}

namespace {

// Byte offsets of blue, green and red in the packed 3- and 4-byte codes.
bool ChannelOffsets(int code, int& size, int& blue, int& green, int& red) {
  switch (code) {
    case kLPixelFormatBGRA32:
      size = 4, blue = 0, green = 1, red = 2;
      return true;
    case kLPixelFormatBGR24:
      size = 3, blue = 0, green = 1, red = 2;
      return true;
    case kLPixelFormatRGBA32:
      size = 4, blue = 2, green = 1, red = 0;
      return true;
    default:
      return false;
  }
}

uint16_t Tint565(uint16_t c, const LTintTable& t) {
  const int r5 = (c >> 11) & 31, g6 = (c >> 5) & 63, b5 = c & 31;
  // Each channel is widened to 8 bits by repeating its top bits below it, so that the full range
  // reaches the table: 31 becomes 248 | 7 = 255 and 0 stays 0. The results are cut back to 5, 6
  // and 5 bits; 178 becomes 22 in red and blue and 44 in green.
  const int r = t.entries[(r5 << 3) | (r5 >> 2)][2], g = t.entries[(g6 << 2) | (g6 >> 4)][1],
            b = t.entries[(b5 << 3) | (b5 >> 2)][0];
  return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

uint16_t Tint555(uint16_t c, const LTintTable& t) {
  const int b8 = ((c << 3) & 0xff) | ((c >> 2) & 7);
  const int g8 = ((c >> 2) & 0xff) | ((c >> 7) & 7);
  const int r8 = ((c >> 7) & 0xff) | ((c >> 12) & 7);
  // Red gets to bits 10 to 14 by one shift and a mask: 178 << 7 is 0x5900, and the mask leaves
  // 0x5800, which is 22 in that field. Bit 15 comes from the input, so a 1-bit alpha survives the
  // tint.
  return uint16_t((t.entries[b8][0] >> 3) | (((t.entries[g8][1] >> 3) << 5) & 0x3ff) |
                  ((t.entries[r8][2] << 7) & 0x7c00) | (c & 0x8000));
}

}  // namespace

int TintImage(LImageBuffer& image, const LTintTable& table) {
  // Pixels are changed in place, so they must be writable and in system memory; the validity test
  // comes first because the other calls need a valid image.
  if (!image.IsValid() || image.IsOnGPU() || !image.GetWritableData()) return 2;
  const int code = image.GetPixelFormat();
  const int width = image.GetWidth(), height = image.GetHeight();
  uint8_t* data = image.GetWritableData();
  int size = 0, blue = 0, green = 0, red = 0;
  if (ChannelOffsets(code, size, blue, green, red)) {
    for (int y = 0; y < height; ++y) {
      // Rows are found through the stride, since a row may be longer than width * size. The 64-bit
      // product keeps tall, wide images from overflowing an int.
      uint8_t* p = data + uint64_t(y) * image.GetStride();
      for (int x = 0; x < width; ++x, p += size) {
        // The table's columns are blue, green, red whatever the byte order in memory, hence the
        // offsets on the pixel side only. The fourth byte of 32-bit pixels is not written.
        p[blue] = table.entries[p[blue]][0];
        p[green] = table.entries[p[green]][1];
        p[red] = table.entries[p[red]][2];
      }
    }
    return 0;
  }
  if (code == kLPixelFormatRGB565 || code == kLPixelFormatARGB1555 || code == kLPixelFormatRGB555) {
    for (int y = 0; y < height; ++y) {
      uint8_t* row = data + uint64_t(y) * image.GetStride();
      for (int x = 0; x < width; ++x) {
        uint16_t c;
        // Copying through a local avoids a misaligned or aliased 16-bit access to the byte buffer.
        memcpy(&c, row + 2 * x, 2);
        c = code == kLPixelFormatRGB565 ? Tint565(c, table) : Tint555(c, table);
        memcpy(row + 2 * x, &c, 2);
      }
    }
    return 0;
  }
  return code;
}

const char* SnapshotExtension() { return SettingsGetSnapshotFormat() == 1 ? ".png" : ".jpg"; }

// Levels 0 to 3 give 100, 70, 40 and 10.
int SnapshotJpegQuality() { return 100 - 30 * LUserSettingGetInt("Settings", "SnapshotQuality", 1); }

void NameSnapshotFile(char path[260]) {
  int count = LUserSettingGetInt("Settings", "SnapshotCount", 1);
  const char* extension = SnapshotExtension();
  char folder[260] = {};
  // Without a folder the name stays relative, as no slash is put in front of it.
  if (!SettingsGetFolderForExtension(folder, extension)) folder[0] = 0;
  // The user's own snapshot of the name is replaced; a name that something
  // else holds (a named pipe, a link, another user's file in a shared
  // folder) is passed over.
  std::string name;
  for (int tries = 0;; ++tries, ++count) {
    name = folder;
    if (!name.empty()) name += '/';
    name += "Snapshot " + std::to_string(count) + extension;
    // The test for 1000 comes first, so after 1000 refused names the next one is taken unchecked
    // and the loop ends. With a count of 7 and names 7 to 10 held by others, it stops at 11, and
    // 12 is stored.
    if (tries == 1000 || LOutputNameUsable(name.c_str())) break;
  }
  char text[32];
  snprintf(text, sizeof(text), "%d", count + 1);
  // The count moves on even when the folder cannot be made: a name is never
  // handed out twice.
  (void)SettingsStoreText("Settings", "SnapshotCount", text);
  snprintf(path, 260, "%s", name.c_str());
}

void MakeTempSnapshotPath(char path[260]) {
  char folder[260] = {};
  LFile::GetTempFolder(folder);
  char pattern[260];
  const int n = snprintf(pattern, sizeof(pattern), "%s/0XXXXXX%s", folder, SnapshotExtension());
  // Cleared before the first return, so that a failure leaves an empty string. A pattern that did
  // not fit is refused, because cutting it would lose the suffix or the X characters that mkstemps
  // needs.
  path[0] = 0;
  if (!folder[0] || n <= 0 || n >= int(sizeof(pattern))) return;
  // mkstemps creates the file exclusively with mode 0600: the picture stays
  // private until it is moved to its final name.
  const int fd = mkstemps(pattern, 4);
  if (fd < 0) return;
  // Only the name is handed on; the empty file stays behind to hold it.
  close(fd);
  snprintf(path, 260, "%s", pattern);
}

namespace {

bool SaveImageForSnapshot(const char* path, const LImageBuffer& image, const LImageSaveOptions& options) {
  // Points at the caller's image or at converted, which is declared outside the branch so that it
  // outlives the save.
  const LImageBuffer* source = &image;
  LImageBuffer converted;
  if (image.GetPixelFormat() > kLPixelFormatOther32) {
    if (!converted.Allocate(LImageFormat(kLPixelFormatBGR24, image.GetWidth(), image.GetHeight())) ||
        !converted.ConvertFrom(image))
      return false;
    source = &converted;
  }
  return SaveImageFile(*source, path, options, 3000);
}

}  // namespace

bool SaveSnapshotPNG(const char* path, const LImageBuffer& image, int colourSetting) {
  LImageSaveOptions options;
  // The 100 passed by SaveSnapshotBySettings matches none of the three settings and gives 0.
  options.colourCount = colourSetting == 30 ? 2 : colourSetting == 50 ? 16 : colourSetting == 70 ? 256 : 0;
  if (image.GetPixelFormat() != kLPixelFormatBGRA32) return SaveImageForSnapshot(path, image, options);
  LImageBuffer opaque;
  // The alpha is changed in a copy, because the same frame still goes on to the next stage. A copy
  // on the GPU must be read back before its bytes can be written.
  if (!opaque.CopyFrom(image) || (opaque.IsOnGPU() && !opaque.ReadBackFromGPU())) return false;
  uint8_t* data = opaque.GetWritableData();
  for (int y = 0; data && y < opaque.GetHeight(); ++y) {
    uint8_t* row = data + uint64_t(y) * opaque.GetStride();
    for (int x = 0; x < opaque.GetWidth(); ++x) row[4 * x + 3] = 255;
  }
  return SaveImageForSnapshot(path, opaque, options);
}

bool SaveSnapshotJPEG(const char* path, const LImageBuffer& image, int quality) {
  LImageSaveOptions options;
  options.SetJpegQuality(quality);
  return SaveImageForSnapshot(path, image, options);
}

bool SaveSnapshotBySettings(const char* path, const LImageBuffer& image) {
  if (SettingsGetSnapshotFormat() == 1) return SaveSnapshotPNG(path, image, 100);
  return SaveSnapshotJPEG(path, image, SnapshotJpegQuality());
}

void LSnapshotTaker::RequestSnapshot(const char* path) {
  {
    std::lock_guard<std::mutex> lock(m_pathLock);
    // The path is complete before the flag goes up, so the frame thread does not pick up a
    // half-written one. A second request before the next frame replaces the first.
    snprintf(m_path, sizeof(m_path), "%s", path ? path : "");
  }
  m_requested.store(true, std::memory_order_release);
}

void LSnapshotTaker::TakeRequestedSnapshot(const LImageBuffer& image) {
  // Frames without a request leave here without touching the lock.
  if (!m_requested.load(std::memory_order_acquire)) return;
  char path[260];
  {
    std::lock_guard<std::mutex> lock(m_pathLock);
    if (!m_path[0]) NameSnapshotFile(m_path);
    // Saving works from a local copy after the lock is released, so a requester does not wait for
    // the disk.
    memcpy(path, m_path, sizeof(path));
    // The flag drops before the file is written: IsSnapshotRequested returning false does not mean
    // the file exists, only the notification tells that. A request made during the save raises the
    // flag again for a later frame.
    m_requested.store(false, std::memory_order_release);
  }
  const bool saved = SaveSnapshotBySettings(path, image);
  m_sender.PostNotify(saved ? kSnapshotSavedNotify : kSnapshotFailedNotify, path, sizeof(path));
}

LVideoSnapshotSinkToFile::LVideoSnapshotSinkToFile(const LVideoSinkPtr& downstream, LQueuedNotifyDataHandler* notify,
                                                   const std::atomic<bool>* paused)
    : LVideoSinkFilter(downstream) {
  SetNotifyHandler(notify);
  SetPauseFlag(paused);
  // Built once, so a paused frame costs only lookups. The tint colour stays at its default, white,
  // and 30 percent of each channel's own value remains.
  BuildTintTable(m_tint, 0.3);
}

bool LVideoSnapshotSinkToFile::WriteFrame(const LVideoFrame& frame) {
  TakeRequestedSnapshot(frame.GetImage());
  if (!IsPaused()) return WriteDownstream(frame);
  // If the copy fails, the frame goes on untinted instead of being dropped.
  if (!m_tinted.CopyFrom(frame)) return WriteDownstream(frame);
  m_tinted.SetFlags(1);
  (void)TintImage(m_tinted.GetImage(), m_tint);  // codes without a tint pass as they are
  return WriteDownstream(m_tinted);
}

LVideoSnapshotSourceFilter::LVideoSnapshotSourceFilter(const LVideoSourcePtr& upstream,
                                                       LQueuedNotifyDataHandler* notify,
                                                       const std::atomic<bool>* paused)
    : LVideoSourceFilter(upstream) {
  SetNotifyHandler(notify);
  SetPauseFlag(paused);
  BuildTintTable(m_tint, 0.3);
}

bool LVideoSnapshotSourceFilter::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (!ReadUpstream(owner, frame, waitMs)) return false;
  // Must come before the tint, which here overwrites the caller's frame in place; the sink, given
  // a const frame, tints a copy.
  TakeRequestedSnapshot(frame.GetImage());
  if (IsPaused()) (void)TintImage(frame.GetImage(), m_tint);  // codes without a tint pass as they are
  return true;
}
