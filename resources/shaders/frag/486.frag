#version 130
// Chroma key: the distance of each pixel from the key colour (weighted RGB
// for a grey key, BT.601 chroma otherwise) makes it transparent below the
// low bound, keeps it from the high bound and fades it in between; the
// output is premultiplied by its alpha.
// v4fUniform0 = (low / n, high / n, 1 for a grey key else 0, 1 / (high / n - low / n))
// v4fUniform1 = (key red, green, blue, 1) / 255; v4fUniform2 = (key Cb, key Cr, 0, 1) / 255
uniform sampler2D texUnit0;
uniform vec4 v4fUniform0;
uniform vec4 v4fUniform1;
uniform vec4 v4fUniform2;
in vec2 v2fTexCoord;

void main()
{
  vec4 c = texture(texUnit0, v2fTexCoord);
  vec3 v = floor(c.rgb * 255.0 + 0.5);
  float a = floor(c.a * 255.0 + 0.5);
  bool grey = v4fUniform0.z > 0.5;
  float n = grey ? 585225.0 : 65025.0;
  float low = floor(v4fUniform0.x * n + 0.5);
  float high = floor(v4fUniform0.y * n + 0.5);
  float d;
  if (grey) {
    vec3 k = floor(v4fUniform1.rgb * 255.0 + 0.5);
    vec3 e = v - k;
    d = 2.0 * e.r * e.r + 4.0 * e.g * e.g + 3.0 * e.b * e.b;
  } else {
    float cb = 128.0 + trunc(0.5 * v.b - 0.1687359 * v.r - 0.3312641 * v.g - 0.5);
    float cr = 128.0 + trunc(0.5 * v.r - 0.0813124 * v.b - 0.4186876 * v.g - 0.5);
    vec2 k = floor(v4fUniform2.xy * 255.0 + 0.5);
    d = (k.x - cb) * (k.x - cb) + (k.y - cr) * (k.y - cr);
  }
  if (d < low) {
    gl_FragColor = vec4(0.0);
  } else if (d >= high) {
    gl_FragColor = c;
  } else {
    float f = grey ? 255.0 - floor((255.0 * d + 584970.0) / 585225.0) : floor((d - low) * 255.0 / (high - low));
    vec3 o = floor(v * f * a / 65025.0 + 0.0001);
    gl_FragColor = vec4(o / 255.0, min(f, a) / 255.0);
  }
}
