// Filter 3: luma in all three channels.
uniform sampler2D _TextureId;
varying vec2 _pTextureUV;

void main()
{
    vec4 c = texture2D(_TextureId, _pTextureUV);
    float g = dot(c.rgb, vec3(0.2125, 0.7154, 0.0721));
    gl_FragColor = vec4(g, g, g, c.a);
}
