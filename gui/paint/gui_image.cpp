/*
 * Looks up images by name or number under one resource folder, holds them as QImages, scales and
 * draws them, and makes cursors and button images from them. Resource loads run through LoadFirst
 * and ResourcePath, which work out the folder again for each candidate file, so a new folder takes
 * effect at the next load. Cursor changes go through ApplyCursor, and LSetArrowCursor undoes them.
 * The folder and the cursor cache each have their own mutex, and the hidden-pointer flag is
 * atomic.
 */
#include "gui/paint/gui_image.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/stat.h>

#include "core/os/os_utils.h"
#include "gui/paint/image_buffer_paint.h"
#include "media/image/image_buffer.h"

#ifndef MOVRA_SOURCE_RESOURCE_DIR
#define MOVRA_SOURCE_RESOURCE_DIR ""
#endif

static std::mutex g_folderLock;
static std::string g_folder;

static bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The environment and the set folder are returned without checking that they exist; only the
// installed folder is tested. An empty variable counts as unset.
std::string LGuiGetResourceFolder() {
  if (const char* env = getenv("MOVRA_RESOURCE_DIR"); env && *env) return env;
  {
    std::lock_guard<std::mutex> lock(g_folderLock);
    if (!g_folder.empty()) return g_folder;
  }
  // Zero-filled, so if the call writes nothing the path is empty and IsFolder turns it down.
  char installed[260] = {};
  LGetInstalledApplicationZAZResourcesFolder(installed);
  if (IsFolder(installed)) return installed;
  return MOVRA_SOURCE_RESOURCE_DIR;
}

void LGuiSetResourceFolder(const char* folder) {
  std::lock_guard<std::mutex> lock(g_folderLock);
  g_folder = folder ? folder : "";
}

static std::string ResourcePath(const char* type, const char* name) {
  return LGuiGetResourceFolder() + "/" + type + "/" + name + "." + type;
}

// The first type whose file exists decides: if that file cannot be read, the result is false and
// later types are not tried. The image is written only on success, so a failed load keeps the
// previous picture.
static bool LoadFirst(QImage& image, const char* name, std::initializer_list<const char*> types) {
  for (const char* type : types) {
    const std::string path = ResourcePath(type, name);
    if (!IsFile(path)) continue;
    QImage loaded(QString::fromStdString(path));
    if (loaded.isNull()) return false;
    image = loaded;
    return true;
  }
  return false;
}

bool LGuiCocoaImage::LoadFromResources(const char* name) { return LoadFirst(m_image, name, {"tiff", "icns", "png"}); }

bool LGuiCocoaImage::LoadFromResourceID(int id) { return LoadFromResources(std::to_string(id).c_str()); }

bool LGuiCocoaImage::LoadResourceAnyType(const char* name) {
  return LoadFirst(m_image, name, {"bmp", "cur", "icns", "tiff", "png", "jpg"});
}

bool LGuiCocoaImage::LoadResourceIDSized(int id, int width, int height) {
  if (!LoadResourceAnyType(std::to_string(id).c_str())) return false;
  ScaleTo(width, height);
  return true;
}

bool LGuiCocoaImage::LoadFromFile(const char* path) {
  // Unlike a resource load, this drops the old picture first, so a failure leaves no image.
  m_image = QImage();
  if (!path) return false;
  QImage loaded(QString::fromUtf8(path));
  if (loaded.isNull()) return false;
  m_image = loaded;
  return true;
}

// Stretches to the exact size without keeping the proportions. The result is built in a separate
// bitmap and stored last, which lets ScaleTo pass this same object as other.
bool LGuiCocoaImage::ScaleFrom(const LGuiCocoaImage& other, int width, int height) {
  if (other.m_image.isNull() || width < 1 || height < 1) return false;
  QImage scaled(width, height, QImage::Format_ARGB32_Premultiplied);
  scaled.fill(Qt::transparent);
  QPainter p(&scaled);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QRectF(0, 0, width, height), other.m_image);
  p.end();
  m_image = scaled;
  return true;
}

bool LGuiCocoaImage::ScaleTo(int width, int height) { return ScaleFrom(*this, width, height); }

bool LGuiCocoaImage::GetSize(int& width, int& height) const {
  width = m_image.width();
  height = m_image.height();
  return !m_image.isNull();
}

