// Shared by the effect tests: a source that hands out copies of one
// picture, a job context that can be told to stop, and a fixture with a
// private home and an offscreen toolkit.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"
#include "media/video/video_source.h"

namespace effects_test {

class PictureSource : public LVideoSourceBase {
 public:
  explicit PictureSource(const LImageBuffer& picture) {
    EXPECT_TRUE(m_picture.CopyFrom(picture));
    m_format.Set(picture.GetPixelFormat(), picture.GetWidth(), picture.GetHeight());
    m_duration = kVideoDurationUnknown;
  }
  bool ReadFrame(LProcessInterface*, LVideoFrame& frame, uint32_t) override {
    LVideoFrame copy;
    if (!copy.Allocate(m_picture.GetFormat(), m_time, true) || !copy.GetImage().CopyFrom(m_picture)) return false;
    copy.SetTime(m_time);
    m_time += 40;
    frame.TakeFrom(copy);
    return true;
  }
  bool Seek(int64_t) override { return true; }

 private:
  LImageBuffer m_picture;
  int64_t m_time = 0;
};

inline LVideoSourcePtr MakeSource(const LImageBuffer& picture) { return LVideoSourcePtr(new PictureSource(picture)); }

// A B,G,R,A picture of one colour.
inline LImageBuffer Solid(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
  LImageBuffer image;
  EXPECT_TRUE(image.Allocate(LImageFormat(0, w, h)));
  const uint8_t c[4] = {b, g, r, a};
  image.Fill(c);
  return image;
}

inline const uint8_t* Pixel(const LImageBuffer& image, int x, int y) {
  const int bpp = image.GetPixelFormat() == 1 ? 3 : image.GetPixelFormat() >= 2 && image.GetPixelFormat() <= 4 ? 2 : 4;
  return image.GetData() + uint64_t(y) * image.GetStride() + uint64_t(x) * bpp;
}

class Job : public LProcessInterfaceVoid {
 public:
  std::atomic<bool> stop{false};
  std::vector<double> progress;
  bool IsToStop() override { return stop.load(); }
  void SetProgress(double fraction) override { progress.push_back(fraction); }
};

// Each test gets a fresh home (settings start empty); the suite shares one
// offscreen application for fonts and painting.
class OffscreenHomeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "movra-test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
  }
  void SetUp() override {
    m_home = movra_testing::MakeTempFolder("effects-test");
    setenv("HOME", m_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_home + "/config").c_str(), 1);
  }
  void TearDown() override { movra_testing::RemoveTree(m_home); }
  std::string m_home;
};

}  // namespace effects_test
