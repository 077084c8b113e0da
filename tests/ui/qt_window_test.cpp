// Messages, timers and pictures of Qt windows, across threads.
#include <gtest/gtest.h>

#include <QThread>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/ui/qt_window.h"
#include "platform/ui/render_view.h"
#include "tests/ui/qt_app.h"

using platform::ui::QtWindow;
using platform::ui::RenderView;
using platform::ui::WindowHandlePtr;

namespace {

// Lies above WM_USER, in the range left to programs, so it cannot be mistaken for a system message
// such as WM_TIMER.
constexpr UINT WM_TEST = WM_USER + 141;

struct Delivery {
    UINT msg = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    QThread* thread = nullptr;
};

// Keeps each message its window handles, with the thread that handled it. The widget is declared
// first because the window takes its address, and members are destroyed in reverse order.
struct RecordingWindow {
    QWidget widget;
    QtWindow window{&widget};
    std::vector<Delivery> deliveries;

    RecordingWindow() {
        // The handler holds this, so a RecordingWindow must stay where it was built; tests that
        // end one early keep it in a unique_ptr.
        window.set_handler([this](UINT msg, WPARAM w, LPARAM l) {
            deliveries.push_back({msg, w, l, QThread::currentThread()});
            // Twice wparam, so a sender can tell a real answer from the 0 of a closed window: 21
            // gives 42, 5 gives 10.
            return LRESULT(w * 2);
        });
    }
};

}  // namespace

TEST(QtWindow, MessagePostedFromWorkerIsHandledOnUiThread) {
    RecordingWindow target;
    WindowHandlePtr handle = target.window.handle();
    std::thread worker([handle] { EXPECT_TRUE(handle->post(WM_TEST, 3, -1)); });
    // Joining before any event is processed shows that post returns without waiting for the
    // handler.
    worker.join();
    ASSERT_TRUE(uitest::PumpUntil([&] { return !target.deliveries.empty(); }));
    const Delivery& d = target.deliveries.front();
    EXPECT_EQ(d.msg, WM_TEST);
    EXPECT_EQ(d.wparam, 3u);
    EXPECT_EQ(d.lparam, -1);
    EXPECT_EQ(d.thread, QThread::currentThread());
}

TEST(QtWindow, PostMessageThroughHwndKeepsOrder) {
    RecordingWindow target;
    for (WPARAM i = 0; i < 5; ++i)
        EXPECT_TRUE(PostMessage(&target.window, WM_TEST, i, 0));
    ASSERT_TRUE(uitest::PumpUntil([&] { return target.deliveries.size() == 5; }));
    for (WPARAM i = 0; i < 5; ++i)
        EXPECT_EQ(target.deliveries[i].wparam, i);
}

