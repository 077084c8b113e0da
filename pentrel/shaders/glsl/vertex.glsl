// Every filter program's vertex stage: the unit square through _MVP.
uniform mat4 _MVP;
attribute vec4 _TextureXY;
attribute vec2 _TextureUV;
varying vec2 _pTextureUV;

void main()
{
    _pTextureUV = _TextureUV;
    gl_Position = _MVP * _TextureXY;
}
