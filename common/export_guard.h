// The one shape of every library export: the handle check first, then the
// argument checks in their fixed order (the first failing one decides), then
// one call; no exception crosses the boundary.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <utility>

// One argument check: when `ok` is false the export answers `code`.
struct ArgCheck {
    bool ok;
    int32_t code;
};

// A handle resolved to its object for the length of one call. `Ref` is built
// from the handle, tests false for anything that is not a live handle of its
// kind (without reading it), and gives the object by `*`; a counted reference
// keeps the object alive until the call returns.
template <typename Ref>
class ExportGuard {
public:
    constexpr ExportGuard(int32_t invalid_handle, int32_t exception)
        : invalid_handle_(invalid_handle), exception_(exception) {}

    template <typename Call>
    int32_t operator()(void* handle, std::initializer_list<ArgCheck> checks, Call&& call) const {
        try {
            const Ref object(handle);
            if (!object)
                return invalid_handle_;
            for (const ArgCheck& check : checks)
                if (!check.ok)
                    return check.code;
            return std::forward<Call>(call)(*object);
        } catch (...) {
            return exception_;
        }
    }

    template <typename Call>
    int32_t operator()(void* handle, Call&& call) const {
        return (*this)(handle, {}, std::forward<Call>(call));
    }

private:
    int32_t invalid_handle_;
    int32_t exception_;
};

// The Ref of objects whose lifetime the caller owns: a checked plain pointer.
template <typename Object, Object* (*Resolve)(void*)>
class PlainRef {
public:
    explicit PlainRef(void* handle) : object_(Resolve(handle)) {}
    explicit operator bool() const { return object_ != nullptr; }
    Object& operator*() const { return *object_; }

private:
    Object* object_;
};
