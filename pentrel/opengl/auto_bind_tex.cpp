/*
 * Makes a texture current on unit 0 for the lifetime of an object; a GL context must be current at
 * both ends.
 */
#include "pentrel/opengl/auto_bind_tex.h"

#include "platform/gl/gl_context.h"

CAutoBindTex::CAutoBindTex(GLuint texture, JUL_LOG log) : log_(log) {
    glActiveTexture(GL_TEXTURE0);
    check_gl_error(log_, "CAutoBindTex::CAutoBindTex", __LINE__);
    glEnable(GL_TEXTURE_2D);
    check_gl_error(log_, "CAutoBindTex::CAutoBindTex", __LINE__);
    glBindTexture(GL_TEXTURE_2D, texture);
    check_gl_error(log_, "CAutoBindTex::CAutoBindTex", __LINE__);
}

CAutoBindTex::~CAutoBindTex() {
    // Acts on whichever unit is active now, so code in the scope must leave unit 0 selected.
    glBindTexture(GL_TEXTURE_2D, 0);
    check_gl_error(log_, "CAutoBindTex::~CAutoBindTex", __LINE__);
    glDisable(GL_TEXTURE_2D);
    check_gl_error(log_, "CAutoBindTex::~CAutoBindTex", __LINE__);
}
