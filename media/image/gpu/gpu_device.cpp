/*
 * Decides once per process whether the GPU layer is used, makes the EGL contexts and carries the
 * GL calls for programs, quads, textures and buffers. The shared device is made on first demand
 * and comes before the others, because their contexts share objects with its own. Making its
 * context also records the renderer name, video memory and the verdict that later queries read. GL
 * work needs the device locked and its context current, which the scope at the end arranges: lock,
 * switch, work, restore, unlock.
 */
#include "media/image/gpu/gpu_device.h"

#include "media/image/gpu/gl.h"
#include "media/image/gpu/gl_scope.h"
#include "media/image/gpu/gpu_install.h"
#include "platform/sys/egl/egl_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class GPUMode { Automatic, ForcedOn, Off };

// Only the exact strings "0" and "1" count: the second character must be the terminator, so "10",
// "on" or an empty value leave the choice automatic. The answer is kept, so later changes of the
// environment are not seen.
GPUMode GetGPUMode()
{
  static const GPUMode mode = [] {
    const char* value = getenv("MOVRA_GPU");
    if (value && value[0] == '0' && value[1] == 0)
      return GPUMode::Off;
    if (value && value[0] == '1' && value[1] == 0)
      return GPUMode::ForcedOn;
    return GPUMode::Automatic;
  }();
  return mode;
}

// Whether GL may be touched at all. Left to itself the layer uses only a
// hardware renderer; without a render node the answer would be a software
// one, and asking it would load the driver and its compiler (tens of
// megabytes) for nothing.
bool MayUseGL()
{
  // Forced mode is tested first and skips the search for a render node; Off fails both halves,
  // whatever hardware is there.
  static const bool may = GetGPUMode() == GPUMode::ForcedOn ||
                          (GetGPUMode() == GPUMode::Automatic && LEGLHasRenderNode());
  return may;
}

void SetIdentity(float m[16])
{
  // The diagonal of a 4 x 4 matrix lies at 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i)
    m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

}  // namespace

// Process-wide state of the shared device and of the decision on GPU use.
struct LGPUDeviceShared
{
  // The mutex is allocated and left alive on purpose: a static object would be destroyed at exit
  // while late callers may still need it.
  static std::mutex& Mutex()
  {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
  }
  static std::atomic<LGPUDeviceGL*> device;
  // Written before the device is published, read after.
  static bool accelerated;
  static int64_t videoMemory;
  static char renderer[256];

  // With haveContext true the shared context must be current on this thread, because the renderer
  // and the extensions are asked of GL directly.
  static void Decide(bool haveContext)
  {
    accelerated = false;
    videoMemory = 0;
    if (!haveContext)
      return;
    const GLubyte* name = glGetString(GL_RENDERER);
    snprintf(renderer, sizeof(renderer), "%s", name ? reinterpret_cast<const char*>(name) : "");
    // Dedicated video memory where the driver tells it (kilobytes).
    const char* extensions = nullptr;
    GLint count = 0;
    // Extensions are asked for one by one by index, the form that core profiles also accept.
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
      extensions = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i));
      if (!extensions)
        continue;
      GLint kb[4] = {0, 0, 0, 0};
      if (strcmp(extensions, "GL_NVX_gpu_memory_info") == 0) {
        glGetIntegerv(0x9047 /* GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX */, kb);
        // Widened before multiplying: 2097152 kilobytes times 1024 is 2147483648, one more than a
        // 32-bit int holds. This figure replaces one from the other extension, which in turn is
        // taken only while the total is 0, so the order of the list does not matter.
        videoMemory = static_cast<int64_t>(kb[0]) * 1024;
      } else if (strcmp(extensions, "GL_ATI_meminfo") == 0 && videoMemory == 0) {
        glGetIntegerv(0x87FC /* GL_TEXTURE_FREE_MEMORY_ATI */, kb);
        videoMemory = static_cast<int64_t>(kb[0]) * 1024;
      }
    }
    // The queries above may leave GL errors behind, which a later error check would take for its
    // own.
    LGLClearErrors();
    const bool software = LGPUIsSoftwareRenderer(renderer);
    accelerated = GetGPUMode() == GPUMode::ForcedOn || !software;
  }
};

