#version 130
// One separable pass of the cubic reduction filter over plane 0.
// arv4fUniform0[0] = (source width, source height, 1 / sum of weights, 0)
// arv4fUniform0[1] = (1 / source width, 1 / source height, pass flag, 0)
// arv4fUniform0[2] = NV12 chroma size and its inverse
// arv4fUniform0[3 + i] = tap pair i: (x offset, y offset, weight, 0)
uniform sampler2D texUnit0;
uniform vec4 arv4fUniform0[30];
in vec2 v2fTexCoord;

void main()
{
  vec4 sum = vec4(0.0);
  for (int i = 0; i < 27; ++i) {
    vec4 tap = arv4fUniform0[3 + i];
    if (tap.z != 0.0)
      sum += tap.z * texture(texUnit0, v2fTexCoord + tap.xy);
  }
  gl_FragColor = clamp(sum * arv4fUniform0[0].z, 0.0, 1.0);
}
