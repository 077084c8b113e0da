// libav's log callback is process-wide, so every library of the family shares
// this one router (a shared object): each owner registers the libav contexts it
// creates, and a libav line reaches the Harnet log of the context's owner, or
// of the nearest registered parent context, with the owner's prefix in front.
#pragma once
#include "harnet.h"

#define AVLOG_API __attribute__((visibility("default")))

// Makes the router libav's log callback; libav's lines about contexts nobody
// registered are dropped from then on. av_log_route_add does it too.
AVLOG_API void av_log_route_install();

// Starts sending `context`'s lines (an AVFormatContext, AVCodecContext or any
// struct whose first member is its AVClass pointer) to `log` as
// "<prefix><text>". Registering a context again replaces its owner.
AVLOG_API void av_log_route_add(const void* context, JUL_LOG log, const char* prefix);

// Stops routing `context`. On return no line is being written for it, so the
// owner may free the context and its log.
AVLOG_API void av_log_route_remove(const void* context);

// The Harnet level for a libav level: panic, fatal and error LOG_LEVEL_ERROR,
// warning LOG_LEVEL_WARNING, information LOG_LEVEL_INFO, verbose, debug and
// trace LOG_LEVEL_TRACE; 0 for any other level.
AVLOG_API unsigned av_log_route_level(int av_level);

// libav's callback itself; installed by av_log_route_add.
AVLOG_API void av_log_route_callback(void* context, int av_level, const char* format, va_list args);
