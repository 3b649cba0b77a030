// test-labels: gpu
#include "media/image/ops/gpu_hooks.h"
#include "media/image/gpu/color_matrix.h"
#include "media/image/gpu/gl.h"
#include "media/image/gpu/gl_scope.h"
#include "media/image/gpu/gpu_device.h"
#include "media/image/gpu/gpu_log.h"
#include "media/image/gpu/gpu_program_set.h"
#include "media/image/gpu/gpu_test_support.h"
#include "platform/sys/egl/egl_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

// LeakSanitizer looks this function up by name when the program runs, so it needs C linkage and
// has to stay outside the unnamed namespace.
extern "C" const char* __lsan_default_suppressions()
{
  return gputest::MesaLeakSuppressions();
}

namespace {

// The GPU paths are forced on: the test machines render with llvmpipe.
const int s_forceGPU = setenv("MOVRA_GPU", "1", 1);

// Points the shader loader at a fresh folder for the lifetime of the object. Only 592.vert is
// copied in, so a test writes every other shader that it wants found.
class TempShaderFolder
{
public:
  TempShaderFolder()
  {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/movra-shaders-XXXXXX";
    path = mkdtemp(pattern);
    std::filesystem::create_directories(path + "/frag");
    std::filesystem::create_directories(path + "/vert");
    // Without MOVRA_SOURCE_DIR the source root is taken as three levels above the working
    // directory. copy_file throws when the file is missing, which ends the test here and not at a
    // later, less clear load failure.
    std::filesystem::copy_file(std::string(getenv("MOVRA_SOURCE_DIR") ? getenv("MOVRA_SOURCE_DIR") : "../../..") +
                                   "/resources/shaders/vert/592.vert",
                               path + "/vert/592.vert");
    LGPUSetShaderFolder(path.c_str());
  }
  ~TempShaderFolder()
  {
    // The folder setting is withdrawn before the folder is deleted, and the cache is cleared so
    // that shaders read from here cannot serve a later test.
    LGPUSetShaderFolder(nullptr);
    LGPUClearShaderCache();
    std::filesystem::remove_all(path);
  }
  void Write(int number, const std::string& text)
  {
    std::ofstream(path + "/frag/" + std::to_string(number) + ".frag") << text;
  }
  std::string path;
};

// CaptureLog receives nothing but the text, so it gathers its lines in this file-level string. A
// test clears it before installing the sink.
std::string s_logged;
void CaptureLog(const char* text)
{
  s_logged += text;
  s_logged += "\n";
}

}  // namespace

TEST(GPUDevice, SurfacelessEGLWorksAndTheForcedDecisionHolds)
{
  // setenv gives 0 on success. It ran during static initialisation, before any test body, which
  // matters because the GPU decision is made once per process.
  ASSERT_EQ(s_forceGPU, 0);
  ASSERT_TRUE(LEGLOpenDisplay());
  EXPECT_TRUE(LIsGPUProcessingAvailable());
  EXPECT_TRUE(LGPUProcessingAvailable());
  EXPECT_STRNE(LGPURendererName(), "");
  LGPUDeviceGL* device = LGPUSharedDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->HasContext());
  EXPECT_EQ(LGPUSharedDevice(), device);
  LGPUDeviceRef ref;
  // An empty reference resolves to the shared device.
  EXPECT_EQ(ref.Get(), device);
  EXPECT_GE(LGLMaxTextureUnits(), 2);
}

TEST(GPUDevice, TextureUnitCountFromTheDriversAnswer)
{
  // Answers below 2 are raised to 2, and with the second argument true even 16 becomes 2.
  // Otherwise 16 passes unchanged and 192 is cut to the tracked maximum.
  EXPECT_EQ(LGLClampTextureUnits(1, false), 2);
  EXPECT_EQ(LGLClampTextureUnits(0, false), 2);
  EXPECT_EQ(LGLClampTextureUnits(16, true), 2);
  EXPECT_EQ(LGLClampTextureUnits(16, false), 16);
  EXPECT_EQ(LGLClampTextureUnits(192, false), kGPUMaxTrackedTextureUnits);
}

TEST(GPUDevice, SoftwareRenderersAreNotAccelerated)
{
  EXPECT_TRUE(LGPUIsSoftwareRenderer("llvmpipe (LLVM 15.0.6, 256 bits)"));
  EXPECT_TRUE(LGPUIsSoftwareRenderer("softpipe"));
  EXPECT_TRUE(LGPUIsSoftwareRenderer("Software Rasterizer"));
  EXPECT_TRUE(LGPUIsSoftwareRenderer(""));
  // The hardware driver's text also contains "LLVM", so a match on that word alone would wrongly
  // class this card as software.
  EXPECT_FALSE(LGPUIsSoftwareRenderer("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)"));
  EXPECT_FALSE(LGPUIsSoftwareRenderer("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"));
}

