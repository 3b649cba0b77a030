#version 130
// Brightness, contrast and gamma of blue, green and red; alpha is kept.
// v4fUniform0 = (brightness / 255, contrast / 100, gamma, 0)
uniform sampler2D texUnit0;
uniform vec4 v4fUniform0;
in vec2 v2fTexCoord;

void main()
{
  vec4 c = texture(texUnit0, v2fTexCoord);
  float k = (v4fUniform0.y + 1.0) * (v4fUniform0.y + 1.0);
  vec3 b = clamp(c.rgb + vec3(v4fUniform0.x), 0.0, 1.0);
  vec3 v = clamp((b - vec3(0.5)) * k + vec3(0.5), 0.0, 1.0);
  float g = v4fUniform0.z > 0.0 ? v4fUniform0.z : 1.0;
  gl_FragColor = vec4(pow(v, vec3(1.0 / g)), c.a);
}
