// Filter 4: white where the luma reaches the threshold, black elsewhere.
uniform sampler2D _TextureId;
uniform float _Threshold;
varying vec2 _pTextureUV;

void main()
{
    vec4 c = texture2D(_TextureId, _pTextureUV);
    float t = step(_Threshold, dot(c.rgb, vec3(0.2125, 0.7154, 0.0721)));
    gl_FragColor = vec4(t, t, t, 1.0);
}
