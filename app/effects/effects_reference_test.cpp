// The colour operations, the overlay blends of formats 0 to 5 and the
// chroma-key matcher on random pictures, checked byte for byte against
// testdata/effect_reference.py, NumPy code written from the definitions
// alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/effects/chroma_key.h"
#include "app/effects/color_ops.h"
#include "app/effects/overlay_blend.h"
#include "core/testing/test_support.h"
#include "media/image/image_buffer.h"

namespace {

int BytesPerPixel(int code) { return code == 0 || code == 5 ? 4 : code == 1 ? 3 : 2; }

// Collects the cases for one run of the reference script. Pictures go to numbered files in a
// temporary folder, their parameters to JSON text in m_cases, and Check writes that text out and
// runs the script over all of it at once. The folder is removed with the object, so the report has
// to be read from Check's result.
class ReferenceCases {
 public:
  ReferenceCases() : m_folder(movra_testing::MakeTempFolder("effects-reference")) {}
  ~ReferenceCases() { movra_testing::RemoveTree(m_folder); }

  // A random picture; rows padded with garbage so that strides count.
  LImageBuffer Random(int code, int w, int h) {
    LImageBuffer image;
    LImageFormat format(code, w, h);
    format.AlignStrides(16);
    EXPECT_TRUE(image.Allocate(format));
    uint8_t* p = image.GetWritableData();
    // Fills whole strides, padding included, so an operation that mistakes padding for pixels
    // gives a different result.
    for (uint64_t i = 0; i < image.GetStride() * uint64_t(h); ++i) p[i] = uint8_t(m_random());
    return image;
  }

  // Writes the visible rows of image to a new file; its name.
  std::string Save(const LImageBuffer& image) {
    const std::string name = "p" + std::to_string(m_files++);
    std::string bytes;
    // Files hold rows without padding: 37 pixels of format 1 take 37 * 3 = 111 bytes, whatever the
    // stride.
    const size_t rowBytes = size_t(image.GetWidth()) * BytesPerPixel(image.GetPixelFormat());
    for (int y = 0; y < image.GetHeight(); ++y)
      bytes.append(reinterpret_cast<const char*>(image.GetData() + uint64_t(y) * image.GetStride()), rowBytes);
    movra_testing::WriteFile(m_folder + "/" + name, bytes);
    return name;
  }

  // Adds a case: fields is the JSON of its parameters (without braces).
  void Add(const char* op, const LImageBuffer& in, const LImageBuffer& out, const std::string& fields) {
    // The two Save calls may run in either order, so the input may get the higher file number;
    // each name still lands in its own field.
    Append(std::string("\"op\": \"") + op + "\", \"code\": " + std::to_string(in.GetPixelFormat()) +
           ", \"w\": " + std::to_string(in.GetWidth()) + ", \"h\": " + std::to_string(in.GetHeight()) + ", \"in\": \"" +
           Save(in) + "\", \"out\": \"" + Save(out) + "\"" + (fields.empty() ? "" : ", " + fields));
  }
  void Append(const std::string& body) { m_cases += (m_cases.empty() ? "" : ",\n") + ("{" + body + "}"); }
  const std::string& Folder() const { return m_folder; }
  // The generator has a fixed seed, so a failure repeats. Pictures and colour offsets draw from
  // the same sequence, so a case added in the middle changes the random data of those after it.
  std::mt19937& Random() { return m_random; }

  // Runs the reference; its report.
  std::string Check(int* status) {
    movra_testing::WriteFile(m_folder + "/cases.json", "[" + m_cases + "]");
    // The script path is relative, so the test must run from the folder that holds testdata. Error
    // output is merged in so that a Python traceback shows up in the report.
    return movra_testing::ReadCommand("/usr/bin/python3 testdata/effect_reference.py " + m_folder + " 2>&1", status);
  }

