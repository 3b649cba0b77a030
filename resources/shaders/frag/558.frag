#version 130
// RGB to BT.601 interleaved chroma, one sample per 2 x 2 block: the four
// source pixels around the chroma sample are averaged, then the Cb and Cr
// rows (v4fUniform1, v4fUniform2) are applied and centred at 128/255.
uniform sampler2D texUnit0;
uniform vec4 v4fUniform0;
uniform vec4 v4fUniform1;
uniform vec4 v4fUniform2;
in vec2 v2fTexCoord;

void main()
{
  vec2 d = 0.5 / vec2(textureSize(texUnit0, 0));
  vec3 rgb = 0.25 * (texture(texUnit0, v2fTexCoord + vec2(-d.x, -d.y)).rgb +
                     texture(texUnit0, v2fTexCoord + vec2(d.x, -d.y)).rgb +
                     texture(texUnit0, v2fTexCoord + vec2(-d.x, d.y)).rgb +
                     texture(texUnit0, v2fTexCoord + vec2(d.x, d.y)).rgb);
  vec4 p = vec4(rgb, 1.0);
  const float centre = 128.0 / 255.0;
  gl_FragColor = vec4(dot(v4fUniform1, p) + centre, dot(v4fUniform2, p) + centre, 0.0, 1.0);
}
