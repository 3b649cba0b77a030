// test-labels: gpu
#include "platform/sys/egl/egl_context.h"

#include <gtest/gtest.h>

#include <thread>

extern "C" const char* __lsan_default_suppressions()
{
  // Mesa's driver-wide allocations live until exit.
  return "leak:libLLVM\nleak:libgallium\nleak:libEGL_mesa\nleak:libglapi\nleak:swrast_dri\n";
}

TEST(EGLContext, SurfacelessContextsAreCurrentOnOneThreadAtATime)
{
  // Nothing has touched EGL yet in this process.
  EXPECT_FALSE(LEGLHasTriedDisplay());
  ASSERT_TRUE(LEGLOpenDisplay());
  EXPECT_TRUE(LEGLHasTriedDisplay());
  LEGLContextHandle root = LEGLCreateContext(nullptr);
  ASSERT_NE(root, nullptr);
  LEGLContextHandle shared = LEGLCreateContext(root);
  ASSERT_NE(shared, nullptr);

  EXPECT_EQ(LEGLGetCurrentContext(), nullptr);
  ASSERT_TRUE(LEGLMakeCurrent(root));
  EXPECT_EQ(LEGLGetCurrentContext(), root);

  // Another thread cannot take a context that is current here, but can
  // take another one.
  bool tookRoot = true, tookShared = false;
  LEGLContextHandle seenThere = reinterpret_cast<LEGLContextHandle>(1);
  std::thread other([&] {
    seenThere = LEGLGetCurrentContext();
    tookRoot = LEGLMakeCurrent(root);
    tookShared = LEGLMakeCurrent(shared);
    LEGLMakeCurrent(nullptr);
  });
  other.join();
  EXPECT_EQ(seenThere, nullptr);
  EXPECT_FALSE(tookRoot);
  EXPECT_TRUE(tookShared);

  // Save and restore around a switch.
  const LEGLCurrentState saved = LEGLSaveCurrent();
  ASSERT_TRUE(LEGLMakeCurrent(shared));
  EXPECT_EQ(LEGLGetCurrentContext(), shared);
  ASSERT_TRUE(LEGLRestoreCurrent(saved));
  EXPECT_EQ(LEGLGetCurrentContext(), root);

  // Restoring "nothing current" releases.
  ASSERT_TRUE(LEGLMakeCurrent(nullptr));
  const LEGLCurrentState none = LEGLSaveCurrent();
  ASSERT_TRUE(LEGLMakeCurrent(root));
  ASSERT_TRUE(LEGLRestoreCurrent(none));
  EXPECT_EQ(LEGLGetCurrentContext(), nullptr);

  EXPECT_NE(LEGLGetProcAddress("glGenFramebuffers"), nullptr);
  LEGLDestroyContext(shared);
  LEGLDestroyContext(root);
}