 private:
  std::string m_folder;
  std::string m_cases;
  int m_files = 0;
  std::mt19937 m_random{20261213};
};

LImageBuffer Copy(const LImageBuffer& image) {
  LImageBuffer copy;
  EXPECT_TRUE(copy.CopyFrom(image));
  return copy;
}

template <typename Op>
void AddOp(ReferenceCases& cases, const char* name, Op& op, const std::string& fields) {
  // One op object serves all six formats, so its settings must survive Process. The operation
  // works on a copy because the untouched input is saved beside the result.
  for (int code = 0; code <= 5; ++code) {
    const LImageBuffer in = cases.Random(code, 37, 11);
    LImageBuffer out = Copy(in);
    EXPECT_EQ(op.Process(out), 0);
    cases.Add(name, in, out, fields);
  }
}

TEST(EffectsReference, ColourOperationsBlendsAndMatcherAgreeWithNumPy) {
  ReferenceCases cases;
  // With an empty folder name the files would be written to the root directory, as "/p0" and so
  // on.
  ASSERT_FALSE(cases.Folder().empty());
  LImageProcessBlackAndWhite bw;
  AddOp(cases, "bw", bw, "");
  LImgProNegative negative;
  AddOp(cases, "negative", negative, "");
  for (double k : {1.0, 0.35}) {
    LImageProcessSepia sepia;
    sepia.intensity = k;
    AddOp(cases, "sepia", sepia, "\"intensity\": " + std::to_string(k));
  }
  // 360 and -30 lie outside 0..359, so the script and SetAngle must treat such angles alike.
  for (int angle : {0, 45, 120, 200, 359, 360, -30}) {
    LImgProHue hue;
    hue.SetAngle(angle);
    AddOp(cases, "hue", hue, "\"angle\": " + std::to_string(angle));
  }
  for (int value : {-100, -95, -40, 30, 100}) {
    LImgProSaturation saturation;
    saturation.SetValue(value);
    AddOp(cases, "saturation", saturation, "\"value\": " + std::to_string(value));
  }
  struct Tone {
    int b, c;
    double g;
  };
  for (const Tone t : {Tone{40, 0, 1.0}, Tone{-30, 25, 1.8}, Tone{0, -50, 0.5}}) {
    LImgProBCGEffect tone;
    tone.SetValues(t.b, t.c, t.g);
    char fields[128];
    // 17 significant digits carry a double through text unchanged, so the script computes with
    // exactly the same gamma.
    snprintf(fields, sizeof fields, "\"brightness\": %d, \"contrast\": %d, \"gamma\": %.17g", t.b, t.c, t.g);
    AddOp(cases, "bcg", tone, fields);
  }
  // Blends: every format, both variants, placements inside, across each
  // edge and wholly outside.
  struct Place {
    int halign, valign, marginX, marginY;
    bool customX;
    int x;
  };
  const Place places[] = {{2, 2, 5, 5, false, 0},  {1, 1, 0, 0, false, 0},   {0, 0, 10, 20, false, 0},
                          {0, 0, 0, 0, true, -30}, {0, 0, 0, 0, true, 5000}, {2, 0, 0, 0, true, 25}};
  // 6 formats, 2 variants, 3 alphas and 6 places make 216 blends. The overlay has the same format
  // as the picture under it.
  for (int code = 0; code <= 5; ++code)
    for (bool premultiplied : {false, true})
      for (int alpha : {255, 128, 0})
        for (const Place& pl : places) {
          const LImageBuffer in = cases.Random(code, 41, 23);
          const LImageBuffer overlay = cases.Random(code, 19, 9);
          LImageBuffer out = Copy(in);
          LImageOverlayPlacement placement;
          // The placement holds only a pointer, so overlay must live until the blend is done.
          placement.image = &overlay;
          placement.alpha = alpha;
          placement.premultiplied = premultiplied;
          placement.horizontalAlign = pl.halign, placement.verticalAlign = pl.valign;
          placement.marginX = pl.marginX, placement.marginY = pl.marginY;
          placement.customXUsed = pl.customX, placement.customX = pl.x;
          EXPECT_EQ(BlendImageOverlay(placement, out), 0);
          char fields[400];
          // The overlay is saved here because Add saves just the input and the result.
          snprintf(fields, sizeof fields,
                   "\"overlay\": \"%s\", \"ow\": 19, \"oh\": 9, \"alpha\": %d, \"premultiplied\": %s, \"halign\": %d, "
                   "\"valign\": %d, \"marginX\": %d, \"marginY\": %d, \"customXUsed\": %s, \"customX\": %d",
                   cases.Save(overlay).c_str(), alpha, premultiplied ? "true" : "false", pl.halign, pl.valign,
                   pl.marginX, pl.marginY, pl.customX ? "true" : "false", pl.x);
          cases.Add("blend", in, out, fields);
        }
  // The matcher: a coloured key, a grey key and the default.
  struct Key {
    int r, g, b, first, second;
  };
  // The last key passes its larger threshold first. The JSON takes low and high from the matcher,
  // so the script works with the values as the matcher holds them.
  for (const Key k : {Key{0, 255, 0, 15, 30}, Key{126, 130, 128, 15, 30}, Key{40, 90, 200, 60, 20}}) {
    LChromaKeyMatcher matcher;
    matcher.SetKeyColor(k.r, k.g, k.b);
    matcher.UpdateMode(2);
    matcher.SetThresholds(k.first, k.second);
    LImageBuffer in = cases.Random(0, 64, 64);
    // Colours near the key so that the band is reached.
    uint8_t* p = in.GetWritableData();
    // Rewrites the first 20 of 64 rows; i = 130 is row 2, pixel 2. Each colour channel is the
    // key's plus -30 to 30, clamped to a byte, so a key green of 255 gives 225..255. Bytes are in
    // B,G,R order and the fourth keeps its random value.
    for (int i = 0; i < 64 * 20; ++i) {
      uint8_t* px = p + (i / 64) * in.GetStride() + (i % 64) * 4;
      px[0] = uint8_t(std::clamp(k.b + int(cases.Random()() % 61) - 30, 0, 255));
      px[1] = uint8_t(std::clamp(k.g + int(cases.Random()() % 61) - 30, 0, 255));
      px[2] = uint8_t(std::clamp(k.r + int(cases.Random()() % 61) - 30, 0, 255));
    }
    LImageBuffer out = Copy(in);
    LChromaKeyImageBGRA(matcher, out);
    char fields[160];
    snprintf(fields, sizeof fields, "\"key\": [%d, %d, %d], \"grey\": %s, \"low\": %d, \"high\": %d", k.r, k.g, k.b,
             matcher.greyMode ? "true" : "false", matcher.low, matcher.high);
    cases.Add("match", in, out, fields);
  }
  // The chroma of every colour.
  std::string cb(1u << 24, '\0'), cr(1u << 24, '\0');
  // The index packs the three channels, the first argument in the top byte: n = 65280 (0x00FF00)
  // is the colour 0, 255, 0. Each table holds one byte per colour, 16 MiB in all.
  for (uint32_t n = 0; n < (1u << 24); ++n) {
    cb[n] = char(LChromaKeyMatcher::ChromaCb(int(n >> 16), int((n >> 8) & 255), int(n & 255)));
    cr[n] = char(LChromaKeyMatcher::ChromaCr(int(n >> 16), int((n >> 8) & 255), int(n & 255)));
  }
  movra_testing::WriteFile(cases.Folder() + "/cb", cb);
  movra_testing::WriteFile(cases.Folder() + "/cr", cr);
  // Uses Append because there are no pictures: the case names the two table files directly.
  cases.Append("\"op\": \"chroma\", \"code\": 0, \"w\": 0, \"h\": 0, \"cb\": \"cb\", \"cr\": \"cr\"");
  // Starts as a failure, so a status that was never set cannot pass for success.
  int status = -1;
  const std::string report = cases.Check(&status);
  EXPECT_EQ(status, 0) << report;
  // The leading space matters: without it "10 failed" would match too.
  EXPECT_NE(report.find(" 0 failed"), std::string::npos) << report;
}

}  // namespace
