/*
 * Draws input pictures through a set of shader programs into a GPU destination, and clears
 * pictures there. The public variants differ in how they pick the program set, colour matrix,
 * rectangles and format; they all end in LGPURunProgram, which places the destination, uploads
 * inputs still in memory and makes one pass per destination plane. In-place variants render to a
 * temporary and swap it in on success. GL work needs the device's context to be current, so both
 * the runner and the clear open a device scope before their first GL call.
 */
#include "media/image/gpu/gpu_runner.h"

#include "media/image/gpu/gl.h"
#include "media/image/gpu/gl_scope.h"
#include "media/image/gpu/gpu_texture.h"
#include "media/image/image_buffer.h"

#include <memory>

LGPUQuad LGPUQuad::FromRects(const LGPURect& t, const LGPURect& p)
{
  LGPUQuad quad;
  const double corners[4][4] = {{p.left, p.top, t.left, t.top},
                                {p.left, p.bottom, t.left, t.bottom},
                                {p.right, p.top, t.right, t.top},
                                {p.right, p.bottom, t.right, t.bottom}};
  // Each vertex is x, y, 0, 1, u, v. Edges are copied as given, so a rectangle with left greater
  // than right mirrors the picture.
  for (int i = 0; i < 4; ++i) {
    quad.vertices[i][0] = float(corners[i][0]);
    quad.vertices[i][1] = float(corners[i][1]);
    quad.vertices[i][2] = 0.0f;
    quad.vertices[i][3] = 1.0f;
    quad.vertices[i][4] = float(corners[i][2]);
    quad.vertices[i][5] = float(corners[i][3]);
  }
  return quad;
}

// Vertices 0 and 3 are opposite corners and hold all four edges between them; changes to vertices
// 1 and 2 have no effect on the result.
void LGPUQuad::GetRects(LGPURect& t, LGPURect& p) const
{
  p.left = vertices[0][0];
  p.top = vertices[0][1];
  p.right = vertices[3][0];
  p.bottom = vertices[3][1];
  t.left = vertices[0][4];
  t.top = vertices[0][5];
  t.right = vertices[3][4];
  t.bottom = vertices[3][5];
}

