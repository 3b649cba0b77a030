#version 130
// Luma plane of an I420 source (planes on units 0, 1, 2).
uniform sampler2D texUnit0;
uniform sampler2D texUnit1;
uniform sampler2D texUnit2;
in vec2 v2fTexCoord;

void main()
{
  gl_FragColor = vec4(texture(texUnit0, v2fTexCoord).r, 0.0, 0.0, 1.0);
}
