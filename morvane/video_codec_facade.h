// What the decoder and encoder handles share: the implementation they carry,
// the start with its fallback to software, and the busy-flag protocol that
// lets one frame at a time be in flight.
#pragma once
#include <new>

#include "common/busy_flag.h"
#include "common/trace.h"
#include "morvane.h"
#include "morvane/codec_choice.h"
#include "morvane/codec_object.h"

template <typename Impl>
class CVideoCodecFacade : public CCodecObject {
public:
    // The attached implementation's codec type; -1 when none is attached.
    int codec_type() const { return impl_ ? impl_->codec_type() : VIDEO_CODEC_TYPE_NONE; }
    Impl* implementation() const { return impl_; }

protected:
    CVideoCodecFacade(JUL_LOG log, const codec_choice& choice)
        : log_(log), auto_(choice.automatic ? 1 : 0), type_(choice.type) {}
    // Stops a started implementation first, so that no worker outlives the handle.
    ~CVideoCodecFacade() override { stop_implementation(); }

    bool started() const { return impl_ && impl_->started(); }

    // Creates the implementation for the current type and starts it with
    // `start`; an automatic choice whose GPU codec fails retries once with
    // software. A failure without fallback leaves the implementation attached.
    template <typename Start>
    int start_implementation(CFTraceVoid& trace, Start start) {
        for (;;) {
            impl_ = make_video_codec(type_, log_, this, static_cast<Impl*>(nullptr));
            if (!impl_) {
                trace.error("new", "OUT_OF_MEMORY");
                return CODEC_ERR_OUT_OF_MEMORY;
            }
            const int result = start(impl_);
            if (result == CODEC_OK) {
                impl_->banner();
                return result;
            }
            if (!auto_ || type_ == VIDEO_CODEC_TYPE_SOFTWARE)
                return result;
            type_ = VIDEO_CODEC_TYPE_SOFTWARE;
            delete impl_;
            impl_ = nullptr;
        }
    }

    void stop_implementation() {
        if (!impl_)
            return;
        impl_->deinitialize();
        delete impl_;
        impl_ = nullptr;
    }

    // Takes the post flag, then the frame flag, and keeps both when `post`
    // succeeds: the worker releases them after the frame's callback.
    template <typename Post>
    int post_under_flags(Post post) {
        if (!try_acquire_busy_flag(impl_->post_flag()))
            return CODEC_ERR_POST_BUSY;
        if (!try_acquire_busy_flag(impl_->frame_flag())) {
            release_busy_flag(impl_->post_flag());
            return CODEC_ERR_FRAME_BUSY;
        }
        const int result = post();
        if (result != CODEC_OK) {
            release_busy_flag(impl_->frame_flag());
            release_busy_flag(impl_->post_flag());
        }
        return result;
    }

    // The fill checks after the handle's own: sizes, format, data, then the
    // frame flag held while `fill` runs.
    template <typename Fill>
    int fill_under_flag(int width, int height, int step, int format, const void* data, Fill fill) {
        if (width <= 0 || height <= 0 || step <= 0)
            return CODEC_ERR_INVALID_SIZE;
        if (format != FRAME_PIXEL_RGB24 && format != FRAME_PIXEL_BGR24)
            return CODEC_ERR_FILL_FORMAT;
        if (!data)
            return CODEC_ERR_NULL_POINTER;
        if (!try_acquire_busy_flag(impl_->frame_flag()))
            return CODEC_ERR_FRAME_BUSY;
        const int result = fill();
        release_busy_flag(impl_->frame_flag());
        return result;
    }

    JUL_LOG log_;
    int auto_;
    int type_;
    Impl* impl_ = nullptr;
};
