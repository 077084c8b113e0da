// The frame allocator the Media SDK session is given: its surfaces are VA
// surfaces on the codec's video device, and a memory id is the surface's
// va_surface record.
#pragma once
#include <memory>
#include <vector>

#include <mfx/mfxvideo.h>

#include "morvane/va_functions.h"

class d3d9_frame_allocator : public mfxFrameAllocator {
public:
    d3d9_frame_allocator(const va_functions* va, VADisplay display);
    // Destroys every surface still held, the cached ones too.
    ~d3d9_frame_allocator();
    d3d9_frame_allocator(const d3d9_frame_allocator&) = delete;
    d3d9_frame_allocator& operator=(const d3d9_frame_allocator&) = delete;

    mfxStatus alloc(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response);
    mfxStatus lock(mfxMemId mid, mfxFrameData* data);
    mfxStatus unlock(mfxMemId mid, mfxFrameData* data);
    mfxStatus get_hdl(mfxMemId mid, mfxHDL* handle);
    mfxStatus free(mfxFrameAllocResponse* response);

private:
    // The surfaces of one response and the list of their ids.
    struct allocation {
        std::vector<va_surface> surfaces;
        std::vector<mfxMemId> mids;
    };

    mfxStatus make_surfaces(const mfxFrameAllocRequest& request, std::unique_ptr<allocation>* made);
    void destroy(allocation* block);

    const va_functions* va_;
    VADisplay display_;
    std::vector<std::unique_ptr<allocation>> allocations_;
    // The answer to external decoder requests, kept until the allocator goes.
    allocation* cached_ = nullptr;
};