bool LGuiCocoaImage::SetFromImageBuffer(const LImageBuffer& buffer, bool ignoreAlpha) {
  m_image = QImage();
  LImageBuffer converted;
  const QImage wrapped = LImageBufferWrapForReading(buffer, converted, ignoreAlpha);
  if (wrapped.isNull()) return false;
  // The wrapped image only points at memory of buffer or of the local converted, so a deep copy is
  // needed to outlive this call.
  m_image = wrapped.copy();
  return !m_image.isNull();
}

void LGuiCocoaImage::DrawInContext(QPainter& p, const QRectF& destination, const QRectF& source, float alpha) const {
  if (m_image.isNull()) return;
  p.save();
  p.setOpacity(p.opacity() * alpha);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF from = source.isEmpty() ? QRectF(m_image.rect()) : source;
  p.drawImage(destination, m_image, from);
  p.restore();
}

void LGuiCocoaImage::DrawAtNaturalSize(QPainter& p, float x, float y, float alpha) const {
  DrawInContext(p, QRectF(x, y, m_image.width(), m_image.height()), {}, alpha);
}

void LGuiCocoaImage::DrawPart(QPainter& p, float x, float y, float w, float h, float sx, float sy, float sw,
                              float sh) const {
  if (sx == 0 && sy == 0 && sw == m_image.width() && sh == m_image.height())
    Draw(p, x, y, w, h);
  else
    DrawInContext(p, {x, y, w, h}, {sx, sy, sw, sh}, 1);
}

bool LGuiIcon::Load(int id) {
  const bool loaded = LoadFromResourceID(id);
  // After a failed load m_image can still hold the earlier picture; the size of 0 is what makes
  // GetSize report false.
  size = loaded ? m_image.width() : 0;
  return loaded;
}

// Reports a square from the stored width. It hides the non-virtual base method, so a call through
// an LGuiCocoaImage reference gives the real width and height instead.
bool LGuiIcon::GetSize(int& width, int& height) const {
  width = height = size;
  return !m_image.isNull() && size > 0;
}

static void ApplyCursor(const QCursor& cursor) {
  if (!qGuiApp) return;
  // Replacing the top entry instead of pushing another keeps repeated calls from growing Qt's
  // override stack.
  if (QGuiApplication::overrideCursor())
    QGuiApplication::changeOverrideCursor(cursor);
  else
    QGuiApplication::setOverrideCursor(cursor);
}

struct LCachedCursor {
  QCursor cursor;
  int hotX = 0, hotY = 0;
};

static std::mutex g_cursorLock;
// Callers must hold g_cursorLock while they use the returned map.
static std::map<int, LCachedCursor>& CursorCache() {
  static std::map<int, LCachedCursor> cache;
  return cache;
}

void LSetCursorFromResource(int id, int hotX, int hotY) {
  {
    // A hit ignores the hot spot passed in: the values of the first successful call stay in force.
    // The lock is released before any file is read.
    std::lock_guard<std::mutex> lock(g_cursorLock);
    auto found = CursorCache().find(id);
    if (found != CursorCache().end()) {
      ApplyCursor(found->second.cursor);
      return;
    }
  }
  bool haveHotSpot = hotX >= 0 && hotY >= 0;
  if (!haveHotSpot) {
    const std::string path = ResourcePath("cur", std::to_string(id).c_str());
    haveHotSpot = LReadCursorHotSpot(path.c_str(), hotX, hotY);
  }
  LGuiCocoaImage image;
  if (!image.LoadResourceAnyType(std::to_string(id).c_str())) return;
  int w = 0, h = 0;
  image.GetSize(w, h);
  if (!haveHotSpot) {
    // A 32-pixel side gives 16 - 1 = 15.
    hotX = std::max(0, int(w * 0.5) - 1);
    hotY = std::max(0, int(h * 0.5) - 1);
  }
  LCachedCursor made{QCursor(QPixmap::fromImage(image.GetImage()), hotX, hotY), hotX, hotY};
  ApplyCursor(made.cursor);
  std::lock_guard<std::mutex> lock(g_cursorLock);
  CursorCache()[id] = made;
}

bool LGetCachedCursorHotSpot(int id, int& x, int& y) {
  std::lock_guard<std::mutex> lock(g_cursorLock);
  auto found = CursorCache().find(id);
  if (found == CursorCache().end()) return false;
  x = found->second.hotX;
  y = found->second.hotY;
  return true;
}

