// A scope of GL work on a device: locks the device (recursively, per
// thread) and makes its context current on the calling thread; the end
// restores what was current before (none: the context is released), then
// unlocks.
#pragma once

#include "media/image/gpu/gpu_device.h"
#include "platform/sys/egl/egl_context.h"

class LGPUDeviceGLScope
{
public:
  explicit LGPUDeviceGLScope(LGPUDeviceGL* device);
  ~LGPUDeviceGLScope();
  LGPUDeviceGLScope(const LGPUDeviceGLScope&) = delete;
  LGPUDeviceGLScope& operator=(const LGPUDeviceGLScope&) = delete;

  // True when the device's context is current for the scope's work.
  bool IsCurrent() const { return m_current; }

private:
  LGPUDeviceGL* m_device;
  LEGLCurrentState m_saved;
  bool m_changed = false;
  bool m_current = false;
};
