// The Media SDK entry points the Quick Sync codecs call, resolved at run time
// from the dispatcher libmfx.so.1, which loads the hardware runtime itself.
#pragma once
#include <mfx/mfxvideo.h>

// Keeps the names in one list and turns that list into a table of typed function pointers.
// MFX_ENTRIES applies whatever macro it is given to each name, so a loader can walk the same list
// that declares the fields and the two cannot drift apart. The table loads nothing by itself: its
// fields start null and must be filled before a call goes through them. Supporting another entry
// point takes one more X(...) line, with a backslash on every line but the last.
#define MFX_ENTRIES(X)                                                                                                 \
    X(MFXInitEx)                                                                                                       \
    X(MFXClose)                                                                                                        \
    X(MFXQueryVersion)                                                                                                 \
    X(MFXVideoCORE_SetHandle)                                                                                          \
    X(MFXVideoCORE_SetFrameAllocator)                                                                                  \
    X(MFXVideoCORE_SyncOperation)                                                                                      \
    X(MFXVideoDECODE_DecodeHeader)                                                                                     \
    X(MFXVideoDECODE_Query)                                                                                            \
    X(MFXVideoDECODE_QueryIOSurf)                                                                                      \
    X(MFXVideoDECODE_Init)                                                                                             \
    X(MFXVideoDECODE_Close)                                                                                            \
    X(MFXVideoDECODE_GetVideoParam)                                                                                    \
    X(MFXVideoDECODE_DecodeFrameAsync)                                                                                 \
    X(MFXVideoENCODE_Query)                                                                                            \
    X(MFXVideoENCODE_QueryIOSurf)                                                                                      \
    X(MFXVideoENCODE_Init)                                                                                             \
    X(MFXVideoENCODE_Close)                                                                                            \
    X(MFXVideoENCODE_GetVideoParam)                                                                                    \
    X(MFXVideoENCODE_EncodeFrameAsync)                                                                                 \
    X(MFXVideoVPP_Query)                                                                                               \
    X(MFXVideoVPP_QueryIOSurf)                                                                                         \
    X(MFXVideoVPP_Init)                                                                                                \
    X(MFXVideoVPP_Close)                                                                                               \
    X(MFXVideoVPP_GetVideoParam)                                                                                       \
    X(MFXVideoVPP_RunFrameVPPAsync)

// Each field has the name of the function it stands for, so a call reads like the direct one with
// the table in front. A null field means that its entry has not been resolved.
struct mfx_functions {
// For MFXClose this gives "decltype(&::MFXClose) MFXClose = nullptr;". The leading :: picks the
// global function rather than the field being declared, and decltype takes its exact signature
// from the SDK header without evaluating it, so the table creates no link-time need for the
// library.
#define MFX_FUNCTION_FIELD(name) decltype(&::name) name = nullptr;
    MFX_ENTRIES(MFX_FUNCTION_FIELD)
#undef MFX_FUNCTION_FIELD
};
