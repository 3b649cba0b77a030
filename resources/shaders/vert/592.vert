#version 130
// Common vertex shader: a quad in normalised device coordinates with its
// texture coordinates, through the model-view-projection matrix.
in vec2 v2fPosition;
in vec2 v2fTexCoordIn;
uniform mat4 m4fMVP;
out vec2 v2fTexCoord;

void main()
{
  v2fTexCoord = v2fTexCoordIn;
  gl_Position = m4fMVP * vec4(v2fPosition, 0.0, 1.0);
}