std::atomic<LGPUDeviceGL*> LGPUDeviceShared::device{nullptr};
bool LGPUDeviceShared::accelerated = false;
int64_t LGPUDeviceShared::videoMemory = 0;
char LGPUDeviceShared::renderer[256] = {0};

// A missing or empty name counts as software, so an unknown renderer does not turn the GPU on by
// itself. The search is case-sensitive, hence both spellings of the last word.
bool LGPUIsSoftwareRenderer(const char* renderer)
{
  if (!renderer || !*renderer)
    return true;
  return strstr(renderer, "llvmpipe") || strstr(renderer, "softpipe") || strstr(renderer, "Software") ||
         strstr(renderer, "software");
}

LGPUDeviceGL* LGPUSharedDevice()
{
  // Fast path without the mutex. The acquire pairs with the release store below, so a thread that
  // sees the pointer also sees the plain static fields written before it.
  LGPUDeviceGL* device = LGPUDeviceShared::device.load(std::memory_order_acquire);
  if (device)
    return device;
  std::lock_guard<std::mutex> lock(LGPUDeviceShared::Mutex());
  device = LGPUDeviceShared::device.load(std::memory_order_acquire);
  if (device)
    return device;
  LGPUInstallHooks();
  device = new LGPUDeviceGL;  // lives until the process ends
  // Must be set before EnsureContext: a device not marked as shared would call LGPUSharedDevice to
  // find its partner and lock this non-recursive mutex a second time.
  device->m_isShared = true;
  const bool haveContext = device->EnsureContext();
  // On success CreateContext has already called Decide(true) while the context was current; only
  // the failure is recorded here. The device is published either way, so callers must ask
  // HasContext.
  if (!haveContext)
    LGPUDeviceShared::Decide(false);
  LGPUDeviceShared::device.store(device, std::memory_order_release);
  return device;
}

bool LGPUProcessingAvailable()
{
  if (!MayUseGL())
    return false;
  // Called for its side effect: the verdict read on the next line is settled while the shared
  // device is made.
  LGPUSharedDevice();
  return LGPUDeviceShared::accelerated;
}

int64_t LGPUVideoMemoryBytes()
{
  if (!MayUseGL())
    return 0;
  LGPUSharedDevice();
  return LGPUDeviceShared::videoMemory;
}

const char* LGPURendererName()
{
  if (!MayUseGL())
    return "";
  LGPUSharedDevice();
  return LGPUDeviceShared::renderer;
}

LGPUDeviceGL* LGPUDeviceRef::Get()
{
  if (!m_device)
    m_device = LGPUSharedDevice();
  return m_device;
}

// ---------------------------------------------------------------------------

LGPUDeviceGL::LGPUDeviceGL() : m_textureFilter(GL_LINEAR)
{
  SetIdentity(m_model);
  SetIdentity(m_view);
}

LGPUDeviceGL::~LGPUDeviceGL()
{
  Teardown();
}

bool LGPUDeviceGL::EnsureContext()
{
  if (!MayUseGL())
    return false;
  Lock();
  // Tested under the lock, so two threads cannot both make a context for the same device.
  const bool ok = m_context ? true : CreateContext(m_isShared);
  Unlock();
  return ok;
}

