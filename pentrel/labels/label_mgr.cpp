/*
 * Keeps a set of labels that it owns, draws and hit-tests them in a chosen order, and keeps a
 * registry that hands out counted references to such managers. A new label is checked, created by
 * create_label, given its id and filled through update, then appended to labels_. The separate id
 * list order_ names those to visit first; the rest follow in the order they were added. The public
 * operations that change or walk these lists hold lock_, while changes that affect the picture go
 * through set_dirty.
 */
#include "pentrel/labels/label_mgr.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/auto_lock.h"
#include "common/trace.h"
#include "pentrel/labels/label_params.h"

namespace {

constexpr size_t kPrefixCapacity = 256;

// Used by add and update, which log their start together with the whole record and so write their
// own end line instead of using a CFTrace.
void end_line(const void* object, JUL_LOG log, const char* name, int32_t result) {
    JUL_Log_PrintA(log, LOG_LEVEL_TRACE, "<0x%p> %s() End, return: %d", object, name, int(result));
}

}  // namespace

CLabelMgr::CLabelMgr(bool fixed_size, JUL_LOG log) : log_(log), fixed_size_(fixed_size) {
    InitializeCriticalSection(&lock_);
}

// Deletes the labels without taking the lock, so no other thread may still be using the manager.
CLabelMgr::~CLabelMgr() {
    for (CLabel* label : labels_)
        delete label;
    DeleteCriticalSection(&lock_);
}

// Expects lock_ to be held, as the scan and the returned pointer are only good while labels_ stays
// unchanged. Ids are unique because both ways of adding test for them first.
CLabel* CLabelMgr::find(int32_t id) const {
    for (CLabel* label : labels_)
        if (label->get_id() == id)
            return label;
    return nullptr;
}

bool CLabelMgr::has_timestamp() const {
    return std::any_of(labels_.begin(), labels_.end(),
                       [](const CLabel* label) { return label->kind() == LABEL_TIMESTAMP; });
}

// The counter rises with each change, while the flag only tells that there was one.
void CLabelMgr::set_dirty() {
    dirty_ = true;
    ++changes_;
}

// Reads ids up to a 0, so 0 itself cannot be listed; a null list adds nothing. Unknown ids are
// dropped and a repeated id keeps its first place: with labels 1, 2 and 3, the list 3, 9, 3, 1, 0
// gives 3, 1.
void CLabelMgr::append_order(const int32_t* ids) {
    for (; ids && *ids; ++ids)
        if (find(*ids) && std::find(order_.begin(), order_.end(), *ids) == order_.end())
            order_.push_back(*ids);
}

bool CLabelMgr::is_exists(int32_t id) {
    bool result = false;
    CFTrace<bool> trace(this, log_, "CLabelMgr::is_exists", &result, LOG_LEVEL_TRACE);
    trace.start("id: %d", id);
    CAutoLock lock(&lock_);
    result = find(id) != nullptr;
    return result;
}

int32_t CLabelMgr::set_order(const int32_t* ids) {
    int32_t result = JGL_OK;
    CFTrace<int> trace(this, log_, "CLabelMgr::set_order", &result, LOG_LEVEL_TRACE);
    trace.start("ids: 0x%p", static_cast<const void*>(ids));
    CAutoLock lock(&lock_);
    // The code is assigned as well as returned because the trace holds the address of result.
    if (labels_.empty())
        return result = JGL_ERR_NO_LABELS;
    // The old order is replaced, not extended. A null or empty list therefore returns to the order
    // of adding.
    order_.clear();
    set_dirty();
    append_order(ids);
    return result;
}

// Makes, fills and appends a label whose record passed the checks.
int32_t CLabelMgr::make_label(int32_t id, const label_params& params) {
    CLabel* label = nullptr;
    if (const int32_t code = create_label(log_, params, render_mode_, &label))
        return code;
    try {
        // Room is made first so that the push_back below cannot throw. Until then nothing has
        // changed in the manager, and a failure only has to delete the new label.
        labels_.reserve(labels_.size() + 1);
    } catch (const std::bad_alloc&) {
        delete label;
        return JGL_ERR_OUT_OF_MEMORY;
    }
    set_dirty();
    label->set_id(id);
    // Stores the record, without which the label would keep its default kind and settings. The
    // returned flag is not needed: a new label is a change in any case.
    label->update(params);
    labels_.push_back(label);
    return JGL_OK;
}

