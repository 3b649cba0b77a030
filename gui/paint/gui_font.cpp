/*
 * Reduces several ways of asking for a font to a family, a point size and style flags, and builds
 * a QFont from them on request. The size and style variants work out their values and pass them to
 * Create, which chooses between the named face and the system font. Sizes in toolkit units are
 * divided by a scale measured once from the system font. ViewFont supplies the starting values
 * where a widget's own font is to be followed.
 */
#include "gui/paint/gui_font.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QWidget>
#include <cmath>
#include <mutex>

#include "gui/paint/gui_image.h"

const char* const kLGuiSystemFontFamily = "DejaVu Sans";
const double kLGuiSystemFontSize = 13.0;

static constexpr double kEpsilon = 1.1920929e-7;

LGuiFont::LGuiFont() : m_family(kLGuiSystemFontFamily), m_points(kLGuiSystemFontSize) {}

LGuiFont::LGuiFont(double size, bool bold, bool underline, bool italic, const char* face, bool strikeOut) {
  // Create leaves underline and strike-out alone, so the callers set them themselves.
  m_underline = underline;
  m_strikeOut = strikeOut;
  Create(face, bold, italic, 0, size / LGuiFontGetSizeScale());
}

static bool FamilyExists(const QString& family) {
  // The bundled fonts have to be registered before the lookup, or their families would count as
  // unknown.
  LGuiFontLoadBundleFonts();
  return QFontDatabase::hasFamily(family);
}

void LGuiFont::Create(const char* face, bool bold, bool italic, int weight, double points) {
  m_points = points;
  m_bold = bold;
  m_italic = italic;
  // A weight outside 100 to 900 becomes 0, which lets the bold flag decide in GetQFont.
  m_weight = (weight >= 100 && weight <= 900) ? weight : 0;
  if (face && *face && std::string(face) != ".AppleSystemUIFont" && FamilyExists(QString::fromUtf8(face))) {
    m_family = face;
    m_system = false;
    return;
  }
  m_family = kLGuiSystemFontFamily;
  m_system = true;
}

void LGuiFont::CreateSized(double size, int weight, bool italic, bool underline, const char* face, bool strikeOut) {
  m_underline = underline;
  m_strikeOut = strikeOut;
  Create(face, false, italic, weight, size / LGuiFontGetSizeScale());
}

// The size is an addition to the system size, not the whole size: 0 at a backing scale of 2 gives
// 26 points.
void LGuiFont::CreateSystem(double backingScale, double size, bool bold, bool underline) {
  m_underline = underline;
  m_strikeOut = false;
  Create(nullptr, bold, false, 0, kLGuiSystemFontSize * backingScale + size / LGuiFontGetSizeScale());
}

void LGuiFont::CreateSystem(const QWidget* view, double size, bool bold, bool underline) {
  CreateSystem(view ? view->devicePixelRatioF() : 1.0, size, bold, underline);
}

namespace {

// What a view's font gives a font made from it; the system font without a view.
struct BaseFont {
  std::string family;  // empty: the system font
  double points = kLGuiSystemFontSize;
  bool bold = false, italic = false, underline = false, strikeOut = false;
};

BaseFont ViewFont(const QWidget* view) {
  BaseFont base;
  if (!view) return base;
  const QFont font = view->font();
  // QFontInfo describes the font Qt really matched, so the family can differ from the one the
  // widget asked for.
  const QFontInfo info(font);
  base.family = info.family().toStdString();
  // A point of ours is a pixel of the view's logical resolution.
  base.points = font.pointSizeF() > 0 ? font.pointSizeF() * view->logicalDpiY() / 72.0 : info.pixelSize();
  base.bold = info.bold();
  base.italic = info.italic();
  base.underline = font.underline();
  base.strikeOut = font.strikeOut();
  return base;
}

// Values other than 0 and 2 count as off.
bool Style(int choice, bool base) { return choice == 0 ? base : choice == 2; }

}  // namespace

void LGuiFont::CreateFromViewFamily(const QWidget* view, double size, bool bold, bool underline) {
  const BaseFont base = ViewFont(view);
  m_underline = underline;
  m_strikeOut = false;
  Create(base.family.empty() ? nullptr : base.family.c_str(), bold, false, 0,
         base.points + size / LGuiFontGetSizeScale());
}

