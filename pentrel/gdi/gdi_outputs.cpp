// The sink window and the blend target: enabling, disabling and feeding them.
#include <algorithm>
#include <cstring>
#include <new>

#include "common/auto_lock.h"
#include "common/busy_flag.h"
#include "common/trace.h"
#include "pentrel/video_frame_fit.h"
#include "pentrel/gdi/camera_layers.h"
#include "pentrel/gdi/gdi.h"
#include "pentrel/gdi/pixel_rows.h"
#include "pentrel/gdi/renderer_steps.h"
#include "pentrel/gdi/sink_record.h"

using namespace pentrel::gdi;

namespace {

// The blend is composed on a 32-bit surface, where drawing camera pictures is
// several times faster than on a 24-bit one, and packed into the encoder's
// BGR24 rows on the way out.
constexpr int kBlendBits = 32;

// The encoder's frame as BGR24 rows of its size; rows that fit are kept.
bool fit_blend_rows(video_frame* frame) {
    const int row = dib_stride(frame->width, 24);
    frame->pixel_format = FRAME_PIXEL_BGR24;
    if (frame->data && row <= frame->stride && frame->size >= row * frame->height)
        return true;
    JUL_Free(frame->data);
    frame->stride = row;
    frame->size = row * frame->height;
    frame->data = static_cast<uint8_t*>(JUL_Alloc(size_t(std::max(frame->size, 0))));
    return frame->data != nullptr;
}

}  // namespace

sink_record* CGdi::acquire_sink() {
    CAutoLock lock(&sink_lock_);
    if (sink_)
        InterlockedIncrement(&sink_->references);
    return sink_;
}

void CGdi::release_sink(sink_record* sink) {
    if (sink && InterlockedDecrement(&sink->references) < 1)
        delete sink;
}

int CGdi::do_enable_sink(HWND hWnd, COLORREF clrBkg, CFTraceVoid& trace) {
    if (sink_)
        return JGL_ERR_SINK_ENABLED;
    sink_record* sink = new_record<sink_record>(trace);
    if (!sink)
        return JGL_ERR_OUT_OF_MEMORY;
    sink->window = hWnd;
    sink->background = clrBkg;
    sink_ = sink;
    return JGL_OK;
}

int CGdi::do_disable_sink() {
    sink_record* sink = detach_sink();
    if (!sink)
        return JGL_ERR_SINK_NOT_ENABLED;
    // A composition still holding the record frees it when it lets go.
    release_sink(sink);
    return JGL_OK;
}

sink_record* CGdi::detach_sink() {
    CAutoLock lock(&sink_lock_);
    sink_record* sink = sink_;
    sink_ = nullptr;
    return sink;
}

int CGdi::do_sink(label_handle hLabel, bool force) {
    sink_record* sink = acquire_sink();
    if (!sink)
        return JGL_ERR_SINK_NOT_ENABLED;
    bool redraw = force;
    if (!redraw) {
        RECT client{};
        GetClientRect(sink->window, &client);
        CAutoLock lock(&sink->settings_lock);
        redraw = client.right != sink->client_width || client.bottom != sink->client_height;
    }
    if (redraw)
        for (const CameraRef& camera : snapshot_cameras())
            redraw_kept_view(camera.get());
    {
        CAutoLock lock(&sink->settings_lock);
        sink->labels = hLabel;
    }
    draw_sink_framebuffer(sink);
    update_sink_window(sink);
    release_sink(sink);
    return JGL_OK;
}

int CGdi::do_enable_blend(d3d9_shared_surface* shared, COLORREF clrBkg, CFTraceVoid& trace) {
    CAutoLock lock(&blend_lock_);
    if (blend_)
        return JGL_ERR_BLEND_ENABLED;
    auto* target = new (std::nothrow) blend_target;
    if (!target) {
        trace.error("JUL_Alloc", "OUT_OF_MEMOYR");
        return JGL_ERR_OUT_OF_MEMORY;
    }
    target->shared = shared;
    target->frame = shared->frame;
    target->background = clrBkg;
    make_surface(&target->surface, target->frame->width, target->frame->height, kBlendBits);
    // The encoder's rows (its own, allocated but never written, or ours)
    // are written through now, before a recording starts: the first
    // writes into fresh pages cost tens of milliseconds for a 1080p
    // picture, which the first blend would pay on the decoder's thread,
    // dropping the camera's next frames and holding the recording's first
    // picture for several frame slots.
    video_frame* frame = target->frame;
    if (frame->width > 0 && frame->height > 0 && take_blend_frame(frame) == JGL_OK) {
        if (fit_blend_rows(frame))
            std::memset(frame->data, 0, size_t(frame->size));
        release_busy_flag(frame->frame_flag);
    }
    // For the same reason the cameras are composed once now, at their
    // places: that makes and writes through each camera's own surface and
    // its label layers at their sizes in the picture, which a first blend
    // of several cameras would otherwise pay for.
    if (target->surface.bits)
        update_blend(target);
    blend_ = target;
    return JGL_OK;
}

void CGdi::free_blend_target() {
    CAutoLock lock(&blend_lock_);
    if (!blend_)
        return;
    release_dib_dc(&blend_->surface);
    for (auto& [number, scratch] : blend_->scratches)
        release_dib_dc(&scratch);
    delete blend_;
    blend_ = nullptr;
}

int CGdi::do_disable_blend() {
    CAutoLock lock(&blend_lock_);
    if (!blend_)
        return JGL_ERR_BLEND_NOT_ENABLED;
    free_blend_target();
    return JGL_OK;
}

bool CGdi::holds_blend() {
    CAutoLock lock(&blend_lock_);
    return blend_ != nullptr;
}

int CGdi::do_blend(video_frame** out, CFTraceVoid& trace) {
    CAutoLock lock(&blend_lock_);
    return blend_ ? blend_into(out, trace) : JGL_ERR_BLEND_NOT_ENABLED;
}

// Under the blend lock, with a blend target.
int CGdi::blend_into(video_frame** out, CFTraceVoid& trace) {
    int result = JGL_OK;
    video_frame* frame = blend_->frame;
    // The picture is composed before the encoder's frame is taken: the
    // encoder has until then to let go of it. Only the encoder's start-up
    // sets the frame's size.
    dib_surface& surface = blend_->surface;
    if (frame->width > 0 && frame->height > 0 && fit_surface(&surface, frame->width, frame->height, kBlendBits))
        update_blend(blend_);
    if ((result = take_blend_frame(frame)) != JGL_OK)
        return result;
    *out = frame;
    if (!fit_blend_rows(frame)) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", frame->size);
        *out = nullptr;
        result = JGL_ERR_OUT_OF_MEMORY;
    } else if (surface.bits) {
        pack_surface_rows(frame->data, frame->stride, surface);
    }
    release_busy_flag(frame->frame_flag);
    return result;
}
