/*
 * Answers the Media SDK's allocator callbacks with VA surfaces. A request goes through alloc to
 * make_surfaces, which builds a block of surface records and a list of pointers to them; those
 * pointers are the memory ids that lock and unlock cast back. The blocks belong to allocations_,
 * while cached_ only points at one of them. A record's image id doubles as its lock state,
 * VA_INVALID_ID meaning unmapped. The VA display must still be open when the destructor runs.
 */
#include "morvane/quicksync/d3d9_frame_allocator.h"

#include <algorithm>
#include <new>

namespace {

struct va_format {
    unsigned rt_format;
    unsigned fourcc;
};

// The Media SDK's FourCC as a VA surface; rt_format 0 when there is none.
va_format va_format_of(mfxU32 fourcc) {
    switch (fourcc) {
    case MFX_FOURCC_NV12: return {VA_RT_FORMAT_YUV420, VA_FOURCC_NV12};
    case MFX_FOURCC_RGB4: return {VA_RT_FORMAT_RGB32, VA_FOURCC_ARGB};
    case MFX_FOURCC_YUY2: return {VA_RT_FORMAT_YUV422, VA_FOURCC_YUY2};
    case MFX_FOURCC_YV12: return {VA_RT_FORMAT_YUV420, VA_FOURCC_YV12};
    default: return {0, 0};
    }
}

// The SDK splits the pitch into 16-bit halves: 70000 is stored as high 1 and low 4464, since 65536
// + 4464 = 70000.
void set_pitch(mfxFrameData* data, uint32_t pitch) {
    data->PitchHigh = mfxU16(pitch >> 16);
    data->PitchLow = mfxU16(pitch & 0xffff);
}

// The plane pointers of a mapped image, at the image's own plane offsets.
void set_planes(mfxFrameData* data, const VAImage& image, mfxU8* bits) {
    mfxU8* const first = bits + image.offsets[0];
    set_pitch(data, image.pitches[0]);
    switch (image.format.fourcc) {
    case VA_FOURCC_NV12:
        data->Y = first;
        data->U = bits + image.offsets[1];
        // Chroma bytes alternate U, V in one plane, so V starts one byte after U.
        data->V = data->U + 1;
        break;
    case VA_FOURCC_YV12:
        data->Y = first;
        // YV12 stores the V plane before the U plane, hence the swapped offsets.
        data->V = bits + image.offsets[1];
        data->U = bits + image.offsets[2];
        break;
    case VA_FOURCC_YUY2:
        data->Y = first;
        // Packed as Y U Y V: within each four bytes U is at 1 and V at 3.
        data->U = first + 1;
        data->V = first + 3;
        break;
    case VA_FOURCC_ARGB:
        data->B = first;
        data->G = first + 1;
        data->R = first + 2;
        data->A = first + 3;
        break;
    default:
        data->Y = first;
        data->U = data->V = nullptr;
        break;
    }
}

d3d9_frame_allocator* self(mfxHDL pthis) { return static_cast<d3d9_frame_allocator*>(pthis); }

}  // namespace

d3d9_frame_allocator::d3d9_frame_allocator(const va_functions* va, VADisplay display)
    : mfxFrameAllocator{}, va_(va), display_(display) {
    // The SDK hands this pointer back as the first argument of each callback. The lambdas capture
    // nothing, which lets them convert to plain C function pointers.
    pthis = this;
    Alloc = [](mfxHDL p, mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) {
        return self(p)->alloc(request, response);
    };
    Lock = [](mfxHDL p, mfxMemId mid, mfxFrameData* data) { return self(p)->lock(mid, data); };
    Unlock = [](mfxHDL p, mfxMemId mid, mfxFrameData* data) { return self(p)->unlock(mid, data); };
    GetHDL = [](mfxHDL p, mfxMemId mid, mfxHDL* handle) { return self(p)->get_hdl(mid, handle); };
    Free = [](mfxHDL p, mfxFrameAllocResponse* response) { return self(p)->free(response); };
}

d3d9_frame_allocator::~d3d9_frame_allocator() {
    for (auto& block : allocations_)
        destroy(block.get());
}

mfxStatus d3d9_frame_allocator::alloc(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) {
    if (!request || !response)
        return MFX_ERR_NULL_PTR;
    if (request->Type & MFX_MEMTYPE_SYSTEM_MEMORY)
        return MFX_ERR_UNSUPPORTED;
    const bool external_decode =
        (request->Type & MFX_MEMTYPE_EXTERNAL_FRAME) && (request->Type & MFX_MEMTYPE_FROM_DECODE);
    // A cached block with enough surfaces is reused whole: with 10 cached, a request for 8 is told
    // 10, while a request for 12 makes a new block that becomes the cached one.
    if (external_decode && cached_ && cached_->mids.size() >= request->NumFrameSuggested) {
        *response = {};
        response->mids = cached_->mids.data();
        response->NumFrameActual = mfxU16(cached_->mids.size());
        return MFX_ERR_NONE;
    }
    std::unique_ptr<allocation> made;
    if (const mfxStatus status = make_surfaces(*request, &made))
        return status;
    *response = {};
    response->mids = made->mids.data();
    response->NumFrameActual = mfxU16(made->mids.size());
    if (external_decode)
        cached_ = made.get();
    // Only the unique_ptr moves when this vector grows; the block stays put, so the mids pointer
    // in the response and cached_ remain valid.
    allocations_.push_back(std::move(made));
    return MFX_ERR_NONE;
}