bool LGPURunProgram(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& destination,
                    const std::vector<const LImageBuffer*>& inputs, bool samplerArray,
                    const LImageFormat& destinationFormat, const LGPUQuad* quad, const float* mvp)
{
  if (!LGPUProcessingAvailable())
    return false;
  // A texture cannot be sampled while it is being rendered to, so an input that is the destination
  // fails here; RunInPlace exists for that case.
  for (const LImageBuffer* input : inputs) {
    if (!input || !input->IsValid() || input == &destination)
      return false;
  }
  if (!destinationFormat.IsValid())
    return false;
  const int destinationCode = destinationFormat.GetPixelFormat();
  const int destinationPlanes = LGPUPlaneCount(destinationCode);
  // A set with fewer programs than the destination has planes would leave
  // planes undrawn.
  if (destinationPlanes == 0 || (destinationCode != kLPixelFormatBGRA32 && set.GetCount() < uint64_t(destinationPlanes)))
    return false;

  // The destination's own device wins, then that of the first input on the GPU. A destination not
  // yet on the GPU is placed without its old pixels and therefore cleared, while one already there
  // keeps what the quad does not cover.
  LGPUDeviceRef ref;
  bool clearFirst = false;
  if (destination.IsOnGPU()) {
    ref = LGPUDeviceRef::FromImage(destination);
  } else {
    clearFirst = true;
    for (const LImageBuffer* input : inputs) {
      if (input->IsOnGPU()) {
        ref = LGPUDeviceRef::FromImage(*input);
        break;
      }
    }
  }
  // Taken before the allocation and only compared afterwards, never dereferenced, since the
  // allocation may replace the store.
  const LImageBufferStore* previousStore = destination.GetStore();
  if (!LGPUAllocateOnGPUDevice(destination, ref, destinationFormat, !clearFirst) || !destination.IsValid() ||
      !destination.IsOnGPU())
    return false;
  // A new texture has undefined contents: clear what the quad leaves.
  if (destination.GetStore() != previousStore)
    clearFirst = true;
  LGPUImageStore* target = LGPUGetImageStore(destination);
  if (!target)
    return false;

  // Without a quad the whole source fills the whole destination, scaled when their sizes differ.
  LGPURect textureRect{0, 0, 1, 1};
  LGPURect positionRect{-1, 1, 1, -1};
  if (quad)
    quad->GetRects(textureRect, positionRect);

  LGPUDeviceGL* device = ref.Get();
  if (!device->EnsureContext())
    return false;
  LGPUDeviceGLScope scope(device);
  if (!scope.IsCurrent())
    return false;
  // Drops errors left by earlier GL work, so that the check at the end reports this run alone.
  LGLClearErrors();

  // GPU images of the inputs: their own, or temporaries uploaded for this run.
  std::vector<LGPUImageStore*> images;
  // Owns the uploads, while images points at both kinds. Being declared after scope, the uploads
  // are destroyed before it ends, on early returns too.
  std::vector<std::unique_ptr<LGPUImageStore>> temporaries;
  for (const LImageBuffer* input : inputs) {
    LGPUImageStore* image = LGPUGetImageStore(*input);
    if (!image) {
      temporaries.emplace_back(LGPUImageStoreNewFromImage(device, *input));
      image = temporaries.back().get();
      if (!image)
        return false;
    }
    images.push_back(image);
  }

  if (!set.LoadPrograms(kGPUCommonVertexShader))
    return false;

  // Pass n draws plane n with program n, so NV12 takes two passes and I420 three.
  const int passes = destinationCode == kLPixelFormatBGRA32 ? 1 : destinationPlanes;
  bool ok = true;
  for (int pass = 0; ok && pass < passes; ++pass) {
    // Failures from here on leave the loop instead of returning, so that EndRender and the
    // unbinding below still run.
    if (!target->BeginRender(pass, false)) {
      ok = false;
      break;
    }
    // Each plane is its own render target and needs its own clear. Luma gets 16; chroma gets the
    // neutral 128 in both red and green, which suits NV12's paired plane as well as I420's single
    // ones.
    if (clearFirst) {
      // Transparent black for B,G,R,A; video-range black for YUV planes.
      if (destinationCode == kLPixelFormatBGRA32 || destinationCode == kLPixelFormatBGR24)
        device->Clear(0, 0, 0, 0);
      else if (pass == 0)
        device->Clear(16.0f / 255.0f, 0, 0, 1);
      else
        device->Clear(128.0f / 255.0f, 128.0f / 255.0f, 0, 1);
    }
    LGPUProgram* program = set.GetProgram(pass);
    if (!program || !program->IsLinked() || !program->IsValid()) {
      ok = false;
      break;
    }
    // Inputs take consecutive texture units: an NV12 input followed by a B,G,R,A one uses 0 and 1,
    // then 2. This is repeated in each pass because each has its own program to mark.
    int unit = 0;
    for (LGPUImageStore* image : images) {
      image->SetUnitBase(unit);
      for (int plane = 0; plane < image->GetPlaneCount(); ++plane) {
        if (!samplerArray)
          program->MarkTextureUnit(unit + plane);
      }
      unit += image->GetPlaneCount();
    }
    if (samplerArray)
      program->SetSamplerArrayCount(unit);
    device->SetModelMatrix(mvp);
    device->UpdateMVP();
    // The program is made current before the colour matrix is uploaded, because GL sets uniforms
    // on the program in use.
    device->UseProgram(*program);
    matrix.Upload(*device);
    device->SetYFlip();
    device->DrawQuad(textureRect, positionRect);
  }
  target->EndRender();
  ok = ok && LGLNoError();

  // Walks the units in the order they were given out, counting every image but unbinding just the
  // temporaries, which are about to be deleted.
  int unit = 0;
  for (LGPUImageStore* image : images) {
    for (auto& temporary : temporaries) {
      if (temporary.get() == image)
        image->UnbindTextures(unit);
    }
    unit += image->GetPlaneCount();
  }
  // Deletes the uploaded textures while the device scope is still open.
  temporaries.clear();
  return ok;
}