// Runs with the device locked. On failure m_context stays null and whatever was current before is
// back in place, so a later EnsureContext tries again.
bool LGPUDeviceGL::CreateContext(bool isShared)
{
  void* share = nullptr;
  if (!isShared) {
    LGPUDeviceGL* shared = LGPUSharedDevice();
    if (!shared || !shared->HasContext())
      return false;
    share = shared->GetContext();
  }
  void* context = LEGLCreateContext(share);
  if (!context)
    return false;

  // Set the new context up on this thread, then put back what was current.
  const LEGLCurrentState saved = LEGLSaveCurrent();
  if (!LEGLMakeCurrent(context)) {
    LEGLRestoreCurrent(saved);
    LEGLDestroyContext(context);
    return false;
  }
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // 2048 stands in when the driver gives no usable limit.
  m_maxTextureSize = maxSize >= 1 ? maxSize : 2048;
  // Clears older errors so that the check after the next query speaks for that query alone.
  LGLClearErrors();
  GLint units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  LGLRecordMaxTextureUnits(units, !LGLNoError());
  // GL assumes rows padded to 4 bytes by default; a 37-byte row would then be read as 40 and the
  // picture would shear.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (isShared)
    LGPUDeviceShared::Decide(true);
  glFlush();
  LEGLRestoreCurrent(saved);

  m_context = context;
  m_creator = std::this_thread::get_id();
  return true;
}

void LGPUDeviceGL::Teardown()
{
  if (!m_context)
    return;
  Lock();
  {
    const LEGLCurrentState saved = LEGLSaveCurrent();
    if (LEGLMakeCurrent(m_context)) {
      // The program's GL objects belong to this context, so they go while it is still current and
      // before it is destroyed.
      m_defaultProgram.Reset();
      glFinish();
    }
    LEGLRestoreCurrent(saved);
    LEGLDestroyContext(m_context);
    m_context = nullptr;
    m_creator = std::thread::id();
  }
  Unlock();
}

void LGPUDeviceGL::Lock()
{
  const std::thread::id self = std::this_thread::get_id();
  // Needs no mutex: only this thread stores its own id here, so a match means it already holds the
  // lock. m_recursion counts the extra locks: three calls leave it at 2, and the third Unlock
  // releases the mutex.
  if (m_owner.load(std::memory_order_acquire) == self) {
    ++m_recursion;
    return;
  }
  m_mutex.lock();
  m_owner.store(self, std::memory_order_release);
  m_recursion = 0;
}

void LGPUDeviceGL::Unlock()
{
  // An Unlock from a thread that does not hold the device is ignored.
  if (m_owner.load(std::memory_order_acquire) != std::this_thread::get_id())
    return;
  if (m_recursion == 0) {
    // The owner is cleared before the mutex is released; afterwards the store could wipe out the
    // id of the next holder.
    m_owner.store(std::thread::id(), std::memory_order_release);
    m_mutex.unlock();
    return;
  }
  --m_recursion;
}

