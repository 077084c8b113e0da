// A 3 x 3 Gaussian (sigma 1.5) inside _BlurRect, or outside it when negated.
uniform sampler2D _TextureId;
uniform int _RectNegate;
uniform vec4 _BlurRect;
varying vec2 _pTextureUV;
varying vec2 _pTextureSize;
varying vec2 _pBlurShiftUV[9];

void main()
{
    float x = gl_FragCoord.x;
    float y = gl_FragCoord.y;
    float l = _BlurRect.x * _pTextureSize.x;
    float t = _BlurRect.y * _pTextureSize.y;
    float r = _BlurRect.z * _pTextureSize.x;
    float b = _BlurRect.w * _pTextureSize.y;
    bool inside = l <= x && x <= r && t <= y && y <= b;
    bool blurred = _RectNegate == 1 ? !inside : inside;
    if (!blurred) {
        gl_FragColor = texture2D(_TextureId, _pTextureUV);
        return;
    }
    vec4 sum = (texture2D(_TextureId, _pBlurShiftUV[0]) + texture2D(_TextureId, _pBlurShiftUV[2]) +
                texture2D(_TextureId, _pBlurShiftUV[6]) + texture2D(_TextureId, _pBlurShiftUV[8])) * 0.0947416;
    sum += (texture2D(_TextureId, _pBlurShiftUV[1]) + texture2D(_TextureId, _pBlurShiftUV[3]) +
            texture2D(_TextureId, _pBlurShiftUV[5]) + texture2D(_TextureId, _pBlurShiftUV[7])) * 0.118318;
    sum += texture2D(_TextureId, _pBlurShiftUV[4]) * 0.147761;
    gl_FragColor = sum;
}
