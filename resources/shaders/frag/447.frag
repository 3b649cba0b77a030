#version 130
// NV12 chroma plane from the Cb and Cr planes of an I420 source.
uniform sampler2D texUnit0;
uniform sampler2D texUnit1;
uniform sampler2D texUnit2;
in vec2 v2fTexCoord;

void main()
{
  gl_FragColor = vec4(texture(texUnit1, v2fTexCoord).r, texture(texUnit2, v2fTexCoord).r, 0.0, 1.0);
}