bool LGPUDeviceGL::IsLockedByCurrentThread() const
{
  return m_owner.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void LGPUDeviceGL::SetModelMatrix(const float matrix[16])
{
  if (matrix)
    memcpy(m_model, matrix, sizeof(m_model));
  else
    SetIdentity(m_model);
}

void LGPUDeviceGL::UpdateMVP()
{
  float mvp[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      // Element [i * 4 + j] is column i, row j in GL's column-major layout, so the product applies
      // the model matrix first and the view matrix after it.
      for (int k = 0; k < 4; ++k)
        sum += m_model[i * 4 + k] * m_view[k * 4 + j];
      mvp[i * 4 + j] = sum;
    }
  }
  if (m_programPipeline) {
    if (m_defaultProgram.IsValid()) {
      m_defaultProgram.SetUniformMatrix("m4fMVP", mvp, false);
    } else {
      m_programPipeline = false;
      m_defaultProgram.Unbind();
      m_defaultProgram.Reset();
    }
  } else {
    // The fixed pipeline takes the whole product as its projection, so the model-view must be
    // identity or vertices would be transformed twice.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(mvp);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
}

void LGPUDeviceGL::ResetMatrices()
{
  SetIdentity(m_model);
  SetIdentity(m_view);
  UpdateMVP();
}

void LGPUDeviceGL::SetYFlip()
{
  SetIdentity(m_view);
  // Element 5 scales y: a vertex at y 0.5 lands at -0.5. The model matrix is kept.
  m_view[5] = -1.0f;
  UpdateMVP();
}

// A linked program is used as it is. One with just a fragment shader is completed with the common
// vertex shader where needed and linked first. With neither, drawing goes back to the fixed
// pipeline. m_defaultProgram is assigned before UpdateMVP because the matrix is written through
// it.
void LGPUDeviceGL::UseProgram(LGPUProgram& program)
{
  if (program.IsLinked()) {
    program.Bind();
    m_defaultProgram = program;
    m_programPipeline = true;
    UpdateMVP();
    return;
  }
  if (program.GetFragmentShader()) {
    const bool pipelineWasOn = m_programPipeline;
    m_defaultProgram.Unbind();
    m_defaultProgram.Reset();
    m_defaultProgram = program;
    if (!m_defaultProgram.GetVertexShader() || !pipelineWasOn) {
      char path[260];
      if (!LGPUMakeShaderPath(path, kGPUCommonVertexShader, true) ||
          !program.LoadShader(path, true)) {
        m_defaultProgram.Reset();
        m_programPipeline = false;
        return;
      }
    }
    program.Link();
    m_defaultProgram = program;
    m_programPipeline = true;
    program.Bind();
    m_defaultProgram = program;
    UpdateMVP();
    return;
  }
  m_programPipeline = false;
}

// Prefers one array uniform and falls back to single ones. With first 2 and count 3 it looks for
// arv4fUniform2 and returns 1; without it, v4fUniform2, 3 and 4 take the floats from 0, 4 and 8
// and the result is 3.
int LGPUDeviceGL::SetVec4Uniforms(int first, const float* data, uint64_t count)
{
  char name[48];
  snprintf(name, sizeof(name), "arv4fUniform%d", first);
  if (m_defaultProgram.GetUniformLocation(name) != -1) {
    m_defaultProgram.SetUniformVec4Array(name, data, count);
    return 1;
  }
  if (count == 0)
    return 0;
  for (uint64_t i = 0; i < count; ++i) {
    snprintf(name, sizeof(name), "v4fUniform%zu", static_cast<size_t>(first + i));
    m_defaultProgram.SetUniformVec4Array(name, data + 4 * i, 1);
  }
  return static_cast<int>(count);
}

void LGPUDeviceGL::SetMatrixUniform(int index, const float matrix[16])
{
  char name[32];
  snprintf(name, sizeof(name), "m4Uniform%d", index);
  m_defaultProgram.SetUniformMatrix(name, matrix, false);
}

void LGPUDeviceGL::DrawQuad(const LGPURect& t, const LGPURect& p, LGPUProgram* program)
{
  LGPUProgram* drawProgram = program ? program : &m_defaultProgram;
  if (!drawProgram->IsValid()) {
    // A strip joins each vertex to the two before it, so the corners go top left, top right,
    // bottom left, bottom right; going round the edge would leave a gap.
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2d(t.left, t.top);
    glVertex2d(p.left, p.top);
    glTexCoord2d(t.right, t.top);
    glVertex2d(p.right, p.top);
    glTexCoord2d(t.left, t.bottom);
    glVertex2d(p.left, p.bottom);
    glTexCoord2d(t.right, t.bottom);
    glVertex2d(p.right, p.bottom);
    glEnd();
    return;
  }
  drawProgram->Bind();
  drawProgram->BindSamplers();
  drawProgram->SetUniformFloat("fUniformAlpha", 1.0f);
  const int position = drawProgram->GetAttribLocation("v2fPosition");
  const int texCoord = drawProgram->GetAttribLocation("v2fTexCoordIn");
  if (position == -1 || texCoord == -1) {
    drawProgram->Unbind();
    return;
  }
  const float positions[8] = {float(p.left), float(p.top), float(p.right), float(p.top),
                              float(p.left), float(p.bottom), float(p.right), float(p.bottom)};
  const float coords[8] = {float(t.left), float(t.top), float(t.right), float(t.top),
                           float(t.left), float(t.bottom), float(t.right), float(t.bottom)};
  // With no array buffer bound, the pointers below are addresses in client memory; with one bound,
  // GL would read them as offsets into it. Both arrays live on the stack until the draw call has
  // read them.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableVertexAttribArray(position);
  glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 0, positions);
  glEnableVertexAttribArray(texCoord);
  glVertexAttribPointer(texCoord, 2, GL_FLOAT, GL_FALSE, 0, coords);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(position);
  glDisableVertexAttribArray(texCoord);
  drawProgram->Unbind();
}

