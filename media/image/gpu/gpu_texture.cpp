/*
 * Moves image pixels between memory and OpenGL textures and lets those textures act as the pixel
 * store of an image buffer. A plane layout, worked out from pixel code and size, drives each
 * transfer. Allocate makes the texture names and the format record; Upload and CopyFrom call it
 * without storage and then size and fill each plane, releasing the textures if a plane fails.
 * Rendering runs from BeginRender to EndRender through one cached framebuffer. The free functions
 * build stores and attach them to images, and the hook table at the end gives image buffers access
 * to them. CopyPlane, the render methods and both ReleaseGL methods open no device scope, so their
 * caller must have the context current.
 */
#include "media/image/gpu/gpu_texture.h"

#include "media/image/gpu/gl.h"
#include "media/image/gpu/gl_scope.h"
#include "media/image/gpu/gpu_runner.h"

#include <cstring>
#include <vector>

namespace {

// Specifies one plane of the bound texture from memory (or from the bound
// pixel unpack buffer when fromBuffer is set: data is then an offset),
// honouring the row bytes. Rows whose byte count is not a whole number of
// pixels are repacked first.
bool SpecifyPlane(const LGPUPlaneLayout& layout, const uint8_t* data, uint64_t rowBytes, bool fromBuffer)
{
  // Widened to 64 bits before multiplying. Five BGR24 pixels give 15 tight bytes per row.
  const uint64_t tight = uint64_t(layout.width) * layout.bytesPerPixel;
  std::vector<uint8_t> repacked;
  GLint rowLength = 0;
  if (data || fromBuffer) {
    // Shorter rows would overlap, and the last one would be read past its end.
    if (rowBytes < tight)
      return false;
    // GL_UNPACK_ROW_LENGTH counts pixels, not bytes. A 16-byte row of five BGR pixels leaves a
    // remainder of 1, so no row length describes it and the rows are copied to 15 bytes each.
    if (rowBytes % layout.bytesPerPixel != 0) {
      // Bytes inside a buffer object cannot be repacked with memcpy here. Upload tests the same
      // remainder beforehand and takes the memory path instead.
      if (fromBuffer)
        return false;
      repacked.resize(tight * layout.height);
      for (int y = 0; y < layout.height; ++y)
        memcpy(repacked.data() + y * tight, data + y * rowBytes, tight);
      // The vector is declared at function level because this pointer must stay valid until
      // glTexImage2D has read it.
      data = repacked.data();
    } else if (rowBytes != tight) {
      // A 32-byte row holding six BGRA pixels (24 tight bytes) gives a row length of 8.
      rowLength = static_cast<GLint>(rowBytes / layout.bytesPerPixel);
    }
  }
  // GL's default alignment of 4 would take a row of five one-byte pixels to be 8 bytes long and
  // shear the picture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  // Null data reserves storage with undefined contents when no unpack buffer is bound; with one
  // bound, it means offset 0 in that buffer.
  glTexImage2D(GL_TEXTURE_2D, 0, layout.internalFormat, layout.width, layout.height, 0, layout.transferFormat,
               GL_UNSIGNED_BYTE, data);
  // Row length is context state, so a value left behind would shear the next upload that expects
  // tight rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return LGLNoError();
}

// Reads the bound texture into memory with the given row bytes.
bool ReadPlane(const LGPUPlaneLayout& layout, uint8_t* data, uint64_t rowBytes)
{
  const uint64_t tight = uint64_t(layout.width) * layout.bytesPerPixel;
  // A row shorter than the visible pixels would make each row overwrite the start of the next and
  // the last run past the destination.
  if (!data || rowBytes < tight)
    return false;
  // With a pack buffer bound, glGetTexImage would take the pointer as an offset into that buffer.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // The pack row length is in pixels too, so odd row sizes are read tightly and then spread out
  // row by row. The destination's padding bytes are not written.
  if (rowBytes % layout.bytesPerPixel != 0) {
    std::vector<uint8_t> tightRows(tight * layout.height);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTexImage(GL_TEXTURE_2D, 0, layout.transferFormat, GL_UNSIGNED_BYTE, tightRows.data());
    for (int y = 0; y < layout.height; ++y)
      memcpy(data + y * rowBytes, tightRows.data() + y * tight, tight);
  } else {
    // A row length of 0 tells GL to use the texture's own width.
    glPixelStorei(GL_PACK_ROW_LENGTH, rowBytes == tight ? 0 : GLint(rowBytes / layout.bytesPerPixel));
    glGetTexImage(GL_TEXTURE_2D, 0, layout.transferFormat, GL_UNSIGNED_BYTE, data);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  }
  return LGLNoError();
}

}  // namespace

