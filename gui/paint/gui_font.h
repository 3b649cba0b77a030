// LGuiFont: the toolkit's font over a QFont, with sizes in points. A point
// is one device pixel at backing scale 1 (as on the desktop the program was
// designed for), so a font is turned into a QFont for one paint device, whose
// logical resolution decides the point size Qt is given.
#pragma once

#include <QFont>
#include <string>

class QPaintDevice;
class QWidget;

// The pinned families: the system font and the fallbacks tried before it.
extern const char* const kLGuiSystemFontFamily;
extern const double kLGuiSystemFontSize;  // points

class LGuiFont {
 public:
  LGuiFont();
  LGuiFont(double sizeInToolkitUnits, bool bold, bool underline, bool italic, const char* face, bool strikeOut);
  LGuiFont(const LGuiFont& other) { Assign(other); }
  LGuiFont& operator=(const LGuiFont& other) {
    Assign(other);
    return *this;
  }

  // Face may be null, empty or unknown: the system font of the size is taken
  // and the system-font flag set. weight 100..900, 0 for none.
  void Create(const char* face, bool bold, bool italic, int weight, double points);
  void CreateSized(double sizeInToolkitUnits, int weight, bool italic, bool underline, const char* face,
                   bool strikeOut);
  void CreateSystem(double backingScale, double sizeInToolkitUnits, bool bold, bool underline);
  // The same at the view's backing scale (1 without a view).
  void CreateSystem(const QWidget* view, double sizeInToolkitUnits, bool bold, bool underline);
  // The family of the view's font at its size plus the given toolkit units
  // (the system font's size when there is no view).
  void CreateFromViewFamily(const QWidget* view, double sizeInToolkitUnits, bool bold, bool underline);
  // Styles: 0 as the view's font (off without a view), 1 off, 2 on. The face
  // when given, else the view's family; the view font's size (the system
  // size without a view) times the factor.
  void CreateFromControlFont(const QWidget* view, const char* face, int bold, int italic, int underline,
                             double sizeFactor, int strikeOut);
  // As CreateFromControlFont on the system font, the factor multiplied by the
  // view's backing scale.
  void CreateScaled(const QWidget* view, const char* face, int bold, int italic, int underline, double sizeFactor,
                    int strikeOut);
  void Assign(const LGuiFont& other);

  void SetSize(double sizeInToolkitUnits);
  void SetPointSize(double points) { m_points = points; }
  double GetPointSize() const { return m_points; }
  void SetUnderline(bool on) { m_underline = on; }
  void SetStrikeOut(bool on) { m_strikeOut = on; }
  bool IsUnderline() const { return m_underline; }
  bool IsStrikeOut() const { return m_strikeOut; }
  bool IsBold() const { return m_bold; }
  bool IsItalic() const { return m_italic; }
  bool IsSystemFont() const { return m_system; }
  const std::string& GetFamily() const { return m_family; }

  // The QFont for drawing on device (null: a 96-dpi image).
  QFont GetQFont(const QPaintDevice* device = nullptr) const;

 private:
  std::string m_family;
  double m_points = 0;
  int m_weight = 0;
  bool m_bold = false;
  bool m_italic = false;
  bool m_system = true;
  bool m_underline = false;
  bool m_strikeOut = false;
};

// Toolkit font-size units: points times the size scale (average letter width
// of the system font divided by its size), cached once computed.
double LGuiFontAverageCharWidth();
double LGuiFontGetSizeScale();
int LGuiFontPointsToSize(double points);
double LGuiFontSizeToPoints(double size);

// Adds every font file of <resources>/fonts to the application's fonts once.
void LGuiFontLoadBundleFonts();