void LGPUDeviceGL::Clear(float red, float green, float blue, float alpha)
{
  glClearColor(red, green, blue, alpha);
  glClear(GL_COLOR_BUFFER_BIT);
}

void LGPUDeviceGL::DisableBlending()
{
  glDisable(GL_BLEND);
}

unsigned LGPUDeviceGL::GenerateTexture()
{
  GLuint name = 0;
  glGenTextures(1, &name);
  return name;
}

unsigned LGPUDeviceGL::GeneratePixelBuffer()
{
  GLuint name = 0;
  glGenBuffers(1, &name);
  return name;
}

// The name is zeroed through the reference, so a second call does nothing.
void LGPUDeviceGL::DeletePixelBuffer(unsigned& name)
{
  if (name) {
    GLuint n = name;
    glDeleteBuffers(1, &n);
  }
  name = 0;
}

void LGPUDeviceGL::BindPixelBuffer(unsigned name)
{
  // Name 0 unbinds, after which texture uploads read from client memory again.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, name);
}

bool LGPUDeviceGL::UploadPixelBuffer(unsigned name, uint64_t size, const void* data)
{
  LGLClearErrors();
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, name);
  // Null data reserves the storage with undefined contents. The buffer stays bound, so following
  // texture uploads take their pointer as an offset into it.
  glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(size), data, GL_STREAM_DRAW);
  return LGLNoError();
}

void LGPUDeviceGL::BindTexture(unsigned name)
{
  glBindTexture(GL_TEXTURE_2D, name);
}

void LGPUDeviceGL::BindTextureToUnit(unsigned name, int unit)
{
  // The chosen unit stays active afterwards, and later texture calls act on it.
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, name);
}

void LGPUDeviceGL::SetTextureParameters()
{
  if (!m_context)
    return;
  // GL's default minifying filter expects mipmaps, without which a texture with a single level is
  // incomplete; m_textureFilter starts as GL_LINEAR. The settings go to the texture bound at the
  // time.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_textureFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, m_textureFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE);
}

// Locking does not make the context current: the caller must have done that, since frame buffer
// names belong to one context and are not shared.
void LGPUDeviceGL::DeleteFramebuffer(unsigned& name)
{
  Lock();
  if (name) {
    GLuint n = name;
    glDeleteFramebuffers(1, &n);
  }
  name = 0;
  Unlock();
}

// ---------------------------------------------------------------------------

LGPUDeviceGLScope::LGPUDeviceGLScope(LGPUDeviceGL* device) : m_device(device)
{
  if (!m_device)
    return;
  m_device->Lock();
  // Returning here keeps the lock, which the destructor releases; IsCurrent stays false, so
  // callers must test it before using GL.
  if (!m_device->HasContext() && !m_device->EnsureContext())
    return;
  void* context = m_device->GetContext();
  // A nested scope finds the context current already and changes nothing, so its end leaves the
  // outer scope's context in place.
  if (LEGLGetCurrentContext() == context) {
    m_current = true;
    return;
  }
  m_saved = LEGLSaveCurrent();
  // Set before the switch is tried, so the saved state is restored even when the switch fails.
  m_changed = true;
  m_current = LEGLMakeCurrent(context);
}

LGPUDeviceGLScope::~LGPUDeviceGLScope()
{
  if (!m_device)
    return;
  // The context is let go before the unlock, because it can be current on just one thread at a
  // time and the next holder may want it at once.
  if (m_changed)
    LEGLRestoreCurrent(m_saved);
  m_device->Unlock();
}
