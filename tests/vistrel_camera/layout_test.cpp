// The preview's layouts with live rig cameras of one colour each: where the
// view windows go, where the composed picture (what a photo or a recording
// takes) shows each camera, and what the mouse does to them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include "tests/vistrel_camera/preview_fixture.h"
#include "vistrel/camera/camera_err.h"
#include "vistrel/camera/camera_op_guard.h"

namespace {

using namespace previewtest;

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255);

std::string Solid(const QColor& c) {
    return "{\"kind\": \"solid\", \"color\": [" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " +
           std::to_string(c.blue()) + "]}";
}

// A preview whose recording can be switched on.
class SwitchablePreview : public CVistrelPreviewDlg {
public:
    int IsRecording() const override { return recording; }
    int recording = 0;
};

class LayoutTest : public PreviewTest {
protected:
    // Cameras 1, 2, 3 in red, green and blue, the first ones opened.
    void OpenColours(int count) {
        WriteRig({{"Red", Solid(kRed)}, {"Green", Solid(kGreen)}, {"Blue", Solid(kBlue)}, {"Quad"}});
        preview_ = new SwitchablePreview;
        Preview(preview_);
        const char* names[] = {"Red", "Green", "Blue", "Quad"};
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(Open(i + 1, names[i]), CAMERA_OK);
        ASSERT_TRUE(WaitForFirstFrames(count));
    }

    QRect Place(int id) { return ViewOf(id)->geometry(); }

    // The composed picture once every view has rendered twice more, so that
    // the renderer has taken up the views' latest places.
    QImage Composed() {
        std::vector<std::pair<platform::ui::QtWindow*, int>> counts;
        for (int i = 0; i < preview_->GetViewCount(); ++i) {
            platform::ui::QtWindow* window = WindowOf(preview_->GetView(i)->view);
            counts.push_back({window, window->present_count()});
        }
        EXPECT_TRUE(uitest::PumpUntil([&] {
            return std::all_of(counts.begin(), counts.end(),
                               [](const auto& c) { return c.first->present_count() >= c.second + 2; });
        }));
        int width = 1280, height = 720;
        uint8_t* rgb = nullptr;
        EXPECT_EQ(JGL_Capture(preview_->Renderer(), -1, &width, &height, &rgb, 0), 0);
        if (!rgb)
            return {};
        QImage picture = QImage(rgb, width, height, width * 3, QImage::Format_RGB888).copy();
        JUL_Free(rgb);
        return picture;
    }

    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers keys = Qt::NoModifier) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, preview_->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                          held, keys);
        QApplication::sendEvent(preview_, &event);
    }
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers keys = Qt::NoModifier) {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, keys);
        Mouse(QEvent::MouseMove, to, Qt::LeftButton, keys);
        Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, keys);
    }
    void DoubleClick(QPoint at) {
        Mouse(QEvent::MouseButtonPress, at);
        Mouse(QEvent::MouseButtonRelease, at);
        Mouse(QEvent::MouseButtonDblClick, at);
        Mouse(QEvent::MouseButtonRelease, at);
    }
    void Wheel(QPoint at, int delta) {
        QWheelEvent event(at, preview_->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(preview_, &event);
    }

    int Scale(int id) { return ViewOf(id)->RenderState().scale; }

    SwitchablePreview* preview_ = nullptr;
};

::testing::AssertionResult Shows(const QImage& picture, QPoint at, QColor want) {
    if (picture.isNull())
        return ::testing::AssertionFailure() << "no picture";
    if (Near(picture.pixel(at), want))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << at.x() << "," << at.y() << ": " << std::hex
                                         << picture.pixel(at);
}

}  // namespace

TEST_F(LayoutTest, EachLayoutPlacesTheViewsAndTheComposedPictureAlike) {
    OpenColours(2);
    const QRect overlay(1024, 0, 256, 144);
    EXPECT_EQ(Place(1), QRect(0, 0, 1280, 720));
    EXPECT_EQ(Place(2), overlay);

    preview_->ArrangeViews(LayoutSideBySide);
    EXPECT_EQ(Place(1), QRect(0, 0, 639, 720));
    EXPECT_EQ(Place(2), QRect(640, 0, 639, 720));
    QImage picture = Composed();
    EXPECT_TRUE(Shows(picture, {320, 360}, kRed));
    EXPECT_TRUE(Shows(picture, {960, 360}, kGreen));
    EXPECT_EQ(host_->Count(WM_MSG_SETASPECT), 1);

    preview_->ArrangeViews(LayoutQuad);
    EXPECT_EQ(Place(1), QRect(0, 0, 639, 359));
    EXPECT_EQ(Place(2), QRect(640, 360, 639, 359));  // the second goes bottom-right
    picture = Composed();
    EXPECT_TRUE(Shows(picture, {320, 180}, kRed));
    EXPECT_TRUE(Shows(picture, {960, 540}, kGreen));
    EXPECT_TRUE(Shows(picture, {960, 180}, Qt::black));

    // A third camera takes the first free quadrant.
    ASSERT_EQ(Open(3, "Blue"), CAMERA_OK);
    EXPECT_EQ(Place(3), QRect(640, 0, 639, 359));

    preview_->ArrangeViews(LayoutPip);
    EXPECT_EQ(Place(1), QRect(0, 0, 1280, 720));
    EXPECT_EQ(Place(2), overlay);
    EXPECT_EQ(Place(3), QRect(1024, 144, 256, 144));
    picture = Composed();
    EXPECT_TRUE(Shows(picture, {600, 400}, kRed));
    EXPECT_TRUE(Shows(picture, {1150, 70}, kGreen));
    EXPECT_TRUE(Shows(picture, {1150, 210}, kBlue));
    uitest::Pump();
    EXPECT_EQ(host_->Count(WM_MSG_VIEWSCHANGED), 3);
}

