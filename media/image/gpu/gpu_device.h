// The GPU device: one OpenGL context (desktop GL, compatibility profile,
// on an EGL surfaceless display) guarded by a recursive lock that remembers
// its owner thread. All GL work runs inside an LGPUDeviceGLScope
// (gl_scope.h), which makes the context current on the calling thread and
// releases it again at its end: an EGL context is current on one thread at
// a time, so it is never left current outside a scope.
//
// One shared device exists per process (LGPUDeviceRef::Get). Further
// devices (one per thread that wants a context of its own) share textures
// and programs with it.
#pragma once

#include "media/image/gpu/gpu_program.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class LImageBuffer;
class LGPUProgram;

struct LGPURect
{
  double left = 0, top = 0, right = 0, bottom = 0;
};

class LGPUDeviceGL
{
public:
  LGPUDeviceGL();
  ~LGPUDeviceGL();
  LGPUDeviceGL(const LGPUDeviceGL&) = delete;
  LGPUDeviceGL& operator=(const LGPUDeviceGL&) = delete;

  // Creates the context when there is none (sharing with the shared
  // device's context); the calling thread's current context is left as it
  // was. False when no context can be made or GPU use is switched off.
  bool EnsureContext();
  bool HasContext() const { return m_context != nullptr; }
  void* GetContext() const { return m_context; }
  // Destroys the context (only when one was created).
  void Teardown();

  void Lock();
  void Unlock();
  // True while the calling thread holds the lock.
  bool IsLockedByCurrentThread() const;
  uint64_t GetRecursionCount() const { return m_recursion; }

  // Matrices and programs (inside a scope).
  void UpdateMVP();
  void ResetMatrices();
  void SetYFlip();
  void SetModelMatrix(const float matrix[16]);
  const float* GetModelMatrix() const { return m_model; }
  const float* GetViewMatrix() const { return m_view; }
  void UseProgram(LGPUProgram& program);
  LGPUProgram& GetDefaultProgram() { return m_defaultProgram; }
  bool IsProgramPipelineOn() const { return m_programPipeline; }
  int SetVec4Uniforms(int first, const float* data, uint64_t count);
  void SetMatrixUniform(int index, const float matrix[16]);

  // Drawing (inside a scope). program null: the default program.
  void DrawQuad(const LGPURect& textureRect, const LGPURect& positionRect, LGPUProgram* program = nullptr);
  // Clears the bound render target; channels 0..1.
  void Clear(float red, float green, float blue, float alpha);
  void DisableBlending();

  // Thin GL wrappers (inside a scope).
  unsigned GenerateTexture();
  unsigned GeneratePixelBuffer();
  void DeletePixelBuffer(unsigned& name);
  void BindPixelBuffer(unsigned name);
  bool UploadPixelBuffer(unsigned name, uint64_t size, const void* data);
  void BindTexture(unsigned name);
  void BindTextureToUnit(unsigned name, int unit);
  void SetTextureParameters();
  void DeleteFramebuffer(unsigned& name);
  int GetTextureFilter() const { return m_textureFilter; }
  void SetTextureFilter(int filter) { m_textureFilter = filter; }
  // GL_MAX_TEXTURE_SIZE of the context (2048 when it reports less than 1).
  int GetMaxTextureSize() const { return m_maxTextureSize; }

private:
  friend struct LGPUDeviceShared;
  friend LGPUDeviceGL* LGPUSharedDevice();
  bool CreateContext(bool isShared);

  void* m_context = nullptr;
  std::thread::id m_creator;
  float m_model[16];
  float m_view[16];
  int m_textureFilter;
  int m_maxTextureSize = 2048;
  LGPUProgram m_defaultProgram;
  bool m_programPipeline = true;
  bool m_isShared = false;
  std::atomic<std::thread::id> m_owner{};
  uint64_t m_recursion = 0;
  std::mutex m_mutex;
};

// A reference to a device; empty stands for the shared device.
class LGPUDeviceRef
{
public:
  LGPUDeviceRef() = default;
  explicit LGPUDeviceRef(LGPUDeviceGL* device) : m_device(device) {}

  // Creates the shared device on first use; an empty reference is set to
  // it. Returns the referenced device.
  LGPUDeviceGL* Get();
  LGPUDeviceGL* Peek() const { return m_device; }
  void Clear() { m_device = nullptr; }
  bool IsEmpty() const { return m_device == nullptr; }

  static LGPUDeviceRef FromImage(const LImageBuffer& image);
  static bool FromImages(LGPUDeviceRef& out, const LImageBuffer& a, const LImageBuffer& b);
  static bool FromImages(LGPUDeviceRef& out, const LImageBuffer& a, const LImageBuffer& b,
                         const LImageBuffer& c);

private:
  LGPUDeviceGL* m_device = nullptr;
};

// The shared device, made on first call.
LGPUDeviceGL* LGPUSharedDevice();

// Whether GPU processing is used, decided once per process: MOVRA_GPU=0
// switches it off (no GL is touched), MOVRA_GPU=1 switches it on whenever a
// context can be made (also on a software renderer); otherwise it is on
// when the shared device's renderer is hardware-accelerated, and without a
// render node no GL is touched (only software could answer). Code outside
// this layer asks LIsGPUProcessingAvailable (media/image/ops/gpu_hooks.h),
// which answers through the hook this layer installs.
bool LGPUProcessingAvailable();
// Dedicated video memory reported by the driver (0 when it tells none).
int64_t LGPUVideoMemoryBytes();
// The GL_RENDERER text of the shared device ("" without a context).
const char* LGPURendererName();
// Software rasterisers (llvmpipe, softpipe, "Software" renderers).
bool LGPUIsSoftwareRenderer(const char* renderer);
