// Filter 0: the frame as it is.
uniform sampler2D _TextureId;
varying vec2 _pTextureUV;

void main()
{
    gl_FragColor = texture2D(_TextureId, _pTextureUV);
}
