// Cameras: the list, its references, and the intake of decoded frames.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "common/auto_lock.h"
#include "common/busy_flag.h"
#include "common/trace.h"
#include "pentrel/gdi/camera_record.h"
#include "pentrel/gdi/gdi.h"
#include "pentrel/gdi/renderer_steps.h"
#include "pentrel/video_frame_fit.h"

namespace {

// Makes `copy` hold a w x h picture of `format`, keeping its pixels when they
// already fit. False (and a logged error) when the memory cannot be had.
bool fit_copy(frame_copy& copy, int w, int h, int format, CFTraceVoid& trace) {
    // The copy is shared, so callers hold the camera's source_lock. A frame of the same size and
    // format reuses the buffer, which avoids an allocation per frame.
    if (copy.pixels && copy.width == w && copy.height == h && copy.pixel_format == format)
        return true;
    JUL_Free(copy.pixels);
    // Cleared before the allocation, so that a failure leaves an empty copy and not a freed
    // pointer with its old sizes.
    copy = frame_copy{};
    const int stride = frame_row_bytes(w, frame_bits_per_pixel(format));
    const int size = stride * h;
    copy.pixels = static_cast<uint8_t*>(JUL_Alloc(size_t(size)));
    if (!copy.pixels) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", size);
        return false;
    }
    copy.width = w;
    copy.height = h;
    copy.pixel_format = format;
    copy.stride = stride;
    copy.size = size;
    return true;
}

// The two rows must be separate buffers. 10 20 30 becomes 30 20 10, but in place the first write
// would destroy the 10 before it is read.
void swap_red_blue(uint8_t* to, const uint8_t* from, int pixels) {
    for (int x = 0; x < pixels; ++x, to += 3, from += 3) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
    }
}

}  // namespace

CameraRef CGdi::find_camera(int number) {
    CAutoLock lock(&camera_lock_);
    for (camera_record* camera : cameras_) {
        if (camera->number != number)
            continue;
        // Counted while the list is still locked; otherwise do_remove_camera could drop the last
        // reference between the search and the count. The CameraRef takes over this count and does
        // not add one itself.
        InterlockedIncrement(&camera->references);
        return CameraRef(camera);
    }
    return CameraRef();
}

// Lets callers go through the cameras without holding camera_lock_ meanwhile. A camera removed
// after the snapshot stays valid until the snapshot is gone.
std::vector<CameraRef> CGdi::snapshot_cameras() {
    CAutoLock lock(&camera_lock_);
    std::vector<CameraRef> cameras;
    cameras.reserve(cameras_.size());
    for (camera_record* camera : cameras_) {
        InterlockedIncrement(&camera->references);
        cameras.emplace_back(camera);
    }
    return cameras;
}

bool CGdi::has_camera(int number) {
    CAutoLock lock(&camera_lock_);
    return std::any_of(cameras_.begin(), cameras_.end(), [&](camera_record* c) { return c->number == number; });
}

// Fills in a record that is not in the list yet, so no lock is needed. Callers finish setting it
// up and then pass it to append_camera.
camera_record* CGdi::make_camera(int number, bool inside, HWND window, COLORREF background, const camera_sizes& sizes,
                                 CFTraceVoid& trace) {
    auto* camera = new_record<camera_record>(trace);
    if (!camera)
        return nullptr;
    camera->number = number;
    camera->inside = inside;
    camera->window = window;
    camera->background = background;
    camera->capture_width = sizes.capture_width;
    camera->capture_height = sizes.capture_height;
    camera->frame_width = sizes.frame_width;
    camera->frame_height = sizes.frame_height;
    return camera;
}

// Takes over the record in either case: the list keeps its first reference, or a duplicate number
// releases it. Callers must not use the pointer after a failure.
int CGdi::append_camera(camera_record* camera) {
    {
        CAutoLock lock(&camera_lock_);
        // The test and the push share one lock, so two threads adding the same number cannot both
        // succeed. has_camera takes camera_lock_ again on this thread, so that lock has to be
        // re-entrant.
        if (!has_camera(camera->number)) {
            cameras_.push_back(camera);
            return JGL_OK;
        }
    }
    pentrel::gdi::release_camera(camera);
    return JGL_ERR_CAMERA_EXISTS;
}

int CGdi::do_add_camera(int number, bool bInside, HWND hWnd, d3d9_shared_surface* shared, COLORREF clrBkg,
                        CFTraceVoid& trace) {
    // An early way out that saves building a record; append_camera makes the binding check.
    if (has_camera(number))
        return JGL_ERR_CAMERA_EXISTS;
    if (shared->source_kind != 0) {
        trace.error(nullptr, "Hardware decode does not allow GDI+ rendering");
        return JGL_ERR_SHARED_SURFACE;
    }
    const video_frame* frame = shared->frame;
    // The sizes are read from the frame here, so the caller must pass a shared surface whose frame
    // is already set. The actual sizes become the capture size, the others the size that later
    // frames have to match.
    const camera_sizes sizes{frame->actual_width, frame->actual_height, frame->width, frame->height};
    camera_record* camera = make_camera(number, bInside, hWnd, clrBkg, sizes, trace);
    if (!camera)
        return JGL_ERR_OUT_OF_MEMORY;
    // Set before append_camera, because other threads can find the record as soon as it is in the
    // list.
    camera->source = shared;
    camera->source_frame = shared->frame;
    return append_camera(camera);
}