TEST(GPUDevice, ScopeMakesCurrentAndReleasesAtItsEnd)
{
  LGPUDeviceGL* device = LGPUSharedDevice();
  // The final check for no current context means something only if none was current on entry.
  ASSERT_EQ(LEGLGetCurrentContext(), nullptr);
  {
    LGPUDeviceGLScope outer(device);
    ASSERT_TRUE(outer.IsCurrent());
    EXPECT_EQ(LEGLGetCurrentContext(), device->GetContext());
    EXPECT_TRUE(device->IsLockedByCurrentThread());
    {
      LGPUDeviceGLScope inner(device);
      EXPECT_TRUE(inner.IsCurrent());
      // The count covers nested holds only: 1 inside the second scope and 0 while just the outer
      // one holds the lock. Zero therefore does not mean unlocked; IsLockedByCurrentThread answers
      // that.
      EXPECT_EQ(device->GetRecursionCount(), 1u);
    }
    // The inner scope found the context current and left it so.
    EXPECT_EQ(LEGLGetCurrentContext(), device->GetContext());
    EXPECT_EQ(device->GetRecursionCount(), 0u);
  }
  EXPECT_EQ(LEGLGetCurrentContext(), nullptr);
  EXPECT_FALSE(device->IsLockedByCurrentThread());
}

TEST(GPUDevice, ScopeRestoresAnotherCurrentContext)
{
  LGPUDeviceGL own;  // a context of its own in the shared group
  ASSERT_TRUE(own.EnsureContext());
  EXPECT_EQ(LEGLGetCurrentContext(), nullptr);  // creation leaves nothing current
  {
    LGPUDeviceGLScope ownScope(&own);
    ASSERT_TRUE(ownScope.IsCurrent());
    {
      // Unlike nesting on one device, this scope has to switch contexts and, at its end, put back
      // the one it displaced instead of leaving none current.
      LGPUDeviceGLScope shared(LGPUSharedDevice());
      ASSERT_TRUE(shared.IsCurrent());
      EXPECT_EQ(LEGLGetCurrentContext(), LGPUSharedDevice()->GetContext());
    }
    EXPECT_EQ(LEGLGetCurrentContext(), own.GetContext());
  }
  EXPECT_EQ(LEGLGetCurrentContext(), nullptr);
}

TEST(GPUDevice, TwoThreadsUseScopesWithoutDeadlockOrSharingAContext)
{
  LGPUDeviceGL* device = LGPUSharedDevice();
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> wrongContext{0};
  std::atomic<int> leftCurrent{0};
  std::atomic<int> glErrors{0};
  auto work = [&](bool ownDevice) {
    // Both threads construct a device, but only the one started with true gives it a context.
    LGPUDeviceGL own;
    // A failed creation is counted as a wrong context, so the test cannot pass with this thread
    // having done no work.
    if (ownDevice && !own.EnsureContext()) {
      ++wrongContext;
      return;
    }
    for (int i = 0; i < 200; ++i) {
      // This scope closes before the shared one opens, so the thread switches between two contexts
      // each round and never holds both locks.
      if (ownDevice) {
        LGPUDeviceGLScope ownScope(&own);
        if (LEGLGetCurrentContext() != own.GetContext())
          ++wrongContext;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glDeleteTextures(1, &texture);
      }
      {
        LGPUDeviceGLScope scope(device);
        // fetch_add returns the earlier value, so anything but 0 means the other thread is also
        // inside the shared scope. The matching subtraction comes before the scope ends, while the
        // lock is still held.
        if (inside.fetch_add(1) != 0)
          ++overlaps;
        if (!scope.IsCurrent() || LEGLGetCurrentContext() != device->GetContext())
          ++wrongContext;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        const uint8_t pixel[4] = {1, 2, 3, 4};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &texture);
        // GL errors are kept per context, so they are read while this one is still current.
        if (glGetError() != GL_NO_ERROR)
          ++glErrors;
        inside.fetch_sub(1);
      }
      if (LEGLGetCurrentContext() != nullptr)
        ++leftCurrent;
    }
  };
  std::thread a(work, false);
  std::thread b(work, true);
  a.join();
  b.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(wrongContext.load(), 0);
  EXPECT_EQ(leftCurrent.load(), 0);
  EXPECT_EQ(glErrors.load(), 0);
}

