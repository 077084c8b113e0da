// Binds a texture to unit 0 with 2-D texturing on for one scope.
#pragma once
#include <epoxy/gl.h>

#include "harnet.h"

class CAutoBindTex {
public:
    CAutoBindTex(GLuint texture, JUL_LOG log);
    virtual ~CAutoBindTex();
    CAutoBindTex(const CAutoBindTex&) = delete;
    CAutoBindTex& operator=(const CAutoBindTex&) = delete;

private:
    JUL_LOG log_;
};