int CGdi::do_clone_camera(int srcNumber, int dstNumber, bool bInside, HWND hWnd, COLORREF clrBkg,
                          CFTraceVoid& trace) {
    const CameraRef source = find_camera(srcNumber);
    if (!source)
        return JGL_ERR_CAMERA_NOT_FOUND;
    const camera_sizes sizes{source->capture_width, source->capture_height, source->frame_width,
                             source->frame_height};
    camera_record* camera = make_camera(dstNumber, bInside, hWnd, clrBkg, sizes, trace);
    if (!camera)
        return JGL_ERR_OUT_OF_MEMORY;
    // The parent is kept as a number, not a reference, so a clone does not keep its parent alive.
    // copy_parent_frame looks it up anew for each frame. An occupied dstNumber, srcNumber itself
    // included, is refused by append_camera.
    camera->parent = srcNumber;
    return append_camera(camera);
}

int CGdi::do_set_main_camera(int number) {
    // -1 matches no camera in the usual numbering and is let through to clear the main mark
    // everywhere.
    if (number != -1 && !has_camera(number))
        return JGL_ERR_CAMERA_NOT_FOUND;
    CAutoLock lock(&camera_lock_);
    for (camera_record* camera : cameras_) {
        // The settings lock is taken inside camera_lock_. Code that needs both has to keep this
        // order, or two threads could block each other.
        CAutoLock settings(&camera->settings_lock);
        camera->main = camera->number == number;
    }
    return JGL_OK;
}

int CGdi::do_remove_camera(int number) {
    int result = JGL_OK;
    // Takes over the list's references; a render or update holding one
    // finishes with the record.
    std::vector<CameraRef> removed;
    // Declared after `removed`, so it is destroyed first: the references are dropped, and a record
    // perhaps deleted, only once the list is unlocked.
    CAutoLock lock(&camera_lock_);
    if (number == -1) {
        for (camera_record* camera : cameras_)
            removed.emplace_back(camera);
        cameras_.clear();
        return result;
    }
    const auto found =
        std::find_if(cameras_.begin(), cameras_.end(), [&](camera_record* c) { return c->number == number; });
    if (found == cameras_.end()) {
        // Removing from an empty list counts as done. An unknown number is an error only while
        // other cameras exist.
        if (!cameras_.empty())
            result = JGL_ERR_CAMERA_NOT_FOUND;
    } else {
        removed.emplace_back(*found);
        cameras_.erase(found);
    }
    return result;
}

bool CGdi::holds_camera(int number) {
    CAutoLock lock(&camera_lock_);
    // -1 asks whether there is a camera at all. find_camera locks again under this lock, and its
    // reference is dropped at once.
    return number == -1 ? !cameras_.empty() : bool(find_camera(number));
}

void CGdi::update_camera_frame(camera_record* camera, video_frame* frame) {
    CFTraceVoid trace(owner_, log_, "CGdi::update_camera_frame", LOG_LEVEL_TRACE);
    trace.start();
    const int w = camera->frame_width, h = camera->frame_height;
    // A clone takes its picture from the parent's copy and ignores the frame passed in.
    if (camera->parent >= 1) {
        copy_parent_frame(camera, trace);
        return;
    }
    if (!frame)
        return;
    // Once this succeeds the frame is held through its frame_flag, so each way out below has to
    // release the flag.
    if (!take_new_frame(frame, camera->number, trace))
        return;
    if (!frame_fits_camera(*frame, w, h, camera->number, trace)) {
        release_busy_flag(frame->frame_flag);
        return;
    }
    {
        CAutoLock lock(&camera->source_lock);
        frame_copy& copy = camera->source_copy;
        // RGB rows are kept as BGR, so that every copy draws the same way.
        const bool rgb = frame->pixel_format == FRAME_PIXEL_RGB24;
        if (fit_copy(copy, w, h, rgb ? FRAME_PIXEL_BGR24 : frame->pixel_format, trace)) {
            // Copied row by row, since the frame's stride may differ from the copy's.
            for (int y = 0; y < h; ++y) {
                uint8_t* to = copy.pixels + size_t(y) * copy.stride;
                const uint8_t* from = frame->data + size_t(y) * frame->stride;
                if (rgb)
                    swap_red_blue(to, from, w);
                else
                    std::memcpy(to, from, size_t(copy.stride));
            }
            // Set only after the rows are complete and still under source_lock. Clones and
            // do_capture test this flag before they use the picture.
            InterlockedExchange(&camera->frame_updated, 1);
        }
    }
    release_busy_flag(frame->frame_flag);
}

void CGdi::copy_parent_frame(camera_record* camera, CFTraceVoid& trace) {
    const CameraRef parent = find_camera(camera->parent);
    if (!parent) {
        trace.warning(nullptr, "The parent(%d) camera of %dth camera is not existed", camera->parent, camera->number);
        return;
    }
    // Only says that a picture was once stored. The pixels are tested again under the locks,
    // because a failed fit_copy can empty the copy while the flag is still 1.
    if (InterlockedRead(&parent->frame_updated) == 0) {
        trace.warning(nullptr, "The parent(%d) of %dth camera frame is not updated", camera->parent, camera->number);
        return;
    }
    {
        // Two clones may name each other as parents; one lock order for both.
        std::scoped_lock locks(camera->source_lock.mutex, parent->source_lock.mutex);
        const frame_copy& from = parent->source_copy;
        frame_copy& copy = camera->source_copy;
        const int w = camera->frame_width, h = camera->frame_height;
        if (!from.pixels || from.width != w || from.height != h) {
            trace.warning(nullptr, "The parent(%d) of %dth camera frame does not fit: %dx%d", camera->parent,
                          camera->number, from.width, from.height);
        } else if (fit_copy(copy, w, h, from.pixel_format, trace)) {
            // Same size and format mean the same stride, so the whole picture goes in one block.
            // Nothing is scaled here, which is why a parent of another size was turned away above.
            std::memcpy(copy.pixels, from.pixels, size_t(copy.size));
            InterlockedExchange(&camera->frame_updated, 1);
        }
    }
}
