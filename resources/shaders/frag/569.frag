#version 130
// Sepia of the 8-bit channels, mixed with the input by the intensity.
// v4fUniform0 = (intensity, 0, 0, 0)
uniform sampler2D texUnit0;
uniform vec4 v4fUniform0;
in vec2 v2fTexCoord;

void main()
{
  vec4 c = texture(texUnit0, v2fTexCoord);
  vec3 v = floor(c.rgb * 255.0 + 0.5);
  vec3 s = min(vec3(255.0), vec3(dot(v, vec3(0.311, 0.623, 0.156)), dot(v, vec3(0.24, 0.56, 0.16)),
                                 dot(v, vec3(0.237, 0.394, 0.079))));
  vec3 o = floor((s - v) * v4fUniform0.x + v + 0.0001);
  gl_FragColor = vec4(clamp(o, 0.0, 255.0) / 255.0, c.a);
}
