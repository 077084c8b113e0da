// The blur's nine taps, 0.3 x radius texels apart, computed per vertex.
uniform mat4 _MVP;
uniform vec2 _TextureSize;
uniform float _BlurRadius;
attribute vec4 _TextureXY;
attribute vec2 _TextureUV;
varying vec2 _pTextureUV;
varying vec2 _pTextureSize;
varying vec2 _pBlurShiftUV[9];

void main()
{
    _pTextureUV = _TextureUV;
    _pTextureSize = _TextureSize;
    gl_Position = _MVP * _TextureXY;
    float w = 0.3 * _BlurRadius / _TextureSize.x;
    float h = 0.3 * _BlurRadius / _TextureSize.y;
    _pBlurShiftUV[0] = _TextureUV + vec2(-w, -h);
    _pBlurShiftUV[1] = _TextureUV + vec2(0.0, -h);
    _pBlurShiftUV[2] = _TextureUV + vec2(w, -h);
    _pBlurShiftUV[3] = _TextureUV + vec2(-w, 0.0);
    _pBlurShiftUV[4] = _TextureUV;
    _pBlurShiftUV[5] = _TextureUV + vec2(w, 0.0);
    _pBlurShiftUV[6] = _TextureUV + vec2(-w, h);
    _pBlurShiftUV[7] = _TextureUV + vec2(0.0, h);
    _pBlurShiftUV[8] = _TextureUV + vec2(w, h);
}
