/*
 * Creates and switches desktop OpenGL contexts through EGL without a window or surface. Creating,
 * destroying and switching contexts go through GetDisplay, which opens one surfaceless display for
 * the process on first use and remembers the outcome. The current context belongs to the calling
 * thread, so LEGLSaveCurrent and LEGLRestoreCurrent have to be paired on the same thread.
 */
#include "platform/sys/egl/egl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dirent.h>

#include <cstring>
#include <mutex>

namespace {

// Guards the two variables below; concurrent first callers wait here until the one attempt is
// over.
std::mutex s_displayMutex;
EGLDisplay s_display = EGL_NO_DISPLAY;
bool s_displayTried = false;

// Matches whole names only. Searching "EGL_A_b_c EGL_A_b" for "EGL_A_b" rejects the first hit,
// which is followed by "_", and accepts the second. A null list, as a failed query gives, holds
// nothing.
bool HasExtension(const char* list, const char* name)
{
  if (!list)
    return false;
  const size_t length = strlen(name);
  for (const char* p = list; (p = strstr(p, name)) != nullptr; p += length) {
    if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == 0))
      return true;
  }
  return false;
}

EGLDisplay GetDisplay()
{
  std::lock_guard<std::mutex> lock(s_displayMutex);
  if (s_displayTried)
    return s_display;
  // Set before the attempt, so a failure is remembered too: later calls return EGL_NO_DISPLAY at
  // once and never retry.
  s_displayTried = true;

  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
    return EGL_NO_DISPLAY;

  EGLDisplay display = EGL_NO_DISPLAY;
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay)
    display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY)
    return EGL_NO_DISPLAY;

  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor))
    return EGL_NO_DISPLAY;
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  // Both abilities are needed later: contexts are made current with no surface, and created with
  // no config.
  if (!HasExtension(extensions, "EGL_KHR_surfaceless_context") ||
      !(HasExtension(extensions, "EGL_KHR_no_config_context") ||
        HasExtension(extensions, "EGL_MESA_configless_context"))) {
    eglTerminate(display);
    return EGL_NO_DISPLAY;
  }
  s_display = display;
  return s_display;
}

}  // namespace

bool LEGLOpenDisplay()
{
  return GetDisplay() != EGL_NO_DISPLAY;
}

// Only looks at folder entries, for example "renderD128"; it neither opens the device nor touches
// EGL.
bool LEGLHasRenderNode()
{
  DIR* folder = opendir("/dev/dri");
  if (!folder)
    return false;
  bool found = false;
  while (const dirent* entry = readdir(folder)) {
    if (strncmp(entry->d_name, "renderD", 7) == 0) {
      found = true;
      break;
    }
  }
  closedir(folder);
  return found;
}

// Reports whether GetDisplay has run, without causing it to run.
bool LEGLHasTriedDisplay()
{
  std::lock_guard<std::mutex> lock(s_displayMutex);
  return s_displayTried;
}

LEGLContextHandle LEGLCreateContext(LEGLContextHandle share)
{
  EGLDisplay display = GetDisplay();
  if (display == EGL_NO_DISPLAY)
    return nullptr;
  if (!eglBindAPI(EGL_OPENGL_API))
    return nullptr;
  // Ask for 3.0 compatibility: red/red-green textures, framebuffer objects
  // and GLSL 1.30; drivers give their highest compatible version.
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3,
                               EGL_CONTEXT_MINOR_VERSION, 0,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                               EGL_NONE};
  // With share set, the new context shares objects such as textures with that one; null gives a
  // context of its own.
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR,
                                        share ? static_cast<EGLContext>(share) : EGL_NO_CONTEXT,
                                        attributes);
  if (context == EGL_NO_CONTEXT)
    return nullptr;
  return context;
}

void LEGLDestroyContext(LEGLContextHandle context)
{
  EGLDisplay display = GetDisplay();
  if (!context || display == EGL_NO_DISPLAY)
    return;
  eglBindAPI(EGL_OPENGL_API);
  // EGL puts off destroying a context while it is current, so it is released from this thread
  // first.
  if (eglGetCurrentContext() == static_cast<EGLContext>(context))
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, static_cast<EGLContext>(context));
}

LEGLContextHandle LEGLGetCurrentContext()
{
  // The current context is kept per client API; ours is desktop OpenGL.
  eglBindAPI(EGL_OPENGL_API);
  EGLContext context = eglGetCurrentContext();
  return context == EGL_NO_CONTEXT ? nullptr : context;
}

bool LEGLMakeCurrent(LEGLContextHandle context)
{
  EGLDisplay display = GetDisplay();
  if (display == EGL_NO_DISPLAY)
    return false;
  eglBindAPI(EGL_OPENGL_API);
  // Null releases whatever is current, on the display it belongs to, which need not be ours. With
  // nothing current there is nothing to do, and that counts as success.
  if (!context) {
    EGLDisplay current = eglGetCurrentDisplay();
    if (current == EGL_NO_DISPLAY)
      return true;
    return eglMakeCurrent(current, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
  }
  return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE,
                        static_cast<EGLContext>(context)) == EGL_TRUE;
}

LEGLCurrentState LEGLSaveCurrent()
{
  LEGLCurrentState state;
  eglBindAPI(EGL_OPENGL_API);
  state.context = eglGetCurrentContext();
  if (state.context == EGL_NO_CONTEXT) {
    // Stored as null so that LEGLRestoreCurrent can tell that nothing was current.
    state.context = nullptr;
    return state;
  }
  state.display = eglGetCurrentDisplay();
  state.draw = eglGetCurrentSurface(EGL_DRAW);
  state.read = eglGetCurrentSurface(EGL_READ);
  return state;
}

bool LEGLRestoreCurrent(const LEGLCurrentState& state)
{
  eglBindAPI(EGL_OPENGL_API);
  if (!state.context || !state.display)
    return LEGLMakeCurrent(nullptr);
  // Uses the saved display and surfaces rather than ours, so a context that other code made
  // current on a window comes back complete.
  return eglMakeCurrent(static_cast<EGLDisplay>(state.display), static_cast<EGLSurface>(state.draw),
                        static_cast<EGLSurface>(state.read),
                        static_cast<EGLContext>(state.context)) == EGL_TRUE;
}

void* LEGLGetProcAddress(const char* name)
{
  return reinterpret_cast<void*>(eglGetProcAddress(name));
}