int32_t CLabelMgr::add(int32_t id, const label_params& params, bool reset, const int32_t* ids) {
    char16_t prefix[kPrefixCapacity], suffix[kPrefixCapacity];
    format_w(prefix, kPrefixCapacity, u"<0x%p> CLabelMgr::add() Start, id: %d", static_cast<const void*>(this), id);
    format_w(suffix, kPrefixCapacity, u"reset: %s, ids: 0x%p", reset ? u"true" : u"false",
             static_cast<const void*>(ids));
    label_params_to_string(log_, prefix, params, suffix);
    int32_t result = JGL_OK;
    {
        CAutoLock lock(&lock_);
        // Each step runs only if the one before succeeded, and result keeps the first error. The
        // order is touched last, so a rejected label leaves it as it was.
        if (find(id))
            result = JGL_ERR_LABEL_EXISTS;
        else if (!(result = check_label_params(params)) && !(result = make_label(id, params)) && reset) {
            // Done after the label is in labels_, because append_order drops ids it cannot find
            // and the list may name the new one. Without reset the new label is visited after the
            // ordered ones.
            order_.clear();
            append_order(ids);
        }
    }
    end_line(this, log_, "CLabelMgr::add", result);
    return result;
}

// Takes a null-terminated array and returns how many labels were added. Unusable items are skipped
// and the good ones stay, unlike an all-or-nothing add; order_ is not changed.
int32_t CLabelMgr::add_set(label_set_item* const* items) {
    int32_t added = 0;
    CFTrace<int> trace(this, log_, "CLabelMgr::add_set", &added, LOG_LEVEL_TRACE);
    trace.start("ids: 0x%p", static_cast<const void*>(items));
    CAutoLock lock(&lock_);
    for (int ordinal = 1; items && *items; ++items, ++ordinal) {
        const label_set_item& item = **items;
        // Also catches an id that occurs twice in the same set: the first item is already in
        // labels_, so the second is skipped.
        if (find(item.id)) {
            trace.warning(nullptr, "The %dth Label Id(%d) Already Exists", ordinal, item.id);
            continue;
        }
        if (const int32_t code = check_label_params(item.params)) {
            trace.warning(nullptr, "The %dth Label Parameter Invalid: %d", ordinal, code);
            continue;
        }
        char16_t prefix[kPrefixCapacity];
        format_w(prefix, kPrefixCapacity, u"<0x%p> CLabelMgr::add_set(), id(%dth): %d",
                 static_cast<const void*>(this), ordinal, item.id);
        label_params_to_string(log_, prefix, item.params);
        if (const int32_t code = make_label(item.id, item.params)) {
            trace.error("create_label", "%d", code);
            // Out of memory ends the set, as the items after it would probably fail too. Other
            // errors, such as a picture that does not load, concern this item alone.
            if (code == JGL_ERR_OUT_OF_MEMORY)
                break;
            continue;
        }
        ++added;
    }
    return added;
}

int32_t CLabelMgr::get_params(int32_t id, label_params* out, bool clone) {
    int32_t result = JGL_OK;
    CFTrace<int> trace(this, log_, "CLabelMgr::get_params", &result, LOG_LEVEL_TRACE);
    trace.start("id: %d, clone: %s", id, clone ? "true" : "false");
    CAutoLock lock(&lock_);
    const CLabel* label = find(id);
    result = label ? label->get_params(out, clone) : JGL_ERR_LABEL_EXISTS;
    return result;
}

uint32_t CLabelMgr::count() {
    unsigned result = 0;
    CFTrace<unsigned> trace(this, log_, "CLabelMgr::count", &result, LOG_LEVEL_TRACE);
    trace.start();
    CAutoLock lock(&lock_);
    result = unsigned(labels_.size());
    return result;
}

int32_t CLabelMgr::remove(int32_t id) {
    int32_t result = JGL_OK;
    CFTrace<int> trace(this, log_, "CLabelMgr::remove", &result, LOG_LEVEL_TRACE);
    trace.start("id: %d", id);
    CAutoLock lock(&lock_);
    // The id -1 stands for all labels and succeeds even when there are none.
    if (id == -1) {
        set_dirty();
        for (CLabel* label : labels_)
            delete label;
        labels_.clear();
        order_.clear();
        return result;
    }
    const auto it = std::find_if(labels_.begin(), labels_.end(), [id](CLabel* l) { return l->get_id() == id; });
    if (it == labels_.end())
        return result = JGL_ERR_LABEL_NOT_FOUND;
    CLabel* label = *it;
    labels_.erase(it);
    // The id leaves the order too; otherwise a label added later under the same id would take over
    // the old place.
    order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
    delete label;
    set_dirty();
    return result;
}

int32_t CLabelMgr::update(int32_t id, const label_params& params) {
    char16_t prefix[kPrefixCapacity];
    format_w(prefix, kPrefixCapacity, u"<0x%p> CLabelMgr::update() Start, id: %d", static_cast<const void*>(this),
             id);
    label_params_to_string(log_, prefix, params);
    int32_t result = JGL_OK;
    {
        CAutoLock lock(&lock_);
        // The kind has to match because it decided the class of the object. A valid record that
        // changes nothing visible is accepted without setting the dirty state.
        CLabel* label = find(id);
        if (!label)
            result = JGL_ERR_LABEL_NOT_FOUND;
        else if (label->kind() != params.kind)
            result = JGL_ERR_INVALID_LABEL_KIND;
        else if (!(result = check_label_params(params)) && label->update(params))
            set_dirty();
    }
    end_line(this, log_, "CLabelMgr::update", result);
    return result;
}