TEST(GPUDevice, SharedProgramsCompileOnceAndReadEachFileOnce)
{
  LGPUDeviceGLScope scope(LGPUSharedDevice());
  ASSERT_TRUE(scope.IsCurrent());
  LGPUProgramSet a, b;
  a.Init(443);
  b.InitPair(443, 449);
  // Clearing the cache makes files read by earlier tests count again. The read counter keeps
  // running, so the test compares differences.
  LGPUClearShaderCache();
  const uint64_t before = LGPUShaderFileReads();
  ASSERT_TRUE(a.LoadPrograms());
  ASSERT_TRUE(b.LoadPrograms());
  // 443, 592 and 449 once each, although 443 and 592 serve three programs.
  EXPECT_EQ(LGPUShaderFileReads() - before, 3u);
  EXPECT_TRUE(a.GetProgram(0)->IsLinked());
  EXPECT_TRUE(a.GetProgram(0)->IsValid());
  // A pair fills indexes 0 and 1; an index past the end gives null.
  EXPECT_EQ(b.GetProgram(2), nullptr);
  // Every shipped program compiles and links here.
  for (LGPUProgramSet* set : {&LGPUDrawSetBGRA(), &LGPUDrawSetNV12(), &LGPUDrawSetI420(), &LGPUCubicFilterSet(),
                              &LGPUPlainScaleSet(), &LGPUNegativeSet(), &LGPUNV12ToRGBSet(), &LGPURGBToNV12Set(),
                              &LGPUI420ToRGBSet()}) {
    EXPECT_TRUE(set->LoadPrograms()) << set->GetNumber(0);
    for (uint64_t i = 0; i < set->GetCount(); ++i)
      EXPECT_TRUE(set->GetProgram(i)->IsValid()) << set->GetNumber(i);
  }
  // Deleting GL objects needs a current context, so this comes before the scope ends.
  a.DestroyGL();
  b.DestroyGL();
}

TEST(GPUDevice, MissingEmptyAndBrokenShadersFailAndAreLogged)
{
  TempShaderFolder folder;
  // Three ways to fail: 900 exists but is empty, 901 is readable but does not compile, and 902 is
  // never written.
  folder.Write(900, "");
  folder.Write(901, "#version 130\nvoid main() { this is not glsl }\n");
  LGPUDeviceGLScope scope(LGPUSharedDevice());
  ASSERT_TRUE(scope.IsCurrent());
  LGPUProgramSet empty, broken, missing;
  empty.Init(900);
  broken.Init(901);
  missing.Init(902);
  EXPECT_FALSE(empty.LoadPrograms());
  EXPECT_FALSE(missing.LoadPrograms());
  // The sink is installed around the broken load alone, so the text found below can only come from
  // that load.
  s_logged.clear();
  LGPUSetLogSink(CaptureLog);
  EXPECT_FALSE(broken.LoadPrograms());
  LGPUSetLogSink(nullptr);
  EXPECT_NE(s_logged.find("901.frag"), std::string::npos) << s_logged;
  EXPECT_FALSE(broken.GetProgram(0)->IsLinked());
}

TEST(GPUDevice, SamplersAndUniformSetters)
{
  LGPUDeviceGL* device = LGPUSharedDevice();
  LGPUDeviceGLScope scope(device);
  ASSERT_TRUE(scope.IsCurrent());
  LGPUProgramSet set;
  set.Init(537);  // samplers 0 and 1, v4fUniform0..3
  ASSERT_TRUE(set.LoadPrograms());
  LGPUProgram& program = *set.GetProgram(0);

  // Unit 2 has no sampler here: false, flags unchanged.
  EXPECT_FALSE(program.SetSampler(2));
  EXPECT_FALSE(program.IsUnitMarked(2));
  EXPECT_TRUE(program.SetSampler(1));
  EXPECT_TRUE(program.IsUnitMarked(1));

  // A setter on an unbound program leaves nothing bound; on a bound one it
  // stays bound.
  GLint current = -1;
  const float row[4] = {1, 2, 3, 4};
  EXPECT_TRUE(program.SetUniformVec4Array("v4fUniform1", row, 1));
  // The variable starts at -1, so reading 0 shows that the query answered and that no program is
  // bound.
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(current, 0);
  program.Bind();
  EXPECT_TRUE(program.SetUniformVec4Array("v4fUniform1", row, 1));
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(GLuint(current), program.GetProgramName());
  program.Unbind();

  // The sampler array needs no GL when the count is too large.
  program.SetSamplerArrayCount(LGLMaxTextureUnits() + 1);
  EXPECT_FALSE(program.SetSamplerArray());
  program.SetSamplerArrayCount(0);

  // Separate vectors from index 3 on: two uniforms set, count returned.
  device->UseProgram(program);
  // Eight floats make two vectors: (1, 0, 0, 0) for index 3 and (0, 1, 0, 0) for the next. The
  // read-back below therefore expects 1 in the first component of v4fUniform3.
  const float two[8] = {1, 0, 0, 0, 0, 1, 0, 0};
  EXPECT_EQ(device->SetVec4Uniforms(3, two, 2), 2);
  EXPECT_EQ(device->SetVec4Uniforms(0, two, 0), 0);
  float read[4] = {0, 0, 0, 0};
  const int location = glGetUniformLocation(program.GetProgramName(), "v4fUniform3");
  ASSERT_NE(location, -1);
  glGetUniformfv(program.GetProgramName(), location, read);
  EXPECT_EQ(read[0], 1.0f);
  device->GetDefaultProgram().Unbind();
  set.DestroyGL();
}

