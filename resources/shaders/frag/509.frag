#version 130
// One separable pass of the cubic reduction filter over the NV12 chroma
// plane. The taps are given in luma texture coordinates; the chroma plane is
// reduced by the same factor, so each offset is taken in chroma samples:
// scaled by (luma size / chroma size).
// arv4fUniform0[0] = (source width, source height, 1 / sum of weights, 0)
// arv4fUniform0[2] = (chroma width, chroma height, 1 / chroma width, 1 / chroma height)
uniform sampler2D texUnit0;
uniform sampler2D texUnit1;
uniform vec4 arv4fUniform0[30];
in vec2 v2fTexCoord;

void main()
{
  vec2 toChroma = arv4fUniform0[0].xy * arv4fUniform0[2].zw;
  vec2 sum = vec2(0.0);
  for (int i = 0; i < 27; ++i) {
    vec4 tap = arv4fUniform0[3 + i];
    if (tap.z != 0.0)
      sum += tap.z * texture(texUnit1, v2fTexCoord + tap.xy * toChroma).rg;
  }
  gl_FragColor = vec4(clamp(sum * arv4fUniform0[0].z, 0.0, 1.0), 0.0, 1.0);
}
