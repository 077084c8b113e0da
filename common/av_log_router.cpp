#include "common/av_log_router.h"

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct Owner {
    JUL_LOG log;
    std::string prefix;
};

// Writers of lines hold the lock shared, so a removal waits for a line in
// flight and the owner can then free its log safely.
struct Routes {
    std::shared_mutex mutex;
    std::unordered_map<const void*, Owner> owners;
};

Routes& routes() {
    static Routes* instance = new Routes;  // outlives every static destructor that may log
    return *instance;
}

// libav walks the same chain for its own prefixes; a bounded walk guards
// against a malformed cycle.
constexpr int kMaxParentDepth = 8;

const Owner* find_owner(const Routes& r, void* context) {
    for (int depth = 0; context && depth < kMaxParentDepth; ++depth) {
        if (auto it = r.owners.find(context); it != r.owners.end())
            return &it->second;
        const AVClass* cls = *static_cast<const AVClass**>(context);
        if (!cls || cls->parent_log_context_offset <= 0)
            return nullptr;
        context = *reinterpret_cast<void**>(static_cast<char*>(context) + cls->parent_log_context_offset);
    }
    return nullptr;
}

bool enabled(JUL_LOG log, unsigned level) {
    unsigned mask = 0;
    return level && JUL_Log_GetLevel(log, &mask) == 0 && (mask & level);
}

// libav's formats are C99 printf formats, so they are expanded with the C
// library here, not with Harnet's MSVC-style formatter.
constexpr size_t kStackChars = 4096;

void write_line(const Owner& owner, unsigned level, const char* format, va_list args) {
    char small[kStackChars];
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(small, sizeof small, format, measure);
    va_end(measure);
    if (length <= 0)
        return;
    char* text = small;
    if (size_t(length) >= sizeof small) {
        text = static_cast<char*>(JUL_Alloc(size_t(length) + 1));
        if (!text)
            return;
        std::vsnprintf(text, size_t(length) + 1, format, args);
    }
    // libav ends most lines with a line break; Harnet adds its own.
    size_t end = size_t(length);
    while (end && (text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    if (end) {
        text[end] = '\0';
        JUL_Log_PrintA(owner.log, level, "%s%s", owner.prefix.c_str(), text);
    }
    if (text != small)
        JUL_Free(text);
}

}  // namespace

unsigned av_log_route_level(int av_level) {
    switch (av_level & 0xFF) {  // higher bits carry libav's colour hints
    case AV_LOG_PANIC:
    case AV_LOG_FATAL:
    case AV_LOG_ERROR:
        return LOG_LEVEL_ERROR;
    case AV_LOG_WARNING:
        return LOG_LEVEL_WARNING;
    case AV_LOG_INFO:
        return LOG_LEVEL_INFO;
    case AV_LOG_VERBOSE:
    case AV_LOG_DEBUG:
    case AV_LOG_TRACE:
        return LOG_LEVEL_TRACE;
    default:
        return 0;
    }
}

void av_log_route_callback(void* context, int av_level, const char* format, va_list args) {
    if (!context || !format || av_level < 0)
        return;
    const unsigned level = av_log_route_level(av_level);
    if (!level)
        return;
    Routes& r = routes();
    std::shared_lock lock(r.mutex);
    const Owner* owner = find_owner(r, context);
    if (owner && enabled(owner->log, level))
        write_line(*owner, level, format, args);
}

void av_log_route_install() {
    static std::once_flag installed;
    std::call_once(installed, [] { av_log_set_callback(av_log_route_callback); });
}

void av_log_route_add(const void* context, JUL_LOG log, const char* prefix) {
    av_log_route_install();
    if (!context)
        return;
    Routes& r = routes();
    std::unique_lock lock(r.mutex);
    r.owners[context] = Owner{log, prefix ? prefix : ""};
}

void av_log_route_remove(const void* context) {
    Routes& r = routes();
    std::unique_lock lock(r.mutex);
    r.owners.erase(context);
}
