// The set of live objects of one handle kind. Handle checks test membership
// before touching a pointer, so a null, foreign or freed pointer is refused
// without being read.
#pragma once
#include <cstring>
#include <mutex>
#include <unordered_set>

class LiveRegistry {
public:
    void add(const void* object) {
        std::lock_guard lock(mutex_);
        objects_.insert(object);
    }
    void remove(const void* object) {
        std::lock_guard lock(mutex_);
        objects_.erase(object);
    }
    bool contains(const void* object) const {
        if (!object)
            return false;
        std::lock_guard lock(mutex_);
        return objects_.count(object) != 0;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_set<const void*> objects_;
};

// True when `name` equals one entry of a null-terminated table of class names.
inline bool class_name_accepted(const char* name, const char* const* accepted) {
    if (!name)
        return false;
    for (; *accepted; ++accepted)
        if (std::strcmp(name, *accepted) == 0)
            return true;
    return false;
}
