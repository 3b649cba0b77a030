#version 130
// Plain (texture-filtered) scaling of plane 0.
uniform sampler2D texUnit0;
uniform vec4 v4fUniform0;  // source width, source height
in vec2 v2fTexCoord;

void main()
{
  gl_FragColor = texture(texUnit0, v2fTexCoord);
}
