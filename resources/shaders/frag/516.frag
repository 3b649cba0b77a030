#version 130
// Hue rotation: the weight matrix (each weight / 255) applied to the 8-bit
// red, green and blue, divided by 256 and limited to 255; alpha is kept.
// m4Uniform0: column i holds the weights of input channel i.
uniform sampler2D texUnit0;
uniform mat4 m4Uniform0;
in vec2 v2fTexCoord;

void main()
{
  vec4 c = texture(texUnit0, v2fTexCoord);
  vec3 v = floor(c.rgb * 255.0 + 0.5);
  vec3 w = (m4Uniform0 * vec4(v, 0.0)).rgb * 255.0;
  vec3 o = min(floor(w / 256.0 + 0.0001), vec3(255.0));
  gl_FragColor = vec4(o / 255.0, c.a);
}
