#version 130
// NV12 (BT.601 video range) to RGB. v4fUniform0: offsets added to Y, Cb,
// Cr; v4fUniform1..3: the red, green and blue rows.
uniform sampler2D texUnit0;
uniform sampler2D texUnit1;
uniform vec4 v4fUniform0;
uniform vec4 v4fUniform1;
uniform vec4 v4fUniform2;
uniform vec4 v4fUniform3;
in vec2 v2fTexCoord;

void main()
{
  // Chroma is taken from the sample that covers the pixel (as the CPU
  // converters do), luma filtered.
  ivec2 ls = textureSize(texUnit0, 0);
  ivec2 li = clamp(ivec2(floor(v2fTexCoord * vec2(ls))), ivec2(0), ls - 1);
  ivec2 ci = min(li / 2, textureSize(texUnit1, 0) - 1);
  vec3 yuv = vec3(texture(texUnit0, v2fTexCoord).r, texelFetch(texUnit1, ci, 0).rg) + v4fUniform0.xyz;
  vec3 rgb = vec3(dot(v4fUniform1.xyz, yuv), dot(v4fUniform2.xyz, yuv), dot(v4fUniform3.xyz, yuv));
  gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), 1.0);
}