namespace {

// Built on first use and never deleted, so the reference stays valid even during program exit.
const LColorMatrix& EmptyMatrix()
{
  static const LColorMatrix* matrix = new LColorMatrix;
  return *matrix;
}

// The single-input route to LGPURunProgram, with separate samplers instead of a sampler array.
bool RunOne(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& destination, const LImageBuffer& input,
            const LImageFormat& format, const LGPUQuad* quad, const float* mvp)
{
  return LGPURunProgram(set, matrix, destination, {&input}, false, format, quad, mvp);
}

// The temporary starts off the GPU, so the runner places it on the image's device if the image has
// one. On failure the image keeps its pixels and format.
bool RunInPlace(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& image, const LImageFormat& format)
{
  LImageBuffer temporary;
  if (!RunOne(set, matrix, temporary, image, format, nullptr, nullptr))
    return false;
  image.TakeFrom(temporary);
  return true;
}

}  // namespace

bool LGPURunProgramOnImage(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& destination,
                           const LImageBuffer& input, const LImageFormat& format)
{
  return RunOne(set, matrix, destination, input, format, nullptr, nullptr);
}

bool LGPURunProgramOnImageAuto(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& destination,
                               const LImageBuffer& input)
{
  // A destination with a valid format keeps its size and code; otherwise it takes those of the
  // input.
  const LImageFormat format = destination.GetFormat().IsValid() ? destination.GetFormat() : input.GetFormat();
  return RunOne(set, matrix, destination, input, format, nullptr, nullptr);
}

bool LGPURunProgramInPlace(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& image,
                           const LImageFormat& format)
{
  return RunInPlace(set, matrix, image, format);
}

bool LGPURunProgramInPlaceAuto(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& image)
{
  // Copied, because the image's own store is replaced once the run succeeds.
  const LImageFormat format = image.GetFormat();
  return RunInPlace(set, matrix, image, format);
}

bool LGPURunProgramPlain(LGPUProgramSet& set, LImageBuffer& destination, const LImageBuffer& input,
                         const LImageFormat& format)
{
  return RunOne(set, EmptyMatrix(), destination, input, format, nullptr, nullptr);
}

bool LGPURunProgramPlainInPlace(LGPUProgramSet& set, LImageBuffer& image)
{
  const LImageFormat format = image.GetFormat();
  return RunInPlace(set, EmptyMatrix(), image, format);
}

// The program set follows the input's code, not the destination's. A destination format with more
// planes than that set has programs is refused by LGPURunProgram.
bool LGPUDrawImage(LImageBuffer& destination, const LImageBuffer& input, const LGPURect& textureRect,
                   const LGPURect& positionRect, const LImageFormat& format)
{
  const LGPUQuad quad = LGPUQuad::FromRects(textureRect, positionRect);
  return RunOne(LGPUProgramSetForCode(input.GetPixelFormat()), EmptyMatrix(), destination, input, format, &quad,
                nullptr);
}

bool LGPUDrawImageQuad(LImageBuffer& destination, const LImageBuffer& input, const LGPUQuad& quad,
                       const LImageFormat& format)
{
  // Only the first and last vertices count, since the runner reduces the quad to two rectangles.
  return RunOne(LGPUProgramSetForCode(input.GetPixelFormat()), EmptyMatrix(), destination, input, format, &quad,
                nullptr);
}

bool LGPURunProgramRects(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& destination,
                         const LImageBuffer& input, const LGPURect& textureRect, const LGPURect& positionRect,
                         const LImageFormat& format)
{
  const LGPUQuad quad = LGPUQuad::FromRects(textureRect, positionRect);
  return RunOne(set, matrix, destination, input, format, &quad, nullptr);
}