// A result of 0 makes Allocate and LGPUGetPlaneLayout refuse the code, and loops over the planes
// do nothing.
int LGPUPlaneCount(int code)
{
  switch (code) {
    case kLPixelFormatBGRA32:
    case kLPixelFormatBGR24:
      return 1;
    case kLPixelFormatI420:
      return 3;
    case kLPixelFormatNV12:
      return 2;
    default:
      return 0;
  }
}

// The layout is cleared first, so a false return leaves its fields at zero. Sizes are in texels,
// not bytes.
bool LGPUGetPlaneLayout(int code, int width, int height, int plane, LGPUPlaneLayout& layout)
{
  layout = LGPUPlaneLayout();
  if (plane < 0 || plane >= LGPUPlaneCount(code) || width < 1 || height < 1)
    return false;
  // Rounding up keeps a chroma sample for the last odd column and row: a 5 x 3 image has 3 x 2
  // chroma planes.
  const int chromaWidth = (width + 1) / 2;
  const int chromaHeight = (height + 1) / 2;
  layout.width = plane == 0 ? width : chromaWidth;
  layout.height = plane == 0 ? height : chromaHeight;
  switch (code) {
    case kLPixelFormatBGRA32:
      layout.internalFormat = GL_RGBA8;
      // Memory holds B,G,R,A while the texture is RGBA; this transfer format makes GL reorder the
      // channels, so shaders sample red as red.
      layout.transferFormat = GL_BGRA;
      layout.bytesPerPixel = 4;
      return true;
    case kLPixelFormatBGR24:
      layout.internalFormat = GL_RGB8;
      layout.transferFormat = GL_BGR;
      layout.bytesPerPixel = 3;
      return true;
    case kLPixelFormatI420:
      layout.internalFormat = GL_R8;
      layout.transferFormat = GL_RED;
      layout.bytesPerPixel = 1;
      return true;
    case kLPixelFormatNV12:
      // NV12 chroma interleaves two bytes per texel. At width 5 the chroma row is 3 texels, or 6
      // bytes.
      layout.internalFormat = plane == 0 ? GL_R8 : GL_RG8;
      layout.transferFormat = plane == 0 ? GL_RED : GL_RG;
      layout.bytesPerPixel = plane == 0 ? 1 : 2;
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------

LGPUTexture::~LGPUTexture() = default;

// Both tests matter: Allocate records the format before the textures exist and sets m_hasRecord
// after they have been made.
bool LGPUTexture::IsUsable() const
{
  return m_format.IsValid() && m_hasRecord;
}

void LGPUTexture::ReleaseGL()
{
  // Plane 0 is the first name Allocate fills, so testing it also catches an allocation that
  // stopped before m_hasRecord was set. With nothing held, no GL call is made.
  if (!m_hasRecord && !m_planes[0] && !m_framebuffer)
    return;
  // The framebuffer goes first, because a texture attached to an unbound framebuffer keeps its
  // storage even after its name is deleted.
  ReleaseRenderTarget();
  for (unsigned& name : m_planes) {
    if (name) {
      GLuint n = name;
      glDeleteTextures(1, &n);
    }
    name = 0;
  }
  m_hasRecord = false;
  m_format.Reset();
}

// Makes one texture name per plane, and storage only on request; without it the caller must
// specify each plane before use. A missing context leaves the old textures in place, but a refused
// format or size comes after the release and leaves the object empty.
bool LGPUTexture::Allocate(const LImageFormat& format, bool withStorage)
{
  if (!m_device || !m_device->EnsureContext())
    return false;
  LGPUDeviceGLScope scope(m_device);
  if (!scope.IsCurrent())
    return false;
  ReleaseGL();
  const int code = format.GetPixelFormat();
  const int planes = LGPUPlaneCount(code);
  if (!format.IsValid() || planes == 0)
    return false;
  if (format.GetWidth() > m_device->GetMaxTextureSize() || format.GetHeight() > m_device->GetMaxTextureSize())
    return false;
  m_format = format;
  m_format.Set(code, format.GetWidth(), format.GetHeight());
  m_format.SetIndirect(0);
  // Drops errors left by earlier GL work so that the check at the end does not blame them on this
  // allocation.
  LGLClearErrors();
  for (int plane = 0; plane < planes; ++plane) {
    m_planes[plane] = m_device->GenerateTexture();
    // The texture must be bound before its parameters are set, since GL applies them to the bound
    // texture.
    m_device->BindTextureToUnit(m_planes[plane], plane);
    m_device->SetTextureParameters();
    if (withStorage) {
      LGPUPlaneLayout layout;
      LGPUGetPlaneLayout(code, m_format.GetWidth(), m_format.GetHeight(), plane, layout);
      SpecifyPlane(layout, nullptr, 0, false);
    }
  }
  m_hasRecord = true;
  for (int plane = planes - 1; plane >= 0; --plane)
    m_device->BindTextureToUnit(0, plane);
  glFlush();
  if (!LGLNoError()) {
    ReleaseGL();
    return false;
  }
  return true;
}

// A GPU source is first copied on the GPU, and the memory path follows if that fails. That path
// takes BGRA32, I420 and NV12 only. Once its Allocate has succeeded, a bad plane or a failed
// transfer releases the new textures.
bool LGPUTexture::Upload(uint64_t index, const LImageBuffer& image)
{
  if (!image.IsValid() || index != 0)
    return false;
  if (image.IsOnGPU()) {
    LGPUImageStore* other = LGPUGetImageStore(image);
    if (other && CopyFrom(*other))
      return true;
  }
  const int code = image.GetPixelFormat();
  if (code != kLPixelFormatBGRA32 && code != kLPixelFormatI420 && code != kLPixelFormatNV12)
    return false;
  // Pixels of movable (heap) stores go through pixel unpack buffers.
  const bool usePixelBuffers = image.GetStore() && image.GetStore()->IsMovable() && !image.IsOnGPU();
  const uint8_t* planeData[3] = {image.GetData(), nullptr, nullptr};
  const uint64_t rowBytes[3] = {image.GetStride(), image.GetStrideU(), image.GetStrideV()};
  if (!planeData[0])
    return false;
  // NV12 keeps its interleaved chroma behind the U pointer, so the V entry stays null; with two
  // planes it is never read.
  if (code != kLPixelFormatBGRA32) {
    planeData[1] = image.GetPlaneUData();
    planeData[2] = code == kLPixelFormatI420 ? image.GetPlaneVData() : nullptr;
  }
  // No storage is requested because SpecifyPlane sets each plane's size and pixels in one call.
  if (!Allocate(image.GetFormat(), false))
    return false;

  // The scope inside Allocate ended when it returned, so the transfer needs its own.
  LGPUDeviceGLScope scope(m_device);
  if (!scope.IsCurrent())
    return false;
  const int planes = LGPUPlaneCount(code);
  LGPUPlaneLayout layouts[3];
  uint64_t sizes[3] = {0, 0, 0};
  for (int plane = 0; plane < planes; ++plane) {
    LGPUGetPlaneLayout(code, image.GetWidth(), image.GetHeight(), plane, layouts[plane]);
    if (!planeData[plane] || rowBytes[plane] < uint64_t(layouts[plane].width) * layouts[plane].bytesPerPixel) {
      ReleaseGL();
      return false;
    }
    // The last row is counted without padding, because the source memory may end at its last
    // visible byte. A 6 x 4 BGRA image with 32-byte rows gives 32 * 3 + 24 = 120 bytes, not 128.
    sizes[plane] = rowBytes[plane] * (layouts[plane].height - 1) +
                   uint64_t(layouts[plane].width) * layouts[plane].bytesPerPixel;
  }

  // All planes through buffers, or none.
  unsigned buffers[3] = {0, 0, 0};
  bool buffered = usePixelBuffers;
  for (int plane = 0; buffered && plane < planes; ++plane) {
    // These rows need repacking, which works only from memory, so one such plane sends the whole
    // image down the memory path.
    if (rowBytes[plane] % layouts[plane].bytesPerPixel != 0) {
      buffered = false;
      break;
    }
    buffers[plane] = m_device->GeneratePixelBuffer();
    if (!buffers[plane] || !m_device->UploadPixelBuffer(buffers[plane], sizes[plane], planeData[plane]))
      buffered = false;
  }
  if (!buffered) {
    for (unsigned& buffer : buffers)
      m_device->DeletePixelBuffer(buffer);
  }
  // While an unpack buffer is bound, GL would read the memory pointers passed below as offsets.
  m_device->BindPixelBuffer(0);

  LGLClearErrors();
  bool ok = true;
  for (int plane = 0; ok && plane < planes; ++plane) {
    m_device->BindTextureToUnit(m_planes[plane], plane);
    if (buffered) {
      m_device->BindPixelBuffer(buffers[plane]);
      // Null here is offset 0 in the buffer just bound; the row bytes still describe the padding
      // inside it.
      ok = SpecifyPlane(layouts[plane], nullptr, rowBytes[plane], true);
    } else {
      ok = SpecifyPlane(layouts[plane], planeData[plane], rowBytes[plane], false);
    }
  }
  m_device->BindPixelBuffer(0);
  // The texture holds its own copy once specified; the buffers can go.
  for (unsigned& buffer : buffers)
    m_device->DeletePixelBuffer(buffer);
  for (int plane = planes - 1; plane >= 0; --plane)
    m_device->BindTextureToUnit(0, plane);
  glFlush();
  if (!ok) {
    ReleaseGL();
    return false;
  }
  m_format = image.GetFormat();
  m_format.Set(code, image.GetWidth(), image.GetHeight());
  m_format.SetIndirect(0);
  return true;
}

// Copying from itself is refused because Allocate would release the source first. The other
// image's texture names are bound in this device's context, so they must be valid there.
bool LGPUTexture::CopyFrom(const LGPUTexture& other)
{
  if (&other == this || !other.IsUsable())
    return false;
  const LImageFormat format = other.GetFormat();
  if (!Allocate(format, false))
    return false;
  LGPUDeviceGLScope scope(m_device);
  if (!scope.IsCurrent())
    return false;
  // Read after Allocate, which may have deleted this object's own framebuffer; an earlier value
  // could name a framebuffer that no longer exists.
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  bool ok = true;
  // CopyPlane stands left of the &&, so the remaining planes are still processed after a failure
  // and ok stays false.
  for (int plane = 0; plane < GetPlaneCount(); ++plane)
    ok = CopyPlane(other, plane) && ok;
  glBindFramebuffer(GL_FRAMEBUFFER, previous > 0 ? GLuint(previous) : 0);
  m_device->BindTexture(0);
  glFlush();
  if (!ok)
    ReleaseGL();
  return ok;
}

// Attaches the source plane to a temporary framebuffer and copies from there into this object's
// texture, or goes through memory if the format cannot be attached. It leaves framebuffer 0 bound;
// CopyFrom restores the caller's.
bool LGPUTexture::CopyPlane(const LGPUTexture& other, int plane)
{
  LGPUPlaneLayout layout;
  if (!LGPUGetPlaneLayout(m_format.GetPixelFormat(), m_format.GetWidth(), m_format.GetHeight(), plane, layout))
    return false;
  LGLClearErrors();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, other.m_planes[plane]);
  // Asks GL for the source texture's real size, since a mismatch with this object's layout would
  // copy the wrong area.
  GLint width = 0, height = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  if (width != layout.width || height != layout.height) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return false;
  }
  bool ok = false;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, other.m_planes[plane], 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    glBindTexture(GL_TEXTURE_2D, m_planes[plane]);
    // glCopyTexSubImage2D writes only into existing storage, and CopyFrom allocated the names
    // without any.
    SpecifyPlane(layout, nullptr, 0, false);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
    ok = LGLNoError();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  } else {
    // Not renderable here: through memory.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    std::vector<uint8_t> pixels(uint64_t(width) * height * layout.bytesPerPixel);
    const uint64_t rowBytes = uint64_t(width) * layout.bytesPerPixel;
    // The source texture is still bound to unit 0 at this point, so this reads the source; the
    // destination is bound only afterwards.
    ok = ReadPlane(layout, pixels.data(), rowBytes);
    glBindTexture(GL_TEXTURE_2D, m_planes[plane]);
    m_device->SetTextureParameters();
    ok = ok && SpecifyPlane(layout, pixels.data(), rowBytes, false);
  }
  glDeleteFramebuffers(1, &framebuffer);
  return ok;
}

