#include "media/image/gpu/gl.h"

bool LGLNoError()
{
  return glGetError() == GL_NO_ERROR;
}

void LGLClearErrors()
{
  // A lost context can report errors for ever; bound the loop.
  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
  }
}
