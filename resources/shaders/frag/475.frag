#version 130
// Plain (texture-filtered) scaling of the NV12 chroma plane.
uniform sampler2D texUnit0;
uniform sampler2D texUnit1;
uniform vec4 v4fUniform0;  // source width, source height
in vec2 v2fTexCoord;

void main()
{
  gl_FragColor = vec4(texture(texUnit1, v2fTexCoord).rg, 0.0, 1.0);
}
