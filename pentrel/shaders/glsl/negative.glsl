// Filter 2: inverted colours.
uniform sampler2D _TextureId;
varying vec2 _pTextureUV;

void main()
{
    vec4 c = texture2D(_TextureId, _pTextureUV);
    gl_FragColor = vec4(1.0 - c.r, 1.0 - c.g, 1.0 - c.b, c.a);
}
