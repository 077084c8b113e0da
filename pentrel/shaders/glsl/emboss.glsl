// Filter 1: the difference to the upper-left neighbour, as grey around 0.5.
uniform sampler2D _TextureId;
uniform vec2 _TextureSize;
varying vec2 _pTextureUV;

void main()
{
    vec4 c = texture2D(_TextureId, _pTextureUV);
    vec4 p = texture2D(_TextureId, _pTextureUV - vec2(1.0 / _TextureSize.x, 1.0 / _TextureSize.y));
    vec4 d = c - p + 0.5;
    float g = dot(d.rgb, vec3(0.2125, 0.7154, 0.0721));
    gl_FragColor = vec4(g, g, g, 1.0);
}