mfxStatus d3d9_frame_allocator::make_surfaces(const mfxFrameAllocRequest& request, std::unique_ptr<allocation>* made) {
    const va_format format = va_format_of(request.Info.FourCC);
    const unsigned count = request.NumFrameSuggested;
    if (!format.rt_format || !count || !display_)
        return MFX_ERR_MEMORY_ALLOC;
    auto block = std::unique_ptr<allocation>(new (std::nothrow) allocation);
    if (!block)
        return MFX_ERR_MEMORY_ALLOC;
    std::vector<VASurfaceID> ids;
    // All vectors get their size before any VA surface exists, so running out of memory here
    // leaves no surface to clean up.
    try {
        ids.resize(count, VA_INVALID_SURFACE);
        block->surfaces.resize(count);
        block->mids.resize(count);
    } catch (const std::bad_alloc&) {
        return MFX_ERR_MEMORY_ALLOC;
    }
    // The render target format alone is ambiguous, as NV12 and YV12 share VA_RT_FORMAT_YUV420, so
    // the exact FourCC is requested too.
    VASurfaceAttrib attribute{};
    attribute.type = VASurfaceAttribPixelFormat;
    attribute.flags = VA_SURFACE_ATTRIB_SETTABLE;
    attribute.value.type = VAGenericValueTypeInteger;
    attribute.value.value.i = int(format.fourcc);
    if (va_->vaCreateSurfaces(display_, format.rt_format, request.Info.Width, request.Info.Height, ids.data(), count,
                              &attribute, 1) != VA_STATUS_SUCCESS)
        return MFX_ERR_MEMORY_ALLOC;
    for (unsigned i = 0; i < count; ++i) {
        block->surfaces[i] = {ids[i], {}};
        // A zeroed image has id 0, which lock would take for a mapped surface.
        block->surfaces[i].image.image_id = VA_INVALID_ID;
        // The id is an address inside the surfaces vector, which must therefore not be resized
        // from here on.
        block->mids[i] = &block->surfaces[i];
    }
    *made = std::move(block);
    return MFX_ERR_NONE;
}

mfxStatus d3d9_frame_allocator::lock(mfxMemId mid, mfxFrameData* data) {
    auto* surface = static_cast<va_surface*>(mid);
    if (!surface)
        return MFX_ERR_INVALID_HANDLE;
    // A surface can be mapped once at a time; a second lock fails until unlock has run.
    if (!data || surface->image.image_id != VA_INVALID_ID)
        return MFX_ERR_LOCK_MEMORY;
    VAImage image{};
    // The derived image shares the surface's own memory, so writes through the mapping reach the
    // surface without a copy back.
    if (va_->vaDeriveImage(display_, surface->id, &image) != VA_STATUS_SUCCESS)
        return MFX_ERR_LOCK_MEMORY;
    void* bits = nullptr;
    if (va_->vaMapBuffer(display_, image.buf, &bits) != VA_STATUS_SUCCESS) {
        va_->vaDestroyImage(display_, image.image_id);
        return MFX_ERR_LOCK_MEMORY;
    }
    // Recorded only after both VA calls succeed, so a failed lock leaves the surface unlocked.
    surface->image = image;
    set_planes(data, image, static_cast<mfxU8*>(bits));
    return MFX_ERR_NONE;
}

// Unlocking a surface that is not mapped succeeds and touches no VA object, and data may be null;
// destroy relies on both.
mfxStatus d3d9_frame_allocator::unlock(mfxMemId mid, mfxFrameData* data) {
    auto* surface = static_cast<va_surface*>(mid);
    if (!surface)
        return MFX_ERR_INVALID_HANDLE;
    if (surface->image.image_id != VA_INVALID_ID) {
        va_->vaUnmapBuffer(display_, surface->image.buf);
        va_->vaDestroyImage(display_, surface->image.image_id);
        surface->image = {};
        surface->image.image_id = VA_INVALID_ID;
    }
    if (data) {
        set_pitch(data, 0);
        // R, G and B share storage with Y, U and V in mfxFrameData, so this clears them as well.
        data->Y = data->U = data->V = data->A = nullptr;
    }
    return MFX_ERR_NONE;
}

// The handle is the record's address. The surface id is the record's first member, so the SDK can
// read it as a pointer to a VASurfaceID.
mfxStatus d3d9_frame_allocator::get_hdl(mfxMemId mid, mfxHDL* handle) {
    if (!handle)
        return MFX_ERR_INVALID_HANDLE;
    *handle = mid;
    return MFX_ERR_NONE;
}

mfxStatus d3d9_frame_allocator::free(mfxFrameAllocResponse* response) {
    if (!response)
        return MFX_ERR_NULL_PTR;
    // The cached surfaces stay for the next decoder request; a response this
    // allocator did not make (or already freed) is left alone.
    const auto found = std::find_if(allocations_.begin(), allocations_.end(),
                                    [&](const auto& block) { return block->mids.data() == response->mids; });
    // No block has a null mids pointer, because make_surfaces refuses a count of 0, so a zeroed
    // response matches nothing.
    if (found != allocations_.end() && found->get() != cached_) {
        destroy(found->get());
        allocations_.erase(found);
    }
    return MFX_ERR_NONE;
}

// Unmaps each surface before destroying it. The records themselves remain until the owner drops
// the block.
void d3d9_frame_allocator::destroy(allocation* block) {
    for (va_surface& surface : block->surfaces) {
        unlock(&surface, nullptr);
        va_->vaDestroySurfaces(display_, &surface.id, 1);
    }
}