TEST_F(LayoutTest, SideBySideWithOneCameraShowsItWideInTheMiddle) {
    OpenColours(1);
    preview_->ArrangeViews(LayoutSideBySide);
    EXPECT_EQ(Place(1), QRect(0, 0, 1279, 720));
    // A second camera takes the right half at once.
    ASSERT_EQ(Open(2, "Green"), CAMERA_OK);
    EXPECT_EQ(Place(1), QRect(0, 0, 639, 720));
    EXPECT_EQ(Place(2), QRect(640, 0, 639, 720));
    const QImage picture = Composed();
    EXPECT_TRUE(Shows(picture, {320, 360}, kRed));
    EXPECT_TRUE(Shows(picture, {960, 360}, kGreen));
}

TEST_F(LayoutTest, OverlaysAreMovedResizedAndSnappedByTheMouse) {
    OpenColours(3);
    ASSERT_EQ(Place(3), QRect(1024, 144, 256, 144));

    // A move from the middle of the first overlay; let go near the left
    // edge, it snaps to it.
    Drag({1150, 70}, {150, 370});
    EXPECT_EQ(Place(2), QRect(0, 300, 256, 144));
    const ViewEntry* second = preview_->GetView(1);
    EXPECT_DOUBLE_EQ(second->left, 0.0);
    EXPECT_DOUBLE_EQ(second->top, 300.0 / 720);

    // The bottom-left corner of the other overlay: larger, at the aspect.
    Drag({1030, 284}, {930, 340});
    EXPECT_EQ(Place(3), QRect(925, 144, 355, 200));
    // Smaller than the default size is refused.
    Drag({930, 340}, {1100, 300});
    EXPECT_EQ(Place(3), QRect(925, 144, 355, 200));

    // Right button: back to the default size, right and top edges kept.
    Mouse(QEvent::MouseButtonPress, {1000, 200}, Qt::RightButton);
    EXPECT_EQ(Place(3), QRect(1024, 144, 256, 144));

    // With the right column full, a fourth camera goes to the bottom of the
    // left column.
    ViewOf(2)->setGeometry(900, 140, 380, 214);
    ViewOf(3)->setGeometry(900, 480, 380, 214);
    ASSERT_EQ(Open(4, "Quad"), CAMERA_OK);
    EXPECT_EQ(Place(4), QRect(0, 576, 256, 144));
    // The white bottom-right quarter of the quadrants camera, over the red
    // main picture.
    EXPECT_TRUE(Shows(Composed(), {200, 700}, Qt::white));
}

TEST_F(LayoutTest, ANewMainResolutionFillsThePreviewAndStacksTheOverlaysAgain) {
    OpenColours(2);
    Drag({1150, 70}, {600, 400});
    ASSERT_NE(Place(2), QRect(1024, 0, 256, 144));
    CameraEntry& main = cameras_[1];
    ASSERT_EQ(preview_->ChangeRes(JUL_LOG(main.log), main.path, 1, FORMAT_MJPG, 1280, 720, 30, &main.focus,
                                  &main.exposure, &main.white_balance, &main.autofocus, false),
              CAMERA_OK);
    EXPECT_EQ(Place(1), QRect(0, 0, 1280, 720));
    EXPECT_EQ(Place(2), QRect(1024, 0, 256, 144));
    EXPECT_TRUE(Shows(Composed(), {1150, 70}, kGreen));
}

TEST_F(LayoutTest, DoubleClickSwapsTheOverlayWithTheMainPictureUnlessRecording) {
    OpenColours(2);
    preview_->recording = 1;
    DoubleClick({1150, 70});
    EXPECT_EQ(preview_->GetView(0)->cameraId, 1);

    preview_->recording = 0;
    DoubleClick({1150, 70});
    EXPECT_EQ(preview_->GetView(0)->cameraId, 2);
    EXPECT_EQ(Place(2), QRect(0, 0, 1280, 720));
    EXPECT_EQ(Place(1), QRect(1024, 0, 256, 144));
    const QImage picture = Composed();
    EXPECT_TRUE(Shows(picture, {600, 400}, kGreen));
    EXPECT_TRUE(Shows(picture, {1150, 70}, kRed));
}

