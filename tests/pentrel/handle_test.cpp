/*
 * Checks that a handle is accepted while its object lives and its class name fits the kind asked
 * for. The pointers tried are live objects of each kind, null, foreign memory and a freed object,
 * which must be refused by address, without a read.
 */
#include <gtest/gtest.h>

#include <memory>

#include "pentrel/handle_object.h"

namespace {

// Takes its class name from the test. The pointer is kept, not copied, so pass a literal.
struct Named : CHandleObject {
    explicit Named(const char* name) : name_(name) {}
    const char* class_name() const override { return name_; }
    const char* name_;
};

TEST(HandleCheck, AcceptsOnlyLiveObjectsOfTheKind) {
    Named gdi("CGdi"), gl("COpenGL"), labels("CLabelMgr"), path("CPath"), other("CGdiX");
    EXPECT_TRUE(is_renderer_handle(&gdi));
    EXPECT_TRUE(is_renderer_handle(&gl));
    EXPECT_TRUE(is_label_handle(&labels));
    EXPECT_TRUE(is_path_handle(&path));

    EXPECT_FALSE(is_renderer_handle(nullptr));
    EXPECT_FALSE(is_renderer_handle(&labels));  // wrong kind
    EXPECT_FALSE(is_label_handle(&gdi));
    EXPECT_FALSE(is_path_handle(&gdi));
    EXPECT_FALSE(is_renderer_handle(&other));  // names compare exactly
}

TEST(HandleCheck, RefusesForeignAndFreedPointersWithoutReadingThem) {
    auto junk = std::make_unique<unsigned char[]>(64);  // readable, holds no object
    EXPECT_FALSE(is_renderer_handle(junk.get()));
    EXPECT_FALSE(is_path_handle(reinterpret_cast<void*>(0x10)));

    auto* freed = new Named("CPath");
    // Named registers nothing itself, so being accepted here comes from the CHandleObject base,
    // and the refusal below from its destruction.
    EXPECT_TRUE(is_path_handle(freed));
    delete freed;
    EXPECT_FALSE(is_path_handle(freed));  // under ASan a read here would be reported
}

}  // namespace
