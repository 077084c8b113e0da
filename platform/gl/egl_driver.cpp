/*
 * Backs a window's drawable with an EGL pbuffer and shows a frame by reading that surface back
 * into memory and handing it to the window. egl() opens the display and lists the usable configs
 * once; pixel format numbers index that list. A drawable needs a format, which also creates its
 * surface, before make_context accepts it. make_current then refits the surface to the window, and
 * swap_buffers copies it out. Failures pass through fail(), which keeps a per-thread code for
 * last_error().
 */
#include "platform/gl/egl_driver.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <tuple>
#include <vector>

#include "platform/win/window.h"

namespace platform::gl {

// Handed out by get_dc and owned by the caller until release_dc. A format of 0 with EGL_NO_SURFACE
// means that set_pixel_format has not succeeded yet.
class Drawable {
public:
    HWND hwnd = nullptr;
    int format = 0;
    EGLSurface surface = EGL_NO_SURFACE;
    int width = 0;  // the surface's size
    int height = 0;
};

class Context {
public:
    EGLContext context = EGL_NO_CONTEXT;
};

namespace {

// Config attributes are read once into this record, so choosing a format later needs no EGL
// queries.
struct format_info {
    EGLConfig config;
    int red, green, blue, alpha, depth, stencil, sample_buffers, samples;
    // Alpha is left out: a config with 8 bits in each of four channels reports 24.
    int color_bits() const { return red + green + blue; }
};

struct egl_state {
    EGLDisplay display = EGL_NO_DISPLAY;
    std::vector<format_info> formats;  // pixel format n is formats[n - 1]
};

// Holds this thread's latest failure; a successful call leaves it unchanged.
thread_local int t_last_error = EGL_SUCCESS;
// Per thread, because EGL also tracks the current context per thread.
thread_local Context* t_current = nullptr;
std::atomic<int> g_live_contexts{0};

// Returns false so that a caller can record and return in one statement; functions returning a
// pointer or number add nullptr or 0 with the comma operator.
bool fail(int error) {
    t_last_error = error;
    return false;
}

// A query that fails leaves 0, which the filter in egl() then rejects for the type attributes.
int attribute(EGLDisplay display, EGLConfig config, EGLint name) {
    EGLint value = 0;
    eglGetConfigAttrib(display, config, name, &value);
    return value;
}

EGLDisplay open_display() {
    // Surfaceless needs neither a display server nor a GPU; elsewhere the
    // default display serves.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLDisplay display = EGL_NO_DISPLAY;
    // The client string is null where EGL has no client extensions, so it is tested before the
    // search.
    if (client && std::strstr(client, "EGL_MESA_platform_surfaceless"))
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        return EGL_NO_DISPLAY;
    return display;
}

// The display and its OpenGL-capable off-screen configs, opened once for the
// process and kept to its end.
const egl_state& egl() {
    static egl_state state;
    static std::once_flag once;
    std::call_once(once, [] {
        // If the display cannot be opened, the list stays empty and no later call tries again,
        // since call_once has completed.
        state.display = open_display();
        if (state.display == EGL_NO_DISPLAY)
            return;
        EGLint count = 0;
        // The first call, without an array, asks only for the count; the second may deliver fewer,
        // so the vector is cut to what was written.
        eglGetConfigs(state.display, nullptr, 0, &count);
        std::vector<EGLConfig> configs(static_cast<size_t>(std::max(count, 0)));
        eglGetConfigs(state.display, configs.data(), count, &count);
        configs.resize(static_cast<size_t>(std::max(count, 0)));
        for (EGLConfig config : configs) {
            const EGLDisplay d = state.display;
            // The first two attributes are bit masks and need a bit test; the colour buffer type
            // is a single value and is compared whole.
            if (!(attribute(d, config, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT) ||
                !(attribute(d, config, EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT) ||
                attribute(d, config, EGL_COLOR_BUFFER_TYPE) != EGL_RGB_BUFFER)
                continue;
            // The values fill format_info by position, so this order must match its field order.
            state.formats.push_back({config, attribute(d, config, EGL_RED_SIZE), attribute(d, config, EGL_GREEN_SIZE),
                                     attribute(d, config, EGL_BLUE_SIZE), attribute(d, config, EGL_ALPHA_SIZE),
                                     attribute(d, config, EGL_DEPTH_SIZE), attribute(d, config, EGL_STENCIL_SIZE),
                                     attribute(d, config, EGL_SAMPLE_BUFFERS), attribute(d, config, EGL_SAMPLES)});
        }
    });
    return state;
}

// With 12 formats, 1 to 12 are valid and format 1 is formats[0]; 0 and 13 give nullptr. The
// pointer stays valid because the list does not change once egl() has filled it.
const format_info* format_at(int format) {
    const auto& formats = egl().formats;
    if (format < 1 || static_cast<size_t>(format) > formats.size())
        return nullptr;
    return &formats[static_cast<size_t>(format) - 1];
}

// What an extended request asks for; each is a minimum.
struct minimums {
    // An attribute missing from the request stays 0 and so rules out no format.
    int color = 0, alpha = 0, depth = 0, sample_buffers = 0, samples = 0;
};

// The list holds name and value pairs ended by a 0 name; a null list counts as empty. An unknown
// name fails the whole request instead of being skipped.
bool parse_attributes(const int* list, minimums* out) {
    for (; list && list[0]; list += 2) {
        const int value = list[1];
        switch (list[0]) {
        case WGL_DRAW_TO_WINDOW_ARB:  // windows draw through an off-screen surface
        case WGL_SUPPORT_OPENGL_ARB:  // every listed format does
        case WGL_DOUBLE_BUFFER_ARB:   // presenting copies the surface out
            break;
        case WGL_PIXEL_TYPE_ARB:
            if (value != WGL_TYPE_RGBA_ARB)
                return false;
            break;
        case WGL_COLOR_BITS_ARB: out->color = value; break;
        case WGL_ALPHA_BITS_ARB: out->alpha = value; break;
        case WGL_DEPTH_BITS_ARB: out->depth = value; break;
        case WGL_SAMPLE_BUFFERS_ARB: out->sample_buffers = value; break;
        case WGL_SAMPLES_ARB: out->samples = value; break;
        default: return false;
        }
    }
    return true;
}

// The window's client size, at least 1 x 1.
void client_size(HWND hwnd, int* width, int* height) {
    // The floor of 1 keeps the pixel buffers in swap_buffers from being empty when the client area
    // has no width or height.
    RECT client{};
    GetClientRect(hwnd, &client);
    *width = std::max<int>(client.right - client.left, 1);
    *height = std::max<int>(client.bottom - client.top, 1);
}

// Gives the drawable a surface of its window's client size.
bool make_surface(Drawable* dc, EGLConfig config) {
    int width = 0, height = 0;
    client_size(dc->hwnd, &width, &height);
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    const EGLSurface surface = eglCreatePbufferSurface(egl().display, config, size);
    if (surface == EGL_NO_SURFACE)
        return false;
    // The old surface goes only after the new one exists, so a failed resize leaves the drawable
    // with its former surface and size. EGL delays the actual release while a surface is still
    // current.
    if (dc->surface != EGL_NO_SURFACE)
        eglDestroySurface(egl().display, dc->surface);
    dc->surface = surface;
    dc->width = width;
    dc->height = height;
    return true;
}

// A window that was resized since its surface was made gets a new surface,
// as a real window's back buffer follows its client area.
void follow_window_size(Drawable* dc) {
    int width = 0, height = 0;
    client_size(dc->hwnd, &width, &height);
    const format_info* f = format_at(dc->format);
    // If this fails, the recorded size still differs from the window's, so the next make_current
    // tries again.
    if (f && (width != dc->width || height != dc->height))
        make_surface(dc, f->config);
}

}  // namespace

// The new drawable has no format or surface yet; set_pixel_format must follow before a context can
// be made.
Drawable* EglDriver::get_dc(HWND hwnd) {
    if (!IsWindow(hwnd))
        return fail(EGL_BAD_NATIVE_WINDOW), nullptr;
    if (egl().display == EGL_NO_DISPLAY)
        return fail(EGL_NOT_INITIALIZED), nullptr;
    auto* dc = new (std::nothrow) Drawable;
    if (!dc)
        return fail(EGL_BAD_ALLOC), nullptr;
    dc->hwnd = hwnd;
    return dc;
}

void EglDriver::release_dc(HWND, Drawable* dc) {
    if (!dc)
        return;
    if (dc->surface != EGL_NO_SURFACE)
        eglDestroySurface(egl().display, dc->surface);
    delete dc;
}

// The closest plain (not multisampled) format, as ChoosePixelFormat picks it.
int EglDriver::choose_pixel_format(Drawable* dc, const PixelFormatDescriptor* request) {
    if (!dc || !request)
        return fail(EGL_BAD_PARAMETER), 0;
    const auto& formats = egl().formats;
    // Tuples compare from left to right, so colour outweighs depth, then alpha, then stencil. For
    // a request of 24 colour and 32 depth bits, a 24/24 format scores (0, 8, ...) and beats a
    // 30/32 one at (6, 0, ...).
    auto distance = [&](const format_info& f) {
        return std::make_tuple(std::abs(f.color_bits() - request->color_bits),
                               std::abs(f.depth - request->depth_bits), std::abs(f.alpha - request->alpha_bits),
                               std::abs(f.stencil - request->stencil_bits));
    };
    int best = 0;
    for (size_t i = 0; i < formats.size(); ++i) {
        if (formats[i].sample_buffers)
            continue;
        // The strict comparison keeps the earlier format on a tie, and best == 0 is tested first
        // so that formats[best - 1] is never read without a candidate.
        if (!best || distance(formats[i]) < distance(formats[best - 1]))
            best = static_cast<int>(i) + 1;
    }
    return best ? best : (fail(EGL_BAD_MATCH), 0);
}

// Success returns the number of formats, not the one described. A null out asks for that count
// alone, but format must still be valid.
int EglDriver::describe_pixel_format(Drawable* dc, int format, unsigned size, PixelFormatDescriptor* out) {
    const format_info* f = format_at(format);
    if (!dc || !f || (out && size < sizeof(PixelFormatDescriptor)))
        return fail(EGL_BAD_PARAMETER), 0;
    if (out) {
        *out = {};
        out->size = sizeof(PixelFormatDescriptor);
        out->version = 1;
        out->flags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        out->pixel_type = PFD_TYPE_RGBA;
        out->color_bits = static_cast<uint8_t>(f->color_bits());
        out->red_bits = static_cast<uint8_t>(f->red);
        out->green_bits = static_cast<uint8_t>(f->green);
        out->blue_bits = static_cast<uint8_t>(f->blue);
        out->alpha_bits = static_cast<uint8_t>(f->alpha);
        out->depth_bits = static_cast<uint8_t>(f->depth);
        out->stencil_bits = static_cast<uint8_t>(f->stencil);
        out->layer_type = PFD_MAIN_PLANE;
    }
    return static_cast<int>(egl().formats.size());
}

bool EglDriver::set_pixel_format(Drawable* dc, int format, const PixelFormatDescriptor*) {
    const format_info* f = format_at(format);
    if (!dc || !f)
        return fail(EGL_BAD_PARAMETER);
    // Setting the same format again keeps the existing surface and its contents.
    if (dc->format == format)
        return true;
    // A new format replaces the surface, so a failed multisampled attempt
    // does not block the plain one that follows it.
    if (dc->surface != EGL_NO_SURFACE) {
        eglDestroySurface(egl().display, dc->surface);
        dc->surface = EGL_NO_SURFACE;
        // Back to 0, so that make_context refuses this drawable if make_surface fails below.
        dc->format = 0;
    }
    if (!make_surface(dc, f->config))
        return fail(eglGetError());
    dc->format = format;
    return true;
}

namespace {

// Profile attributes exist from EGL 1.5 on, which epoxy reports as 15, or with the extension;
// without either, make_context passes no attributes.
bool can_choose_profile() {
    const EGLDisplay display = egl().display;
    return epoxy_egl_version(display) >= 15 || epoxy_has_egl_extension(display, "EGL_KHR_create_context");
}

Context* make_context(Drawable* dc, Context* share) {
    // The context must use the config the drawable's surface was made with, so a drawable without
    // a format is refused.
    const format_info* f = dc ? format_at(dc->format) : nullptr;
    if (!f)
        return fail(EGL_BAD_MATCH), nullptr;
    auto* context = new (std::nothrow) Context;
    if (!context)
        return fail(EGL_BAD_ALLOC), nullptr;
    // The bound API is per-thread state that starts as OpenGL ES, so it is set before each context
    // creation.
    eglBindAPI(EGL_OPENGL_API);
    // The renderers draw with the fixed-function pipeline beside shaders.
    const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                    EGL_NONE};
    context->context = eglCreateContext(egl().display, f->config, share ? share->context : EGL_NO_CONTEXT,
                                        can_choose_profile() ? compatibility : nullptr);
    if (context->context == EGL_NO_CONTEXT) {
        delete context;
        return fail(eglGetError()), nullptr;
    }
    ++g_live_contexts;
    return context;
}

}  // namespace

Context* EglDriver::create_context(Drawable* dc, Context* share) { return make_context(dc, share); }

bool EglDriver::delete_context(Context* context) {
    if (!context)
        return fail(EGL_BAD_CONTEXT);
    // Clears only the calling thread's record, so that current_context() does not return a freed
    // pointer here.
    if (t_current == context)
        t_current = nullptr;
    // The wrapper is freed and the count lowered even if EGL reports an error, so the caller must
    // drop the pointer whatever the result.
    const bool destroyed = eglDestroyContext(egl().display, context->context);
    delete context;
    --g_live_contexts;
    return destroyed ? true : fail(eglGetError());
}

bool EglDriver::make_current(Drawable* dc, Context* context) {
    if (egl().display == EGL_NO_DISPLAY)
        return fail(EGL_NOT_INITIALIZED);
    eglBindAPI(EGL_OPENGL_API);
    bool made;
    // Two nulls release the current context; one null without the other is a mismatch.
    if (!dc && !context)
        made = eglMakeCurrent(egl().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    else if (!dc || !context)
        return fail(EGL_BAD_MATCH);
    else {
        // Resizing comes before binding, so that the context is bound to the new surface rather
        // than the one being replaced.
        follow_window_size(dc);
        made = eglMakeCurrent(egl().display, dc->surface, dc->surface, context->context);
    }
    if (!made)
        return fail(eglGetError());
    // Reached only on success; a failed call keeps the earlier record.
    t_current = context;
    return true;
}

Context* EglDriver::current_context() { return t_current; }

bool EglDriver::swap_buffers(Drawable* dc) {
    // glReadPixels reads through the current context, so one must be bound on this thread.
    if (!dc || dc->surface == EGL_NO_SURFACE || !t_current)
        return fail(EGL_BAD_SURFACE);
    // Four bytes per BGRA pixel: a width of 200 gives 800. The stride is a multiple of 4, so the
    // pack alignment below adds no padding.
    const int stride = dc->width * 4;
    std::vector<uint8_t> rows(size_t(stride) * size_t(dc->height));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, dc->width, dc->height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    // GL's first row is the bottom one; windows take theirs top-down.
    std::vector<uint8_t> picture(rows.size());
    // With a height of 3, picture row 0 takes GL row 2, and row 2 takes GL row 0.
    for (int y = 0; y < dc->height; ++y)
        std::memcpy(&picture[size_t(y) * size_t(stride)], &rows[size_t(dc->height - 1 - y) * size_t(stride)],
                    size_t(stride));
    platform::Picture shown;
    shown.bits = picture.data();
    shown.width = dc->width;
    shown.height = dc->height;
    shown.stride = stride;
    shown.bits_per_pixel = 32;
    // shown.bits points into picture, which is freed on return, so present must not keep the
    // pointer. A false result from with_live becomes the bad window error.
    return Window::with_live(dc->hwnd, [&](Window& window) { window.present(shown); }) || fail(EGL_BAD_NATIVE_WINDOW);
}

// Zero means success. The version query needs a current context, which initialise_extension_loader
// sets up first.
unsigned EglDriver::init_extension_loader() {
    // libepoxy resolves entry points lazily; it only needs a GL it can see.
    return epoxy_gl_version() > 0 ? 0u : 1u;
}

bool EglDriver::has_extension(const char* name) {
    const egl_state& state = egl();
    if (!name || state.display == EGL_NO_DISPLAY)
        return false;
    if (std::strcmp(name, "WGL_ARB_pixel_format") == 0)
        return true;
    // Reported only if some listed config has sample buffers, so callers can skip a multisampled
    // request that could not match.
    if (std::strcmp(name, "WGL_ARB_multisample") == 0)
        return std::any_of(state.formats.begin(), state.formats.end(),
                           [](const format_info& f) { return f.sample_buffers > 0; });
    if (std::strcmp(name, "WGL_ARB_create_context") == 0)
        return epoxy_egl_version(state.display) >= 15 ||
               epoxy_has_egl_extension(state.display, "EGL_KHR_create_context");
    return false;
}

bool EglDriver::choose_pixel_format_arb(Drawable* dc, const int* int_attributes, const float* float_attributes,
                                        unsigned max_formats, int* formats, unsigned* count) {
    minimums want;
    // A float list is accepted only when null or empty, that is, starting with 0.
    if (!dc || !formats || !count || (float_attributes && float_attributes[0]) ||
        !parse_attributes(int_attributes, &want))
        return fail(EGL_BAD_ATTRIBUTE);
    // Each entry pairs a sort key with its format number. Asked for 24 colour bits and 4 samples,
    // a 24-bit format with 4 samples gets (0, 0, ...) and comes before one with 8 at (0, 4, ...).
    std::vector<std::pair<std::tuple<int, int, int, int, int>, int>> matches;
    const auto& all = egl().formats;
    for (size_t i = 0; i < all.size(); ++i) {
        const format_info& f = all[i];
        if (f.color_bits() < want.color || f.alpha < want.alpha || f.depth < want.depth ||
            f.sample_buffers < want.sample_buffers || f.samples < want.samples)
            continue;
        // Closest first: the fewest bits and samples beyond those asked for.
        matches.push_back({{f.color_bits() - want.color, f.samples - want.samples, f.alpha - want.alpha,
                            f.depth - want.depth, f.stencil},
                           static_cast<int>(i) + 1});
    }
    // Only the key is compared, and the stable sort leaves equal formats in list order.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    *count = static_cast<unsigned>(std::min<size_t>(matches.size(), max_formats));
    // The count is already capped: five matches with max_formats 1 give a count of 1 and write one
    // number.
    for (unsigned i = 0; i < *count; ++i)
        formats[i] = matches[i].second;
    // Finding no match is still a success, with *count at 0, so callers must check the count
    // before using formats.
    return true;
}

Context* EglDriver::create_context_attribs_arb(Drawable* dc, Context* share, const int* attributes) {
    if (attributes && attributes[0])  // only the driver's default context is asked for
        return fail(EGL_BAD_ATTRIBUTE), nullptr;
    return make_context(dc, share);
}

int EglDriver::last_error() { return t_last_error; }

namespace {
// Not owned: whoever installs a driver keeps it alive while it is installed. Null brings back the
// built-in EglDriver.
WglDriver* g_installed = nullptr;
}  // namespace

WglDriver& wgl_driver() {
    static EglDriver egl_driver;
    return g_installed ? *g_installed : egl_driver;
}

void set_wgl_driver(WglDriver* driver) { g_installed = driver; }

int live_context_count() { return g_live_contexts.load(); }

}  // namespace platform::gl
