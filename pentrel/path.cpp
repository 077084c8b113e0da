/*
 * Edits point lists and governs how long they live. A path begins with one reference; the
 * registry's list decides which pointers still count as paths, and one critical section guards
 * both the list and the reference changes. An owner lists its path, a user brackets its work with
 * acquire and release, and the release that brings the count to zero unlists and deletes it.
 * Editing and cloning take no lock here.
 */
#include "pentrel/path.h"

#include <algorithm>
#include <new>

#include "common/auto_lock.h"
#include "platform/win/sync.h"

namespace {

struct PathRegistry {
    CRITICAL_SECTION lock;
    std::vector<CPath*> paths;
};

PathRegistry* g_registry = nullptr;

}  // namespace

CPath::CPath(int32_t limit) : limit_(limit) {}

void CPath::write_point(path_point& point, float x, float y, const path_marker* marker) {
    point.x = x;
    point.y = y;
    point.marker = marker ? *marker : path_marker{};
}

void CPath::append(float x, float y, const path_marker* marker) {
    // A point that cannot be stored is dropped; the path stays as it was.
    try {
        points_.emplace_back();
    } catch (...) {
        return;
    }
    write_point(points_.back(), x, y, marker);
}

void CPath::add(float x, float y, const path_marker* marker) {
    // A limit of -1 means no limit. With limit 3, a fourth point overwrites the third, so the
    // count stays 3 and the path's end follows the newest point.
    if (limit_ == -1 || count() < limit_)
        append(x, y, marker);
    else
        write_point(points_.back(), x, y, marker);
}

void CPath::replace(float x, float y, const path_marker* marker) {
    if (points_.empty())
        append(x, y, marker);
    else
        write_point(points_.back(), x, y, marker);
}

void CPath::increase(float dx, float dy) {
    for (path_point& point : points_) {
        point.x += dx;
        point.y += dy;
    }
}

CPath* CPath::clone() const {
    auto* copy = new (std::nothrow) CPath(limit_);
    if (!copy)
        return nullptr;
    for (const path_point& point : points_)
        copy->add(point.x, point.y, &point.marker);
    return copy;
}

void path_registry_init() {
    if (g_registry)
        return;
    g_registry = new PathRegistry;
    InitializeCriticalSection(&g_registry->lock);
}

void path_registry_free() {
    if (!g_registry)
        return;
    // Detach: no other thread may be inside the library any more.
    for (CPath* path : g_registry->paths)
        delete path;
    DeleteCriticalSection(&g_registry->lock);
    delete g_registry;
    g_registry = nullptr;
}

bool path_registry_add(CPath* path) {
    if (!path || !g_registry)
        return false;
    CAutoLock lock(&g_registry->lock);
    try {
        g_registry->paths.push_back(path);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

CPath* path_registry_acquire(CPath* path) {
    if (!path || !g_registry)
        return nullptr;
    CAutoLock lock(&g_registry->lock);
    auto& paths = g_registry->paths;
    // The pointer is only compared until it is found, so one that is no longer listed is refused
    // without being read. The lock is held through the increment, which keeps a release from
    // deleting the path in between.
    if (std::find(paths.begin(), paths.end(), path) == paths.end())
        return nullptr;
    InterlockedIncrement(&path->ref_count_);
    return path;
}

void path_registry_release(CPath* path) {
    if (!path || !g_registry)
        return;
    CAutoLock lock(&g_registry->lock);
    auto& paths = g_registry->paths;
    auto it = std::find(paths.begin(), paths.end(), path);
    if (it == paths.end())
        return;
    // The initial 1 plus one acquire makes 2; the owner's release leaves 1, and the user's brings
    // 0 and deletes.
    if (InterlockedDecrement(&path->ref_count_) == 0) {
        paths.erase(it);
        delete path;
    }
}