bool LGPURunProgramQuad(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& destination,
                        const LImageBuffer& input, const LGPUQuad& quad, const LImageFormat& format)
{
  return RunOne(set, matrix, destination, input, format, &quad, nullptr);
}

// As LGPUDrawImage, but the position rectangle passes through mvp first and may therefore lie
// outside -1..1, as the rectangles of LGPURotateCrop do.
bool LGPUDrawImageTransformed(LImageBuffer& destination, const LImageBuffer& input, const LGPURect& textureRect,
                              const LGPURect& positionRect, const float mvp[16], const LImageFormat& format)
{
  const LGPUQuad quad = LGPUQuad::FromRects(textureRect, positionRect);
  return RunOne(LGPUProgramSetForCode(input.GetPixelFormat()), EmptyMatrix(), destination, input, format, &quad,
                mvp);
}

bool LGPURunProgramTransformed(LGPUProgramSet& set, const LColorMatrix& matrix, LImageBuffer& destination,
                               const LImageBuffer& input, const LGPURect& textureRect,
                               const LGPURect& positionRect, const float mvp[16], const LImageFormat& format)
{
  if (!LGPUProcessingAvailable())
    return false;
  const LGPUQuad quad = LGPUQuad::FromRects(textureRect, positionRect);
  return RunOne(set, matrix, destination, input, format, &quad, mvp);
}

bool LImageBufferClearGPU(LImageBuffer& image, uint16_t red, uint16_t green, uint16_t blue, uint8_t alpha)
{
  if (!LGPUProcessingAvailable())
    return false;
  if (!image.IsOnGPU()) {
    // Placed without uploading: the clear covers every pixel.
    const LImageFormat format = image.GetFormat();
    if (!LGPUAllocateOnGPUDevice(image, LGPUDeviceRef(), format, false) || !image.IsValid())
      return false;
  }
  // From here the store's own device is used, whether the image was already on the GPU or has just
  // been placed.
  LGPUImageStore* store = LGPUGetImageStore(image);
  if (!store || !store->IsUsable())
    return false;
  LGPUDeviceGL* device = store->GetDevice();
  if (!device->EnsureContext())
    return false;
  LGPUDeviceGLScope scope(device);
  if (!scope.IsCurrent())
    return false;
  LGLClearErrors();
  // Only the high byte counts: 0x80FF gives 128, cleared as 128 / 255, about 0.5.
  const int r = red >> 8, g = green >> 8, b = blue >> 8;
  // One row per plane; B,G,R,A uses the first row alone.
  float colours[3][4] = {{r / 255.0f, g / 255.0f, b / 255.0f, alpha / 255.0f}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  const int code = store->GetFormat().GetPixelFormat();
  // YUV pictures ignore the requested alpha. Luma goes to plane 0; NV12 takes cb and cr as red and
  // green of plane 1, I420 as red of planes 1 and 2.
  if (code == kLPixelFormatI420 || code == kLPixelFormatNV12) {
    float y, cb, cr;
    LGPUBT601FromRGB(r, g, b, y, cb, cr);
    colours[0][0] = y;
    colours[0][1] = colours[0][2] = 0;
    colours[0][3] = 1;
    if (code == kLPixelFormatNV12) {
      colours[1][0] = cb;
      colours[1][1] = cr;
    } else {
      colours[1][0] = cb;
      colours[2][0] = cr;
    }
  }
  bool ok = true;
  for (int plane = 0; ok && plane < store->GetPlaneCount(); ++plane) {
    if (!store->BeginRender(plane, false)) {
      ok = false;
      break;
    }
    device->Clear(colours[plane][0], colours[plane][1], colours[plane][2], colours[plane][3]);
  }
  // Also reached when a plane could not be bound, so rendering is ended on failure too; planes
  // cleared before that keep the new colour.
  store->EndRender();
  return ok && LGLNoError();
}