void LSetCursor420() { LSetCursorFromResource(420, -1, -1); }
void LSetCursor421() { LSetCursorFromResource(421, -1, -1); }
void LSetCursor422() { LSetCursorFromResource(422, -1, -1); }
void LSetCursor423() { LSetCursorFromResource(423, -1, -1); }

// Pops the whole override stack, entries pushed elsewhere included, so that each window's own
// cursor shows again.
void LSetArrowCursor() {
  if (!qGuiApp) return;
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

namespace {
std::atomic<bool> g_pointerHidden{false};
}  // namespace

void LHidePointer() {
  ApplyCursor(QCursor(Qt::BlankCursor));
  g_pointerHidden.store(true);
}

void LShowPointer() {
  // Reads and clears the flag in one step; without a preceding LHidePointer the current cursor is
  // left alone.
  if (!g_pointerHidden.exchange(false)) return;
  LSetArrowCursor();
}

bool LIsPointerHidden() { return g_pointerHidden.load(); }

void LSetHandCursor() { ApplyCursor(QCursor(Qt::PointingHandCursor)); }
void LSetIBeamCursor() { ApplyCursor(QCursor(Qt::IBeamCursor)); }
void LSetOpenHandCursor() { ApplyCursor(QCursor(Qt::OpenHandCursor)); }
void LSetClosedHandCursor() { ApplyCursor(QCursor(Qt::ClosedHandCursor)); }

bool LGuiImageCursor::SetFromImageBuffer(const LImageBuffer& buffer, float hotX, float hotY) {
  LGuiCocoaImage converted;
  if (!converted.SetFromImageBuffer(buffer, false)) return false;
  image = converted.GetImage();
  hotSpotX = hotX;
  hotSpotY = hotY;
  return true;
}

void LGuiImageCursor::Set() {
  if (image.isNull()) return;
  ApplyCursor(QCursor(QPixmap::fromImage(image), int(hotSpotX), int(hotSpotY)));
}

QImage LMakeDisabledImage(const QImage& source) {
  QImage out = source.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    // Writing through scanLine detaches out from source when both share pixels, so the caller's
    // image stays unchanged.
    QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const QRgb c = row[x];
      // For (200, 100, 50) the sum is 124.5, cut to 124, and the level is 62 + 64 = 126. Black
      // gives 64 and white 191, so the result stays in a middle band.
      const int grey = int(0.3 * qRed(c) + 0.59 * qGreen(c) + 0.11 * qBlue(c));
      const int level = std::min(255, grey / 2 + 64);
      row[x] = qRgba(level, level, level, qAlpha(c));
    }
  }
  return out;
}

// Each colour channel drops to two thirds in integer arithmetic, so 200 becomes 133; alpha is
// kept.
QImage LMakeDarkenedImage(const QImage& source) {
  QImage out = source.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      row[x] = qRgba(qRed(row[x]) * 2 / 3, qGreen(row[x]) * 2 / 3, qBlue(row[x]) * 2 / 3, qAlpha(row[x]));
  }
  return out;
}

void LButtonImageSet::SetImage(const LGuiCocoaImage& image) {
  greyed.Release();
  retained.Release();
  darkened.Release();
  // Load passes source itself, which needs no copy. The derived images are released before this,
  // so an invalid image leaves them empty.
  if (&image != &source) source.SetImage(image.GetImage());
  if (!source.IsValid()) return;
  retained.SetImage(source.GetImage());
  greyed.SetImage(LMakeDisabledImage(source.GetImage()));
  darkened.SetImage(LMakeDarkenedImage(source.GetImage()));
}

bool LButtonImageSet::Load(int id) {
  if (source.IsValid()) return true;
  if (!source.LoadResourceAnyType(std::to_string(id).c_str())) return false;
  SetImage(source);
  return true;
}

void LButtonImageSet::Release() {
  source.Release();
  greyed.Release();
  retained.Release();
  darkened.Release();
}

void LStrRemoveChar(char* text, char character) {
  if (!text) return;
  char* out = text;
  // out never runs ahead of in, so no character is overwritten before it is read.
  for (const char* in = text; *in; ++in)
    if (*in != character) *out++ = *in;
  *out = 0;
}
