// Thin layer over EGL for the GPU device: one surfaceless display per
// process and desktop OpenGL (compatibility profile) contexts on it.
// This is the only place that includes the EGL headers.
//
// An EGL context can be current on one thread at a time, so callers make a
// context current for a short span of work and restore what was current
// before (LEGLSaveCurrent / LEGLRestoreCurrent).
#pragma once

#include <cstdint>

typedef void* LEGLContextHandle;

// Opens and initialises the surfaceless display once per process.
// False when EGL or the surfaceless platform is missing.
bool LEGLOpenDisplay();

// Whether the system has a DRM render node (/dev/dri/renderD*), the only
// way the surfaceless platform reaches a GPU: without one, only a software
// renderer could answer. Loads no driver.
bool LEGLHasRenderNode();

// True once the process has tried to open the display: from then on the
// EGL driver (on a software renderer also its compiler) may be loaded.
bool LEGLHasTriedDisplay();

// A desktop OpenGL compatibility-profile context sharing objects with share
// (null: the root of a new share group). Null on failure.
LEGLContextHandle LEGLCreateContext(LEGLContextHandle share);

// Destroys a context; it is released first when it is current on this thread.
void LEGLDestroyContext(LEGLContextHandle context);

// The OpenGL context current on the calling thread (null when none).
LEGLContextHandle LEGLGetCurrentContext();

// Makes context current on the calling thread without surfaces; null
// releases the current OpenGL context. False when EGL refuses (for example
// because the context is current on another thread).
bool LEGLMakeCurrent(LEGLContextHandle context);

// What was current on the calling thread: display, context and surfaces.
struct LEGLCurrentState
{
  void* display = nullptr;
  void* context = nullptr;
  void* draw = nullptr;
  void* read = nullptr;
};

LEGLCurrentState LEGLSaveCurrent();
// Makes the saved state current again; a saved state without a context
// releases the calling thread's OpenGL context.
bool LEGLRestoreCurrent(const LEGLCurrentState& state);

// Address of a GL or EGL function, null when unknown.
void* LEGLGetProcAddress(const char* name);
