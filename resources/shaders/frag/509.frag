#version 130
// One separable pass of the cubic reduction filter over the NV12 chroma
// plane; the taps are those of the luma plane in texture coordinates.
uniform sampler2D texUnit0;
uniform sampler2D texUnit1;
uniform vec4 arv4fUniform0[30];
in vec2 v2fTexCoord;

void main()
{
  vec2 sum = vec2(0.0);
  for (int i = 0; i < 27; ++i) {
    vec4 tap = arv4fUniform0[3 + i];
    if (tap.z != 0.0)
      sum += tap.z * texture(texUnit1, v2fTexCoord + tap.xy).rg;
  }
  gl_FragColor = vec4(clamp(sum * arv4fUniform0[0].z, 0.0, 1.0), 0.0, 1.0);
}
