#version 130
// Saturation: each 8-bit channel moves away from (or towards) the integer
// mean of the three by the factor; alpha is kept.
// v4fUniform0 = (value -100..100, factor, 0, 0)
uniform sampler2D texUnit0;
uniform vec4 v4fUniform0;
in vec2 v2fTexCoord;

void main()
{
  vec4 c = texture(texUnit0, v2fTexCoord);
  vec3 v = floor(c.rgb * 255.0 + 0.5);
  float m = floor((v.r + v.g + v.b) / 3.0 + 0.0001);
  vec3 o = clamp(floor((v - vec3(m)) * v4fUniform0.y + vec3(m) + 0.5), 0.0, 255.0);
  gl_FragColor = vec4(o / 255.0, c.a);
}
