// OpenGL declarations for the GPU layer (desktop GL, compatibility profile,
// entry points resolved through the GL dispatch library).
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

// Reads glGetError once; true when it was GL_NO_ERROR.
bool LGLNoError();
// Drops every pending GL error.
void LGLClearErrors();