TEST_F(LayoutTest, TheWheelZoomsTheMainPictureAndADragPansItWithinItsBounds) {
    OpenColours(2);
    Wheel({1150, 70}, 120);  // over the overlay: nothing
    EXPECT_EQ(Scale(1), 100);
    EXPECT_EQ(Scale(2), 100);
    for (int i = 0; i < 10; ++i)
        Wheel({600, 400}, 120);
    EXPECT_EQ(Scale(1), 200);
    Composed();  // the renderer reports how far the zoomed picture may move
    int bounds[2] = {0, 0};
    ASSERT_EQ(JGL_GetMaxTransfer(preview_->Renderer(), 1, bounds), 0);
    ASSERT_GT(bounds[0], 0);

    Drag({600, 400}, {610, 405});
    EXPECT_EQ(ViewOf(1)->RenderState().offset_x, std::min(10, bounds[0]));
    Mouse(QEvent::MouseButtonPress, {600, 400});
    Mouse(QEvent::MouseMove, {1270, 710});
    Mouse(QEvent::MouseMove, {200, 710});
    Mouse(QEvent::MouseButtonRelease, {200, 710});
    EXPECT_EQ(ViewOf(1)->RenderState().offset_x, std::max(-bounds[0], std::min(bounds[0], 10 + 670) - 1070));
    EXPECT_LE(std::abs(ViewOf(1)->RenderState().offset_y), bounds[1]);

    // Right button on the main picture: zoom and pan go. The view passes the
    // press on to the preview.
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(600, 400), ViewOf(1)->mapToGlobal(QPointF(600, 400)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(ViewOf(1), &right);
    EXPECT_EQ(Scale(1), 100);
    EXPECT_EQ(ViewOf(1)->RenderState().offset_x, 0);
}

TEST_F(LayoutTest, CtrlDragsAndDoubleClicksExchangeTiledViews) {
    OpenColours(2);
    preview_->ArrangeViews(LayoutSideBySide);
    // Without Ctrl a drag only pans.
    Drag({320, 360}, {960, 360});
    EXPECT_EQ(preview_->GetView(0)->cameraId, 1);
    Drag({320, 360}, {960, 360}, Qt::ControlModifier);
    EXPECT_EQ(preview_->GetView(0)->cameraId, 2);
    EXPECT_EQ(Place(1), QRect(640, 0, 639, 720));
    EXPECT_DOUBLE_EQ(preview_->GetView(1)->left, 0.5);
    DoubleClick({960, 360});
    EXPECT_EQ(Place(1), QRect(0, 0, 639, 720));

    preview_->ArrangeViews(LayoutQuad);
    // Into the empty top-right quadrant.
    Drag({320, 180}, {960, 180}, Qt::ControlModifier);
    EXPECT_EQ(Place(1), QRect(640, 0, 639, 359));
    // A double click sends the bottom-right view to the empty top-left.
    DoubleClick({960, 540});
    EXPECT_EQ(Place(2), QRect(0, 0, 639, 359));
    const QImage picture = Composed();
    EXPECT_TRUE(Shows(picture, {960, 180}, kRed));
    EXPECT_TRUE(Shows(picture, {320, 180}, kGreen));
}

TEST_F(LayoutTest, MouseMovesDoNothingWhileACameraChangeHoldsTheGuard) {
    OpenColours(2);
    preview_->ArrangeViews(LayoutPip);
    for (int i = 0; i < 10; ++i)
        Wheel({600, 400}, 120);
    Composed();  // the renderer knows how far the zoomed picture may move
    const QRect overlay = Place(2);
    // A move of the overlay and a pan of the zoomed main picture, each with
    // its move while a resolution change or the hot-plug thread holds the
    // camera guard; once the guard is free the same moves take effect.
    auto drag = [&](QPoint from, QPoint to, bool held) {
        Mouse(QEvent::MouseButtonPress, from);
        const bool taken = held && CameraOpGuard.TryTake();
        Mouse(QEvent::MouseMove, to);
        if (taken)
            CameraOpGuard.Release();
        Mouse(QEvent::MouseButtonRelease, to);
        return taken == held;
    };
    for (bool held : {true, false}) {
        ASSERT_TRUE(drag({1150, 70}, {600, 400}, held));
        EXPECT_EQ(Place(2) == overlay, held);
        ASSERT_TRUE(drag({300, 300}, {310, 305}, held));
        EXPECT_EQ(ViewOf(1)->RenderState().offset_x == 0, held);
    }
}
