// Filter 5: skin smoothed over its similar neighbours, then brightened, mixed
// with the frame by _Intensity.
uniform sampler2D _TextureId;
uniform vec2 _TextureSize;
uniform float _Intensity;
varying vec2 _pTextureUV;

float luma(vec3 c)
{
    return 0.114 * c.b + 0.587 * c.g + 0.299 * c.r;
}

bool is_skin(vec3 c)
{
    float spread = max(c.r, max(c.g, c.b)) - min(c.r, min(c.g, c.b));
    return c.r > 95.0 / 255.0 && c.g > 40.0 / 255.0 && c.b > 20.0 / 255.0 && c.r > c.g && c.r > c.b &&
           spread > 15.0 / 255.0 && abs(c.r - c.g) > 15.0 / 255.0;
}

vec3 smooth_skin(vec3 c)
{
    float radius = 10.0 / 1600.0;
    float y0 = luma(c);
    float x_from = max(_pTextureUV.x - radius, 0.0);
    float x_to = min(_pTextureUV.x + radius, 1.0) + 0.5 / _TextureSize.x;
    float y_from = max(_pTextureUV.y - radius, 0.0);
    float y_to = min(_pTextureUV.y + radius, 1.0) + 0.5 / _TextureSize.y;
    float x_step = (x_to - x_from) / 10.0;
    float y_step = (y_to - y_from) / 10.0;
    float sum = 0.0;
    float count = 0.0;
    for (float x = x_from; x < x_to; x += x_step) {
        for (float y = y_from; y < y_to; y += y_step) {
            float l = luma(texture2D(_TextureId, vec2(x, y)).rgb);
            if (abs(l - y0) < 0.15686) {
                sum += l;
                count += 1.0;
            }
        }
    }
    if (count <= 0.0)
        return c;
    float u = (c.b - y0) * 0.492;
    float v = (c.r - y0) * 0.877;
    float y = sum / count;
    return vec3(v * 1.14 + y, u * -0.395 + v * -0.581 + y, u * 2.032 + y);
}

void main()
{
    vec4 c = texture2D(_TextureId, _pTextureUV);
    vec3 s = is_skin(c.rgb) ? smooth_skin(c.rgb) : c.rgb;
    float level = _Intensity > 0.5 ? 1.5 * (_Intensity + 0.5) : 1.5;
    s = min(vec3(1.0), log(s * (level - 1.0) + 1.0) / log(level));
    gl_FragColor = vec4(s * _Intensity + (1.0 - _Intensity) * c.rgb, 1.0);
}
