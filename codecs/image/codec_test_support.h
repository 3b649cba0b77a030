// Helpers shared by the image codec tests: fixtures made by the reference
// tools (testdata/image_tool.py), reference readings of files we write, and
// the pixels of an image buffer as R,G,B,A bytes.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "media/image/pixel_walker.h"

namespace codec_test {

inline std::string Tool() {
  return std::string(getenv("MOVRA_SOURCE_DIR") ? getenv("MOVRA_SOURCE_DIR") : "../..") +
         "/codecs/image/testdata/image_tool.py";
}

struct Fixture {
  std::string name;
  int width = 0, height = 0;
  std::string rgba;
};

// Makes the fixtures in folder; empty when the tools failed.
inline std::vector<Fixture> MakeFixtures(const std::string& folder) {
  int status = -1;
  const std::string out = movra_testing::ReadCommand("/usr/bin/python3 " + Tool() + " make " + folder + " 2>&1", &status);
  std::vector<Fixture> list;
  if (status != 0) {
    ADD_FAILURE() << out;
    return list;
  }
  std::istringstream lines(movra_testing::ReadFile(folder + "/list.txt"));
  Fixture f;
  while (lines >> f.name >> f.width >> f.height) {
    f.rgba = movra_testing::ReadFile(folder + "/" + f.name + ".rgba");
    list.push_back(f);
  }
  return list;
}

// A file as the reference tools read it, and the facts they report.
struct Reading {
  bool ok = false;
  int width = 0, height = 0;
  std::string rgba;
  std::string facts;  // the lines after the size
};

inline Reading ReadWithTools(const std::string& path) {
  Reading r;
  const std::string raw = path + ".ref.rgba";
  int status = -1;
  const std::string out =
      movra_testing::ReadCommand("/usr/bin/python3 " + Tool() + " dump '" + path + "' '" + raw + "' 2>&1", &status);
  if (status != 0) {
    ADD_FAILURE() << path << ": " << out;
    return r;
  }
  std::istringstream in(out);
  in >> r.width >> r.height;
  std::getline(in, r.facts);
  std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  r.facts = rest;
  r.rgba = movra_testing::ReadFile(raw);
  r.ok = true;
  return r;
}

// The image as R,G,B,A bytes, top row first.
inline std::string Pixels(const LImageBuffer& image) {
  std::string out;
  LImagePixelWalker walker;
  if (!walker.Attach(image, 0)) return out;
  while (walker.HasMore()) {
    const uint32_t v = walker.ReadPixel();
    walker.Advance();
    out += char(v >> 16);
    out += char(v >> 8);
    out += char(v);
    out += char(v >> 24);
  }
  return out;
}

// An image of pixel format 0 (B,G,R,A) from R,G,B,A bytes.
inline void FromRGBA(LImageBuffer& image, int width, int height, const std::string& rgba) {
  ASSERT_TRUE(image.Allocate(LImageFormat(0, width, height)));
  ASSERT_EQ(rgba.size(), size_t(width) * height * 4);
  for (int y = 0; y < height; y++) {
    uint8_t* row = image.GetWritableData() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < width; x++) {
      const char* p = &rgba[(size_t(y) * width + x) * 4];
      row[x * 4] = uint8_t(p[2]);
      row[x * 4 + 1] = uint8_t(p[1]);
      row[x * 4 + 2] = uint8_t(p[0]);
      row[x * 4 + 3] = uint8_t(p[3]);
    }
  }
}

// A job that records its status lines and error, and can stop after n asks.
class RecordingJob : public LProcessInterfaceVoid {
 public:
  explicit RecordingJob(int stopAfter = -1) : m_stopAfter(stopAfter) {}
  bool IsToStop() override { return m_stopAfter >= 0 && ++m_asks > m_stopAfter; }
  void SetError(const char* text) override { error = text; }
  void SetStatus(const char* text, int line) override { status.push_back(std::to_string(line) + ":" + text); }
  void SetProgress(double p) override { progress.push_back(p); }
  std::string error;
  std::vector<std::string> status;
  std::vector<double> progress;

 private:
  int m_stopAfter;
  int m_asks = 0;
};

}  // namespace codec_test