TEST(QtWindow, SendFromWorkerWaitsForTheUiThreadsAnswer) {
    RecordingWindow target;
    // Written by the worker and polled here, hence atomic; done is set last, so answer is complete
    // once done is seen.
    std::atomic<LRESULT> answer{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = SendMessage(&target.window, WM_TEST, 21, 0);
        done = true;
    });
    // The worker is blocked until this thread handles the message, so events must be pumped before
    // the join; joining first would deadlock.
    ASSERT_TRUE(uitest::PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer.load(), 42);

    WindowHandlePtr handle = target.window.handle();
    // launch::async forces a second thread. A deferred call would never report ready to the
    // zero-second polls below.
    auto through_handle = std::async(std::launch::async, [handle] { return handle->send(WM_TEST, 5, 0); });
    ASSERT_TRUE(uitest::PumpUntil([&] { return through_handle.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(through_handle.get(), 10);
    ASSERT_EQ(target.deliveries.size(), 2u);
    for (const Delivery& d : target.deliveries)
        EXPECT_EQ(d.thread, QThread::currentThread());
}

// The window's thread closes the window and then waits for the worker, as an
// owner shutting down does, without running its event loop in between.
TEST(QtWindow, ClosingReleasesAWorkerWaitingInSend) {
    RecordingWindow target;
    WindowHandlePtr handle = target.window.handle();
    auto answer = std::async(std::launch::async, [handle] { return handle->send(WM_TEST, 21, 0); });
    // Time for the worker to start waiting; if it has not by then, it meets a
    // closed window instead, which must not block it either.
    answer.wait_for(std::chrono::milliseconds(200));
    target.window.close_window();
    // A plain wait that processes no events, so only close_window itself can have released the
    // worker.
    const bool released = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!released)  // let it go, so that the failure is reported rather than hung
        uitest::PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_TRUE(released);
    // 0 and not 42: the handler never ran for this message.
    EXPECT_EQ(answer.get(), 0);
    EXPECT_EQ(handle->send(WM_TEST, 1, 0), 0);
    uitest::Pump();
    EXPECT_TRUE(target.deliveries.empty());
}

TEST(QtWindow, LatePostsAfterCloseAreDroppedSafely) {
    auto target = std::make_unique<RecordingWindow>();
    WindowHandlePtr handle = target->window.handle();
    // For a QtWindow the HWND is its address. It is kept past the window's end to see that
    // IsWindow and PostMessage refuse it.
    HWND hwnd = &target->window;
    // Queued but not yet delivered when the window goes away.
    ASSERT_TRUE(handle->post(WM_TEST, 1, 0));
    target.reset();
    EXPECT_FALSE(handle->alive());
    EXPECT_FALSE(IsWindow(hwnd));

    // Starts true, so the false checked below must come from the worker, and only when both the
    // handle and the HWND refuse the message.
    std::atomic<bool> posted{true};
    std::thread worker([&] { posted = handle->post(WM_TEST, 2, 0) || PostMessage(hwnd, WM_TEST, 2, 0); });
    worker.join();
    EXPECT_FALSE(posted.load());
    uitest::Pump();  // nothing is delivered to the deleted window
}

TEST(QtWindow, WorkerKeepsPostingWhileTheWindowGoesAway) {
    auto target = std::make_unique<RecordingWindow>();
    WindowHandlePtr handle = target->window.handle();
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::thread worker([&] {
        while (!stop) {
            if (!handle->post(WM_TEST, 1, 0))
                ++refused;
            std::this_thread::yield();
        }
    });
    // More than 20 deliveries show the worker is in full swing before the window is destroyed
    // under it.
    ASSERT_TRUE(uitest::PumpUntil([&] { return target->deliveries.size() > 20; }));
    target.reset();
    EXPECT_TRUE(uitest::PumpUntil([&] { return refused > 20; }));
    // The worker loops until stop is set, so this has to come before the join.
    stop = true;
    worker.join();
    uitest::Pump();
}

TEST(QtWindow, ClosedWindowIgnoresQueuedMessages) {
    RecordingWindow target;
    ASSERT_TRUE(target.window.post(WM_TEST, 1, 0));
    // The first message is queued but undelivered here; closing must discard it as well as refuse
    // the second.
    target.window.close_window();
    EXPECT_FALSE(target.window.post(WM_TEST, 2, 0));
    uitest::Pump();
    EXPECT_TRUE(target.deliveries.empty());
}

TEST(QtWindow, TimerRepeatsUntilKilled) {
    RecordingWindow target;
    std::thread([&] { EXPECT_FALSE(SetTimer(&target.window, 7, 10)); }).join();  // not the window's thread
    ASSERT_TRUE(SetTimer(&target.window, 7, 10));
    ASSERT_TRUE(uitest::PumpUntil([&] { return target.deliveries.size() >= 2; }));
    for (const Delivery& d : target.deliveries) {
        EXPECT_EQ(d.msg, WM_TIMER);
        EXPECT_EQ(d.wparam, 7u);
    }
    EXPECT_TRUE(KillTimer(&target.window, 7));
    EXPECT_FALSE(KillTimer(&target.window, 7));
    // Handles ticks queued before the kill, so that they are in the count and not mistaken for new
    // ones.
    uitest::Pump();
    const size_t count = target.deliveries.size();
    // Five periods of the 10 ms timer, enough for a surviving timer to show itself.
    QThread::msleep(50);
    uitest::Pump();
    EXPECT_EQ(target.deliveries.size(), count);
}

TEST(QtWindow, ClientSizeFollowsTheWidget) {
    RecordingWindow target;
    target.widget.resize(320, 200);
    target.widget.show();
    RECT rc{};
    ASSERT_TRUE(GetClientRect(&target.window, &rc));
    EXPECT_EQ(rc.right, 320);
    EXPECT_EQ(rc.bottom, 200);
}

TEST(QtWindow, PresentedPicturesLandAtTheirPlaceAndArePainted) {
    RenderView view;
    view.resize(8, 6);
    view.show();
    // A 2x2 BGRA picture, pure red, presented at (3, 2) from another thread.
    const std::vector<uint8_t> red = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    // Width 2, height 2, 8 bytes a row (2 pixels of 4 bytes), 32 bits a pixel, then the position
    // 3, 2. It covers columns 3 to 4 and rows 2 to 3.
    platform::Picture picture{red.data(), 2, 2, 8, 32, 3, 2};
    std::thread worker([&] { view.hwnd()->present(picture); });
    worker.join();

    const QImage client = view.window().picture();
    ASSERT_EQ(client.size(), QSize(8, 6));
    EXPECT_EQ(client.pixel(3, 2), qRgb(255, 0, 0));
    EXPECT_EQ(client.pixel(4, 3), qRgb(255, 0, 0));
    // This pixel and the next lie just left and just right of the picture, and stay black.
    EXPECT_EQ(client.pixel(2, 2), qRgb(0, 0, 0));
    EXPECT_EQ(client.pixel(5, 3), qRgb(0, 0, 0));

    // Grabbing renders the widget, so this checks the painting and not just the stored picture.
    const QImage shown = view.grab().toImage();
    EXPECT_EQ(shown.pixel(4, 3), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(0, 0), qRgb(0, 0, 0));
}
