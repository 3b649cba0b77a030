#version 130
// Black and white: grey (76 R + 155 G + 25 B) / 256 of the 8-bit channels
// into blue, green and red; alpha is kept.
uniform sampler2D texUnit0;
in vec2 v2fTexCoord;

void main()
{
  vec4 c = texture(texUnit0, v2fTexCoord);
  vec3 v = floor(c.rgb * 255.0 + 0.5);
  float y = floor(dot(v, vec3(76.0, 155.0, 25.0)) / 256.0);
  gl_FragColor = vec4(vec3(y / 255.0), c.a);
}
