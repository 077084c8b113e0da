/*
 * These tests exercise the locking, flag, queue and window primitives, using second threads where
 * ownership or waking matters. Results written by a thread are read only after it has joined, or
 * are kept in an atomic. The window test runs on one thread and follows a window from creation to
 * deletion.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/auto_lock.h"
#include "common/busy_flag.h"
#include "platform/win/completion_queue.h"
#include "platform/win/window.h"

namespace {

// A critical section lets its owner enter again, so trying from the calling thread would succeed
// even while it is held. The probe uses another thread and leaves again if it got in.
bool locked_elsewhere(CRITICAL_SECTION* section) {
    bool taken = false;
    std::thread([&] {
        taken = TryEnterCriticalSection(section);
        if (taken)
            LeaveCriticalSection(section);
    }).join();
    return !taken;
}

TEST(AutoLock, UnlockOnceAndRecursiveEntry) {
    CRITICAL_SECTION section;
    {
        CAutoLock outer(&section);
        CAutoLock inner(&section);  // a holder may enter again
        inner.unlock();
        // The entry count goes from 2 to 1 at the first unlock and must stay 1 here; a second
        // leave would release the outer lock's entry.
        inner.unlock();  // the second unlock leaves nothing
        EXPECT_TRUE(locked_elsewhere(&section));
        outer.unlock();
        EXPECT_FALSE(locked_elsewhere(&section));
    }
    EXPECT_FALSE(locked_elsewhere(&section));
}

TEST(BusyFlag, OnlyTheWinnerOwnsTheFlag) {
    volatile LONG flag = 0;
    EXPECT_FALSE(release_busy_flag(&flag));
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(try_acquire_busy_flag(&flag));
    EXPECT_FALSE(try_acquire_busy_flag(&flag));
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(release_busy_flag(&flag));
    EXPECT_EQ(flag, 0);

    // The flag is never released, so of the eight attempts one adds 1 and seven add 0.
    std::atomic<int> winners{0};
    volatile LONG contested = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { winners += try_acquire_busy_flag(&contested); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(winners.load(), 1);
}

TEST(CompletionQueue, DeliversInOrderAndWakesOnClose) {
    platform::CompletionQueue queue;
    std::vector<uintptr_t> keys;
    std::thread worker([&] {
        platform::Completion item;
        while (queue.get(&item))
            keys.push_back(item.key);
    });
    for (uintptr_t k = 1; k <= 3; ++k)
        EXPECT_TRUE(queue.post(k, nullptr));
    // The worker may not have fetched anything yet, so keys posted before the close must still be
    // delivered before get answers false and ends the loop.
    queue.close();
    worker.join();
    EXPECT_EQ(keys, (std::vector<uintptr_t>{1, 2, 3}));
    EXPECT_FALSE(queue.post(4, nullptr));
}

TEST(Window, RegistryAnswersIsWindowAndDropsLatePosts) {
    auto* window = new platform::HeadlessWindow(320, 240);
    RECT rect{};
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.right, 320);
    EXPECT_EQ(rect.bottom, 240);
    std::vector<UINT> seen;
    window->set_handler([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        seen.push_back(msg);
        return 7;
    });
    EXPECT_EQ(SendMessage(window, WM_USER + 1, 0, 0), 7);
    EXPECT_TRUE(PostMessage(window, WM_USER + 2, 0, 0));
    // SendMessage ran the handler at once and returned its 7, while the posted message waits in
    // the queue until pump dispatches it.
    EXPECT_EQ(window->pump(), 1);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
    delete window;
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PostMessage(window, WM_USER + 3, 0, 0));
    EXPECT_FALSE(IsWindow(nullptr));
}

}  // namespace
