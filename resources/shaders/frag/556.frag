#version 130
// RGB to BT.601 video-range luma: v4fUniform0 applied to (R, G, B, 1).
uniform sampler2D texUnit0;
uniform vec4 v4fUniform0;
uniform vec4 v4fUniform1;
uniform vec4 v4fUniform2;
in vec2 v2fTexCoord;

void main()
{
  vec3 rgb = texture(texUnit0, v2fTexCoord).rgb;
  gl_FragColor = vec4(dot(v4fUniform0, vec4(rgb, 1.0)), 0.0, 0.0, 1.0);
}
