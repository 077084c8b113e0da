// Point paths: the geometry of shape and eraser labels. Paths are
// reference-counted and live in a process-wide registry, so a label drawing a
// path keeps it alive while its owner lets go of it.
#pragma once
#include <cstdint>
#include <vector>

#include "pentrel.h"
#include "pentrel/handle_object.h"
#include "platform/win/types.h"

struct path_point {
    float x;  // fraction of the drawing area's width
    float y;  // fraction of its height
    path_marker marker;  // all zero when the caller gave none; only drawing reads it
};

class CPath : public CHandleObject {
public:
    explicit CPath(int32_t limit);

    const char* class_name() const override { return "CPath"; }

    int32_t count() const { return static_cast<int32_t>(points_.size()); }
    int32_t limit() const { return limit_; }
    const std::vector<path_point>& points() const { return points_; }

    // Appends; a full path (limit reached) overwrites its last point instead.
    void add(float x, float y, const path_marker* marker);
    // Overwrites the last point; appends to an empty path.
    void replace(float x, float y, const path_marker* marker);
    void increase(float dx, float dy);
    void clear() { points_.clear(); }
    // A new, unregistered path with count 1, or null when out of memory.
    CPath* clone() const;

private:
    friend CPath* path_registry_acquire(CPath* path);
    friend void path_registry_release(CPath* path);

    void append(float x, float y, const path_marker* marker);
    static void write_point(path_point& point, float x, float y, const path_marker* marker);

    volatile LONG ref_count_ = 1;
    int32_t limit_;
    std::vector<path_point> points_;
};

// The registry exists between library attach (init) and detach (free).
void path_registry_init();
// Deletes every listed path whatever its count.
void path_registry_free();
// False when the path could not be listed (null, or out of memory); the
// caller still owns it then.
bool path_registry_add(CPath* path);
// The same path with one more reference, or null when it is not listed.
CPath* path_registry_acquire(CPath* path);
// Drops one reference; the last one deletes the path. Unlisted pointers are ignored.
void path_registry_release(CPath* path);
