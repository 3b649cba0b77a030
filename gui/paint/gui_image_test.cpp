// Bundle resources: the search order of the type folders, the hot spot of
// cursor files made by icotool, the image-centre hot spot without one, and
// scaling.
#include <gtest/gtest.h>

#include <QDir>

#include "gui/paint/gui_image.h"
#include "gui/paint/paint_test_support.h"

using namespace movra_paint_testing;

namespace {

// Gives each test a fresh folder tree and makes it the resource folder, which works only while
// MOVRA_RESOURCE_DIR is unset because that variable wins. The cursor cache is not reset between
// tests, so a test that expects a file to be read needs an id that no earlier test has set.
class BundleResources : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    folder = movra_testing::MakeTempFolder("paint-resources");
    ASSERT_FALSE(folder.empty());
    for (const char* type : {"bmp", "cur", "icns", "tiff", "png", "jpg"})
      ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "/" + type)));
    LGuiSetResourceFolder(folder.c_str());
  }
  void TearDown() override {
    // Null drops the set folder before it is deleted, so later lookups do not point at a removed
    // path.
    LGuiSetResourceFolder(nullptr);
    movra_testing::RemoveTree(folder);
  }
  // Writes a size x size image of one colour as <folder>/<type>/<name>.<type>.
  void Put(const char* type, const std::string& name, int size, QColor colour) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    const std::string path = folder + "/" + type + "/" + name + "." + type;
    // The tiff and icns folders get PNG data under another extension; QImage recognises the format
    // from the content.
    const char* format = std::string(type) == "jpg" ? "JPEG" : std::string(type) == "bmp" ? "BMP" : "PNG";
    ASSERT_TRUE(image.save(QString::fromStdString(path), format));
  }
  // A cursor file made by icotool from a PNG, hot spot (x, y).
  std::string MakeCursor(const std::string& name, int size, int x, int y, bool asIcon = false) {
    // Kept in the root of the folder, where no lookup goes, so only the .cur file can be found.
    const std::string png = folder + "/" + name + "-source.png";
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30, 255));
    image.save(QString::fromStdString(png), "PNG");
    const std::string out = folder + "/cur/" + name + ".cur";
    // The icon form takes no hot spot; x and y are ignored.
    const std::string kind =
        asIcon ? "--icon" : "--cursor --hotspot-x=" + std::to_string(x) + " --hotspot-y=" + std::to_string(y);
    int status = -1;
    movra_testing::ReadCommand("icotool -c " + kind + " -o '" + out + "' '" + png + "' 2>&1", &status);
    EXPECT_EQ(status, 0);
    return out;
  }
  std::string folder;
};

QRgb FirstPixel(const LGuiCocoaImage& image) { return image.GetImage().pixel(0, 0); }

}  // namespace

TEST_F(BundleResources, TypeFoldersAreSearchedInOrder) {
  Put("png", "only-png", 4, Qt::red);
  Put("bmp", "only-bmp", 4, Qt::green);
  Put("jpg", "only-jpg", 4, Qt::blue);
  Put("png", "both", 4, Qt::red);
  Put("tiff", "both", 4, Qt::blue);  // tiff before png
  LGuiCocoaImage image;
  EXPECT_TRUE(image.LoadFromResources("only-png"));
  EXPECT_EQ(FirstPixel(image), QColor(Qt::red).rgba());
  // LoadFromResources does not search bmp or jpg. The red image from before stays in place, so the
  // return value is what tells.
  EXPECT_FALSE(image.LoadFromResources("only-bmp"));
  EXPECT_FALSE(image.LoadFromResources("only-jpg"));
  EXPECT_TRUE(image.LoadResourceAnyType("only-bmp"));
  EXPECT_EQ(FirstPixel(image), QColor(Qt::green).rgba());
  // JPEG is lossy, so only the success of the load is checked.
  EXPECT_TRUE(image.LoadResourceAnyType("only-jpg"));
  EXPECT_TRUE(image.LoadFromResources("both"));
  EXPECT_EQ(FirstPixel(image), QColor(Qt::blue).rgba());
  EXPECT_FALSE(image.LoadResourceAnyType("missing"));

  // A cursor file is taken before a PNG of the same name.
  MakeCursor("77", 16, 3, 4);
  // Red here and green in the cursor file, so the pixel shows which of the two was taken.
  Put("png", "77", 16, Qt::red);
  EXPECT_TRUE(image.LoadResourceAnyType("77"));
  EXPECT_EQ(FirstPixel(image), QColor(10, 200, 30).rgba());

  LGuiIcon icon(77);  // png only through LoadFromResources
  int w = 0, h = 0;
  EXPECT_TRUE(icon.GetSize(w, h));
  EXPECT_EQ(w, 16);
  // No file has this id, so size stays 0 and GetSize returns false.
  LGuiIcon none(78);
  EXPECT_FALSE(none.GetSize(w, h));
}