// Keeps one framebuffer and reuses it while texture and size stay the same; any change rebuilds
// it. Width and height serve only as part of that key. Success leaves the framebuffer bound, and a
// failed build leaves framebuffer 0 bound.
bool LGPUTexture::BindRenderTarget(unsigned texture, int width, int height)
{
  if (m_framebuffer) {
    if (m_framebufferTexture == texture && m_framebufferWidth == width && m_framebufferHeight == height) {
      glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
      return true;
    }
    ReleaseRenderTarget();
  }
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glBindTexture(GL_TEXTURE_2D, texture);
  LGLClearErrors();
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && LGLNoError()) {
    // A texture that is both sampled and rendered to gives undefined results, so it is not left
    // bound.
    glBindTexture(GL_TEXTURE_2D, 0);
    m_framebuffer = framebuffer;
    m_framebufferTexture = texture;
    m_framebufferWidth = width;
    m_framebufferHeight = height;
    return true;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteFramebuffers(1, &framebuffer);
  return false;
}

void LGPUTexture::ReleaseRenderTarget()
{
  if (!m_framebuffer)
    return;
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  // Unbinds only this object's framebuffer; a different render target stays bound.
  if (GLuint(bound) == m_framebuffer)
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  GLuint framebuffer = m_framebuffer;
  glDeleteFramebuffers(1, &framebuffer);
  m_framebuffer = 0;
  m_framebufferTexture = 0;
  m_framebufferWidth = m_framebufferHeight = 0;
}