void LGuiFont::CreateFromControlFont(const QWidget* view, const char* face, int bold, int italic, int underline,
                                     double factor, int strikeOut) {
  const BaseFont base = ViewFont(view);
  m_underline = Style(underline, base.underline);
  m_strikeOut = Style(strikeOut, base.strikeOut);
  if (!face || !*face) face = base.family.empty() ? nullptr : base.family.c_str();
  Create(face, Style(bold, base.bold), Style(italic, base.italic), 0, base.points * factor);
}

void LGuiFont::CreateScaled(const QWidget* view, const char* face, int bold, int italic, int underline, double factor,
                            int strikeOut) {
  // Passing no view makes the system font the base; the view gives just its pixel ratio. A factor
  // of 0.5 at ratio 2 gives 13 points.
  CreateFromControlFont(nullptr, face, bold, italic, underline, factor * (view ? view->devicePixelRatioF() : 1.0),
                        strikeOut);
}

// The copy constructor and the assignment operator both rely on this, so a new member has to be
// added here too.
void LGuiFont::Assign(const LGuiFont& o) {
  m_family = o.m_family;
  m_points = o.m_points;
  m_weight = o.m_weight;
  m_bold = o.m_bold;
  m_italic = o.m_italic;
  m_system = o.m_system;
  m_underline = o.m_underline;
  m_strikeOut = o.m_strikeOut;
}

void LGuiFont::SetSize(double size) { m_points = std::fabs(size) / LGuiFontGetSizeScale(); }

QFont LGuiFont::GetQFont(const QPaintDevice* device) const {
  QFont f(QString::fromStdString(m_family));
  const double dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96.0;
  // Converts pixels to points of the device: 13 at 96 dpi becomes 9.75, which Qt draws 13 pixels
  // high. The lower bound is there because Qt refuses sizes of zero or less.
  f.setPointSizeF(std::max(0.01, m_points * 72.0 / dpi));
  if (m_weight)
    f.setWeight(QFont::Weight(m_weight));
  else
    f.setBold(m_bold);
  f.setItalic(m_italic);
  f.setUnderline(m_underline);
  f.setStrikeOut(m_strikeOut);
  f.setKerning(true);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// Runs while LGuiFontGetSizeScale holds its lock, so nothing called here may ask for the scale, or
// it would deadlock. The default constructor and GetQFont do not.
double LGuiFontAverageCharWidth() {
  const LGuiFont system;
  const QFontMetricsF metrics(system.GetQFont());
  return metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
}

static std::mutex g_scaleLock;
// 0 means not computed yet.
static double g_scale = 0;

double LGuiFontGetSizeScale() {
  std::lock_guard<std::mutex> lock(g_scaleLock);
  if (g_scale != 0) return g_scale;
  if (std::fabs(kLGuiSystemFontSize) < kEpsilon) return 1.0;
  const double scale = LGuiFontAverageCharWidth() / kLGuiSystemFontSize;
  // A width of nearly zero gives a scale of 1 that is not stored, so a later call measures again.
  // This also keeps the divisions by the scale away from zero.
  if (std::fabs(scale) < kEpsilon) return 1.0;
  g_scale = scale;
  return scale;
}

// Adding 0.5 before the cut rounds positive sizes to the nearest whole unit.
int LGuiFontPointsToSize(double points) { return int(points * LGuiFontGetSizeScale() + 0.5); }

double LGuiFontSizeToPoints(double size) { return size / LGuiFontGetSizeScale(); }

void LGuiFontLoadBundleFonts() {
  static std::once_flag once;
  // Threads arriving during the first call wait until the fonts are registered. A missing folder
  // lists no files and adds nothing.
  std::call_once(once, [] {
    const QDir folder(QString::fromStdString(LGuiGetResourceFolder() + "/fonts"));
    for (const QString& name : folder.entryList({"*.ttf", "*.otf", "*.ttc"}, QDir::Files))
      QFontDatabase::addApplicationFont(folder.filePath(name));
  });
}
