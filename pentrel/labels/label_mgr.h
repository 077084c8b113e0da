// CLabelMgr: the object behind a label handle, a locked set of labels keyed by
// the caller's ids with a drawing order; and the registry that keeps managers
// alive while a renderer draws them.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "harnet.h"
#include "pentrel.h"
#include "pentrel/handle_object.h"
#include "pentrel/labels/label.h"
#include "platform/win/sync.h"

class CLabelMgr : public CHandleObject {
public:
    CLabelMgr(bool fixed_size, JUL_LOG log);
    ~CLabelMgr() override;

    const char* class_name() const override { return "CLabelMgr"; }

    bool is_exists(int32_t id);
    // 0-terminated ids; null empties the order. JGL_ERR_NO_LABELS when there
    // is no label.
    int32_t set_order(const int32_t* ids);
    int32_t add(int32_t id, const label_params& params, bool reset, const int32_t* ids);
    // Null-terminated items; answers the number of labels added.
    int32_t add_set(label_set_item* const* items);
    int32_t get_params(int32_t id, label_params* out, bool clone);
    uint32_t count();
    // -1 removes every label.
    int32_t remove(int32_t id);
    int32_t update(int32_t id, const label_params& params);

    render_mode get_render_mode() const { return render_mode_; }
    void set_render_mode(render_mode mode) { render_mode_ = mode; }
    bool fixed_size() const { return fixed_size_; }

    // ---- For the renderers -------------------------------------------------
    // The manager's lock; every method below it expects it held.
    CRITICAL_SECTION* lock() { return &lock_; }
    CLabel* find(int32_t id) const;
    const std::vector<CLabel*>& labels() const { return labels_; }
    const std::vector<int32_t>& order() const { return order_; }
    bool has_timestamp() const;
    // Dirty: set by every change of the labels or their order and by the
    // renderers; they clear it when they have redrawn.
    bool dirty() const { return dirty_; }
    void set_dirty();
    void clear_dirty() { dirty_ = false; }

    // Counts every change, for caches kept outside the lock. Lock-free.
    uint64_t change_count() const { return changes_.load(); }

    // Ordered labels first, in the order's sequence, then the others in the
    // order they were added (so those lie on top). Takes the lock.
    void render_all(int32_t left, int32_t top, int32_t right, int32_t bottom, HDC dc, float scale, bool slot);
    // The label's bound in a slot (see CLabel::get_bound); 41 without such a
    // label, 40 without labels. Takes the lock.
    int32_t get_bound(int32_t id, int32_t out[6], bool slot);
    // Ids and kinds of the labels that the region covers (mode as
    // CLabel::covered_by_region), in drawing order. 40 without labels.
    // Takes the lock.
    int32_t covered_by_region(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t mode, bool slot,
                              std::vector<label_hit_entry>* hits);

private:
    friend CLabelMgr* label_registry_acquire(const void* handle);
    friend void label_registry_release(const void* handle);

    template <typename Visit>
    void for_each_in_draw_order(Visit visit);
    void append_order(const int32_t* ids);
    int32_t make_label(int32_t id, const label_params& params);

    volatile LONG ref_count_ = 1;
    JUL_LOG log_;
    render_mode render_mode_ = 0;
    bool fixed_size_;
    bool dirty_ = true;
    std::atomic<uint64_t> changes_{0};
    CRITICAL_SECTION lock_;
    std::vector<CLabel*> labels_;
    std::vector<int32_t> order_;
};

// Makes the label object for a record's kind and a render mode (0 GDI, 1
// OpenGL) and loads a picture's image. 3 for another mode or out of memory.
int32_t create_label(JUL_LOG log, const label_params& params, render_mode mode, CLabel** out);

// Between library attach (init) and detach (free, which deletes every manager
// still listed).
void label_registry_init();
void label_registry_free();
// False when the manager could not be listed; the caller still owns it then.
bool label_registry_add(CLabelMgr* manager);
// The manager with one more reference, or null for anything not listed.
CLabelMgr* label_registry_acquire(const void* handle);
// Drops one reference; the last one deletes the manager.
void label_registry_release(const void* handle);
// Whether the handle names a live label manager.
bool label_registry_check(const void* handle);

// Holds a registry reference for a scope.
class LabelMgrRef {
public:
    explicit LabelMgrRef(const void* handle) : manager_(label_registry_acquire(handle)) {}
    ~LabelMgrRef() { label_registry_release(manager_); }
    LabelMgrRef(const LabelMgrRef&) = delete;
    LabelMgrRef& operator=(const LabelMgrRef&) = delete;
    CLabelMgr* get() const { return manager_; }
    CLabelMgr* operator->() const { return manager_; }
    CLabelMgr& operator*() const { return *manager_; }
    explicit operator bool() const { return manager_ != nullptr; }

private:
    CLabelMgr* manager_;
};