// Plane p goes to unit m_unitBase + p, so I420 with base 2 takes units 2, 3 and 4. Without a
// record nothing is bound.
void LGPUTexture::BindTextures(uint64_t index)
{
  if (index != 0 || !m_hasRecord)
    return;
  for (int plane = 0; plane < GetPlaneCount(); ++plane)
    m_device->BindTextureToUnit(m_planes[plane], m_unitBase + plane);
  glActiveTexture(GL_TEXTURE0);
}

// ---------------------------------------------------------------------------

LGPUImageStore::LGPUImageStore(LGPUDeviceGL* device)
    : LImageBufferStore(kLImageBufferStoreGPU, 1), LGPUTexture(device ? device : LGPUSharedDevice())
{
}

// The base LGPUTexture destructor frees no GL objects, so they are released here, while m_device
// is still available. If the context cannot be made current, no GL call is made.
LGPUImageStore::~LGPUImageStore()
{
  if (!m_device)
    return;
  LGPUDeviceGLScope scope(m_device);
  if (scope.IsCurrent())
    ReleaseGL();
}

// Hides the base method rather than overriding it: a call made through LGPUTexture, as inside
// Allocate, frees the textures and framebuffer but not the depth buffer.
void LGPUImageStore::ReleaseGL()
{
  if (m_depth) {
    GLuint depth = m_depth;
    glDeleteRenderbuffers(1, &depth);
    m_depth = 0;
  }
  LGPUTexture::ReleaseGL();
}

