/*
 * Drives paths and labels through the exported functions, where a handle is checked before the
 * other arguments are looked at. Plain calls answer 0 or a positive error code, calls that return
 * a count answer the negated code, and calls that return a handle answer null. Deleting through
 * the address of a handle sets it to null on success and leaves it alone on failure. The last test
 * runs calls and a delete on two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pentrel.h"
#include "tests/pentrel/label_fixtures.h"

using namespace labels_test;

namespace {

TEST(PathExports, CreateCountAndClone) {
    // Capacities of 0 and -2 are refused, while -1, used by the tests below, is accepted.
    EXPECT_EQ(Path_Create(0), nullptr);
    EXPECT_EQ(Path_Create(-2), nullptr);
    path_handle path = Path_Create(2);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(Path_Count(path), 0);
    EXPECT_EQ(Path_Add(path, 0.1f, 0.1f, nullptr), 0);
    EXPECT_EQ(Path_Add(path, 0.2f, 0.2f, nullptr), 0);
    EXPECT_EQ(Path_Add(path, 0.3f, 0.3f, nullptr), 0);  // full: the last point follows
    EXPECT_EQ(Path_Count(path), 2);
    EXPECT_EQ(Path_Replace(path, 0.4f, 0.4f, nullptr), 0);
    EXPECT_EQ(Path_Increase(path, 0.1f, 0.1f), 0);

    path_handle clone = Path_Clone(path);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(Path_Count(clone), 2);
    // Clearing the original must not reach the clone, which has points of its own.
    EXPECT_EQ(Path_Clear(path), 0);
    EXPECT_EQ(Path_Count(path), 0);
    EXPECT_EQ(Path_Count(clone), 2);

    EXPECT_EQ(Path_Delete(&clone), 0);
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(Path_Delete(&path), 0);
    EXPECT_EQ(Path_Delete(&path), JGL_ERR_INVALID_HANDLE);  // already null
}

TEST(PathExports, BadHandles) {
    label_handle labels = Label_Create(0, false, nullptr);
    int junk = 0;
    // Three kinds of bad handle: null, a live object of the wrong kind, and an address that was
    // never a handle.
    for (path_handle bad : {path_handle(nullptr), path_handle(labels), path_handle(&junk)}) {
        // The error is negated because a positive 17 would read as a count of 17 points.
        EXPECT_EQ(Path_Count(bad), -17);
        EXPECT_EQ(Path_Add(bad, 0, 0, nullptr), 17);
        EXPECT_EQ(Path_Replace(bad, 0, 0, nullptr), 17);
        EXPECT_EQ(Path_Increase(bad, 0, 0), 17);
        EXPECT_EQ(Path_Clear(bad), 17);
        EXPECT_EQ(Path_Clone(bad), nullptr);
        // Delete takes the address of the handle, so it gets a copy that can be compared with the
        // original afterwards.
        path_handle copy = bad;
        EXPECT_EQ(Path_Delete(&copy), 17);
        EXPECT_EQ(copy, bad);  // unchanged
    }
    EXPECT_EQ(Path_Delete(nullptr), 17);
    Label_Delete(&labels);
}

TEST(LabelExports, BadHandlesAnswerTheirKindOfFailure) {
    path_handle path = Path_Create(-1);
    int junk = 0;
    // The record and the set below are valid, so each failure comes from the handle.
    const label_params text = text_record(u"x");
    label_set_item item{1, text};
    // A set is an array of pointers ended by a null pointer.
    label_set_item* items[] = {&item, nullptr};
    for (label_handle bad : {label_handle(nullptr), label_handle(path), label_handle(&junk)}) {
        EXPECT_EQ(Label_Count(bad), -17);
        EXPECT_EQ(Label_Add_Set(bad, items), -17);
        EXPECT_FALSE(Label_IsExists(bad, 1));
        EXPECT_EQ(Label_Set_Order(bad, nullptr), 17);
        EXPECT_EQ(Label_Add(bad, 1, &text, false, nullptr), 17);
        EXPECT_EQ(Label_Add(bad, 0, nullptr, false, nullptr), 17);  // the handle comes first
        label_params out;
        EXPECT_EQ(Label_GetParams(bad, 1, &out), 17);
        EXPECT_EQ(Label_Remove(bad, 1), 17);
        EXPECT_EQ(Label_Update(bad, 1, &text), 17);
        label_handle copy = bad;
        EXPECT_EQ(Label_Delete(&copy), 17);
        EXPECT_EQ(copy, bad);
    }
    EXPECT_EQ(Label_Delete(nullptr), 17);
    Path_Delete(&path);
}

TEST(LabelExports, ArgumentsAreCheckedInOrder) {
    label_handle labels = Label_Create(0, false, nullptr);
    ASSERT_NE(labels, nullptr);
    const label_params text = text_record(u"x");
    EXPECT_EQ(Label_Count(labels), 0);
    EXPECT_EQ(Label_Set_Order(labels, nullptr), 0);  // the empty manager's 40 stays inside
    // The id is checked before the record: id 0 with a null record answers 43, and with a good id
    // the same null answers 2.
    EXPECT_EQ(Label_Add(labels, 0, nullptr, false, nullptr), 43);
    EXPECT_EQ(Label_Add(labels, 1, nullptr, false, nullptr), 2);
    EXPECT_EQ(Label_Add(labels, 1, &text, false, nullptr), 0);
    EXPECT_TRUE(Label_IsExists(labels, 1));
    EXPECT_EQ(Label_Update(labels, 0, nullptr), 43);
    EXPECT_EQ(Label_Update(labels, 1, nullptr), 2);
    EXPECT_EQ(Label_GetParams(labels, 0, nullptr), 43);
    EXPECT_EQ(Label_GetParams(labels, 1, nullptr), 2);
    // add_set answers with a count, so its null argument error is negative too.
    EXPECT_EQ(Label_Add_Set(labels, nullptr), -2);
    EXPECT_EQ(Label_Remove(labels, 0), 43);
    // -1 stands for every label, as two lines below, but other ids below 1 are invalid. A valid id
    // that is not there gives 41.
    EXPECT_EQ(Label_Remove(labels, -2), 43);
    EXPECT_EQ(Label_Remove(labels, 2), 41);
    EXPECT_EQ(Label_Remove(labels, -1), 0);
    EXPECT_EQ(Label_Count(labels), 0);
    EXPECT_EQ(Label_Delete(&labels), 0);
    EXPECT_EQ(labels, nullptr);
    EXPECT_EQ(Label_Delete(&labels), 17);
}

TEST(LabelExports, ReadingAShapeGivesTheCallerItsOwnPath) {
    label_handle labels = Label_Create(1, true, nullptr);
    path_handle path = Path_Create(-1);
    Path_Add(path, 0.1f, 0.1f, nullptr);
    Path_Add(path, 0.9f, 0.9f, nullptr);
    const label_params line = shape_record(SHAPE_LINE, path);
    ASSERT_EQ(Label_Add(labels, 3, &line, false, nullptr), 0);
    Path_Delete(&path);  // the label keeps its own clone

    label_params out;
    ASSERT_EQ(Label_GetParams(labels, 3, &out), 0);
    EXPECT_EQ(out.kind, LABEL_SHAPE);
    // The original path is already deleted, so these two points come from the label's own clone.
    EXPECT_EQ(Path_Count(out.shape.path), 2);
    // The path in the record read back belongs to the caller, who has to delete it.
    EXPECT_EQ(Path_Delete(&out.shape.path), 0);
    // Reading an id that is not there answers 42, where Label_Remove answers 41.
    EXPECT_EQ(Label_GetParams(labels, 4, &out), 42);
    Label_Delete(&labels);
}

TEST(LabelExports, AnotherThreadsDeleteWaitsForCallsInProgress) {
    // Each call holds a reference, so deleting the handle while calls run on
    // another thread frees it only after the last of them (ASan and TSan watch).
    for (int round = 0; round < 20; ++round) {
        label_handle labels = Label_Create(0, false, nullptr);
        const label_params text = text_record(u"x");
        Label_Add(labels, 1, &text, false, nullptr);
        // Label_Delete sets `labels` to null, so the caller thread and the check after the join
        // need the value in a copy.
        const label_handle handle = labels;
        std::atomic<bool> started{false};
        std::thread caller([&] {
            label_params out;
            for (int i = 0; i < 200; ++i) {
                // The results are not checked: once the delete has run, the remaining calls may be
                // refused. A text record holds no path, so `out` leaves nothing to delete.
                Label_IsExists(handle, 1);
                Label_Count(handle);
                Label_Update(handle, 1, &text);
                Label_GetParams(handle, 1, &out);
                started = true;
            }
        });
        // Waits for one full pass, so the delete comes after the calls have begun and not before
        // the thread runs.
        while (!started)
            std::this_thread::yield();
        EXPECT_EQ(Label_Delete(&labels), 0);
        // A call still running could keep the manager alive, so the join must come before the
        // count.
        caller.join();
        EXPECT_EQ(Label_Count(handle), -17);  // gone once the last call ended
    }
}

}  // namespace
