#version 130
// Negative: inverts blue, green and red, keeps alpha.
uniform sampler2D texUnit0;
in vec2 v2fTexCoord;

void main()
{
  vec4 c = texture(texUnit0, v2fTexCoord);
  gl_FragColor = vec4(vec3(1.0) - c.rgb, c.a);
}
