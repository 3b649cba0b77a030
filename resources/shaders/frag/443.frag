#version 130
// Copy of plane 0: B,G,R,A pictures, or the luma plane of NV12 and I420.
uniform sampler2D texUnit0;
uniform float fUniformAlpha;
in vec2 v2fTexCoord;

void main()
{
  vec4 c = texture(texUnit0, v2fTexCoord);
  gl_FragColor = vec4(c.rgb, c.a * fUniformAlpha);
}
