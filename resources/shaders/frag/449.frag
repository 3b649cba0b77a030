#version 130
// NV12 chroma plane (interleaved Cb, Cr) of an NV12 source.
uniform sampler2D texUnit0;
uniform sampler2D texUnit1;
in vec2 v2fTexCoord;

void main()
{
  gl_FragColor = vec4(texture(texUnit1, v2fTexCoord).rg, 0.0, 1.0);
}
