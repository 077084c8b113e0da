#version 430
// Counts the luma of every texel into 256 bins; writes no colour.
layout (r32ui, binding = 1) uniform uimage1D _HistArray;
uniform sampler2D _TextureId;
in vec2 _pTextureUV;

void main()
{
    vec4 c = texture(_TextureId, _pTextureUV);
    int k = clamp(int(dot(c.rgb, vec3(0.2125, 0.7154, 0.0721)) * 255.0), 0, 255);
    imageAtomicAdd(_HistArray, k, 1u);
}
