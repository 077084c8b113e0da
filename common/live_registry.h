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

// Base of the objects a library hands out as handles. Each registers itself
// while alive, so a handle check refuses a null, foreign, freed or wrong-kind
// pointer without reading it. `Family` gives each kind of handle its own set.
template <typename Family>
class LiveObject {
public:
    LiveObject() { live().add(this); }
    virtual ~LiveObject() { live().remove(this); }
    LiveObject(const LiveObject&) = delete;
    LiveObject& operator=(const LiveObject&) = delete;

    virtual const char* class_name() const = 0;

    // True when `handle` is a live object whose class name is in `accepted`.
    static bool accepts(const void* handle, const char* const* accepted) {
        return live().contains(handle) &&
               class_name_accepted(static_cast<const LiveObject*>(handle)->class_name(), accepted);
    }

private:
    static LiveRegistry& live() {
        static LiveRegistry registry;
        return registry;
    }
};
