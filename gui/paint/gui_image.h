// Images, icons and cursors of the bundle's resource folder.
//
// The resource folder holds one sub-folder per file type ("bmp", "cur",
// "icns", "tiff", "png", "jpg"); a resource of type t and name n is
// "<folder>/t/n.t". Images are QImages; a cursor is an image plus a hot spot.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>

#include "gui/paint/cursor_file.h"

class LImageBuffer;
class QPainter;

// The resource folder: MOVRA_RESOURCE_DIR, else the one set here, else
// "resources" of the installed program when it exists, else the source
// tree's resources/gui.
std::string LGuiGetResourceFolder();
void LGuiSetResourceFolder(const char* folder);

class LGuiCocoaImage {
 public:
  LGuiCocoaImage() = default;
  virtual ~LGuiCocoaImage() = default;

  // tiff, then icns, then png of the name.
  bool LoadFromResources(const char* name);
  bool LoadFromResourceID(int id);
  // Every type of the resource table in order: bmp, cur, icns, tiff, png, jpg.
  bool LoadResourceAnyType(const char* name);
  bool LoadResourceIDSized(int id, int width, int height);
  bool LoadFromFile(const char* path);

  // Renders the image into a new width x height bitmap; false without an
  // image or for a size below 1.
  bool ScaleTo(int width, int height);
  bool ScaleFrom(const LGuiCocoaImage& other, int width, int height);
  bool GetSize(int& width, int& height) const;
  bool IsValid() const { return !m_image.isNull(); }
  void Release() { m_image = QImage(); }
  const QImage& GetImage() const { return m_image; }
  void SetImage(const QImage& image) { m_image = image; }
  // Copies the pixels of a buffer (converted to B,G,R,A); ignoreAlpha makes
  // them opaque. A GPU-held buffer is read back first.
  bool SetFromImageBuffer(const LImageBuffer& buffer, bool ignoreAlpha);

  // Drawing into a painter; nothing without an image. An empty source
  // rectangle means the whole image.
  void DrawInContext(QPainter& painter, const QRectF& destination, const QRectF& source, float alpha) const;
  void Draw(QPainter& p, float x, float y, float w, float h) const { DrawInContext(p, {x, y, w, h}, {}, 1); }
  void DrawAlpha(QPainter& p, float x, float y, float w, float h, float alpha) const {
    DrawInContext(p, {x, y, w, h}, {}, alpha);
  }
  void DrawAtNaturalSize(QPainter& p, float x, float y, float alpha) const;
  void DrawAtPoint(QPainter& p, float x, float y) const { DrawAtNaturalSize(p, x, y, 1); }
  void DrawPart(QPainter& p, float x, float y, float w, float h, float sx, float sy, float sw, float sh) const;

 protected:
  QImage m_image;
};

using LGuiImage = LGuiCocoaImage;
using LGuiJPG = LGuiCocoaImage;

class LGuiIcon : public LGuiCocoaImage {
 public:
  LGuiIcon() = default;
  explicit LGuiIcon(int id) { Load(id); }
  bool Load(int id);
  bool GetSize(int& width, int& height) const;
  int size = 0;
};

// Sets the cursor of resource id; a negative hot-spot value reads it from
// "<folder>/cur/<id>.cur", else the image centre (minus one) is used.
// Cursors are cached by id for the life of the process.
void LSetCursorFromResource(int id, int hotX, int hotY);
void LSetCursor420();
void LSetCursor421();
void LSetCursor422();
void LSetCursor423();
void LSetArrowCursor();
void LSetHandCursor();
// The open and the closed hand of panning.
void LSetOpenHandCursor();
void LSetClosedHandCursor();
void LSetIBeamCursor();
// The program's hidden pointer (one flag for the whole program): Hide
// blanks the pointer over every window of the program and sets the flag;
// Show clears it and gives the pointer back (the arrow).
void LHidePointer();
void LShowPointer();
bool LIsPointerHidden();
// The hot spot LSetCursorFromResource used for id (false when never set).
bool LGetCachedCursorHotSpot(int id, int& x, int& y);

class LGuiImageCursor {
 public:
  bool SetFromImageBuffer(const LImageBuffer& buffer, float hotX, float hotY);
  void Set();
  QImage image;
  float hotSpotX = 0;
  float hotSpotY = 0;
};

// The images of a button: the source, a greyed form for the disabled state
// and a darkened form for the pressed state.
class LButtonImageSet {
 public:
  // Keeps a copy of source and derives the two forms from it.
  void SetImage(const LGuiCocoaImage& source);
  // Loads resource id (any type) unless an image is loaded already.
  bool Load(int id);
  void Release();

  LGuiCocoaImage source, greyed, retained, darkened;
};

// An image with the size it had when taken.
struct LImageWithSize {
  LImageWithSize() = default;
  explicit LImageWithSize(const LGuiCocoaImage& image) : image(image.GetImage()) {
    if (!this->image.isNull()) width = this->image.width(), height = this->image.height();
  }
  int width = 0;
  int height = 0;
  QImage image;
};

// A greyed copy of an image for disabled buttons (luminance 0.3, 0.59, 0.11,
// halved towards grey).
QImage LMakeDisabledImage(const QImage& source);
// A darker copy of an image for pressed buttons.
QImage LMakeDarkenedImage(const QImage& source);

// Removes every occurrence of character from text in place.
void LStrRemoveChar(char* text, char character);