// Visits each label once, later ones lying above earlier ones: labels 1, 2, 3 with the order 3, 1
// are visited as 3, 1, 2. The caller holds lock_, and the visitor must not add or remove labels,
// as both lists are being walked.
template <typename Visit>
void CLabelMgr::for_each_in_draw_order(Visit visit) {
    for (int32_t id : order_)
        if (CLabel* label = find(id)) {
            // The mark tells the second pass to pass over this label. That pass clears it again,
            // so all marks are false between walks.
            label->set_mark(true);
            visit(label);
        }
    for (CLabel* label : labels_) {
        if (label->get_mark())
            label->set_mark(false);
        else
            visit(label);
    }
}

void CLabelMgr::render_all(int32_t left, int32_t top, int32_t right, int32_t bottom, HDC dc, float scale,
                           bool slot) {
    // Held for the whole drawing, so other threads wait to change labels until the last one is
    // painted.
    CAutoLock lock(&lock_);
    for_each_in_draw_order([&](CLabel* label) { label->render(left, top, right, bottom, dc, scale, slot); });
}

int32_t CLabelMgr::get_bound(int32_t id, int32_t out[6], bool slot) {
    CAutoLock lock(&lock_);
    CLabel* label = find(id);
    if (!label)
        return JGL_ERR_LABEL_NOT_FOUND;
    // The returned flag is dropped: a label that has no placement in the slot gives JGL_OK with
    // six zeros.
    label->get_bound(out, slot);
    return JGL_OK;
}

// Appends the labels that are hit to hits in draw order, so the topmost comes last. The vector is
// not cleared first, and after an error it keeps the hits found so far.
int32_t CLabelMgr::covered_by_region(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t mode,
                                     bool slot, std::vector<label_hit_entry>* hits) {
    CAutoLock lock(&lock_);
    if (labels_.empty())
        return JGL_ERR_NO_LABELS;
    int32_t result = JGL_OK;
    for_each_in_draw_order([&](CLabel* label) {
        // The walk cannot be stopped from here, so after an error the remaining visits do nothing.
        // It has to finish anyway to clear the marks.
        if (result || !label->covered_by_region(left, top, right, bottom, mode, slot))
            return;
        // Caught inside the visitor: an exception leaving it would skip the second pass and leave
        // marks set, and the next walk would then miss those labels.
        try {
            hits->push_back({label->get_id(), label->kind()});
        } catch (const std::bad_alloc&) {
            result = JGL_ERR_OUT_OF_MEMORY;
        }
    });
    return result;
}

// ---- Registry ----------------------------------------------------------------

namespace {

struct LabelRegistry {
    CRITICAL_SECTION lock;
    std::vector<CLabelMgr*> managers;
};

// Null until label_registry_init succeeds and again after label_registry_free; the add, acquire
// and release functions then do nothing but return.
LabelRegistry* g_registry = nullptr;

}  // namespace

void label_registry_init() {
    if (!g_registry)
        g_registry = new (std::nothrow) LabelRegistry;
}

// Deletes the managers whatever their reference counts are, so pointers from
// label_registry_acquire must not be used afterwards.
void label_registry_free() {
    if (!g_registry)
        return;
    // Detach: no other thread is inside the library any more.
    for (CLabelMgr* manager : g_registry->managers)
        delete manager;
    delete g_registry;
    g_registry = nullptr;
}

// After true the registry will delete the manager; after false it still belongs to the caller. The
// reference count is not raised here.
bool label_registry_add(CLabelMgr* manager) {
    if (!manager || !g_registry)
        return false;
    CAutoLock lock(&g_registry->lock);
    try {
        g_registry->managers.push_back(manager);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

CLabelMgr* label_registry_acquire(const void* handle) {
    if (!handle || !g_registry)
        return nullptr;
    CAutoLock lock(&g_registry->lock);
    // The handle is compared as an address and not dereferenced, so one whose manager has been
    // deleted is just not found.
    for (CLabelMgr* manager : g_registry->managers)
        if (manager == handle) {
            // Counted under the same lock as the search, so a release on another thread cannot
            // delete the manager in between. Each successful acquire needs one release.
            InterlockedIncrement(&manager->ref_count_);
            return manager;
        }
    return nullptr;
}

void label_registry_release(const void* handle) {
    if (!handle || !g_registry)
        return;
    CAutoLock lock(&g_registry->lock);
    auto& managers = g_registry->managers;
    const auto it = std::find(managers.begin(), managers.end(), handle);
    if (it == managers.end())
        return;
    CLabelMgr* manager = *it;
    // From a count of 2 the first release leaves 1 and the second deletes. The entry is erased
    // before the manager goes, still under the lock, so acquire cannot find a dying one.
    if (InterlockedDecrement(&manager->ref_count_) == 0) {
        managers.erase(it);
        delete manager;
    }
}

bool label_registry_check(const void* handle) { return is_label_handle(handle); }