TEST(GPUDevice, ProgramWithoutPositionAttributeDrawsNothing)
{
  TempShaderFolder folder;
  // A vertex shader that lacks the position attribute.
  std::ofstream(folder.path + "/vert/593.vert")
      << "#version 130\nin vec2 v2fTexCoordIn;\nout vec2 v2fTexCoord;\nuniform mat4 m4fMVP;\n"
         "void main(){ v2fTexCoord = v2fTexCoordIn; gl_Position = m4fMVP * vec4(v2fTexCoordIn, 0.0, 1.0); }\n";
  // The fragment shader writes white, so any pixel drawn would show up as nonzero bytes.
  folder.Write(903, "#version 130\nin vec2 v2fTexCoord;\nvoid main(){ gl_FragColor = vec4(1.0); }\n");
  LGPUDeviceGL* device = LGPUSharedDevice();
  LGPUDeviceGLScope scope(device);
  ASSERT_TRUE(scope.IsCurrent());
  LGPUProgramSet set;
  set.Init(903);
  // The argument picks 593 as the vertex shader. The program still links without the position
  // attribute, so it is DrawQuad that has to refuse it.
  ASSERT_TRUE(set.LoadPrograms(593));
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glViewport(0, 0, 4, 4);
  // Texture storage allocated from a null pointer has undefined contents, so the clear supplies
  // the zeros that the count relies on.
  device->Clear(0, 0, 0, 0);
  device->DrawQuad(LGPURect{0, 0, 1, 1}, LGPURect{-1, 1, 1, -1}, set.GetProgram(0));
  // 4 x 4 pixels of 4 bytes each.
  uint8_t pixels[64];
  glReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  int lit = 0;
  for (uint8_t p : pixels)
    lit += p != 0;
  EXPECT_EQ(lit, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  set.DestroyGL();
}

TEST(ColorMatrix, VectorsAndRows)
{
  LColorMatrix matrix;
  const float six[6] = {1, 2, 3, 4, 5, 6};
  // The size is in bytes. Six floats do not fill whole vectors of four, so the node is padded with
  // zeros to eight.
  matrix.AddVectors(six, sizeof(six));
  ASSERT_EQ(matrix.GetVectorNodes().size(), 1u);
  EXPECT_EQ(matrix.GetVectorNodes()[0], (std::vector<float>{1, 2, 3, 4, 5, 6, 0, 0}));
  matrix.AddScalarRow(0.5f);
  // Only the high byte of each 16-bit channel counts: 0x8000 gives 128 / 255 and 0x00FF gives 0.
  // The fourth component is set to 1.
  matrix.AddColourRow(0xFFFF, 0x8000, 0x00FF);
  EXPECT_EQ(matrix.GetVectorNodes()[1], (std::vector<float>{0.5f, 0, 0, 0}));
  EXPECT_EQ(matrix.GetVectorNodes()[2], (std::vector<float>{1.0f, 128 / 255.0f, 0.0f, 1.0f}));

  // The RGB to YUV rows give BT.601 video range: white 235, black 16.
  float y, cb, cr;
  // Results are fractions of 255. Greys carry no colour, so white puts both chroma values at the
  // midpoint, 128.
  LGPUBT601FromRGB(255, 255, 255, y, cb, cr);
  EXPECT_NEAR(y * 255, 235, 0.01);
  EXPECT_NEAR(cb * 255, 128, 0.01);
  EXPECT_NEAR(cr * 255, 128, 0.01);
  LGPUBT601FromRGB(0, 0, 0, y, cb, cr);
  EXPECT_NEAR(y * 255, 16, 0.01);
}