TEST_F(BundleResources, CursorHotSpots) {
  int x = -1, y = -1;
  // The hot spot is far from the centre fallback of (15, 15), so a value from the file cannot be
  // confused with it.
  const std::string cursor = MakeCursor("420", 32, 5, 27);
  EXPECT_TRUE(LReadCursorHotSpot(cursor.c_str(), x, y));
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 27);
  const std::string icon = MakeCursor("icon", 32, 0, 0, true);
  EXPECT_FALSE(LReadCursorHotSpot(icon.c_str(), x, y));
  EXPECT_FALSE(LReadCursorHotSpot((folder + "/cur/none.cur").c_str(), x, y));

  LSetCursor420();
  EXPECT_TRUE(LGetCachedCursorHotSpot(420, x, y));
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 27);
  // Without a cursor file: the image centre minus one, never below 0.
  Put("png", "421", 32, Qt::black);
  // The smallest image: int(0.5) - 1 is -1, which is raised to 0.
  Put("png", "422", 1, Qt::black);
  LSetCursor421();
  LSetCursor422();
  EXPECT_TRUE(LGetCachedCursorHotSpot(421, x, y));
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, 15);
  EXPECT_TRUE(LGetCachedCursorHotSpot(422, x, y));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // Nothing is set or cached without an image.
  LSetCursor423();
  EXPECT_FALSE(LGetCachedCursorHotSpot(423, x, y));
  // The earlier calls replaced one override entry, and this removes it; a null cursor shows that
  // the stack is empty.
  LSetArrowCursor();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(BundleResources, Scaling) {
  Put("png", "scale", 8, Qt::red);
  LGuiCocoaImage image;
  ASSERT_TRUE(image.LoadFromResources("scale"));
  // A refused size must leave the picture as it was, hence the check for 8 below.
  EXPECT_FALSE(image.ScaleTo(0, 10));
  int w = 0, h = 0;
  image.GetSize(w, h);
  EXPECT_EQ(w, 8);
  EXPECT_TRUE(image.ScaleTo(20, 12));
  image.GetSize(w, h);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 12);
  EXPECT_EQ(image.GetImage().pixel(10, 6), QColor(Qt::red).rgba());
}

TEST_F(BundleResources, ButtonImagesAndText) {
  Put("png", "500", 4, QColor(200, 100, 50));
  LButtonImageSet set;
  ASSERT_TRUE(set.Load(500));
  ASSERT_TRUE(set.greyed.IsValid());
  const QRgb grey = set.greyed.GetImage().pixel(1, 1);
  EXPECT_EQ(qRed(grey), qGreen(grey));
  EXPECT_EQ(qGreen(grey), qBlue(grey));
  EXPECT_LT(qRed(set.darkened.GetImage().pixel(1, 1)), 200);
  EXPECT_FALSE(LButtonImageSet().Load(501));
  // An array rather than a pointer to a literal, because the text is changed in place.
  char text[] = "a,b,,c,";
  LStrRemoveChar(text, ',');
  EXPECT_STREQ(text, "abc");
}
