// GPU images: the pixels of one LImageBuffer in OpenGL textures of a device,
// one texture per plane, for B,G,R,A (code 0), B,G,R (1, storage only),
// I420 (9) and NV12 (11). Uploads and read-backs honour each plane's row
// bytes; chroma planes are (width + 1) / 2 x (height + 1) / 2.
//
// Images larger than GL_MAX_TEXTURE_SIZE are refused (no tiling).
#pragma once

#include "media/image/gpu/gpu_device.h"
#include "media/image/image_buffer.h"
#include "media/image/image_buffer_store.h"

#include <cstdint>
#include <mutex>
#include <vector>

// GL layout of one plane of a pixel code.
struct LGPUPlaneLayout
{
  int internalFormat = 0;  // GL_RGBA8, GL_RGB8, GL_R8, GL_RG8; 0 = no plane
  int transferFormat = 0;  // GL_BGRA, GL_BGR, GL_RED, GL_RG
  int bytesPerPixel = 0;
  int width = 0;
  int height = 0;
};

// Planes of a code (0 for codes without GPU storage) and their layout.
int LGPUPlaneCount(int code);
bool LGPUGetPlaneLayout(int code, int width, int height, int plane, LGPUPlaneLayout& layout);

class LGPUTexture
{
public:
  explicit LGPUTexture(LGPUDeviceGL* device) : m_device(device) {}
  ~LGPUTexture();
  LGPUTexture(const LGPUTexture&) = delete;
  LGPUTexture& operator=(const LGPUTexture&) = delete;

  // Fresh textures for format (with storage: sized, contents undefined).
  bool Allocate(const LImageFormat& format, bool withStorage);
  // Fills the textures from image (index must be 0).
  bool Upload(uint64_t index, const LImageBuffer& image);
  // Copies another GPU image on the GPU.
  bool CopyFrom(const LGPUTexture& other);
  bool BindRenderTarget(unsigned texture, int width, int height);
  void ReleaseRenderTarget();
  void BindTextures(uint64_t index);
  bool IsUsable() const;
  void ReleaseGL();

  LGPUDeviceGL* GetDevice() const { return m_device; }
  void SetDevice(LGPUDeviceGL* device) { m_device = device; }
  const LImageFormat& GetFormat() const { return m_format; }
  uint64_t GetRecordCount() const { return m_hasRecord ? 1 : 0; }
  unsigned GetPlaneTexture(int plane) const { return plane >= 0 && plane < 3 ? m_planes[plane] : 0; }
  int GetPlaneCount() const { return LGPUPlaneCount(m_format.GetPixelFormat()); }
  int GetUnitBase() const { return m_unitBase; }
  unsigned GetFramebuffer() const { return m_framebuffer; }

protected:
  bool CopyPlane(const LGPUTexture& other, int plane);

  LGPUDeviceGL* m_device;
  LImageFormat m_format;
  bool m_hasRecord = false;
  unsigned m_planes[3] = {0, 0, 0};
  unsigned m_framebuffer = 0;
  unsigned m_framebufferTexture = 0;
  int64_t m_framebufferWidth = 0;
  int64_t m_framebufferHeight = 0;
  int m_unitBase = 0;
};

// A GPU image that is at the same time the pixel store (kind 8) of an
// LImageBuffer. Its destructor frees the GL objects inside a scope on its
// device, so dropping the buffer's store is all it takes.
class LGPUImageStore : public LImageBufferStore, public LGPUTexture
{
public:
  explicit LGPUImageStore(LGPUDeviceGL* device);
  ~LGPUImageStore() override;

  bool Matches(int kind, uint64_t) const override { return kind == kLImageBufferStoreGPU; }

  void ReleaseGL();
  bool Repoint(const LGPUDeviceRef& ref);
  bool HasSameFormat(const LImageFormat& format) const;
  void SetUnitBase(int base);
  void UnbindTextures(int base);
  bool BeginRender(int plane, bool withDepth);
  void EndRender();
  int GetRenderPlane() const { return m_renderPlane; }

private:
  unsigned m_depth = 0;
  int m_renderPlane = 0;
};

// The GPU image of a buffer held on the GPU, else null.
LGPUImageStore* LGPUGetImageStore(const LImageBuffer& image);

// A GPU image of format without pixels (null for an invalid format or when
// no texture can be made).
LGPUImageStore* LGPUImageStoreNewEmpty(LGPUDeviceGL* device, const LImageFormat& format);
// A GPU image holding image's pixels (uploaded, or copied on the GPU); an
// image without pixels gives an empty GPU image of its format.
LGPUImageStore* LGPUImageStoreNewFromImage(LGPUDeviceGL* device, const LImageBuffer& image);
// Frees the GL objects inside a scope on device, then deletes the object.
void LGPUImageStoreDestroy(LGPUDeviceGL* device, LGPUImageStore* store);

// A heap copy of a GPU-held source. A destination that already is a valid
// memory image of the source's code and size keeps its row bytes (padded
// rows are honoured); otherwise it is allocated with default row bytes.
bool LImageBufferReadBackFromGPU(LImageBuffer& destination, const LImageBuffer& source);

// image becomes a GPU image of format on ref's device (the shared one when
// empty): a GPU texture of that code and size is kept; otherwise a new one
// is made, filled with image's pixels when upload is true and they have
// the format's code and size.
bool LGPUAllocateOnGPUDevice(LImageBuffer& image, LGPUDeviceRef ref, const LImageFormat& format,
                             bool upload = true);
// destination becomes a new GPU image holding a copy of source (on the
// source's device when it is on the GPU, else the shared one).
bool LGPUCopyToGPUDevice(LImageBuffer& destination, LGPUDeviceRef ref, const LImageBuffer& source);

// Fills LImageBuffer's GPU hooks with this layer's operations.
void LGPUInstallImageHooks();