// Changes only the device pointer. No texture is moved or copied, so the existing names must also
// be valid in the new device's context.
bool LGPUImageStore::Repoint(const LGPUDeviceRef& ref)
{
  if (!m_device || !m_device->HasContext())
    return false;
  LGPUDeviceRef copy = ref;
  m_device = copy.Get();
  return true;
}

bool LGPUImageStore::HasSameFormat(const LImageFormat& format) const
{
  return m_format.GetPixelFormat() == format.GetPixelFormat() && m_format.GetWidth() == format.GetWidth() &&
         m_format.GetHeight() == format.GetHeight();
}

// Binds at the new units at once. The old units keep their textures until UnbindTextures is called
// with the old base.
void LGPUImageStore::SetUnitBase(int base)
{
  m_unitBase = base;
  BindTextures(0);
}

void LGPUImageStore::UnbindTextures(int base)
{
  // The base is stored here too, so a later BindTextures uses these units.
  m_unitBase = base;
  for (int plane = 0; plane < GetPlaneCount(); ++plane)
    m_device->BindTextureToUnit(0, base + plane);
  glActiveTexture(GL_TEXTURE0);
}

// Makes one plane the render target, with the viewport set to that plane's size: plane 1 of a 5 x
// 3 NV12 image is drawn at 3 x 2. Pair it with EndRender, which drops the framebuffer.
bool LGPUImageStore::BeginRender(int plane, bool withDepth)
{
  if (!m_device || !m_device->HasContext() || !m_hasRecord)
    return false;
  LGPUPlaneLayout layout;
  if (!LGPUGetPlaneLayout(m_format.GetPixelFormat(), m_format.GetWidth(), m_format.GetHeight(), plane, layout))
    return false;
  m_renderPlane = plane;
  if (!BindRenderTarget(m_planes[plane], layout.width, layout.height))
    return false;
  if (withDepth) {
    // The depth buffer is rebuilt each time because planes differ in size and it has to fit the
    // one being drawn.
    if (m_depth) {
      GLuint depth = m_depth;
      glDeleteRenderbuffers(1, &depth);
      m_depth = 0;
    }
    GLuint depth = 0;
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, layout.width, layout.height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // Attaches to the framebuffer that BindRenderTarget left bound, so this has to come after that
    // call.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    m_depth = depth;
  }
  glViewport(0, 0, layout.width, layout.height);
  glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

void LGPUImageStore::EndRender()
{
  LGPUDeviceGL* device = m_device ? m_device : LGPUSharedDevice();
  device->ResetMatrices();
  // Three units cover the largest plane count, so a source image bound from unit 0 is fully
  // unbound.
  for (int unit = 2; unit >= 0; --unit)
    device->BindTextureToUnit(0, unit);
  glActiveTexture(GL_TEXTURE0);
  // Dropping the framebuffer means the next BeginRender starts without an old depth attachment.
  // The depth buffer itself stays until the next render with depth or ReleaseGL.
  ReleaseRenderTarget();
  glFlush();
}

// ---------------------------------------------------------------------------

LGPUImageStore* LGPUGetImageStore(const LImageBuffer& image)
{
  if (!image.IsOnGPU())
    return nullptr;
  return dynamic_cast<LGPUImageStore*>(image.GetStore());
}

LGPUDeviceRef LGPUDeviceRef::FromImage(const LImageBuffer& image)
{
  LGPUImageStore* store = LGPUGetImageStore(image);
  return LGPUDeviceRef(store ? store->GetDevice() : nullptr);
}

// The first image held on the GPU decides the device, with a asked before b. False means neither
// is, and out is then empty.
bool LGPUDeviceRef::FromImages(LGPUDeviceRef& out, const LImageBuffer& a, const LImageBuffer& b)
{
  out = FromImage(a);
  if (out.IsEmpty())
    out = FromImage(b);
  return !out.IsEmpty();
}

// The images are asked in the order a, c, b, so c's device wins over b's.
bool LGPUDeviceRef::FromImages(LGPUDeviceRef& out, const LImageBuffer& a, const LImageBuffer& b,
                               const LImageBuffer& c)
{
  out = FromImage(a);
  if (out.IsEmpty())
    out = FromImage(c);
  if (out.IsEmpty())
    out = FromImage(b);
  return !out.IsEmpty();
}

// The caller owns the returned store until it is attached to an image. A null device selects the
// shared one.
LGPUImageStore* LGPUImageStoreNewEmpty(LGPUDeviceGL* device, const LImageFormat& format)
{
  if (!format.IsValid())
    return nullptr;
  if (!device)
    device = LGPUSharedDevice();
  if (!device->EnsureContext())
    return nullptr;
  LGPUImageStore* store = new LGPUImageStore(device);
  if (!store->Allocate(format, true)) {
    delete store;
    return nullptr;
  }
  return store;
}

// Upload sizes the textures itself, so no storage is allocated first. A BGR24 image in memory
// gives null, because Upload does not accept that code from memory.
LGPUImageStore* LGPUImageStoreNewFromImage(LGPUDeviceGL* device, const LImageBuffer& image)
{
  if (!image.GetFormat().IsValid())
    return nullptr;
  if (!image.IsValid())
    return LGPUImageStoreNewEmpty(device, image.GetFormat());
  if (!device)
    device = LGPUSharedDevice();
  if (!device->EnsureContext())
    return nullptr;
  LGPUImageStore* store = new LGPUImageStore(device);
  if (!store->Upload(0, image)) {
    delete store;
    return nullptr;
  }
  return store;
}

void LGPUImageStoreDestroy(LGPUDeviceGL* device, LGPUImageStore* store)
{
  if (!store)
    return;
  {
    // The inner block closes this scope before the delete, whose destructor opens a scope of its
    // own and finds nothing left to free.
    LGPUDeviceGLScope scope(device ? device : store->GetDevice());
    if (scope.IsCurrent())
      store->ReleaseGL();
  }
  delete store;
}

bool LImageBufferReadBackFromGPU(LImageBuffer& destination, const LImageBuffer& source)
{
  LGPUImageStore* store = LGPUGetImageStore(source);
  if (&destination == &source || !source.IsValid() || !store || !store->IsUsable())
    return false;
  LGPUDeviceGL* device = store->GetDevice();
  if (!device || !device->HasContext())
    return false;
  LGPUDeviceGLScope scope(device);
  if (!scope.IsCurrent())
    return false;
  LGLClearErrors();
  const LImageFormat& gpuFormat = store->GetFormat();
  const int code = gpuFormat.GetPixelFormat();
  // Reusing the destination needs all of these to hold; a GPU-held or differently sized one is
  // allocated again before any pixel is read.
  const bool keep = destination.IsValid() && !destination.IsOnGPU() && destination.GetIndirect() == 0 &&
                    destination.GetPixelFormat() == code && destination.IsSameSize(gpuFormat);
  if (!keep) {
    LImageFormat format = source.GetFormat();
    format.Set(code, gpuFormat.GetWidth(), gpuFormat.GetHeight());
    format.SetIndirect(0);
    if (!destination.Allocate(format) || !destination.IsValid())
      return false;
  }
  // Taken after the possible Allocate, which can replace the destination's memory.
  uint8_t* planeData[3] = {destination.GetWritableData(), destination.GetPlaneUData(),
                           destination.GetPlaneVData()};
  const uint64_t rowBytes[3] = {destination.GetStride(), destination.GetStrideU(), destination.GetStrideV()};
  bool ok = true;
  for (int plane = 0; ok && plane < store->GetPlaneCount(); ++plane) {
    LGPUPlaneLayout layout;
    LGPUGetPlaneLayout(code, gpuFormat.GetWidth(), gpuFormat.GetHeight(), plane, layout);
    glActiveTexture(GL_TEXTURE0);
    // ReadPlane reads whatever texture is bound to the active unit, so each plane is bound just
    // before its call.
    glBindTexture(GL_TEXTURE_2D, store->GetPlaneTexture(plane));
    ok = ReadPlane(layout, planeData[plane], rowBytes[plane]);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return ok && LGLNoError();
}

// An invalid format resets the image, while the other failures leave it as it was.
bool LGPUAllocateOnGPUDevice(LImageBuffer& image, LGPUDeviceRef ref, const LImageFormat& format, bool upload)
{
  if (!format.IsValid()) {
    image.Reset();
    return false;
  }
  if (!LGPUProcessingAvailable())
    return false;
  LGPUImageStore* current = LGPUGetImageStore(image);
  // A matching texture keeps its pixels whatever upload says; at most its device pointer changes.
  if (current && image.GetPixelFormat() == format.GetPixelFormat() && image.IsSameSize(format) &&
      current->HasSameFormat(format) && current->IsUsable()) {
    if (!ref.IsEmpty())
      current->Repoint(ref);
    return true;
  }
  LGPUDeviceGL* device = ref.Get();
  LImageFormat target = format;
  target.Set(format.GetPixelFormat(), format.GetWidth(), format.GetHeight());
  target.SetIndirect(0);
  LGPUImageStore* store = nullptr;
  if (upload && image.IsValid() && image.GetPixelFormat() == target.GetPixelFormat() && image.IsSameSize(target))
    store = LGPUImageStoreNewFromImage(device, image);
  else
    store = LGPUImageStoreNewEmpty(device, target);
  if (!store)
    return false;
  // Attached only once the new store is complete, so a failed upload or allocation does not cost
  // the image its old pixels.
  image.AttachGPUStore(target, store);
  return true;
}

bool LGPUCopyToGPUDevice(LImageBuffer& destination, LGPUDeviceRef ref, const LImageBuffer& source)
{
  if (!LGPUProcessingAvailable() || !source.IsValid())
    return false;
  LGPUImageStore* sourceStore = LGPUGetImageStore(source);
  // A source on the GPU decides the device even when ref names another; ref counts only for
  // sources in memory.
  LGPUDeviceGL* device = sourceStore ? sourceStore->GetDevice() : ref.Get();
  LGPUImageStore* store = LGPUImageStoreNewFromImage(device, source);
  if (!store)
    return false;
  // Starts from the destination's own format, so only the code, size and indirect value are
  // replaced.
  LImageFormat format = destination.GetFormat();
  format.Set(source.GetPixelFormat(), source.GetWidth(), source.GetHeight());
  format.SetIndirect(0);
  destination.AttachGPUStore(format, store);
  return destination.IsOnGPU();
}

namespace {

bool HookReadBack(LImageBuffer& destination, const LImageBuffer& source)
{
  return LImageBufferReadBackFromGPU(destination, source);
}

bool HookCopyOnGPU(LImageBuffer& destination, const LImageBuffer& source)
{
  // The empty reference selects the shared device when the source is in memory.
  return LGPUCopyToGPUDevice(destination, LGPUDeviceRef(), source);
}

bool HookClear(LImageBuffer& image, uint16_t red, uint16_t green, uint16_t blue, uint8_t alpha)
{
  return LImageBufferClearGPU(image, red, green, blue, alpha);
}

bool HookAllocate(LImageBuffer& image, const LImageFormat& format)
{
  // The upload argument is left at its default of true, so pixels that already match the format's
  // code and size are carried over.
  return LGPUAllocateOnGPUDevice(image, LGPUDeviceRef::FromImage(image), format);
}

// The entries are matched by position, so their order must follow the fields of
// LImageBufferGPUHooks.
const LImageBufferGPUHooks s_imageHooks{HookReadBack, HookCopyOnGPU, HookClear, HookAllocate};

}  // namespace

void LGPUInstallImageHooks()
{
  // The table has static storage, so the address handed over stays valid until the program ends.
  LImageBufferSetGPUHooks(&s_imageHooks);
}
